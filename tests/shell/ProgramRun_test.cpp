// The program run: the phases in order for each outcome of the configuration
// step and the second stage, the first window per edition, the analysis
// program's fixed answers, the shutdown procedure registered whatever
// happens, and the shutdown of an unattended run asking nobody.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "base/UserQueue.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "shell/ExecTorvane.h"
#include "shell/Torvane.h"
#include "shell/TvnInitialize.h"
#include "shell/ControlDialog.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "config/window/StartDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/MacEnv.h"

namespace {

std::vector<std::string> phases;
bool configurationOk = true, askForHardware = false, secondStageOk = true;
DialogTypes::DialogRecord* loopDialog = nullptr;
DialogTypes::EventFilterProc loopFilter = nullptr;

void InitAll() { phases.push_back("first stage"); }
bool Configure(bool& showStartDialog) {
  phases.push_back("configuration");
  showStartDialog = askForHardware;
  return configurationOk;
}
bool StartMenu() {
  phases.push_back("start-up dialog");
  return true;
}
bool SecondStage(bool afterStartDialog) {
  phases.push_back(afterStartDialog ? "second stage after dialog" : "second stage");
  return secondStageOk;
}
void MainLoop(ANSITerm::Terminal*, DialogTypes::DialogRecord* dialog, DialogTypes::EventFilterProc filter, bool&) {
  phases.push_back("main loop");
  loopDialog = dialog;
  loopFilter = filter;
}

bool ShutdownRegistered() {
  const auto& stack = UserQueue::AfterProcsStack;
  return std::find(std::begin(stack), std::end(stack), &Torvane::Shutdown) != std::end(stack);
}

class ProgramRunTest : public testing::Test {
 protected:
  void SetUp() override {
    Torvane::ModuleInit();
    Torvane::RunPhases = Torvane::Phases{&InitAll, &Configure, &StartMenu, &SecondStage, &MainLoop};
    phases.clear();
    configurationOk = true;
    askForHardware = false;
    secondStageOk = true;
    loopDialog = nullptr;
    loopFilter = nullptr;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    Setup::Settings.ActiveAmpl = 10;
  }
  void TearDown() override {
    while (UserQueue::RemoveAfterProc(&Torvane::Shutdown)) {
    }
    Torvane::ResetPhases();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
  }
};

TEST_F(ProgramRunTest, PhasesFollowTheOutcomeOfEachStep) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool configuration, askHardware, secondStage;
    bool result;
    std::vector<std::string> phases;
    uint8_t status;
  };
  const Case cases[] = {
      {"normal start", 0, true, false, true, true, {"first stage", "configuration", "second stage", "main loop"}, 0},
      {"hardware to choose", 0, true, true, true, true,
       {"first stage", "configuration", "start-up dialog", "main loop"}, 0},
      {"configuration fails", 0, false, false, true, false, {"first stage", "configuration"}, 0},
      {"second stage fails", 0, true, false, false, true, {"first stage", "configuration", "second stage"}, 5},
      // The analysis program never shows the start-up dialog.
      {"analysis program", 1, true, true, true, true,
       {"first stage", "configuration", "second stage", "main loop"}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    configurationOk = c.configuration;
    askForHardware = c.askHardware;
    secondStageOk = c.secondStage;
    EXPECT_EQ(Torvane::Run(c.kind, false), c.result) << c.name;
    EXPECT_EQ(phases, c.phases) << c.name;
    EXPECT_EQ(StimBase::State.ProgramStatus, c.status) << c.name;
    EXPECT_TRUE(ShutdownRegistered()) << c.name;
    TearDown();
  }
}

TEST_F(ProgramRunTest, TheFirstWindowDependsOnTheEditionAndTheLoopRunsTheFilter) {
  DialogTypes::DialogRecord amplifierWindow{};
  amplifierWindow.open = true;
  DialogTypes::DialogRecord* const saved = Amplifier::DialogPtr;
  Amplifier::DialogPtr = &amplifierWindow;
  ASSERT_TRUE(Torvane::Run(0, true));
  Amplifier::DialogPtr = saved;
  EXPECT_EQ(StimBase::ProgramKind, 0);
  EXPECT_TRUE(StimBase::AmplOnly);
  EXPECT_EQ(loopDialog, &amplifierWindow);
  EXPECT_EQ(loopFilter, &Torvane::MainEventFilter);
  const bool controlOpen = ControlDialog::Dialog.open;
  ControlDialog::Dialog.open = true;
  ASSERT_TRUE(Torvane::Run(2, false));
  EXPECT_EQ(loopDialog, &ControlDialog::Dialog);
  // A first window that was not created: the loop still runs, on the root
  // terminal, without a dialog.
  ControlDialog::Dialog.open = false;
  ASSERT_TRUE(Torvane::Run(0, false));
  EXPECT_EQ(loopDialog, nullptr);
  EXPECT_EQ(phases.back(), "main loop");
  ControlDialog::Dialog.open = controlOpen;
}

