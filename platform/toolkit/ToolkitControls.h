// ToolkitControls: scroll bars, push buttons, check boxes and radio buttons
// inside a window.
//
// A control belongs to one window and has a rectangle (local), a value with
// minimum and maximum, a title, a visibility and a highlight (0 active,
// 255 inactive, 1..253 a part shown pressed). Scroll bars are vertical when
// their rectangle is taller than wide. Their parts: the arrows (16 x 16 at
// either end: inUpButton, inDownButton), the page areas between arrows and
// thumb (inPageUp, inPageDown) and the 16 x 16 thumb (inThumb), placed in
// proportion to (value - min) / (max - min). A scroll bar with max <= min or
// highlight 255 shows only its frame and arrows and has no hit parts.
//
// Calls with a nil control do nothing (queries answer 0).
#pragma once

#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <cstdint>
#include <string>

namespace ToolkitControls {

using ToolkitTypes::Point;
using ToolkitTypes::Rect;

constexpr int16_t pushButProc = 0;
constexpr int16_t checkBoxProc = 1;
constexpr int16_t radioButProc = 2;
constexpr int16_t scrollBarProc = 16;

struct Control {
  ToolkitWindows::WindowRef owner = nullptr;
  Rect rect;
  std::string title;   // Mac Roman
  int16_t procID = scrollBarProc;
  int16_t value = 0;
  int16_t min = 0;
  int16_t max = 0;
  bool visible = true;
  uint8_t hilite = 0;
  intptr_t refCon = 0;
};
using ControlRef = Control*;

// A new control; drawn at once when visible and the window is visible.
ControlRef NewControl(ToolkitWindows::WindowRef w, const Rect& bounds, const char* macRomanTitle,
                      bool visible, int16_t value, int16_t min, int16_t max, int16_t procID,
                      intptr_t refCon);
void DisposeControl(ControlRef c);
void DisposeWindowControls(ToolkitWindows::WindowRef w);

// Each setter redraws the control when it is visible. Values are kept inside
// min .. max (a maximum below the minimum becomes the minimum).
void SetControlValue(ControlRef c, int16_t value);
int16_t GetControlValue(ControlRef c);
void SetControlMinimum(ControlRef c, int16_t min);
int16_t GetControlMinimum(ControlRef c);
void SetControlMaximum(ControlRef c, int16_t max);
int16_t GetControlMaximum(ControlRef c);
void SetControlTitle(ControlRef c, const char* macRomanTitle);
void GetControlTitle(ControlRef c, char* out, int32_t capacity);
void ShowControl(ControlRef c);
// Hides and erases the control's rectangle.
void HideControl(ControlRef c);
void HiliteControl(ControlRef c, uint8_t state);
void MoveControl(ControlRef c, int16_t h, int16_t v);
void SizeControl(ControlRef c, int16_t width, int16_t height);
void SetControlReference(ControlRef c, intptr_t refCon);
intptr_t GetControlReference(ControlRef c);
void Draw1Control(ControlRef c);
void DrawControls(ToolkitWindows::WindowRef w);

// The visible, active control under a local point and its part (0 none).
int16_t FindControl(Point localPoint, ToolkitWindows::WindowRef w, ControlRef& which);
// The part of a control under a local point (0 none).
int16_t TestControl(ControlRef c, Point localPoint);

// Follows the mouse from a mouse-down at localPoint until release.
//  - Arrows and page areas: `action(c, part)` is called once at once and
//    then repeatedly while the mouse stays in the part (the part shown
//    pressed meanwhile): headless, once per queued mouse movement; on SDL2
//    at most 20 times a second. The answer is the part, or 0 when released
//    outside it.
//  - Thumb: the thumb follows the mouse; on release the value is set from
//    the thumb's position and the answer is inThumb (the action procedure is
//    not called).
//  - Buttons, check boxes, radio buttons: the answer is the part when
//    released inside (values are the caller's to change).
using ActionProc = void (*)(ControlRef c, int16_t part);
int16_t TrackControl(ControlRef c, Point localPoint, ActionProc action);

void ModuleInit();

}  // namespace ToolkitControls
