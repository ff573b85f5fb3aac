// The event source: system events injected into the headless toolkit's
// queue come out as key-event triples.
#include "ui/windows/ANSIEvents.h"

#include "platform/toolkit/ToolkitMenus.h"
#include "ui/windows/MacScreen.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Mouse.h"
#include "tests/ui/windows/TerminalTestSupport.h"

namespace {

using termtest::Event;
using termtest::TerminalFixture;
using termtest::Win;
namespace TT = ToolkitTypes;
namespace VK = ToolkitTypes::VKey;

// The suite adds nothing to its base; the front window and the Next, Drain and CellPoint helpers
// used below all come from there.
class EventSourceTest : public TerminalFixture {};

// One key press and the event it must produce. The character and the virtual key are given
// separately because either one can decide the result. The expected event lists success, key code,
// character and modifier bits.
struct KeyCase {
  const char* name;
  uint8_t character;
  uint8_t virtualKey;
  uint16_t modifiers;
  bool numericKeypad;  // DECKPNM before the key
  Event expected;
};

TEST_F(EventSourceTest, KeysMapToKeyCodes) {
  // Typed text is key code 2 with its character; other keys have a code of their own and character
  // 0. Modifier bits add up: command 1, shift 2, option 8, control 16, so command with shift is 3.
  // Function key n has code 24 + n, and in application mode keypad digit d has code 7 + d, so 7
  // gives 14.
  const KeyCase cases[] = {
      {"letter", 'a', 0, 0, false, {true, 2, 'a', 0}},
      {"shifted letter", 'A', 0, TT::shiftKey, false, {true, 2, 'A', 2}},
      {"option modifier byte", 0xB5, 0, TT::optionKey, false, {true, 2, 0xB5, 8}},
      {"return", 13, VK::Return, 0, false, {true, 2, 13, 0}},
      {"escape is a character", 27, VK::Escape, 0, false, {true, 2, 27, 0}},
      {"delete is backspace", 8, VK::Delete, 0, false, {true, 46, 0, 0}},
      {"forward delete", 127, VK::ForwardDelete, 0, false, {true, 47, 0, 0}},
      {"enter", 3, VK::Enter, 0, false, {true, 17, 0, 0}},
      {"up", 30, VK::Up, 0, false, {true, 3, 0, 0}},
      {"down", 31, VK::Down, 0, false, {true, 4, 0, 0}},
      {"left", 28, VK::Left, 0, false, {true, 5, 0, 0}},
      {"right", 29, VK::Right, 0, false, {true, 6, 0, 0}},
      {"arrow character without key", 30, 0, 0, false, {true, 3, 0, 0}},
      {"F1", 16, VK::F1, 0, false, {true, 25, 0, 0}},
      {"F5", 16, VK::F5, 0, false, {true, 29, 0, 0}},
      {"F10", 16, VK::F10, 0, false, {true, 34, 0, 0}},
      {"F15", 16, VK::F15, 0, false, {true, 39, 0, 0}},
      {"help", 5, VK::Help, 0, false, {true, 44, 0, 0}},
      {"home", 1, VK::Home, 0, false, {true, 40, 0, 0}},
      {"end", 4, VK::End, 0, false, {true, 41, 0, 0}},
      {"page up", 11, VK::PageUp, 0, false, {true, 42, 0, 0}},
      {"page down", 12, VK::PageDown, 0, false, {true, 43, 0, 0}},
      {"control 5 is F5", '5', 0x17, TT::controlKey, false, {true, 29, 0, 16}},
      {"control 0 is F10", '0', 0x1D, TT::controlKey, false, {true, 34, 0, 16}},
      {"control letter types", 'x', 0x07, TT::controlKey, false, {true, 2, 'x', 16}},
      {"command left", 28, VK::Left, TT::cmdKey, false, {true, 5, 0, 1}},
      {"command up character", 30, 0, TT::cmdKey, false, {true, 3, 0, 1}},
      {"command delete", 8, VK::Delete, TT::cmdKey, false, {true, 47, 0, 1}},
      {"command slash", '/', 0x2C, TT::cmdKey, false, {true, 44, 0, 1}},
      {"command question mark", '?', 0x2C, TT::cmdKey | TT::shiftKey, false, {true, 44, 0, 3}},
      {"command without menu item", 'j', 0x26, TT::cmdKey, false, {true, 61, 0, 1}},
      {"keypad 7, application mode", '7', 0x59, 0, false, {true, 14, 0, 0}},
      {"keypad 0, application mode", '0', VK::Keypad0, 0, false, {true, 7, 0, 0}},
      {"keypad 9, application mode", '9', VK::Keypad9, 0, false, {true, 16, 0, 0}},
      {"keypad enter, application mode", 3, VK::KeypadEnter, 0, false, {true, 17, 0, 0}},
      {"keypad minus, application mode", '-', VK::KeypadMinus, 0, false, {true, 18, 0, 0}},
      {"keypad point, application mode", '.', VK::KeypadPoint, 0, false, {true, 20, 0, 0}},
      {"keypad star, application mode", '*', VK::KeypadStar, 0, false, {true, 24, 0, 0}},
      {"keypad 7, numeric mode", '7', 0x59, 0, true, {true, 2, '7', 0}},
      {"keypad enter, numeric mode", 3, VK::KeypadEnter, 0, true, {true, 2, 13, 0}},
      {"keypad point, numeric mode", ',', VK::KeypadPoint, 0, true, {true, 2, '.', 0}},
      {"keypad plus, numeric mode", '+', VK::KeypadPlus, 0, true, {true, 2, '+', 0}},
      {"laptop enter in numeric mode", 3, VK::Enter, 0, true, {true, 17, 0, 0}},
  };
  for (const KeyCase& c : cases) {
    // The keypad mode stays with the terminal from one case to the next, so each pass sets it
    // explicitly in one direction or the other.
    if (c.numericKeypad) {
      ANSITerm::DECKPNM(front.term);
    } else {
      ANSITerm::DECKPAM(front.term);
    }
    ToolkitEvents::PostKeyDown(c.character, c.virtualKey, c.modifiers);
    const Event got = Next(front.term);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(ANSIBase::LastKeyCode, c.expected.key) << c.name;
    EXPECT_EQ(ANSITerm::ActiveWindow(), nullptr) << c.name;  // keys have no window
  }
}

TEST_F(EventSourceTest, ApplicationModeNeedsTheModuleSwitchToo) {
  // With the module switch off, keypad 7 types its digit instead of reporting code 14 as in the
  // table above. The switch is global, so it is turned on again at the end.
  ANSITerm::EnableApplicationMode = false;
  ToolkitEvents::PostKeyDown('7', 0x59);
  EXPECT_EQ(Next(front.term), (Event{true, 2, '7', 0}));
  ANSITerm::EnableApplicationMode = true;
}

// An Edit menu made through the menu table; its items record their choice.
int32_t gChosen = 0;
// Builds the menu from an emptied table and returns its number. Items count from 1 and the
// separator takes a place, so Cut is 3, Copy 4 and Paste 5. A choice is recorded with the menu
// number in the upper 16 bits and the item in the lower 16.
int32_t MakeEditMenu() {
  ModMenus::InitModule();
  int32_t edit = 0;
  ModMenus::CreateMenu(edit, "Edit");
  for (const char* item : {"Undo", "-", "Cut", "Copy", "Paste"}) ModMenus::AppendItem(edit, Strings::CStr::Z(item));
  for (int32_t item : {1, 3, 4, 5})
    ModMenus::SetItemProc(edit, item, [] { gChosen = (ModMenus::SelectedMenu << 16) | ModMenus::SelectedItem; });
  ModMenus::SetCommandKey(edit, 4, 'C');
  ModMenus::AppendMenu(edit);
  ModMenus::AdjustMenus(true);
  // Cleared last, so that a choice left by an earlier test cannot satisfy the next expectation.
  gChosen = 0;
  return edit;
}

TEST_F(EventSourceTest, CommandKeyRunsItsMenuItemFirst) {
  const int32_t edit = MakeEditMenu();
  // The lower-case character must still find the command key set as a capital C. The item's
  // procedure has already run when Next returns, and the keystroke is nevertheless reported, as 61
  // with the command bit.
  ToolkitEvents::PostKeyDown('c', 0x08, TT::cmdKey);
  EXPECT_EQ(Next(front.term), (Event{true, 61, 0, 1}));
  EXPECT_EQ(gChosen, (edit << 16) | 4);  // Copy
  ModMenus::InitModule();
}

TEST_F(EventSourceTest, MenuBarClickIsExecutedAndReportedAs61) {
  const int32_t edit = MakeEditMenu();
  const TT::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(edit));
  const int16_t h = static_cast<int16_t>(title.left + 8);
  const int16_t itemV = static_cast<int16_t>(title.bottom + 2 * ToolkitMenus::MenuItemHeight() +
                                             ToolkitMenus::MenuItemHeight() / 2);  // item 3: Cut
  // Press, move and release are all queued before the single read, because the menu is tracked
  // inside that one call until the button comes up. The shift key held at the press shows up in
  // the event as 2.
  ToolkitEvents::PostMouseDown(TT::Point{static_cast<int16_t>(title.top + 5), h}, TT::shiftKey);
  ToolkitEvents::PostMouseMove(TT::Point{itemV, h});
  ToolkitEvents::PostMouseUp(TT::Point{itemV, h});
  EXPECT_EQ(Next(front.term), (Event{true, 61, 0, 2}));
  EXPECT_EQ(gChosen, (edit << 16) | 3);
  EXPECT_EQ(ANSITerm::ActiveWindow(), nullptr);
  ModMenus::InitModule();
}

