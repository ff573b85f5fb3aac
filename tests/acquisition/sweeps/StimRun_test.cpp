/*
 * Sets fields of the global acquisition record to values other than their defaults, calls
 * InitAqDescr once and checks which fields it resets and which it leaves alone.
 */
#include "acquisition/sweeps/StimRun.h"

#include <gtest/gtest.h>

#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

class StimRunTest : public SweepsTest {};

TEST_F(StimRunTest, ClearingKeepsWhatEachSeriesSetsAgain) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  d.RunningAverage = 5;
  d.ProbeSweepRepeat = 3;
  // The record's own address is just a handy non-null pointer: the test compares the field with
  // null and doesn't dereference it.
  d.Series = reinterpret_cast<SeriesRecord*>(&d);
  d.WaitForTrigger = true;
  d.HasLockIn = true;
  d.HasChirp = true;
  d.DacList[0] = 8;
  d.AdcList[3] = 16;
  d.DacHolding[2] = 99;
  d.ChannelTraces[32] = reinterpret_cast<TraceRecord*>(&d);
  StimRun::InitAqDescr();
  EXPECT_EQ(d.RunningAverage, 1);
  EXPECT_EQ(d.ProbeSweepRepeat, 1);
  EXPECT_EQ(d.SourceStim, nullptr);
  EXPECT_EQ(d.Series, nullptr);
  EXPECT_FALSE(d.WaitForTrigger);
  EXPECT_EQ(d.DacHolding[2], 0);
  EXPECT_EQ(d.ChannelTraces[32], nullptr);
  // Kept until the next series and dovur set them.
  EXPECT_TRUE(d.HasLockIn);
  EXPECT_TRUE(d.HasChirp);
  EXPECT_EQ(d.DacList[0], 8);
  EXPECT_EQ(d.AdcList[3], 16);
}

}  // namespace
