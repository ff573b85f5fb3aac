// Stand-in; see ScrollBars.h.
#include "standins/ScrollBars.h"

#include <algorithm>

#include "base/MacEnv.h"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/GraphBase.h"

namespace ScrollBars {

using ToolkitTypes::Rect;

// Gives a terminal window its two scroll bars, places them and turns clicks into scrolling. A
// click goes from Track through Action to the scroll procedure, and Update then reads the new
// position from the range procedure and sets the bars. Both procedures default to the editor's
// own, which serve only the console terminal, until SetProcs installs others. Create must come
// first, as the other calls do nothing for a terminal without a vertical bar. Drawing widens the
// clip to the whole window and afterwards narrows it to the text again.
void Update(ANSITerm::Terminal* term);

namespace {

constexpr int32_t kWidth = 16;
ScrollProc gScroll = nullptr;
RangeProc gRange = nullptr;
ANSITerm::Terminal* gTracked = nullptr;

// Limits instead of wrapping: 40000 lines become 32767, where a plain cast would give a negative
// number.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Rect takes top, left, bottom, right. The bars reach one pixel past the window's edge and leave
// the corner for the grow icon. For a port 600 wide and 400 high from 0, the vertical bar spans
// 585 to 601 across and -1 to 386 down; the horizontal bar spans 385 to 401 down and ends at 586.
void Place(ANSITerm::Terminal* term, Rect& vertical, Rect& horizontal) {
  Rect port;
  GraphBase::GetPortRect(term->window, port);
  vertical = Rect{S16(port.top - 1), S16(port.right - (kWidth - 1)), S16(port.bottom - (kWidth - 2)),
                  S16(port.right + 1)};
  horizontal = Rect{S16(port.bottom - (kWidth - 1)), LeftPosition(port), S16(port.bottom + 1),
                    S16(port.right - (kWidth - 2))};
}

// The clip belongs to the window's port, so that port is made current for the change and the
// caller's port is put back.
void ClipToText(ANSITerm::Terminal* term) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
  ToolkitDraw::ClipRect(term->textRect);
  ToolkitDraw::SetPort(saved);
}

// The editor's text scrolling, for the current edit window's terminal.
void EditorScroll(ANSITerm::Terminal* term, bool vertical, int16_t part, int16_t value) {
  // The calls below work on the editor's shared state, so for another terminal they would scroll
  // the wrong text.
  if (term != EditState::Console) return;
  if (vertical) {
    switch (part) {
      case ToolkitTypes::inUpButton: EditDisplay::Scroll(3); break;
      case ToolkitTypes::inDownButton: EditDisplay::Scroll(4); break;
      case ToolkitTypes::inPageUp: EditDisplay::Scroll(42); break;
      case ToolkitTypes::inPageDown: EditDisplay::Scroll(43); break;
      case ToolkitTypes::inThumb: EditDisplay::SetPosition(value); break;
      default: break;
    }
  } else {
    const int32_t width = std::max<int32_t>(1, EditState::WindowWidth);
    int32_t first = EditState::FirstColumn;
    switch (part) {
      case ToolkitTypes::inUpButton: first -= 1; break;
      case ToolkitTypes::inDownButton: first += 1; break;
      case ToolkitTypes::inPageUp: first -= width / 2; break;
      case ToolkitTypes::inPageDown: first += width / 2; break;
      // The bar counts columns from 1 and FirstColumn from 0; EditorRange adds the 1 back.
      case ToolkitTypes::inThumb: first = value - 1; break;
      default: break;
    }
    // Keeps the last column at the right edge at most; a window wider than kMaxLine stays at
    // column 0.
    first = std::clamp<int32_t>(first, 0, std::max<int32_t>(0, EditState::kMaxLine - width));
    // At either end a held button changes nothing, and leaving here avoids redrawing on every
    // repeat.
    if (first == EditState::FirstColumn) return;
    EditState::FirstColumn = first;
    EditState::Scrolled = true;
    EditDisplay::NewDisplay();
    EditDisplay::PlaceCursor();
  }
}

void EditorRange(ANSITerm::Terminal*, int32_t& firstLine, int32_t& lines, int32_t& firstColumn, int32_t& columns) {
  firstLine = EditState::FirstLine;
  lines = EditUtility::LineCount();
  firstColumn = EditState::FirstColumn + 1;
  columns = EditState::kMaxLine;
}

ScrollProc ScrollOf() { return gScroll != nullptr ? gScroll : &EditorScroll; }

// TrackControl hands over only the control and the part, so the terminal comes from gTracked.
// Updating after each step lets the thumb follow while the button is held down.
void Action(ToolkitControls::ControlRef control, int16_t part) {
  if (gTracked == nullptr) return;
  ANSITerm::Terminal* term = gTracked;
  ScrollOf()(term, control == term->verticalScrollBar, part, ToolkitControls::GetControlValue(control));
  ScrollBars::Update(term);
}

}  // namespace

int32_t ScrollBarWidth() { return kWidth; }

// Leaves a quarter of the width free to the left of the horizontal bar, but at least 60 pixels
// when the window has room for twice that. A port 600 wide has 585 available and leaves 146; one
// 200 wide has 185, where a quarter is 46, so 60 is used; one 100 wide has 85, too little for the
// minimum, and leaves 21.
int16_t LeftPosition(const Rect& portRect) {
  const int32_t available = portRect.right - portRect.left - (kWidth - 1);
  int32_t shorten = available / 4;
  const int32_t least = 4 * kWidth - 4;
  if (shorten < least && available >= 2 * least) shorten = least;
  return S16(portRect.left + std::max(0, shorten));
}

