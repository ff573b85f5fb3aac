/*
 * Draws and tracks push buttons, check boxes, radio buttons and scroll bars that live in their
 * window's own list. Callers hold plain pointers, so calls that take a control look it up in that
 * list through Valid and do nothing, or answer 0, when it is not there. Setters clamp the new
 * state and redraw through DrawWith, which puts the window port's drawing state back afterwards.
 * For scroll bars one geometry function feeds both drawing and hit testing, so that what is seen
 * and what is hit agree. TrackControl runs its own mouse loop until release on top of these.
 */
#include "platform/toolkit/ToolkitControls.h"

#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace ToolkitControls {

using namespace ToolkitTypes;
namespace TD = ToolkitDraw;
namespace TW = ToolkitWindows;

namespace {

// A control is valid while its owner is a valid window whose list still holds it, so one taken off
// the list fails here.
bool Valid(ControlRef c) {
  if (!c || !TW::IsValidWindow(c->owner)) return false;
  const auto& list = c->owner->controls;
  return std::find(list.begin(), list.end(), c) != list.end();
}

bool IsScrollBar(const Control* c) { return c->procID == scrollBarProc; }
// The comparison is strict, so a square control counts as horizontal.
bool Vertical(const Control* c) { return (c->rect.bottom - c->rect.top) > (c->rect.right - c->rect.left); }
int16_t Breadth(const Control* c) {
  return Vertical(c) ? static_cast<int16_t>(c->rect.right - c->rect.left) : static_cast<int16_t>(c->rect.bottom - c->rect.top);
}
// Highlight 255 switches off a control of any kind; an empty range switches off scroll bars only,
// so a button works with min equal to max.
bool Active(const Control* c) { return c->hilite != 255 && (!IsScrollBar(c) || c->max > c->min); }

// Scroll-bar geometry along its length: arrows of `Breadth` at both ends and
// a square thumb between them.
struct Bar {
  int start, end;       // the control's extent along its length
  int b;                // arrow and thumb size
  int trackStart, trackEnd;
  int thumb;            // thumb start
};

// The track overlaps each arrow by one pixel, hence the - 1 and + 1, so that their frames do not
// double up. For a vertical bar 16 wide from 0 to 116 with range 0..100 and value 50: b is 16, the
// track runs 15..101, room is 70 and the thumb starts at 15 + 50 * 70 / 100 = 50.
Bar Geometry(const Control* c, int16_t value) {
  Bar g;
  bool v = Vertical(c);
  g.start = v ? c->rect.top : c->rect.left;
  g.end = v ? c->rect.bottom : c->rect.right;
  g.b = Breadth(c);
  g.trackStart = g.start + g.b - 1;
  g.trackEnd = g.end - g.b + 1;
  // The distance the thumb's start can travel; 0 when the bar is too short to hold a thumb between
  // its arrows.
  int room = std::max(0, g.trackEnd - g.trackStart - g.b);
  int range = c->max - c->min;
  g.thumb = g.trackStart + (range > 0 ? (value - c->min) * room / range : 0);
  return g;
}

// Keeps the control's breadth and replaces its extent along the length with a .. b, so callers
// need not ask for the direction.
Rect Along(const Control* c, int a, int b) {
  Rect r = c->rect;
  if (Vertical(c)) {
    r.top = static_cast<int16_t>(a);
    r.bottom = static_cast<int16_t>(b);
  } else {
    r.left = static_cast<int16_t>(a);
    r.right = static_cast<int16_t>(b);
  }
  return r;
}

// On a horizontal bar `up` means left. An inactive bar gets the framed box without its triangle.
void DrawArrow(const Control* c, const Rect& box, bool up, bool pressed, bool active) {
  TD::EraseRect(box);
  TD::FrameRect(box);
  if (!active) return;
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  int s = std::max(2, (std::min(box.right - box.left, box.bottom - box.top)) / 4);
  // The triangle is built of s lines from the tip outwards, line i reaching i pixels to each side:
  // a 16 x 16 box gives s = 4 and reaches of 0, 1, 2 and 3.
  for (int i = 0; i < s; ++i) {
    if (Vertical(c)) {
      int y = up ? cy - s / 2 + i : cy + s / 2 - i;
      TD::MoveTo(static_cast<int16_t>(cx - i), static_cast<int16_t>(y));
      TD::LineTo(static_cast<int16_t>(cx + i), static_cast<int16_t>(y));
    } else {
      int x = up ? cx - s / 2 + i : cx + s / 2 - i;
      TD::MoveTo(static_cast<int16_t>(x), static_cast<int16_t>(cy - i));
      TD::LineTo(static_cast<int16_t>(x), static_cast<int16_t>(cy + i));
    }
  }
  if (pressed) {
    Rect in = box;
    InsetRect(in, 1, 1);
    TD::InvertRect(in);
  }
}

// The value is passed in rather than read from the control, so that TrackControl can show a moving
// thumb while c->value keeps its old setting. A bar in a window that is not highlighted is drawn
// as inactive.
void DrawScrollBar(const Control* c, int16_t value) {
  bool active = Active(c) && c->owner->hilited;
  Bar g = Geometry(c, value);
  TD::EraseRect(c->rect);
  TD::FrameRect(c->rect);
  DrawArrow(c, Along(c, g.start, g.start + g.b), true, c->hilite == inUpButton, active);
  DrawArrow(c, Along(c, g.end - g.b, g.end), false, c->hilite == inDownButton, active);
  if (!active) return;
  Rect track = Along(c, g.trackStart + 1, g.trackEnd - 1);
  InsetRect(track, 1, 0);
  if (Vertical(c)) {
    track = Along(c, g.trackStart + 1, g.trackEnd - 1);
    track.left = static_cast<int16_t>(track.left + 1);
    track.right = static_cast<int16_t>(track.right - 1);
  } else {
    track = Along(c, g.trackStart + 1, g.trackEnd - 1);
    track.top = static_cast<int16_t>(track.top + 1);
    track.bottom = static_cast<int16_t>(track.bottom - 1);
  }
  TD::FillRect(track, TD::Gray());
  // The thumb covers part of the gray track, so it has to be drawn after it.
  Rect thumb = Along(c, g.thumb, g.thumb + g.b);
  TD::EraseRect(thumb);
  TD::FrameRect(thumb);
}

void DrawButtonLike(const Control* c) {
  TD::TextFont(systemFont);
  TD::TextSize(ToolkitScreen::ScaledFont(12));
  TD::TextMode(srcOr);
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  Rect r = c->rect;
  bool dim = c->hilite == 255;
  // Centres ascent plus descent in the rectangle: for 0..20 with ascent 12 and descent 3 the
  // baseline is (20 + 12 - 3) / 2 = 14.
  int16_t base = static_cast<int16_t>((r.top + r.bottom + fi.ascent - fi.descent) / 2);
  TD::EraseRect(r);
  if (dim) TD::RGBForeColor(RGBColor{0x8888, 0x8888, 0x8888});
  if (c->procID == pushButProc) {
    TD::FrameRoundRect(r, 12, 12);
    // A title wider than the button (inside its rounded ends) is drawn
    // smaller, down to two thirds of the size, so that it is read whole.
    const int32_t n = static_cast<int32_t>(c->title.size());
    const int16_t room = static_cast<int16_t>(r.right - r.left - 8);
    int16_t size = ToolkitScreen::ScaledFont(12);
    const int16_t smallest = static_cast<int16_t>(std::max(7, size * 2 / 3));
    int16_t w = TD::TextWidth(c->title.data(), 0, n);
    // Each step takes one off the size and measures again; a starting size of 12 goes no lower
    // than 8. The last width measured is the one used for centring below.
    while (w > room && size > smallest) {
      TD::TextSize(--size);
      w = TD::TextWidth(c->title.data(), 0, n);
    }
    TD::MoveTo(static_cast<int16_t>((r.left + r.right - w) / 2), base);
    TD::DrawText(c->title.data(), 0, static_cast<int32_t>(c->title.size()));
    if (c->hilite == inButton) {
      Rect in = r;
      InsetRect(in, 1, 1);
      TD::InvertRoundRect(in, 10, 10);
    }
  } else {
    int16_t s = 12;
    int16_t top = static_cast<int16_t>((r.top + r.bottom - s) / 2);
    Rect box{top, static_cast<int16_t>(r.left + 2), static_cast<int16_t>(top + s), static_cast<int16_t>(r.left + 2 + s)};
    if (c->procID == radioButProc) {
      TD::FrameOval(box);
      if (c->value) {
        Rect dot = box;
        InsetRect(dot, 3, 3);
        TD::PaintOval(dot);
      }
    } else {
      TD::FrameRect(box);
      if (c->value) {
        TD::MoveTo(box.left, box.top);
        TD::LineTo(static_cast<int16_t>(box.right - 1), static_cast<int16_t>(box.bottom - 1));
        TD::MoveTo(static_cast<int16_t>(box.right - 1), box.top);
        TD::LineTo(box.left, static_cast<int16_t>(box.bottom - 1));
      }
    }
    if (c->hilite == inCheckBox) {
      Rect in = box;
      InsetRect(in, 1, 1);
      TD::FrameRect(in);
    }
    TD::MoveTo(static_cast<int16_t>(box.right + 5), base);
    TD::DrawText(c->title.data(), 0, static_cast<int32_t>(c->title.size()));
  }
  TD::ForeColor(blackColor);
}

// A dialog goes on drawing its other items in the same port after a control, so pen, colours and
// text settings are saved here and put back. SavePort and RestorePort bring back the port that was
// current before.
void DrawWith(const Control* c, int16_t value) {
  if (!c->visible || !c->owner->visible) return;
  TD::SavedPort save;
  TD::SavePort(save);
  TD::PortRef port = c->owner->port;
  TD::SetPort(port);
  TD::PenState ps = port->pen;
  RGBColor fg = port->fgColor, bk = port->bkColor;
  int16_t font = port->txFont, size = port->txSize, mode = port->txMode;
  uint8_t face = port->txFace;
  TD::PenNormal();
  TD::ForeColor(blackColor);
  TD::BackColor(whiteColor);
  if (IsScrollBar(c))
    DrawScrollBar(c, value);
  else
    DrawButtonLike(c);
  port->pen = ps;
  port->fgColor = fg;
  port->bkColor = bk;
  port->txFont = font;
  port->txSize = size;
  port->txMode = mode;
  port->txFace = face;
  TD::RestorePort(save);
}

void Redraw(ControlRef c) { DrawWith(c, c->value); }

Point ToLocal(const Control* c, Point global) {
  Rect content = TW::GetWindowContentRect(c->owner);
  return Point{static_cast<int16_t>(global.v - content.top), static_cast<int16_t>(global.h - content.left)};
}

}  // namespace

