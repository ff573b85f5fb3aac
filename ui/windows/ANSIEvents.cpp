/*
 * Turns the window system's raw events into the key triples (code, character, modifiers) that a
 * terminal polls for through NextEvent. Each poll first repeats a pushed-back triple or a stored
 * front click, if there is one; otherwise it fetches one event with MacNextEvent. The event is
 * tried as content input (HandleUserEvent), then as window-frame work (HandleSystemEvent); when
 * neither reports, a held button may become a drag. TheEvent, FoundWindow and Dragging carry state
 * from one poll to the next. ProcessUserProc runs a window's own redraw and resize procedures on
 * the way.
 */
#include "ui/windows/ANSIEvents.h"

#include <algorithm>

#include <cstdlib>

#include "ui/windows/MacEnv.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/GraphBase.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrollBars.h"

namespace ANSIEvents {

using ANSITerm::Terminal;
using ToolkitTypes::EventRecord;
using ToolkitTypes::Point;
using ToolkitTypes::Rect;
using ToolkitWindows::WindowRef;
namespace TT = ToolkitTypes;

// One triple pushed back: while Again is set, the next poll hands it out, leaves the queue
// untouched and clears Again.
bool Again = false;
uint8_t AgainKey = 0, AgainCharacter = 0, AgainModifiers = 0;
// Set by a click in the text, cleared when the button is found up or a frame or menu event is
// reported; idle polls look for drags while it is set.
bool Dragging = false;
// The window of the latest mouse or window event; nil after a key press or a menu choice.
WindowRef FoundWindow = nullptr;
// Outlives the poll that read it: a stored front click is handled again from here, and drag
// tracking takes the mouse position from its where field.
EventRecord TheEvent;

namespace {

// Two clicks closer together than this (|dv| + |dh|, pixels) may count as a
// double click.
constexpr int32_t kClickDistance = 6;

// The toolkit's own quit request (its desktop window closed) joins the host's
// requests, so both reach the program's quit handler the same way.
void OnToolkitQuit() { HostSystem::PostQuit(); }

// Hands the host's queued quit and open-document requests to their handlers.
void DeliverHostRequests() {
  HostSystem::Request request;
  while (HostSystem::NextRequest(request, 0.0)) HostSystem::Dispatch(request);
}

// Key releases are never read (the event mask leaves them out) but would stay
// queued, in front of the mouse movements that window and menu tracking
// wait for; they are dropped as they come. Only those that came before the
// next input go: taking a release that follows a press would give the press
// the keyboard of after it (an option key let go while the button is still
// held would count as held to the end).
void DropKeyUps() { ToolkitEvents::FlushLeadingEvents(static_cast<uint16_t>(1u << TT::keyUp)); }

// Update and activate events of other window kinds are taken from the queue but not reported.
// Callers test for nil first.
bool ProgramKind(WindowRef w) {
  const int16_t kind = ToolkitWindows::GetWindowKind(w);
  return kind == TT::userKind || kind == TT::dialogKind;
}

// Window events carry the window's id in message, not a pointer. Test the result for nil, as the
// window may be gone by the time its event is read.
WindowRef EventWindow(const EventRecord& event) { return ToolkitWindows::FindWindowById(event.message); }

// GlobalToLocal converts for the current port, so the terminal's port is made current for the
// conversion and the previous one put back.
Point ToLocal(Terminal* term, Point global) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
  ToolkitDraw::GlobalToLocal(global);
  ToolkitDraw::SetPort(saved);
  return global;
}

// The graphics window and program window that a window event concerns: the
// window's own terminal when it has one, else the polling terminal's.
Terminal* TerminalFor(Terminal* term, WindowRef window) {
  Terminal* own = ANSITerm::TerminalOf(window);
  return own != nullptr ? own : term;
}

// Nil when a link between terminal and program window is missing; the frame steps then skip the
// zoom bookkeeping.
Graphics::ProgramWindow* ProgramOf(Terminal* term) {
  return term != nullptr && term->graphicsWindow != nullptr ? term->graphicsWindow->programWindow : nullptr;
}

// Algorithms of the user-event step.
bool HandleUserEvent(Terminal* term, uint8_t& keyCode, uint8_t& character) {
  const EventRecord& event = TheEvent;
  // A press in the menu bar, outside the windows or in a window behind the front one is left to
  // HandleSystemEvent. A stored front click skips this test: it was judged when first reported and
  // now acts as a click in the text.
  if (event.what == TT::mouseDown && !ANSITerm::ProcessingKeyWindow) {
    const int16_t part = ToolkitWindows::FindWindow(event.where, FoundWindow);
    if (part == TT::inMenuBar || FoundWindow == nullptr || FoundWindow != ToolkitWindows::FrontWindow()) {
      Dragging = false;
      return false;
    }
  }
  // Cleared before the click is handled, so that it is repeated once and the next poll reads the
  // queue again.
  ANSITerm::ProcessingKeyWindow = false;
  switch (event.what) {
    case TT::mouseDown: {
      // The scroll bar gets the click first. With a bar present, a click right of the text that it
      // did not take is swallowed too, and starts no drag.
      if (ScrollBars::Track(term)) {
        keyCode = Key::Handled;
        return true;
      }
      const Point local = ToLocal(term, event.where);
      if (term->verticalScrollBar != nullptr && local.h > term->textRect.right) {
        keyCode = Key::Handled;
        return true;
      }
      ComputeCursorPosition(term, local);
      keyCode = Key::Click;
      Dragging = true;
      return true;
    }
    case TT::keyDown:
    case TT::autoKey:
      FoundWindow = nullptr;
      TranslateCharacterCode(event, ANSITerm::EnableApplicationMode && term->keypadApplicationMode, keyCode,
                             character);
      return true;
    case TT::updateEvt:
      keyCode = Key::Redraw;
      FoundWindow = EventWindow(event);
      // Tells the caller whether the redraw concerns its own window (1) or another one (0); term
      // is marked for redraw in both cases.
      character = FoundWindow != nullptr && FoundWindow == term->window ? 1 : 0;
      term->needsRedraw = true;
      ProcessUserProc(term, FoundWindow, keyCode, character);
      return true;
    case TT::activateEvt:
      FoundWindow = EventWindow(event);
      if (event.modifiers & TT::activeFlag) {
        keyCode = Key::Activate;
        ANSITerm::CursorShow(term);
      } else {
        keyCode = Key::Deactivate;
        ANSITerm::CursorHide(term);
      }
      ProcessUserProc(term, FoundWindow, keyCode, character);
      return true;
    case TT::osEvt:
      keyCode = Key::SuspendResume;
      if (MacEnv::gInBackground) {
        ANSITerm::CursorHide(term);
      } else {
        Graphics::GetHiliteColor();
        Mouse::ShowCursorShape();
      }
      // A suspend or resume names no window, so nil makes the polling terminal the target.
      ProcessUserProc(term, nullptr, keyCode, character);
      return true;
    default:
      return false;
  }
}

// Shows the arrow while a window frame is tracked; the shape is restored by
// the destructor.
struct ArrowWhileTracking {
  // The member initializer runs before the constructor body, so the old shape is read before the
  // arrow replaces it.
  int32_t shape = Mouse::GetCursorShape();
  ArrowWhileTracking() { Mouse::SetArrowCursor(); }
  ~ArrowWhileTracking() { Mouse::SetCursorShape(shape); }
};

// Algorithms of the window-frame step; TRUE when an event is reported.
bool HandleSystemEvent(Terminal* term, uint8_t& keyCode, uint8_t& character) {
  const EventRecord& event = TheEvent;
  if (event.what == TT::mouseUp) {
    Dragging = false;
    // The time allowed for a further click runs from the release of the button. The release itself
    // is not reported.
    term->clickDeadline = event.when + ToolkitEvents::GetDblTime();
    return false;
  }
  if (event.what != TT::mouseDown) return false;
  const int16_t part = ToolkitWindows::FindWindow(event.where, FoundWindow);
  if (part == TT::inMenuBar) {
    // The menu command has already run inside MacNextEvent; the caller just learns that a menu was
    // used.
    keyCode = Key::Menu;
    FoundWindow = nullptr;
    return true;
  }
  WindowRef window = FoundWindow;
  if (window == nullptr) return false;
  const bool command = (event.modifiers & TT::cmdKey) != 0;
  // With the command key held, a window behind can be dragged, sized or closed without a front
  // click being reported.
  if (window != ToolkitWindows::FrontWindow() && !command) {
    ANSITerm::DoCursorHide(term);
    keyCode = Key::FrontClick;
    TheEvent.message = window->id;
    // With ReportFrontClick set, the next poll repeats this press from TheEvent as an ordinary
    // click; otherwise the caller gets FrontClick alone.
    ANSITerm::ProcessingKeyWindow = ANSITerm::ReportFrontClick;
    ProcessUserProc(term, window, keyCode, character);
    return true;
  }
  ANSITerm::DoCursorHide(term);
  Terminal* owner = TerminalFor(term, window);
  Graphics::ProgramWindow* program = ProgramOf(owner);
  switch (part) {
    case TT::inDrag: {
      keyCode = Key::Moved;
      // A window moved or sized by hand no longer counts as zoomed, so the next press of its zoom
      // box zooms it instead of taking it back.
      if (program != nullptr) program->zoomed = false;
      ArrowWhileTracking arrow;
      ToolkitWindows::DragWindow(window, event.where, ToolkitScreen::AvailableBounds());
      break;
    }
    case TT::inGrow: {
      // Forgets the last click: if the size stays unchanged nothing is recorded, and a leftover
      // Key::Click could make Read go on to follow a drag.
      ANSIBase::LastKeyCode = 0;
      int32_t size = 0;
      {
        ArrowWhileTracking arrow;
        // Growing stops at the screen's right and bottom edges.
        const Rect screen = ToolkitScreen::ScreenBounds();
        const Rect content = ToolkitWindows::GetWindowContentRect(window);
        // The limits rectangle holds the smallest height and width in top and left, the largest in
        // bottom and right. With the screen's bottom at 768 and the content's top at 100, the
        // height may reach 668; the floor of 32 keeps the maximum from falling below the minimum
        // near the screen's edge.
        const int16_t maxHeight = static_cast<int16_t>(std::max(32, screen.bottom - content.top));
        const int16_t maxWidth = static_cast<int16_t>(std::max(84, screen.right - content.left));
        size = ToolkitWindows::GrowWindow(window, event.where, Rect{32, 84, maxHeight, maxWidth});
      }
      if (size == 0) return false;
      keyCode = Key::Resized;
      if (program != nullptr) program->zoomed = false;
      const Rect old = ToolkitWindows::GetWindowPortBounds(window);
      ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
      ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(window));
      // Erased while the port still has its old bounds; after the sizing the same area is
      // invalidated, so that it is drawn anew too.
      ToolkitDraw::EraseRect(old);
      ToolkitDraw::SetPort(saved);
      ToolkitScreen::Refresh();
      // The width is in the low word, the height in the high word: 0x01F40320 gives 800 wide and
      // 500 high.
      ToolkitWindows::SizeWindow(window, static_cast<int16_t>(size & 0xFFFF), static_cast<int16_t>(size >> 16),
                                 true);
      ToolkitWindows::InvalWindowRect(window, old);
      break;
    }
    case TT::inGoAway:
      if (!ToolkitWindows::TrackGoAway(window, event.where)) {
        keyCode = 0;
        return false;
      }
      // Just a request: nothing here closes the window, and the redraw marks below are skipped.
      keyCode = Key::Close;
      ProcessUserProc(term, window, keyCode, character);
      return true;
    case TT::inZoomIn:
    case TT::inZoomOut: {
      if (program == nullptr || !program->zoomable) {
        // Does not reach the caller, since Read zeroes the triple when no event is reported.
        keyCode = Key::Handled;
        return false;
      }
      ANSIBase::LastKeyCode = 0;
      bool released = false;
      {
        ArrowWhileTracking arrow;
        released = ToolkitWindows::TrackBox(window, event.where, part);
      }
      if (!released) return false;
      keyCode = Key::Resized;
      Rect rect;
      ModWindow::DoZoom(owner->graphicsWindow, rect, !program->zoomed, false);
      break;
    }
    default:
      return false;
  }
  // The two differ when the frame of another window than the polling terminal's was used.
  owner->needsRedraw = true;
  term->needsRedraw = true;
  if (owner->window == window) {
    ModWindow::WindowParameters parameters;
    ModWindow::GetWindowParameters(owner->graphicsWindow, parameters);
  }
  ProcessUserProc(term, window, keyCode, character);
  return true;
}

