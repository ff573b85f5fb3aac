// Forward FFT of 1,024, 65,536 and 1,048,576 points, ours against FFTW
// (planned with FFTW_ESTIMATE, split real/imaginary arrays like ours), in
// both precisions. Each of our benchmarks runs the FFTW plan of the same
// size in the same run and reports the ratio ours / FFTW as the counter
// "ratio_to_fftw" (target: below 2).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "numerics/FFTLongReal.h"
#include "numerics/FFTReal.h"

namespace {

// Compares in-house split-array FFTs with FFTW at equal sizes and precision. Fill seeds its
// generator with a constant, so repeated runs start from the same input, and the float arrays hold
// the double values rounded. Each of the in-house benchmarks is timed twice: by the benchmark
// library for the printed time, then by SecondsPerCall, which also times FFTW inside FftwDouble or
// FftwFloat, so both sides of the ratio are measured alike. The BM_FFTW functions report FFTW on
// its own.
template <typename T>
void Fill(std::vector<T>& re, std::vector<T>& im) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> d(-1, 1);
  for (auto& v : re) v = static_cast<T>(d(gen));
  for (auto& v : im) v = static_cast<T>(d(gen));
}

template <typename F>
double SecondsPerCall(F&& f) {
  // Median-free but stable enough: repeat for at least 0.2 s.
  using Clock = std::chrono::steady_clock;
  // An untimed first call takes the one-off costs, such as cold caches, out of the average.
  f();
  int64_t calls = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    f();
    ++calls;
    // One clock reading serves both the stop test and the elapsed time. Calls of 30 ms end the
    // loop after the seventh, at 210 ms, and 210 / 7 gives 30 ms again.
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(200));
  return std::chrono::duration<double>(now - start).count() / static_cast<double>(calls);
}

// Only execution is timed; planning and clean-up lie outside.
double FftwDouble(int n) {
  std::vector<double> re(n), im(n);
  Fill(re, im);
  // One dimension of n points with input and output stride 1. The rank 0 passed below means a
  // single transform, not a batch.
  fftw_iodim dim{n, 1, 1};
  // FFTW_ESTIMATE leaves the arrays untouched while planning, so they can be filled beforehand; a
  // measuring plan would overwrite them. Input and output pointers are the same, which makes the
  // plan in-place, and execution has to keep to that.
  fftw_plan p = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(), re.data(), im.data(),
                                         FFTW_ESTIMATE);
  const double s = SecondsPerCall([&] { fftw_execute_split_dft(p, re.data(), im.data(), re.data(), im.data()); });
  fftw_destroy_plan(p);
  return s;
}

// Single precision has its own fftwf_ types and functions, and its plans cannot be mixed with the
// double ones.
double FftwFloat(int n) {
  std::vector<float> re(n), im(n);
  Fill(re, im);
  fftwf_iodim dim{n, 1, 1};
  fftwf_plan p = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(), re.data(), im.data(),
                                           FFTW_ESTIMATE);
  const double s = SecondsPerCall([&] { fftwf_execute_split_dft(p, re.data(), im.data(), re.data(), im.data()); });
  fftwf_destroy_plan(p);
  return s;
}

void BM_FFTLongReal_Forward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> re(n), im(n);
  Fill(re, im);
  for (auto _ : state) {
    FFTLongReal::Forward(n, re.data(), im.data());
    // Makes the compiler treat the arrays as observed, so the stores of each transform have to be
    // carried out.
    benchmark::ClobberMemory();
  }
  const double ours = SecondsPerCall([&] { FFTLongReal::Forward(n, re.data(), im.data()); });
  const double fftw = FftwDouble(n);
  state.counters["fftw_us"] = fftw * 1e6;
  state.counters["ours_us"] = ours * 1e6;
  // A quotient of seconds per call, so it has no unit: 30 us against 20 us gives 1.5, and smaller
  // is better for our side.
  state.counters["ratio_to_fftw"] = ours / fftw;
}

void BM_FFTReal_Forward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<float> re(n), im(n);
  Fill(re, im);
  for (auto _ : state) {
    FFTReal::Forward(n, re.data(), im.data());
    benchmark::ClobberMemory();
  }
  const double ours = SecondsPerCall([&] { FFTReal::Forward(n, re.data(), im.data()); });
  const double fftw = FftwFloat(n);
  state.counters["fftw_us"] = fftw * 1e6;
  state.counters["ours_us"] = ours * 1e6;
  state.counters["ratio_to_fftw"] = ours / fftw;
}

// The plan is made before the loop and destroyed after it, so the printed time is execution alone.
void BM_FFTW_Double(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> re(n), im(n);
  Fill(re, im);
  fftw_iodim dim{n, 1, 1};
  fftw_plan p = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(), re.data(), im.data(),
                                         FFTW_ESTIMATE);
  for (auto _ : state) {
    fftw_execute_split_dft(p, re.data(), im.data(), re.data(), im.data());
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(p);
}

void BM_FFTW_Float(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<float> re(n), im(n);
  Fill(re, im);
  fftwf_iodim dim{n, 1, 1};
  fftwf_plan p = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(), re.data(), im.data(),
                                           FFTW_ESTIMATE);
  for (auto _ : state) {
    fftwf_execute_split_dft(p, re.data(), im.data(), re.data(), im.data());
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(p);
}

}  // namespace

// Each Arg arrives as state.range(0), the number of points; the three sizes are 2^10, 2^16 and
// 2^20.
BENCHMARK(BM_FFTLongReal_Forward)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_Double)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTReal_Forward)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_Float)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
