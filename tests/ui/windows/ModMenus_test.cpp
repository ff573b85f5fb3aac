/*
 * Exercises the menu table against the headless toolkit: handles, item texts and names, enabling,
 * the Quit command, choosing items and deleting menus. A test builds menus through the fixture's
 * helper, gives items procedures, lets AdjustMenus pass the enable state on to the toolkit, and
 * then reads the result back from the toolkit or from the table. Choices are made with command
 * keys or posted mouse events and observed through static variables that the item procedures
 * change. The table, the enable state and the quit procedure are process-wide, so the fixture
 * resets the table around each test, and tests that replace the quit procedure put the standard
 * one back.
 */
#include "ui/windows/ModMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/windows/MacEnv.h"
#include "ui/windows/MacScreen.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using MenuPoint = ToolkitTypes::Point;

int gRuns = 0;
void Count() { ++gRuns; }

class MenuTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitScreen::ScreenConfig config;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ModMenus::ModuleInit();
    ModMenus::InitModule();
    MacEnv::CombinedNames = false;
    TermIO::InitModule();
    // Drops messages from earlier tests and from the set-up, so that a test can count its own
    // lines from index 0.
    NotebookCapture::ClearLines();
    gRuns = 0;
  }
  void TearDown() override {
    // Done while the toolkit still runs, since the table entries point to toolkit menus that Stop
    // frees.
    ModMenus::InitModule();
    MacEnv::CombinedNames = false;
    ToolkitScreen::Stop();
  }
  // Creates a menu, fills it and puts it into the menu bar, in that order. With a full table the
  // handle is 0 and the later calls have no effect.
  static int32_t Menu(const char* title, std::initializer_list<const char*> items) {
    int32_t handle = 0;
    ModMenus::CreateMenu(handle, Strings::CStr::Z(title));
    for (const char* item : items) ModMenus::AppendItem(handle, Strings::CStr::Z(item));
    ModMenus::AppendMenu(handle);
    return handle;
  }
  // Asks the toolkit and not the module's own flags, so a change shows here only after it was
  // passed on. Item 0 stands for the menu title.
  static bool Shown(int32_t handle, int32_t item) {
    return ToolkitMenus::IsMenuItemEnabled(ModMenus::Info[handle].menu, static_cast<int16_t>(item));
  }
  static std::string Name(int32_t handle, int32_t item) {
    char name[80];
    ModMenus::GetItemName(handle, item, name);
    return name;
  }
};

TEST_F(MenuTableTest, HandlesAreHandedOutFrom2AndDuplicateTitlesAreReported) {
  const int32_t a = Menu("Windows", {});
  const int32_t b = Menu("windows", {});
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  // The comparison of titles ignores case. The second menu is still created; the message only
  // names the handle that had the title first.
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "windows is already used as menu[2].");
  // A full table gives handle 0, and calls with it do nothing.
  for (int i = 4; i <= 40; ++i) {
    std::string name(1, 'M');
    name += std::to_string(i);
    Menu(name.c_str(), {});
  }
  // Starts at a value other than 0, so that the check proves CreateMenu wrote the 0.
  int32_t none = 7;
  ModMenus::CreateMenu(none, "Extra");
  EXPECT_EQ(none, 0);
  ModMenus::AppendItem(none, "x");
  EXPECT_EQ(ModMenus::CountItems(none), 0);
}

