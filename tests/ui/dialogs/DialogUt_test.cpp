// Window helpers: the shortcut-key file written and read back, its backup
// names, the Edit menu's standard keys as comments, hiding items by
// mirroring, nested update blocks and the configured dialog font.
#include "ui/dialogs/DialogUt.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "records/StimBase.h"
#include "shell/MainMenus.h"
#include "config/Setup.h"
#include "shell/WindowSwitch.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace frametest;

// Checks the window helpers against real files and the program's global state. The fixture adds an
// Edit and a Tools menu with shortcuts to the all-kinds dialog and points the key file at a
// temporary folder. The key file tests follow one path: SaveKeys writes the shortcuts, the test
// clears them in memory, and LoadKeys has to bring them back. The window switch tests also change
// the shared function-key table and menu numbers, so they save the table first and restore it at
// the end. ReadAll gives an empty string for a file that cannot be opened.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DialogUtTest : public AllKindsFixture {
 protected:
  void SetUp() override {
    AllKindsFixture::SetUp();
    ModMenus::InitModule();
    folder = frametest::TempFolder() + "keys/";
    // Leftovers of an earlier run would shift the backup names, so the key file and the names k00
    // to k02 are removed first. A file that does not exist is no error here.
    std::remove((folder + "Torvane.key").c_str());
    for (int n = 0; n < 3; ++n) std::remove((folder + "Torvane.k0" + std::to_string(n)).c_str());
    std::string mk = "mkdir -p " + folder;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    // Folder and program name together make up the key file's path, keys/Torvane.key, so both are
    // set before any test asks for it.
    Strings::AssignStd(Setup::Settings.CommonPath, folder);
    Strings::Assign(StimBase::ProgramName, "Torvane");
    ModMenus::CreateMenu(edit, "Edit");
    for (const char* t : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"}) ModMenus::AppendItem(edit, Strings::CStr::Z(t));
    ModMenus::AppendMenu(edit);
    ModMenus::EditMenu = edit;
    ModMenus::SetCommandKey(edit, 1, 'Z');
    ModMenus::SetCommandKey(edit, 4, 'C');
    ModMenus::SetCommandKey(edit, 6, 'B');
    ModMenus::CreateMenu(tools, "Tools");
    ModMenus::AppendItem(tools, "Measure");
    ModMenus::AppendMenu(tools);
    ModMenus::SetCommandKey(tools, 1, 'M');
  }
  std::string folder;
  int32_t edit = 0, tools = 0;
};

TEST_F(DialogUtTest, TheKeyFileReadsBackEveryShortcut) {
  ASSERT_TRUE(DialogUt::SaveKeys());
  const std::string text = ReadAll(DialogUt::KeyFileName());
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("MACRO-FILE 900", 0), 0u);
  EXPECT_NE(text.find(";     the standard keys should not be changed:"), std::string::npos);
  EXPECT_NE(text.find("; @  Edit"), std::string::npos);  // Undo and Copy are comments
  EXPECT_NE(text.find("  @  Edit"), std::string::npos);  // Clear is not
  EXPECT_NE(text.find("; All -> All Kinds"), std::string::npos);
  // Items are listed from the highest number down.
  EXPECT_LT(text.find("All  Cancel"), text.find("All  OK"));

  // Forget the keys, then load the file.
  DialogItem& check = all.d[kCheck];
  DialogItem& list = all.d[kList];
  // A key code of 0 means no shortcut. The list has two, one for each direction, and both are
  // cleared.
  check.keyCode = 0;
  list.keyCode = 0;
  list.part.list.decKeyCode = 0;
  ModMenus::SetCommandKey(tools, 1, 0);
  // A table of its own keeps this load away from the program's function keys.
  int32_t fkeys[32] = {};
  ASSERT_TRUE(MacrosTools::LoadKeys(Strings::CStr::Of(DialogUt::KeyFileName()), fkeys, 32, true));
  EXPECT_EQ(check.keyCode, KeyCharacter);
  EXPECT_EQ(check.keyChar, 'K');
  EXPECT_TRUE(check.anyModifier);
  EXPECT_EQ(list.keyChar, '+');
  EXPECT_EQ(list.part.list.decKeyChar, '-');
  char key = 0;
  ModMenus::GetCommandKey(tools, 1, key);
  EXPECT_EQ(key, 'M');
}

