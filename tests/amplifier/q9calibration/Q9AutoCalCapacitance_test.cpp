// The capacitance steps of the calibration (C-fast 1 and 2, C-slow, the
// injection capacitors) on the board model with off-nominal true
// constants: what they recover, their faults, and what the panel then
// injects.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"

namespace {

VrlSim* gSim = nullptr;
void Advance(double seconds) { gSim->Advance(seconds); }
double SimNow() { return gSim->Now(); }

class Q9AutoCalCapacitanceTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    sim.SetVirtualClock(1, 1e-3);
    gSim = &sim;
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    Q9AutoCal::Error = false;
    TestIO::ErrorText[0] = 0;
    KdrlBoards::SetWaitHandler(&Advance);
    TestIO::SetClock(&SimNow);
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    TestIO::SetClock(nullptr);
    Q9BoardFixture::TearDown();
  }
  // The capacitance steps after the first step of every calibration.
  void RunSteps() {
    ASSERT_TRUE(Q9AutoCal::InitialSetup()) << TestIO::ErrorText;
    Q9AutoCal::CFast1();
    Q9AutoCal::CFast2();
    Q9AutoCal::CSlow();
    Q9AutoCal::InjectionCapacitors();
  }
};

// The truth's DAC units of each further setting of a table.
std::vector<double> TrueOffsets(const Q9Scale::Q9OffsetTable& table, const double* bits, int32_t count) {
  std::vector<double> units;
  for (int32_t i = 1; i <= table.LastSegment; ++i) units.push_back(BoardTruth::SwitchUnits(bits, count, table.Switches[i]));
  return units;
}

TEST_F(Q9AutoCalCapacitanceTest, StepsRecoverTheBoardsTrueConstants) {
  // the mux amplifier 6 % off: the constants must not carry it
  BoardTruth::Truth t = BoardTruth::Offset(0x5A5A5A5Au, 0.08, 23);
  t.muxGain = 1.06;
  BoardTruth::Apply(0, 0, t);
  RunSteps();
  EXPECT_FALSE(Q9AutoCal::Error) << TestIO::ErrorText;
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  struct Row {
    std::string name;
    double found, truth;
  };
  std::vector<Row> rows = {
      {"kCFastAmp", c.CFastFactor, t.cFastAmp},
      {"kCSlow", c.CSlowFactor, t.cSlow},
      {"small injection capacitor", c.InjectionCaps[1], 0.319 * t.cInj1pF},
      {"1 pF injection capacitor", c.InjectionCaps[2], t.cInj1pF},
      {"10 pF injection capacitor", c.InjectionCaps[3], t.cInj10pF},
  };
  struct Table {
    const char* name;
    const Q9Scale::Q9OffsetTable& table;
    const double* bits;
    int32_t count;
  };
  const Table tables[] = {{"CFast1Lin", c.CFast1Table, t.cFast1Bits, 3},
                          {"CFast2Lin", c.CFast2Table, t.cFast2Bits, 4},
                          {"CSlowLin", c.CSlowTable, t.cSlowBits, 5}};
  for (const Table& k : tables) {
    EXPECT_EQ(k.table.Offsets[0], 0.0) << k.name;
    const std::vector<double> units = TrueOffsets(k.table, k.bits, k.count);
    for (size_t i = 0; i < units.size(); ++i)
      rows.push_back({std::string(k.name) + ".Add[" + std::to_string(i + 1) + "]", k.table.Offsets[i + 1], units[i]});
  }
  for (const Row& r : rows) EXPECT_NEAR(r.found, r.truth, std::fabs(r.truth) * 0.02) << r.name;
  // the truth lies outside the tolerance of the nominal values
  EXPECT_GT(std::fabs(t.cFastAmp / 170.667 - 1), 0.05);
  EXPECT_GT(std::fabs(t.cSlow / 10000 - 1), 0.05);
  EXPECT_GT(std::fabs(t.cInj10pF / 1e-11 - 1), 0.05);
  // the tables' switch words and lengths stay
  EXPECT_EQ(c.CSlowTable.LastSegment, 31);
  EXPECT_EQ(c.CFast2Table.Switches[15], 15);
}

}  // namespace
