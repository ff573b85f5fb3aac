/*
 * Keeps the list of windows, front first, and works out hit testing, activation, visible regions
 * and screen painting from it. Each window has a port with its own pixels; CompositeWindows copies
 * the visible ones onto the screen port from back to front, after drawing their frames. Changes of
 * order or visibility go through UpdateActivation, which queues the activate events that
 * NextWindowEvent hands out ahead of update events. A program answers an update event by drawing
 * between BeginUpdate and EndUpdate. Public calls given a window look it up in the list before
 * reading it, so an unknown reference has no effect.
 */
#include "platform/toolkit/ToolkitWindows.h"

#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace ToolkitWindows {

using namespace ToolkitTypes;
namespace TD = ToolkitDraw;

namespace {

// Owns its windows: NewCWindow adds them, DisposeWindow removes and deletes them. Hidden windows
// stay in the list and keep their place.
std::vector<Window*> gWindows;  // front first
// The window last told that it is active. It is either null or in gWindows, which is why
// DisposeWindow has to clear it.
Window* gActive = nullptr;
uint32_t gNextId = 1;
// An activate or deactivate event waiting for delivery. It names the window by id, so delivery can
// check that the window still exists without touching its memory.
struct Pending {
  uint32_t id;
  bool activate;
};
std::deque<Pending> gPending;
Rect gOutline;  // outline shown while a size box is followed
bool gOutlineOn = false;

bool IsDoc(const Window* w) { return w->procID != dBoxProc; }
int16_t TitleHeight() { return ToolkitScreen::Scaled(20); }
int16_t BoxSize() { return ToolkitScreen::Scaled(11); }
// Unlike the title bar and its boxes, the size box is not scaled; DrawGrowIcon and GrowBox must
// agree on this number.
int16_t GrowSize() { return 15; }

// The bar lies directly above the content and is one pixel wider on both sides, in line with the
// frame. With a title height of 20, content (60, 40, 460, 680) gives (40, 39, 60, 681).
Rect TitleRect(const Window* w) {
  return Rect{static_cast<int16_t>(w->content.top - TitleHeight()), static_cast<int16_t>(w->content.left - 1),
              w->content.top, static_cast<int16_t>(w->content.right + 1)};
}

// Centred vertically in the bar. For the bar (40, 39, 60, 681) and an unscaled box of 11, top is
// 40 + 9 / 2 = 44 and left is 39 + 8 = 47, giving (44, 47, 55, 58).
Rect CloseBox(const Window* w) {
  Rect t = TitleRect(w);
  int16_t b = BoxSize();
  int16_t top = static_cast<int16_t>(t.top + (t.bottom - t.top - b) / 2);
  int16_t left = static_cast<int16_t>(t.left + ToolkitScreen::Scaled(8));
  return Rect{top, left, static_cast<int16_t>(top + b), static_cast<int16_t>(left + b)};
}

Rect ZoomBox(const Window* w) {
  Rect t = TitleRect(w);
  int16_t b = BoxSize();
  int16_t top = static_cast<int16_t>(t.top + (t.bottom - t.top - b) / 2);
  int16_t right = static_cast<int16_t>(t.right - ToolkitScreen::Scaled(8));
  return Rect{top, static_cast<int16_t>(right - b), static_cast<int16_t>(top + b), right};
}

Rect GrowBox(const Window* w) {
  return Rect{static_cast<int16_t>(w->content.bottom - GrowSize()), static_cast<int16_t>(w->content.right - GrowSize()),
              w->content.bottom, w->content.right};
}

// The window with its frame, in global coordinates. The shadow that DrawFrame paints one pixel to
// the right and below lies outside it, so hit tests and visible regions do not count the shadow.
Rect Structure(const Window* w) {
  if (!IsDoc(w)) {
    Rect r = w->content;
    InsetRect(r, -4, -4);
    return r;
  }
  return Rect{static_cast<int16_t>(w->content.top - TitleHeight()), static_cast<int16_t>(w->content.left - 1),
              static_cast<int16_t>(w->content.bottom + 1), static_cast<int16_t>(w->content.right + 1)};
}

// Compares addresses only and never reads through `w`, so null and the BehindAll marker can be
// passed too.
Window* Find(const Window* w) {
  for (Window* x : gWindows)
    if (x == w) return x;
  return nullptr;
}

// Has to run after every change that can alter the front visible window. `hilited` changes at
// once, while the program learns of it later through the queue. Going from window 1 to window 2
// queues (1, false) and then (2, true), so the old window is told first; with no visible window
// left only the deactivation is queued.
void UpdateActivation() {
  Window* front = FrontWindow();
  if (front == gActive) return;
  if (gActive) {
    gActive->hilited = false;
    gPending.push_back(Pending{gActive->id, false});
  }
  gActive = front;
  if (front) {
    front->hilited = true;
    gPending.push_back(Pending{front->id, true});
  }
  ToolkitScreen::Invalidate();
}

// Ties the port's local (0, 0) to the content's global corner; needed whenever that corner moves,
// but not for a change of size.
void SetOrigin(Window* w) {
  if (w->port) w->port->origin = Point{w->content.top, w->content.left};
}

// Draws on the screen port and erases the whole structure, content included, so the window's
// pixels must be copied after this call.
void DrawFrame(Window* w) {
  TD::PortRef s = ToolkitScreen::ScreenPort();
  TD::SetPort(s);
  TD::InitPortState(s);
  Rect st = Structure(w);
  if (!IsDoc(w)) {
    TD::EraseRect(st);
    TD::FrameRect(st);
    Rect in = st;
    InsetRect(in, 2, 2);
    TD::PenSize(2, 2);
    TD::FrameRect(in);
    TD::PenNormal();
    return;
  }
  // Shadow, frame and title bar.
  Rect shadow = st;
  OffsetRect(shadow, 1, 1);
  TD::PaintRect(shadow);
  TD::EraseRect(st);
  TD::FrameRect(st);
  Rect t = TitleRect(w);
  TD::MoveTo(t.left, static_cast<int16_t>(t.bottom - 1));
  TD::LineTo(static_cast<int16_t>(t.right - 1), static_cast<int16_t>(t.bottom - 1));
  if (w->hilited) {
    // Stripes on every second row mark the active window. A bar 20 high gets them at rows 4, 6, 8,
    // 10, 12 and 14.
    for (int16_t y = static_cast<int16_t>(t.top + 4); y < t.bottom - 4; y = static_cast<int16_t>(y + 2)) {
      TD::MoveTo(static_cast<int16_t>(t.left + 2), y);
      TD::LineTo(static_cast<int16_t>(t.right - 3), y);
    }
  }
  TD::TextFont(systemFont);
  TD::TextSize(ToolkitScreen::ScaledFont(12));
  TD::TextFace(0);
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  int16_t width = TD::TextWidth(w->title.c_str(), 0, static_cast<int32_t>(w->title.size()));
  // The title may take the bar between the close box and the zoom box
  // (each 8 in from its end, with a gap of 6 beside it).
  int16_t maxW = static_cast<int16_t>(t.right - t.left - 2 * (ToolkitScreen::Scaled(8) + BoxSize() + 6 + 6));
  // On a narrow window maxW is negative, and the lower bound of 0 keeps the gap's edges from
  // crossing. Unscaled, a bar 642 wide leaves 642 - 2 * 31 = 580 for the title.
  width = std::min(width, std::max<int16_t>(0, maxW));
  int16_t cx = static_cast<int16_t>((t.left + t.right) / 2);
  // Rounding up on the right keeps the odd pixel: a width of 101 reaches from cx - 50 to cx + 51,
  // plus 6 on either side.
  Rect gap{static_cast<int16_t>(t.top + 1), static_cast<int16_t>(cx - width / 2 - 6), static_cast<int16_t>(t.bottom - 1),
           static_cast<int16_t>(cx + (width + 1) / 2 + 6)};
  if (!w->title.empty()) {
    TD::EraseRect(gap);
    if (!w->hilited) TD::RGBForeColor(RGBColor{0x8888, 0x8888, 0x8888});
    // Taking the 6 pixel margins off again leaves just the permitted title width, so a title that
    // is too long loses its end instead of running into the zoom box.
    Rect clip = gap;
    InsetRect(clip, 6, 0);
    TD::ClipRect(clip);
    TD::MoveTo(static_cast<int16_t>(cx - width / 2),
               static_cast<int16_t>(t.top + (t.bottom - t.top + fi.ascent - fi.descent) / 2));
    TD::DrawText(w->title.c_str(), 0, static_cast<int32_t>(w->title.size()));
    // Undoes the title's clip; otherwise the boxes drawn below would be cut away.
    TD::ClipRect(s->bounds);
    TD::ForeColor(blackColor);
  }
  if (w->hilited && w->goAwayFlag) {
    Rect b = CloseBox(w);
    Rect e = b;
    // One extra column is cleared on either side so that the stripes do not touch the box.
    InsetRect(e, -1, 0);
    TD::EraseRect(e);
    TD::FrameRect(b);
  }
  if (w->hilited && w->procID == zoomDocProc) {
    Rect b = ZoomBox(w);
    Rect e = b;
    InsetRect(e, -1, 0);
    TD::EraseRect(e);
    TD::FrameRect(b);
    // A smaller square in the same top-left corner: a box of 11 gets one of 11 / 2 + 1 = 6.
    Rect in{b.top, b.left, static_cast<int16_t>(b.top + (b.bottom - b.top) / 2 + 1),
            static_cast<int16_t>(b.left + (b.right - b.left) / 2 + 1)};
    TD::FrameRect(in);
  }
}

}  // namespace

