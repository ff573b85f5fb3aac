// Test helper: three sweeps of a data tree, each with one trace of the same
// analytic samples (segments of 100, 200 and 100 samples of a stimulation
// with one channel), with an analysis whose functions the test adds. The
// test writes the recorded trace's fields and samples into `trace` and
// `samples`; Record puts them onto every sweep's trace node (which holds
// its samples in memory of its own), as Analyse does before it analyses.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/OnlineRun.h"
#include "records/StimBase.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/records/SweepTree.h"

namespace analysistest {

inline constexpr double kDt = 1e-4;
inline constexpr int32_t kPoints = 400;  // segments of 100, 200 and 100 samples
inline constexpr double kTau = 2e-3;
inline constexpr double kAmplitude = -5e-10;
inline constexpr double kRampSlope = 5.0;  // per second, in the third segment

// The current trace: a slow ramp before the step, an exponential decay of
// known tau during it, a steeper ramp after it.
inline double Current(int32_t i) {
  if (i < 100) return 1e-12 * i;
  if (i < 300) return kAmplitude * std::exp(-(i - 100) * kDt / kTau);
  return 0.2 + kRampSlope * kDt * (i - 300);
}

class OnlineRunTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Setup::Settings.OnlineResults = 16;
    Setup::Settings.OnlineSweeps = 100;
    Strings::Assign(Setup::Settings.ASCIISeparator, "\t");
    Setup::Settings.NotebookDigits = 8;
    Setup::Settings.IncludeAnaHeaders = true;
    Setup::Settings.WipeAtStart = true;
    Setup::Settings.OnlineControl = 0;

    stimTree = DefineTree(kStimForm, "RunStim.KD");
    auto* stimRoot = static_cast<StimRootRecord*>(Tree::Create(stimTree, nullptr));
    stim = static_cast<StimulationRecord*>(Tree::Create(stimTree, stimRoot));
    stim->NumberSweeps = 3;
    stim->SampleInterval = kDt;
    channel = static_cast<ChannelRecord*>(Tree::Create(stimTree, stim));
    channel->DacKind = 1;
    channel->CompressionFactor = 1;
    channel->LinkedChannel = 1;
    channel->RelevantXSegment = 2;
    channel->RelevantYSegment = 2;
    Strings::Assign(channel->DacUnit, "V");
    const double durations[3] = {0.01, 0.02, 0.01};
    const double levels[3] = {-0.07, 0.01, -0.07};
    for (int32_t s = 0; s < 3; ++s) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, channel));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = levels[s];
      seg->Duration = durations[s];
      seg->DeltaVFactor = 1;
      seg->DeltaTFactor = 1;
    }
    StimBase::State.DataFile.StimRoot = stimRoot;

    data = DefineTree(kViveroForm, "RunData.KD");
    auto* root = Tree::Create(data, nullptr);
    group = static_cast<GroupRecord*>(Tree::Create(data, root));
    group->GroupCount = 1;
    series = static_cast<SeriesRecord*>(Tree::Create(data, group));
    series->SeriesCount = 3;
    series->Time = kDay + 100;
    for (int32_t k = 0; k < 3; ++k) {
      auto* w = static_cast<SweepRecord*>(Tree::Create(data, series));
      w->SweepCount = k + 1;
      w->StimIndex = 1;
      w->Time = kDay + 100 + k;
      sweeps[k] = w;
    }
    samples.resize(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(Current(i));
    trace = TraceRecord{};
    trace.TraceCount = 1;
    trace.DataPoints = kPoints;
    trace.XInterval = kDt;
    trace.SourceChannel = 1;
    trace.DAChannel = 1;
    Strings::Assign(trace.YUnit, "A");
    Strings::Assign(trace.XUnit, "s");
    for (int32_t k = 0; k < 3; ++k) {
      traces[k] = sweeptree::AddTrace(data, sweeps[k], 1);
      ASSERT_NE(traces[k], nullptr);
    }
    Record();
    analysis.Create(16);
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    analysis.Reset();
    StimBase::State.DataFile.StimRoot = nullptr;
    Tree::Shutdown(data);
    Tree::Shutdown(stimTree);
    RecordsTest::TearDown();
  }
  OnlineFunctionRecord* Add(int32_t kind, int32_t yOffs = 0) {
    OnlineFunctionRecord* f = analysis.Add(kind);
    f->YOffs = yOffs;
    f->ToNotebook = false;
    return f;
  }
  // Sweep k's trace: the fields of `trace` and the given samples.
  void Record(int32_t k, const std::vector<float>& values) {
    sweeptree::Describe(traces[k], trace);
    ASSERT_NE(sweeptree::Hold(data, traces[k], values), nullptr);
  }
  // Every sweep's trace: `trace` and `samples`.
  void Record() {
    for (int32_t k = 0; k < 3; ++k) Record(k, samples);
  }
  void Analyse(int32_t k) {
    Record();
    OnlineRun::OnlineAnalysis(series, sweeps[k], stim, k == 0, k == 2);
  }
  double Sum(int32_t from, int32_t to) const {
    double s = 0;
    for (int32_t i = from; i <= to; ++i) s += samples[static_cast<size_t>(i)];
    return s;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }

  static constexpr double kDay = 3.7e9;  // a midnight in program time
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* data = nullptr;
  StimulationRecord* stim = nullptr;
  ChannelRecord* channel = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweeps[3] = {};
  TraceRecord* traces[3] = {};  // trace count 1 of each sweep
  TraceRecord trace{};          // what Record puts onto them
  std::vector<float> samples;
  analysistest::Analysis analysis;
};

}  // namespace analysistest