// An item name is padded to 24 characters before its key; a longer name is
// still set apart from "Key", so the line names the item when it is loaded.
TEST_F(DialogUtTest, LongItemNamesKeepTheirShortcutsInTheKeyFile) {
  DialogItem& check = all.d[kCheck];
  // The names have 17, 23 and 31 characters: below the column, just filling it with one blank, and
  // beyond it.
  for (const std::string name : {"CheckWithName17ch", "CheckWithALongName23chr", "CheckBoxWithAMuchLongerName31ch"}) {
    Strings::AssignStd(check.name, name);
    ModDialogUt::SetCommandKey(all.d.record, kCheck, KeyCharacter, 'K', ModCommand, true, true);
    ASSERT_TRUE(DialogUt::SaveKeys());
    const std::string text = ReadAll(DialogUt::KeyFileName());
    const size_t at = text.find("  All  " + name);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t key = text.find("Key ", at);
    ASSERT_NE(key, std::string::npos);
    // The 7 skips "  All  " to the start of the name. The distance to "Key" is then 24 for 17
    // characters, 24 for 23 (23 + 1), and 32 for 31, where a fixed column would leave no blank.
    EXPECT_EQ(key - (at + 7), std::max<size_t>(24, name.size() + 1)) << name;
    // Code and character are both cleared, so both must come from the file.
    check.keyCode = 0;
    check.keyChar = 0;
    int32_t fkeys[32] = {};
    ASSERT_TRUE(MacrosTools::LoadKeys(Strings::CStr::Of(DialogUt::KeyFileName()), fkeys, 32, true));
    EXPECT_EQ(check.keyCode, KeyCharacter) << name;
    EXPECT_EQ(check.keyChar, 'K') << name;
    // From the second round on SaveKeys finds the previous key file and moves it to a backup name;
    // removing the backups leaves the names free for the next round.
    for (int n = 0; n < 3; ++n) std::remove((folder + "Torvane.k0" + std::to_string(n)).c_str());
  }
}

// The function-key table holds one entry per switch target; the targets'
// items follow other items in the Windows menu (target 0 is item 3 here).
TEST_F(DialogUtTest, WindowSwitchItemsAreListedWithTheirFunctionKeys) {
  int32_t windows = 0;
  ModMenus::CreateMenu(windows, "Windows");
  for (const char* t : {"Close Front Window", "-"}) ModMenus::AppendItem(windows, Strings::CStr::Z(t));
  ModMenus::AppendMenu(windows);
  MainMenus::MainMenu = windows;
  WindowSwitch::ModuleInit();
  WindowSwitch::InitModule();
  // The switch procedures are passed as lambdas without captures, which can still use a static. It
  // outlives the test, hence the clear.
  static std::vector<int32_t> switched;
  switched.clear();
  WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, [] { switched.push_back(0); });
  WindowSwitch::SetSwitchProc(1, "Notebook", nullptr, [] { switched.push_back(1); });
  WindowSwitch::AppendSwitchMenu();
  // Two items are in the menu already, so target 0 becomes item 3 and target 1 item 4.
  ASSERT_EQ(WindowSwitch::FirstSwitchItem, 3);
  // The table belongs to the whole program; this copy is put back at the end.
  const auto savedKeys = std::to_array(StimBase::State.FunctionKeys);
  for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
  StimBase::State.FunctionKeys[0] = 5;  // Oscilloscope: F5; the Notebook has none
  WindowSwitch::AssignFunctionKeys();
  ASSERT_TRUE(DialogUt::SaveKeys());
  const std::string text = ReadAll(DialogUt::KeyFileName());
  const size_t osci = text.find("\"Oscilloscope\"");
  ASSERT_NE(osci, std::string::npos) << text;
  // The newline is part of the comparison, so a longer number such as F50 would not pass for F5.
  EXPECT_EQ(text.substr(text.find("Key ", osci), 7), "Key F5\n");
  EXPECT_EQ(text.find("Notebook"), std::string::npos);
  EXPECT_EQ(text.find("Close Front Window"), std::string::npos);

  // Loaded at the next start, F5 switches to the Oscilloscope again.
  auto loadAndPress = [&](int32_t key) {
    // The table is emptied first, so any key found afterwards was read from the file.
    for (int32_t& k : StimBase::State.FunctionKeys) k = 0;
    EXPECT_TRUE(MacrosTools::LoadKeys(Strings::CStr::Of(DialogUt::KeyFileName()), StimBase::State.FunctionKeys, 32,
                                      true));
    switched.clear();
    // Function key n arrives as code 24 + n, so F5 is 29. ExecFunctionKey takes the code by
    // reference and needs a variable.
    uint8_t code = static_cast<uint8_t>(24 + key);
    EXPECT_TRUE(WindowSwitch::ExecFunctionKey(code));
    return switched;
  };
  EXPECT_EQ(loadAndPress(5), std::vector<int32_t>{0});
  // The key belongs at the target's index, 0. Entry 2 would be hit if the item number 3 were taken
  // as the position in the table.
  EXPECT_EQ(StimBase::State.FunctionKeys[0], 5);
  EXPECT_EQ(StimBase::State.FunctionKeys[1], 0);
  EXPECT_EQ(StimBase::State.FunctionKeys[2], 0);
  // A key file written by hand gives the key to the target it names.
  std::ofstream(DialogUt::KeyFileName()) << "MACRO-FILE 900\n\n  @  Windows          \"Notebook\"  Key F7\n";
  // The temporary stream above closes at the end of its statement, so the file is complete before
  // it is loaded. F7 is sent as 31 and must reach target 1.
  EXPECT_EQ(loadAndPress(7), std::vector<int32_t>{1});
  std::copy(savedKeys.begin(), savedKeys.end(), StimBase::State.FunctionKeys);
  MainMenus::MainMenu = 0;
  WindowSwitch::FirstSwitchItem = 0;
  WindowSwitch::InitModule();
}