TEST_F(EventSourceTest, ClickReportsTheCellItHit) {
  ANSITerm::CursorShape = 2;
  ToolkitEvents::PostClick(CellPoint(front, 3, 7));
  EXPECT_EQ(Next(front.term), (Event{true, 48, 0, 0}));
  int32_t row = 0, column = 0;
  // CellPoint counts rows and columns from 0, the terminal's mouse position from 1, so cell (3, 7)
  // is reported as row 4, column 8.
  ANSITerm::GetMouseCUP(front.term, row, column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 8);
  EXPECT_EQ(ANSITerm::ActiveWindow(), front.window);
  Drain(front);

  // The bar cursor rounds to the nearest character boundary: the right half
  // of a cell belongs to the next column.
  ANSITerm::CursorShape = 1;
  TT::Point p = CellPoint(front, 3, 7);
  // Moves the point by just under half a character, for odd and even widths alike: width 7 gives 3
  // - 1 + 1 = 3, width 8 gives 4 - 1 + 0 = 3. Starting from a cell's middle, that stays inside the
  // cell.
  p.h = static_cast<int16_t>(p.h + front.term->charWidth / 2 - 1 + (front.term->charWidth % 2));
  // The pause keeps this click from being counted as the second of a double click, which would
  // report 49 instead of 48.
  ToolkitEvents::AdvanceTicks(100);
  ToolkitEvents::PostClick(p);
  EXPECT_EQ(Next(front.term).key, 48);
  ANSITerm::GetMouseCUP(front.term, row, column);
  EXPECT_EQ(column, 9);
  ANSITerm::CursorShape = 2;
}

