// The numeric kernels' speed, with their references measured in the same run:
//  - the forward FFT of 1,024, 65,536 and 1,048,576 points against FFTW
//    (planned with FFTW_ESTIMATE, split real/imaginary arrays like ours) in
//    both precisions: counter "ratio_to_fftw" = ours / FFTW (target below 2);
//  - the Gaussian filter on 10 million samples (narrow and wide kernels);
//  - VectorInt::Scale on 10 million samples against a memcpy of the same
//    bytes: counter "ratio_to_memcpy" (target below 2).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchTiming.h"
#include "numerics/FFTLongReal.h"
#include "numerics/FFTReal.h"
#include "numerics/Filter.h"
#include "numerics/VectorInt.h"

namespace {

// Times FFTs, a Gaussian filter and integer scaling on large arrays, with FFTW and memcpy as
// yardsticks. The input is generated by fixed formulas or a generator with a constant seed, so
// runs are comparable. Benchmarks that report a ratio first run their library-timed loop, then
// measure both sides again with the shared SecondsPerCall, because the ratio needs two figures
// from the same timer. The filter has no reference and reports its cost per sample instead.
template <typename T>
void Fill(std::vector<T>& re, std::vector<T>& im) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> d(-1, 1);
  for (auto& v : re) v = static_cast<T>(d(gen));
  for (auto& v : im) v = static_cast<T>(d(gen));
}

using bench::SecondsPerCall;

// Gives the double-precision reference in seconds per execution. The plan works in place on re and
// im, so the lambda must pass the same pointers for input and output as the planning call did.
double FftwDouble(int n) {
  std::vector<double> re(n), im(n);
  Fill(re, im);
  fftw_iodim dim{n, 1, 1};
  fftw_plan p = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(), re.data(), im.data(),
                                         FFTW_ESTIMATE);
  const double s = SecondsPerCall([&] { fftw_execute_split_dft(p, re.data(), im.data(), re.data(), im.data()); });
  fftw_destroy_plan(p);
  return s;
}

// The float counterpart needs its own fftwf_ plan, since FFTW keeps the two precisions in separate
// types.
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
    benchmark::ClobberMemory();
  }
  // This measurement feeds the counters only; the loop above supplies the time the library prints.
  const double ours = SecondsPerCall([&] { FFTLongReal::Forward(n, re.data(), im.data()); });
  const double fftw = FftwDouble(n);
  state.counters["fftw_us"] = fftw * 1e6;
  state.counters["ours_us"] = ours * 1e6;
  state.counters["ratio_to_fftw"] = ours / fftw;
}

// Compared with FftwFloat, not FftwDouble, so that both sides move the same number of bytes per
// point.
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

void BM_FFTW_Double(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> re(n), im(n);
  Fill(re, im);
  fftw_iodim dim{n, 1, 1};
  // The split interface has no direction argument: it computes the forward transform, and swapping
  // the real and imaginary pointers would give the backward one.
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
  // The plan is released only after the loop, as each iteration executes it again.
  fftwf_destroy_plan(p);
}

constexpr int32_t TenMillion = 10000000;

void BM_GaussFilter_10M(benchmark::State& state) {
  // Benchmark arguments are integers, so the cut-off is passed in thousandths: 100 becomes 0.1 and
  // 10 becomes 0.01.
  const double requested = static_cast<double>(state.range(0)) / 1000.0;  // cut-off in thousandths
  Filter::FilterRecord f;
  double cutoff = requested;
  const int32_t h = Filter::SetGaussFilterParam(f, cutoff, 0, false);
  std::vector<float> x(TenMillion), y(TenMillion);
  // The product is formed in 64 bits, because 7919 times nearly 10 million is about 7.9e10, far
  // beyond int32_t. The values jump about between 0 and 0.999: i = 1 gives 0.919 and i = 2 gives
  // 0.838.
  for (int32_t i = 0; i < TenMillion; ++i) x[i] = static_cast<float>((int64_t{i} * 7919) % 1000) * 0.001f;
  for (auto _ : state) {
    Filter::RealParam(f, x.data(), y.data(), TenMillion);
    benchmark::ClobberMemory();
  }
  // The value SetGaussFilterParam returned for this cut-off, shown so that the time can be read
  // against the kernel's size.
  state.counters["half_width"] = h;
  // The rate flag multiplies the sample count by the iterations and divides by the time; kInvert
  // turns that into time per sample. A pass of 20 ms gives 2e-9, so the stored value is in seconds
  // and the nanoseconds come from the printed prefix.
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(TenMillion), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

void BM_VectorIntScale_10M(benchmark::State& state) {
  std::vector<int16_t> src(TenMillion), dst(TenMillion);
  // The largest product, about 3.1e8, still fits int32_t. The values lie between -10000 and 9999,
  // so neither 1.5 times them nor 100 added to them leaves the int16_t range: the extremes are
  // -15000 and 10099.
  for (int32_t i = 0; i < TenMillion; ++i) src[i] = static_cast<int16_t>((i * 31) % 20000 - 10000);
  // The argument selects one of two cases: 0 multiplies by 1.5 without an offset, any other value
  // keeps the factor at 1 and adds 100.
  const double factor = state.range(0) == 0 ? 1.5 : 1.0;
  const double offset = state.range(0) == 0 ? 0.0 : 100.0;
  for (auto _ : state) {
    VectorInt::Scale(src.data(), dst.data(), TenMillion, factor, offset, false);
    benchmark::ClobberMemory();
  }
  const double ours = SecondsPerCall([&] { VectorInt::Scale(src.data(), dst.data(), TenMillion, factor, offset, false); });
  // Copies the same 20 million bytes between the same buffers as the scaling. The clobber inside
  // the lambda keeps the compiler from dropping copies whose result is not read.
  const double copy = SecondsPerCall([&] {
    std::memcpy(dst.data(), src.data(), sizeof(int16_t) * TenMillion);
    benchmark::ClobberMemory();
  });
  state.counters["memcpy_ms"] = copy * 1e3;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["ratio_to_memcpy"] = ours / copy;
}

// Shows the copy alone as an absolute time, next to which the scaling times can be read directly.
void BM_Memcpy_10M(benchmark::State& state) {
  std::vector<int16_t> src(TenMillion, 3), dst(TenMillion);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), sizeof(int16_t) * TenMillion);
    benchmark::ClobberMemory();
  }
}

}  // namespace

// The smaller argument is the lower cut-off, which for a Gaussian filter means the wider kernel.
BENCHMARK(BM_GaussFilter_10M)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);
// Arg 0: factor 1.5 (the general path); 1: factor 1 with an offset (Offset).
BENCHMARK(BM_VectorIntScale_10M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_10M)->Unit(benchmark::kMillisecond);
// The in-house and FFTW benchmarks of each precision use the same three sizes, so their lines can
// be compared pairwise.
BENCHMARK(BM_FFTLongReal_Forward)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_Double)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTReal_Forward)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_Float)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