// The clicks in a row so far (Key::Click, DoubleClick, TripleClick; 0 after
// other input). Window events between the clicks (a redraw of what the
// first click changed, an activation) do not break the row; a key or a click
// elsewhere does.
uint8_t gClickRun = 0;

bool WindowEventKey(uint8_t keyCode) {
  return keyCode == Key::Redraw || keyCode == Key::Activate || keyCode == Key::Deactivate;
}

// Algorithms of click counting, for a plain click just returned.
void CountClick(Terminal* term, Point local, uint8_t& keyCode) {
  const EventRecord& event = TheEvent;
  const int32_t distance = std::abs(local.v - term->lastClick.v) + std::abs(local.h - term->lastClick.h);
  // The click stays single when it is too late, too far off or not in the front window. 3 pixels
  // across and 2 down make a distance of 5 and count; 3 and 3 make 6 and do not. After a triple
  // click neither branch below applies, so a fourth click starts again as a single one.
  if (FoundWindow != ToolkitWindows::FrontWindow() || event.when >= term->clickDeadline ||
      distance >= kClickDistance) {
    return;
  }
  if (gClickRun == Key::Click) {
    keyCode = Key::DoubleClick;
    term->clickDeadline = event.when + ToolkitEvents::GetDblTime();
  } else if (gClickRun == Key::DoubleClick) {
    keyCode = Key::TripleClick;
    term->clickDeadline = 0;
  }
}

