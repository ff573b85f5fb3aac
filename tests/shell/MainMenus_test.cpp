// The menu bar: what each edition builds, the enabling and check-mark rules
// for the open data file and the settings, the item commands (display
// toggles, export options, trace pair, separators, Notebook digits, marked
// targets), the protocol items, the key file, and the quit check with its
// questions answered by script.
#include "protocols/editor/ProtProcs.h"
#include "shell/MainMenus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IOFiles.h"
#include "platform/HostSystem.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Shell.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/MenuProcs.h"
#include "shell/TvnInitialize.h"
#include "shell/WindowSwitch.h"
#include "export/Export.h"
#include "replay/TreeProcs.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "tests/shell/MenuPickSupport.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermWindow.h"

namespace {

// The exports the menus asked for, in place of the exports themselves: a
// printout (the printer format) or an export, with the Replay flags in force.
std::vector<std::string>& Exports() {
  // The list is a local static, built on first use and kept for the whole run, so calls from an
  // earlier test stay in it. A test clears it before it installs RecordExport.
  static std::vector<std::string> calls;
  return calls;
}
// Stands in for the export through Export::Replacement. It notes the flags at the moment of the
// call, so a flag set too late or cleared too early shows up in the text. With format 4 and
// OnlyMarked and MarkedIteration set it records "Export::DoPrint marked children".
bool RecordExport() {
  std::string call = Setup::Settings.ExportTarget == 4 ? "Export::DoPrint" : "Export::DoExport";
  const StimBase::StateRecord& state = StimBase::State;
  if (state.OnlyMarked) call += " marked";
  if (state.MarkedIteration) call += " children";
  if (state.ExportFull) call += " full";
  Exports().push_back(call);
  return true;
}

using V = std::vector<std::string>;

// The buffer starts zeroed, so the result is an empty string if nothing is written into it.
std::string Text(int32_t menu, int32_t item) {
  char text[ModMenus::kNameLength] = {};
  ModMenus::GetItemText(menu, item, text);
  return text;
}

// Menu items count from 1, so element 0 of the result is item 1. Comparisons with the end of the
// list hold whatever the number of items before it.
V Texts(int32_t menu) {
  V out;
  for (int32_t i = 1; i <= ModMenus::CountItems(menu); ++i) out.push_back(Text(menu, i));
  return out;
}

// Finds the first item with exactly this text, leading blanks included: "  Show Target" and "Show"
// are different items. A missing item is recorded as a failure but does not stop the test, and
// callers go on with index 0.
int32_t Item(int32_t menu, const std::string& text) {
  for (int32_t i = 1; i <= ModMenus::CountItems(menu); ++i) {
    if (Text(menu, i) == text) return i;
  }
  ADD_FAILURE() << "no item \"" << text << "\"";
  return 0;
}

// The item's own enable flag (the menu's state aside).
bool On(int32_t menu, const std::string& text) { return ModMenus::Info[menu].enabled[Item(menu, text)]; }
// The check mark as the menu holds it now. It follows a setting changed directly only after
// MainMenus::Update, while the item commands bring it along themselves.
bool Checked(int32_t menu, const std::string& text) { return ModMenus::GetItemChecked(menu, Item(menu, text)); }
// Runs the item's command by its number, without a mouse click. This exercises the command itself;
// menutest::Pick is the way through the menu bar.
void Choose(int32_t menu, const std::string& text) { ModMenus::ExecuteMenuProc(menu, Item(menu, text)); }

// The Display menu's "Auto Show" carries the command key "A", and pressing
// it toggles the setting.
void ExpectAutoShowOnKeyA(int32_t display) {
  // Zero is also the value the tests use to take a command key away, so a key that was not loaded
  // fails the comparison with 'A'.
  char key = 0;
  ModMenus::GetCommandKey(display, Item(display, "Auto Show"), key);
  EXPECT_EQ(key, 'A');
  // Compared with the value before the key press, so the check works from either state. It leaves
  // the setting toggled, which matters to a caller that reads AutoShow afterwards.
  const bool before = Setup::Settings.AutoShow;
  ModMenus::ProcessMenuKey('A');
  EXPECT_NE(Setup::Settings.AutoShow, before);
}

std::string MenuTitle(int32_t menu) {
  char text[ModMenus::kNameLength] = {};
  ModMenus::GetMenuText(menu, text);
  return text;
}

// Titles of the menus in the bar (submenus are not inserted into it).
V BarMenus() {
  V out;
  // Walks the handles in rising order and skips those without a menu. Submenus hold handles too,
  // so a caller that wants just the bar has to filter the titles, as the edition test does.
  for (int32_t h = 2; h <= ModMenus::kMaxMenus; ++h) {
    if (ModMenus::Info[h].menu != nullptr) out.push_back(MenuTitle(h));
  }
  return out;
}

// The names of the saves the quit check ran, in the order it ran them. Being shared by the whole
// program, it is emptied in SetUp and again by tests that quit more than once.
std::vector<std::string> saves;
// What each recorded save reports, under the same index as RecordSave's N. A test sets one entry
// to false to play a failing save.
bool saveResult[5] = {true, true, true, true, true};
template <int N>
bool RecordSave() {
  // The index is a template argument because the entries of QuitSaves take no data of their own:
  // each save needs its own function. N must stay within 0 to 4, the size of this table and of
  // saveResult.
  static const char* const names[5] = {"pool", "protocols", "analysis", "solutions", "configuration"};
  // Recorded before the result is returned, so a failing save appears in the list as well. With
  // index 1 failing, the list ends with "protocols".
  saves.push_back(names[N]);
  return saveResult[N];
}

// Gives each test freshly initialised modules, recording quit saves and a program state with no
// file, no modified pool and nothing locked. The state lives in globals, so whatever a test
// changes beyond what TearDown puts back it has to restore itself.
class MenuBarTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    // The framework comes up first and goes down last; the modules initialised below rely on it.
    FrameworkFixture::SetUp();
    ASSERT_TRUE(Shell::InitializeVariables());
    MenuProcs::ModuleInit();
    SetupProcs::InitSettings(false);
    ModMenus::InitModule();
    TermWindow::InitModule();
    MainMenus::InitModule();
    // Empties the hooks to the rest of the program. A test that needs one, such as ExecProtocol or
    // AssignFunctionKeys, sets it after this point.
    MainMenus::Calls = {};
    // Replaces the five real saves, in the order the quit check runs them, so quitting in a test
    // writes no files. Tests of the real saves call ResetQuitSaves first.
    MainMenus::QuitSaves = {&RecordSave<0>, &RecordSave<1>, &RecordSave<2>, &RecordSave<3>, &RecordSave<4>};
    saves.clear();
    for (bool& r : saveResult) r = true;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    StimBase::StateRecord& state = StimBase::State;
    // A copy of the whole state, taken before the resets below, from which TearDown returns chosen
    // fields.
    saved = state;
    state.ProgramStatus = StimBase::StatusRunning;
    state.TestDovurState = 0;
    state.GlpMode = state.SetupReadOnly = state.UserActionsDisabled = false;
    state.PoolModified = state.PoolReadOnly = state.ProtReadOnly = false;
    state.MethodsModified = state.MethodsReadOnly = state.SolutionsModified = state.SolutionsReadOnly = false;
    state.OnlyMarked = state.MarkedIteration = state.ExportFull = false;
    state.DataFile.RefSeries = nullptr;
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    // VerifyShutdown and QuitProc set this flag when the program is to end. It is cleared here and
    // in TearDown, so one test's quit is not taken for another's.
    MacEnv::Terminated = false;
  }
  // Undoes changes to globals that outlive the test. Just part of the saved state is copied back:
  // FunctionKeys, TraceDisplay and the read-only flags of the pools, for example, are left as the
  // test left them.
  void TearDown() override {
    StimBase::StateRecord& state = StimBase::State;
    state.DataFile.DataFileRec.isOpen = false;
    state.DataFile.TempFileRec.isOpen = false;
    state.DataFile.Writable = false;
    // Tests may point this at a record on their own stack or in a tree already shut down, so it
    // must not survive them.
    state.DataFile.RefSeries = nullptr;
    // The range shown: a later test's stored settings take it.
    state.DisplayStart = saved.DisplayStart;
    state.DisplayEnd = saved.DisplayEnd;
    state.XCorrection = saved.XCorrection;
    state.ProgramStatus = saved.ProgramStatus;
    state.GlpMode = saved.GlpMode;
    state.SetupReadOnly = saved.SetupReadOnly;
    state.UserActionsDisabled = false;
    state.PoolModified = state.MethodsModified = state.SolutionsModified = false;
    // Tests put lambdas here that answer from their own static lists; left in place, they would
    // answer a later test's question.
    MenuProcs::AskTracePair = &MenuProcs::DefaultAskTracePair;
    MainMenus::ResetQuitSaves();
    MainMenus::ResetCalls();
    MainMenus::InitModule();
    TermWindow::InitModule();
    ModMenus::InitModule();
    ModDialogTools::ConfigMode = 2;
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
    MacEnv::Terminated = false;
    // This takes the buffer heap away, so the pointers into it are cleared right after it and
    // nothing here may use them in between.
    FrameworkFixture::TearDown();
    // The Notebook's buffer, window and terminal, and the text edited last,
    // go with the buffer heap.
    Shell::List = nullptr;
    EditState::SetDefaults();
    EditState::ListConsole = nullptr;
  }
  // Sets the edition before the menus are built, since the edition decides which ones exist. Kinds
  // are 0 acquisition, 1 analysis, 2 potentiostat and 3 chart recorder. A failed assertion leaves
  // just this function, and the test that called it runs on.
  static void Build(uint8_t kind, bool amplifierOnly) {
    StimBase::ProgramKind = kind;
    StimBase::AmplOnly = amplifierOnly;
    ASSERT_TRUE(MainMenus::InstallMenus());
  }
  // A data file in the given state, without a file behind it.
  static void OpenFile(bool modify, bool native = true, bool deleted = false) {
    // Fills in the fields the menus read from the file handle, all of them before the two updates,
    // because the enabling is worked out during the update and does not follow later changes.
    TreeHandle& h = StimBase::State.DataFile;
    h.DataFileRec.isOpen = true;
    h.Writable = modify;
    h.NativeOrder = native;
    h.NeedsCompaction = deleted;
    h.AnalysisFile = false;
    MainMenus::UpdateFileMenu();
    MainMenus::Update();
  }
  StimBase::StateRecord saved{};
};