TEST_F(ProgramRunTest, TheAnalysisProgramAlwaysRunsWithTheFirstAmplifierChoice) {
  for (bool configuration : {true, false}) {
    Setup::Settings.ActiveAmpl = 10;
    configurationOk = configuration;
    Torvane::Run(1, false);
    EXPECT_EQ(Setup::Settings.ActiveAmpl, 1) << configuration;
  }
}

// Each edition's start procedure runs the program with its own kind and
// amplifier-only flag.
TEST_F(ProgramRunTest, EachEditionStartsWithItsKindAndAmplifierFlag) {
  struct Case {
    const char* edition;
    bool (*start)();
    uint8_t kind;
    bool amplOnly;
  };
  for (const Case& c : {Case{"Torvane", &ExecTorvane::StartTorvane, 0, false},
                        Case{"Ulmaro", &ExecTorvane::StartUlmaro, 1, false},
                        Case{"Galvi", &ExecTorvane::StartGalvi, 2, false},
                        Case{"Scriva", &ExecTorvane::StartScriva, 3, false},
                        Case{"Amvero", &ExecTorvane::StartAmvero, 0, true},
                        Case{"Stimra", &ExecTorvane::StartStimra, 2, true}}) {
    StimBase::ProgramKind = 9;
    StimBase::AmplOnly = !c.amplOnly;
    EXPECT_TRUE(c.start()) << c.edition;
    EXPECT_EQ(StimBase::ProgramKind, c.kind) << c.edition;
    EXPECT_EQ(StimBase::AmplOnly, c.amplOnly) << c.edition;
  }
}

// The windows' title bars when the main loop begins, at a start on a
// 1024 x 768 screen. The second stage opens the windows at the places the
// stored settings keep, in the start's order (each in front), leaves them
// there, as its window step does with a stored layout, and afterwards brings
// one to the front, as its later steps do. Started without the start-up dialog the
// loop then brings the first window to the front; started after it, the
// loop runs already and the window brought to the front last stays there.
namespace titles {
struct Place {
  const char* name;
  int16_t left, top, width, height;  // the stored place of the content
};
struct Layout {
  const char* name;
  std::vector<Place> windows;  // in the order the start opens them
  size_t first;                // the first window
  size_t broughtToFront;       // by a later step of the second stage
  bool placesKept;             // nothing to move
};
const Layout* gLayout = nullptr;
std::vector<std::unique_ptr<frametest::TestDialog<0>>> gWindows;
std::vector<ToolkitTypes::Rect> gOpened;  // content as opened
bool gOpenedAll = false, gStartDialog = false;
std::vector<std::string> gFaults;  // what the main loop found

bool OpenAtStoredPlaces(bool) {
  gOpenedAll = false;
  for (const Place& p : gLayout->windows) {
    gWindows.push_back(std::make_unique<frametest::TestDialog<0>>());
    frametest::TestDialog<0>& d = *gWindows.back();
    if (!d.Prepare(p.name, p.left, static_cast<int16_t>(p.top + p.height), p.width, p.height)) return false;
    if (!ModDialog::Initialize(d.record, 0, nullptr, nullptr, false, true, true, true, false,
                               Strings::CStr::Of(d.name))) {
      return false;
    }
    gOpened.push_back(ToolkitWindows::GetWindowContentRect(d.record.macWindow));
  }
  gOpenedAll = true;
  StimBase::FirstDialogPtr = &gWindows[gLayout->first]->record;
  return ModDialog::BringToFront(gWindows[gLayout->broughtToFront]->record);
}

bool ShowStartDialog() { return true; }

void CheckTitleBars(ANSITerm::Terminal*, DialogTypes::DialogRecord* first, DialogTypes::EventFilterProc, bool&) {
  if (gStartDialog) {
    // Continue in the start-up dialog runs the second stage.
    if (StartDialog::SecondStage == nullptr || !StartDialog::SecondStage()) gFaults.emplace_back("second stage failed");
  } else if (first != nullptr) {
    EXPECT_TRUE(ModDialog::BringToFront(*first));
  }
  const ToolkitTypes::Rect screen = ToolkitScreen::ScreenBounds();
  const int16_t menuBar = ToolkitScreen::MenuBarHeight();
  std::vector<ToolkitTypes::Rect> inFront;
  for (ToolkitWindows::WindowRef w : ToolkitWindows::WindowList()) {
    if (!ToolkitWindows::IsWindowVisible(w)) continue;
    const ToolkitTypes::Rect frame = ToolkitWindows::GetWindowStructureRect(w);
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(w);
    char name[64] = {};
    ToolkitWindows::GetWTitle(w, name, sizeof name);
    // The title bar within its border lines (a neighbour edge to edge
    // shares those).
    const ToolkitTypes::Rect title{frame.top, static_cast<int16_t>(frame.left + 2),
                                   static_cast<int16_t>(content.top - 1), static_cast<int16_t>(frame.right - 2)};
    if (frame.top < screen.top + menuBar || frame.left < screen.left || frame.right > screen.right ||
        content.top > screen.bottom) {
      gFaults.push_back(std::string(name) + " title off the screen");
    }
    for (const ToolkitTypes::Rect& f : inFront) {
      ToolkitTypes::Rect common;
      if (ToolkitTypes::SectRect(f, title, common)) {
        gFaults.push_back(std::string(name) + " title covered");
        break;
      }
    }
    inFront.push_back(frame);
    for (size_t i = 0; i < gWindows.size(); ++i) {
      if (gWindows[i]->record.macWindow != w) continue;
      const ToolkitTypes::Rect& opened = gOpened[i];
      if (content.right - content.left != opened.right - opened.left ||
          content.bottom - content.top != opened.bottom - opened.top) {
        gFaults.push_back(std::string(name) + " resized");
      }
      if (gLayout->placesKept && !ToolkitTypes::EqualRect(content, opened)) {
        gFaults.push_back(std::string(name) + " moved");
      }
    }
  }
}
}  // namespace titles

class StartWindowsTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Torvane::ModuleInit();
    Torvane::RunPhases = Torvane::Phases{&InitAll, &Configure, &titles::ShowStartDialog, &titles::OpenAtStoredPlaces,
                                         &titles::CheckTitleBars};
    configurationOk = true;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    savedFirst = StimBase::FirstDialogPtr;
  }
  void TearDown() override {
    StimBase::FirstDialogPtr = savedFirst;
    while (UserQueue::RemoveAfterProc(&Torvane::Shutdown)) {
    }
    Torvane::ResetPhases();
    titles::gWindows.clear();
    titles::gLayout = nullptr;
    askForHardware = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
    FrameworkFixture::TearDown();
  }
  void* savedFirst = nullptr;
};

TEST_F(StartWindowsTest, EveryTitleBarCanBeSeenWhenTheMainLoopBegins) {
  const titles::Layout layouts[] = {
      // The second start after Windows > Parameters and "Save and Exit" on
      // the first: the Parameters window at the top left over the
      // Amplifier window, the Control window below it, the Notebook at the
      // bottom; the Oscilloscope shown by a later step. The screen has no
      // room to lay them apart.
      {"second start",
       {{"Notebook", 213, 624, 600, 140},
        {"Oscilloscope", 380, 42, 640, 356},
        {"Parameters", 2, 42, 756, 380},
        {"Amplifier", 2, 42, 376, 520},
        {"Control", 1, 487, 617, 100}},
       4, 1, false},
      {"amplifier edition",
       {{"Notebook", 380, 420, 640, 280},
        {"Oscilloscope", 380, 44, 640, 356},
        {"Control", 2, 600, 638, 100},
        {"Amplifier", 2, 44, 376, 520},
        {"Parameters", 2, 44, 756, 380}},
       3, 1, false},
      // Large windows stored at one place: no room beside or below any.
      {"no free room",
       {{"One", 40, 60, 900, 560},
        {"Two", 40, 60, 860, 600},
        {"Three", 40, 60, 940, 520},
        {"Four", 40, 60, 800, 640},
        {"Five", 40, 60, 980, 500},
        {"Six", 40, 60, 700, 660}},
       2, 5, false},
      // The first window covers nearly the whole screen: no place beside
      // it for any title bar.
      {"first window fills the screen",
       {{"Small 1", 100, 100, 400, 300},
        {"Small 2", 300, 200, 400, 300},
        {"Large", 4, 44, 1010, 700},
        {"Small 3", 600, 400, 400, 300}},
       2, 3, false},
      {"apart already",
       {{"Left", 2, 44, 400, 300}, {"Right", 420, 44, 500, 300}, {"Below", 2, 380, 900, 300}}, 1, 2, true},
  };
  for (const titles::Layout& layout : layouts) {
    for (bool startDialog : {false, true}) {
      titles::gLayout = &layout;
      titles::gOpened.clear();
      titles::gFaults.clear();
      titles::gStartDialog = startDialog;
      askForHardware = startDialog;
      const std::string run = std::string(layout.name) + (startDialog ? ", after the start-up dialog" : "");
      ASSERT_TRUE(Torvane::Run(0, false)) << run;
      ASSERT_TRUE(titles::gOpenedAll) << run;
      EXPECT_TRUE(titles::gFaults.empty()) << run << ": " << ::testing::PrintToString(titles::gFaults);
      // The first window in front; after the start-up dialog the one a
      // step brought there.
      const size_t front = startDialog ? layout.broughtToFront : layout.first;
      EXPECT_EQ(ToolkitWindows::FrontWindow(), titles::gWindows[front]->record.macWindow) << run;
      // Each run on a screen of its own.
      TearDown();
      SetUp();
    }
  }
}