// Follows the mouse after a plain click while the button is held.
bool FollowDrag(Terminal* term, uint8_t& keyCode) {
  // The button's present state ends the drag, even if this terminal's polls have not read the
  // mouseUp event.
  if (!ToolkitEvents::Button()) {
    Dragging = false;
    return false;
  }
  const Point local = ToLocal(term, TheEvent.where);
  // Saved first, because ComputeCursorPosition overwrites the cell.
  const int32_t oldRow = term->mouseRow;
  const int32_t oldColumn = term->mouseColumn;
  ComputeCursorPosition(term, local);
  if (ToolkitEvents::StillDown()) {
    // A mouse resting inside the text reports nothing. On the first or last row and beyond, Drag
    // is repeated even at rest, so that a caller can keep scrolling while the button is held.
    if (term->mouseRow > 1 && term->mouseRow < term->rows && term->mouseRow == oldRow &&
        term->mouseColumn == oldColumn) {
      ANSITerm::DoBlinkCursor(term);
      return false;
    }
    ANSITerm::DoCursorHide(term);
    keyCode = Key::Drag;
    return true;
  }
  ANSITerm::DoBlinkCursor(term);
  return false;
}

// ProcessUserProc may have put 1 into LastKeyCode while a window's procedures ran; the code being
// reported replaces it here.
void Record(uint8_t keyCode, uint8_t character, uint8_t modifiers) {
  ANSIBase::LastKeyCode = keyCode;
  ANSIBase::LastCharacter = character;
  ANSIBase::LastModifiers = modifiers;
}