WindowRef const InFront = nullptr;
// A marker address that is only compared, never read through.
WindowRef const BehindAll = reinterpret_cast<WindowRef>(static_cast<intptr_t>(-1));

// `bounds` is the content in global coordinates; the frame is added around it. Returns null for an
// empty rectangle, when windows are switched off in the screen configuration, or when memory runs
// out.
WindowRef NewCWindow(const Rect& bounds, const char* macRomanTitle, bool visible, int16_t procID,
                     WindowRef behind, bool goAwayFlag, intptr_t refCon) {
  ModuleInit();
  Rect b = bounds;
  // Opposite corners may come in either order.
  if (b.top > b.bottom) std::swap(b.top, b.bottom);
  if (b.left > b.right) std::swap(b.left, b.right);
  if (EmptyRect(b) || !ToolkitScreen::Config().windows) return nullptr;
  Window* w = new (std::nothrow) Window();
  if (!w) return nullptr;
  w->port = TD::NewPort(static_cast<int16_t>(b.right - b.left), static_cast<int16_t>(b.bottom - b.top));
  w->updateRgn = ToolkitRegions::NewRgn();
  w->savedClip = ToolkitRegions::NewRgn();
  if (!w->port || !w->updateRgn || !w->savedClip) {
    TD::DisposePort(w->port);
    ToolkitRegions::DisposeRgn(w->updateRgn);
    ToolkitRegions::DisposeRgn(w->savedClip);
    delete w;
    return nullptr;
  }
  w->id = gNextId++;
  // An unknown kind becomes a plain document window, so later code meets just three kinds.
  w->procID = procID == dBoxProc || procID == zoomDocProc ? procID : noGrowDocProc;
  w->title = macRomanTitle ? macRomanTitle : "";
  w->goAwayFlag = goAwayFlag && w->procID != dBoxProc;
  w->content = b;
  w->userState = b;
  w->refCon = refCon;
  w->port->owner = w;
  SetOrigin(w);
  // BehindAll must be tested before the lookup, since Find would not know it and the window would
  // go to the front, as it does for an unknown `behind`.
  if (behind == BehindAll) {
    gWindows.push_back(w);
  } else if (behind == InFront || !Find(behind)) {
    gWindows.insert(gWindows.begin(), w);
  } else {
    auto it = std::find(gWindows.begin(), gWindows.end(), behind);
    gWindows.insert(it + 1, w);
  }
  // Only possible once the window is in the list, because ShowWindow ignores windows that Find
  // does not know.
  if (visible) ShowWindow(w);
  return w;
}

