// Stand-in; see Mouse.h.
#include "standins/Mouse.h"

#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/Graphics.h"

namespace Mouse {

namespace {

// Tracks the current cursor shape and its animation frame, and translates mouse clicks into window
// coordinates. The cursor setters store the shape and then draw it through Show. Wait and watch
// are animated only by repeated calls of SetWaitOrWatchCursor, since no timer runs here.
constexpr int16_t kWaitCursor = 3000;
constexpr int16_t kWatchCursor = 4000;
constexpr int16_t kEditCursor = 5002;
constexpr int16_t kCrossCursor = 5003;
constexpr int16_t kFrames = 8;
constexpr uint32_t kFrameTicks = 60;

int32_t gShape = kArrow;
int16_t gFrame = 0;
uint32_t gNextFrame = 0;

void Show(int32_t shape) {
  switch (shape) {
    // The frames have consecutive cursor numbers: frame 3 of the wait cursor is 3003.
    case kWait: ToolkitCursors::SetCursorNumber(static_cast<int16_t>(kWaitCursor + gFrame)); break;
    case kWatch: ToolkitCursors::SetCursorNumber(static_cast<int16_t>(kWatchCursor + gFrame)); break;
    case kEdit: ToolkitCursors::SetCursorNumber(kEditCursor); break;
    case kCross: ToolkitCursors::SetCursorNumber(kCrossCursor); break;
    default: ToolkitCursors::SetSystemCursor(ToolkitCursors::arrowCursor); break;
  }
}

}  // namespace

void SetArrowCursor() {
  gShape = kArrow;
  Show(gShape);
}

void SetEditCursor() {
  gShape = kEdit;
  Show(gShape);
}

void SetWaitOrWatchCursor() {
  const uint32_t now = ToolkitEvents::TickCount();
  // A watch cursor stays a watch; any other shape turns into the wait cursor.
  const int32_t shape = gShape == kWatch ? kWatch : kWait;
  if (shape != gShape) {
    gFrame = 0;
    gNextFrame = now + kFrameTicks;
  } else if (now >= gNextFrame) {
    // Advances once 60 ticks have passed, however often the call is made; after frame 7 comes
    // frame 0.
    gFrame = static_cast<int16_t>((gFrame + 1) % kFrames);
    gNextFrame = now + kFrameTicks;
  }
  gShape = shape;
  Show(gShape);
}

int32_t GetCursorShape() { return gShape; }

void SetCursorShape(int32_t shape) {
  // Setting the same shape again returns early, so a running animation does not jump back to frame
  // 0.
  if (shape == gShape) return;
  gShape = shape;
  gFrame = 0;
  Show(gShape);
}

void ShowCursorShape() { Show(gShape); }

bool ReadEvent(Graphics::GraphicsWindow* window, Graphics::GraphicsWindow* coordinates, double& x, double& y,
               int32_t& modifiers) {
  const ToolkitTypes::EventRecord& event = ANSIEvents::TheEvent;
  // On each false return x, y and modifiers keep the caller's values.
  if (window == nullptr || coordinates == nullptr || event.what != ToolkitTypes::mouseDown) return false;
  Graphics::GraphicsWindow* area = coordinates;
  while (area->offscreen && area->parent != nullptr) area = area->parent;
  // The window's own system window is preferred; without one, that of the area found by climbing
  // from the offscreen coordinates window is used.
  ToolkitWindows::WindowRef system = window->window != nullptr ? window->window : area->window;
  if (system == nullptr) return false;
  ToolkitTypes::Point p = event.where;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  // GlobalToLocal works on the current port, so the window's port must be set for the conversion;
  // the caller's port is restored right after.
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(system));
  ToolkitDraw::GlobalToLocal(p);
  ToolkitDraw::SetPort(saved);
  // The edges do not count as inside: with left 10 and right 110, only 11 to 109 pass.
  if (!(p.h > area->left && p.h < area->right && p.v > area->top && p.v < area->bottom)) return false;
  Graphics::LocalToWindow(coordinates, p.h, p.v, x, y);
  const uint16_t m = event.modifiers;
  modifiers = 0;
  if (m & ToolkitTypes::shiftKey) modifiers |= 2;
  if (m & ToolkitTypes::alphaLock) modifiers |= 4;
  if (m & ToolkitTypes::optionKey) modifiers |= 8;
  if (m & ToolkitTypes::controlKey) modifiers |= 16;
  if (m & ToolkitTypes::cmdKey) modifiers |= 32;
  // The value 1 stands for a click with none of the tested keys, so a successful result is never
  // 0. Shift with command gives 2 + 32 = 34.
  if (modifiers == 0) modifiers = 1;
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace Mouse