TEST_F(EventSourceTest, ClickInRealCoordinatesOfANestedWindow) {
  Graphics::GraphicsWindow* plot = Graphics::CreateWindowInt(front.gw, 100, 20, 300, 120);
  ASSERT_NE(plot, nullptr);
  // The window spans 100 to 300 by 20 to 120, and the frame takes one pixel on each side. A click
  // at 151 is therefore 151 - 101 = 50 units in; height 70 is halfway between 21 and 119, which
  // gives 49.
  Graphics::SetScaling(plot, 0, 0, 198, 98);  // one unit per pixel inside the frame
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(front.window);
  struct Case {
    const char* name;
    int h, v;
    uint16_t modifiers;
    bool inside;
    double x, y;
    int32_t bits;
  };
  // A click on the frame itself, at 100, does not count as inside. With shift and command held the
  // button bits are 34 rather than the 1 of a plain click.
  const Case cases[] = {
      {"middle", 151, 70, 0, true, 50, 49, 1},
      {"with shift and command", 151, 70, TT::shiftKey | TT::cmdKey, true, 50, 49, 34},
      {"on the left edge", 100, 70, 0, false, 0, 0, 0},
      {"outside", 400, 70, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ToolkitEvents::AdvanceTicks(100);
    ToolkitEvents::PostClick(TT::Point{static_cast<int16_t>(content.top + c.v), static_cast<int16_t>(content.left + c.h)},
                             c.modifiers);
    // The click has to be taken from the queue first; Mouse::ReadEvent then translates that last
    // click into the plot's coordinates.
    ASSERT_TRUE(Next(front.term).ok) << c.name;
    double x = -1, y = -1;
    uint16_t bits = 0;
    EXPECT_EQ(Mouse::ReadEvent(front.gw, plot, x, y, bits), c.inside) << c.name;
    if (c.inside) {
      EXPECT_DOUBLE_EQ(x, c.x) << c.name;
      EXPECT_DOUBLE_EQ(y, c.y) << c.name;
      EXPECT_EQ(bits, c.bits) << c.name;
    }
    Drain(front);
  }
  Graphics::RemoveWindow(plot);
}

// Clicks on one spot without a pause go 48, 49, 50, and the fourth starts again at 48. The empty
// read after each click takes the release and does not disturb the count.
TEST_F(EventSourceTest, QuickClicksCountUpToThreeAndStartOver) {
  const TT::Point p = CellPoint(front, 2, 2);
  std::vector<int> keys;
  for (int i = 0; i < 5; ++i) {
    ToolkitEvents::PostClick(p);
    keys.push_back(Next(front.term).key);
    EXPECT_FALSE(Next(front.term).ok);  // the mouse up reports nothing
  }
  EXPECT_EQ(keys, (std::vector<int>{48, 49, 50, 48, 49}));
}

// The distance is the sum of the absolute offsets and may be at most 5: offsets 3 and 2 still make
// a double click, 3 and 3 do not. For 4 and -4 it is 8, although the signed sum would be 0.
TEST_F(EventSourceTest, DoubleClickNeedsTimeAndDistance) {
  struct Case {
    const char* name;
    int dv, dh;
    uint32_t pause;  // ticks between the first click's release and the second press
    int second;
  };
  const Case cases[] = {
      {"same spot", 0, 0, 0, 49},
      {"five pixels apart", 3, 2, 0, 49},
      {"six pixels apart", 3, 3, 0, 48},
      // Opposite offsets cancel in a signed sum; the distance still counts both.
      {"opposite offsets", 4, -4, 0, 48},
      {"opposite offsets, other way", -5, 5, 0, 48},
      {"too late", 0, 0, 40, 48},
  };
  for (const Case& c : cases) {
    ToolkitEvents::AdvanceTicks(100);  // no deadline left from the case before
    const TT::Point p = CellPoint(front, 4, 10);
    ToolkitEvents::PostClick(p);
    ASSERT_EQ(Next(front.term).key, 48) << c.name;
    EXPECT_FALSE(Next(front.term).ok) << c.name;
    const TT::Point q{static_cast<int16_t>(p.v + c.dv), static_cast<int16_t>(p.h + c.dh)};
    // The second press carries a time stamp of its own, so the pause is the gap between event
    // times and the test need not wait for it.
    const uint32_t at = ToolkitEvents::TickCount() + c.pause;
    ToolkitEvents::PostMouseDown(q, 0, at);
    ToolkitEvents::PostMouseUp(q, 0, at + 1);
    EXPECT_EQ(Next(front.term).key, c.second) << c.name;
    Drain(front);
  }
}

TEST_F(EventSourceTest, AnotherEventBetweenClicksBreaksTheSequence) {
  const TT::Point p = CellPoint(front, 2, 2);
  ToolkitEvents::PostClick(p);
  EXPECT_EQ(Next(front.term).key, 48);
  EXPECT_FALSE(Next(front.term).ok);  // the release
  // The key press stands between the two clicks in the queue. It resets the count, so the second
  // click comes out as 48 although neither time nor distance rules out a double click.
  ToolkitEvents::PostKeyDown('x', 0x07);
  ToolkitEvents::PostClick(p);
  EXPECT_EQ(Next(front.term).key, 2);
  EXPECT_EQ(Next(front.term).key, 48);
}

// What the first click changed is redrawn before the second click comes: the
// redraw (a window event, not input) keeps the double click.
TEST_F(EventSourceTest, ARedrawBetweenClicksKeepsTheDoubleClick) {
  const TT::Point p = CellPoint(front, 2, 2);
  ToolkitEvents::PostClick(p);
  EXPECT_EQ(Next(front.term).key, 48);
  EXPECT_FALSE(Next(front.term).ok);  // the release
  ToolkitWindows::InvalWindowRect(front.window, TT::Rect{0, 0, 20, 20});
  EXPECT_EQ(Next(front.term).key, 54);
  ToolkitEvents::PostClick(p);
  EXPECT_EQ(Next(front.term).key, 49);
}

// While the button is down, reading without a queued input compares the mouse with the last
// reported cell. A change of row or column gives 51; an unchanged cell gives nothing, except in
// the first line.
TEST_F(EventSourceTest, HoldingTheButtonReportsDragsAcrossCells) {
  ToolkitEvents::PostMouseDown(CellPoint(front, 5, 5));
  EXPECT_EQ(Next(front.term).key, 48);
  EXPECT_FALSE(Next(front.term).ok);  // still in the same cell, a middle line

  ToolkitEvents::PostMouseMove(CellPoint(front, 5, 8));
  EXPECT_EQ(Next(front.term), (Event{true, 51, 0, 0}));
  int32_t row = 0, column = 0;
  ANSITerm::GetMouseCUP(front.term, row, column);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(ANSIBase::LastKeyCode, 48);  // drags do not change the last event
  EXPECT_FALSE(Next(front.term).ok);

  ToolkitEvents::PostMouseMove(CellPoint(front, 6, 8));
  EXPECT_EQ(Next(front.term).key, 51);

  // In the first line the reports go on even without moving (the caller
  // scrolls).
  ToolkitEvents::PostMouseMove(CellPoint(front, 0, 8));
  EXPECT_EQ(Next(front.term).key, 51);
  EXPECT_EQ(Next(front.term).key, 51);

  // The release ends the drag without an event of its own. Later moves must stay silent, which the
  // next read and the Dragging flag confirm.
  ToolkitEvents::PostMouseUp(CellPoint(front, 0, 8));
  EXPECT_FALSE(Next(front.term).ok);
  ToolkitEvents::PostMouseMove(CellPoint(front, 3, 3));
  EXPECT_FALSE(Next(front.term).ok);
  EXPECT_FALSE(ANSIEvents::Dragging);
}

TEST_F(EventSourceTest, DoubleClickDoesNotStartDragReports) {
  const TT::Point p = CellPoint(front, 5, 5);
  ToolkitEvents::PostClick(p);
  EXPECT_EQ(Next(front.term).key, 48);
  EXPECT_FALSE(Next(front.term).ok);
  // The second press is left without a release, so the button is really held during the move that
  // follows; after a 49 even crossing cells yields no 51.
  ToolkitEvents::PostMouseDown(p);
  EXPECT_EQ(Next(front.term).key, 49);
  ToolkitEvents::PostMouseMove(CellPoint(front, 5, 9));
  EXPECT_FALSE(Next(front.term).ok);
}

TEST_F(EventSourceTest, ClickIntoBackgroundWindowIsReportedTwice) {
  // The new window opens in front, so the copy taken here is the one that becomes the background
  // window.
  Win back = front;
  Win top = MakeWindow(150, 400, 450, 900, false);
  Drain(top);
  ASSERT_EQ(ToolkitWindows::FrontWindow(), top.window);
  // One press gives two events: 55 with the modifiers, for the window change, then 48 without
  // them. ProcessingKeyWindow is true only between the two and marks that the second is still to
  // come.
  ToolkitEvents::PostMouseDown(CellPoint(back, 1, 1), TT::shiftKey);
  EXPECT_EQ(Next(top.term), (Event{true, 55, 0, 2}));
  EXPECT_EQ(ANSITerm::ActiveWindow(), back.window);
  EXPECT_TRUE(ANSITerm::ProcessingKeyWindow);
  // The same click again, as a click, without modifiers.
  EXPECT_EQ(Next(back.term), (Event{true, 48, 0, 0}));
  EXPECT_FALSE(ANSITerm::ProcessingKeyWindow);

  // A user of the event source may drop the second report.
  ToolkitEvents::PostMouseUp(CellPoint(back, 1, 1));
  Drain(top);
  ToolkitEvents::PostClick(CellPoint(back, 1, 1));
  EXPECT_EQ(Next(top.term).key, 55);
  ANSITerm::ProcessingKeyWindow = false;
  EXPECT_FALSE(Next(top.term).ok);
}

TEST_F(EventSourceTest, ActivateAndDeactivateFollowTheFrontWindow) {
  Win old = front;
  Win next = MakeWindow(150, 400, 450, 900, false);
  std::vector<int> keys;
  std::vector<ToolkitWindows::WindowRef> found;
  // Some reads may return nothing, so up to six are tried and the empty ones skipped. FoundWindow
  // is stored right after each event, since the next read may change it.
  for (int pass = 0; pass < 6; ++pass) {
    const Event e = Next(next.term);
    if (!e.ok) continue;
    keys.push_back(e.key);
    found.push_back(ANSIEvents::FoundWindow);
  }
  // Stops the test here if fewer than two events came, because the checks below index both. The
  // old window's deactivation (52) must precede the new one's activation (53).
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], 52);
  EXPECT_EQ(found[0], old.window);
  EXPECT_EQ(keys[1], 53);
  EXPECT_EQ(found[1], next.window);
}