// A switch item's key comes back to its target with combined names too (the
// line names the item as the loader finds it), and after the window renamed
// its target.
TEST_F(DialogUtTest, SwitchItemKeysLoadBackInBothNameModesAndAfterARename) {
  struct Case {
    bool combined;
    const char* rename;
  };
  const auto savedKeys = std::to_array(StimBase::State.FunctionKeys);
  // The four cases pair both name modes with and without a rename.
  for (const Case c : {Case{false, nullptr}, Case{true, nullptr}, Case{false, "Notes"}, Case{true, "Notes"}}) {
    SCOPED_TRACE(std::string(c.combined ? "combined" : "id names") + (c.rename != nullptr ? ", renamed" : ""));
    MacEnv::CombinedNames = c.combined;
    // The macro tools are initialised again after each change of CombinedNames, here and when the
    // flag is reset at the end.
    MacrosTools::InitModule();
    int32_t windows = 0;
    ModMenus::CreateMenu(windows, "Windows");
    // One item goes ahead of the targets, so the Notebook is item 3 of the menu but entry 1 of the
    // table.
    ModMenus::AppendItem(windows, "Close Front Window");
    ModMenus::AppendMenu(windows);
    MainMenus::MainMenu = windows;
    WindowSwitch::ModuleInit();
    WindowSwitch::InitModule();
    static std::vector<int32_t> switched;
    WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, [] { switched.push_back(0); });
    WindowSwitch::SetSwitchProc(1, "Notebook", nullptr, [] { switched.push_back(1); });
    WindowSwitch::AppendSwitchMenu();
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
    StimBase::State.FunctionKeys[1] = 6;
    // The rename comes after the item is in the menu and before the save, so the file has to carry
    // a name that the loader can still match to target 1.
    if (c.rename != nullptr) WindowSwitch::ChangeItemText(1, Strings::CStr::Z(c.rename));
    WindowSwitch::AssignFunctionKeys();
    // With the old file gone, SaveKeys has nothing to back up, and the four rounds do not use up
    // backup names.
    std::remove(DialogUt::KeyFileName().c_str());
    ASSERT_TRUE(DialogUt::SaveKeys());
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
    ASSERT_TRUE(MacrosTools::LoadKeys(Strings::CStr::Of(DialogUt::KeyFileName()), StimBase::State.FunctionKeys, 32,
                                      true));
    EXPECT_EQ(StimBase::State.FunctionKeys[1], 6) << ReadAll(DialogUt::KeyFileName());
    switched.clear();
    uint8_t f6 = 24 + 6;
    EXPECT_TRUE(WindowSwitch::ExecFunctionKey(f6));
    EXPECT_EQ(switched, std::vector<int32_t>{1});
    // Starts the menus over before the next round creates its own Windows menu.
    ModMenus::InitModule();
  }
  MacEnv::CombinedNames = false;
  MacrosTools::InitModule();
  std::copy(savedKeys.begin(), savedKeys.end(), StimBase::State.FunctionKeys);
  MainMenus::MainMenu = 0;
  WindowSwitch::FirstSwitchItem = 0;
  WindowSwitch::InitModule();
}

