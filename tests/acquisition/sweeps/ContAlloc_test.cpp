#include "acquisition/sweeps/ContAlloc.h"

#include <gtest/gtest.h>

#include "ui/windows/Alert.h"

#include <cstdint>

#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

class ContAllocTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    StimRun::AqDescr.SourceStim = stim;
  }
  // A recorded channel with one segment of `points` samples.
  ChannelRecord* Recorded(int32_t points, uint8_t adcKind = 1, bool stored = true, uint8_t leak = 0) {
    ChannelRecord* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, Points(points)}}, adcKind);
    ch->DoWrite = stored;
    ch->LeakStoreMode = leak;
    return ch;
  }
};

// Every buffer holds what the interface delivers for each input: the
// longest channel's 300 samples and the 8 after-stimulus points, also for
// the shared digital buffer of a 100-sample channel.
TEST_F(ContAllocTest, DigitalInputsShareOneBufferAndEveryBufferHoldsTheWholeDovur) {
  ASSERT_EQ(StimGen::AfterStimPoints, 8);
  Recorded(100, 3);   // digital bit: the shared buffer
  Recorded(300, 1);   // analog
  Recorded(200, 2);   // digital word: no buffer of its own
  int32_t sizes[ContAlloc::MaxAdcBuffers] = {};
  int32_t count = 0;
  EXPECT_EQ(ContAlloc::AdcBufferPoints(stim, sizes, count), 616);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(sizes[0], 308);
  EXPECT_EQ(sizes[1], 308);
}

TEST_F(ContAllocTest, TraceBuffersInTheOrderTracesAreAppended) {
  stim->NumberLeaks = 3;
  Recorded(100, 1, true, 2);   // main, leak average, 3 leaks
  Recorded(200, 1, false, 1);  // not stored: its trace and its leak in passes 3 and 4
  Recorded(50, 4, true, 0);    // computed trace
  int32_t sizes[ContAlloc::MaxTrcBuffers] = {};
  int32_t count = 0;
  ContAlloc::TraceBufferPoints(stim, sizes, count);
  const std::vector<int32_t> expected = {100, 50, 100, 100, 100, 100, 200, 200};
  ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
}

// A channel that is not stored gets only its leak trace appended, also when
// it stores each leak: one buffer, so that the next channel's leak trace
// gets a buffer of its own size.
TEST_F(ContAllocTest, ANotStoredChannelStoringEachLeakHasOneLeakBuffer) {
  stim->NumberLeaks = 3;
  Recorded(100, 1, false, 2);
  Recorded(300, 1, false, 1);
  int32_t sizes[ContAlloc::MaxTrcBuffers] = {};
  int32_t count = 0;
  EXPECT_EQ(ContAlloc::TraceBufferPoints(stim, sizes, count), 800);
  const std::vector<int32_t> expected = {100, 300, 100, 300};  // both traces, then both leak traces
  ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
}

TEST_F(ContAllocTest, LayoutAddressesAndSizes) {
  Recorded(100);
  Recorded(300, 1, true, 1);
  ASSERT_TRUE(ContAlloc::AllocateAdcAndTraceBuffers());
  EXPECT_EQ(ContAlloc::AdcBufCount(), 2);
  EXPECT_EQ(ContAlloc::TrcBufCount(), 3);
  const auto* block = reinterpret_cast<const uint8_t*>(ContAlloc::TrcBuffer[0]);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ContAlloc::TrcBufferAdr(1)), block + 16);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ContAlloc::TrcBufferAdr(2)), block + (100 + 16) * 4 + 16);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ContAlloc::TrcBufferAdr(3)), block + (100 + 16) * 4 + (300 + 16) * 4 + 16);
  EXPECT_EQ(ContAlloc::AllocatedBytes(2), 1200);
  // the first input's buffer holds the whole dovur of 300 + 8 samples
  EXPECT_EQ(ContAlloc::AdcBufferAdr(1), ContAlloc::AdcBufferAdr(0) + 308);
  EXPECT_EQ(ContAlloc::TrcBufferAdr(1)[-1], 0.0f);  // the reserved float in front is ours to write
  EXPECT_EQ(ContAlloc::AdcTotalBytes, ContAlloc::MinAdcAllocation());
  EXPECT_EQ(ContAlloc::TrcTotalBytes, ContAlloc::MinTraceAllocation());
  for (int32_t bad : {-1, 22}) EXPECT_EQ(ContAlloc::AdcBufferAdr(bad), nullptr);
  for (int32_t bad : {0, 33}) {
    EXPECT_EQ(ContAlloc::TrcBufferAdr(bad), nullptr);
    EXPECT_EQ(ContAlloc::AllocatedBytes(bad), 0);
  }
}

