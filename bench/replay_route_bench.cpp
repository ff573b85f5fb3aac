// The display route of an acquired sweep: TreeProcs::DisplayOnlineSweep of
// a sweep of 4 traces of 10,000 points each (selection following, drawing
// through the oscilloscope, the analysis hand-over) with the Replay window
// open on the data tree and the Parameters window open with its default
// flags (the target's fields are filled for every sweep), next to Display::Sweep of the same sweep (the
// drawing alone) in the same run.
//
// Counters: "route_ms", "sweep_ms" and "ratio_to_sweep" (the route's time
// divided by the plain drawing; the aim is below 1.1), and
// "median_ratio_to_sweep". The samples are held in memory, as for a sweep
// just acquired.
//
// The two are measured in alternation, slices of 10 ms in turn for about
// 1.5 s (bench::Alternated), so that a swing of the machine's load falls on
// both rather than on the one measured at that moment: the times are each
// one's best slice, the ratio those best times' ratio; the median ratio is
// that over the rounds of the two measured in the same round.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/BenchTiming.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Buffer.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/ShowVivero.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"

namespace {

constexpr int32_t kTraces = 4;
constexpr int32_t kSamples = 10'000;
constexpr int32_t kWidth = 1000;

struct Bench {
  std::vector<float> samples[kTraces];
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  ToolkitWindows::WindowRef macWindow = nullptr;
  Graphics::ProgramWindow* program = nullptr;
  Graphics::GraphicsWindow* area = nullptr;
  Graphics::GraphicsWindow* offscreen = nullptr;

  Bench() {
    ToolkitScreen::ScreenConfig config;
    config.width = 1440;
    config.height = 900;
    if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
    Buffer::InitModule();
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
    MacEnv::ScreenFactor = 1.0;
    MacEnv::FontFactor = 1.0;
    ModDialogLoop::InitAllModules();
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(20, 440, 20 + kWidth + 20, 440 + 420), "Bench",
                                           true, ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    program = macWindow ? Graphics::NewProgramWindow(macWindow, nullptr, 1) : nullptr;
    if (!program) std::abort();
    area = Graphics::CreateWindowInt(program->root, 10, 10, 10 + kWidth + 1, 409);
    offscreen = area ? FastGraph::CreateOffscreenWindow(area) : nullptr;
    if (!offscreen) std::abort();
    Display::ModuleInit();
    TraceBuffer::InitModule();
    Display::SetDrawingArea(area, offscreen);
    StimBase::StateRecord& st = StimBase::State;
    st.MaxSamplePoints = kSamples;
    st.PageNumber = 1;
    Setup::SettingsRecord& s = Setup::Settings;
    s.DialogFontSize = 12;
    s.TreeFontSize = 9;
    s.TreeShow = true;
    s.TreeLeft = 20;
    s.TreeTop = 40;
    s.TreeWidth = 400;
    s.TreeHeight = 360;
    s.HighShow = 4;
    s.Tracing = 3;
    s.OverlaySweeps = true;
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = kSamples * 1e-4;
    s.FixedYScale = true;
    s.GridMode = 1;
    for (int32_t c = 1; c <= kTraces; ++c) {
      s.FixedYmin[c] = -1.5;
      s.FixedYmax[c] = 1.5;
      s.DrawKind[c] = 1;
      s.TraceRGB[c] = {static_cast<uint16_t>(c * 8000), 0, static_cast<uint16_t>(65535 - c * 8000)};
    }
    TreeProcs::ModuleInit();
    if (!TreeProcs::Initialize()) std::abort();
    ShowVivero::ModuleInit();
    s.ShowParamShow = true;  // the Parameters window comes up shown
    if (!ShowVivero::Initialize()) std::abort();
    TreeHandle& h = st.DataFile;
    h.DataFileRec.isOpen = true;  // the window treats the tree as an open file's
    if (!TreeTools::AddGroup(h.ViveroTree, h.ViveroRoot, group, 1, 1) ||
        !TreeTools::AddSeries(h.ViveroTree, group, series, 1)) {
      std::abort();
    }
    // A series of 3 sweeps; the last is the one routed.
    uint32_t seed = 12345;
    for (int32_t w = 1; w <= 3; ++w) {
      if (!TreeTools::AddSweep(h.ViveroTree, series, sweep, w)) std::abort();
      for (int32_t c = 0; c < kTraces; ++c) {
        TraceRecord* t = nullptr;
        if (!TreeTools::AddTrace(h.ViveroTree, sweep, t, c + 1)) std::abort();
        std::vector<float>& v = samples[c];
        if (v.empty()) {
          v.resize(kSamples);
          for (int32_t i = 0; i < kSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
            v[static_cast<size_t>(i)] = static_cast<float>(std::sin(i * 2e-3 + c) + noise);
          }
        }
        t->TraceCount = c + 1;
        t->DataPoints = kSamples;
        t->DataPtr = v.data();
        t->DataCount = kSamples;
        t->XInterval = 1e-4;
        t->TimeCourse = true;
        t->YRange = 1;
      }
    }
    series->NumberSweeps = 3;
    TreeProcs::NewSelection(sweep, false);
    Route();
  }

  void Route() {
    TreeProcs::DisplayOnlineSweep(group, series, sweep, true);
  }
  // timed only: the sweep is drawn or not alike
  void Plain() { (void)Display::Sweep(group, series, sweep, false, false, true); }
};

Bench& Env() {
  static Bench bench;
  return bench;
}

void BM_DisplayOnlineSweep(benchmark::State& state) {
  Bench& env = Env();
  for (auto _ : state) {
    env.Route();
    benchmark::ClobberMemory();
  }
  const bench::AlternatedTimes times = bench::Alternated({{nullptr, [&] { env.Route(); }}, {nullptr, [&] { env.Plain(); }}},
                                                         std::chrono::milliseconds(10), std::chrono::milliseconds(1500));
  const double route = times.Best(0);
  const double plain = times.Best(1);
  state.counters["route_ms"] = route * 1e3;
  state.counters["sweep_ms"] = plain * 1e3;
  state.counters["ratio_to_sweep"] = route / plain;
  state.counters["median_ratio_to_sweep"] = times.MedianRatio(0, 1);
}

}  // namespace

BENCHMARK(BM_DisplayOnlineSweep)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
