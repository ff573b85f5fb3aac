// Channel lists, channel time offsets and the sampling interval.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

// Checks how the channels of a stimulus become the lists of outputs and inputs to sample, and what
// follows from those lists: the shortest sampling interval, the time offset of each channel and
// the interval actually used. The tests add channels to the fixture's stimulus, then call
// FillChannelInfo for the bare lists or GetChannelInfo for the values it also writes into the
// stimulus and its channels. The board type is global and several tests choose one, so it goes
// back to no board after each test.
class ChannelInfoTest : public SweepsTest {
 protected:
  void TearDown() override {
    Vrl::DoSetBoardType(VrlBase::kNoBoard);
    SweepsTest::TearDown();
  }
  struct Lists {
    std::vector<int16_t> dac, adc;
    int32_t physical;
  };
  // Copies just the entries counted by nDac and nAdc, so the comparisons also check the lengths of
  // the lists.
  Lists Fill() {
    int16_t dac[StimGen::MaxListEntries] = {}, adc[StimGen::MaxListEntries] = {};
    int32_t nDac = 0, nAdc = 0, physical = 0;
    StimGen::FillChannelInfo(stim, nDac, nAdc, dac, adc, physical);
    return {std::vector<int16_t>(dac, dac + nDac), std::vector<int16_t>(adc, adc + nAdc), physical};
  }
};

TEST_F(ChannelInfoTest, ListsHoldEachNumberOnceInOrderOfFirstUse) {
  AddChannel(1, 0, 0.0, {}, 1, 0);
  AddChannel(1, 0, 0.0, {}, 1, 0);
  AddChannel(0, 0, 0.0, {}, 1, 1);  // records AD-1 only
  Lists l = Fill();
  EXPECT_EQ(l.dac, (std::vector<int16_t>{0}));
  EXPECT_EQ(l.adc, (std::vector<int16_t>{0, 1}));
  // One output and two inputs give 2: an output and an input share a slot, so the longer list
  // decides.
  EXPECT_EQ(l.physical, 2);

  AddChannel(2, 0, 0.0, {}, 2, 0);  // digital word out and in
  AddChannel(3, 0, 0.0, {}, 3, 0);  // digital bit: the same slots
  AddChannel(1, 3, 0.0, {}, 4, 7);  // computed input: no ADC entry
  l = Fill();
  EXPECT_EQ(l.dac, (std::vector<int16_t>{0, 8, 3}));
  EXPECT_EQ(l.adc, (std::vector<int16_t>{0, 1, 16}));
  // Both lists now have three entries, yet the count is 4. The physical count can be larger than
  // either list.
  EXPECT_EQ(l.physical, 4);
}

TEST_F(ChannelInfoTest, MinimumIntervalByBoard) {
  AddChannel(1, 0, 0.0, {}, 1, 0);
  AddChannel(1, 1, 0.0, {}, 1, 1);
  AddChannel(1, 2, 0.0, {}, 1, 2);
  struct Case {
    VrlBase::BoardType board;
    uint8_t htTemplate;
    // With three channels counted as 4, kVrl16 needs 4 * 5 us = 20 us, and a probe-selector
    // template cuts that to a tenth, 2 us. The other two boards stay at 5 us whatever the number
    // of channels.
    double expected;
  } cases[] = {
      {VrlBase::kVrl16, 0, 4 * 5e-6},
      {VrlBase::kMdk88, 0, 5e-6},
      {VrlBase::kVrl1600, 0, 5e-6},
      {VrlBase::kVrl16, 1, 4 * 5e-6 / 10},  // a probe-selector template
  };
  for (const Case& c : cases) {
    Vrl::DoSetBoardType(c.board);
    // Set after the board is chosen, so the expected values rest on 5 us whatever that call leaves
    // here.
    VrlBase::MinSamplingTime = 5e-6;
    stim->HtTemplate = c.htTemplate;
    double minimum = 0;
    EXPECT_EQ(StimGen::GetChannelInfo(stim, false, minimum), 4);
    EXPECT_DOUBLE_EQ(minimum, c.expected) << int(c.board);
    EXPECT_EQ(stim->ActualDacChannels, 3);
    EXPECT_EQ(stim->ActualAdcChannels, 3);
  }
}

TEST_F(ChannelInfoTest, TimeOffsetsFollowTheListAndTheCompressedPoint) {
  Vrl::DoSetBoardType(VrlBase::kVrl16);
  stim->SampleInterval = 1e-4;
  auto* a = AddChannel(1, 0, 0.0, {}, 1, 0);
  auto* b = AddChannel(1, 1, 0.0, {}, 1, 1);
  b->CompressionFactor = 10;
  b->CompressionOffset = 2;
  b->CompressionMode = 2;  // mean
  // Same output and input as b but uncompressed, so the difference between their offsets comes
  // from the compression alone.
  auto* c = AddChannel(1, 1, 0.0, {}, 1, 1);
  double minimum = 0;
  StimGen::GetChannelInfo(stim, true, minimum);
  // The same input uncompressed and compressed: 2 + 10 / 2 = 7 intervals apart.
  EXPECT_NEAR(b->AdcTimeOffset - c->AdcTimeOffset, 7 * stim->SampleInterval, 1e-12);
  EXPECT_GT(c->AdcTimeOffset, a->AdcTimeOffset);  // the second slot of the sequence
  EXPECT_EQ(b->DacTimeOffset, c->DacTimeOffset);
  // The factor of 10 no longer counts in this mode: offset 2 plus skip 1 gives 3 intervals. The
  // offsets are stored in the channels, so GetChannelInfo has to run again before they show the
  // change.
  b->CompressionMode = 0;  // single samples: only the offset and skip
  b->CompressionSkip = 1;
  StimGen::GetChannelInfo(stim, true, minimum);
  EXPECT_NEAR(b->AdcTimeOffset - c->AdcTimeOffset, 3 * stim->SampleInterval, 1e-12);
}

TEST_F(ChannelInfoTest, IntervalsAreAdoptedOnlyWhenAsked) {
  Vrl::DoSetBoardType(VrlBase::kVrl16);
  AddChannel(1, 0, 0.0, {}, 1, 0);
  stim->SampleInterval = 1.00000037e-4;  // not a whole number of clock ticks
  // Only asks: the exact comparison below shows that the stimulus keeps its odd interval. The flag
  // of GetChannelInfo makes the same distinction, and only true writes the nearest interval back.
  const double nearest = StimGen::NearestSampleInterval(stim);
  EXPECT_EQ(stim->SampleInterval, 1.00000037e-4);
  EXPECT_NEAR(nearest, 1e-4, 1e-9);
  double minimum = 0;
  StimGen::GetChannelInfo(stim, false, minimum);
  EXPECT_EQ(stim->SampleInterval, 1.00000037e-4);
  StimGen::GetChannelInfo(stim, true, minimum);
  EXPECT_DOUBLE_EQ(stim->SampleInterval, nearest);
}

}  // namespace