bool Read(Terminal* term, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers) {
  if (Again) {
    Again = false;
    keyCode = AgainKey;
    character = AgainCharacter;
    modifiers = AgainModifiers;
    // A repeated window event runs its procedures again, but the triple is not recorded as the
    // last event.
    ProcessUserProc(term, FoundWindow, keyCode, character);
    return keyCode != 0;
  }
  bool user = false;
  if (ANSITerm::ProcessingKeyWindow) {
    user = true;  // the stored click, reported once more
  } else {
    // FALSE does not mean that the queue was empty: button releases and presses on a window frame
    // give FALSE too, and HandleSystemEvent picks them out of TheEvent.
    user = MacNextEvent(TT::programEventMask, 1, TheEvent, modifiers);
  }
  if (user && HandleUserEvent(term, keyCode, character)) {
    if (keyCode != Key::Menu) ANSITerm::DoCursorHide(term);
    const Point local = ToLocal(term, TheEvent.where);
    if (keyCode == Key::Click) CountClick(term, local, keyCode);
    // Stored after CountClick, which needs the run and position of the click before.
    if (keyCode == Key::Click || keyCode == Key::DoubleClick || keyCode == Key::TripleClick) {
      gClickRun = keyCode;
      term->lastClick = local;
    } else if (!WindowEventKey(keyCode)) {
      gClickRun = 0;
      term->lastClick = local;
    }
    Record(keyCode, character, modifiers);
    return true;
  }
  if (HandleSystemEvent(term, keyCode, character)) {
    gClickRun = 0;
    if (keyCode != Key::Menu) ANSITerm::DoCursorHide(term);
    Record(keyCode, character, modifiers);
    Dragging = false;
    return true;
  }
  // The steps above may have set a code or modifiers without reporting an event; an idle poll must
  // not hand these out.
  keyCode = 0;
  character = 0;
  modifiers = 0;
  if (Dragging && ANSIBase::LastKeyCode == Key::Click && FoundWindow != nullptr &&
      FoundWindow == ToolkitWindows::FrontWindow()) {
    // A reported Drag is not recorded: LastKeyCode stays Key::Click, which is what lets the next
    // idle poll follow the same drag.
    return FollowDrag(term, keyCode);
  }
  ANSITerm::DoBlinkCursor(term);
  return false;
}

}  // namespace