// Builds the five editions one after the other in the same process and compares the bar, the
// length of the menus and the positions other code relies on.
TEST_F(MenuBarTest, EachEditionBuildsItsMenus) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool amplifierOnly;
    V bar;
    const char* firstFileItem;
    int32_t replayItems;
    bool leakItems;
  };
  // The amplifier-only row has no File menu and so no first file item. Its null pointer and zero
  // counts are not read, because the loop leaves that row early.
  const Case cases[] = {
      {"acquisition", 0, false, {"File", "Edit", "Windows", "Replay", "Display", "Notebook", "Protocols"}, "New...",
       30, true},
      {"analysis", 1, false, {"File", "Edit", "Windows", "Replay", "Display", "Notebook", "Protocols"},
       "Modify Analysis...", 30, true},
      {"potentiostat", 2, false, {"File", "Edit", "Windows", "Replay", "Display", "Notebook", "Protocols"}, "New...",
       30, false},
      {"chart recorder", 3, false, {"File", "Edit", "Windows", "Replay", "Display", "Notebook", "Protocols"},
       "New...", 29, false},
      {"amplifier only", 0, true, {"Edit", "Windows", "Notebook"}, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the menus of the edition before. Their handles would otherwise still be found by
    // BarMenus, and those of menus the next edition lacks would not be 0.
    ModMenus::InitModule();
    TermWindow::InitModule();
    MainMenus::InitModule();
    // Cleared so that the comparison after Build shows that building the menus installs the quit
    // procedure, not that an earlier pass had done so.
    MacEnv::QuitProc = nullptr;
    Build(c.kind, c.amplifierOnly);
    // Submenus are made too, but only these are in the bar.
    V bar;
    for (const std::string& t : BarMenus()) {
      if (t == "File" || t == "Edit" || t == "Windows" || t == "Replay" || t == "Display" || t == "Notebook" ||
          t == "Protocols") {
        bar.push_back(t);
      }
    }
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(MacEnv::QuitProc, &MainMenus::SystemShutdown);
    // Kept in one variable because the checks below build a list from two iterators, and both must
    // belong to the same vector.
    const V notebook = Texts(TermWindow::Menu);
    if (c.amplifierOnly) {
      // Handle 0 means the menu was not built. Code that works with these handles has to expect it
      // in this edition.
      EXPECT_EQ(ModMenus::FileMenu, 0);
      EXPECT_EQ(MainMenus::ReplayMenu, 0);
      EXPECT_EQ(MainMenus::DisplayMenu, 0);
      EXPECT_EQ(MainMenus::ProtocolMenu, 0);
      EXPECT_EQ(V(notebook.end() - 2, notebook.end()), (V{"-", "Scientific Notation"}));
      continue;
    }
    EXPECT_EQ(Text(ModMenus::FileMenu, 1), c.firstFileItem);
    EXPECT_EQ(Text(ModMenus::FileMenu, 18), "Page Properties Traces...");
    EXPECT_EQ(ModMenus::CountItems(MainMenus::ReplayMenu), c.replayItems);
    EXPECT_EQ(Text(MainMenus::ReplayMenu, c.replayItems), "  Delete Target");
    const V display = Texts(MainMenus::DisplayMenu);
    EXPECT_EQ(std::count(display.begin(), display.end(), "Show Leak Traces"), c.leakItems ? 1 : 0);
    EXPECT_EQ(std::count(display.begin(), display.end(), "Subtract Leak Traces"), c.leakItems ? 1 : 0);
    EXPECT_EQ(display.back(), "Show Tree Info");
    EXPECT_EQ(V(notebook.end() - 3, notebook.end()), (V{"-", "Scientific Notation", "Auto Store"}));
    // Three items come before the protocols and 28 places are kept for them: the first is item 4
    // and the last is 4 + 28 - 1 = 31.
    EXPECT_EQ(ModMenus::CountItems(MainMenus::ProtocolMenu), 31);
    EXPECT_EQ(MainMenus::FirstExecuteIndex, 4);
    // Without the marker file: 5 formats, separator, 4 time items, separator, 6 Igor items.
    EXPECT_EQ(ModMenus::CountItems(MainMenus::ExpTargetMenu), 17);
    // The positions follow from the layout: 5 formats and a separator put the first time item at
    // 7, and 4 time items and another separator put the next group at 12. Its 6 items end at 17.
    EXPECT_EQ(MainMenus::TimeModeIndex, 7);
    EXPECT_EQ(MainMenus::IgorModeIndex, 12);
    EXPECT_EQ(MainMenus::IgorLastModeIndex, 17);
    // Index 0 stands for an item that does not exist, since items count from 1.
    EXPECT_EQ(MainMenus::BravikTracesIndex, 0);
  }
}

// An optional export format exists when a marker file lies in the current folder while the menus
// are built. The test follows its menu items, their enabling and the names other modules read.
TEST_F(MenuBarTest, TheVersion8FormatNeedsItsMarkerFile) {
  const std::string folder = frametest::TempFolder() + "marker/";
  std::filesystem::create_directories(folder);
  // The temporary stream closes the file at the end of this statement, so the file is complete
  // before the menus are built.
  std::ofstream(folder + "BravikExport.On").put('\n');
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(folder)));
  // The stored trace pair appears in the text of the item that sets it, here as "(2,0)". Target 5
  // is the optional format itself.
  Setup::Settings.ExpTrace1 = 2;
  Setup::Settings.ExpTrace2 = 0;
  Setup::Settings.ExportTarget = 5;
  Build(2, false);
  // Removed as soon as the menus exist: the items stay, and a later build in the same folder does
  // not find the marker.
  std::remove((folder + "BravikExport.On").c_str());
  const int32_t m = MainMenus::ExpTargetMenu;
  // Three more than the 17 items without the marker. The extra format is item 6, behind the five
  // standard ones, and the item for its traces comes last, as item 20.
  EXPECT_EQ(ModMenus::CountItems(m), 20);
  EXPECT_EQ(Text(m, 6), "PotBravik v8.6");
  EXPECT_EQ(MainMenus::BravikTracesIndex, 20);
  MainMenus::Update();
  // The text with the numbers is written by Update, so it is read after that call.
  EXPECT_EQ(Text(m, 20), "Set PotBravik v8.6 Traces (2,0)");
  EXPECT_TRUE(ModMenus::Info[m].enabled[20]);
  EXPECT_TRUE(ModMenus::GetItemChecked(m, 6));
  // The lookup is the real check here: Item reports a failure when no Replay item carries this
  // text.
  EXPECT_EQ(Text(MainMenus::ReplayMenu, Item(MainMenus::ReplayMenu, "Export Format: PotBravik v8.6")),
            "Export Format: PotBravik v8.6");
  // With another format in force the trace item stays in the menu but is disabled.
  Setup::Settings.ExportTarget = 1;
  MainMenus::Update();
  EXPECT_FALSE(ModMenus::Info[m].enabled[20]);
  // The format's names as other modules read them; empty once the marker is gone.
  EXPECT_STREQ(MainMenus::BravikV8Format, "PotBravik v8.6");
  EXPECT_STREQ(MainMenus::SetBravikV8Format, "Set PotBravik v8.6 Traces");
  // The second build finds no marker and must empty both names again, so that other modules do not
  // offer a format the menu lacks.
  Build(0, false);
  EXPECT_STREQ(MainMenus::BravikV8Format, "");
  EXPECT_STREQ(MainMenus::SetBravikV8Format, "");
}