TEST_F(DialogUtTest, AnOldKeyFileGoesToTheFirstFreeBackupName) {
  // Each file holds its own name as its text, so the contents show afterwards which file ended up
  // where.
  for (const char* n : {"Torvane.key", "Torvane.k00", "Torvane.k01"}) std::ofstream(folder + n) << n;
  ASSERT_TRUE(DialogUt::SaveKeys());
  EXPECT_EQ(ReadAll(folder + "Torvane.k00"), "Torvane.k00");
  EXPECT_EQ(ReadAll(folder + "Torvane.k01"), "Torvane.k01");
  // k00 and k01 are taken and must keep their contents; the old key file goes to k02, and a new
  // one takes its place.
  EXPECT_EQ(ReadAll(folder + "Torvane.k02"), "Torvane.key");
  EXPECT_EQ(ReadAll(folder + "Torvane.key").rfind("MACRO-FILE", 0), 0u);
}

TEST_F(DialogUtTest, ItemsHideByMirroring) {
  DialogItem it{};
  it.rect = TT::Rect{0, 10, 20, 50};
  // Hiding swaps and negates the two sides: left 10 and right 50 become -50 and -10. The width
  // stays 40 and left stays below right.
  DialogUt::MoveHideIcon(it, false);
  EXPECT_EQ(it.rect.left, -50);
  EXPECT_EQ(it.rect.right, -10);
  // Hiding a hidden item must change nothing; mirroring it once more would bring it back into
  // view.
  DialogUt::MoveHideIcon(it, false);
  EXPECT_EQ(it.rect.left, -50);
  DialogUt::MoveHideIcon(it, true);
  EXPECT_EQ(it.rect.left, 10);
  EXPECT_EQ(it.rect.right, 50);
}

TEST_F(DialogUtTest, UpdateBlocksNest) {
  ModDialogLoop::AllowAsyncUpdates = true;
  bool outer = false, inner = false;
  // Each block keeps the state it found in the caller's variable: `outer` gets true, `inner` gets
  // false. Restoring `inner` therefore leaves updates blocked, and the blocks must be undone in
  // reverse order.
  DialogUt::BlockAsyncUpdates(outer);
  DialogUt::BlockAsyncUpdates(inner);
  DialogUt::RestoreAsyncUpdates(inner);
  EXPECT_FALSE(ModDialogLoop::AllowAsyncUpdates);
  DialogUt::RestoreAsyncUpdates(outer);
  EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates);
}

TEST_F(DialogUtTest, TheDialogFontScalesEveryItem) {
  // Item 0 carries the size of the window itself, against which the configured size is measured.
  all.d[0].size = 10;
  DialogItem& it = all.d[kDrag];
  it.size = 9;
  it.textBase = 14;
  Setup::Settings.DialogFont = 3;
  Setup::Settings.DialogFontSize = 12;
  DialogUt::SetFont(all.d.record, nullptr);
  // 9 * 12 / 10 is 10.8 and must be rounded to 11; cutting it off would give 10. The text base
  // does not follow that ratio, which would give 16.8, but moves down by 1.
  EXPECT_EQ(it.size, 11);
  EXPECT_EQ(it.textBase, 15);
  EXPECT_EQ(it.font, 3);
  // The window takes on the new size, so a further call would start from 12 and scale by 1.
  EXPECT_EQ(all.d[0].size, 12);
  // A window size of 0 divides nothing.
  all.d[0].size = 0;
  DialogUt::SetFont(all.d.record, nullptr);
  // Without a usable ratio the item keeps the 11 from the first call.
  EXPECT_EQ(it.size, 11);
}

}  // namespace