bool NextEvent(Terminal* term, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers) {
  keyCode = 0;
  character = 0;
  modifiers = 0;
  if (term == nullptr) return false;
  // The event steps and the window procedures they call may draw or change the port, so the
  // caller's port is put back whatever the result.
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
  const bool result = Read(term, keyCode, character, modifiers);
  ToolkitDraw::SetPort(saved);
  return result;
}

// Answers whether the event is input for the program. modifiers is written just for such events,
// while event holds what was read even when the answer is FALSE.
bool MacNextEvent(uint16_t mask, uint32_t sleepTicks, EventRecord& event, uint8_t& modifiers) {
  DeliverHostRequests();
  DropKeyUps();
  if (!ToolkitEvents::WaitNextEvent(mask, event, sleepTicks)) return false;
  bool user = false;
  switch (event.what) {
    case TT::mouseDown: {
      WindowRef window = nullptr;
      const int16_t part = ToolkitWindows::FindWindow(event.where, window);
      if (part == TT::inContent) {
        user = true;
      } else if (part == TT::inMenuBar) {
        user = true;
        // The choice is tracked and its command run inside this call, before the caller hears of
        // the event.
        ModMenus::ProcessMenuCommand(ToolkitMenus::MenuSelect(event.where));
      }
      break;
    }
    case TT::keyDown:
    case TT::autoKey:
      user = true;
      // The menus see a command key first; TranslateCharacterCode later turns all but the arrows,
      // delete and help into Key::Menu.
      if (event.modifiers & TT::cmdKey) ModMenus::ProcessMenuKey(static_cast<char>(event.message & TT::charCodeMask));
      break;
    case TT::updateEvt: {
      WindowRef window = EventWindow(event);
      if (window != nullptr && ProgramKind(window)) {
        // This pair empties the update region, without which the same update event would keep
        // coming. What needed drawing is forgotten with it, so the redraw has to cover the whole
        // window.
        ToolkitWindows::BeginUpdate(window);
        ToolkitWindows::EndUpdate(window);
        user = !ToolkitWindows::IsPortVisibleRegionEmpty(window);
      }
      break;
    }
    case TT::activateEvt: {
      WindowRef window = EventWindow(event);
      user = window != nullptr && ProgramKind(window);
      break;
    }
    case TT::osEvt:
      // Set before the event is passed on, since the later steps tell suspend from resume by this
      // flag.
      MacEnv::gInBackground = (event.message & TT::resumeFlag) == 0;
      user = true;
      break;
    case TT::kHighLevelEvent:
      // events the host does not know are dropped: nothing waits on them
      (void)ToolkitEvents::ProcessHighLevelEvent(event);
      // The event just processed may have queued a quit or open request, which is served now
      // instead of at the next poll.
      DeliverHostRequests();
      break;
    default:
      break;
  }
  // The high byte holds the modifier keys: command 0x0100 becomes 1 and shift 0x0200 becomes 2,
  // the values KeyDown uses as well.
  if (user) modifiers = static_cast<uint8_t>(event.modifiers >> 8);
  return user;
}

