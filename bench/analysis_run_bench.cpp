// The analysis run of one sweep of 4 traces of 10,000 points with ten
// functions (peak, mean, integral, slope, tau, threshold time and count,
// rise time, variance, y at x) against the same measures written as plain
// loops here. Counters: "loop_us", "run_us" (evaluation alone, no Notebook
// line), "run_notebook_us" (with the Notebook line and a graph's result
// store), "ratio_to_loop" = run / loop (target below 2) and
// "ratio_notebook_to_loop".
//
// The three are measured in alternation, slices of 10 ms in turn for about
// 1.5 s, so that a swing of the machine's load falls on all of them rather
// than on the one measured at that moment. The times are each one's best
// slice, the ratios those best times' ratios; "median_ratio_to_loop" is the
// median over the rounds of run / loop measured in the same round, a check
// of the best figures on a loaded machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/BenchTiming.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineTree.h"
#include "config/Setup.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"
#include "analysis/editor/OnlineProcs.h"
#include "tests/records/SweepTree.h"
#include "ui/windows/TermIO.h"

namespace {

constexpr int32_t kPoints = 10000;
constexpr int32_t kTraces = 4;
constexpr double kDt = 1e-5;

struct Function {
  int32_t kind;
  int16_t trace;
  double constant;
};
// The measures, on the whole trace (cursors relative to the trace).
constexpr Function kFunctions[10] = {{8, 1, 0},     {10, 1, 0},   {11, 2, 0},  {13, 3, 0},   {105, 2, 0},
                                     {77, 4, 0.5},  {99, 4, 0.5}, {89, 1, 0.1}, {12, 3, 0}, {98, 4, 0.05}};

// The same measures as plain loops.
double Loops(const std::vector<std::vector<float>>& t) {
  const std::vector<float>& a = t[0];
  const std::vector<float>& b = t[1];
  const std::vector<float>& c = t[2];
  const std::vector<float>& d = t[3];
  double sink = 0;
  float max = a[0];
  for (float v : a) max = v > max ? v : max;
  double sum = 0;
  for (float v : a) sum += v;
  sink += max + sum / kPoints;
  double integral = 0;
  for (float v : b) integral += v;
  sink += integral * kDt;
  auto regression = [](const std::vector<float>& y, bool ln) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < kPoints; ++i) {
      const double v = ln ? std::log(std::fabs(y[static_cast<size_t>(i)])) : y[static_cast<size_t>(i)];
      if (!std::isfinite(v)) continue;
      sx += i, sy += v, sxx += static_cast<double>(i) * i, sxy += i * v;
      ++n;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
  };
  sink += regression(c, false) / kDt + std::fabs(kDt / regression(b, true));
  int32_t crossing = -1, crossings = 0;
  for (int32_t i = 1; i < kPoints; ++i) {
    if ((d[static_cast<size_t>(i - 1)] < 0.5) != (d[static_cast<size_t>(i)] < 0.5)) {
      if (crossing < 0) crossing = i;
      ++crossings;
    }
  }
  sink += crossing * kDt + crossings;
  // Rise time between 10 % and 90 % of the maximum.
  int32_t i10 = 0, i90 = 0;
  while (i10 < kPoints && a[static_cast<size_t>(i10)] < 0.1 * max) ++i10;
  i90 = i10;
  while (i90 < kPoints && a[static_cast<size_t>(i90)] < 0.9 * max) ++i90;
  sink += (i90 - i10) * kDt;
  double mean = 0, m2 = 0;
  for (float v : c) mean += v;
  mean /= kPoints;
  for (float v : c) m2 += (v - mean) * (v - mean);
  sink += m2 / (kPoints - 1) + d[5000];
  return sink;
}

struct Rig {
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* data = nullptr;
  Tree::TreeDescriptor* analysis = nullptr;
  StimulationRecord* stim = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  std::vector<std::vector<float>> samples;

