// Replayed sweeps of traces longer than the display holds: the measures
// and the parametric curves read the samples their range names, from the
// data file where the display holds only a part (the maximum sample points
// at their smallest, traces of 1.5 and 2.5 times that, stored as floats
// with sample k = k), on the first page and on a later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/OnlineRun.h"
#include "analysis/ParametricPlot.h"
#include "replay/TreeProcs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/replay/ReplayTestSupport.h"

namespace {

constexpr int32_t kMost = 16382;  // the smallest maximum of sample points

class LongTraceReplayTest : public replaytest::ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    if (HasFatalFailure()) return;
    StimBase::State.MaxSamplePoints = kMost;
    // Room to store and read a whole trace of floats at once.
    scratch_.assign(static_cast<size_t>(4 * kMost * 3), 0);
    StimBase::State.ScratchVector = scratch_.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
    Setup::Settings.OnlineControl = 0;
    Setup::Settings.OnlineSweeps = 100;
    Setup::Settings.OnlineMaxSwp = 10;
    analysis.Create(16);
    format_ = DataFile::FormatReal32;
  }
  void TearDown() override {
    analysis.Reset();
    StimBase::State.PageNumber = 1.0;
    ReplayTest::TearDown();
  }
  // A series of one sweep whose two traces hold n samples of value k.
  SeriesRecord* Record(int32_t n) {
    points_ = n;
    values_.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) values_[static_cast<size_t>(k)] = static_cast<float>(k);
    SeriesRecord* series = AddSeries(Tree::Entries(H().ViveroRoot) + 1, 1);
    // The analysis measures the first segment of each channel.
    auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)));
    for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Get(stimulation, c));
      channel->RelevantXSegment = channel->RelevantYSegment = 1;
    }
    return series;
  }
  // Replays the series as the Replay window shows its target.
  void Replay(SeriesRecord* series) {
    TreeProcs::NewSelection(series, false);
    ASSERT_TRUE(TreeProcs::ShowTarget());
  }
  analysistest::Analysis analysis;
};

TEST_F(LongTraceReplayTest, MeasuresAndCurvesReadTheWholeRange) {
  OnlineFunctionRecord* mean = analysis.Add(10);
  mean->CursorSource = 1;  // the whole trace
  OnlineFunctionRecord* curve = analysis.Add(39);
  curve->CursorSource = 1;
  curve->LBound = 0.5;  // from the middle of the trace on
  const int32_t lengths[] = {kMost * 3 / 2, kMost * 5 / 2};
  for (int32_t n : lengths) {
    SeriesRecord* series = Record(n);
    for (double page : {1.0, 2.0}) {
      StimBase::State.PageNumber = page;
      Replay(series);
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      ASSERT_EQ(trace->DataPoints, n);
      const std::string what = std::to_string(n) + " points, page " + std::to_string(static_cast<int>(page)) +
                               ", held from " + std::to_string(trace->DataFirst) + ": " +
                               std::to_string(trace->DataCount);
      // The mean of 0 .. n - 1.
      EXPECT_DOUBLE_EQ(OnlineRun::GetLastResult(1), (n - 1) / 2.0) << what;
      // The curve: samples from the rounded middle on, at most one buffer.
      const int32_t first = static_cast<int32_t>(std::lround(0.5 * n));
      EXPECT_EQ(curve->FirstSample, first) << what;
      OnlineEntrySource source{};
      source.TraceCount = 1;
      source.Kind = 39;
      source.FirstSample = curve->FirstSample;
      source.SampleCount = curve->SampleCount;
      std::vector<float> values(static_cast<size_t>(std::max(kMost, 1 << 16)));
      std::vector<double> spectrum(1024);
      int32_t count = 0;
      const TraceRecord* used = nullptr;
      ASSERT_TRUE(ParametricPlot::GetFunctionData(0, 0, series, sweep, source, values.data(), spectrum.data(),
                                                  static_cast<int32_t>(values.size()), count, used))
          << what;
      ASSERT_EQ(count, std::min(n - first, kMost)) << what;
      for (int32_t i = 0; i < count; i += 997) {
        EXPECT_EQ(values[static_cast<size_t>(i)], static_cast<float>(first + i)) << what << " value " << i;
      }
      EXPECT_EQ(values[static_cast<size_t>(count - 1)], static_cast<float>(first + count - 1)) << what;
    }
  }
}

}  // namespace