WindowRef GetNewCWindow(int16_t resourceId, WindowRef behind) {
  if (resourceId != 143) return nullptr;
  // In the order top, left, bottom, right: content 640 wide and 400 high.
  Rect r{60, 40, 460, 680};
  return NewCWindow(r, "Notebook", true, zoomDocProc, behind, true, 0);
}

// Controls go first, while the window is still whole. After that each reference to it (list,
// queued events, active window, current port) is dropped before its memory is freed.
void DisposeWindow(WindowRef w) {
  Window* x = Find(w);
  if (!x) return;
  ToolkitControls::DisposeWindowControls(x);
  gWindows.erase(std::find(gWindows.begin(), gWindows.end(), x));
  gPending.erase(std::remove_if(gPending.begin(), gPending.end(), [&](const Pending& p) { return p.id == x->id; }),
                 gPending.end());
  // Keeps UpdateActivation from writing to the deleted window, and from queuing a deactivation for
  // it.
  if (gActive == x) gActive = nullptr;
  if (TD::GetPort() == x->port) TD::SetPort(nullptr);
  TD::DisposePort(x->port);
  ToolkitRegions::DisposeRgn(x->updateRgn);
  ToolkitRegions::DisposeRgn(x->savedClip);
  delete x;
  UpdateActivation();
  ToolkitScreen::Invalidate();
}

