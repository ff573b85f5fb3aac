// The program run: the phases in order for each outcome of the configuration
// step and the second stage, the first window per edition, the analysis
// program's fixed answers, the shutdown procedure registered whatever
// happens, and the shutdown of an unattended run asking nobody.
#include <gtest/gtest.h>

#include <algorithm>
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
    FileIO::AppendSweep(static_cast<GroupRecord*>(Tree::GetParent(series)), series, sweep, false);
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
