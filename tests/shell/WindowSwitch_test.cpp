// Window switching: the start-up's target table per edition, the Windows
// menu items with their function keys, the function keys themselves, the
// windows' switch lists, name lookup, the "not yet activated" report and the
// fixed switching procedures with their refusals.
#include "shell/WindowSwitch.h"

#include "analysis/OnlineGraphs.h"
#include "electrochem/MethodDialog.h"
#include "analysis/editor/OnlineDialog.h"
#include "lockin/LockIn.h"
#include "photometry/Photometry.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Setup.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/MainMenus.h"
#include "stimulus/PgfBase.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace {

// Filled by the Switched procedures and compared as a whole list, so a missing switch, an extra
// one and a wrong order all show. It outlives a test: SetUp clears it, and the tests that loop
// over cases clear it again before each case.
std::vector<int32_t> switched;
// A switch procedure takes no argument and is stored as a plain function pointer, so the entry's
// number is fixed at compile time: Switched<1> pushes 1.
template <int32_t N>
void Switched() {
  switched.push_back(N);
}

// Reads the table from entry 0 up to the first entry with an empty name. An entry behind a gap
// would therefore not be listed, and comparing the result with an expected list also checks that
// the entries are contiguous.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int32_t n = 0; n < WindowSwitch::kTargets && WindowSwitch::SwitchList[n].name[0] != 0; ++n) {
    names.emplace_back(WindowSwitch::SwitchList[n].name);
  }
  return names;
}