// Shows the window at its present place in the order, without bringing it forward. The update
// region becomes the whole content in local coordinates, which leads to an update event.
void ShowWindow(WindowRef w) {
  if (!Find(w) || w->visible) return;
  w->visible = true;
  ToolkitRegions::RectRgn(w->updateRgn, TD::Rect{0, 0, static_cast<int16_t>(w->content.bottom - w->content.top),
                                                 static_cast<int16_t>(w->content.right - w->content.left)});
  UpdateActivation();
  ToolkitScreen::Invalidate();
}

// The window keeps its place and its update region; NextWindowEvent passes over it while it is
// hidden.
void HideWindow(WindowRef w) {
  if (!Find(w) || !w->visible) return;
  w->visible = false;
  UpdateActivation();
  ToolkitScreen::Invalidate();
}

// A hidden window moves to the front of the list too but stays hidden, so activation still goes to
// the first visible one.
void SelectWindow(WindowRef w) {
  if (!Find(w)) return;
  gWindows.erase(std::find(gWindows.begin(), gWindows.end(), w));
  gWindows.insert(gWindows.begin(), w);
  UpdateActivation();
  ToolkitScreen::Invalidate();
}

void BringToFront(WindowRef w) { SelectWindow(w); }

// A null or unknown `behindWindow` sends the window to the very back, whereas null in NewCWindow
// means the front.
void SendBehind(WindowRef w, WindowRef behindWindow) {
  if (!Find(w) || w == behindWindow) return;
  gWindows.erase(std::find(gWindows.begin(), gWindows.end(), w));
  if (!behindWindow || !Find(behindWindow)) {
    gWindows.push_back(w);
  } else {
    auto it = std::find(gWindows.begin(), gWindows.end(), behindWindow);
    gWindows.insert(it + 1, w);
  }
  UpdateActivation();
  ToolkitScreen::Invalidate();
}

// `h` and `v` are the new global left and top of the content, not of the frame. The port keeps its
// pixels, so nothing is marked for redrawing.
void MoveWindow(WindowRef w, int16_t h, int16_t v, bool front) {
  if (!Find(w)) return;
  OffsetRect(w->content, static_cast<int16_t>(h - w->content.left), static_cast<int16_t>(v - w->content.top));
  SetOrigin(w);
  if (front) SelectWindow(w);
  ToolkitScreen::Invalidate();
}

void SizeWindow(WindowRef w, int16_t width, int16_t height, bool fUpdate) {
  if (!Find(w)) return;
  width = std::max<int16_t>(1, width);
  height = std::max<int16_t>(1, height);
  int16_t oldW = static_cast<int16_t>(w->content.right - w->content.left);
  int16_t oldH = static_cast<int16_t>(w->content.bottom - w->content.top);
  // The port is resized before the content changes; if that fails the window keeps its old size
  // and the two still agree.
  if (!TD::ResizePort(w->port, width, height)) return;
  w->content.right = static_cast<int16_t>(w->content.left + width);
  w->content.bottom = static_cast<int16_t>(w->content.top + height);
  // Marks only the strips that were gained. Growing from 300 x 200 to 400 x 250 marks columns 300
  // to 400 over the full height and rows 200 to 250 over the full width.
  if (fUpdate) {
    if (width > oldW) InvalWindowRect(w, Rect{0, oldW, height, width});
    if (height > oldH) InvalWindowRect(w, Rect{oldH, 0, height, width});
  }
  Rect bounds{0, 0, height, width};
  ToolkitRegions::Region b;
  b.rects.push_back(bounds);
  // Drops the parts of the update region that a smaller window no longer has.
  ToolkitRegions::SectRgn(w->updateRgn, &b, w->updateRgn);
  ToolkitScreen::Invalidate();
}

