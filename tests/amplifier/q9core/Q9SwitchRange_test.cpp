#include "amplifier/q9core/Q9SwitchRange.h"

#include <vector>

#include "amplifier/q9core/Q9Scale.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9SwitchRangeTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9SwitchRange::ModuleInit();
    Q9Scale::LoadDefaults();
    // Board 0 of a multi-board unit of old boards: test DAC 3, mux ADC 7, which
    // the interface simulator loops back from output 3, so the multiplexer's
    // reading of the test DAC is the test DAC itself.
    Q9Base::BoardVersion = 'D';
    Q9Base::IsQor9N = true;
  }
};

TEST_F(Q9SwitchRangeTest, TheTimedSequenceSwitchesTheResistorAndPutsTheRestBack) {
  OpenAmplifier(VrlBase::kVrl18);
  Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  ASSERT_EQ(Q9Types::State.TestDac, 3);
  ASSERT_EQ(Q9Types::State.MuxAdc, 7);
  Q9Set::ProbeResistor(2);
  Q9Panel::SetMux(5);
  Q9Panel::SetTestDacPath(1);
  Vrl::SetDac(3, 640);  // the test DAC's level before: 0.2 V
  Play();
  AmplSim::ClearLogs();

  Q9SwitchRange::NewRange(2);
  Play();
  AmplSim::Panel p = AmplSim::PanelOf(0, 0);
  EXPECT_EQ(p.range, 2);
  EXPECT_EQ(p.muxChannel, 5);
  EXPECT_TRUE(p.testDacToProbe);
  const uint16_t* r = AmplSim::Registers(0, 0);
  EXPECT_EQ(r[42] & 4, 0);  // injection capacitor off again
  EXPECT_EQ(r[39] & 4, 0);  // test-integrator source back
  EXPECT_EQ(Q9Types::State.MuxChannel, 5);
  EXPECT_EQ(Q9Types::State.TestDacPath, 1);

  // the sequence's own words, in their order (register 39 travels in the pair word of 38)
  std::vector<int> sequence;
  for (const auto& w : AmplSim::Commands())
    if (w.address == 42 || w.address == 38 || w.address == 40) sequence.push_back(w.address);
  std::vector<int> expected = {42, 38, 40, 42, 38};
  ASSERT_GE(sequence.size(), expected.size());
  bool found = false;
  for (size_t i = 0; i + expected.size() <= sequence.size() && !found; ++i)
    found = std::vector<int>(sequence.begin() + static_cast<long>(i),
                             sequence.begin() + static_cast<long>(i + expected.size())) == expected;
  EXPECT_TRUE(found) << ::testing::PrintToString(sequence);

  // the -6 V of the test DAC and the resistor word at their sample positions
  EXPECT_EQ(Q9SwitchRange::IntBuffer[8], 0);
  EXPECT_EQ(Q9SwitchRange::IntBuffer[9], -19200);
  EXPECT_EQ(Q9SwitchRange::IntBuffer[1009], 0);
  EXPECT_EQ(Q9SwitchRange::IntBuffer[2018], -19200);
  EXPECT_EQ(Q9SwitchRange::IntBuffer[2019], 0);
  EXPECT_EQ(static_cast<uint16_t>(Q9SwitchRange::SetBuffer[1011]), 0x8000 | (40 << 8) | 0x6C);  // mux 6 rides along
  EXPECT_EQ(static_cast<uint16_t>(Q9SwitchRange::SetBuffer[2019]), 0x4000);

  // the test DAC is back at the level measured through the multiplexer before
  EXPECT_NEAR(sim.Output(VrlBase::kVrl18, 3), 640, 2);
}

}  // namespace
