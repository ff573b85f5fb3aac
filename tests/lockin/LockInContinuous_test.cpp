// Gap-free recording: the chunk-wise computation gives what the computation
// of the stored sweep gives, whatever the chunk size.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lockin/LockInTestSupport.h"

namespace {

class LockInContinuousTest : public LockInTest {
 protected:
  void SetUp() override {
    LockInTest::SetUp();
    entry_ = AddChannel(seq_, 0);  // the lock-in entry: CM of channel 1
    entry_->AdcKind = 4;
    entry_->AdcChannel = LockIn::KindCM;
    entry_->LinkedChannel = 1;
  }
  // Every result trace's samples (the mean cycle for Avg).
  std::vector<std::vector<float>> Snapshot() {
    std::vector<std::vector<float>> all;
    for (int32_t kind = 1; kind <= 14; ++kind) {
      const Vivero::TraceRecord* t = results_[kind];
      all.emplace_back(t->DataPtr, t->DataPtr + t->DataCapacity / 4);
    }
    return all;
  }
  void ResetResults() {
    for (int32_t kind = 1; kind <= 14; ++kind) {
      Vivero::TraceRecord* t = results_[kind];
      std::fill(t->DataPtr, t->DataPtr + t->DataCapacity / 4, -1.0f);
      t->DataCount = 0;
    }
  }
  // The recorder's calls: per chunk, one piece per segment it touches.
  void FeedChunks(int32_t chunk) {
    const int32_t starts[] = {0, 1000, 3000, 4000};
    for (int32_t a = 0; a < 4000; a += chunk) {
      const int32_t b = std::min(a + chunk, 4000);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t from = std::max(a, starts[k]), to = std::min(b, starts[k + 1]);
        if (to > from) LockInCalc::ComputeChunk(seq_, Seg(chan_, k + 1), from, to - from, parent_);
      }
    }
  }
  ChannelRecord* entry_ = nullptr;
};

TEST_F(LockInContinuousTest, ChunksGiveThePerSweepResults) {
  struct Case {
    int32_t chunk, skip, average;
  } cases[] = {{350, 0, 1}, {350, 5, 1}, {4096, 3, 2}, {97, 12, 3}, {1000, 0, 4}};
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(64);
  for (const Case& c : cases) {
    SCOPED_TRACE("chunk " + std::to_string(c.chunk) + " skip " + std::to_string(c.skip));
    chan_->LockInSkip = c.skip;
    chan_->LockInAverage = c.average;
    ResetResults();
    ASSERT_TRUE(Compute());
    const std::vector<std::vector<float>> expected = Snapshot();
    const double cm = parent_->LockInCM;
    parent_->LockInCM = 0.0;
    ResetResults();
    int32_t nonStored[33] = {};
    ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
    ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
    const LockInCalc::LockInContextRecord* context = LockInCalc::ContinuousContexts();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->ParentTrace, parent_);
    FeedChunks(c.chunk);
    LockInCalc::ContinuousSweepDone();
    const std::vector<std::vector<float>> chunked = Snapshot();
    for (int32_t kind = 1; kind <= 14; ++kind) {
      const std::vector<float>& e = expected[static_cast<size_t>(kind - 1)];
      const std::vector<float>& g = chunked[static_cast<size_t>(kind - 1)];
      const int32_t n = kind == LockIn::KindAvg ? 100 * 1 : context->ResultCount;
      for (int32_t i = 0; i < n; ++i) {
        const float x = e[static_cast<size_t>(i)], y = g[static_cast<size_t>(i)];
        if (std::isnan(x)) {
          EXPECT_TRUE(std::isnan(y)) << "kind " << kind << " point " << i;
        } else {
          EXPECT_NEAR(y, x, 1e-6 * std::fabs(x) + 1e-30) << "kind " << kind << " point " << i;
        }
      }
    }
    EXPECT_NEAR(parent_->LockInCM, cm, 1e-6 * cm);
    LockInCalc::FinishContinuous();
  }
}