void SetWTitle(WindowRef w, const char* t) {
  if (!Find(w)) return;
  w->title = t ? t : "";
  ToolkitScreen::Invalidate();
}

// Copies at most capacity - 1 bytes and always ends them with a zero. Mac Roman has one byte per
// character, so the cut cannot split one. An unknown window gives an empty string.
void GetWTitle(WindowRef w, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return;
  std::string t = Find(w) ? w->title : std::string();
  int32_t n = std::min<int32_t>(static_cast<int32_t>(t.size()), capacity - 1);
  std::memcpy(out, t.data(), static_cast<size_t>(n));
  out[n] = 0;
}

void SetWRefCon(WindowRef w, intptr_t refCon) {
  if (Find(w)) w->refCon = refCon;
}
intptr_t GetWRefCon(WindowRef w) { return Find(w) ? w->refCon : 0; }
int16_t GetWindowKind(WindowRef w) { return Find(w) ? w->windowKind : 0; }
void SetWindowKind(WindowRef w, int16_t kind) {
  if (Find(w)) w->windowKind = kind;
}
bool IsWindowVisible(WindowRef w) { return Find(w) && w->visible; }
TD::PortRef GetWindowPort(WindowRef w) { return Find(w) ? w->port : nullptr; }
WindowRef GetWindowFromPort(TD::PortRef port) {
  for (Window* x : gWindows)
    if (x->port == port) return x;
  return nullptr;
}
Rect GetWindowPortBounds(WindowRef w) { return Find(w) ? w->port->bounds : Rect{}; }
Rect GetWindowContentRect(WindowRef w) { return Find(w) ? w->content : Rect{}; }
Rect GetWindowStructureRect(WindowRef w) { return Find(w) ? Structure(w) : Rect{}; }

WindowRef FrontWindow() {
  for (Window* x : gWindows)
    if (x->visible) return x;
  return nullptr;
}

// A copy, so a caller may dispose or reorder windows while walking through it.
std::vector<WindowRef> WindowList() { return gWindows; }
bool IsValidWindow(WindowRef w) { return Find(w) != nullptr; }
WindowRef FindWindowById(uint32_t id) {
  for (Window* x : gWindows)
    if (x->id == id) return x;
  return nullptr;
}

// Takes local coordinates and cuts them to the port; a rectangle wholly outside adds nothing.
void InvalWindowRect(WindowRef w, const Rect& localRect) {
  if (!Find(w)) return;
  ToolkitRegions::Region r;
  Rect s;
  if (SectRect(localRect, w->port->bounds, s)) r.rects.push_back(s);
  ToolkitRegions::UnionRgn(w->updateRgn, &r, w->updateRgn);
}

void InvalWindowRgn(WindowRef w, ToolkitRegions::RgnHandle rgn) {
  if (!Find(w) || !rgn) return;
  for (const Rect& r : rgn->rects) InvalWindowRect(w, r);
}

void ValidWindowRect(WindowRef w, const Rect& localRect) {
  if (!Find(w)) return;
  ToolkitRegions::Subtract(w->updateRgn->rects, localRect);
}

// Narrows drawing to the part that needs it. The update region is emptied here rather than in
// EndUpdate, so whatever is invalidated during the drawing leads to a further update event. A
// nested call is ignored, as it would save the narrowed clip over the original one.
void BeginUpdate(WindowRef w) {
  if (!Find(w) || w->inUpdate) return;
  w->inUpdate = true;
  ToolkitRegions::CopyRgn(w->port->clipRgn, w->savedClip);
  ToolkitRegions::SectRgn(w->port->clipRgn, w->updateRgn, w->port->clipRgn);
  ToolkitRegions::SetEmptyRgn(w->updateRgn);
}

