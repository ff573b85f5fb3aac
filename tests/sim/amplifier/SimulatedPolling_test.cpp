#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "base/RealTime.h"
#include "platform/HostLibrary.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/base/FileTestFolder.h"
#include "ui/windows/MacEnv.h"

namespace simulatedpollingtest {

// A burst of the program on the "-SIMULATE" rig: the board's clock moves
// 1 ms at every look at the sample count, so a burst of seconds of board
// time takes thousands of looks. They follow one another at once: the
// program's clock passes no sleep between two looks (a sleep of 0.2 ms each
// would take at least looks x 0.2 ms).
struct PollingSeen {
  bool started = false, done = false;
  int32_t looks = 0;
  double seconds = 0;  // the program's clock over the burst
};
PollingSeen gPollingSeen;

bool PollingBurstStart() {
  gPollingSeen.started = true;
  HostLibrary::Library* simulator = HostLibrary::Load(VRL_SIM_LIBRARY);
  auto calls = reinterpret_cast<VrlSim_CallCount_t>(HostLibrary::Find(simulator, "VrlSim_CallCount"));
  if (calls != nullptr) {
    // 4000 samples of one input, 1 ms apart: 4 s of board time
    std::vector<int16_t> samples(4000);
    int16_t* buffers[1] = {samples.data()};
    const int16_t input[1] = {0};
    double interval = 1e-3;
    const int32_t before = calls("Vrl18_GetFIFOReadAvailable");
    const double start = RealTime::ElapsedSeconds();
    gPollingSeen.done = Vrl::PolyStimAndSample(0, 1, 0, static_cast<int32_t>(samples.size()), 0, nullptr, input,
                                               interval, nullptr, buffers);
    gPollingSeen.seconds = RealTime::ElapsedSeconds() - start;
    gPollingSeen.looks = calls("Vrl18_GetFIFOReadAvailable") - before;
  }
  HostLibrary::Unload(simulator);
  return true;
}

class SimulatedPollingTest : public FileTestFolder {};

TEST_F(SimulatedPollingTest, ABurstOfTheSimulatedBoardLooksAtItsCountWithoutSleeping) {
  char saved[sizeof MacEnv::CommandLine];
  std::memcpy(saved, MacEnv::CommandLine, sizeof saved);
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
  gPollingSeen = {};
  const bool ran = SimStart::Wrap(&PollingBurstStart)();
  std::memcpy(MacEnv::CommandLine, saved, sizeof saved);
  ASSERT_TRUE(ran);
  ASSERT_TRUE(gPollingSeen.started);
  EXPECT_TRUE(gPollingSeen.done);
  EXPECT_GE(gPollingSeen.looks, 3000) << "each look moves the board's clock 1 ms";
  // sleeping, the looks alone would take at least 0.6 s
  EXPECT_LT(gPollingSeen.seconds, gPollingSeen.looks * 0.0002 / 2) << gPollingSeen.looks << " looks";
}

}  // namespace
using namespace simulatedpollingtest;