// The code under test works on globals, so each test gets an emptied table and a quiet program
// state, and the settings and state found at the start are put back afterwards.
class WindowSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    WindowSwitch::ModuleInit();
    WindowSwitch::InitModule();
    // The start-up defines the targets after every module's InitModule:
    // the Photometry entry's title is then the neutral one, whatever title
    // an earlier test's Photometry window took.
    Photometry::InitModule();
    // Both copies must be taken before the assignments below, or TearDown would restore the
    // cleared function keys and flags instead of the values found here.
    saved = Setup::Settings;
    savedState = StimBase::State;
    // Indexed by table entry, each value being the number of a function key; 0 gives the entry
    // none. A key left over from elsewhere would change the menu texts and answer key codes the
    // tests expect to be ignored.
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
    StimBase::State.SetupReadOnly = false;
    ModDialogTools::ActiveSelectionMode = 0;
    switched.clear();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    // Tests put addresses of their own local dialogs into the table, which no longer exist once
    // the test body has ended, so the table is reset here.
    WindowSwitch::InitModule();
    Setup::Settings = saved;
    StimBase::State = savedState;
    // ProgramKind and AmplOnly are not members of StimBase::State, so restoring the saved state
    // does not cover them; they go back to fixed values.
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = false;
    ModDialogTools::ActiveSelectionMode = 0;
  }
  // Entries 0..2 "Osc", "Amp", "Notebook" that record their switch.
  static void ThreeTargets() {
    // Each entry's procedure records the entry's own index. The data pointer is null because these
    // procedures need no dialog.
    WindowSwitch::SetSwitchProc(0, "Osc", nullptr, &Switched<0>);
    WindowSwitch::SetSwitchProc(1, "Amp", nullptr, &Switched<1>);
    WindowSwitch::SetSwitchProc(2, "Notebook", nullptr, &Switched<2>);
  }
  // Looks for a part of a line in everything captured since the last ClearLines. A check that a
  // text is absent is therefore meaningful only if earlier output has been cleared.
  static bool NotebookHas(const std::string& text) {
    for (const auto& line : NotebookCapture::Lines()) {
      if (line.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  Setup::SettingsRecord saved{};
  StimBase::StateRecord savedState{};
};

TEST_F(WindowSwitchTest, StartupDefinesTheTargetsOfTheEditionInOrder) {
  struct Case {
    const char* edition;
    uint8_t kind;
    bool amplOnly, noBoard;
    int16_t multiChannels, probes;
    std::vector<std::string> names;
    // Has a default so that the rows for the other editions can leave it out; it ends up in
    // StimBase::State.AnalysisEdition.
    bool noAcquisition = false;  // the analysis edition
  };
  // Among the amplifier-only rows, running without an interface drops the oscilloscope and I/O
  // entries, kind 2 puts one Potentiostat entry in place of two, and probes add an entry after the
  // Notebook. The two long rows differ in several inputs at once, so they fix the complete lists
  // without showing which input removes a given entry.
  const std::vector<Case> cases = {
      {"amplifier-only with an interface", 0, true, false, 1, 0, {"Oscilloscope", "Amplifier", "I/O Control", "Notebook"}},
      {"amplifier-only without an interface", 0, true, true, 1, 0, {"Amplifier", "Notebook"}},
      {"amplifier-only potentiostat", 2, true, false, 1, 0, {"Potentiostat", "I/O Control", "Notebook"}},
      {"amplifier-only with probes", 0, true, true, 1, 2, {"Amplifier", "Notebook", "Probe Selector"}},
      {"full acquisition",
       0,
       false,
       false,
       1,
       0,
       {"Control Window", "Configuration", "Oscilloscope", "Amplifier", "Replay", "Protocol Editor",
        "Dovur Generator", "Analysis", "Analysis Window 1", "Analysis Window 2", "Parameters", "I/O Control",
        "Photometry/Imaging", "LockIn", "Spectroscopy", "Solution Base", "Solution Changer", "Markers", "Protocol Methods", "Calculator",
        "Notebook"}},
      {"analysis edition, several channels",
       1,
       false,
       true,
       2,
       0,
       {"Control Window", "Configuration", "Oscilloscope", "Replay", "Protocol Editor", "Dovur Generator",
        "Analysis", "Analysis Window", "Parameters", "LockIn", "Spectroscopy", "Solution Base", "Markers",
        "Protocol Methods", "Calculator", "Notebook"},
       true},
  };
  for (const Case& c : cases) {
    // The cases do not grow steadily (the second has two names after the first's four), so the
    // table is reset for each one; a leftover entry would otherwise appear in Names.
    WindowSwitch::InitModule();
    StimBase::ProgramKind = c.kind;
    StimBase::AmplOnly = c.amplOnly;
    StimBase::State.NoBoard = c.noBoard;
    StimBase::State.AnalysisEdition = c.noAcquisition;
    Setup::Settings.MultiChannels = c.multiChannels;
    Setup::Settings.Probes = c.probes;
    // The return value is the number of entries defined. Checked together with Names, it also
    // catches an entry defined beyond a gap.
    EXPECT_EQ(WindowSwitch::DefineTargets(), static_cast<int32_t>(c.names.size())) << c.edition;
    EXPECT_EQ(Names(), c.names) << c.edition;
    // The analysis windows are switched to as the other windows.
    for (int32_t n = 0; n < static_cast<int32_t>(c.names.size()); ++n) {
      const std::string& name = c.names[static_cast<size_t>(n)];
      if (name == "Replay") {
        // brought to the front by the Replay window's own procedure, which
        // also brings the views of its target up to date
        EXPECT_EQ(WindowSwitch::SwitchList[n].data, nullptr) << c.edition;
        EXPECT_EQ(WindowSwitch::SwitchList[n].proc, &TreeProcs::BringToFront) << c.edition;
        continue;
      }
      // Gives the dialog record an entry must carry as its data. Names not listed here yield null,
      // which means "not checked", not "must be null". The single "Analysis Window" shares its
      // record with "Analysis Window 1".
      const void* expected = name == "Analysis"                                       ? &OnlineDialog::Dialog
                             : name == "LockIn"                                         ? &LockIn::Dialog
                             : name == "Analysis Window 1" || name == "Analysis Window" ? &OnlineGraphs::GraphDialog1
                             : name == "Analysis Window 2"                              ? &OnlineGraphs::GraphDialog2
                             : name == "Protocol Methods"                               ? &MethodDialog::Dialog
                                                                                        : nullptr;
      if (expected != nullptr) {
        EXPECT_EQ(WindowSwitch::SwitchList[n].data, expected) << c.edition << ": " << name;
      }
    }
  }
  // Indices follow the edition: the protocols' switch event finds them by name.
  EXPECT_EQ(WindowSwitch::StringToTarget("NOTEBOOK"), 15);
  // The table is still the one of the last case, which has no amplifier. 0 is also the index of
  // "Control Window", so the result alone does not tell an unknown name from the first entry.
  EXPECT_EQ(WindowSwitch::StringToTarget("Amplifier"), 0) << "no such target: index 0";
  char text[64] = "to ";
  // Entry 7 of the last case's table is "Analysis Window". The indices 32 and -1 that follow must
  // leave the text unchanged.
  WindowSwitch::AppendTarget(7, text);
  WindowSwitch::AppendTarget(32, text);
  WindowSwitch::AppendTarget(-1, text);
  EXPECT_STREQ(text, "to Analysis Window");
}

// Key codes are 24 plus the number of the function key: 25 is F1, 30 is F6, 39 is F15. Codes 24
// and 40 lie just outside that range.
TEST_F(WindowSwitchTest, FunctionKeysSwitchToTheLowestEntryWithThatKey) {
  ThreeTargets();
  StimBase::State.FunctionKeys[1] = 6;
  StimBase::State.FunctionKeys[2] = 6;
  StimBase::State.FunctionKeys[0] = 1;
  struct Case {
    uint8_t code;
    bool consumed;
    std::vector<int32_t> switched;
  };
  for (const Case& c : {Case{30, true, {1}},   // F6: entries 1 and 2 have it, 1 wins
                        Case{25, true, {0}},   // F1 is accepted here (the filter keeps it away)
                        Case{39, false, {}},   // F15: no entry has it
                        Case{24, false, {}},   // not a function key
                        Case{40, false, {}}}) {
    switched.clear();
    // ExecFunctionKey changes its argument, so it gets a copy and the original code stays
    // available for the comparison.
    uint8_t code = c.code;
    EXPECT_EQ(WindowSwitch::ExecFunctionKey(code), c.consumed) << int(c.code);
    // A consumed key is replaced by code 1; a key nobody took must come back unchanged so that the
    // caller can still handle it.
    EXPECT_EQ(code, c.consumed ? 1 : c.code) << int(c.code);
    EXPECT_EQ(switched, c.switched) << int(c.code);
  }
  // A free entry never answers a key, even when the key table names it.
  StimBase::State.FunctionKeys[5] = 9;
  // 24 + 9, the code of F9. ThreeTargets defined entries 0 to 2 only, so entry 5 has a key but no
  // target.
  uint8_t f9 = 33;
  EXPECT_FALSE(WindowSwitch::ExecFunctionKey(f9));
}

// Modes 0 and 3 count as a finished choice, 1 and 2 do not. The rows without a switch in mode 3 or
// 0 are the first free entry (3), one beyond the table (32) and a negative one.
TEST_F(WindowSwitchTest, ListsOfferEveryTargetAndSwitchOnlyOnAFinishedChoice) {
  ThreeTargets();
  struct Case {
    uint8_t mode;
    int32_t row;
    std::vector<int32_t> switched;
  };
  for (const Case& c : {Case{0, 2, {2}}, Case{3, 0, {0}}, Case{1, 1, {}}, Case{2, 1, {}}, Case{3, 3, {}},
                        Case{3, 32, {}}, Case{0, -1, {}}}) {
    switched.clear();
    // ListSwitch receives only the row and takes the mode from this global, so it has to be set
    // before the call.
    ModDialogTools::ActiveSelectionMode = c.mode;
    WindowSwitch::ListSwitch(c.row);
    EXPECT_EQ(switched, c.switched) << "mode " << int(c.mode) << " row " << c.row;
  }
}

TEST_F(WindowSwitchTest, AWindowThatIsNotOpenIsReportedNotSwitched) {
  // Value-initialised, so its open flag is false: a dialog that exists but was never opened. Entry
  // 0 has no dialog at all, and both must lead to the same report.
  DialogTypes::DialogRecord closed{};
  WindowSwitch::SetSwitchProc(0, "Replay", nullptr, &WindowSwitch::ToTarget);
  WindowSwitch::SetSwitchProc(1, "Markers", &closed, &WindowSwitch::ToTarget);
  // Both entries share the procedure ToTarget, called without arguments, yet each report has to
  // name the entry it was called through.
  WindowSwitch::SwitchList[0].proc();
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "The Window \"Replay\" is not yet activated!");
  // While a series is acquired the report goes to the Notebook instead.
  StimBase::State.Acquiring = true;
  WindowSwitch::SwitchList[1].proc();
  // Still the one message from the first call, which shows that the second report did not also
  // raise an alert.
  EXPECT_EQ(Alert::Messages().size(), 1u);
  EXPECT_TRUE(NotebookHas("The Window \"Markers\" is not yet activated!"));
  // A name is cut to 32 characters.
  WindowSwitch::SetSwitchProc(2, "A name that is much longer than thirty-two characters", nullptr, nullptr);
  EXPECT_EQ(std::string(WindowSwitch::SwitchList[2].name).size(), 32u);
  WindowSwitch::SetSwitchProc(32, "Beyond", nullptr, nullptr);
  // Entries 0 to 2 are in use and entry 3 is still free, where Names stops.
  EXPECT_EQ(Names().size(), 3u);
}

TEST_F(WindowSwitchTest, TheConfigurationIsRefusedWhileLockedOrBusy) {
  StimBase::State.SetupReadOnly = true;
  WindowSwitch::ToSetup();
  EXPECT_TRUE(NotebookHas("Cannot open Configuration Window: Configuration is locked."));
  EXPECT_FALSE(NotebookHas("still executing"));
  // Both refusals begin with the same words and NotebookHas searches all captured lines, so the
  // first one is removed before the second is provoked.
  NotebookCapture::ClearLines();
  StimBase::State.SetupReadOnly = false;
  StimBase::State.ProtocolRunning = true;
  WindowSwitch::ToSetup();
  EXPECT_TRUE(NotebookHas("Cannot open Configuration Window: still executing or acquiring... "));
}

// The template editor's own pool view survives a visit to the replayed
// series' template.
TEST_F(WindowSwitchTest, TheTemplateEditorRestoresItsViewAfterTheReplayedTemplate) {
  static const int32_t kSizes[2] = {static_cast<int32_t>(sizeof(Stim::StimRootRecord)),
                                    static_cast<int32_t>(sizeof(Stim::StimulationRecord))};
  // A private pool of two levels, root and sequence, lets the test swap the template pool without
  // touching the program's own.
  Tree::TreeDescriptor* pool = Tree::Define("SwitchTestPool", 2, kSizes, kSizes, nullptr, nullptr, nullptr);
  ASSERT_NE(pool, nullptr);
  auto* savedRoot = PgfBase::PgfPoolRoot;
  PgfBase::PgfPoolRoot = static_cast<Stim::StimRootRecord*>(Tree::Create(pool, nullptr));
  Tree::Create(pool, PgfBase::PgfPoolRoot);
  Tree::Create(pool, PgfBase::PgfPoolRoot);
  Stim::StimulationRecord replayed{};
  // Serves only as a non-null pointer. A StimulationRecord lies behind it, so nothing reached from
  // this test may read it as a root record.
  Vivero::ViveroRootRecord* fakeRoot = reinterpret_cast<Vivero::ViveroRootRecord*>(&replayed);
  StimBase::State.DataFile.Stimulation = &replayed;
  StimBase::State.DataFile.ViveroRoot = fakeRoot;  // a data file is open
  StimBase::State.ShowReplaySeq = false;
  // Three of these four values differ from the view expected for the replayed template (offsets 0,
  // indices 1), so a restore that did nothing would be noticed.
  PgfBase::SeqScrollOffset = 1;
  PgfBase::ActiveSeqIndex = 1;
  PgfBase::ChnScrollOffset = 2;
  PgfBase::ActiveChnIndex = 3;

  EXPECT_TRUE(WindowSwitch::ToReplayPGF());
  EXPECT_TRUE(StimBase::State.ShowReplaySeq);
  EXPECT_EQ(PgfBase::CurrentReplaySeq, &replayed);
  EXPECT_EQ(PgfBase::SeqScrollOffset, 0);
  EXPECT_EQ(PgfBase::ChnScrollOffset, 0);
  EXPECT_EQ(PgfBase::ActiveSeqIndex, 1);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 1);
  EXPECT_TRUE(WindowSwitch::ToReplayPGF()) << "already in that mode: only to the front";
  // The second call must not save the view again: by then the channel offset is 0, and saving it
  // would overwrite the 2 that ToPGF has to bring back.
  EXPECT_EQ(PgfBase::OldChnScrollOffset, 2);

  EXPECT_TRUE(WindowSwitch::ToPGF());
  EXPECT_FALSE(StimBase::State.ShowReplaySeq);
  EXPECT_EQ(PgfBase::SeqScrollOffset, 1);
  EXPECT_EQ(PgfBase::ActiveSeqIndex, 1);
  EXPECT_EQ(PgfBase::ChnScrollOffset, 2);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 3);

  StimBase::State.DataFile.Stimulation = nullptr;
  StimBase::State.DataFile.ViveroRoot = nullptr;
  // The pool root, the replayed sequence and the view indices lie outside StimBase::State, so
  // TearDown does not restore them. The root is put back before the pool is shut down, and the
  // sequence pointer is cleared because its record is local to this test.
  PgfBase::PgfPoolRoot = savedRoot;
  PgfBase::CurrentReplaySeq = nullptr;
  PgfBase::SeqScrollOffset = PgfBase::ChnScrollOffset = 0;
  PgfBase::ActiveSeqIndex = PgfBase::ActiveChnIndex = 1;
  Tree::Shutdown(pool);
}

