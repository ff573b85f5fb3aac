// The cells behind the probe selectors: each board's monitor answers with
// the current of the cell at the position its selector words chose, driven
// by the board's own stimulus output.
#include "sim/amplifier/ProbeCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"

namespace probecellstest {

constexpr double kProbeUnits = 3200;

class ProbeCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AmplSim::Reset();
    ProbeCells::Reset();
    const ProbeCells::BoardWiring wiring[2] = {{3, 6}, {2, 4}};
    ProbeCells::Configure(2, wiring, kProbeUnits);
  }
  void TearDown() override {
    AmplSim::Reset();
    ProbeCells::Reset();
  }
  // A word on the selector port as the boards take it: strobed, bit 15 clear.
  static void SelectorWord(uint16_t word) {
    const int16_t samples[2] = {static_cast<int16_t>(word | 0x4000), static_cast<int16_t>(word)};
    AmplSim::Feed(AmplSim::kVrl18, 9, samples, 2);
  }
  static void Switch(int board, int position) {
    SelectorWord(static_cast<uint16_t>(((board & 3) << 12) | ((position - 1) << 8)));
  }
  // The current the board's monitor reports, in amperes.
  static double Current(int board, int input) {
    const double gain = AmplCell::CurrentGain(AmplSim::Registers(0, board));
    return ProbeCells::Answer(AmplSim::kVrl18, input, 0, 0.0) / kProbeUnits / gain;
  }
};

TEST_F(ProbeCellsTest, EachBoardReadsTheCellAtItsSelectorsPosition) {
  ASSERT_GT(AmplCell::CurrentGain(AmplSim::Registers(0, 0)), 0);
  ProbeCells::AnalogOutput(3, static_cast<int16_t>(5.0 * kProbeUnits));  // board 1's stimulus: 5 V
  ProbeCells::AnalogOutput(2, static_cast<int16_t>(10.0 * kProbeUnits));  // board 2's: 10 V
  struct Case {
    int board, position, input, probe;
    double volts;
  } cases[] = {
      {0, 1, 6, 1, 5.0}, {1, 1, 4, 2, 10.0}, {0, 4, 6, 7, 5.0}, {1, 3, 4, 6, 10.0},
  };
  for (const Case& c : cases) {
    Switch(c.board, c.position);
    EXPECT_EQ(ProbeCells::PositionOf(c.board), c.position);
    // The probe index times 100 MOhm: the current names the probe. The
    // command at the pipette is a tenth of the stimulus output's volts.
    const double probe = 0.1 * c.volts / Current(c.board, c.input) / 100e6;
    EXPECT_NEAR(probe, c.probe, 0.01 * c.probe) << c.board << " " << c.position;
  }
  // The other board's selector is where it was.
  EXPECT_EQ(ProbeCells::PositionOf(0), 4);
  // Words of the selector's EEPROM line and holding DAC do not switch.
  SelectorWord(static_cast<uint16_t>((1 << 12) | (7 << 8) | 0x40));
  SelectorWord(static_cast<uint16_t>((1 << 12) | (7 << 8) | 0x80));
  EXPECT_EQ(ProbeCells::PositionOf(1), 3);
  // Another input reads the loop-back.
  EXPECT_EQ(ProbeCells::Answer(AmplSim::kVrl18, 5, 123, 0.0), 123);
  // A cell of its own.
  ProbeCells::SetResistance(1, 3, 1e9);
  EXPECT_NEAR(Current(1, 4), 1e-9, 1e-11);
}

}  // namespace
using namespace probecellstest;