TEST_F(EventSourceTest, UpdateGoesToTheUpdateProcedureOrIsReported) {
  ToolkitWindows::InvalWindowRect(front.window, TT::Rect{0, 0, 10, 10});
  // Without an update procedure the caller gets 54 and must redraw itself; character 1 says the
  // window is the one being read. With a procedure installed, that procedure draws and the caller
  // only sees code 1.
  EXPECT_EQ(Next(front.term), (Event{true, 54, 1, 0}));
  EXPECT_TRUE(front.term->needsRedraw);

  // Static, because the procedure is a lambda without captures and can reach only such variables.
  // It is set to 0 separately, since a static keeps its value if the test runs again.
  static int calls = 0;
  calls = 0;
  ANSITerm::SetEventProcs(front.term, [](ANSITerm::Terminal*) { ++calls; }, nullptr, nullptr);
  ToolkitWindows::InvalWindowRect(front.window, TT::Rect{0, 0, 10, 10});
  EXPECT_EQ(Next(front.term).key, 1);
  EXPECT_EQ(calls, 1);
  // The region was validated: no second update.
  EXPECT_FALSE(Next(front.term).ok);
}

TEST_F(EventSourceTest, UpdateOfAnotherWindowHasCharacterZero) {
  Win other = front;
  Win next = MakeWindow(150, 400, 450, 900, false);
  Drain(next);
  ToolkitWindows::InvalWindowRect(other.window, TT::Rect{0, 0, 10, 10});
  EXPECT_EQ(Next(next.term), (Event{true, 54, 0, 0}));
  // Character 0 tells the reader that the update is not for its own window; ActiveWindow then
  // names the window that needs drawing.
  EXPECT_EQ(ANSITerm::ActiveWindow(), other.window);
}