// Adds a headless screen and a small menu standing in as the main menu, since AppendSwitchMenu is
// not told which menu to extend.
class WindowsMenuTest : public WindowSwitchTest {
 protected:
  void SetUp() override {
    WindowSwitchTest::SetUp();
    ToolkitScreen::ScreenConfig config;
    // A fatal failure here keeps the test body from running, but TearDown is still called.
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ModMenus::ModuleInit();
    ModMenus::InitModule();
    ModMenus::CreateMenu(menu, "Windows");
    // These two items occupy positions 1 and 2, so the targets start at item 3 and entry n is
    // found at item 3 + n.
    ModMenus::AppendItem(menu, "Show PGF-Template");
    ModMenus::AppendItem(menu, "-");
    ModMenus::AppendMenu(menu);
    savedMenu = MainMenus::MainMenu;
    MainMenus::MainMenu = menu;
  }
  void TearDown() override {
    MainMenus::MainMenu = savedMenu;
    ModMenus::InitModule();
    ToolkitScreen::Stop();
    WindowSwitchTest::TearDown();
  }
  std::string Text(int32_t item) const {
    char text[ModMenus::kNameLength] = {};
    ModMenus::GetItemText(menu, item, text);
    return text;
  }
  int32_t menu = 0;
  int32_t savedMenu = 0;
};

