/*
 * Keeps a terminal's two scroll bar controls in step with the text editor's position, and turns
 * clicks in them into scrolling. Create and Resize share one geometry, Place, while Refresh
 * carries lines and columns from EditState into the controls. Track goes the other way: a thumb
 * drag sets the position once on release, whereas arrows and page areas scroll through action
 * procedures while the button is held. Those procedures receive just a control and a part, so the
 * terminal reaches them through ScrollTerminal. Drawing and tracking run inside a WindowClip, and
 * Track ends a handled click with Refresh so that the bars show the final position.
 */
#include "ui/windows/ScrollBars.h"

#include <algorithm>
#include <cmath>

#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"

namespace ScrollBars {

using ToolkitTypes::Rect;
namespace TT = ToolkitTypes;

// While this is true, Refresh moves the bars' values but leaves their maximum and highlighting
// alone, so a control is not reconfigured in the middle of its tracking.
bool Scrolling = false;
ANSITerm::Terminal* ScrollTerminal = nullptr;

namespace {

constexpr int32_t kWidth = 16;
constexpr uint8_t kActive = 0;
constexpr uint8_t kInactive = 255;

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// coordinate.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// The port and clip bracket of every operation.
class WindowClip {
 public:
  // The terminal and its window must exist and must outlive this object, because the destructor
  // uses the terminal again.
  explicit WindowClip(ANSITerm::Terminal* term) : term_(term), saved_(ToolkitDraw::GetPort()) {
    ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
    port_ = ToolkitWindows::GetWindowPortBounds(term->window);
    ToolkitDraw::ClipRect(port_);
  }
  ~WindowClip() {
    // The clip is set before the old port comes back, since ClipRect works on the current port. In
    // the other order the caller's port would get this terminal's text rectangle.
    ToolkitDraw::ClipRect(term_->textRect);
    ToolkitDraw::SetPort(saved_);
  }
  WindowClip(const WindowClip&) = delete;
  WindowClip& operator=(const WindowClip&) = delete;
  const Rect& Port() const { return port_; }