void Create(ANSITerm::Terminal* term) {
  if (term == nullptr || term->window == nullptr) return;
  Rect vertical, horizontal;
  Place(term, vertical, horizontal);
  // Both bars start with the range 0 to 0; Update gives them their real limits.
  term->verticalScrollBar =
      ToolkitControls::NewControl(term->window, vertical, "", true, 0, 0, 0, ToolkitControls::scrollBarProc, 0);
  term->horizontalScrollBar =
      ToolkitControls::NewControl(term->window, horizontal, "", true, 0, 0, 0, ToolkitControls::scrollBarProc, 0);
  ClipToText(term);
}

void Resize(ANSITerm::Terminal* term) {
  if (term == nullptr || term->verticalScrollBar == nullptr) return;
  Rect vertical, horizontal;
  Place(term, vertical, horizontal);
  ToolkitControls::MoveControl(term->verticalScrollBar, vertical.left, vertical.top);
  ToolkitControls::SizeControl(term->verticalScrollBar, S16(vertical.right - vertical.left),
                               S16(vertical.bottom - vertical.top));
  if (term->horizontalScrollBar != nullptr) {
    ToolkitControls::MoveControl(term->horizontalScrollBar, horizontal.left, horizontal.top);
    ToolkitControls::SizeControl(term->horizontalScrollBar, S16(horizontal.right - horizontal.left),
                                 S16(horizontal.bottom - horizontal.top));
  }
  ClipToText(term);
}

void Show(ANSITerm::Terminal* term, bool visible) {
  if (term == nullptr || term->verticalScrollBar == nullptr) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
  Rect port;
  GraphBase::GetPortRect(term->window, port);
  // The bars and the grow icon are drawn under the clip of the whole port, not that of the text.
  ToolkitDraw::ClipRect(port);
  // In the background the bars are hidden even when visible is TRUE, so Show has to be called
  // again when the program comes to the front.
  if (visible && !MacEnv::gInBackground) {
    ToolkitWindows::DrawGrowIcon(term->window);
    ToolkitControls::ShowControl(term->verticalScrollBar);
    ToolkitControls::ShowControl(term->horizontalScrollBar);
  } else {
    ToolkitControls::HideControl(term->verticalScrollBar);
    ToolkitControls::HideControl(term->horizontalScrollBar);
  }
  ToolkitDraw::ClipRect(term->textRect);
  ToolkitDraw::SetPort(saved);
}

bool Track(ANSITerm::Terminal* term) {
  if (term == nullptr || term->verticalScrollBar == nullptr) return false;
  if (ANSIEvents::TheEvent.what != ToolkitTypes::mouseDown) return false;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
  ToolkitTypes::Point local = ANSIEvents::TheEvent.where;
  // Converts through the current port, so the window's port must be set before this.
  ToolkitDraw::GlobalToLocal(local);
  ToolkitControls::ControlRef control = nullptr;
  const int16_t part = ToolkitControls::FindControl(local, term->window, control);
  // The window may hold other controls, and a click on one of those is left to the caller.
  bool ours = part != 0 && (control == term->verticalScrollBar || control == term->horizontalScrollBar);
  if (ours) {
    Rect port;
    GraphBase::GetPortRect(term->window, port);
    ToolkitDraw::ClipRect(port);
    // Set only while the mouse is tracked; outside that time Action finds nil and does nothing.
    gTracked = term;
    const int16_t result = ToolkitControls::TrackControl(control, local, &Action);
    // A thumb drag ends with the control's new value, and the text is moved to it here, once the
    // button is released.
    if (result == ToolkitTypes::inThumb)
      ScrollOf()(term, control == term->verticalScrollBar, result, ToolkitControls::GetControlValue(control));
    gTracked = nullptr;
    ToolkitDraw::ClipRect(term->textRect);
  }
  ToolkitDraw::SetPort(saved);
  // Depends on where the button went down, so it is TRUE even if the mouse was released outside
  // the bar and nothing scrolled.
  return ours;
}

void Update(ANSITerm::Terminal* term) {
  if (term == nullptr || term->verticalScrollBar == nullptr || MacEnv::gInBackground) return;
  // Without an installed range procedure only the console's position is known; another terminal
  // would show the editor's numbers.
  if (gRange == nullptr && term != EditState::Console) return;
  int32_t firstLine = 1, lines = 1, firstColumn = 1, columns = 1;
  (gRange != nullptr ? gRange : &EditorRange)(term, firstLine, lines, firstColumn, columns);
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
  Rect port;
  GraphBase::GetPortRect(term->window, port);
  ToolkitDraw::ClipRect(port);
  ToolkitControls::SetControlMaximum(term->verticalScrollBar, S16(std::max(1, lines)));
  ToolkitControls::SetControlMinimum(term->verticalScrollBar, 1);
  ToolkitControls::SetControlValue(term->verticalScrollBar, S16(firstLine));
  ToolkitControls::SetControlMaximum(term->horizontalScrollBar, S16(std::max(1, columns)));
  ToolkitControls::SetControlMinimum(term->horizontalScrollBar, 1);
  ToolkitControls::SetControlValue(term->horizontalScrollBar, S16(firstColumn));
  ToolkitDraw::ClipRect(term->textRect);
  ToolkitDraw::SetPort(saved);
}

// Pass both procedures together, as each falls back to the editor's on its own when nil; a scroll
// procedure alone would leave the bars showing the editor's range.
void SetProcs(ScrollProc scroll, RangeProc range) {
  gScroll = scroll;
  gRange = range;
}

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Marked before the call, so a module that calls back into this one does not start it again.
  done = true;
  MacEnv::ModuleInit();
}

}  // namespace ScrollBars