TEST_F(MenuBarTest, AStoredVersion8TargetWithoutTheMarkerChecksNoFormat) {
  // The setting can outlive the marker file that made the format available. Number 5 then matches
  // no item, and the menu must not mark a neighbour in its place.
  Setup::Settings.ExportTarget = 5;
  Build(0, false);
  MainMenus::Update();
  for (int32_t n = 1; n <= 5; ++n) EXPECT_FALSE(ModMenus::GetItemChecked(MainMenus::ExpTargetMenu, n)) << n;
  // Item 12 of the Replay menu shows the current format. Without a name the text ends after the
  // blank.
  EXPECT_EQ(Text(MainMenus::ReplayMenu, 12), "Export Format: ");
  const int32_t mode = MainMenus::ExpModeMenu;
  EXPECT_TRUE(On(mode, "Traces"));
  for (const char* item : {"Stimulus", "Analysis - Graphs", "Analysis - Notebook"}) EXPECT_FALSE(On(mode, item)) << item;
}

// Puts the file handle into the states a file can have and compares the enabling of the File,
// Replay and Import menus.
TEST_F(MenuBarTest, FileStateDecidesTheEnabling) {
  Build(0, false);
  const int32_t file = ModMenus::FileMenu, replay = MainMenus::ReplayMenu;
  struct Case {
    const char* name;
    // The first five flags describe the file and the program, the other seven the expected
    // enabling. All of them are positional in the rows below, so a new field has to go into each
    // row at the same place.
    bool modify, glp, native, deleted, tempFile;
    bool merge, update, toPPC, toIntel, openModify, remove, import;
  };
  // This machine is little-endian: converting to the other order is always
  // offered for a writable file, to its own only when foreign or after deletions.
  const Case cases[] = {
      {"read only", false, false, true, false, false, false, false, false, false, true, false, false},
      {"read only with results", false, false, true, false, true, false, false, false, false, true, true, false},
      {"modify, native", true, false, true, false, false, true, true, true, false, true, true, true},
      {"modify, foreign", true, false, false, false, false, true, true, true, true, true, true, true},
      {"modify, deletions", true, false, true, true, false, true, true, true, true, true, true, true},
      {"GLP", true, true, false, false, false, false, true, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StimBase::State.GlpMode = c.glp;
    // Set before OpenFile, which updates the menus at its end; set later, the results file would
    // not count in this pass.
    StimBase::State.DataFile.TempFileRec.isOpen = c.tempFile;
    OpenFile(c.modify, c.native, c.deleted);
    EXPECT_EQ(On(file, "Merge..."), c.merge);
    EXPECT_EQ(On(file, "Update File"), c.update);
    EXPECT_EQ(On(file, "Convert To PPC Format"), c.toPPC);
    EXPECT_EQ(On(file, "Convert To Intel Format"), c.toIntel);
    EXPECT_EQ(On(file, "Open Modify..."), c.openModify);
    EXPECT_TRUE(On(file, "Close"));
    EXPECT_EQ(On(replay, "Delete"), c.remove);
    EXPECT_EQ(On(replay, "  Delete Target"), c.remove);
    for (const char* item : {"Show", "Print", "Export", "  Show Target"}) EXPECT_TRUE(On(replay, item)) << item;
    // The import items go by number, 1 to 3, and share one rule: the file is writable and GLP mode
    // is off.
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(ModMenus::Info[MainMenus::ImportMenu].enabled[i], c.import) << i;
  }
  // Whole sweeps cannot go to a picture.
  Setup::Settings.ExportTarget = 3;
  MainMenus::Update();
  EXPECT_FALSE(On(replay, "Export Full Sweep"));
  EXPECT_FALSE(On(replay, "  Export Full Target"));
  EXPECT_TRUE(On(replay, "  Export Target"));
  // Both files have to be closed. The last row of the table leaves the data file marked open, and
  // the menus are updated again because they do not watch the handle.
  StimBase::State.DataFile.DataFileRec.isOpen = false;
  StimBase::State.DataFile.TempFileRec.isOpen = false;
  MainMenus::UpdateFileMenu();
  MainMenus::Update();
  EXPECT_FALSE(On(file, "Close"));
  EXPECT_FALSE(On(replay, "Show"));
  // Index 0 is the menu as a whole. Without a file its items are disabled while the menu can still
  // be opened; in the wait state below the menu itself is shut.
  EXPECT_TRUE(ModMenus::Info[replay].selectable[0]);
  StimBase::State.ProgramStatus = StimBase::StatusWait;
  MainMenus::Update();
  EXPECT_FALSE(ModMenus::Info[replay].selectable[0]);
}

// In this edition the File, Replay and Display handles are 0. The update calls must pass over
// those menus even when a data file is marked open, and still refresh the Notebook menu.
TEST_F(MenuBarTest, TheAmplifierOnlyEditionLeavesTheOtherMenusAlone) {
  Build(0, true);
  StimBase::State.DataFile.DataFileRec.isOpen = true;
  MainMenus::UpdateFileMenu();
  MainMenus::Update();
  EXPECT_EQ(ModMenus::FileMenu, 0);
  // Changed directly, not through the menu, so the check mark shows that Update reads the setting.
  Setup::Settings.ScientUnits = true;
  MainMenus::Update();
  EXPECT_TRUE(Checked(TermWindow::Menu, "Scientific Notation"));
}

// The display toggles are not independent: switching one off may clear others, and two Y-scale
// modes exclude each other. Each row sets all five flags, chooses one item and compares all five,
// so unwanted side effects are seen too.
TEST_F(MenuBarTest, DisplayTogglesKeepTheirRules) {
  Build(0, false);
  Setup::SettingsRecord& s = Setup::Settings;
  const int32_t d = MainMenus::DisplayMenu;
  struct Case {
    const char* name;
    bool traces, sweeps, all, autoY, fixedY;
    const char* item;
    bool traces2, sweeps2, all2, autoY2, fixedY2;
  };
  // The overlay levels build on each other as traces, sweeps, series. Switching off sweeps with
  // all three on leaves traces on and clears series, that is true, false, false.
  const Case cases[] = {
      {"traces off clears the levels above", true, true, true, false, false, "Overlay Traces", false, false, false,
       false, false},
      {"sweeps off clears series", true, true, true, false, false, "Overlay Sweeps", true, false, false, false, false},
      // The menu changes no other level; the oscilloscope then switches on
      // the levels that series overlay needs.
      {"series on", false, false, false, false, false, "Overlay Series", true, true, true, false, false},
      {"fixed unchecks auto", false, false, false, true, false, "Fixed Y-scale", false, false, false, false, true},
      {"auto unchecks fixed", false, false, false, false, true, "Auto Y-scale", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.OverlayTraces = c.traces;
    s.OverlaySweeps = c.sweeps;
    s.OverlayAll = c.all;
    s.AutoYScaling = c.autoY;
    s.FixedYScale = c.fixedY;
    Choose(d, c.item);
    EXPECT_EQ(s.OverlayTraces, c.traces2);
    EXPECT_EQ(s.OverlaySweeps, c.sweeps2);
    EXPECT_EQ(s.OverlayAll, c.all2);
    EXPECT_EQ(s.AutoYScaling, c.autoY2);
    EXPECT_EQ(s.FixedYScale, c.fixedY2);
    // The check marks follow at once.
    EXPECT_EQ(Checked(d, "Overlay Sweeps"), c.sweeps2);
    EXPECT_EQ(Checked(d, "Fixed Y-scale"), c.fixedY2);
  }

  // Fixed X-width takes the range shown then (trace count 1's window, in
  // seconds), shifted by the x correction; the relative window (fractions
  // of the page) plays no part.
  StimBase::TraceDisplayEntry& shown = StimBase::State.TraceDisplay[1];
  const StimBase::TraceDisplayEntry kept = shown;
  // These fractions differ from the window in seconds set below. If the command took them, the
  // stored range would be 0.2 to 0.6 in place of 0.75 to 1.75.
  StimBase::State.DisplayStart = 0.2;
  StimBase::State.DisplayEnd = 0.6;
  shown.XLeft = 0.5;
  shown.XRight = 1.5;
  StimBase::State.XCorrection = 0.25;
  s.FixedXWidth = false;
  Choose(d, "Fixed X-width");
  EXPECT_TRUE(s.FixedXWidth);
  // The left edge 0.5 plus the correction 0.25 gives 0.75, and the right edge 1.5 gives 1.75.
  // These values have an exact binary form, so no rounding enters the comparison.
  EXPECT_DOUBLE_EQ(s.FixedXmin, 0.75);
  EXPECT_DOUBLE_EQ(s.FixedXmax, 1.75);
  // The window moves while the fixed width is still on. The next choice switches it off and must
  // not store the new window; the one after switches it on and stores 2.0 + 0.25 and 3.0 + 0.25.
  shown.XLeft = 2.0;
  shown.XRight = 3.0;
  Choose(d, "Fixed X-width");  // off: the stored range stays
  EXPECT_DOUBLE_EQ(s.FixedXmin, 0.75);
  Choose(d, "Fixed X-width");
  EXPECT_DOUBLE_EQ(s.FixedXmin, 2.25);
  EXPECT_DOUBLE_EQ(s.FixedXmax, 3.25);
  shown = kept;

  // Subtracting the reference series needs one.
  s.SubRefSeries = false;
  // Without a reference series the command is refused: the setting stays off and the user gets a
  // message.
  Choose(d, "Subtract Ref. Series");
  EXPECT_FALSE(s.SubRefSeries);
  EXPECT_EQ(Alert::Messages().back(), "No Reference Series selected to be subtracted!");
  // This record lives on the stack and the global handle points to it, so the pointer is cleared
  // as soon as the command has run.
  SeriesRecord series{};
  StimBase::State.DataFile.RefSeries = &series;
  Choose(d, "Subtract Ref. Series");
  EXPECT_TRUE(s.SubRefSeries);
  StimBase::State.DataFile.RefSeries = nullptr;

  // Labeling and 3D mode.
  Choose(MainMenus::GridModeMenu, "   Grid + Values");
  Choose(MainMenus::GridModeMenu, "   No Labels [Pgf]");
  EXPECT_EQ(s.GridMode, 2);
  EXPECT_EQ(s.PgfGridMode, 3);
  EXPECT_TRUE(Checked(MainMenus::GridModeMenu, "   Grid + Values"));
  s.Graph3D = 0;
  Choose(MainMenus::GrafModeMenu, "3D Graph - Color");
  EXPECT_EQ(s.Graph3D, 2);
  EXPECT_TRUE(Checked(MainMenus::GrafModeMenu, "3D Graph - Color"));
  EXPECT_FALSE(Checked(MainMenus::GrafModeMenu, "3D Graph - On"));
}

// Choosing an export format changes what is exported when the format cannot take it, and never
// leaves the printer or text format with nothing to export. The rows set the content, choose a
// format and compare the content afterwards.
TEST_F(MenuBarTest, ExportOptionsAdjustEachOther) {
  Build(0, false);
  Setup::SettingsRecord& s = Setup::Settings;
  struct Case {
    const char* name;
    bool sweep, stimulus;
    int8_t online;
    const char* format;
    int8_t target;
    bool sweep2, stimulus2;
    int8_t online2;
  };
  // The number before the format name is the analysis export: 0 none, 2 the analysis notebook,
  // which the text format keeps and format 2 drops. The number after the name is the target that
  // must be stored.
  const Case cases[] = {
      {"PICT clears the stimulus", false, true, 1, "PICT", 3, false, false, 1},
      {"Printer turns traces on", false, true, 0, "Printer", 4, true, false, 0},
      {"Printer keeps an analysis export", false, true, 1, "Printer", 4, false, false, 1},
      {"ASCII with nothing chosen exports traces", false, false, 0, "ASCII", 0, true, false, 0},
      {"MatLab drops the analysis notebook", false, false, 2, "MatLab", 2, false, false, 0},
      {"ASCII keeps the analysis notebook", false, false, 2, "ASCII", 0, false, false, 2},
      {"Igor keeps the rest", false, true, 1, "Igor Pro", 1, false, true, 1},
  };
  // Each pass sets all three content settings, because the choice of the pass before may have
  // changed them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.ExportSweep = c.sweep;
    s.ExportStimulus = c.stimulus;
    s.ExportOnline = c.online;
    Choose(MainMenus::ExpTargetMenu, c.format);
    EXPECT_EQ(s.ExportTarget, c.target);
    EXPECT_EQ(s.ExportSweep, c.sweep2);
    EXPECT_EQ(s.ExportStimulus, c.stimulus2);
    EXPECT_EQ(s.ExportOnline, c.online2);
    EXPECT_TRUE(Checked(MainMenus::ExpTargetMenu, c.format));
  }
  // Only Igor Pro offers the Igor options; PICT no time items.
  EXPECT_TRUE(ModMenus::Info[MainMenus::ExpTargetMenu].enabled[MainMenus::IgorModeIndex]);
  Choose(MainMenus::ExpTargetMenu, "PICT");
  EXPECT_FALSE(ModMenus::Info[MainMenus::ExpTargetMenu].enabled[MainMenus::IgorModeIndex]);
  EXPECT_FALSE(ModMenus::Info[MainMenus::ExpTargetMenu].enabled[MainMenus::TimeModeIndex]);
  // Back to the format these options belong to, after the picture format had disabled them.
  Choose(MainMenus::ExpTargetMenu, "Igor Pro");

  // Layouts imply graphs, and no graphs means no layouts.
  s.IgorGraph = s.IgorLayout = false;
  Choose(MainMenus::ExpTargetMenu, "Igor - Make Layouts");
  EXPECT_TRUE(s.IgorGraph);
  EXPECT_TRUE(s.IgorLayout);
  Choose(MainMenus::ExpTargetMenu, "Igor - Make Graphs");
  EXPECT_FALSE(s.IgorGraph);
  EXPECT_FALSE(s.IgorLayout);
  EXPECT_FALSE(Checked(MainMenus::ExpTargetMenu, "Igor - Make Layouts"));
  Choose(MainMenus::ExpTargetMenu, "Igor - Create Text Wave");
  EXPECT_EQ(s.IgorMode, 2);
  Choose(MainMenus::ExpTargetMenu, "Relative Trace Time");
  EXPECT_EQ(s.ExportTime, 3);

  // Separators: two characters, the second a blank.
  for (const auto& [item, separator] : std::vector<std::pair<std::string, std::string>>{
           {"Comma separator", ", "}, {"TAB separator", "\t "}, {"Space separator", "  "}}) {
    Choose(MainMenus::ASCIIFormMenu, item);
    EXPECT_EQ(std::string(s.ASCIISeparator), separator) << item;
    EXPECT_TRUE(Checked(MainMenus::ASCIIFormMenu, item)) << item;
  }
}

// Switching the notation moves the stored digit count by 3, since the two notations keep different
// amounts on top of the digits shown. Switching twice must return to the start unless the count
// was out of range.
TEST_F(MenuBarTest, ScientificNotationKeepsTheNotebookDigitsInRange) {
  Build(0, true);
  Setup::SettingsRecord& s = Setup::Settings;
  const int32_t notebook = TermWindow::Menu;
  struct Case {
    bool scientific;
    int16_t digits, after, back;
  };
  // The Configuration window shows 1 to 24 digits: NotebookDigits less 3,
  // or less 6 in scientific notation.
  const Case cases[] = {
      {false, 10, 13, 10},  // in range: twice leaves it unchanged
      {false, 27, 30, 27},
      {false, 2, 7, 4},     // below the range: clamped
      {true, 40, 27, 30},   // above the range: clamped
  };
  for (const Case& c : cases) {
    s.ScientUnits = c.scientific;
    s.NotebookDigits = c.digits;
    Choose(notebook, "Scientific Notation");
    EXPECT_EQ(s.ScientUnits, !c.scientific);
    EXPECT_EQ(s.NotebookDigits, c.after) << c.digits;
    EXPECT_EQ(Checked(notebook, "Scientific Notation"), !c.scientific);
    Choose(notebook, "Scientific Notation");
    EXPECT_EQ(s.NotebookDigits, c.back) << c.digits;
  }
}

// MenuProcs::SetBravikTraces repeats its question until the pair is valid or the user cancels. The
// question is replaced by scripted answers here, so only the checks and the loop are under test.
TEST_F(MenuBarTest, TheTracePairIsAskedUntilValidAndCancelKeepsIt) {
  Setup::SettingsRecord& s = Setup::Settings;
  struct Answer {
    bool ok;
    int16_t first, second;
  };
  // Static, because the replacement below captures nothing and can reach only objects that outlive
  // the function. Both lists are therefore set afresh before each run of the command.
  static std::vector<Answer> answers;
  static std::vector<std::pair<int16_t, int16_t>> shown;
  MenuProcs::AskTracePair = [](int16_t& first, int16_t& second) {
    shown.emplace_back(first, second);
    // An exhausted script answers like Cancel. The command then ends and the comparisons report
    // the difference, where otherwise the loop could go on for ever.
    if (answers.empty()) return false;
    const Answer a = answers.front();
    answers.erase(answers.begin());
    first = a.first;
    second = a.second;
    return a.ok;
  };
  s.ExpTrace1 = 1;
  s.ExpTrace2 = 2;
  // The first four pairs break one rule each, in the order of the messages below: equal traces,
  // first below 1, second below 0, an index above 32. The last shows that 0 is accepted for the
  // second trace.
  answers = {{true, 3, 3}, {true, 0, 2}, {true, 1, -1}, {true, 5, 33}, {true, 5, 0}};
  shown.clear();
  Alert::ClearMessages();
  MenuProcs::SetBravikTraces();
  EXPECT_EQ(Alert::Messages(), (V{"The first and second trace cannot be the same.",
                                  "The index of the first Trace cannot be < 1 !",
                                  "The index of the second Trace cannot be < 0 !", "Trace indexes cannot be > 32 !"}));
  // Each repetition shows the stored pair again.
  for (const auto& p : shown) EXPECT_EQ(p, std::make_pair(int16_t{1}, int16_t{2}));
  EXPECT_EQ(s.ExpTrace1, 5);
  EXPECT_EQ(s.ExpTrace2, 0);

  // Cancel ends the command, even when the stored pair would be refused.
  s.ExpTrace1 = 4;
  s.ExpTrace2 = 4;
  // The fields hold 9,9 when Cancel is given, which must not reach the settings. The stored pair
  // 4,4 breaks the rule itself and still causes neither a message nor a second question.
  answers = {{false, 9, 9}};
  shown.clear();
  Alert::ClearMessages();
  MenuProcs::SetBravikTraces();
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(s.ExpTrace1, 4);
  EXPECT_EQ(s.ExpTrace2, 4);
}

// The same through the real two-value dialog: typed values are checked,
// and its Cancel ends the command with the stored pair.
TEST_F(MenuBarTest, TheTracePairDialogCancelsWithTheStoredPair) {
  namespace TD = ToolkitDialogs;
  struct Script {
    int step = 0;
    std::vector<std::string> shown;
  };
  static Script script;
  // The script is static for the captureless responder, so the step counter and the list from an
  // earlier run are cleared here.
  script = Script{};
  TD::SetResponder(
      [](TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
        // The responder is asked for every dialog, the alert about the refused pair included. Only
        // template 2011 is the two-value dialog; anything else is closed with item 1.
        if (templateId != 2011) {  // an alert: OK
          itemHit = 1;
          return true;
        }
        script.shown.push_back(TD::GetDialogItemString(d, 6) + "," + TD::GetDialogItemString(d, 8));
        // The first time, the two fields get 3 and 3 and item 1 is hit, which is refused. The
        // dialog then comes back and item 2 cancels it.
        if (script.step++ == 0) {
          TD::SetDialogItemText(d, 6, "3");
          TD::SetDialogItemText(d, 8, "3");
          itemHit = 1;
        } else {
          itemHit = 2;
        }
        return true;
      },
      nullptr);
  Setup::Settings.ExpTrace1 = 1;
  Setup::Settings.ExpTrace2 = 2;
  MenuProcs::SetBravikTraces();
  TD::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
  // The second opening shows the stored pair again, not the refused 3,3 typed before.
  EXPECT_EQ(script.shown, (V{"1,2", "1,2"}));
  EXPECT_EQ(Alert::Messages(), V{"The first and second trace cannot be the same."});
  EXPECT_EQ(Setup::Settings.ExpTrace1, 1);
  EXPECT_EQ(Setup::Settings.ExpTrace2, 2);
}

// The target commands run an ordinary show, print, export or delete with flags set around it. The
// recorded calls show the flags during the action, and the last check shows them cleared
// afterwards.
TEST_F(MenuBarTest, MarkedTargetCommandsSetTheirFlagsAroundTheAction) {
  Build(0, false);
  const int32_t replay = MainMenus::ReplayMenu;
  OpenFile(true);
  Exports().clear();
  Export::Replacement = &RecordExport;
  // No marks: nothing but the Notebook's alert, highlighted, with a beep.
  for (const char* item : {"  Export Full Target", "  Average Sweep"}) {
    SCOPED_TRACE(item);
    // The beeps are counted from here, because the counter is not reset between tests or passes.
    const int64_t beeps = HostSystem::BeepCount();
    Choose(replay, item);
    ASSERT_FALSE(NotebookCapture::Lines().empty());
    EXPECT_EQ(NotebookCapture::Lines().back().text, "There are no Marked Targets in the Replay Tree! ");
    EXPECT_TRUE(NotebookCapture::Lines().back().alert);
    EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  }
  // Taken out before the checks, and set again only once the target tree exists.
  Export::Replacement = nullptr;
  EXPECT_TRUE(Exports().empty());
  // The target: a group with a marked series below it.
  Vivero::ModuleInit();
  Tree::TreeDescriptor* data =
      Tree::Define("MenuDataTree.KD", Vivero::Levels, Vivero::RamSizes, Vivero::RamSizes, nullptr, nullptr, nullptr);
  ASSERT_NE(data, nullptr);
  // Builds the smallest tree that satisfies the commands: a root, one group and one marked series.
  // The group is the target, at level 1.
  void* root = Tree::Create(data, nullptr);
  void* group = Tree::Create(data, root);
  Tree::SetMark(Tree::Create(data, group), true);
  TreeHandle& h = StimBase::State.DataFile;
  h.Target = group;
  h.TargetLevel = 1;
  Alert::ClearMessages();
  Setup::Settings.ExportTarget = 0;
  Exports().clear();
  Export::Replacement = &RecordExport;
  // Seven choices give four recorded calls. "Export Full Sweep" comes after the target commands on
  // purpose: its entry must read "full" alone, without "marked children" left over from them.
  for (const char* item : {"  Show Target", "  Print Target", "  Export Target", "  Export Full Target",
                           "  Delete Target", "Export Full Sweep", "  Average Sweep"}) {
    Choose(replay, item);
  }
  Export::Replacement = nullptr;
  Choose(MainMenus::ImportMenu, "from Igor Wave");
  Choose(MainMenus::ExportMenu, "as Stimulus Template file");
  // Show, Delete, Average and the trace files ran for real: without an
  // experiment tree the deletion, the import and the export are refused
  // with their alert and the average finds no group.
  EXPECT_EQ(Exports(), (V{"Export::DoPrint marked children", "Export::DoExport marked children",
                          "Export::DoExport marked children full", "Export::DoExport full"}));
  EXPECT_EQ(Setup::Settings.ExportTarget, 0) << "the printout puts the format back";
  EXPECT_EQ(Alert::Messages(), (V{"No open data file!", "No open data file!", "No open data file!"}));
  EXPECT_EQ(Notebook().back(), "No Group found!");
  // The handle must not point into the tree when the tree is shut down.
  h.Target = nullptr;
  Tree::Shutdown(data);
  EXPECT_FALSE(StimBase::State.OnlyMarked || StimBase::State.MarkedIteration || StimBase::State.ExportFull);
}

// The Protocols menu mirrors the names of the protocol pool in its fixed places. The test covers
// unused places, more protocols than places, long names, a renaming, and the number passed when an
// item is chosen.
TEST_F(MenuBarTest, ProtocolItemsFollowTheProtocolTree) {
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ASSERT_NE(tree, nullptr);
  ProtBase::ProtocolTree = tree;
  ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  // no protocol of another tree left as the editor's present one (the tree
  // of an earlier test is gone with its heap)
  ProtBase::Protocol = nullptr;
  // Appends a protocol below the root. The menu does not notice it: names appear when the menus
  // are built, or when they are inserted or refreshed explicitly.
  auto add = [&](const std::string& name) {
    auto* p = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, ProtBase::ProtocolRoot));
    Strings::AssignStd(p->Name, name);
  };
  for (int n = 1; n <= 11; ++n) add("IV " + std::to_string(n));
  Build(0, false);
  const int32_t m = MainMenus::ProtocolMenu;
  EXPECT_EQ(Text(m, 4), "Execute IV 1");
  EXPECT_EQ(Text(m, 14), "Execute IV 11");
  // A place without a protocol keeps its number as text and is disabled. Item 15 is place 15 - 4 +
  // 1 = 12.
  EXPECT_EQ(Text(m, 15), "Execute 12");
  EXPECT_TRUE(ModMenus::Info[m].enabled[14]);
  EXPECT_FALSE(ModMenus::Info[m].enabled[15]);
  // More than 28: only the first 28; a long name is cut so that the whole
  // item text keeps 32 characters.
  for (int n = 12; n <= 30; ++n) add(n == 12 ? std::string(40, 'x') : std::string("P").append(std::to_string(n)));
  MainMenus::InsertProtocolNames();
  EXPECT_EQ(Text(m, 15), "Execute " + std::string(24, 'x'));
  EXPECT_EQ(Text(m, 31), "Execute P28");
  // The editor's refresh after a change to the pool brings the items along.
  Strings::Assign(static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, 1))->Name, "Seal");
  ProtProcs::UpdateGUI(true);
  EXPECT_EQ(Text(m, 4), "Execute Seal");

  static std::vector<int32_t> run;
  run.clear();
  // Refuses protocol 3 and accepts the others, writing a text either way. The alert is checked
  // after the refused one, where that text has to reach the user.
  MainMenus::Calls.ExecProtocol = [](int32_t n, Strings::Str error) {
    run.push_back(n);
    Strings::Assign(error, "Protocol cannot run now.");
    return n != 3;
  };
  // Item 6 must arrive as protocol 6 - 4 + 1 = 3, and item 4 as protocol 1.
  ModMenus::ExecuteMenuProc(m, 6);
  EXPECT_EQ(run, std::vector<int32_t>{3});
  EXPECT_EQ(Alert::Messages().back(), "Protocol cannot run now.");
  ModMenus::ExecuteMenuProc(m, 4);
  EXPECT_EQ(run, (std::vector<int32_t>{3, 1}));

  // The globals pointing into the tree are cleared before it is shut down, so nothing can follow
  // them later.
  ProtBase::ResetGlobals();
  ProtBase::ProtocolRoot = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(tree);
}