void EndUpdate(WindowRef w) {
  if (!Find(w) || !w->inUpdate) return;
  w->inUpdate = false;
  ToolkitRegions::CopyRgn(w->savedClip, w->port->clipRgn);
}

// Starts with the content, then takes away the frames of visible windows in front and the menu
// bar. The result is in the window's local coordinates, and empty for a hidden or unknown window.
void GetVisibleRegion(WindowRef w, ToolkitRegions::RgnHandle rgn) {
  if (!rgn) return;
  ToolkitRegions::SetEmptyRgn(rgn);
  if (!Find(w) || !w->visible) return;
  std::vector<Rect> rects{w->content};
  for (Window* x : gWindows) {
    if (x == w) break;
    if (x->visible) ToolkitRegions::Subtract(rects, Structure(x));
  }
  Rect mb{0, 0, ToolkitScreen::MenuBarHeight(), ToolkitScreen::Config().width};
  ToolkitRegions::Subtract(rects, mb);
  // Only now to local coordinates: the subtractions above needed global ones.
  for (Rect& r : rects) OffsetRect(r, static_cast<int16_t>(-w->content.left), static_cast<int16_t>(-w->content.top));
  rgn->rects = rects;
}

bool IsPortVisibleRegionEmpty(WindowRef w) {
  ToolkitRegions::Region r;
  GetVisibleRegion(w, &r);
  return r.rects.empty();
}

// The menu bar wins over windows beneath it. Otherwise the first visible window from the front
// that holds the point decides; `which` stays null for the menu bar and the desktop.
int16_t FindWindow(Point p, WindowRef& which) {
  which = nullptr;
  if (p.v >= 0 && p.v < ToolkitScreen::MenuBarHeight()) return inMenuBar;
  for (Window* w : gWindows) {
    if (!w->visible || !PtInRect(p, Structure(w))) continue;
    which = w;
    if (PtInRect(p, w->content)) {
      if (w->procID == zoomDocProc && PtInRect(p, GrowBox(w))) return inGrow;
      return inContent;
    }
    // A dialog frame has no title bar to drag, so a hit on its border counts as content.
    if (!IsDoc(w)) return inContent;
    if (w->goAwayFlag && PtInRect(p, CloseBox(w))) return inGoAway;
    if (w->procID == zoomDocProc && PtInRect(p, ZoomBox(w))) return w->zoomed ? inZoomIn : inZoomOut;
    return inDrag;
  }
  return inDesk;
}

// Moves the window itself while the mouse is tracked. The limits hold the pointer, not the window,
// so parts of the window may pass beyond them.
void DragWindow(WindowRef w, Point start, const Rect& limits) {
  if (!Find(w)) return;
  // Read before tracking begins: with the command key down the window moves without coming to the
  // front.
  bool select = (ToolkitEvents::GetModifiers() & cmdKey) == 0;
  Rect lim = EmptyRect(limits) ? ToolkitScreen::AvailableBounds() : limits;
  Rect origin = w->content;
  Point p = start;
  auto place = [&](Point q) {
    int16_t h = std::clamp(q.h, lim.left, static_cast<int16_t>(lim.right - 1));
    int16_t v = std::clamp(q.v, lim.top, static_cast<int16_t>(lim.bottom - 1));
    // Measured from the starting position each time, so steps do not add up errors. With the
    // content's left at 40 and a press at h = 100, a pointer at 130 puts the left at 70.
    MoveWindow(w, static_cast<int16_t>(origin.left + h - start.h), static_cast<int16_t>(origin.top + v - start.v),
               false);
  };
  while (ToolkitEvents::TrackMouse(p)) place(p);
  // Takes in the point that the last TrackMouse call left in `p`.
  place(p);
  if (select) SelectWindow(w);
}