ControlRef NewControl(TW::WindowRef w, const Rect& bounds, const char* title, bool visible, int16_t value,
                      int16_t min, int16_t max, int16_t procID, intptr_t refCon) {
  if (!TW::IsValidWindow(w)) return nullptr;
  Control* c = new (std::nothrow) Control();
  if (!c) return nullptr;
  c->owner = w;
  c->rect = bounds;
  c->title = title ? title : "";
  c->procID = procID;
  c->min = min;
  // The maximum is settled before the value, since std::clamp needs a lower bound that is not
  // above the upper one: min 5 with max 3 becomes 5..5, and the value becomes 5.
  c->max = std::max(min, max);
  c->value = std::clamp(value, c->min, c->max);
  c->visible = visible;
  c->refCon = refCon;
  // From here on the window's list owns the control; DisposeControl or DisposeWindowControls
  // deletes it.
  w->controls.push_back(c);
  Redraw(c);
  return c;
}

// The control leaves the list before it is deleted, so no later walk over the window's controls
// meets it. Its pixels stay on the screen.
void DisposeControl(ControlRef c) {
  if (!Valid(c)) return;
  auto& list = c->owner->controls;
  list.erase(std::find(list.begin(), list.end(), c));
  delete c;
}

void DisposeWindowControls(TW::WindowRef w) {
  if (!w) return;
  for (Control* c : w->controls) delete c;
  // Leaves no deleted pointer behind in the window.
  w->controls.clear();
}