// An unattended run ("-QUIT") ends by itself. The module shutdown that the
// program shell leaves on the after-procedure stack runs once the run is
// over; closing an experiment with a gap asks whether to rebuild it, and
// that question must take its unattended answer: with a screen it would
// otherwise wait for somebody who is not there, and the program would never
// end.
std::vector<bool> gUnattendedAtAlert;
void NoteUnattended() { gUnattendedAtAlert.push_back(Alert::Unattended); }

class UnattendedEndTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Torvane::ModuleInit();
    Torvane::RunPhases = Torvane::Phases{&InitAll, &Configure, &StartMenu, &SecondStage, &MainLoop};
    configurationOk = true;
    askForHardware = false;
    secondStageOk = true;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    Setup::Settings.UseBundle = true;
    Setup::Settings.FileFlush = 2;
    Strings::Assign(savedLine_, MacEnv::CommandLine);
    gUnattendedAtAlert.clear();
  }
  void TearDown() override {
    Alert::SetShownProc(nullptr);
    while (UserQueue::RemoveAfterProc(&Torvane::Shutdown)) {
    }
    Strings::Assign(MacEnv::CommandLine, savedLine_);
    Torvane::ResetPhases();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
    Alert::Unattended = false;
    FilesTest::TearDown();
  }
  TreeHandle& H() { return StimBase::State.DataFile; }
  // A series in the last group with its stimulation and amplifier state.
  SeriesRecord* NewSeries() {
    GroupRecord* group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, Tree::Entries(H().ViveroRoot)));
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, 0));
    Tree::Create(H().StimTree, H().StimRoot);
    auto* ampl = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
    ampl->SeriesNumber = Tree::Entries(H().AmplRoot);
    series->AmplStateSeries = ampl->SeriesNumber;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, ampl));
    state->StateNumber = 1;
    state->Kind = 1;
    return series;
  }
  // One sweep of two int16 traces, samples first, then the trees.
  SweepRecord* RecordSweep(SeriesRecord* series, int32_t points) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, Tree::Entries(series) + 1));
    sweep->StimIndex = Tree::Entries(H().StimRoot);
    for (int32_t t = 1; t <= 2; ++t) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, t));
      std::vector<float> values(static_cast<size_t>(points), static_cast<float>(t));
      trace->DataFormat = DataFile::FormatInt16;
      trace->DataFactor = 1.0;
      trace->LoadedFactor = 1.0;
      trace->DataPoints = points;
      trace->DataPtr = values.data();
      trace->DataCount = points;
      EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
      trace->DataPtr = nullptr;
    }
    EXPECT_TRUE(FileIO::AppendSweep(static_cast<GroupRecord*>(Tree::GetParent(series)), series, sweep, false));
    return sweep;
  }
  char savedLine_[1024] = {};
};

TEST_F(UnattendedEndTest, TheShutdownOfAQuitRunAsksNobody) {
  // An experiment whose large middle sweep was removed: closing it asks.
  std::vector<uint8_t> large(6 * 1048576);
  StimBase::State.ScratchVector = large.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(large.size());
  Strings::AssignStd(Setup::Settings.DataFile, P("gap.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 8);
  SweepRecord* big = RecordSweep(series, 2800000);
  RecordSweep(series, 8);
  ASSERT_TRUE(FileIO::Remove(big, false, true));

  Strings::Assign(MacEnv::CommandLine, "\"-QUIT\"");
  Alert::ClearQuestions();
  Alert::SetShownProc(&NoteUnattended);
  ASSERT_TRUE(Torvane::Run(0, false));
  UserQueue::ExecuteAfterStack();  // the end of the program (MacEnv::Shutdown)

  bool asked = false;
  for (const Alert::Question& q : Alert::Questions()) asked |= q.text.find("not sequential") != std::string::npos;
  ASSERT_TRUE(asked) << "closing the experiment asks whether to rebuild it";
  ASSERT_FALSE(gUnattendedAtAlert.empty());
  for (size_t i = 0; i < gUnattendedAtAlert.size(); ++i) {
    EXPECT_TRUE(gUnattendedAtAlert[i]) << "alert " << i << " was put to a user";
  }
  EXPECT_TRUE(NotebookHas("Rebuild was successful.")) << "the default answer: rebuild";
  EXPECT_FALSE(H().DataFileRec.isOpen) << "the experiment was closed";
  StimBase::State.ScratchVector = scratch_.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
}

}  // namespace
