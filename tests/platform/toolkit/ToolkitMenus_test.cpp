#include "platform/toolkit/ToolkitMenus.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitEvents.h"

#include <string>
#include <vector>

namespace TE = ToolkitEvents;
namespace TM = ToolkitMenus;
using namespace ToolkitTypes;

namespace {

struct Note {
  TM::MenuEvent kind;
  int16_t menu;
  int16_t item;
};

class ToolkitMenusTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    file = TM::NewMenu(2, "File");
    TM::AppendMenuItemText(file, "Open...");
    TM::SetItemCmd(file, 1, 'O');
    TM::AppendMenuItemText(file, "-");
    TM::AppendMenuItemText(file, "Recent");
    TM::AppendMenuItemText(file, "Quit");
    TM::SetItemCmd(file, 4, 'Q');
    edit = TM::NewMenu(3, "Edit");
    TM::AppendMenuItemText(edit, "Undo");
    TM::AppendMenuItemText(edit, "Copy");
    TM::SetItemCmd(edit, 2, 'C');
    TM::DisableMenuItem(edit, 2);
    recent = TM::NewMenu(10, "Recent");
    TM::AppendMenuItemText(recent, "a.dat");
    TM::AppendMenuItemText(recent, "b.dat");
    TM::SetMenuItemHierarchicalID(file, 3, 10);
    TM::InsertMenu(file, 0);
    TM::InsertMenu(edit, 0);
    TM::InsertMenu(recent, TM::hierMenu);
    TM::SetNotifyProc(
        [](TM::MenuEvent kind, int16_t menu, int16_t item, void* user) {
          static_cast<std::vector<Note>*>(user)->push_back(Note{kind, menu, item});
        },
        &notes);
  }
  // Centre of entry `item` of a menu pulled down from the bar.
  Point Entry(int16_t menuId, int item) {
    Rect t = TM::MenuTitleRect(menuId);
    return Pt(t.left + 20, t.bottom + (item - 1) * TM::MenuItemHeight() + TM::MenuItemHeight() / 2);
  }
  Point Title(int16_t menuId) {
    Rect t = TM::MenuTitleRect(menuId);
    return Pt((t.left + t.right) / 2, (t.top + t.bottom) / 2);
  }
  int32_t SelectFromBar(Point release, uint32_t holdTicks = 10) {
    Point down = Title(2);
    uint32_t t = TE::TickCount();
    TE::PostMouseDown(down, 0, t + 1);
    TE::PostMouseMove(release, t + 2);
    TE::PostMouseUp(release, 0, t + 2 + holdTicks);
    EventRecord e;
    EXPECT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
    return TM::MenuSelect(e.where);
  }
  TM::MenuRef file = nullptr, edit = nullptr, recent = nullptr;
  std::vector<Note> notes;
};

TEST_F(ToolkitMenusTest, ChoosingByClickAnswersMenuAndItem) {
  EXPECT_EQ(SelectFromBar(Entry(2, 4)), (2 << 16) | 4);
  // Opening, the entry the mouse rested on, closing.
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes.front().kind, TM::MenuEvent::Opening);
  EXPECT_EQ(notes.front().menu, 2);
  bool target4 = false;
  for (const Note& n : notes) target4 = target4 || (n.kind == TM::MenuEvent::Target && n.menu == 2 && n.item == 4);
  EXPECT_TRUE(target4);
  EXPECT_EQ(notes.back().kind, TM::MenuEvent::Closed);
  // The title stays highlighted until the program removes it.
  Point title = Title(2);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(TM::MenuTitleRect(2).left + 1, title.v), 0x000000u);
  TM::HiliteMenu(0);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(TM::MenuTitleRect(2).left + 1, title.v), 0xFFFFFFu);
}