void SetControlValue(ControlRef c, int16_t value) {
  if (!Valid(c)) return;
  c->value = std::clamp(value, c->min, c->max);
  Redraw(c);
}
int16_t GetControlValue(ControlRef c) { return Valid(c) ? c->value : 0; }
// Raising the minimum above the maximum pushes the maximum up with it: 0..10 with value 4 and a
// new minimum of 20 becomes 20..20 with value 20.
void SetControlMinimum(ControlRef c, int16_t min) {
  if (!Valid(c)) return;
  c->min = min;
  c->max = std::max(c->min, c->max);
  c->value = std::clamp(c->value, c->min, c->max);
  Redraw(c);
}
int16_t GetControlMinimum(ControlRef c) { return Valid(c) ? c->min : 0; }
// Here the minimum stands firm: 5..10 with a new maximum of 3 becomes 5..5.
void SetControlMaximum(ControlRef c, int16_t max) {
  if (!Valid(c)) return;
  c->max = std::max(c->min, max);
  c->value = std::clamp(c->value, c->min, c->max);
  Redraw(c);
}
int16_t GetControlMaximum(ControlRef c) { return Valid(c) ? c->max : 0; }
void SetControlTitle(ControlRef c, const char* title) {
  if (!Valid(c)) return;
  c->title = title ? title : "";
  Redraw(c);
}
// The result is cut to capacity - 1 characters and ends in a zero byte; an invalid control gives
// an empty string.
void GetControlTitle(ControlRef c, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return;
  std::string t = Valid(c) ? c->title : std::string();
  int32_t n = std::min<int32_t>(static_cast<int32_t>(t.size()), capacity - 1);
  std::memcpy(out, t.data(), static_cast<size_t>(n));
  out[n] = 0;
}
void ShowControl(ControlRef c) {
  if (!Valid(c) || c->visible) return;
  c->visible = true;
  Redraw(c);
}
// DrawWith skips a hidden control, so the erasing is done here directly in the owner's port.
void HideControl(ControlRef c) {
  if (!Valid(c) || !c->visible) return;
  c->visible = false;
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(c->owner->port);
  TD::EraseRect(c->rect);
  TD::RestorePort(save);
}
// TrackControl calls this for each mouse movement; returning when nothing changes saves a redraw
// each time.
void HiliteControl(ControlRef c, uint8_t state) {
  if (!Valid(c) || c->hilite == state) return;
  c->hilite = state;
  Redraw(c);
}
// Shifts the rectangle by the difference, which keeps its size. Only the new place is drawn; the
// old one is not erased.
void MoveControl(ControlRef c, int16_t h, int16_t v) {
  if (!Valid(c)) return;
  OffsetRect(c->rect, static_cast<int16_t>(h - c->rect.left), static_cast<int16_t>(v - c->rect.top));
  Redraw(c);
}
void SizeControl(ControlRef c, int16_t width, int16_t height) {
  if (!Valid(c)) return;
  c->rect.right = static_cast<int16_t>(c->rect.left + width);
  c->rect.bottom = static_cast<int16_t>(c->rect.top + height);
  Redraw(c);
}
void SetControlReference(ControlRef c, intptr_t refCon) {
  if (Valid(c)) c->refCon = refCon;
}
intptr_t GetControlReference(ControlRef c) { return Valid(c) ? c->refCon : 0; }
void Draw1Control(ControlRef c) {
  if (Valid(c)) Redraw(c);
}
void DrawControls(TW::WindowRef w) {
  if (!TW::IsValidWindow(w)) return;
  for (Control* c : w->controls) Redraw(c);
}

