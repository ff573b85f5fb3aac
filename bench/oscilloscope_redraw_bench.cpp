// Oscilloscope redraw: a page of 8 stacked traces of 1 million 32-bit
// samples each, drawn into a drawing area 1,000 pixels wide (the grid and
// labels set-up, the eight column-mode polylines and the copy of the
// offscreen picture to the screen), next to one std::minmax_element pass
// over the same 8 million samples (the polyline benchmark's reference).
//
// Counters: "minmax_ms" is the reference pass, "ratio_to_minmax" the redraw
// time divided by it (target below 3). The traces are held in the display
// buffers, so the redraw reads nothing again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/BenchTiming.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "tests/records/SweepTree.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"

namespace {

constexpr int32_t kTraces = 8;
constexpr int32_t kSamples = 1'000'000;
constexpr int32_t kWidth = 1000;

struct Bench {
  std::vector<float> samples[kTraces];
  sweeptree::DataTree* tree = nullptr;  // lives as long as the process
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
    Graphics::InitModule();
    if (!Graphics::Initialize()) std::abort();
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(20, 40, 20 + kWidth + 20, 40 + 620), "Bench",
                                           true, ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    program = macWindow ? Graphics::NewProgramWindow(macWindow, nullptr, 1) : nullptr;
    if (!program) std::abort();
    area = Graphics::CreateWindowInt(program->root, 10, 10, 10 + kWidth + 1, 609);
    offscreen = area ? FastGraph::CreateOffscreenWindow(area) : nullptr;
    if (!offscreen) std::abort();
    Display::ModuleInit();
    TraceBuffer::InitModule();
    Display::SetDrawingArea(area, offscreen);
    StimBase::State.MaxSamplePoints = kSamples;
    StimBase::State.PageNumber = 1;
    Setup::SettingsRecord& s = Setup::Settings;
    s.MultiChannels = kTraces;
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = kSamples * 1e-5;
    s.FixedYScale = true;
    s.GridMode = 1;
    s.OsciBackRGB = {65535, 65535, 65535};
    for (int32_t c = 1; c <= kTraces; ++c) {
      s.FixedYmin[c] = -1.5 * kTraces;
      s.FixedYmax[c] = 1.5 * kTraces;
      s.DrawKind[c] = 1 | 4;
      s.TraceRGB[c] = {static_cast<uint16_t>(c * 8000), 0, static_cast<uint16_t>(65535 - c * 8000)};
    }
    // Recorded-looking traces: slow oscillation, a fast component and noise,
    // held in memory of their own by the traces of a sweep of a data tree.
    tree = new sweeptree::DataTree("BenchOsci.KD");
    sweep = tree->AddSweep();
    if (sweep == nullptr) std::abort();
    uint32_t seed = 12345;
    for (int32_t c = 0; c < kTraces; ++c) {
      std::vector<float>& v = samples[c];
      v.resize(kSamples);
      for (int32_t i = 0; i < kSamples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
        v[static_cast<size_t>(i)] = static_cast<float>(std::sin(i * 2e-5 + c) + 0.3 * std::sin(i * 3e-3) + noise);
      }
      TraceRecord* t = tree->AddTrace(sweep, c + 1, c + 1);
      if (t == nullptr || tree->Hold(t, v) == nullptr) std::abort();
      t->XInterval = 1e-5;
      t->TimeCourse = true;
      t->YRange = 1;
    }
    // The first drawing shows the sweep as an acquired one (its samples in
    // memory) and labels; later ones find them held and only redraw.
    (void)Display::Sweep(nullptr, nullptr, sweep, false, false, false);  // timed only: the sweep is drawn or not alike
    // What is drawn: every trace count finds its trace of the sweep, whose
    // samples are the ones it holds, all of them.
    for (int32_t c = 1; c <= kTraces; ++c) {
      TraceRecord* t = nullptr;
      int32_t first = -1;
      int32_t count = 0;
      found = found && Display::TraceCountToTrace(sweep, c, t) && t == Tree::Get(sweep, c) &&
              Display::GetTraceData(nullptr, sweep, t, false, first, count) == t->DataPtr && first == 0 &&
              count == kSamples && t->DataPtr[kSamples - 1] == samples[c - 1][kSamples - 1];
    }
    // A redraw finds every trace held: no experiment is open, so a trace it
    // had to read again would leave the sweep incomplete.
    Display::LastSweep();
    found = found && Display::Last.Valid && Display::Last.Sweep == sweep && Display::Last.SweepComplete;
  }
  bool found = true;  // the traces drawn are the sweep's own, whole
};

Bench& Env() {
  static Bench bench;
  return bench;
}

template <typename F>
double SecondsPerCall(F&& f) {
  return bench::SecondsPerCall(f, std::chrono::milliseconds(300));
}

void Redraw() { Display::LastSweep(); }

double MinMaxPass(Bench& env) {
  return SecondsPerCall([&] {
    for (const std::vector<float>& v : env.samples) {
      auto r = std::minmax_element(v.begin(), v.end());
      benchmark::DoNotOptimize(r);
    }
  });
}

void BM_RedrawStackedPage(benchmark::State& state) {
  Bench& env = Env();
  if (!env.found) {
    state.SkipWithError("the sweep's traces are not the ones drawn");
    return;
  }
  for (auto _ : state) {
    Redraw();
    benchmark::ClobberMemory();
  }
  const double drawing = SecondsPerCall(Redraw);
  const double minmax = MinMaxPass(env);
  state.counters["drawing_ms"] = drawing * 1e3;
  state.counters["minmax_ms"] = minmax * 1e3;
  state.counters["ratio_to_minmax"] = drawing / minmax;
}

}  // namespace

BENCHMARK(BM_RedrawStackedPage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