// Only shows an outline and reports the size; the caller applies it with SizeWindow. Height is in
// the upper 16 bits and width in the lower: 640 x 400 returns 0x01900280. The result is 0 when the
// size did not change.
int32_t GrowWindow(WindowRef w, Point start, const Rect& sizeLimits) {
  if (!Find(w)) return 0;
  int16_t w0 = static_cast<int16_t>(w->content.right - w->content.left);
  int16_t h0 = static_cast<int16_t>(w->content.bottom - w->content.top);
  Point p = start;
  int16_t nw = w0, nh = h0;
  auto size = [&](Point q) {
    // `sizeLimits` holds sizes, not a place: left and top are the smallest width and height, right
    // and bottom the largest. The sum is clamped as an int before it is narrowed to 16 bits.
    nw = static_cast<int16_t>(std::clamp<int>(w0 + q.h - start.h, std::max<int>(1, sizeLimits.left),
                                              std::max<int>(sizeLimits.left, sizeLimits.right)));
    nh = static_cast<int16_t>(std::clamp<int>(h0 + q.v - start.v, std::max<int>(1, sizeLimits.top),
                                              std::max<int>(sizeLimits.top, sizeLimits.bottom)));
    gOutline = Rect{w->content.top, w->content.left, static_cast<int16_t>(w->content.top + nh),
                    static_cast<int16_t>(w->content.left + nw)};
    gOutlineOn = true;
    ToolkitScreen::Invalidate();
  };
  while (ToolkitEvents::TrackMouse(p)) size(p);
  size(p);
  gOutlineOn = false;
  ToolkitScreen::Invalidate();
  if (nw == w0 && nh == h0) return 0;
  return (int32_t(nh) << 16) | uint16_t(nw);
}

namespace {
// Only the final point counts, so moving out of the box before letting go cancels the click.
bool TrackBoxRect(const Rect& box, Point start) {
  Point p = start;
  while (ToolkitEvents::TrackMouse(p)) {
  }
  return PtInRect(p, box);
}
}  // namespace

bool TrackGoAway(WindowRef w, Point start) {
  if (!Find(w)) return false;
  return TrackBoxRect(CloseBox(w), start);
}

bool TrackBox(WindowRef w, Point start, int16_t) {
  if (!Find(w)) return false;
  return TrackBoxRect(ZoomBox(w), start);
}

// inZoomOut leads to the standard state and any other part back to the user state.
void ZoomWindow(WindowRef w, int16_t part, bool front) {
  if (!Find(w)) return;
  Rect target;
  if (part == inZoomOut) {
    // Saved only when not yet zoomed; a second zoom out would otherwise replace the user's size
    // with the zoomed one.
    if (!w->zoomed) w->userState = w->content;
    target = w->stdState;
    if (EmptyRect(target)) {
      target = ToolkitScreen::AvailableBounds();
      InsetRect(target, 4, 4);
      // The target is a content rectangle, so room for the title bar is taken from its top.
      // Available bounds (20, 0, 768, 1024) and a title of 20 give (44, 4, 764, 1020).
      target.top = static_cast<int16_t>(target.top + TitleHeight());
    }
    w->zoomed = true;
  } else {
    target = w->userState;
    w->zoomed = false;
  }
  MoveWindow(w, target.left, target.top, front);
  // Passes false because the whole content is marked just below.
  SizeWindow(w, static_cast<int16_t>(target.right - target.left), static_cast<int16_t>(target.bottom - target.top),
             false);
  InvalWindowRect(w, w->port->bounds);
}

bool IsWindowZoomed(WindowRef w) { return Find(w) && w->zoomed; }
void SetWindowStandardState(WindowRef w, const Rect& r) {
  if (Find(w)) w->stdState = r;
}
void SetWindowUserState(WindowRef w, const Rect& r) {
  if (Find(w)) w->userState = r;
}