// The Help items sit in the Help menu at the end of the menu bar, after the
// program's other menus, and are chosen there with the mouse.
TEST_F(MenuBarTest, TheHelpMenuIsLastInTheBarAndItsItemsAreChosenThere) {
  Build(0, false);
  MainMenus::InitializeHelp();
  ASSERT_NE(MainMenus::HelpMenu, 0);
  const ToolkitTypes::Rect help = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(ModMenus::HelpMenuID));
  // A title with no width means that the menu is not in the bar. The other menus are told apart
  // from submenus in the same way below.
  ASSERT_LT(help.left, help.right) << "the Help menu is in the bar";
  for (int32_t h = 2; h <= ModMenus::kMaxMenus; ++h) {
    if (h == MainMenus::HelpMenu || ModMenus::Info[h].menu == nullptr) continue;
    const ToolkitTypes::Rect other = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(h));
    if (other.left < other.right) {
      EXPECT_LE(other.right, help.left) << MenuTitle(h);
    }
  }
  NotebookCapture::ClearLines();
  // Goes through the menu bar with the mouse, unlike Choose, so it also covers that the menu can
  // be opened where it is drawn.
  menutest::Pick(MainMenus::HelpMenu, "List All Items");
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines()[0].text, ";    MENU items:");
  EXPECT_EQ(ModMenus::SelectedMenu, MainMenus::HelpMenu);
}