TEST_F(WindowsMenuTest, TargetItemsFollowTheMenuAndCarryTheirFunctionKeys) {
  ThreeTargets();
  WindowSwitch::AppendSwitchMenu();
  EXPECT_EQ(WindowSwitch::FirstSwitchItem, 3);
  ASSERT_EQ(ModMenus::CountItems(menu), 5);
  // Padded to the longest name with room for "  (F12)", less two.
  EXPECT_EQ(Text(3), "Osc          ");
  // "Notebook" has 8 characters and "  (F12)" has 7, so the width is 8 + 7 - 2 = 13: five spaces
  // follow here, ten follow "Osc".
  EXPECT_EQ(Text(5), "Notebook     ");
  ModMenus::ExecuteMenuProc(menu, 4);
  EXPECT_EQ(switched, std::vector<int32_t>{1});

  StimBase::State.FunctionKeys[0] = 5;
  StimBase::State.FunctionKeys[1] = 12;
  ModMenus::SetCommandKey(menu, 4, 'A');  // a command key keeps the plain name
  // Rewrites the item texts from the key table. Item 4 stays plain although entry 1 has F12,
  // because of its command key; entry 2 has no key, and its padding is gone.
  WindowSwitch::AssignFunctionKeys();
  EXPECT_EQ(Text(3), "Osc  (F5)");
  EXPECT_EQ(Text(4), "Amp");
  EXPECT_EQ(Text(5), "Notebook");

  // Renames the menu item and the table entry together and keeps the key suffix.
  WindowSwitch::ChangeItemText(0, "Scope");
  EXPECT_EQ(Text(3), "Scope  (F5)");
  EXPECT_STREQ(WindowSwitch::SwitchList[0].name, "Scope");
  WindowSwitch::ChangeItemText(40, "Nothing");
  EXPECT_EQ(ModMenus::CountItems(menu), 5);
}