TEST_F(EventSourceTest, SuspendAndResume) {
  // Suspend and resume share code 62, so a caller has to look at gInBackground to tell which of
  // the two happened.
  ToolkitEvents::PostSuspendResume(false);
  EXPECT_EQ(Next(front.term).key, 62);
  EXPECT_TRUE(MacEnv::gInBackground);
  ToolkitEvents::PostSuspendResume(true);
  EXPECT_EQ(Next(front.term).key, 62);
  EXPECT_FALSE(MacEnv::gInBackground);
  EXPECT_EQ(ANSITerm::ActiveWindow(), nullptr);
}

TEST_F(EventSourceTest, WindowFrameActions) {
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(front.window);
  const int16_t titleV = static_cast<int16_t>(content.top - 10);

  // Close box: reported, without modifiers, window parameters untouched.
  TT::Point close{titleV, static_cast<int16_t>(content.left + 12)};
  ToolkitEvents::PostMouseDown(close, TT::shiftKey);
  ToolkitEvents::PostMouseUp(close);
  EXPECT_EQ(Next(front.term), (Event{true, 60, 0, 0}));
  EXPECT_EQ(ANSITerm::ActiveWindow(), front.window);
  Drain(front);

  // Released outside the close box: nothing.
  ToolkitEvents::PostMouseDown(close);
  ToolkitEvents::PostMouseMove(TT::Point{static_cast<int16_t>(titleV + 100), close.h});
  ToolkitEvents::PostMouseUp(TT::Point{static_cast<int16_t>(titleV + 100), close.h});
  EXPECT_FALSE(Next(front.term).ok);
  Drain(front);

  // Drag bar: the window moves and the record learns its new place.
  Graphics::ProgramWindow* pw = front.gw->programWindow;
  // Set beforehand so the test can see that dragging clears it: a window moved by hand no longer
  // counts as zoomed.
  pw->zoomed = true;
  TT::Point grab{titleV, static_cast<int16_t>(content.left + 200)};
  ToolkitEvents::PostMouseDown(grab);
  ToolkitEvents::PostMouseMove(TT::Point{static_cast<int16_t>(grab.v + 30), static_cast<int16_t>(grab.h + 40)});
  ToolkitEvents::PostMouseUp(TT::Point{static_cast<int16_t>(grab.v + 30), static_cast<int16_t>(grab.h + 40)});
  EXPECT_EQ(Next(front.term), (Event{true, 56, 0, 0}));
  EXPECT_FALSE(pw->zoomed);
  ModWindow::WindowParameters now;
  // The parameters come from the program's own window record, so this checks that the record was
  // brought up to date and not just the window on screen.
  ModWindow::GetWindowParameters(front.gw, now);
  EXPECT_EQ(now.top, content.top + 30);
  EXPECT_EQ(now.left, content.left + 40);
  Drain(front);

  // Grow box: resized, the resize procedure takes it (code 1).
  static int resized = 0;
  resized = 0;
  ANSITerm::SetEventProcs(front.term, nullptr, [](ANSITerm::Terminal*) { ++resized; }, nullptr);
  const TT::Rect moved = ToolkitWindows::GetWindowContentRect(front.window);
  TT::Point corner{static_cast<int16_t>(moved.bottom - 5), static_cast<int16_t>(moved.right - 5)};
  // The window grows by the distance the mouse travels, 50 down and 60 across, not to the mouse
  // position; the press lies 5 pixels inside the corner.
  TT::Point bigger{static_cast<int16_t>(corner.v + 50), static_cast<int16_t>(corner.h + 60)};
  ToolkitEvents::PostMouseDown(corner);
  ToolkitEvents::PostMouseMove(bigger);
  ToolkitEvents::PostMouseUp(bigger);
  EXPECT_EQ(Next(front.term), (Event{true, 1, 0, 0}));
  EXPECT_EQ(resized, 1);
  EXPECT_TRUE(front.term->needsRedraw);
  const TT::Rect grown = ToolkitWindows::GetWindowContentRect(front.window);
  EXPECT_EQ(grown.bottom - grown.top, moved.bottom - moved.top + 50);
  EXPECT_EQ(grown.right - grown.left, moved.right - moved.left + 60);
  // The root graphics window follows, and so does the terminal's grid.
  EXPECT_EQ(front.gw->right, grown.right - grown.left - 1);
  EXPECT_EQ(front.gw->bottom, grown.bottom - grown.top - 1);
  // The column count is checked only after this call. It is the content width less 8 pixels,
  // divided by the character width and rounded down: 648 pixels at width 7 would give 640 / 7 = 91
  // columns.
  ANSITerm::EDc(front.term);
  EXPECT_EQ(front.term->columns, (grown.right - grown.left - 8) / front.term->charWidth);
}

