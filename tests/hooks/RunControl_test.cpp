// RunControl in a program holding the whole tree: the calls reach the
// Control window's run control, the counts are the window's own, and an
// empty table leaves everything as it was.
#include "hooks/RunControl.h"

#include <gtest/gtest.h>

#include <cstring>

#include "records/StimBase.h"
#include "shell/ControlDialog.h"

namespace {

// Drives run control through the hook table and reads the effect in the shared StimBase state and
// the Control window's own variables. SetUp starts the window's module and sets a running, idle
// state, which the tests take as their starting point. TearDown reinstalls the procedures, since
// one test empties the table, then aborts what still runs and resets the status and stop flag
// last.
class RunControlHooks : public testing::Test {
 protected:
  void SetUp() override {
    ControlDialog::ModuleInit();
    ControlDialog::InitModule();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.StopLoop = false;
    StimBase::State.ActionRunning = false;
  }
  void TearDown() override {
    ControlDialog::InstallRunControl();
    ControlDialog::AbortRunning();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.StopLoop = false;
  }
};

TEST_F(RunControlHooks, CallsReachTheControlWindowsRunControl) {
  RunControl::SetStatus(StimBase::StatusBreak);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  // Back to running first, so the abort expected below comes from SetBreak and not from this
  // status.
  RunControl::SetStatus(StimBase::StatusRunning);

  RunControl::StartRunning("Export");
  EXPECT_STREQ(ControlDialog::StatusText, "Export");
  EXPECT_TRUE(StimBase::State.ActionRunning);
  RunControl::SetBreak();
  EXPECT_TRUE(RunControl::Aborted());  // Break while an activity runs
  RunControl::StopRunning();
  EXPECT_FALSE(StimBase::State.ActionRunning);
}

TEST_F(RunControlHooks, CountsAndTriggerFlagsAreTheWindowsOwn) {
  // Addresses are compared because equal values could also come from two separate copies; one
  // address means a write through either name is seen by both.
  EXPECT_EQ(&ControlDialog::RunningAverage, &RunControl::RunningAverage);
  EXPECT_EQ(&ControlDialog::OldRunningAverage, &RunControl::OldRunningAverage);
  EXPECT_EQ(&ControlDialog::WaitingForTrigger, &RunControl::WaitingForTrigger);
  EXPECT_EQ(&ControlDialog::TriggerItem, &RunControl::TriggerItem);
  EXPECT_EQ(RunControl::RunningAverage, 1);  // InitModule's count
}

TEST_F(RunControlHooks, WithoutInstalledProceduresNothingHappens) {
  RunControl::SetProcs(RunControl::Procs{});
  // StatusQuit differs from the StatusRunning set in SetUp, so a status that still reads running
  // shows that the call had no effect.
  RunControl::SetStatus(StimBase::StatusQuit);
  RunControl::StartRunning("Export");
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
  EXPECT_FALSE(StimBase::State.StopLoop);
  // Needs the text to be empty before StartRunning, even when an earlier test has shown "Export".
  EXPECT_EQ(ControlDialog::StatusText[0], 0);
  EXPECT_FALSE(RunControl::Aborted());
  EXPECT_FALSE(RunControl::AllowHardwareAccess());
  char message[64] = {};
  EXPECT_FALSE(RunControl::ExecProtocol(1, message));
}

}  // namespace
