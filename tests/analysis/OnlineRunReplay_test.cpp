// Replayed sweeps of traces longer than the display holds: the measures
// and the parametric curves read the samples their range names, from the
// data file where the display holds only a part (the maximum sample points
// at their smallest, traces of 1.5 and 2.5 times that, stored as floats
// with sample k = k), on the first page and on a later one; overlaid
// parametric curves replayed from two groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/ParametricPlot.h"
#include "base/IOBytes.h"
#include "export/base/ExpBase.h"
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

// A parametric graph that keeps its curves across series (both overlay
// flags) while the replay moves from group 1 to group 2: each stored curve
// names the group, series and sweep it was measured on, so the export
// and the redraw read the samples of that sweep.
class OverlaidParametricReplayTest : public replaytest::ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    if (HasFatalFailure()) return;
    Setup::Settings.OnlineControl = 0;
    Setup::Settings.OnlineSweeps = 100;
    Setup::Settings.OnlineMaxSwp = 10;
    Strings::Assign(Setup::Settings.ASCIISeparator, "\t");
    analysis.Create(16);
    OnlineFunctionRecord* x = analysis.Add(47);  // the time axis
    OnlineFunctionRecord* y = analysis.Add(39);  // the trace
    x->CursorSource = y->CursorSource = 1;       // the whole trace
    analysis.root->GraphWindow[0] = 1;
    OnlineGraphRecord& g = analysis.method->Graph[0];
    g.On = true;
    g.Overlay = g.OverlaySweeps = true;
    g.Entry[0].On = true;
    g.Entry[0].XFunction = 1;
    g.Entry[0].YFunction = 2;
  }
  void TearDown() override {
    ParametricPlot::Shutdown();
    analysis.Reset();
    ReplayTest::TearDown();
  }
  analysistest::Analysis analysis;
};

TEST_F(OverlaidParametricReplayTest, EachCurveNamesTheSweepItCameFrom) {
  SeriesRecord* first = AddSeries(1, 1);   // samples 110 + i % 7
  SeriesRecord* second = AddSeries(2, 1);  // samples 210 + i % 7
  // The curves run over the only segment of each channel.
  for (int32_t st = 1; st <= Tree::Entries(H().StimRoot); ++st) {
    const void* stimulation = Tree::Get(H().StimRoot, st);
    for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Get(stimulation, c));
      channel->RelevantXSegment = channel->RelevantYSegment = 1;
    }
  }
  for (SeriesRecord* s : {first, second}) {
    TreeProcs::NewSelection(s, false);
    ASSERT_TRUE(TreeProcs::ShowTarget());
  }
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  ASSERT_EQ(d.Highest, 1);  // both curves kept in one ring
  struct Stored {
    int32_t index, group;
    SeriesRecord* series;
  } stored[] = {{0, 1, first}, {1, 2, second}};
  for (const Stored& c : stored) {
    EXPECT_EQ(d.Values[c.index].Entry[0].Group, c.group) << c.index;
    EXPECT_EQ(d.Values[c.index].Entry[0].Series, 1) << c.index;
    EXPECT_EQ(d.Values[c.index].Entry[0].Sweep, 1) << c.index;
    const SeriesRecord* series = nullptr;
    const SweepRecord* sweep = nullptr;
    EXPECT_TRUE(OnlineRun::GetEntryTarget(0, 0, c.index, series, sweep)) << c.index;
    EXPECT_EQ(series, c.series) << c.index;
    EXPECT_EQ(sweep, Tree::Get(c.series, 1)) << c.index;
  }

  // The ASCII export: the row index, then X and Y of each stored curve.
  const std::string path = dir_ + "/p.txt";
  Strings::Assign(ExpBase::FileName, Strings::CStr::Of(path));
  ExpBase::WritingOK = true;
  ASSERT_TRUE(
      IOBytes::Open(Strings::CStr::Of(path), nullptr, IOBase::OpenWrite | IOBase::OpenCreate, ExpBase::IOHandle));
  bool selection[OnlineGraphs16][4] = {};
  selection[0][0] = true;
  ASSERT_TRUE(ParametricPlot::ExportToASCII(selection));
  ASSERT_TRUE(ExpBase::CloseFile());
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
      cells.push_back(line.substr(at, tab - at));
    }
    cells.push_back(line.substr(at));
    rows.push_back(cells);
  }
  ASSERT_GE(rows.size(), static_cast<size_t>(replaytest::kPoints));
  for (int32_t i = 0; i < replaytest::kPoints; ++i) {
    const auto& r = rows[static_cast<size_t>(i)];
    ASSERT_EQ(r.size(), 5u) << i;
    for (int32_t k = 0; k < 2; ++k) {
      const std::string& cell = r[static_cast<size_t>(4 - 2 * k)];
      ASSERT_NE(cell.find_first_not_of(' '), std::string::npos) << "curve " << k << " row " << i;
      EXPECT_DOUBLE_EQ(std::stod(cell), 100.0 * (2 - k) + 10 + i % 7) << "curve " << 1 - k << " row " << i;
    }
  }
}

}  // namespace