// Covers the items that reach beyond the menus: open dialogs hear of a change through their
// broadcast procedure, and loading the key file must leave the program usable when the file is
// missing or damaged.
TEST_F(MenuBarTest, IconConfigurationAndHelpItems) {
  Build(0, true);
  MainMenus::InitializeHelp();
  ASSERT_NE(MainMenus::HelpMenu, 0);
  EXPECT_EQ(Texts(MainMenus::HelpMenu), (V{"Show Tooltips", "Show Keys", "Hide Keys", "List Keys", "Save Keys",
                                           "List All Items", "List All Macro Items"}));
  static std::vector<int32_t> messages;
  messages.clear();
  frametest::TestDialog<1> window;
  ASSERT_TRUE(window.Prepare("Probe"));
  ASSERT_TRUE(Open(window, nullptr));
  // Installed after the window is open, so the list holds what the commands send from here on. It
  // is static because the procedure captures nothing.
  window.record.broadcastProc = [](int32_t message) {
    messages.push_back(message);
    return true;
  };
  const int32_t windows = MainMenus::MainMenu;
  EXPECT_EQ(ModDialogTools::ConfigMode, 0);
  Choose(windows, "Enable Icon Configuration");
  EXPECT_EQ(ModDialogTools::ConfigMode, 1);
  EXPECT_TRUE(Checked(windows, "Enable Icon Configuration"));
  Choose(windows, "Enable Icon Configuration");
  EXPECT_EQ(ModDialogTools::ConfigMode, 0);
  EXPECT_FALSE(Checked(windows, "Enable Icon Configuration"));
  // Switching the mode on broadcasts 5 and switching it off broadcasts 6.
  EXPECT_EQ(messages, (std::vector<int32_t>{5, 6}));
  // While a macro is recorded, switching off tells no dialog.
  ModDialog::RecordingActive = true;
  Choose(windows, "Enable Icon Configuration");
  Choose(windows, "Enable Icon Configuration");
  ModDialog::RecordingActive = false;
  EXPECT_EQ(messages, (std::vector<int32_t>{5, 6, 5}));
  // Without a help file there are no tooltips to show.
  EXPECT_FALSE(On(MainMenus::HelpMenu, "Show Tooltips"));

  // A missing key file and a damaged one are reported, in an alert and in
  // the Notebook. Either way the function keys and the switch texts stay,
  // and the dialogs still hear that the keys changed.
  static int assigned = 0;
  MainMenus::Calls.AssignFunctionKeys = [] { ++assigned; };
  const std::string folder = frametest::TempFolder() + "nokeys/";
  std::filesystem::create_directories(folder);
  std::remove((folder + "Torvane.key").c_str());
  Strings::AssignStd(Setup::Settings.CommonPath, folder);
  // The common folder and the current folder are the same here, so a key file left in another
  // test's folder cannot be found.
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(folder)));
  // A value no default would give. If it is still 7 after the failed load, the table was neither
  // cleared nor half replaced.
  StimBase::State.FunctionKeys[3] = 7;
  // The missing file has to come first, because the second pass writes the damaged one and it
  // stays in the folder until after the loop.
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    if (damaged) std::ofstream(folder + "Torvane.key") << "not a macro file\n";
    assigned = 0;
    messages.clear();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    MenuProcs::LoadKeyFile();
    EXPECT_EQ(StimBase::State.FunctionKeys[3], 7);
    EXPECT_EQ(assigned, 1);
    EXPECT_EQ(messages, std::vector<int32_t>{4});
    bool inAlert = false, inNotebook = false;
    for (const auto& l : NotebookCapture::Lines()) inNotebook |= l.text.find("Torvane.key") != std::string::npos;
    for (const auto& m : Alert::Messages()) inAlert |= m.find("Torvane.key") != std::string::npos;
    EXPECT_TRUE(inAlert);
    if (!damaged) {
      EXPECT_TRUE(inNotebook);
      ASSERT_EQ(Alert::Messages().size(), 1u);
      // Only the start of the message is compared, up to the reason, which comes from the system
      // or the reader and may differ.
      EXPECT_EQ(Alert::Messages()[0].rfind("Error reading '" + folder + "Torvane.key':  ", 0), 0u)
          << Alert::Messages()[0];
      ASSERT_FALSE(NotebookCapture::Lines().empty());
      EXPECT_EQ(NotebookCapture::Lines().back().text, Alert::Messages()[0]);
    }
  }
  std::remove((folder + "Torvane.key").c_str());

  // A common folder without a key file of its own takes the one installed
  // beside the program, without a message.
  {
    std::string home;
    ASSERT_TRUE(HostSystem::HomeFolder(home));
    // The process number makes the name unique, so the file written into the home folder does not
    // meet a real key file or that of another test run.
    const std::string program = "KeyHome" + std::to_string(::getpid());
    const std::string installed = home + "/" + program + ".key";
    std::ofstream(installed) << "MACRO-FILE 900\n\n; MACRO-FILE -> Menu Keys\n\n";
    // The program name decides which key file is looked for. It is saved as raw bytes and put back
    // straight after the load, before any check.
    char saved[sizeof StimBase::ProgramName];
    std::memcpy(saved, StimBase::ProgramName, sizeof saved);
    Strings::AssignStd(StimBase::ProgramName, program);
    Alert::ClearMessages();
    MenuProcs::LoadKeyFile();
    std::memcpy(StimBase::ProgramName, saved, sizeof saved);
    std::remove(installed.c_str());
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages()[0];
    // Entry 3 goes from 7 to 0: a file that loads replaces the table even when it lists no keys,
    // whereas a failed load keeps it.
    EXPECT_EQ(StimBase::State.FunctionKeys[3], 0) << "the installed file's (empty) table";
  }
  StimBase::State.FunctionKeys[3] = 0;
}