TEST_F(ToolkitMenusTest, ReleasesThatChooseNothing) {
  struct Case {
    const char* name;
    Point release;
  };
  const Case cases[] = {
      {"separator", Entry(2, 2)},
      {"outside", Pt(700, 500)},
      {"title only", Title(2)},
      {"disabled item of another menu", Entry(3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelectFromBar(c.release), 0);
    EventRecord e;
    TE::WaitNextEvent(1u << mouseUp, e, 0);
  }
}

TEST_F(ToolkitMenusTest, SubmenuEntriesAreChosenThroughTheirParent) {
  Point parent = Entry(2, 3);
  uint32_t t = TE::TickCount();
  TE::PostMouseDown(Title(2), 0, t + 1);
  TE::PostMouseMove(parent, t + 2);
  // The submenu opens to the right of the parent entry, its first entry level with it.
  Rect title = TM::MenuTitleRect(2);
  (void)title;
  TE::PostMouseMove(Pt(parent.h + 150, parent.v), t + 3);
  TE::PostMouseMove(Pt(parent.h + 150, parent.v + TM::MenuItemHeight()), t + 4);
  TE::PostMouseUp(Pt(parent.h + 150, parent.v + TM::MenuItemHeight()), 0, t + 5);
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  EXPECT_EQ(TM::MenuSelect(e.where), (10 << 16) | 2);
}

TEST_F(ToolkitMenusTest, TimersKeepRunningWhileAMenuIsHeld) {
  int calls = 0;
  int32_t timer = TE::InstallTimer(6, 3, [](void* n) { ++*static_cast<int*>(n); }, &calls);
  // Held for 60 ticks: calls at 6, 9, ... 60 ticks after installing.
  uint32_t t = TE::TickCount();
  TE::PostMouseDown(Title(2), 0, t);
  TE::PostMouseMove(Entry(2, 1), t + 30);
  TE::PostMouseUp(Entry(2, 1), 0, t + 60);
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  EXPECT_EQ(TM::MenuSelect(e.where), (2 << 16) | 1);
  EXPECT_EQ(calls, 19);
  TE::RemoveTimer(timer);
  TE::AdvanceTicks(30);
  EXPECT_EQ(calls, 19);
}

TEST_F(ToolkitMenusTest, CommandKeys) {
  EXPECT_EQ(TM::MenuKey('q'), (2 << 16) | 4);
  EXPECT_EQ(TM::MenuKey('O'), (2 << 16) | 1);
  EXPECT_EQ(TM::MenuKey('c'), 0);  // the item is disabled
  EXPECT_EQ(TM::MenuKey('z'), 0);
  EXPECT_EQ(TM::MenuKey(0), 0);
  TM::DisableMenuItem(file, 0);  // the whole menu
  EXPECT_EQ(TM::MenuKey('q'), 0);
}

// The help menu comes to the end of the bar when asked for and stays there:
// menus inserted at the end later go before it. It has no items of the
// toolkit's own, and its items are chosen like any other menu's.
TEST_F(ToolkitMenusTest, TheHelpMenuStaysAtTheEndOfTheBar) {
  int16_t first = -1;
  TM::MenuRef help = TM::GetHelpMenu(first);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(help->id, TM::helpMenuId);
  EXPECT_EQ(help->title, "Help");
  EXPECT_EQ(TM::CountMenuItems(help), 0);
  EXPECT_GE(TM::MenuTitleRect(TM::helpMenuId).left, TM::MenuTitleRect(3).right);
  TM::MenuRef windows = TM::NewMenu(4, "Windows");
  TM::InsertMenu(windows, 0);
  EXPECT_GT(TM::MenuTitleRect(4).left, TM::MenuTitleRect(3).left);
  EXPECT_GE(TM::MenuTitleRect(TM::helpMenuId).left, TM::MenuTitleRect(4).right);
  int16_t again = 0;
  EXPECT_EQ(TM::GetHelpMenu(again), help);
  EXPECT_EQ(again, 1);
  TM::AppendMenuItemText(help, "Show Tooltips");
  TM::SetItemCmd(help, 1, 'T');
  EXPECT_EQ(TM::MenuKey('t'), (TM::helpMenuId << 16) | 1);
}

TEST_F(ToolkitMenusTest, PopUpMenuPlacesTheCurrentEntryAtThePoint) {
  TM::MenuRef pop = TM::NewMenu(20, "");
  for (const char* t : {"1 ms", "2 ms", "5 ms", "-", "10 ms"}) TM::AppendMenuItemText(pop, t);
  TM::InsertMenu(pop, TM::hierMenu);
  // The click that starts the pop-up has been taken by the program.
  TE::PostMouseDown(Pt(310, 205));
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  int16_t h = TM::MenuItemHeight();
  // Entry 2 lies at (300, 200): entry 3 is one entry lower.
  TE::PostMouseMove(Pt(310, 205 + h));
  TE::PostMouseUp(Pt(310, 205 + h));
  EXPECT_EQ(TM::PopUpMenuSelect(pop, 200, 300, 2), (20 << 16) | 3);
  TE::FlushEvents(everyEvent, 0);
  // Released on the separator: nothing.
  TE::PostMouseDown(Pt(310, 205));
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  TE::PostMouseUp(Pt(310, 205 + 2 * h));
  EXPECT_EQ(TM::PopUpMenuSelect(pop, 200, 300, 2), 0);
  TE::FlushEvents(everyEvent, 0);
  // Near the menu bar the list moves down to stay on screen: another entry
  // comes under the mouse, and a press released without moving chooses
  // nothing.
  TE::PostMouseDown(Pt(310, 25));
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  TE::PostMouseUp(Pt(310, 25));
  EXPECT_EQ(TM::PopUpMenuSelect(pop, 20, 300, 5), 0);
  TE::FlushEvents(everyEvent, 0);
  // Moved away and back, the entry under the mouse is chosen.
  TE::PostMouseDown(Pt(310, 205));
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  TE::PostMouseMove(Pt(330, 205));
  TE::PostMouseUp(Pt(310, 205));
  EXPECT_EQ(TM::PopUpMenuSelect(pop, 200, 300, 2), (20 << 16) | 2);
}

// Escape or command-period pressed while a menu is held dismisses it: no
// entry is chosen although the mouse is released over one, and the key is
// gone from the queue (only the release is left for the event loop), so it
// does not act on the window afterwards.
TEST_F(ToolkitMenusTest, EscapeWhileAMenuIsHeldChoosesNothingAndIsTaken) {
  TM::MenuRef pop = TM::NewMenu(20, "");
  for (const char* t : {"1 ms", "2 ms", "5 ms", "-", "10 ms"}) TM::AppendMenuItemText(pop, t);
  TM::InsertMenu(pop, TM::hierMenu);
  const int16_t h = TM::MenuItemHeight();
  struct Key {
    const char* name;
    uint8_t ch, vkey;
    uint16_t mods;
  };
  const Key keys[] = {{"escape", 27, ToolkitTypes::VKey::Escape, 0}, {"command-period", '.', 0x2F, cmdKey}};
  for (const Key& k : keys) {
    for (bool popUp : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (popUp ? " pop-up" : " menu bar"));
      const Point down = popUp ? Pt(310, 205) : Title(2);
      const Point over = popUp ? Pt(310, 205 + h) : Entry(2, 4);
      const uint32_t t = TE::TickCount();
      TE::PostMouseDown(down, 0, t + 1);
      TE::PostMouseMove(over, t + 2);
      TE::PostKeyDown(k.ch, k.vkey, k.mods, t + 3);
      TE::PostKeyUp(k.ch, k.vkey, k.mods, t + 4);
      TE::PostMouseUp(over, 0, t + 6);
      EventRecord e;
      ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
      EXPECT_EQ(popUp ? TM::PopUpMenuSelect(pop, 200, 300, 2) : TM::MenuSelect(e.where), 0);
      EXPECT_FALSE(TE::EventAvail(1u << keyDown, e));
      ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
      EXPECT_EQ(e.what, mouseUp);
      EXPECT_FALSE(TE::WaitNextEvent(everyEvent, e, 0));
    }
  }
  // Other keys pressed while a menu is held stay for the event loop.
  const uint32_t t = TE::TickCount();
  TE::PostMouseDown(Title(2), 0, t + 1);
  TE::PostMouseMove(Entry(2, 4), t + 2);
  TE::PostKeyDown('a', 0, 0, t + 3);
  TE::PostMouseUp(Entry(2, 4), 0, t + 6);
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  EXPECT_EQ(TM::MenuSelect(e.where), (2 << 16) | 4);
  EXPECT_TRUE(TE::EventAvail(1u << keyDown, e));
}