// A front-only dialog in front keeps every target where it is, except while
// the Notebook runs its own polling loop.
class FrontOnlyTest : public frametest::FrameworkFixture {
 protected:
  static void FillNothing() {}
  // The poll flag is a global the test sets, and entry 0 still refers to a dialog local to the
  // test body; both are reset before the framework is taken down.
  void TearDown() override {
    TermWindow::InPollLoop = false;
    WindowSwitch::InitModule();
    frametest::FrameworkFixture::TearDown();
  }
};

TEST_F(FrontOnlyTest, AFrontOnlyDialogBlocksSwitchingOutsideTheNotebooksLoop) {
  // This fixture does not derive from WindowSwitchTest, so the test has to set up the table
  // itself.
  WindowSwitch::ModuleInit();
  WindowSwitch::InitModule();
  frametest::TestDialog<1> target, modal;
  ASSERT_TRUE(target.Prepare("Target", 100, 400));
  ASSERT_TRUE(Open(target, &FillNothing));
  // The target stays open but hidden. ToTarget therefore has a window it could show, and the
  // visible flag tells whether it did.
  ModDialog::Hide(target.record);
  ASSERT_TRUE(modal.Prepare("Modal", 300, 500));
  ASSERT_TRUE(Open(modal, &FillNothing, true));
  // Makes sure the blocking condition really holds; otherwise the checks below would not be
  // testing it.
  ASSERT_TRUE(ModDialog::IsFrontOnly());
  WindowSwitch::SetSwitchProc(0, "Target", &target.record, &WindowSwitch::ToTarget);

  WindowSwitch::SwitchList[0].proc();
  EXPECT_FALSE(target.record.visible) << "blocked by the front-only dialog";
  EXPECT_FALSE(WindowSwitch::ToOsci());

  TermWindow::InPollLoop = true;
  // The same call as before with only the poll flag changed, so the different outcome is due to
  // that flag, with the front-only dialog still open.
  WindowSwitch::SwitchList[0].proc();
  EXPECT_TRUE(target.record.visible) << "the Notebook's own loop may switch";
}

}  // namespace