// A response that grows from block to block, chunk by chunk: each result
// point holds its own block's admittance and DC, whatever the chunk size
// (a chunk's first block reaching back into the chunk before, or not).
TEST_F(LockInContinuousTest, EachResultPointComesFromItsOwnBlockChunkByChunk) {
  const Cell cell{10e6, 500e6, 20e-12};
  FillResponse(cell);
  AddResultTraces(64);
  const double admittance = std::abs(cell.Y(1.0 / kCycle));
  struct Case {
    int32_t chunk, average;
  } cases[] = {{350, 1}, {4096, 1}, {97, 3}, {1000, 4}};
  auto factor = [](int32_t k) { return 1.0 + 0.125 * k; };
  for (const Case& c : cases) {
    SCOPED_TRACE("chunk " + std::to_string(c.chunk) + " cycles per block " + std::to_string(c.average));
    chan_->LockInAverage = c.average;
    FillResponse(cell);
    const int32_t block = 100 * c.average, blocks = 2000 / block, first = 1000 / block;
    for (int32_t i = 1000; i < 3000; ++i) parent_->DataPtr[i] *= static_cast<float>(factor((i - 1000) / block));
    ResetResults();
    int32_t nonStored[33] = {};
    ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
    ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
    FeedChunks(c.chunk);
    LockInCalc::ContinuousSweepDone();
    for (int32_t k = 0; k < blocks; ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      const double admitY = results_[LockIn::KindAdmitY]->DataPtr[first + k];
      const double dc = results_[LockIn::KindDC]->DataPtr[first + k];
      EXPECT_NEAR(admitY, factor(k) * admittance, 1e-5 * factor(k) * admittance);
      EXPECT_NEAR(dc, factor(k) * cell.Gdc(), 1e-5 * factor(k) * cell.Gdc());
    }
    LockInCalc::FinishContinuous();
  }
}

// A new page reuses the parent trace's buffer from its start: a block that
// the page's end splits has lost its first samples, so it is given up (a
// missing result), and every later result stays at its own index.
TEST_F(LockInContinuousTest, ABlockSplitByANewPageIsGivenUpAndTheResultsStayInStep) {
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(64);
  chan_->LockInSkip = 0;
  chan_->LockInAverage = 1;
  ResetResults();
  ASSERT_TRUE(Compute());
  const std::vector<std::vector<float>> expected = Snapshot();
  ResetResults();
  int32_t nonStored[33] = {};
  ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
  ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
  const LockInCalc::LockInContextRecord* context = LockInCalc::ContinuousContexts();
  ASSERT_NE(context, nullptr);
  // The recorder's pieces of samples [from, to) in chunks of 350, each at its
  // index in a buffer that begins with sample `base`.
  const int32_t starts[] = {0, 1000, 3000, 4000};
  auto feed = [&](int32_t from, int32_t to, int32_t base) {
    for (int32_t a = from; a < to; a += 350) {
      const int32_t b = std::min(a + 350, to);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t lo = std::max(a, starts[k]), hi = std::min(b, starts[k + 1]);
        if (hi > lo) LockInCalc::ComputeChunk(seq_, Seg(chan_, k + 1), lo - base, hi - lo, parent_);
      }
    }
  };
  const int32_t page = 1950;  // splits the sine's block of samples 1900 to 1999
  feed(0, page, 0);
  const int32_t split = context->ResultCount;
  EXPECT_EQ(split, 19) << "10 blocks of the first segment, 9 of the sine";
  const std::vector<std::vector<float>> firstPage = Snapshot();
  LockInCalc::ClearChunks();
  // The second page in the buffer's start.
  float* const whole = parent_->DataPtr;
  const int32_t capacity = parent_->DataCapacity;
  std::vector<float> reused(whole + page, whole + 4000);
  parent_->DataPtr = reused.data();
  parent_->DataCapacity = static_cast<int32_t>(reused.size() * sizeof(float));
  feed(page, 4000, page);
  parent_->DataPtr = whole;
  parent_->DataCapacity = capacity;
  EXPECT_EQ(context->ResultCount, 40) << "one result per block of the sweep";
  const std::vector<std::vector<float>> secondPage = Snapshot();
  for (int32_t kind = 1; kind <= 14; ++kind) {
    if (kind == LockIn::KindAvg) continue;
    const std::vector<float>& e = expected[static_cast<size_t>(kind - 1)];
    for (int32_t i = 0; i < 40; ++i) {
      const float x = e[static_cast<size_t>(i)];
      const float y = (i < split ? firstPage : secondPage)[static_cast<size_t>(kind - 1)][static_cast<size_t>(i)];
      if (i == split || std::isnan(x)) {
        EXPECT_TRUE(std::isnan(y)) << "kind " << kind << " point " << i;
      } else {
        EXPECT_NEAR(y, x, 1e-6 * std::fabs(x) + 1e-30) << "kind " << kind << " point " << i;
      }
    }
  }
  LockInCalc::FinishContinuous();
}

