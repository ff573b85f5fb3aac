// The chirp transform of one sweep of the chirp impedance method: a
// 4096-point response transformed, corrected for the interface's timing and
// filters and turned into gain and phase (ChirpReal::TransformResponseExt),
// against the bare forward FFT of the same size (FFTReal::Forward), measured
// in the same run: counter "ratio_to_fft" = transform / FFT.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/BenchTiming.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "numerics/FFTReal.h"

namespace {

constexpr int32_t kPoints = 4096;

using bench::SecondsPerCall;

// A response: the chirp through a first-order low pass, in DAC units.
std::vector<float> Response() {
  std::vector<float> a(4 * kPoints);
  ChirpReal::MakeChirp(kPoints, a.data(), 4 * kPoints - 1);
  std::vector<float> r(kPoints);
  double y = 0;
  for (int32_t i = 0; i < kPoints; ++i) {
    y += (a[2 * kPoints + i] * 1000.0 - y) * 0.2;
    r[i] = static_cast<float>(y);
  }
  return r;
}

void BM_TransformResponseExt(benchmark::State& state) {
  ChirpReal::ModuleInit();
  ADMeasure::ModuleInit();
  ADMeasure::GetCorrections(1, ADMeasure::DacToAdcDelay, ADMeasure::InputFilterTau, ADMeasure::OutputFilterTau,
                            ADMeasure::SampleCorrection);
  const std::vector<float> response = Response();
  std::vector<float> re(kPoints), im(kPoints), gain(kPoints), phase(kPoints);
  auto transform = [&] {
    re = response;
    ChirpReal::TransformResponseExt(kPoints, 1000, -270, 0, 0, 1e-5, re.data(), im.data(), gain.data(),
                                    phase.data(), 2);
    benchmark::ClobberMemory();
  };
  auto fft = [&] {
    re = response;
    std::fill(im.begin(), im.end(), 0.0f);
    FFTReal::Forward(kPoints, re.data(), im.data());
    benchmark::ClobberMemory();
  };
  for (auto _ : state) transform();
  const double ours = SecondsPerCall(transform);
  const double reference = SecondsPerCall(fft);
  state.counters["transform_us"] = ours * 1e6;
  state.counters["fft_us"] = reference * 1e6;
  state.counters["ratio_to_fft"] = ours / reference;
}
BENCHMARK(BM_TransformResponseExt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