// Draws into the window's own port and puts back the pen, colours and back pattern it changes, so
// it can be called in the middle of other drawing.
void DrawGrowIcon(WindowRef w) {
  if (!Find(w)) return;
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(w->port);
  TD::PenState ps;
  TD::GetPenState(ps);
  RGBColor fg, bk;
  TD::GetForeColor(fg);
  TD::GetBackColor(bk);
  TD::Pattern bkPat = w->port->bkPat;
  TD::PenNormal();
  TD::ForeColor(blackColor);
  TD::BackColor(whiteColor);
  TD::BackPat(TD::White());
  Rect b = w->port->bounds;
  Rect g{static_cast<int16_t>(b.bottom - GrowSize()), static_cast<int16_t>(b.right - GrowSize()), b.bottom, b.right};
  Rect frame = g;
  InsetRect(frame, -1, -1);
  // Only the top and left lines move out by one pixel; the bottom and right edges go back to the
  // port's edge so that they stay visible.
  frame.bottom = b.bottom;
  frame.right = b.right;
  TD::EraseRect(g);
  TD::FrameRect(frame);
  if (w->hilited) {
    Rect small{static_cast<int16_t>(g.top + 6), static_cast<int16_t>(g.left + 3), static_cast<int16_t>(g.top + 12),
               static_cast<int16_t>(g.left + 9)};
    Rect big{static_cast<int16_t>(g.top + 3), static_cast<int16_t>(g.left + 5), static_cast<int16_t>(g.top + 10),
             static_cast<int16_t>(g.left + 12)};
    TD::FrameRect(big);
    // The small square is cleared after the big one is drawn, so it appears to lie in front.
    TD::EraseRect(small);
    TD::FrameRect(small);
  }
  // The settings belong to the window's port, so they are restored before RestorePort changes the
  // current port.
  TD::SetPenState(ps);
  TD::RGBForeColor(fg);
  TD::RGBBackColor(bk);
  TD::BackPat(bkPat);
  TD::RestorePort(save);
}

// Activate events come before update events, and `event` is left alone when there is none. With
// `remove` false an activate event stays queued for the next call.
bool NextWindowEvent(uint16_t mask, EventRecord& event, bool remove) {
  if (mask & (1u << activateEvt)) {
    while (!gPending.empty()) {
      Pending p = gPending.front();
      if (!FindWindowById(p.id)) {
        gPending.pop_front();
        continue;
      }
      event = EventRecord{};
      event.what = activateEvt;
      event.message = p.id;
      event.when = ToolkitEvents::TickCount();
      event.modifiers = static_cast<uint16_t>(ToolkitEvents::GetModifiers() | (p.activate ? activeFlag : 0));
      ToolkitEvents::GetMouse(event.where);
      if (remove) gPending.pop_front();
      return true;
    }
  }
  if (mask & (1u << updateEvt)) {
    // An update event is never removed here: it is made anew from the update region and comes back
    // until BeginUpdate or ValidWindowRect empties that region, or the window is hidden.
    for (Window* w : gWindows) {
      if (!w->visible || ToolkitRegions::EmptyRgn(w->updateRgn)) continue;
      event = EventRecord{};
      event.what = updateEvt;
      event.message = w->id;
      event.when = ToolkitEvents::TickCount();
      event.modifiers = ToolkitEvents::GetModifiers();
      ToolkitEvents::GetMouse(event.where);
      return true;
    }
  }
  return false;
}

void CompositeWindows(cairo_surface_t*) {
  TD::SavedPort save;
  TD::SavePort(save);
  TD::PortRef s = ToolkitScreen::ScreenPort();
  // From back to front, so that nearer windows paint over those behind.
  for (auto it = gWindows.rbegin(); it != gWindows.rend(); ++it) {
    Window* w = *it;
    if (!w->visible) continue;
    DrawFrame(w);
    // DrawFrame leaves its own font and pen settings on the screen port; they are reset before the
    // copy.
    TD::SetPort(s);
    TD::InitPortState(s);
    TD::CopyBits(w->port, s, w->port->bounds, w->content, srcCopy, nullptr);
    w->port->changed = false;
  }
  if (gOutlineOn) {
    TD::SetPort(s);
    TD::InitPortState(s);
    TD::PenPat(TD::Gray());
    // Exclusive-or with a gray pattern lets the outline show on light and dark ground alike.
    TD::PenMode(patXor);
    TD::FrameRect(gOutline);
  }
  TD::RestorePort(save);
}

// Disposing of the front window makes the next visible one active and queues an event for it,
// which goes again when that window is disposed of in turn.
void DisposeAll() {
  while (!gWindows.empty()) DisposeWindow(gWindows.front());
  gPending.clear();
  gActive = nullptr;
}

void ModuleInit() {
  // NewCWindow calls this each time, so the work is guarded to run once.
  static std::once_flag once;
  std::call_once(once, [] {
    ToolkitTypes::ModuleInit();
    ToolkitDraw::ModuleInit();
  });
}

}  // namespace ToolkitWindows