// Runs three start-up steps by their index in the table: 6 opens the Notebook, 35 builds the menus
// and 37 loads the keys. Moving a step in the table means changing the indexes here.
TEST_F(MenuBarTest, StartUpStepsInstallTheNotebookTheMenusAndTheKeys) {
  TvnInitialize::ModuleInit();
  TvnInitialize::ResetSteps();
  Setup::SettingsRecord& s = Setup::Settings;
  s.Header.NeverStored = true;
  // A stored window partly off the screen and larger than it, as another monitor setup could leave
  // it. The step must bring it within 1024 by 768.
  s.NotebookWDescr = Setup::WDescr{-50, -100, 2000, 3000, 22, 10};
  s.TermWasVisible = true;
  ASSERT_TRUE(TvnInitialize::Steps[6]());
  EXPECT_TRUE(TermWindow::Visible);
  const Setup::WDescr& d = s.NotebookWDescr;
  EXPECT_GE(d.top, 0);
  EXPECT_GE(d.left, 0);
  EXPECT_LE(d.bottom, 768);
  EXPECT_LE(d.right, 1024);
  StimBase::ProgramKind = 0;
  StimBase::AmplOnly = false;
  ASSERT_TRUE(TvnInitialize::Steps[35]());
  EXPECT_NE(MainMenus::ProtocolMenu, 0);
  static int assigned = 0;
  // The initialiser of a static runs once per process, so the counter is set again for a repeated
  // run.
  assigned = 0;
  MainMenus::Calls.AssignFunctionKeys = [] { ++assigned; };
  ASSERT_TRUE(TvnInitialize::Steps[37]());
  EXPECT_EQ(assigned, 1);
  EditUtility::CloseBufferWindow(Shell::List);
  EditState::ListConsole = nullptr;
}