TEST_F(EventSourceTest, KeyReleasesDoNotStallWindowTracking) {
  // Typing leaves key releases behind, which the event loop never reads.
  ToolkitEvents::PostKeyDown('a', 0x00);
  // This release is still in the queue when the drag starts. Tracking has to get past it to the
  // mouse events, or the window would not follow the mouse.
  ToolkitEvents::PostKeyUp('a', 0x00);
  EXPECT_EQ(Next(front.term).key, 2);
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(front.window);
  const TT::Point grab{static_cast<int16_t>(content.top - 10), static_cast<int16_t>(content.left + 200)};
  const TT::Point to{static_cast<int16_t>(grab.v + 25), static_cast<int16_t>(grab.h + 35)};
  ToolkitEvents::PostMouseDown(grab);
  ToolkitEvents::PostMouseMove(to);
  ToolkitEvents::PostMouseUp(to);
  EXPECT_EQ(Next(front.term).key, 56);
  const TT::Rect moved = ToolkitWindows::GetWindowContentRect(front.window);
  EXPECT_EQ(moved.top, content.top + 25);
  EXPECT_EQ(moved.left, content.left + 35);
}

TEST_F(EventSourceTest, ZoomBoxTogglesTheZoomedState) {
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(front.window);
  TT::Point zoom{static_cast<int16_t>(content.top - 10), static_cast<int16_t>(content.right - 12)};
  ToolkitEvents::PostClick(zoom);
  EXPECT_EQ(Next(front.term), (Event{true, 58, 0, 0}));
  EXPECT_TRUE(front.gw->programWindow->zoomed);
  const TT::Rect zoomed = ToolkitWindows::GetWindowContentRect(front.window);
  EXPECT_GT(zoomed.right - zoomed.left, content.right - content.left);
  Drain(front);
  // The zoom box moves with the window's right edge, so the second click needs the position after
  // zooming. It must bring back exactly the rectangle from before the first click.
  const TT::Rect now = ToolkitWindows::GetWindowContentRect(front.window);
  ToolkitEvents::PostClick(TT::Point{static_cast<int16_t>(now.top - 10), static_cast<int16_t>(now.right - 12)});
  EXPECT_EQ(Next(front.term).key, 58);
  EXPECT_FALSE(front.gw->programWindow->zoomed);
  EXPECT_TRUE(ToolkitTypes::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), content));
}