TEST_F(MenuTableTest, ItemsSeparatorsLiteralTextsAndNames) {
  // The second text begins with a hyphen and so becomes a separator. The third holds characters
  // that the classic Mac AppendMenu call treats as commands, and they must come through literally.
  const int32_t m = Menu("File", {"Open Read Only...", "-never shown", "a;b^c!d<e/f(g)", "Export: Text"});
  EXPECT_EQ(ModMenus::CountItems(m), 4);
  char text[80];
  ModMenus::GetItemText(m, 2, text);
  EXPECT_EQ(std::string(text), "-");
  EXPECT_FALSE(ModMenus::Info[m].selectable[2]);
  char shown[80];
  ToolkitMenus::GetMenuItemText(ModMenus::Info[m].menu, 3, shown, sizeof shown);
  EXPECT_EQ(std::string(shown), "a;b^c!d<e/f(g)");
  EXPECT_EQ(Name(m, 1), "Open Read Only...");
  EXPECT_EQ(Name(m, 2), "");
  // A name ends before an opening parenthesis or a colon: "(g)" is dropped here and ": Text"
  // below, while the other punctuation stays.
  EXPECT_EQ(Name(m, 3), "a;b^c!d<e/f");
  EXPECT_EQ(Name(m, 4), "Export");
  // Item 0 is the title: the bar shows the new one, the name stays.
  ModMenus::SetItemText(m, 0, "QOR8");
  ModMenus::GetMenuText(m, text);
  EXPECT_EQ(std::string(text), "QOR8");
  EXPECT_EQ(ModMenus::Info[m].menu->title, "QOR8");
  EXPECT_EQ(ModMenus::CountItems(m), 4);
  ModMenus::GetMenuName(m, text);
  EXPECT_EQ(std::string(text), "File");
  // Combined names: the menu's name, "_" and the text without punctuation.
  ModMenus::InitModule();
  MacEnv::CombinedNames = true;
  const int32_t c = Menu("File", {"Open Read Only...", "  Save \"As\" [x]+="});
  EXPECT_EQ(Name(c, 1), "File_OpenReadOnly");
  // Blanks, quotes, brackets, plus and equals signs are left out, so the letters that remain run
  // together as "SaveAsx" after "File_".
  EXPECT_EQ(Name(c, 2), "File_SaveAsx");
  // Invalid arguments.
  Strings::Assign(text, "keep");
  // Handle 41 lies past the last one, 40, and leaves the buffer alone; a good handle with an item
  // number out of range empties it.
  ModMenus::GetItemText(41, 1, text);
  EXPECT_EQ(std::string(text), "keep");
  ModMenus::GetItemText(c, 32, text);
  EXPECT_EQ(std::string(text), "");
}

TEST_F(MenuTableTest, EnablingFollowsProceduresFlagsAndTheEnableState) {
  const int32_t m = Menu("Tools", {"A", "B", "C"});
  ModMenus::SetItemProc(m, 1, &Count);
  ModMenus::SetItemProc(m, 2, &Count);
  ModMenus::EnableItem(m, 2, false);
  ModMenus::SetItemProc(m, 3, nullptr);
  // Passes procedures and flags on to the toolkit, which the Shown checks below read.
  ModMenus::AdjustMenus(true);
  EXPECT_TRUE(Shown(m, 1));
  EXPECT_FALSE(Shown(m, 2));  // disabled by EnableItem stays disabled
  EXPECT_FALSE(Shown(m, 3));  // no procedure
  EXPECT_TRUE(Shown(m, 0));
  ModMenus::EnableMenu(m, false);
  ModMenus::AdjustMenus(true);
  EXPECT_FALSE(Shown(m, 0));
  EXPECT_FALSE(ModMenus::GetItemEnabled(m, 1));
  ModMenus::EnableMenu(m, true);
  // DisableAll / ReEnableAll restore exactly the previous state.
  for (int32_t before : {0, 1, 2}) {
    // Each of the three enable states is tried as the starting point, as ReEnableAll has to bring
    // back the saved one and not simply 0.
    ModMenus::EnableState = before;
    int32_t saved = -1;
    ModMenus::DisableAll(saved, true, true);
    EXPECT_EQ(ModMenus::EnableState, 1);
    EXPECT_FALSE(Shown(m, 0));  // the title is off (the items keep their marks)
    ModMenus::ReEnableAll(saved, true);
    EXPECT_EQ(ModMenus::EnableState, before);
  }
  // The loop ends with state 2 restored, in which items are off, so the normal state is set by
  // hand.
  ModMenus::EnableState = 0;
  ModMenus::AdjustMenus(true);
  EXPECT_TRUE(Shown(m, 1));
}

