// SweepCalls in a program holding the whole tree: the question reaches gap-free
// acquisition; an empty table answers FALSE.
#include "hooks/SweepCalls.h"

#include <gtest/gtest.h>

#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimGen.h"

namespace {

class SweepCallsHooks : public testing::Test {
 protected:
  void TearDown() override {
    GapFree::InstallSweepCalls();
    GapFree::SetAcquiring(false);
  }
};

TEST_F(SweepCallsHooks, GapFreeRunningIsAskedOfGapFree) {
  GapFree::SetAcquiring(true);
  EXPECT_TRUE(SweepCalls::IsAcquiring());
  GapFree::SetAcquiring(false);
  EXPECT_FALSE(SweepCalls::IsAcquiring());
}

// The test dovur's immediate mode follows the stimulus generator's rule:
// sweeps up to the limit (and none above 0.2 s).
TEST_F(SweepCallsHooks, ImmediateModeIsTheStimulusGeneratorsRule) {
  const double saved = StimGen::ImmediateLimit;
  StimGen::ImmediateLimit = 0.05;
  EXPECT_EQ(SweepCalls::ImmediateLimit(), 0.05);
  EXPECT_TRUE(SweepCalls::ImmediateMode(0.02, false));
  EXPECT_FALSE(SweepCalls::ImmediateMode(0.06, false));
  StimGen::ImmediateLimit = saved;
}

TEST_F(SweepCallsHooks, WithoutInstalledProceduresNothingRuns) {
  SweepCalls::SetProcs(SweepCalls::Procs{});
  GapFree::SetAcquiring(true);
  EXPECT_FALSE(SweepCalls::IsAcquiring());
  SweepCalls::Reset();
  SweepCalls::ModuleInit();
  EXPECT_FALSE(SweepCalls::ImmediateMode(0.001, true));
  EXPECT_EQ(SweepCalls::ImmediateLimit(), 0.0);
}

}  // namespace