TEST_F(EventSourceTest, ScrollBarClicksAreHandled) {
  Win text = MakeWindow(150, 300, 500, 800, true);
  Drain(text);
  ScrollBars::Update(text.term);
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(text.window);
  // The down arrow of the vertical bar.
  ToolkitEvents::PostClick(TT::Point{static_cast<int16_t>(content.bottom - 24), static_cast<int16_t>(content.right - 8)});
  // Code 1, as for handled updates and resizes: the scroll bar has already dealt with the click
  // and nothing remains for the caller to do.
  EXPECT_EQ(Next(text.term).key, 1);
}

TEST_F(EventSourceTest, PushedBackEventComesAgain) {
  ToolkitEvents::PostKeyDown('q', 0x0C, TT::shiftKey);
  EXPECT_EQ(Next(front.term), (Event{true, 2, 'q', 2}));
  // Puts the last event back, with its modifiers. It counts as waiting for Poll and is delivered
  // once more, not repeatedly.
  ANSITerm::ReadAgain(front.term);
  EXPECT_TRUE(ANSITerm::Poll(front.term));
  EXPECT_EQ(Next(front.term), (Event{true, 2, 'q', 2}));
  EXPECT_FALSE(Next(front.term).ok);

  // Flush forgets it, except right after an update.
  ANSITerm::ReadAgain(front.term);
  ANSITerm::Flush();
  EXPECT_FALSE(Next(front.term).ok);

  ToolkitWindows::InvalWindowRect(front.window, TT::Rect{0, 0, 10, 10});
  EXPECT_EQ(Next(front.term).key, 54);
  ANSITerm::ReadAgain(front.term);
  ToolkitEvents::PostKeyDown('z', 0x06);
  // The queued z is thrown away, but the update put back before it survives the flush.
  ANSITerm::Flush();
  EXPECT_EQ(Next(front.term).key, 54);  // kept
  EXPECT_FALSE(Next(front.term).ok);    // the key was discarded
}

