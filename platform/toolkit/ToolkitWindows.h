// ToolkitWindows: the program's windows on the virtual screen.
//
// A window has a kind (dBoxProc, noGrowDocProc, zoomDocProc), a title, an
// optional close box, a content rectangle in global coordinates, a port of
// the content's size, a reference value, an update region and a place in the
// z-order. The toolkit draws the frames: document windows get a title bar
// (20 x screen factor high) with the close box at its left and, for
// zoomDocProc, the zoom box at its right; the size box is the 15 x 15 corner
// at the bottom right of a zoomDocProc window's content (the program draws it
// with `DrawGrowIcon`).
//
// Window events: making a window visible or larger adds the new content to
// its update region, which makes an update event; a change of the front
// visible window makes a deactivate event for the old and an activate event
// for the new one.
//
// Calls with a nil window do nothing and answer 0, FALSE or an empty rectangle.
#pragma once

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ToolkitControls {
struct Control;
}

namespace ToolkitWindows {

using ToolkitTypes::Point;
using ToolkitTypes::Rect;

struct Window {
  uint32_t id = 0;                       // the message of its update and activate events
  int16_t procID = ToolkitTypes::noGrowDocProc;
  int16_t windowKind = ToolkitTypes::userKind;
  std::string title;                     // Mac Roman
  bool goAwayFlag = false;
  bool visible = false;
  bool hilited = false;
  Rect content;                          // global
  ToolkitDraw::PortRef port = nullptr;
  intptr_t refCon = 0;
  ToolkitRegions::RgnHandle updateRgn = nullptr;  // local
  Rect userState;                        // global content rectangles for zooming
  Rect stdState;
  bool zoomed = false;
  std::vector<ToolkitControls::Control*> controls;
  void* dialog = nullptr;                // the dialog record when made by ToolkitDialogs
  bool inUpdate = false;
  ToolkitRegions::RgnHandle savedClip = nullptr;
};
using WindowRef = Window*;

// Creates a window with content rectangle `bounds` (global; an inverted
// rectangle is put in order). behind: nil places it in front of all windows
// (`InFront`), `BehindAll` behind all. Visible windows become visible at once
// (with an update event). nil when memory is exhausted or the size is empty.
extern WindowRef const InFront;
extern WindowRef const BehindAll;
WindowRef NewCWindow(const Rect& bounds, const char* macRomanTitle, bool visible, int16_t procID,
                     WindowRef behind, bool goAwayFlag, intptr_t refCon);
// Template windows: resource numbers are not carried by this toolkit; the
// call answers nil (callers make windows from parameters instead).
WindowRef GetNewCWindow(int16_t resourceId, WindowRef behind);
void DisposeWindow(WindowRef w);

void ShowWindow(WindowRef w);
void HideWindow(WindowRef w);
// Brings the window in front of all others and activates it.
void SelectWindow(WindowRef w);
// Puts the window behind `behindWindow` (nil: behind all).
void SendBehind(WindowRef w, WindowRef behindWindow);
void BringToFront(WindowRef w);
// Moves the content's top-left corner to (h, v) global; front TRUE also
// selects the window.
void MoveWindow(WindowRef w, int16_t h, int16_t v, bool front);
// Sets the content size (at least 1 x 1); fUpdate adds the new area to the
// update region.
void SizeWindow(WindowRef w, int16_t width, int16_t height, bool fUpdate);
void SetWTitle(WindowRef w, const char* macRomanTitle);
void GetWTitle(WindowRef w, char* out, int32_t capacity);
void SetWRefCon(WindowRef w, intptr_t refCon);
intptr_t GetWRefCon(WindowRef w);
int16_t GetWindowKind(WindowRef w);
void SetWindowKind(WindowRef w, int16_t kind);
bool IsWindowVisible(WindowRef w);
ToolkitDraw::PortRef GetWindowPort(WindowRef w);
WindowRef GetWindowFromPort(ToolkitDraw::PortRef port);
// Port bounds: (0, 0, height, width) of the content.
Rect GetWindowPortBounds(WindowRef w);
// Content and structure (frame included) rectangles, global.
Rect GetWindowContentRect(WindowRef w);
Rect GetWindowStructureRect(WindowRef w);
// The front visible window (nil when none); the window list, front first.
WindowRef FrontWindow();
std::vector<WindowRef> WindowList();
// Whether a window still exists (a disposed one does not).
bool IsValidWindow(WindowRef w);
// The window of an update or activate event's message (nil when gone).
WindowRef FindWindowById(uint32_t id);

// Updates.
void InvalWindowRect(WindowRef w, const Rect& localRect);
void InvalWindowRgn(WindowRef w, ToolkitRegions::RgnHandle localRgn);
void ValidWindowRect(WindowRef w, const Rect& localRect);
// Begin: the port's clip becomes clip ∩ update region, which is emptied;
// End: the clip is restored.
void BeginUpdate(WindowRef w);
void EndUpdate(WindowRef w);
// The part of the content that no window in front covers (local
// coordinates), into rgn; empty for a hidden window.
void GetVisibleRegion(WindowRef w, ToolkitRegions::RgnHandle rgn);
bool IsPortVisibleRegionEmpty(WindowRef w);

// Hit testing: the part code (inDesk, inMenuBar, inContent, inDrag, inGrow,
// inGoAway, inZoomIn, inZoomOut) and the window under a global point.
int16_t FindWindow(Point globalPoint, WindowRef& which);

// Tracking after a mouse-down (each follows the mouse through
// ToolkitEvents::TrackMouse until the button is released).
// Drags the window by its title bar within `limits` (global; an empty
// rectangle means the available screen bounds); the window is selected
// unless the command key is held.
void DragWindow(WindowRef w, Point start, const Rect& limits);
// Follows the size box; the answer is (height << 16) | width of the new
// content size, or 0 when it did not change. sizeLimits: top = min height,
// left = min width, bottom = max height, right = max width.
int32_t GrowWindow(WindowRef w, Point start, const Rect& sizeLimits);
// TRUE when the button is released inside the close box.
bool TrackGoAway(WindowRef w, Point start);
// TRUE when the button is released inside the zoom box.
bool TrackBox(WindowRef w, Point start, int16_t part);
// Zooms between the user state and the standard state (the available screen
// bounds inset by 4 pixels, below the title bar); inZoomOut zooms to the
// standard state. The window is redrawn through an update.
void ZoomWindow(WindowRef w, int16_t part, bool front);
bool IsWindowZoomed(WindowRef w);
void SetWindowStandardState(WindowRef w, const Rect& globalContent);
void SetWindowUserState(WindowRef w, const Rect& globalContent);

// Draws the size box in the bottom-right corner of the content (with the
// scroll-bar guide lines), in the window's port.
void DrawGrowIcon(WindowRef w);

// For ToolkitEvents: the next window event (activate first, then update);
// FALSE when there is none.
bool NextWindowEvent(uint16_t mask, ToolkitTypes::EventRecord& event, bool remove);
// For ToolkitScreen: draws the windows, back to front, with their frames.
void CompositeWindows(cairo_surface_t* screen);
// Closes every window (Stop).
void DisposeAll();

void ModuleInit();

}  // namespace ToolkitWindows