TEST_F(MenuBarTest, TheKeyFileGivesMenuItemsTheirCommandKeys) {
  Build(0, false);
  const std::string folder = frametest::TempFolder() + "keys/";
  std::filesystem::create_directories(folder);
  std::remove((folder + "Torvane.key").c_str());
  Strings::AssignStd(Setup::Settings.CommonPath, folder);
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(folder)));
  const int32_t display = MainMenus::DisplayMenu, flush = MainMenus::FileFlushMenu;
  // The key is set, saved, taken away and loaded. When it works afterwards it can only have come
  // from the file.
  ModMenus::SetCommandKey(display, Item(display, "Auto Show"), 'A');
  ASSERT_TRUE(DialogUt::SaveKeys());
  ModMenus::SetCommandKey(display, Item(display, "Auto Show"), 0);
  MenuProcs::LoadKeyFile();
  ExpectAutoShowOnKeyA(display);

  // The flush mode items set the mode and carry its mark.
  Choose(flush, "After Sweeps");
  EXPECT_EQ(Setup::Settings.FileFlush, 2);
  EXPECT_TRUE(Checked(flush, "After Sweeps"));
  Choose(flush, "After Update File");
  EXPECT_EQ(Setup::Settings.FileFlush, 0);
  EXPECT_FALSE(Checked(flush, "After Sweeps"));
  EXPECT_TRUE(Checked(flush, "After Update File"));
}

// "Save Keys" writes the key file into the common folder, and the keys come
// back from there when they load again (at the next start, or when the
// Amplifier window is rebuilt) although the program works in another folder
// meanwhile: the common folder typed into the Configuration window, or a
// calibration that left the program's own folder current. An older key file
// in the folder the program works in is not the user's.
TEST_F(MenuBarTest, KeysSavedInTheCommonFolderComeBackWhereverTheProgramWorks) {
  WindowSwitch::ModuleInit();
  WindowSwitch::InitModule();
  static std::vector<int32_t> switched;
  // Registers a window switch that just records its number, so the function key can be followed to
  // the action it triggers.
  WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, [] { switched.push_back(0); });
  MainMenus::Calls.AppendSwitchMenu = &WindowSwitch::AppendSwitchMenu;
  MainMenus::Calls.AssignFunctionKeys = &WindowSwitch::AssignFunctionKeys;
  Build(0, false);
  MainMenus::InitializeHelp();
  const int32_t display = MainMenus::DisplayMenu;
  const std::string common = frametest::TempFolder() + "common-keys/";
  const std::string elsewhere = frametest::TempFolder() + "works-here/";
  std::filesystem::create_directories(common);
  std::filesystem::create_directories(elsewhere);
  // Copies the table, since the loop overwrites it and TearDown does not restore it.
  const auto savedKeys = std::to_array(StimBase::State.FunctionKeys);
  for (bool olderFileElsewhere : {false, true}) {
    SCOPED_TRACE(olderFileElsewhere ? "an older key file where the program works" : "no key file there");
    std::remove((common + "Torvane.key").c_str());
    std::remove((elsewhere + "Torvane.key").c_str());
    // This file has a valid first line but no keys. If it were taken in place of the one in the
    // common folder, it would load without complaint and the key checks below would fail.
    if (olderFileElsewhere) std::ofstream(elsewhere + "Torvane.key") << "MACRO-FILE 900\n";
    Strings::AssignStd(Setup::Settings.CommonPath, common);
    // The working folder differs from the common folder, so a save or a load that goes by the
    // current folder is found out.
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(elsewhere)));
    ModMenus::SetCommandKey(display, Item(display, "Auto Show"), 'A');
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
    StimBase::State.FunctionKeys[0] = 5;  // the Oscilloscope: F5
    WindowSwitch::AssignFunctionKeys();
    Choose(MainMenus::HelpMenu, "Save Keys");
    // An assertion, because without the file the load below would say nothing about where keys are
    // read from.
    ASSERT_TRUE(std::filesystem::exists(common + "Torvane.key"));

    // Clears the menu key and the function keys in memory, so the checks after the load depend on
    // the file alone.
    ModMenus::SetCommandKey(display, Item(display, "Auto Show"), 0);
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
    Alert::ClearMessages();
    MenuProcs::LoadKeyFile();
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages()[0];
    ExpectAutoShowOnKeyA(display);
    switched.clear();
    // Function key n arrives as code 24 + n, so F5 is 29. The saved 5 in entry 0 must lead it to
    // switch 0.
    uint8_t f5 = 24 + 5;
    EXPECT_TRUE(WindowSwitch::ExecFunctionKey(f5));
    EXPECT_EQ(switched, std::vector<int32_t>{0});
  }
  std::copy(savedKeys.begin(), savedKeys.end(), StimBase::State.FunctionKeys);
  WindowSwitch::InitModule();
}

// ---- the quit check ----

class QuitCheckTest : public MenuBarTest {
 protected:
  void SetUp() override {
    MenuBarTest::SetUp();
    Setup::Settings.VerifyExit = true;
    Setup::Settings.StoreOnExit = true;
    Alert::ClearQuestions();
  }
  static V Asked() {
    V out;
    // Keeps the first line of each question, up to the carriage return: "Exit Torvane:" from the
    // long exit text. A question of one line is kept whole.
    for (const Alert::Question& q : Alert::Questions()) out.push_back(q.text.substr(0, q.text.find('\r')));
    return out;
  }
};

TEST_F(QuitCheckTest, TheExitQuestionNamesTheChoicesOfTheEdition) {
  struct Case {
    const char* name;
    bool amplifierOnly, readOnly;
    std::string text;
    std::string buttons[3];
  };
  const std::string cr = "\r";
  // A locked configuration cannot be saved, so both the explanation and the label of the first
  // button are empty, while Exit and Cancel keep their places and answer numbers 2 and 3.
  const Case cases[] = {
      {"full edition", false, false,
       "Exit Torvane:" + cr + "- Exit:" + cr + "    save modified files first." + cr + "- Save and Exit:" + cr +
           "    save Configuration file as well.",
       {"Save and Exit", "Exit", "Cancel"}},
      {"amplifier only", true, false,
       "Exit Torvane:" + cr + "- Exit:" + cr + "    don't save Configuration file." + cr + "- Save and Exit:" + cr +
           "    save Configuration file.",
       {"Save and Exit", "Exit", "Cancel"}},
      {"read-only configuration", false, true, "Exit Torvane:", {"", "Exit", "Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StimBase::AmplOnly = c.amplifierOnly;
    StimBase::State.SetupReadOnly = c.readOnly;
    Alert::ClearQuestions();
    Alert::QueueAnswers({3});
    EXPECT_FALSE(MainMenus::AskToQuit("Exit", true));
    ASSERT_EQ(Alert::Questions().size(), 1u);
    const Alert::Question& q = Alert::Questions()[0];
    EXPECT_EQ(q.text, c.text);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.buttons[i], c.buttons[i]) << i;
    EXPECT_EQ(q.defaultAnswer, 1);
  }
  // Without cancel the third button is not shown; without StoreOnExit the
  // default is the plain action.
  StimBase::State.SetupReadOnly = false;
  Setup::Settings.StoreOnExit = false;
  Alert::ClearQuestions();
  // Answer 2 is the plain exit. Nothing is modified here, so it ends the check without any save.
  Alert::QueueAnswers({2});
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", false));
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 2);
  EXPECT_TRUE(saves.empty());
}