// Looks at the front event without taking it, so that after TRUE it is still there for NextEvent.
bool EventAvailable() {
  DeliverHostRequests();
  DropKeyUps();
  EventRecord event;
  if (!ToolkitEvents::EventAvail(TT::programEventMask, event)) return false;
  switch (event.what) {
    case TT::mouseDown: {
      WindowRef window = nullptr;
      const int16_t part = ToolkitWindows::FindWindow(event.where, window);
      if (part == TT::inMenuBar || part == TT::inContent || part == TT::inDrag || part == TT::inGrow ||
          part == TT::inGoAway || part == TT::inZoomIn || part == TT::inZoomOut) {
        return true;
      }
      break;
    }
    case TT::keyDown:
    case TT::autoKey:
    case TT::osEvt:
      return true;
    case TT::updateEvt: {
      WindowRef window = EventWindow(event);
      if (window != nullptr && ProgramKind(window) && !ToolkitWindows::IsPortVisibleRegionEmpty(window)) return true;
      break;
    }
    case TT::activateEvt: {
      WindowRef window = EventWindow(event);
      if (window != nullptr && ProgramKind(window)) return true;
      break;
    }
    default:
      break;
  }
  // The event in front is not one to announce. It is taken out here so that it does not hide what
  // is queued behind it; high-level events are processed on this way too.
  EventRecord scratch;
  uint8_t modifiers = 0;
  return MacNextEvent(TT::programEventMask, 0, scratch, modifiers);
}

uint8_t KeyDown() {
  uint8_t keys[16];
  ToolkitEvents::GetKeys(keys);
  // One bit per virtual key, lowest bit first: key 55 is bit 7 of byte 6, key 56 is bit 0 of byte
  // 7.
  auto down = [&](int k) { return (keys[k / 8] >> (k % 8)) & 1; };
  uint8_t result = 0;
  if (down(55)) result |= 1;
  if (down(56) || down(60)) result |= 2;  // either shift key
  if (down(57)) result |= 4;
  if (down(58) || down(61)) result |= 8;
  if (down(59) || down(62)) result |= 16;
  // A display reports the modifier keys with its mouse and key input, not
  // as key presses of their own: the modifier word of the latest input
  // tells which are held (a menu item chosen with shift held, for one).
  const uint16_t m = ToolkitEvents::GetModifiers();
  if (m & TT::cmdKey) result |= 1;
  if (m & (TT::shiftKey | TT::rightShiftKey)) result |= 2;
  if (m & TT::alphaLock) result |= 4;
  if (m & (TT::optionKey | TT::rightOptionKey)) result |= 8;
  if (m & (TT::controlKey | TT::rightControlKey)) result |= 16;
  return result;
}