// With the bar traced at Geometry (0 to 116, thumb at 50) the positions 10, 20, 55, 70 and 105
// give up arrow, page up, thumb, page down and down arrow. The arrows are tested first, so they
// win the pixel they share with the track.
int16_t TestControl(ControlRef c, Point p) {
  if (!Valid(c) || !c->visible || !Active(c) || !PtInRect(p, c->rect)) return kNoPart;
  if (c->procID == pushButProc) return inButton;
  if (c->procID == checkBoxProc || c->procID == radioButProc) return inCheckBox;
  Bar g = Geometry(c, c->value);
  int x = Vertical(c) ? p.v : p.h;
  if (x < g.start + g.b) return inUpButton;
  if (x >= g.end - g.b) return inDownButton;
  if (x < g.thumb) return inPageUp;
  if (x >= g.thumb + g.b) return inPageDown;
  return inThumb;
}

// Goes backwards through the list because DrawControls draws forwards: where controls overlap, the
// one drawn last is found first.
int16_t FindControl(Point p, TW::WindowRef w, ControlRef& which) {
  which = nullptr;
  if (!TW::IsValidWindow(w)) return kNoPart;
  for (auto it = w->controls.rbegin(); it != w->controls.rend(); ++it) {
    int16_t part = TestControl(*it, p);
    if (part) {
      which = *it;
      return part;
    }
  }
  return kNoPart;
}