TEST_F(MenuTableTest, HelpMenuKeepsItsTitleInState1AndLosesItemsInState2) {
  const int32_t help = ModMenus::CreateHelpMenu();
  ASSERT_NE(help, 0);
  ModMenus::AppendItem(help, "Show Tooltips");
  ModMenus::SetItemProc(help, 1, &Count);
  int32_t saved = 0;
  ModMenus::DisableAll(saved, true, false);
  EXPECT_TRUE(Shown(help, 0));
  EXPECT_TRUE(Shown(help, 1));
  // Set directly instead of through a second DisableAll, so that saved still holds the state from
  // before the first one.
  ModMenus::EnableState = 2;
  ModMenus::AdjustMenus(false);
  EXPECT_TRUE(Shown(help, 0));
  EXPECT_FALSE(Shown(help, 1));
  ModMenus::ReEnableAll(saved, false);
}

TEST_F(MenuTableTest, QuitGoesLastInTheFileMenuOnce) {
  static int quitRequests = 0;
  // FileMenu has to be set before AddQuitMenu, which appends to that menu: Open is item 1, the
  // separator 2 and Quit 3.
  ModMenus::FileMenu = Menu("File", {"Open"});
  ModMenus::AddQuitMenu(&Count, [] { ++quitRequests; });
  EXPECT_EQ(ModMenus::QuitItem, 3);  // after a separator
  EXPECT_TRUE(ModMenus::IsQuitMenu(ModMenus::FileMenu, 3));
  char key = 0;
  ModMenus::GetCommandKey(ModMenus::FileMenu, 3, key);
  EXPECT_EQ(key, 'Q');
  // AddQuitMenu installed its second argument here, so this call runs the lambda.
  MacEnv::QuitProc();
  EXPECT_EQ(quitRequests, 1);
  // A File menu switched off still runs its last item.
  ModMenus::EnableMenu(ModMenus::FileMenu, false);
  EXPECT_TRUE(ModMenus::GetItemEnabled(ModMenus::FileMenu, 3));
  // A last item named "quit..." is taken as the Quit item.
  ModMenus::InitModule();
  ModMenus::FileMenu = Menu("File", {"quit now"});
  ModMenus::AddQuitMenu(&Count, &Count);
  EXPECT_EQ(ModMenus::CountItems(ModMenus::FileMenu), 1);
  EXPECT_EQ(ModMenus::QuitItem, 1);
  MacEnv::QuitProc = &MacEnv::Terminate;
}

// The application menu of the program's menu bar carries the Quit command:
// no Quit item is added, and the command follows the enable state (off
// while all menus are off, the program's Help items too) and the Quit
// switch. Chosen with its command key as the event source passes it on.
TEST_F(MenuTableTest, ThePlatformQuitCommandFollowsTheEnableStateAndTheQuitSwitch) {
  static int quitRequests = 0;
  quitRequests = 0;
  // The bar has to be installed before AddQuitMenu, which then finds the platform's Quit command
  // and leaves QuitItem at -1.
  MacScreen::InstallMenuBar(MacScreen::LoadMenuBar(MacEnv::kMenuBarId));
  ModMenus::FileMenu = Menu("File", {"Open"});
  ModMenus::AddQuitMenu(&Count, [] { ++quitRequests; });
  ASSERT_EQ(ModMenus::QuitItem, -1);
  EXPECT_EQ(ModMenus::CountItems(ModMenus::FileMenu), 1);
  struct Step {
    const char* what;
    void (*change)(int32_t& saved);
    bool quits;
  };
  // The steps build on each other: each starts from the state the one before left, and ReEnableAll
  // uses the value that the preceding DisableAll stored in saved.
  const std::vector<Step> steps = {
      {"normal", [](int32_t&) {}, true},
      {"all off but Help", [](int32_t& saved) { ModMenus::DisableAll(saved, true, true); }, true},
      {"on again", [](int32_t& saved) { ModMenus::ReEnableAll(saved, true); }, true},
      {"all off", [](int32_t& saved) { ModMenus::DisableAll(saved, false, true); }, false},
      {"on again", [](int32_t& saved) { ModMenus::ReEnableAll(saved, true); }, true},
      {"Quit switched off", [](int32_t&) { ModMenus::EnableQuitMenu(false); }, false},
      {"Quit switched on", [](int32_t&) { ModMenus::EnableQuitMenu(true); }, true},
  };
  int32_t saved = 0;
  for (const Step& step : steps) {
    step.change(saved);
    const int before = quitRequests;
    ModMenus::ProcessMenuKey('q');
    EXPECT_EQ(quitRequests - before, step.quits ? 1 : 0) << step.what;
  }
  MacEnv::QuitProc = &MacEnv::Terminate;
}