// A stop (the user's Break, which ends the recorder's sweep and then its
// series) in each state of the chunk-wise computation: before the first
// chunk, within a block of the sine, at a block's end, at the sine's end.
// The broken sweep keeps one result per block it saw whole (blocks of 100
// samples), each the whole sweep's; the next series, set up anew, computes
// its whole sweep as if nothing had been stopped.
TEST_F(LockInContinuousTest, AStopInEachStateKeepsTheWholeBlocksAndTheNextSeriesComputesClean) {
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(64);
  chan_->LockInSkip = 0;
  chan_->LockInAverage = 1;
  ResetResults();
  ASSERT_TRUE(Compute());
  const std::vector<std::vector<float>> expected = Snapshot();
  const double cm = parent_->LockInCM;
  const int32_t starts[] = {0, 1000, 3000, 4000};
  const auto feed = [&](int32_t to) {
    for (int32_t a = 0; a < to; a += 350) {
      const int32_t b = std::min(a + 350, to);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t lo = std::max(a, starts[k]), hi = std::min(b, starts[k + 1]);
        if (hi > lo) LockInCalc::ComputeChunk(seq_, Seg(chan_, k + 1), lo, hi - lo, parent_);
      }
    }
  };
  const auto expectResults = [&](int32_t count) {
    const std::vector<std::vector<float>> got = Snapshot();
    for (int32_t kind = 1; kind <= 14; ++kind) {
      if (kind == LockIn::KindAvg) continue;  // the mean of the cycles seen
      for (int32_t i = 0; i < count; ++i) {
        const float x = expected[static_cast<size_t>(kind - 1)][static_cast<size_t>(i)];
        const float y = got[static_cast<size_t>(kind - 1)][static_cast<size_t>(i)];
        if (std::isnan(x)) {
          EXPECT_TRUE(std::isnan(y)) << "kind " << kind << " point " << i;
        } else {
          EXPECT_NEAR(y, x, 1e-6 * std::fabs(x) + 1e-30) << "kind " << kind << " point " << i;
        }
      }
    }
  };
  struct Case {
    const char* what;
    int32_t stopAt;  // samples fed before the stop
  };
  for (const Case& c : {Case{"before the first chunk", 0}, Case{"within a block of the sine", 1950},
                        Case{"at a block's end", 2000}, Case{"at the sine's end", 3000}}) {
    SCOPED_TRACE(c.what);
    ResetResults();
    parent_->LockInCM = 0.0;
    int32_t nonStored[33] = {};
    ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
    ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
    feed(c.stopAt);
    const LockInCalc::LockInContextRecord* context = LockInCalc::ContinuousContexts();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->ResultCount, c.stopAt / 100) << "one result per whole block";
    LockInCalc::ContinuousSweepDone();  // the broken sweep's end
    expectResults(c.stopAt / 100);
    LockInCalc::FinishContinuous();  // the series' end
    EXPECT_EQ(LockInCalc::ContinuousContexts(), nullptr);
    // The next series.
    ResetResults();
    parent_->LockInCM = 0.0;
    ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
    ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
    feed(4000);
    ASSERT_NE(LockInCalc::ContinuousContexts(), nullptr);
    EXPECT_EQ(LockInCalc::ContinuousContexts()->ResultCount, 40);
    LockInCalc::ContinuousSweepDone();
    expectResults(40);
    EXPECT_NEAR(parent_->LockInCM, cm, 1e-6 * cm);
    LockInCalc::FinishContinuous();
  }
}

