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
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {


class Q9AutoCalCapacitanceTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    sim.SetVirtualClock(1, 1e-3);
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    Q9AutoCal::Error = false;
    TestIO::ErrorText[0] = 0;
    UseVirtualClock();
  }
  void TearDown() override {
    ReleaseVirtualClock();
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

// In the extended stimulus range the command is five times the stimulus
// DAC's: the stimulus-DAC gain reads 0.5, the C-fast and C-slow constants
// (stage gains over that gain) five times and a fifth the board's, and the
// capacitors, measured at a fifth of the amplitude through their driver
// that follows the command, the board's own. With that record the panel,
// in the extended range, sets what the board injects.
TEST_F(Q9AutoCalCapacitanceTest, ExtendedRangeRecordSetsWhatTheBoardInjects) {
  const BoardTruth::Truth t = BoardTruth::Offset(0x5A5A5A5Au, 0.08, 23);
  BoardTruth::Apply(0, 0, t);
  // a board with the extended stimulus and C-fast ranges (hardware bits 14
  // and 12)
  Q9Base::HardwareVersion = static_cast<uint16_t>(Q9Base::HardwareVersion | 0x5000);
  Q9Panel::CopyQ9BaseFields();
  ASSERT_TRUE(Q9Types::State.HasVrefX2);
  Q9Base::ForceVrefX2 = true;
  RunSteps();
  Q9Base::ForceVrefX2 = false;
  EXPECT_FALSE(Q9AutoCal::Error) << TestIO::ErrorText;
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  const struct {
    const char* name;
    double found, truth;
  } rows[] = {
      {"stimulus-DAC gain", c.StimDacScale, t.vrefX2 * t.stimDacGain},
      {"kCFastAmp", c.CFastFactor, t.vrefX2 * t.cFastAmp},
      {"kCSlow", c.CSlowFactor, t.cSlow / t.vrefX2},
      {"1 pF injection capacitor", c.InjectionCaps[2], t.cInj1pF},
      {"10 pF injection capacitor", c.InjectionCaps[3], t.cInj10pF},
  };
  for (const auto& r : rows) EXPECT_NEAR(r.found, r.truth, std::fabs(r.truth) * 0.02) << r.name;

  // the panel switches the extended C-fast range with it
  ASSERT_TRUE(Q9Panel::ToggleVrefX2(nullptr));
  ASSERT_TRUE(Q9Types::State.VrefX2 && Q9Types::State.CFastHigh);
  Q9Panel::SetCFast(0, 0);
  Q9Panel::SetCSlowRange(3);
  Q9Panel::SetCSlow(10e-12);
  KdrlBoards::FlushCache();
  EXPECT_NEAR(BoardSim::CSlowInjected(0, 0), 10e-12, 0.2e-12);
  Q9Panel::SetCSlowRange(0);
  Q9Panel::SetCFast(5e-12, 0);
  KdrlBoards::FlushCache();
  EXPECT_NEAR(BoardSim::CFastInjected(0, 0), 5e-12, 0.1e-12);
  EXPECT_TRUE(Q9Panel::ToggleVrefX2(nullptr));
}

// A broken part or an unusable result: the first fault's text, the record
// keeps the values of the part that failed, nothing non-finite in it.
TEST_F(Q9AutoCalCapacitanceTest, FaultsKeepTheNominalValuesAndTheFirstText) {
  using Step = void (*)();
  struct Case {
    const char* name;
    std::function<void(BoardSim::CapPath&)> breakIt;
    bool zeroStimulusGain;  // the record's stimulus-DAC gain 0 after the first step
    std::vector<Step> steps;
    const char* text;
  };
  const Case cases[] = {
      {"C-fast 1 DAC dead", [](BoardSim::CapPath& p) { p.cf1Dac = 0.001; }, false, {&Q9AutoCal::CFast1},
       "CFast1 gain is too low."},
      {"C-fast 2 DAC dead", [](BoardSim::CapPath& p) { p.cf2Dac = 0.001; }, false, {&Q9AutoCal::CFast2},
       "CFast2 gain is too low."},
      {"C-slow stage dead", [](BoardSim::CapPath& p) { p.csDivider = 1; }, false, {&Q9AutoCal::CSlow},
       "CSlow gain is too low."},
      {"10 pF capacitor open", [](BoardSim::CapPath& p) { p.cInj10pF = 0; }, false,
       {&Q9AutoCal::InjectionCapacitors}, "Injection Capacitor: Measured value out of range."},
      {"both test capacitors open", [](BoardSim::CapPath& p) { p.cInj1pF = p.cInj10pF = 0; }, false,
       {&Q9AutoCal::InjectionCapacitors}, "Injection Capacitor: Measured value out of range."},
      {"stimulus-DAC gain 0", [](BoardSim::CapPath&) {}, true, {&Q9AutoCal::CFast1, &Q9AutoCal::CSlow},
       "kCFastAmp is not valid."},
      {"C-fast 1 and C-slow dead", [](BoardSim::CapPath& p) { p.cf1Dac = 0.001, p.csDivider = 1; }, false,
       {&Q9AutoCal::CFast1, &Q9AutoCal::CSlow}, "CFast1 gain is too low."},
  };
  Q9Scale::LoadDefaults();
  const Q9Scale::Q9ScaleRecord nominal = Q9Scale::Scale;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BoardTruth::Apply(0, 0, BoardTruth::Offset(0x3C3C3C3Cu, 0.08, 23));
    k.breakIt(BoardSim::Of(0, 0).cap);
    Q9Scale::LoadDefaults();
    TestIO::ErrorText[0] = 0;
    ASSERT_TRUE(Q9AutoCal::InitialSetup());
    if (k.zeroStimulusGain) Q9Scale::Scale.StimDacScale = 0;
    for (Step step : k.steps) step();
    EXPECT_TRUE(Q9AutoCal::Error);
    EXPECT_STREQ(TestIO::ErrorText, k.text);
    const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
    EXPECT_TRUE(Q9CalibMenu::ScaleRecordIsFinite(c));
    for (Step step : k.steps) {
      if (step == &Q9AutoCal::CFast1 && std::string(k.name).find("C-fast 1") != std::string::npos) {
        EXPECT_EQ(c.CFast1Table.Offsets[7], nominal.CFast1Table.Offsets[7]);
      }
      if (step == &Q9AutoCal::CFast1) {
        EXPECT_DOUBLE_EQ(c.CFastFactor, nominal.CFastFactor);
      }
      if (step == &Q9AutoCal::CFast2) {
        EXPECT_EQ(c.CFast2Table.Offsets[15], nominal.CFast2Table.Offsets[15]);
      }
      if (step == &Q9AutoCal::CSlow) {
        EXPECT_DOUBLE_EQ(c.CSlowFactor, nominal.CSlowFactor);
      }
      if (step == &Q9AutoCal::InjectionCapacitors) {
        // an open 1 pF capacitor falls back to 1 pF (the small one with
        // it), the 10 pF one keeps its value
        const bool open1pF = BoardSim::Of(0, 0).cap.cInj1pF == 0;
        EXPECT_EQ(c.InjectionCaps[2] == 1e-12, open1pF);
        EXPECT_DOUBLE_EQ(c.InjectionCaps[1], 0.319 * c.InjectionCaps[2]);
        EXPECT_DOUBLE_EQ(c.InjectionCaps[3], nominal.InjectionCaps[3]);
      }
    }
  }
}