TEST_F(MenuTableTest, ChoicesByClickAndCommandKeyRunTheItemProcedure) {
  static int32_t chosen = 0;
  // Handle and item are folded into one number by the procedure below: item 4 of menu 2 gives 204.
  // Item 2 is the separator and gets no procedure.
  const int32_t m = Menu("Edit", {"Undo", "-", "Cut", "Copy"});
  for (int32_t item : {1, 3, 4})
    ModMenus::SetItemProc(m, item, [] { chosen = ModMenus::SelectedMenu * 100 + ModMenus::SelectedItem; });
  ModMenus::SetCommandKey(m, 4, 'C');
  ModMenus::AdjustMenus(true);
  // Command key.
  ModMenus::ProcessMenuKey('c');
  EXPECT_EQ(chosen, m * 100 + 4);
  EXPECT_FALSE(ModMenus::ExecutingMenuProc());
  // A click on item 3 in the menu bar.
  const ToolkitTypes::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(m));
  const int16_t h = static_cast<int16_t>(title.left + 8);
  // The middle of the third item: two full item heights below the title, plus half of one.
  const int16_t v = static_cast<int16_t>(title.bottom + 2 * ToolkitMenus::MenuItemHeight() +
                                         ToolkitMenus::MenuItemHeight() / 2);
  ToolkitEvents::PostMouseDown(MenuPoint{static_cast<int16_t>(title.top + 5), h});
  ToolkitEvents::PostMouseMove(MenuPoint{v, h});
  ToolkitEvents::PostMouseUp(MenuPoint{v, h});
  ToolkitTypes::EventRecord event{};
  // Takes only the mouse-down from the queue; the move and the release stay there for MenuSelect
  // to follow.
  ASSERT_TRUE(ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, event, 0));
  ModMenus::ProcessMenuCommand(ToolkitMenus::MenuSelect(event.where));
  EXPECT_EQ(chosen, m * 100 + 3);
  // Refused by the before procedure, or a separator: nothing runs.
  chosen = 0;
  // Returning false vetoes the choice. The default is put back before the separator is tried, so
  // that the second refusal comes from the item itself.
  ModMenus::BeforeProc = [](int32_t, int32_t) { return false; };
  ModMenus::ExecuteMenuProc(m, 1);
  ModMenus::BeforeProc = &ModMenus::DefBeforeProc;
  ModMenus::ExecuteMenuProc(m, 2);
  EXPECT_EQ(chosen, 0);
}

TEST_F(MenuTableTest, DeleteMenuRemovesSubmenusFirst) {
  const int32_t m = Menu("Main", {"Sub"});
  int32_t sub = Menu("Inner", {"x"});
  int32_t inner = Menu("Deeper", {"y"});
  ModMenus::AttachMenu(sub, m, 1);
  ModMenus::AttachMenu(inner, sub, 1);
  EXPECT_TRUE(ModMenus::IsHiarchical(m, 1));
  EXPECT_TRUE(ModMenus::GetItemEnabled(m, 1));  // the item counts as having a procedure
  // DeleteMenu sets its argument to 0, so a copy is passed and m stays usable as an index below.
  int32_t handle = m;
  ModMenus::DeleteMenu(handle);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(ModMenus::Info[sub].menu, nullptr);
  EXPECT_EQ(ModMenus::Info[inner].menu, nullptr);
  EXPECT_EQ(ModMenus::CountItems(m), 0);
  int32_t again = 0;
  ModMenus::CreateMenu(again, "Reused");
  // The freed entry is handed out again, so an old copy of a handle may come to mean another menu.
  EXPECT_EQ(again, m);
}

}  // namespace