// A pop-up list of 69 entries (18 px each, 1242 px) on a screen 900 px
// high: what lies below the screen is reached by resting on the arrow area
// at the bottom or by the wheel, and the list scrolls back by the arrow
// area at the top. The list fills the screen below the menu bar; scrolled
// to its end, the last entry's bottom is the screen's bottom.
class TallPopUpTest : public ToolkitMenusTest {
 protected:
  void SetUp() override {
    ToolkitScreen::Stop();
    ToolkitScreen::ScreenConfig config;
    config.width = 1440;
    config.height = 900;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    pop = TM::NewMenu(30, "");
    for (int i = 1; i <= 69; ++i) TM::AppendMenuItemText(pop, ("Entry " + std::to_string(i)).c_str());
    TM::InsertMenu(pop, TM::hierMenu);
    ASSERT_EQ(TM::MenuItemHeight(), 18);
  }
  // The press on the list item: entry 1 (the current value) is placed at
  // (300, 200) under the mouse.
  void Press() {
    TE::PostMouseDown(Pt(310, 205));
    EventRecord e;
    ASSERT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
  }
  // The gesture's inputs, each `ticks` after the one before.
  struct Step {
    enum { Move, Wheel, Up } kind;
    Point where;
    int16_t notches;
    uint32_t ticks;
  };
  int32_t Gesture(const std::vector<Step>& steps) {
    Press();
    uint32_t t = TE::TickCount();
    for (const Step& s : steps) {
      t += s.ticks;
      if (s.kind == Step::Move) TE::PostMouseMove(s.where, t);
      if (s.kind == Step::Wheel) TE::PostMouseWheel(s.notches, t);
      if (s.kind == Step::Up) TE::PostMouseUp(s.where, 0, t);
    }
    const int32_t choice = TM::PopUpMenuSelect(pop, 200, 300, 1);
    TE::FlushEvents(everyEvent, 0);
    return choice;
  }
  static Step Move(int v, uint32_t ticks = 2) { return Step{Step::Move, Pt(330, v), 0, ticks}; }
  static Step Wheel(int16_t notches, uint32_t ticks = 2) { return Step{Step::Wheel, Pt(0, 0), notches, ticks}; }
  static Step Up(int v, uint32_t ticks = 2) { return Step{Step::Up, Pt(330, v), 0, ticks}; }
  TM::MenuRef pop = nullptr;
};