// The quit check has two phases: it first asks all its questions and only then saves. The
// configuration is asked about first, as part of the exit question, but saved last.
TEST_F(QuitCheckTest, QuestionsAndSavesFollowTheirOrder) {
  StimBase::StateRecord& state = StimBase::State;
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ASSERT_NE(tree, nullptr);
  ProtBase::ProtocolTree = tree;
  ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  // Set once for all rows: the recording saves do not clear it, so the protocol question comes up
  // in each pass.
  ProtBase::ProtocolRoot->Modified = true;
  const V all = {"Exit Torvane:", "The PGF-pool was modified:", "The Protocol was modified:",
                 "The Analysis was modified:", "The Solution Base was modified:"};
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    bool cancelAllowed;
    int failing;  // index of a save that fails, -1 none
    bool result;
    V saved;
  };
  // Answers follow the order of the questions. In the second row 2,1,2,1,2 means exit without the
  // configuration, save the pool, not the protocols, save the analysis, not the solutions. A
  // cancel at the very last question leaves the list empty, because no save has started yet. When
  // cancelling is not allowed, a failed save no longer stops the quit.
  const Case cases[] = {
      {"save everything", {1, 1, 1, 1, 1}, true, -1, true,
       {"pool", "protocols", "analysis", "solutions", "configuration"}},
      {"exit without the configuration", {2, 1, 2, 1, 2}, true, -1, true, {"pool", "analysis"}},
      {"cancel at the last question", {1, 1, 1, 1, 3}, true, -1, false, {}},
      {"a failing save stops", {1, 1, 1, 1, 1}, true, 1, false, {"pool", "protocols"}},
      {"without cancel every save is tried", {1, 1, 1, 1, 1}, false, 1, true,
       {"pool", "protocols", "analysis", "solutions", "configuration"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.PoolModified = state.MethodsModified = state.SolutionsModified = true;
    saves.clear();
    for (int i = 0; i < 5; ++i) saveResult[i] = i != c.failing;
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    EXPECT_EQ(MainMenus::AskToQuit("Exit", c.cancelAllowed), c.result);
    EXPECT_EQ(Asked(), all);
    EXPECT_EQ(saves, c.saved);
  }
  // Read-only files are not asked about and not saved.
  state.PoolReadOnly = state.ProtReadOnly = true;
  saves.clear();
  Alert::ClearQuestions();
  // Three answers suffice: the exit question, the analysis and the solutions. The pool and the
  // protocols are still modified but cannot be written.
  Alert::QueueAnswers({1, 1, 1});
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  EXPECT_EQ(Asked(), (V{"Exit Torvane:", "The Analysis was modified:", "The Solution Base was modified:"}));
  EXPECT_EQ(saves, (V{"analysis", "solutions", "configuration"}));
  state.PoolReadOnly = state.ProtReadOnly = false;
  ProtBase::ResetGlobals();
  ProtBase::ProtocolRoot = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(tree);
}

// "Save" for a modified protocol pool goes through the protocol editor's
// save: the ".pro" chooser opens (with the configured file, or with none),
// the chosen file is written and the program quits; a cancelled chooser or a
// locked configuration keeps the program running.
TEST_F(QuitCheckTest, SavingModifiedProtocolsAsksForTheProtocolFile) {
  namespace TD = ToolkitDialogs;
  // Puts the real saves back in place of the recording ones, since this test follows the protocol
  // save down to the file.
  MainMenus::ResetQuitSaves();
  Setup::Settings.StoreOnExit = false;
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ASSERT_NE(tree, nullptr);
  ProtBase::ProtocolTree = tree;
  ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, ProtBase::ProtocolRoot));
  Strings::Assign(protocol->Name, "Ramp");
  ProtBase::Protocol = protocol;  // the editor's current protocol
  // An array, not a pointer to a literal, because mkdtemp replaces the six X characters in place.
  char folder[] = "/tmp/tvnquitXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // The chooser: what it offered, then the user's folder and name and a click
  // on its choose button, or its cancel button.
  struct Chooser {
    std::vector<std::string> offered;
    std::string name;  // empty: cancel
  };
  static Chooser chooser;
  static std::string chooserFolder;
  chooserFolder = std::string(folder) + "/";
  TD::SetResponder(
      [](TD::DialogRef d, int16_t, int16_t& itemHit, void*) {
        // The name is noted before anything is typed, so it is what the program proposed.
        chooser.offered.push_back(TD::GetDialogItemString(d, 6));
        if (chooser.name.empty()) {
          itemHit = TD::GetDialogCancelItem(d);
          return true;
        }
        TD::SetDialogItemText(d, 5, chooserFolder.c_str());
        TD::SetDialogItemText(d, 6, chooser.name.c_str());
        // Returning false leaves the dialog running, and it then takes this click on item 1 like a
        // user's. The cancel branch above returns true and ends the dialog with the item it names.
        ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
        return false;
      },
      nullptr);
  struct Case {
    const char* what;
    std::string configured, chosen;
    bool locked, quits;
    std::string offered, line;
  };
  const std::string configured = std::string(folder) + "/old.pro";
  // An offered name of "-" means that the chooser must not open at all, while an empty one means
  // that it opens without a proposal.
  const Case cases[] = {
      {"no protocol file", "", "pool.pro", false, true, "", ""},
      {"a protocol file", configured, "old.pro", false, true, "old.pro", ""},
      {"the chooser cancelled", configured, "", false, false, "old.pro", ""},
      {"a locked configuration", configured, "old.pro", true, false, "-",
       "Cannot save protocol: Configuration is locked."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both possible targets are removed before each pass, so a file found afterwards was written
    // in this pass.
    std::filesystem::remove(configured);
    std::filesystem::remove(std::string(folder) + "/pool.pro");
    Strings::AssignStd(Setup::Settings.ProtocolFile, c.configured);
    StimBase::State.SetupReadOnly = c.locked;
    ProtBase::ProtocolRoot->Modified = true;
    chooser = Chooser{{}, c.chosen};
    NotebookCapture::ClearLines();
    Alert::ClearQuestions();
    // Exit without the configuration (the only choice besides Cancel when it
    // is locked), then save the protocols.
    Alert::QueueAnswers({2, 1});
    EXPECT_EQ(MainMenus::AskToQuit("Exit", true), c.quits);
    EXPECT_EQ(Asked(), (V{"Exit Torvane:", "The Protocol was modified:"}));
    if (c.offered == "-") {
      EXPECT_TRUE(chooser.offered.empty()) << "a locked configuration opens no chooser";
    } else {
      EXPECT_EQ(chooser.offered, V{c.offered});
    }
    if (!c.line.empty()) {
      ASSERT_FALSE(Notebook().empty());
      EXPECT_EQ(Notebook().back(), c.line);
    }
    const std::string written = c.chosen.empty() ? "" : std::string(folder) + "/" + c.chosen;
    // The file must exist exactly when the program quits. A cancelled chooser gives no name, and
    // the locked case gives a name but must not write it.
    EXPECT_EQ(!written.empty() && std::filesystem::exists(written), c.quits);
    if (c.quits) {
      std::ifstream in(written);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(text.rfind("PROTOCOL-FILE", 0), 0u) << text;
      EXPECT_NE(text.find("\"Ramp\""), std::string::npos) << text;
      // The chosen file also becomes the configured one, as in the first row, where none was
      // configured before.
      EXPECT_EQ(std::string(Setup::Settings.ProtocolFile), written);
    }
  }
  TD::SetResponder(nullptr, nullptr);
  StimBase::State.SetupReadOnly = false;
  std::filesystem::remove_all(folder);
  ProtBase::Protocol = nullptr;
  ProtBase::ProtocolRoot = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(tree);
}

TEST_F(QuitCheckTest, WithoutVerifyingNothingIsAskedAndALockedConfigurationDoesNotBlockQuitting) {
  Setup::Settings.VerifyExit = false;
  StimBase::State.PoolModified = true;
  // With verifying off nothing is asked, and the modified pool is not saved either: the list holds
  // the configuration alone.
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(saves, V{"configuration"});

  saves.clear();
  // A locked configuration is reported in the Notebook and skipped. Refusing the quit would leave
  // the user no way to end the program.
  StimBase::State.SetupReadOnly = true;
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(Notebook().back(), "Configuration is locked: settings not saved.");

  // Through the real store too: the program still ends.
  MainMenus::ResetQuitSaves();
  NotebookCapture::ClearLines();
  MainMenus::VerifyShutdown();
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  // The whole Notebook is compared, so the message must come exactly once, with no second one from
  // the real save.
  EXPECT_EQ(Notebook(), V{"Configuration is locked: settings not saved."});

  saves.clear();
  Setup::Settings.StoreOnExit = false;
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  EXPECT_TRUE(saves.empty());
}

TEST_F(QuitCheckTest, TheSystemQuitRequestRespectsDisabledUserActions) {
  Build(0, true);
  ASSERT_EQ(MacEnv::QuitProc, &MainMenus::SystemShutdown);
  StimBase::State.UserActionsDisabled = true;
  // Called through the pointer, the way the system's request arrives. While user actions are
  // disabled it is refused before any question is asked.
  MacEnv::QuitProc();
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_FALSE(MacEnv::Terminated);
  EXPECT_EQ(Notebook().back(), "User actions are disabled!");

  StimBase::State.UserActionsDisabled = false;
  Alert::QueueAnswers({3});  // Cancel
  MacEnv::QuitProc();
  EXPECT_FALSE(MacEnv::Terminated);
  Alert::QueueAnswers({1});
  MacEnv::QuitProc();
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  // One entry although the request was made three times: neither the refused nor the cancelled one
  // saved anything.
  EXPECT_EQ(saves, V{"configuration"});
}

// A settings file that could not be read at start: the quit check offers
// "Save and Exit" but defaults to the plain action, and an unattended quit
// (nobody to confirm a name) stores nothing and still ends.
TEST_F(QuitCheckTest, AnUnreadSettingsFileIsNotStoredUnasked) {
  Build(0, true);
  SetupProcs::SettingsUnread = true;
  Alert::QueueAnswers({3});  // Cancel
  EXPECT_FALSE(MainMenus::AskToQuit("Exit", true));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "Save and Exit");
  // StoreOnExit is on in this fixture, which would make answer 1 the default. The unread file
  // overrides that.
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 2);

  MainMenus::ResetQuitSaves();
  const std::string stored = Strings::ToStd(StimBase::SettingsFile);
  // Removed first, so its absence after the quit shows that nothing was stored.
  std::remove(stored.c_str());
  Alert::Unattended = true;
  Alert::QueueAnswers({1});  // even "Save and Exit"
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  Alert::Unattended = false;
  EXPECT_FALSE(std::filesystem::exists(stored));
  // The flag stays set, since the settings were neither read nor stored. It is global and TearDown
  // leaves it alone, so the test clears it itself.
  EXPECT_TRUE(SetupProcs::SettingsUnread);
  SetupProcs::SettingsUnread = false;
}

}  // namespace
