/*
 * Checks how a requested setting becomes a segment and DAC value in a scale table, and how the
 * variable passed in is overwritten with the value these really give. The tests share one global
 * scale record, so defaults are loaded before each.
 */
#include "amplifier/q9core/Q9Scale.h"

#include "amplifier/q9core/Q9Init.h"

#include <gtest/gtest.h>

namespace {

class Q9ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Q9Scale::ModuleInit();
    Q9Scale::LoadDefaults();
  }
  Q9Scale::Q9ScaleRecord& s = Q9Scale::Scale;
};

TEST_F(Q9ScaleTest, GainSearchStepsUpAndDownWithHysteresis) {
  // factor 1: a equals the value
  struct Step {
    double value;
    uint16_t segment, dac;
    int16_t sw;
    double back;
  };
  const Step steps[] = {
      {5000, 2, 500, 1, 5000},  // 5000/0.3 and 5000/1 exceed 4095: segment 2 (gain 10)
      {2000, 1, 2000, 3, 2000}, // segment 1 gives 2000 < 3000: down to 1; segment 0 gives 6667: stays
      {0.4, 0, 1, 7, 0.3},      // down to segment 0: 0.4 / 0.3 rounds to 1
      {0.1, 0, 0, 7, 0},        // v below 0.5 gives 0
  };
  // The rows must run in this order, because each search starts from the segment the previous row
  // left in the table.
  for (const Step& st : steps) {
    SCOPED_TRACE(st.value);
    double v = st.value;
    Q9Scale::MulLinearize(v, 1.0, s.GSeriesTable);
    EXPECT_EQ(s.GSeriesTable.Segment, st.segment);
    EXPECT_EQ(s.GSeriesTable.Dac, st.dac);
    EXPECT_EQ(s.GSeriesTable.Switch, st.sw);
    EXPECT_NEAR(v, st.back, 1e-9);
  }
}

TEST_F(Q9ScaleTest, OffsetSearchClipsAtBothEnds) {
  double v = 1e9;
  Q9Scale::AddLinearize(v, s.CSlowFactor, s.CSlowTable);
  EXPECT_EQ(s.CSlowTable.Segment, 31);
  EXPECT_EQ(s.CSlowTable.Dac, 4095);
  // Segment 31 contributes 31 * 2048 = 63488 and the DAC 4095, so 1e9 comes back as 67583 / 10000
  // = 6.7583.
  EXPECT_DOUBLE_EQ(v, (31 * 2048 + 4095) / s.CSlowFactor);
  v = -1;
  Q9Scale::AddLinearize(v, s.CSlowFactor, s.CSlowTable);
  EXPECT_EQ(s.CSlowTable.Segment, 0);
  EXPECT_EQ(s.CSlowTable.Dac, 0);
  v = 0.25;  // a = 2500: segment 0 holds it
  Q9Scale::AddLinearize(v, s.CSlowFactor, s.CSlowTable);
  EXPECT_EQ(s.CSlowTable.Dac, 2500);
}

TEST_F(Q9ScaleTest, ForeignSegmentFieldsStayInsideTheTables) {
  // Both fields lie beyond the last index, 31, and the huge value drives the search upwards, where
  // only a bound on the index stops it.
  s.CFast1Table.LastSegment = 500;
  s.CFast1Table.Segment = 400;
  double v = 1e12;
  Q9Scale::AddLinearize(v, 1.0, s.CFast1Table);
  EXPECT_LE(s.CFast1Table.Segment, 31);
  s.RsTable.LastSegment = 60000;
  s.RsTable.Segment = 70;
  v = 1e12;
  Q9Scale::MulLinearize(v, 1.0, s.RsTable);
  EXPECT_LE(s.RsTable.Segment, 15);
}

TEST_F(Q9ScaleTest, DefaultsKeepTheSpareTable) {
  s.SpareTable.Gains[3] = 7;
  // Changed so that the reload is seen to restore this factor while leaving the spare gain at 7.
  s.CFastFactor = 1;
  Q9Scale::LoadDefaults();
  EXPECT_EQ(s.SpareTable.Gains[3], 7);
  EXPECT_DOUBLE_EQ(s.CFastFactor, 170.667);
  EXPECT_EQ(s.Ranges[2].ProbeResistor, 3);
  EXPECT_DOUBLE_EQ(s.CSlowTable.DacMax, 4095.000000000001);
  EXPECT_FALSE(Q9Init::ScaleFileLoaded);
}

}  // namespace
