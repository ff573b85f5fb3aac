// The self-test's own acquisitions: the triangle gain of an integrating
// path, the test signal with its trigger, and a switch's time course on the
// simulated board.
#include "amplifier/q9calibration/Q9Generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "amplifier/q9core/ADMeasure.h"
#include "sim/amplifier/PathSim.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

constexpr int32_t kSwitchInput = 2;

// Input 2 shows register 32 of the latched board (x 100 units); the others
// read the path model.
int16_t Source(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input == kSwitchInput) {
    int32_t board = std::max(AmplSim::LatchedBoard(0), 0);
    return static_cast<int16_t>(AmplSim::Registers(0, board)[32] * 100);
  }
  if (input >= 16) return AmplSim::InputSource(context, kind, input, loopback, time);
  return PathSim::InputSource(context, kind, input, loopback, time);
}

class Q9GeneratorTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    PathSim::Reset();
    sim.SetInputSource(&Source, nullptr);
    Q9Generator::ModuleInit();
    Q9Generator::InitModule();
    ADMeasure::InitModule();
    OpenAmplifier(VrlBase::kVrl18);
    PathSim::Attach(0, 3200, -1);
  }
  void TearDown() override {
    PathSim::Reset();
    Q9Generator::InitModule();
    Q9Fixture::TearDown();
  }
};

TEST_F(Q9GeneratorTest, TriangleGainOfAnIntegratingPath) {
  PathSim::Path p;
  p.integrator = 150.0;  // V/s per V
  PathSim::SetPath(p);
  EXPECT_NEAR(Q9Generator::TriangleGain(0, 0, 1.0), 150.0, 1.5);
  p = PathSim::Path{};
  p.integrator = -40.0;
  PathSim::SetPath(p);
  EXPECT_NEAR(Q9Generator::TriangleGain(0, 0, 2.0), -40.0, 0.4);
  // A path that only scales: rise and fall cancel.
  p = PathSim::Path{};
  p.gain = 2;
  PathSim::SetPath(p);
  EXPECT_LT(std::fabs(Q9Generator::TriangleGain(0, 0, 1.0)), 0.5);
  EXPECT_EQ(Q9Generator::TriangleGain(0, 0, 0), 1e-10);
}

TEST_F(Q9GeneratorTest, TestSignalWithTriggerAndStop) {
  // Stop before any signal halts but sets no DAC.
  Vrl::SetDac(1, 1000);
  Q9Generator::Stop();
  EXPECT_EQ(sim.Output(1, 1), 1000);

  std::vector<int16_t> buffer(300, 0x7777);
  EXPECT_TRUE(Q9Generator::StimAndSample(1, -2, 0, 1.0, 1e-4, 256, buffer.data(), 299));
  EXPECT_EQ(Q9Generator::GeneratorDac, 1);
  EXPECT_EQ(Q9Generator::GeneratorTrigDac, 2);
  const int16_t* trigger = Q9Generator::GenArray + 8000;
  EXPECT_EQ(trigger[121], 16000);  // 5 V, shortly before the second period at 128
  int32_t pulses = 0;
  for (int32_t i = 0; i <= 256; ++i) pulses += trigger[i] != 0;
  EXPECT_EQ(pulses, 1);
  // The first slot came into the caller's buffer: input 0 reads output 0,
  // which the signal does not drive; the 257 samples are there.
  EXPECT_NE(buffer[256], 0x7777);
  EXPECT_EQ(buffer[257], 0x7777) << "257 samples, no more";

  Vrl::SetDac(1, 1000);
  Vrl::SetDac(2, 1000);
  Q9Generator::Stop();
  EXPECT_EQ(sim.Output(1, 1), 0);
  EXPECT_EQ(sim.Output(1, 2), 0);
}

TEST_F(Q9GeneratorTest, SignalReadBackThroughBothSlots) {
  PathSim::Attach(0, 3200, 9);  // a plain wire, no interface timing
  std::vector<int16_t> buffer(300);
  ASSERT_TRUE(Q9Generator::StimAndSample(0, 3, 0, 0.5, 1e-4, 256, buffer.data(), 299));
  // Two square periods of 64-point halves at +-0.5 V, then 0.
  for (int32_t k = 0; k < 256; ++k) ASSERT_EQ(buffer[k], (k / 64) % 2 == 0 ? 1600 : -1600) << k;
  EXPECT_EQ(buffer[256], 0);
  for (int32_t k = 0; k <= 256; ++k) ASSERT_EQ(Q9Generator::GenArray[k], buffer[k]) << "the second slot, " << k;
  // The generator switched off sends the trigger alone.
  ASSERT_TRUE(Q9Generator::StimAndSample(0, 3, 0, 0, 1e-4, 256, buffer.data(), 299));
  for (int32_t k = 0; k <= 256; ++k) ASSERT_EQ(buffer[k], 0) << k;
  EXPECT_EQ(Q9Generator::GenArray[8000 + 121], 16000);
}

TEST_F(Q9GeneratorTest, SwitchLatchedAtTheStrobeSample) {
  std::vector<int16_t> buffer(40);
  ASSERT_TRUE(Q9Generator::SwitchTimeCourse(32, 10, 4, kSwitchInput, 2e-3, 32, buffer.data(), 39));
  // The board took the word at the strobe sample only.
  int32_t latched = 0;
  for (const AmplSim::Word& w : AmplSim::Commands())
    if (w.address == 32 && w.data == 4) ++latched;
  EXPECT_EQ(latched, 1);
  EXPECT_EQ(AmplSim::Registers(0, 0)[32], 4);
  // The answer changes from that sample on.
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], 0) << i;
  for (int32_t i = 10; i < 32; ++i) EXPECT_EQ(buffer[i], 400) << i;
}

}  // namespace