TEST_F(LockInContinuousTest, NonStoredSegmentsCountTheirSamples) {
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(64);
  Seg(chan_, 3)->StoreKind = Stim::NotStored;
  int32_t nonStored[33] = {};
  ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
  ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
  FeedChunks(350);
  // 10 ms not stored: 10 blocks of 100 samples for every linked result trace.
  EXPECT_EQ(nonStored[results_[LockIn::KindCM]->TraceCount], 1000);
  EXPECT_EQ(nonStored[results_[LockIn::KindAvg]->TraceCount], 0) << "the mean cycle has no linked slot";
}

TEST_F(LockInContinuousTest, ResultsStopAtTheTraceBuffers) {
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(15);  // room for 15 of the 40 result points
  int32_t nonStored[33] = {};
  ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
  ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
  NotebookCapture::ClearLines();
  FeedChunks(350);
  int32_t full = 0;
  for (const auto& l : NotebookCapture::Lines()) full += l.text == "LockIn: the result traces are full; later blocks are dropped.";
  EXPECT_EQ(full, 1);
  EXPECT_EQ(LockInCalc::ContinuousContexts()->ResultCount, 15 + 10) << "the last segment's missing values are counted";
  // A new page: the results read NaN up to the vector length, the mean
  // cycle too.
  LockInCalc::ClearChunks();
  for (int32_t kind = 1; kind <= 14; ++kind) {
    const Vivero::TraceRecord* t = results_[kind];
    for (int32_t i = 0; i < 15; ++i) {
      EXPECT_TRUE(std::isnan(t->DataPtr[i])) << kind << " " << i;
    }
  }
}

TEST_F(LockInContinuousTest, SetupNeedsTheModeAndAParent) {
  int32_t nonStored[33] = {};
  LockInCalc::LockInPtr->LMode = LockInCalc::ModeOff;
  EXPECT_FALSE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
  LockInCalc::LockInPtr->LMode = LockInCalc::ModeSineDC;
  entry_->LinkedChannel = 9;  // names no channel
  EXPECT_FALSE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
  EXPECT_EQ(LockInCalc::ContinuousContexts(), nullptr);
  entry_->LinkedChannel = 1;
  ChannelRecord* second = AddChannel(seq_, 0);  // a second entry on channel 1 shares the context
  second->AdcKind = 4;
  second->AdcChannel = LockIn::KindGM;
  second->LinkedChannel = 1;
  ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
  EXPECT_EQ(LockInCalc::ContinuousContexts()->Next, nullptr);
}

// With a measured calibration the recorder's sweep demodulates the monitor
// that answers the stimulus: the voltage monitor in current clamp, the
// current monitor otherwise.
TEST_F(LockInContinuousTest, TheParentIsTheMonitorOfTheRecordingMode) {
  const struct {
    uint8_t mode;       // 4 C-Clamp
    uint16_t dataKind;  // bit 3 current monitor, bit 4 voltage monitor
    bool parent;
  } cases[] = {{4, 16, true}, {4, 8, false}, {3, 8, true}, {3, 16, false}};
  LockInCalc::LockInPtr->Calibration = LockInCalc::CalMeasured;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", kind " << c.dataKind);
    parent_->RecordingMode = c.mode;
    parent_->DataKind = c.dataKind;
    int32_t nonStored[33] = {};
    ASSERT_TRUE(LockInCalc::SetupContinuous(seq_, nonStored, 32));
    ASSERT_TRUE(LockInCalc::InitContinuousSweep(seq_, sweep_, series_));
    ASSERT_NE(LockInCalc::ContinuousContexts(), nullptr);
    EXPECT_EQ(LockInCalc::ContinuousContexts()->ParentTrace, c.parent ? parent_ : nullptr);
    LockInCalc::FinishContinuous();
  }
}

}  // namespace