  Rig() {
    Vivero::ModuleInit();
    ViveroFile::ModuleInit();
    StimFile::ModuleInit();
    OnlineRun::ModuleInit();
    OnlineFile::ModuleInit();
    OnlineTree::ModuleInit();
    stimTree = Tree::Define("BenchStim.KD", Stim::Levels, Stim::RamSizes, StimFile::FileSizes, StimFile::FileToRam,
                            StimFile::RamToFile, StimFile::RecordInit);
    auto* stimRoot = static_cast<StimRootRecord*>(Tree::Create(stimTree, nullptr));
    stim = static_cast<StimulationRecord*>(Tree::Create(stimTree, stimRoot));
    stim->NumberSweeps = 1;
    stim->SampleInterval = kDt;
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(stimTree, stim));
    channel->DacKind = 1;
    channel->CompressionFactor = 1;
    channel->LinkedChannel = 1;
    // A baseline, the step measured (the rise time's range runs over it and
    // the segment after it) and the end.
    channel->RelevantYSegment = 2;
    for (int32_t points : {1000, 8000, 1000}) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, channel));
      seg->StoreKind = Stim::Stored;
      seg->Duration = points * kDt;
      seg->DeltaTFactor = seg->DeltaVFactor = 1;
    }
    StimBase::State.DataFile.StimRoot = stimRoot;

    data = Tree::Define("BenchData.KD", Vivero::Levels, Vivero::RamSizes, ViveroFile::FileSizes, ViveroFile::FileToRam,
                        ViveroFile::RamToFile, ViveroFile::RecordInit);
    auto* root = Tree::Create(data, nullptr);
    auto* group = Tree::Create(data, root);
    series = static_cast<SeriesRecord*>(Tree::Create(data, group));
    sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
    sweep->SweepCount = 1;
    sweep->StimIndex = 1;
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0, 0.01f);
    samples.assign(kTraces, std::vector<float>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i) {
      const double t = i * kDt;
      samples[0][static_cast<size_t>(i)] = static_cast<float>(std::exp(-t / 0.03) - std::exp(-t / 0.002)) + noise(gen);
      samples[1][static_cast<size_t>(i)] = static_cast<float>(-2e-10 * std::exp(-t / 0.01));
      samples[2][static_cast<size_t>(i)] = static_cast<float>(0.1 + 3 * t) + noise(gen);
      samples[3][static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * 50 * t));
    }
    // The sweep's traces hold their samples in memory of their own.
    for (int32_t k = 0; k < kTraces; ++k) {
      TraceRecord* r = sweeptree::AddTrace(data, sweep, k + 1);
      if (r == nullptr) std::abort();
      r->XInterval = kDt;
      r->SourceChannel = 1;
      r->DAChannel = 1;
      if (sweeptree::Hold(data, r, samples[static_cast<size_t>(k)]) == nullptr) std::abort();
    }

    analysis = Tree::Define("BenchOnline.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes, OnlineFile::FileToRam,
                            OnlineFile::RamToFile, OnlineFile::RecordInit);
    auto* aroot = static_cast<OnlineRootRecord*>(Tree::Create(analysis, nullptr));
    OnlineProcs::FillDefaultRoot(aroot);
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(analysis, aroot));
    OnlineProcs::FillDefaultMethod(aroot, method);
    for (const Function& f : kFunctions) {
      auto* r = static_cast<OnlineFunctionRecord*>(Tree::Create(analysis, method));
      if (!OnlineProcs::FillDefaultFunction(r, f.kind)) std::abort();
      r->YTrace = f.trace;
      r->CursorSource = 1;
      r->Constant = f.constant;
    }
    OnlineBase::OnlinePool = analysis;
    OnlineBase::OnlineRoot = aroot;
    OnlineBase::OnlineMethod = method;
    Setup::Settings.OnlineResults = 16;
    Setup::Settings.NotebookDigits = 8;
    Setup::Settings.WipeAtStart = false;
    OnlineRun::ReallocateMatrix(100, 16);
  }
  // The Notebook line and a graph of the peak over the mean in Analysis
  // Window 1 (stored; no window is drawn in the benchmark).
  void Notebook(bool on) {
    OnlineBase::OnlineRoot->GraphWindow[0] = on ? 1 : 0;
    OnlineGraphRecord& graph = OnlineBase::OnlineMethod->Graph[0];
    graph.On = on;
    graph.Entry[0].On = on;
    graph.Entry[0].XFunction = 2;
    graph.Entry[0].YFunction = 1;
    OnlineFunctionRecord* f = nullptr;
    for (int32_t n = 1; n <= Tree::Entries(OnlineBase::OnlineMethod); ++n) {
      f = static_cast<OnlineFunctionRecord*>(Tree::Get(OnlineBase::OnlineMethod, n));
      f->ToNotebook = on;
    }
  }
  ~Rig() {
    OnlineBase::Reset();
    StimBase::State.DataFile.StimRoot = nullptr;
    Tree::Shutdown(analysis);
    Tree::Shutdown(data);
    Tree::Shutdown(stimTree);
  }
};

void BM_AnalysisRun(benchmark::State& state) {
  Rig rig;
  double sink = 0;
  const auto analysis = [&] { OnlineRun::OnlineAnalysis(rig.series, rig.sweep, rig.stim, false, false); };
  bench::AlternatedTimes times;
  for (auto _ : state) {
    times = bench::Alternated({{[&] { rig.Notebook(false); }, analysis},
                               {[&] { rig.Notebook(true); }, analysis},
                               {nullptr, [&] { sink += Loops(rig.samples); }}},
                              std::chrono::milliseconds(10), std::chrono::milliseconds(1500));
  }
  benchmark::DoNotOptimize(sink);
  for (int32_t n = 1; n <= 10; ++n) {
    if (!std::isfinite(OnlineRun::GetLastResult(n))) {
      std::fprintf(stderr, "function %d: no value\n", static_cast<int>(n));
      state.SkipWithError("a measure gave no value");
    }
  }
  const double run = times.Best(0);
  const double notebook = times.Best(1);
  const double loop = times.Best(2);
  state.counters["loop_us"] = loop * 1e6;
  state.counters["run_us"] = run * 1e6;
  state.counters["run_notebook_us"] = notebook * 1e6;
  state.counters["ratio_to_loop"] = run / loop;
  state.counters["ratio_notebook_to_loop"] = notebook / loop;
  state.counters["median_ratio_to_loop"] = times.MedianRatio(0, 2);
  state.counters["rounds"] = static_cast<double>(times.rounds.size());
}
BENCHMARK(BM_AnalysisRun)->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
