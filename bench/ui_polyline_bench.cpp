// Polylines: a trace of 10 million 32-bit samples drawn in column mode into a
// window 1,000 pixels wide, next to one std::minmax_element pass over the
// same samples (the least any drawing must do: look at every sample once).
//
// Counters: "minmax_ms" is the reference pass, "ratio_to_minmax" the drawing
// time divided by it (target below 3). The drawing includes the reduction to
// one lowest/highest pair per pixel column, joining the columns and drawing
// the 1,000 vertical segments on the headless screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/BenchTiming.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/GraphPoly.h"
#include "ui/windows/Graphics.h"

namespace {

constexpr int32_t kSamples = 10'000'000;
constexpr int32_t kWidth = 1000;

struct Setup {
  std::vector<float> samples;
  ToolkitWindows::WindowRef macWindow = nullptr;
  Graphics::ProgramWindow* program = nullptr;
  Graphics::GraphicsWindow* window = nullptr;

  Setup() {
    ToolkitScreen::ScreenConfig config;
    config.width = 1440;
    config.height = 900;
    if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
    if (!Graphics::Initialize()) std::abort();
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(20, 40, 20 + kWidth + 20, 40 + 420), "Bench",
                                           true, ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    program = macWindow ? Graphics::NewProgramWindow(macWindow, nullptr, 1) : nullptr;
    if (!program) std::abort();
    window = Graphics::CreateWindowInt(program->root, 10, 10, 10 + kWidth - 1, 409);
    if (!window) std::abort();
    Graphics::SetScaling(window, 0, -1.5, 1, 1.5);
    // A recorded-looking trace: slow oscillation, a fast component and noise.
    samples.resize(kSamples);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < kSamples; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
      samples[static_cast<size_t>(i)] =
          static_cast<float>(std::sin(i * 2e-6) + 0.3 * std::sin(i * 3e-4) + noise);
    }
  }
};

Setup& Env() {
  static Setup setup;
  return setup;
}

template <typename F>
double SecondsPerCall(F&& f) {
  return bench::SecondsPerCall(f, std::chrono::milliseconds(300));
}

double MinMaxPass(const std::vector<float>& s) {
  return SecondsPerCall([&] {
    auto r = std::minmax_element(s.begin(), s.end());
    benchmark::DoNotOptimize(r);
  });
}

void Draw(Setup& env) {
  GraphPoly::PolylineReal(env.window, 1, 0, 1, env.samples.data(), kSamples, true, false, false);
}

void BM_PolylineColumnMode(benchmark::State& state) {
  Setup& env = Env();
  for (auto _ : state) {
    Draw(env);
    benchmark::ClobberMemory();
  }
  const double drawing = SecondsPerCall([&] { Draw(env); });
  const double minmax = MinMaxPass(env.samples);
  state.counters["columns"] = env.window->polylines[1].count;
  state.counters["drawing_ms"] = drawing * 1e3;
  state.counters["minmax_ms"] = minmax * 1e3;
  state.counters["ratio_to_minmax"] = drawing / minmax;
}

void BM_MinMaxElement(benchmark::State& state) {
  Setup& env = Env();
  for (auto _ : state) {
    auto r = std::minmax_element(env.samples.begin(), env.samples.end());
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_PolylineColumnMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxElement)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