int16_t TrackControl(ControlRef c, Point start, ActionProc action) {
  int16_t part = TestControl(c, start);
  if (!part) return kNoPart;
  Point global;
  Point local = start;
  if (part == inThumb) {
    Bar g = Geometry(c, c->value);
    // At least 1, because `follow` divides by it.
    int room = std::max(1, g.trackEnd - g.trackStart - g.b);
    int offset0 = (Vertical(c) ? start.v : start.h);
    int thumb0 = g.thumb;
    int16_t value = c->value;
    auto follow = [&](Point l) {
      // The thumb moves by as much as the mouse has moved since the press, so it does not jump to
      // the pointer.
      int pos = thumb0 + (Vertical(c) ? l.v : l.h) - offset0;
      pos = std::clamp(pos, g.trackStart, g.trackStart + room);
      // room / 2 rounds to the nearest value: with room 70 and range 0..100 a thumb 35 pixels
      // along gives (3500 + 35) / 70 = 50.
      value = static_cast<int16_t>(c->min + ((pos - g.trackStart) * (c->max - c->min) + room / 2) / room);
      DrawWith(c, value);
    };
    while (ToolkitEvents::TrackMouse(global)) follow(ToLocal(c, global));
    follow(ToLocal(c, global));
    // Until now c->value was untouched. The redraw puts the thumb where the stored value belongs,
    // which can differ a little from where it was let go.
    c->value = std::clamp(value, c->min, c->max);
    Redraw(c);
    return inThumb;
  }
  bool arrows = IsScrollBar(c);
  bool inside = true;
  HiliteControl(c, static_cast<uint8_t>(part));
  // The action may change the value but must not dispose the control, since the loop goes on using
  // it.
  if (arrows && action) action(c, part);
  bool realTime = !ToolkitBackend::Active().virtualClock;
  uint32_t last = ToolkitEvents::TickCount();
  while (ToolkitEvents::TrackMouse(global)) {
    local = ToLocal(c, global);
    // When paging brings the thumb under the pointer, TestControl answers inThumb instead of the
    // part first pressed, so the action stops repeating there.
    inside = TestControl(c, local) == part || (!arrows && PtInRect(local, c->rect));
    HiliteControl(c, inside ? static_cast<uint8_t>(part) : 0);
    if (arrows && inside && action) {
      uint32_t now = ToolkitEvents::TickCount();
      // On the real clock three ticks must pass between calls; with the virtual clock each tracked
      // movement inside the part calls the action.
      if (!realTime || now - last >= 3) {
        last = now;
        action(c, part);
      }
    }
  }
  local = ToLocal(c, global);
  inside = arrows ? TestControl(c, local) == part : PtInRect(local, c->rect);
  HiliteControl(c, 0);
  return inside ? part : kNoPart;
}

void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] { ToolkitDraw::ModuleInit(); });
}

}  // namespace ToolkitControls
