// SweepCalls in a program holding the whole tree: the question reaches gap-free
// acquisition; an empty table answers FALSE.
#include "hooks/SweepCalls.h"

#include <gtest/gtest.h>

#include "acquisition/sweeps/GapFree.h"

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

TEST_F(SweepCallsHooks, WithoutInstalledProceduresNothingRuns) {
  SweepCalls::SetProcs(SweepCalls::Procs{});
  GapFree::SetAcquiring(true);
  EXPECT_FALSE(SweepCalls::IsAcquiring());
  SweepCalls::Reset();
  SweepCalls::ModuleInit();
}

}  // namespace