// Reordering an additive table: settings 1.. by their DAC units, the
// upper setting of each step below half the DAC's range dropped, setting 0
// kept; a step the DAC cannot bridge is reported.
TEST(Q9AutoCalPure, EditAddLinOrdersAndThinsATable) {
  Q9AutoCal::ModuleInit();
  ADMeasure::TestWriteMode = 1;
  TestIO::WriteLn();  // a line an earlier measurement left open
  struct Case {
    std::vector<double> add;      // settings 0.. (switch word = index)
    std::vector<int16_t> switches;  // settings 0.. afterwards
    std::vector<double> after;
    bool reported;
  };
  const Case cases[] = {
      {{0, 300, 100, 120, 700}, {0, 2, 1, 4}, {0, 100, 300, 700}, true},
      {{0, 200, 400, 600}, {0, 1, 2, 3}, {0, 200, 400, 600}, false},
      {{0, 100, 110, 120, 130}, {0, 1}, {0, 100}, false},
      {{0}, {0}, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add.size());
    Q9Scale::Q9OffsetTable t{};
    t.DacMax = 255;
    t.LastSegment = static_cast<uint16_t>(c.add.size() - 1);
    for (size_t i = 0; i < c.add.size(); ++i) {
      t.Switches[i] = static_cast<int16_t>(i);
      t.Offsets[i] = c.add[i];
    }
    NotebookCapture::ClearLines();
    Q9AutoCal::EditAddLin(t);
    ASSERT_EQ(t.LastSegment, c.switches.size() - 1);
    for (size_t i = 0; i < c.switches.size(); ++i) {
      EXPECT_EQ(t.Switches[i], c.switches[i]) << i;
      EXPECT_EQ(t.Offsets[i], c.after[i]) << i;
    }
    bool reported = false;
    for (const auto& line : NotebookCapture::Lines())
      reported |= line.text.rfind("Step is too large: ", 0) == 0 && line.text.find("4.000E+02") != std::string::npos &&
                  line.text.find("  while max DAC value is  2.550E+02") != std::string::npos;
    EXPECT_EQ(reported, c.reported);
  }
  ADMeasure::TestWriteMode = 0;
}

}  // namespace
