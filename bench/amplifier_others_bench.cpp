// The two-electrode clamp's hardware leak compensation: building the leak
// DA's waveform of a 100000-point sweep (five segments, one not stored, a
// negative shift) from the summed leak response, next to a plain loop that
// scales and rounds the same number of samples.
//
// Counters: "plain_us" and "build_us" per sweep, and "ratio_to_plain" =
// build / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "amplifier/others/SvLeakComp.h"
#include "amplifier/others/SvScale.h"

namespace {

constexpr int32_t kPoints = 100000;

void BM_LeakCompensationWave(benchmark::State& state) {
  SvLeakComp::ModuleInit();
  SvScale::SetDefaults();
  std::vector<float> source(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) source[i] = static_cast<float>(1e-7 * std::sin(i * 1e-3));
  const std::vector<SvLeakComp::Segment> segments = {
      {10000, true}, {500, false}, {40000, true}, {30000, true}, {19500, true}};
  const SvLeakComp::Conversion c = SvLeakComp::MakeConversion(1, 1e-10, 1, 0.001, 1, 3200);
  std::vector<int16_t> dest(kPoints), plain(kPoints);
  const double scale = c.factor * c.unitsPerVolt, base = c.offset * c.unitsPerVolt;
  double buildSeconds = 0, plainSeconds = 0;
  int64_t sweeps = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SvLeakComp::Build(segments.data(), static_cast<int32_t>(segments.size()), source.data(), kPoints, dest.data(),
                      kPoints, -1, c);
    auto t1 = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kPoints; ++i) plain[i] = static_cast<int16_t>(std::lround(source[i] * scale + base));
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(dest.data());
    benchmark::DoNotOptimize(plain.data());
    buildSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++sweeps;
  }
  if (sweeps > 0) {
    state.counters["build_us"] = buildSeconds / sweeps * 1e6;
    state.counters["plain_us"] = plainSeconds / sweeps * 1e6;
    state.counters["ratio_to_plain"] = plainSeconds > 0 ? buildSeconds / plainSeconds : 0;
  }
}
BENCHMARK(BM_LeakCompensationWave)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