// The steps go from special to general and the first match returns, so their order matters: keypad
// keys must be typed in step 3 before the table in step 4 gives them codes of their own. character
// stays 0 unless the result is Key::Character.
void TranslateCharacterCode(const EventRecord& event, bool applicationMode, uint8_t& keyCode, uint8_t& character) {
  const uint8_t c = static_cast<uint8_t>(event.message & TT::charCodeMask);
  const uint8_t vk = static_cast<uint8_t>((event.message & TT::keyCodeMask) >> 8);
  character = 0;
  // 1. Command: arrows, delete and help; every other key was a menu shortcut.
  if (event.modifiers & TT::cmdKey) {
    switch (vk) {
      case TT::VKey::Delete: keyCode = Key::ForwardDelete; return;
      case TT::VKey::Left: keyCode = Key::Left; return;
      case TT::VKey::Right: keyCode = Key::Right; return;
      case TT::VKey::Down: keyCode = Key::Down; return;
      case TT::VKey::Up: keyCode = Key::Up; return;
      default: break;
    }
    switch (c) {
      case 28: keyCode = Key::Left; return;
      case 29: keyCode = Key::Right; return;
      case 30: keyCode = Key::Up; return;
      case 31: keyCode = Key::Down; return;
      case '/':
      case '?': keyCode = Key::Help; return;
      default: keyCode = Key::Menu; return;
    }
  }
  // 2. Control with a digit: the function keys F1..F10.
  if (event.modifiers & TT::controlKey) {
    if (c >= '1' && c <= '9') {
      // '3' gives F1 + 2, the code of F3. Control with anything but a digit goes on to the steps
      // below.
      keyCode = static_cast<uint8_t>(Key::F1 + (c - '1'));
      return;
    }
    if (c == '0') {
      keyCode = Key::F1 + 9;
      return;
    }
  }
  // 3. Numeric keypad mode: keypad keys type their characters.
  if (!applicationMode) {
    switch (vk) {
      case TT::VKey::KeypadStar:
      case TT::VKey::KeypadPlus:
      case TT::VKey::KeypadClear:
      case TT::VKey::KeypadSlash:
      case TT::VKey::KeypadMinus:
      case TT::VKey::KeypadEquals:
      // These eight codes are the keypad digits 0 to 7 in a row; 8 and 9 lie apart and need labels
      // of their own.
      case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
      case TT::VKey::Keypad8:
      case TT::VKey::Keypad9:
        keyCode = Key::Character;
        character = c;
        return;
      case TT::VKey::KeypadPoint:
        keyCode = Key::Character;
        // A point whatever character the event carried, so a layout with a decimal comma types one
        // too.
        character = '.';
        return;
      case TT::VKey::KeypadEnter:
        keyCode = Key::Character;
        character = 13;
        return;
      default:
        break;
    }
  }
  // 4. The virtual key table.
  switch (vk) {
    case TT::VKey::Delete: keyCode = Key::Backspace; return;
    case TT::VKey::Enter: keyCode = Key::Enter; return;
    case TT::VKey::Escape: keyCode = Key::Character; character = 27; return;
    // The keypad cases of this table are reached in application mode alone, as step 3 has returned
    // for them otherwise.
    case TT::VKey::KeypadPoint: keyCode = Key::KeypadPoint; return;
    case TT::VKey::KeypadStar: keyCode = Key::KeypadStar; return;
    case TT::VKey::KeypadPlus: keyCode = Key::KeypadPlus; return;
    case TT::VKey::KeypadClear: keyCode = Key::KeypadClear; return;
    case TT::VKey::KeypadSlash: keyCode = Key::KeypadSlash; return;
    case TT::VKey::KeypadEnter: keyCode = Key::Enter; return;
    case TT::VKey::KeypadMinus: keyCode = Key::KeypadMinus; return;
    case TT::VKey::KeypadEquals: keyCode = Key::KeypadEquals; return;
    case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
      // The digit is the distance from 0x52: 0x55 gives Keypad0 + 3.
      keyCode = static_cast<uint8_t>(Key::Keypad0 + (vk - 0x52));
      return;
    case TT::VKey::Keypad8: keyCode = Key::Keypad0 + 8; return;
    case TT::VKey::Keypad9: keyCode = Key::Keypad0 + 9; return;
    case TT::VKey::F1: keyCode = Key::F1; return;
    case TT::VKey::F2: keyCode = Key::F1 + 1; return;
    case TT::VKey::F3: keyCode = Key::F1 + 2; return;
    case TT::VKey::F4: keyCode = Key::F1 + 3; return;
    case TT::VKey::F5: keyCode = Key::F1 + 4; return;
    case TT::VKey::F6: keyCode = Key::F1 + 5; return;
    case TT::VKey::F7: keyCode = Key::F1 + 6; return;
    case TT::VKey::F8: keyCode = Key::F1 + 7; return;
    case TT::VKey::F9: keyCode = Key::F1 + 8; return;
    case TT::VKey::F10: keyCode = Key::F1 + 9; return;
    case TT::VKey::F11: keyCode = Key::F1 + 10; return;
    case TT::VKey::F12: keyCode = Key::F1 + 11; return;
    case TT::VKey::F13: keyCode = Key::F1 + 12; return;
    case TT::VKey::F14: keyCode = Key::F1 + 13; return;
    case TT::VKey::F15: keyCode = Key::F15; return;
    case TT::VKey::Help: keyCode = Key::Help; return;
    case TT::VKey::Home: keyCode = Key::Home; return;
    case TT::VKey::PageUp: keyCode = Key::PageUp; return;
    case TT::VKey::ForwardDelete: keyCode = Key::ForwardDelete; return;
    case TT::VKey::End: keyCode = Key::End; return;
    case TT::VKey::PageDown: keyCode = Key::PageDown; return;
    case TT::VKey::Left: keyCode = Key::Left; return;
    case TT::VKey::Right: keyCode = Key::Right; return;
    case TT::VKey::Down: keyCode = Key::Down; return;
    case TT::VKey::Up: keyCode = Key::Up; return;
    default: break;
  }
  // 5. The arrow characters.
  switch (c) {
    // Reached when the table does not know the virtual key, so an arrow that is known by its
    // character alone still counts as one.
    case 28: keyCode = Key::Left; return;
    case 29: keyCode = Key::Right; return;
    case 30: keyCode = Key::Up; return;
    case 31: keyCode = Key::Down; return;
    default: break;
  }
  // 6. Anything else is typed.
  keyCode = Key::Character;
  character = c;
}