TEST_F(EventSourceTest, PollLooksWithoutTaking) {
  EXPECT_FALSE(ANSITerm::Poll(front.term));
  ToolkitEvents::PostKeyDown('k', 0x28);
  EXPECT_TRUE(ANSITerm::Poll(front.term));
  // The second Poll shows that the first left the key in the queue; the Next after it still
  // delivers the k.
  EXPECT_TRUE(ANSITerm::Poll(front.term));
  EXPECT_EQ(Next(front.term), (Event{true, 2, 'k', 0}));
  // A lone mouse up is taken on the way and answers FALSE.
  ToolkitEvents::PostMouseUp(CellPoint(front, 1, 1));
  EXPECT_FALSE(ANSITerm::Poll(front.term));
  EXPECT_EQ(ToolkitEvents::QueuedInputs(), 0);
}

TEST_F(EventSourceTest, InputWaitsForAnEvent) {
  // The key is stamped 20 ticks ahead, so nothing is due when Input is called and it has to wait
  // for it.
  ToolkitEvents::PostKeyDown('w', 0x0D, 0, ToolkitEvents::TickCount() + 20);
  uint8_t key = 0, ch = 0;
  ANSITerm::Input(front.term, key, ch);
  EXPECT_EQ(key, 2);
  EXPECT_EQ(ch, 'w');
  ANSITerm::Input(nullptr, key, ch);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(ch, 0);
  // Without a display and with nothing queued, it does not wait for ever.
  key = ch = 9;
  // Both values were set to 9 before the call, so the zeros checked below must have been written
  // by Input when it gave up.
  ANSITerm::Input(front.term, key, ch);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(ch, 0);
}

TEST_F(EventSourceTest, NilTerminalReadsNothing) {
  ToolkitEvents::PostKeyDown('a', 0);
  uint8_t k = 9, c = 9, m = 9;
  // A null terminal gives no event but still clears the key code, and the key press stays queued
  // for a later read with a real terminal.
  EXPECT_FALSE(ANSITerm::NextEvent(nullptr, k, c, m));
  EXPECT_EQ(k, 0);
  EXPECT_EQ(ToolkitEvents::QueuedInputs(), 1);
}

TEST_F(EventSourceTest, HostRequestsAreDeliveredWhileReading) {
  static int quits = 0;
  static std::vector<std::string> opened;
  quits = 0;
  opened.clear();
  HostSystem::InstallQuitHandler([] {
    ++quits;
    return HostSystem::kNoError;
  });
  HostSystem::InstallOpenDocumentsHandler([](const std::vector<std::string>& paths) {
    opened = paths;
    return HostSystem::kNoError;
  });
  HostSystem::PostOpenDocuments({"/tmp/a.dat"});
  HostSystem::PostQuit();
  // One read delivers both requests to their handlers, yet reports no event, since neither is
  // input for the terminal.
  EXPECT_FALSE(Next(front.term).ok);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(opened, std::vector<std::string>{"/tmp/a.dat"});

  // The toolkit's own quit request (its desktop window closed) arrives the
  // same way.
  ToolkitEvents::PostQuit();
  EXPECT_FALSE(Next(front.term).ok);
  EXPECT_EQ(quits, 2);
  // The handlers are global, so they are removed to keep requests in later tests from reaching
  // this test's counters.
  HostSystem::InstallQuitHandler(nullptr);
  HostSystem::InstallOpenDocumentsHandler(nullptr);
}

TEST_F(EventSourceTest, KeyDownReadsTheModifierKeys) {
  ToolkitEvents::PostKeyDown(0, 0x38);  // shift
  ToolkitEvents::PostKeyDown(0, 0x3B);  // control
  Drain(front);
  // Both keys were pressed and not released, so both are still held. The answer uses the same bits
  // as an event's modifiers: shift 2 and control 16 make 18.
  EXPECT_EQ(ANSITerm::KeyDown(), 2 | 16);
}

}  // namespace
