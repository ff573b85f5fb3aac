// Trace math on 10 million samples against a hand-written loop computing the
// same values: "2*(T1-T2)+S(1,5)" (the last 5 points NaN). Counter
// "ratio_to_loop" = trace math / loop (target below 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bench/BenchTiming.h"
#include "numerics/equations/TraceMath.h"
#include "tests/records/SweepTree.h"

namespace {

constexpr int32_t TenMillion = 10'000'000;
constexpr int32_t Shift = 5;

template <typename F>
double SecondsPerCall(F&& f) {
  return bench::SecondsPerCall(f, std::chrono::milliseconds(300));
}

// The reference: one pass over both traces.
void Loop(const float* t1, const float* t2, float* out, int32_t n) {
  const int32_t last = n - Shift;
  for (int32_t i = 0; i < last; ++i) out[i] = 2 * (t1[i] - t2[i]) + t1[i + Shift];
  for (int32_t i = last; i < n; ++i) out[i] = std::numeric_limits<float>::quiet_NaN();
}

void BM_TraceMath(benchmark::State& state) {
  TraceMath::ModuleInit();
  std::vector<float> t1(TenMillion), t2(TenMillion), target(TenMillion), reference(TenMillion);
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& v : t1) v = d(gen);
  for (auto& v : t2) v = d(gen);
  // A sweep of a data tree whose traces are lent their samples, as the
  // acquisition lends them while it computes a sweep's traces.
  sweeptree::DataTree tree("BenchTraceMath.KD");
  SweepRecord* sweep = tree.AddSweep();
  if (sweep == nullptr) {
    state.SkipWithError("no sweep");
    return;
  }
  float* arrays[3] = {t1.data(), t2.data(), target.data()};
  for (int32_t k = 0; k < 3; ++k) {
    TraceRecord* r = tree.AddTrace(sweep, k + 1);
    if (r == nullptr) {
      state.SkipWithError("no trace");
      return;
    }
    r->XInterval = 1e-5;
    sweeptree::Lend(r, arrays[k], TenMillion);
  }
  char error[128] = "";
  double ours = 0;
  for (auto _ : state) {
    ours = SecondsPerCall([&] {
      if (!TraceMath::Compute("2*(T1-T2)+S(1,5)", nullptr, 3, sweep, true, error)) state.SkipWithError(error);
    });
  }
  const double loop = SecondsPerCall([&] { Loop(t1.data(), t2.data(), reference.data(), TenMillion); });
  for (int32_t i = 0; i < TenMillion - Shift; i += 9973) {
    if (std::fabs(target[i] - reference[i]) > 1e-5f) state.SkipWithError("results differ");
  }
  state.counters["loop_ms"] = loop * 1e3;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["ratio_to_loop"] = ours / loop;
}
BENCHMARK(BM_TraceMath)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