 private:
  ANSITerm::Terminal* term_;
  ToolkitDraw::PortRef saved_;
  Rect port_{};
};

// For a port of 400 by 600 pixels at 0,0 the vertical bar is top -1, left 585, bottom 386, right
// 601, and the horizontal one top 385, left 440, bottom 401, right 586. Outer frame lines thus
// fall just outside the window, and the bars share a one-pixel line at the corner.
void Place(const Rect& r, Rect& vertical, Rect& horizontal) {
  vertical = Rect{S16(r.top - 1), S16(r.right - kWidth + 1), S16(r.bottom - kWidth + 2), S16(r.right + 1)};
  horizontal = Rect{S16(r.bottom - kWidth + 1), LeftPosition(r), S16(r.bottom + 1), S16(r.right - kWidth + 2)};
}

void Fit(ToolkitControls::ControlRef c, const Rect& r) {
  if (c == nullptr) return;
  ToolkitControls::MoveControl(c, r.left, r.top);
  ToolkitControls::SizeControl(c, S16(r.right - r.left), S16(r.bottom - r.top));
}

bool HasText() { return EditState::EditBuffer != nullptr; }

// Sets both bars from the editor's state; `draw` redraws them.
void Refresh(ANSITerm::Terminal* term, bool draw) {
  ToolkitControls::ControlRef vertical = term->verticalScrollBar;
  // The number of lines that do not fit in the window. Zero or less, or no edit buffer, dims the
  // vertical bar.
  int32_t c = HasText() ? EditUtility::LineCount() - EditState::WindowHeight : 0;
  if (c > 0) {
    int32_t v = EditState::FirstLine;
    if (c > 255) {
      term->scale = 256.0 / c;
      v = static_cast<int32_t>(std::lround(term->scale * v));
      c = 255;
    } else {
      term->scale = 1.0;
    }
    // Control values count from 0 and FirstLine from 1. Track adds the 1 again.
    ToolkitControls::SetControlValue(vertical, S16(v - 1));
    if (!Scrolling) {
      ToolkitControls::SetControlMaximum(vertical, S16(c));
      ToolkitControls::HiliteControl(vertical, kActive);
    }
  } else {
    ToolkitControls::HiliteControl(vertical, kInactive);
  }
  if (ToolkitControls::ControlRef horizontal = term->horizontalScrollBar) {
    // Columns have no scale: FirstColumn, which counts from 0, is the value itself. A terminal of
    // 254 or more columns gets a dimmed bar.
    if (term->columns < 254) {
      ToolkitControls::SetControlValue(horizontal, S16(EditState::FirstColumn));
      if (!Scrolling) {
        ToolkitControls::SetControlMaximum(horizontal, S16(term->columns));
        ToolkitControls::HiliteControl(horizontal, kActive);
      }
    } else {
      ToolkitControls::HiliteControl(horizontal, kInactive);
    }
  }
  if (draw) {
    ToolkitControls::Draw1Control(vertical);
    if (term->horizontalScrollBar != nullptr) ToolkitControls::Draw1Control(term->horizontalScrollBar);
  }
}

// TrackControl calls this again and again while the button is held. A part of 0, with the mouse
// outside the pressed part, falls to the default and scrolls nothing.
void VerticalAction(ToolkitControls::ControlRef, int16_t part) {
  if (!HasText()) return;
  switch (part) {
    case TT::inUpButton: EditDisplay::Scroll(3); break;
    case TT::inDownButton: EditDisplay::Scroll(4); break;
    case TT::inPageUp: EditDisplay::Scroll(42); break;
    case TT::inPageDown: EditDisplay::Scroll(43); break;
    default: break;
  }
}

// Moves the first shown column left by b (negative: right), never below 0.
void ShiftColumns(int32_t b) {
  // With FirstColumn 3, a shift of 40 becomes 3 and ends at column 0. At column 0 a further move
  // left becomes 0 and returns before the redraw, which avoids flicker while the button is held.
  if (b > EditState::FirstColumn) b = EditState::FirstColumn;
  if (b == 0) return;
  EditState::FirstColumn -= b;
  EditDisplay::NewDisplay();
}

void HorizontalAction(ToolkitControls::ControlRef, int16_t part) {
  ANSITerm::Terminal* term = ScrollTerminal;
  if (!HasText() || term == nullptr) return;
  // A page is half the terminal's columns, 40 of 80, so part of the old text stays in view.
  const int32_t half = term->columns / 2;
  switch (part) {
    case TT::inUpButton: ShiftColumns(1); break;
    case TT::inDownButton: ShiftColumns(-1); break;
    case TT::inPageUp: ShiftColumns(half); break;
    case TT::inPageDown: ShiftColumns(-half); break;
    default: break;
  }
}

}  // namespace

int32_t ScrollBarWidth() { return kWidth; }

// For a width of 600, d is 586 and a quarter of it 146, so the left edge is 440. For 200, d is 186
// and the quarter of 46 is raised to 60, giving 126. For 50, d is 36, less than 60, and the bar
// takes it all from the left edge.
int16_t LeftPosition(const Rect& r) {
  const int32_t d = r.right - r.left - kWidth + 2;
  int32_t e = d / 4;
  const int32_t least = 4 * (kWidth - 1);
  if (e < least) e = std::min(d, least);
  return S16(r.left + d - e);
}

// Show comes last because it opens a WindowClip of its own and leaves the clip on the text
// rectangle; drawing after it would be cut off there.
void Create(ANSITerm::Terminal* term) {
  if (term == nullptr || term->window == nullptr) return;
  WindowClip clip(term);
  Rect vertical, horizontal;
  Place(clip.Port(), vertical, horizontal);
  term->verticalScrollBar =
      ToolkitControls::NewControl(term->window, vertical, "", true, 0, 0, 0, ToolkitControls::scrollBarProc, 0);
  term->horizontalScrollBar =
      ToolkitControls::NewControl(term->window, horizontal, "", true, 0, 0, 0, ToolkitControls::scrollBarProc, 0);
  // A window made behind others is inactive: its bars are hidden like those
  // of every deactivated window until it is activated.
  if (ToolkitWindows::FrontWindow() != term->window || MacEnv::gInBackground) Show(term, false);
}

void Update(ANSITerm::Terminal* term) {
  if (term == nullptr || term->verticalScrollBar == nullptr || MacEnv::gInBackground) return;
  WindowClip clip(term);
  Refresh(term, ToolkitWindows::FrontWindow() == term->window);
}

void Show(ANSITerm::Terminal* term, bool show) {
  if (term == nullptr || term->verticalScrollBar == nullptr) return;
  WindowClip clip(term);
  if (show && !MacEnv::gInBackground) {
    ToolkitWindows::DrawGrowIcon(term->window);
    ToolkitControls::ShowControl(term->verticalScrollBar);
    if (term->horizontalScrollBar != nullptr) ToolkitControls::ShowControl(term->horizontalScrollBar);
  } else {
    // Hidden bars erase their area, which reaches into the size box's
    // frame: the size box is drawn after them, so its frame stays whole.
    ToolkitControls::HideControl(term->verticalScrollBar);
    if (term->horizontalScrollBar != nullptr) ToolkitControls::HideControl(term->horizontalScrollBar);
    ToolkitWindows::DrawGrowIcon(term->window);
  }
}

// Touches place and size only. The values and ranges still belong to the old window height until
// the next Update.
void Resize(ANSITerm::Terminal* term) {
  if (term == nullptr || term->verticalScrollBar == nullptr) return;
  WindowClip clip(term);
  Rect vertical, horizontal;
  Place(clip.Port(), vertical, horizontal);
  Fit(term->verticalScrollBar, vertical);
  Fit(term->horizontalScrollBar, horizontal);
}

bool Track(ANSITerm::Terminal* term) {
  if (term == nullptr) return false;
  // Set before the click is tested, so it names this terminal even when FALSE is answered.
  ScrollTerminal = term;
  if (term->verticalScrollBar == nullptr) return false;
  WindowClip clip(term);
  TT::Point local = ANSIEvents::TheEvent.where;
  // The event's place is in screen coordinates. The conversion uses the current port, so it must
  // follow the WindowClip.
  ToolkitDraw::GlobalToLocal(local);
  ToolkitControls::ControlRef control = nullptr;
  const int16_t part = ToolkitControls::FindControl(local, term->window, control);
  const bool vertical = control == term->verticalScrollBar;
  if (part == 0 || control == nullptr || (!vertical && control != term->horizontalScrollBar)) return false;
  Scrolling = true;
  if (part == TT::inThumb) {
    const int16_t result = ToolkitControls::TrackControl(control, local, nullptr);
    // Cleared before Refresh, which would otherwise skip the maximum and the highlighting.
    Scrolling = false;
    // A thumb released too far away gives a different result. The text then stays where it was and
    // Refresh puts the thumb back.
    if (result == TT::inThumb && HasText()) {
      const int32_t value = ToolkitControls::GetControlValue(control);
      if (vertical) {
        const double scale = term->scale > 0 ? term->scale : 1.0;
        EditDisplay::SetPosition(static_cast<int32_t>((value + 1) / scale));
      } else {
        // The difference is a shift to the left: from column 30 with the thumb at 10 it is 20,
        // which leaves column 10 first.
        ShiftColumns(EditState::FirstColumn - value);
      }
    }
    Refresh(term, true);
  } else {
    ToolkitControls::TrackControl(control, local, vertical ? &VerticalAction : &HorizontalAction);
    Scrolling = false;
    if (vertical) {
      // Moves the value away from the current position, to 254 at the first line and to 0
      // elsewhere, so that the real value set by Refresh is normally a change.
      ToolkitControls::SetControlValue(control, EditState::FirstLine == 1 ? 254 : 0);
    } else {
      ToolkitControls::SetControlValue(control, EditState::FirstColumn > 0 ? 0 : 254);
    }
    Refresh(term, true);
  }
  // Set for each click that was tracked, even when the text did not move.
  EditState::Scrolled = true;
  return true;
}

void InitModule() {
  Scrolling = false;
  ScrollTerminal = nullptr;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MacEnv::ModuleInit();
  InitModule();
}

}  // namespace ScrollBars
