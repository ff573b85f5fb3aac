// The program run: the phases in order for each outcome of the configuration
// step and the second stage, the first window per edition, the analysis
// program's fixed answers, and the shutdown procedure registered whatever
// happens.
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
  return std::find(std::begin(stack), std::end(stack), &TvnInitialize::Shutdown) != std::end(stack);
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
    while (UserQueue::RemoveAfterProc(&TvnInitialize::Shutdown)) {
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

}  // namespace