TEST_F(ContAllocTest, BlocksAreKeptWhileLargeEnoughAndReplacedWhenNot) {
  Recorded(100);
  ASSERT_TRUE(ContAlloc::AllocateAdcAndTraceBuffers());
  float* firstTrc = ContAlloc::TrcBuffer[0];
  int16_t* firstAdc = ContAlloc::AdcBuffer[0];
  ContAlloc::TrcBufferAdr(1)[5] = 7.0f;
  // A smaller series keeps both blocks (and their contents).
  ASSERT_TRUE(ContAlloc::AllocateBuffers(2, 1, 10, 10));
  EXPECT_EQ(ContAlloc::TrcBuffer[0], firstTrc);
  EXPECT_EQ(ContAlloc::AdcBuffer[0], firstAdc);
  EXPECT_EQ(ContAlloc::TrcBufferAdr(1)[5], 7.0f);
  EXPECT_EQ(ContAlloc::TrcBufferAdr(2), ContAlloc::TrcBufferAdr(1) + 26);
  // A larger one gets new zero-filled blocks.
  const int32_t big = StimBase::State.MaxSamplePoints * 2;
  ASSERT_TRUE(ContAlloc::AllocateBuffers(32, 22, big, StimBase::State.MaxStimPoints * 2));
  EXPECT_GT(ContAlloc::TrcTotalBytes, (big + 16) * 4 * 31);
  EXPECT_EQ(ContAlloc::TrcBufferAdr(1)[5], 0.0f);
  EXPECT_EQ(ContAlloc::AdcBufferAdr(21) + StimBase::State.MaxStimPoints * 2,
            ContAlloc::AdcBuffer[0] + 22 * StimBase::State.MaxStimPoints * 2);
  // Four-byte slow samples: each ring holds its points at that width.
  ASSERT_TRUE(ContAlloc::AllocateBuffers(1, 3, 10, 100, 4));
  EXPECT_EQ(ContAlloc::AdcBufferAdr(2), ContAlloc::AdcBufferAdr(0) + 400);
  EXPECT_FALSE(ContAlloc::AllocateBuffers(0, 3, 10, 100));
  EXPECT_FALSE(ContAlloc::AllocateBuffers(33, 3, 10, 100));
  EXPECT_FALSE(ContAlloc::AllocateBuffers(1, 23, 10, 100));
}

TEST_F(ContAllocTest, ChannelAndTraceLimits) {
  struct Case {
    int32_t adcChannels;
    int32_t traceChannels;
    const char* alert;
  } cases[] = {
      {22, 0, nullptr},
      {23, 0, "Too many AD-Channels!"},
      {22, 10, nullptr},       // 32 traces
      {22, 11, "Too many Traces!"},
  };
  for (const Case& c : cases) {
    ClearChannels();
    for (int32_t i = 0; i < c.adcChannels; ++i) AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(10)}}, 1, i);
    for (int32_t i = 0; i < c.traceChannels; ++i) AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(10)}}, 4, 0);
    ContAlloc::DeallocateTraceAndAdcBuffers();
    Alert::ClearMessages();
    const bool ok = ContAlloc::AllocateAdcAndTraceBuffers();
    EXPECT_EQ(ok, c.alert == nullptr) << c.adcChannels << "/" << c.traceChannels;
    if (c.alert != nullptr) {
      ASSERT_EQ(Alert::Messages().size(), 1u);
      EXPECT_EQ(Alert::Messages()[0], c.alert);
      EXPECT_EQ(ContAlloc::AdcTotalBytes + ContAlloc::TrcTotalBytes, 0);  // no memory touched
    } else {
      EXPECT_EQ(ContAlloc::AdcBufCount(), c.adcChannels);
      EXPECT_EQ(ContAlloc::TrcBufCount(), c.adcChannels + c.traceChannels);
    }
  }
}

TEST_F(ContAllocTest, AllocationFailureIsReportedAndLeavesNoBlock) {
  Recorded(100);
  Buffer::NamedBuffer heap = StimBase::State.ScratchHeap;
  StimBase::State.ScratchHeap = nullptr;  // no memory to be had
  EXPECT_FALSE(ContAlloc::AllocateAdcAndTraceBuffers());
  StimBase::State.ScratchHeap = heap;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Adc Buffers could not be allocated.", 0), 0u) << Alert::Questions()[0].text;
  EXPECT_EQ(ContAlloc::AdcTotalBytes, 0);
  // The next attempt allocates again.
  EXPECT_TRUE(ContAlloc::AllocateAdcAndTraceBuffers());
}

}  // namespace