// A window without a terminal is left alone. Where the target has a procedure for a redraw or
// resize, it runs and the code becomes Key::Handled; without one the code stays, and the drawing
// is up to the caller.
void ProcessUserProc(Terminal* term, WindowRef window, uint8_t& keyCode, uint8_t&) {
  Terminal* target = term;
  if (window != nullptr) {
    target = ANSITerm::TerminalOf(window);
    if (target == nullptr) return;
  }
  if (target == nullptr) return;
  switch (keyCode) {
    case Key::Deactivate:
      ANSIBase::LastKeyCode = 1;
      ScrollBars::Show(target, false);
      break;
    case Key::Activate:
      ANSIBase::LastKeyCode = 1;
      ScrollBars::Show(target, true);
      break;
    case Key::Redraw:
      ANSIBase::LastKeyCode = 1;
      if (target->updateProc != nullptr) {
        target->updateProc(target);
        keyCode = Key::Handled;
      }
      break;
    case Key::FrontClick:
    case Key::Moved:
    case Key::Close:
      ANSIBase::LastKeyCode = 1;
      break;
    case 57:
    case Key::Resized:
      ANSIBase::LastKeyCode = 1;
      // The scroll bars come first, so that resizeProc already finds them adjusted.
      ScrollBars::Resize(target);
      if (target->resizeProc != nullptr) {
        target->resizeProc(target);
        keyCode = Key::Handled;
      }
      break;
    case Key::SuspendResume:
      ANSIBase::LastKeyCode = 1;
      ScrollBars::Show(target, !MacEnv::gInBackground);
      break;
    default:
      break;
  }
}

void ComputeCursorPosition(Terminal* term, Point where) {
  // Besides nil, this keeps the divisions below from dividing by zero before the font's sizes are
  // known.
  if (term == nullptr || term->lineHeight <= 0 || term->charWidth <= 0) return;
  // With cursor shape 1 a click goes to the nearest gap between characters. At a width of 8, a
  // point 13 from the left gives (13 + 4) / 8 + 1 = 3, but column 2 with the other shapes.
  const int32_t half = ANSITerm::CursorShape == 1 ? term->charWidth / 2 : 0;
  // Counted from 1 and not limited to the text: a point below the last line gives a row above
  // rows, which FollowDrag relies on.
  term->mouseRow = (where.v - term->top) / term->lineHeight + 1;
  term->mouseColumn = (where.h - term->left + half) / term->charWidth + 1;
}

void Reset() {
  Again = false;
  AgainKey = AgainCharacter = AgainModifiers = 0;
  FoundWindow = nullptr;
  // With no last click on record, an unfinished drag is not followed any further either.
  ANSIBase::LastKeyCode = 0;
  ANSIBase::LastCharacter = 0;
  ANSIBase::LastModifiers = 0;
  ANSITerm::ProcessingKeyWindow = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module which initializes this one in turn returns at
  // once instead of recursing.
  done = true;
  ANSIBase::ModuleInit();
  ANSITerm::ModuleInit();
  GraphBase::ModuleInit();
  Graphics::ModuleInit();
  MacEnv::ModuleInit();
  ModMenus::ModuleInit();
  ModWindow::ModuleInit();
  Mouse::ModuleInit();
  ScrollBars::ModuleInit();
  Strings::ModuleInit();
  ToolkitEvents::SetQuitHandler(&OnToolkitQuit);
}

}  // namespace ANSIEvents