TEST_F(TallPopUpTest, EveryEntryCanBeChosen) {
  const int bar = ToolkitScreen::MenuBarHeight();
  const int bottomRow = 900 - 9;     // the middle of the lowest row
  const int arrowBelow = 900 - 9;    // the lower arrow area, while entries lie below
  const int arrowAbove = bar + 9;    // the upper arrow area, while entries lie above
  // Unscrolled, entry 1 lies at the top of the list, just below the menu bar.
  const int rows = (900 - bar) / 18;  // whole rows on the screen
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t entry;  // 0: nothing chosen
  };
  const Case cases[] = {
      {"the first entry, unscrolled", {Move(bar + 9 + 18), Up(bar + 9)}, 1},
      // The last visible row before scrolling holds the lower arrow.
      {"released on the lower arrow area", {Move(arrowBelow), Up(arrowBelow)}, 0},
      {"the row above the lower arrow", {Move(bar + (rows - 2) * 18 + 9), Up(bar + (rows - 2) * 18 + 9)}, rows - 1},
      // Resting long enough on the arrow area scrolls to the end: entry 69
      // then fills the lowest row.
      {"rest on the lower arrow, then the last entry", {Move(arrowBelow), Move(bottomRow - 18, 300), Move(bottomRow), Up(bottomRow)}, 69},
      {"rest on the lower arrow, then the entry above the last", {Move(arrowBelow), Move(bottomRow - 18, 300), Up(bottomRow - 18)}, 68},
      // The wheel turned towards the user (negative) scrolls down.
      {"the wheel, then the last entry", {Move(bottomRow - 18), Wheel(-30), Move(bottomRow), Up(bottomRow)}, 69},
      // Scrolled to the end, the top holds the upper arrow; resting there
      // scrolls back, and the first entry comes under it.
      {"down and up again",
       {Move(arrowBelow), Move(500, 300), Move(arrowAbove), Move(arrowAbove + 18, 300), Move(arrowAbove), Up(arrowAbove)},
       1},
      {"the wheel away from the user, back to the first entry",
       {Move(500), Wheel(-30), Wheel(30), Move(bar + 9), Up(bar + 9)},
       1},
      {"released on the upper arrow area", {Move(500), Wheel(-30), Move(arrowAbove), Up(arrowAbove)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Gesture(c.steps), c.entry ? (30 << 16) | c.entry : 0);
  }
}

// A short rest on the arrow area scrolls a little: the entries move up one
// row every 3 ticks (30 ticks: 10 rows), so the row that showed entry n
// shows entry n + 10.
TEST_F(TallPopUpTest, RestingOnTheArrowScrollsGradually) {
  const int bar = ToolkitScreen::MenuBarHeight();
  const int row20 = bar + 19 * 18 + 9;
  EXPECT_EQ(Gesture({Move(900 - 9), Move(row20, 30), Up(row20)}), (30 << 16) | 30);
  // Moving off the arrow area stops the scrolling: time spent elsewhere
  // does not count.
  EXPECT_EQ(Gesture({Move(900 - 9), Move(row20, 30), Move(row20 + 1, 300), Up(row20)}), (30 << 16) | 30);
}

TEST_F(ToolkitMenusTest, ItemTextsMarksAndCounts) {
  EXPECT_EQ(TM::CountMenuItems(file), 4);
  TM::CheckMenuItem(file, 1, true);
  EXPECT_EQ(TM::GetItemMark(file, 1), TM::checkMark);
  TM::SetMenuItemText(file, 1, "Open \xB5V...");
  char text[8];
  TM::GetMenuItemText(file, 1, text, sizeof text);
  EXPECT_STREQ(text, "Open \xB5V");
  TM::GetMenuItemText(file, 9, text, sizeof text);
  EXPECT_STREQ(text, "");
  // Item 0: the title.
  TM::SetMenuItemText(file, 0, "Data");
  EXPECT_EQ(file->title, "Data");
  TM::GetMenuItemText(file, 0, text, sizeof text);
  EXPECT_STREQ(text, "Data");
  EXPECT_EQ(TM::CountMenuItems(file), 4);
  TM::DeleteMenuItem(file, 2);
  EXPECT_EQ(TM::CountMenuItems(file), 3);
  EXPECT_EQ(TM::GetItemCmd(file, 3), 'Q');
}

}  // namespace
