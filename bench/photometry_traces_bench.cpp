// The virtual photometry traces of a sweep of 1 M points: the ratio W1 / W2
// and the calcium concentration Kd (R - Rmin) / (Rmax - R), each computed as
// after a sweep (Photometry::ComputePhotoTraces: the two wavelength traces
// are found in the sweep, the series parameters stored). The reference,
// measured in the same run, is a plain loop of the same arithmetic over the
// same arrays.
//
// Counter "x plain": the time of one computation divided by the reference's
// (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "bench/BenchTiming.h"
#include "photometry/Photometry.h"
#include "records/Stim.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"

namespace {

// Times the program's computation of a virtual trace against a hand-written loop and reports the
// quotient. One Env, built on first use and shared by both benchmarks, holds a stimulation tree
// and a data tree whose four traces point at arrays of kPoints floats: the first two carry the
// input, the last two receive the results. Run times the plain loop first, into a buffer of its
// own, then Env::Compute on the same input.
constexpr int32_t kPoints = 1000000;

// An index from 0 to 3 means the same thing in channels, traces and data, and is what Compute
// takes. The samples belong to the vectors in data, which must not be resized once DataPtr points
// into them.
struct Env {
  Stim::StimulationRecord* seq = nullptr;
  Stim::ChannelRecord* channels[4] = {};  // W1, W2, ratio, calcium
  Vivero::SeriesRecord* series = nullptr;
  Vivero::SweepRecord* sweep = nullptr;
  Vivero::TraceRecord* traces[4] = {};
  std::vector<float> data[4];

  Env() {
    Stim::InitModule();
    Vivero::InitModule();
    StimFile::InitModule();
    ViveroFile::InitModule();
    Photometry::ModuleInit();
    Photometry::InitModule();
    // Set after the module initialisers, so that none of them can overwrite the values. PlainCa
    // repeats the three numbers, so a change here must be made there too.
    Photometry::Params.Kd = 2e-7;
    Photometry::Params.Rmin = 0.3;
    Photometry::Params.Rmax = 4.0;
    auto* stimTree = Tree::Define("BenchPhotoStim.KD", Stim::Levels,
                                  std::span<const int32_t>(Stim::RamSizes, Stim::Levels),
                                  std::span<const int32_t>(StimFile::FileSizes, Stim::Levels), StimFile::FileToRam,
                                  StimFile::RamToFile, StimFile::RecordInit);
    auto* dataTree = Tree::Define("BenchPhotoPul.KD", Vivero::Levels,
                                  std::span<const int32_t>(Vivero::RamSizes, Vivero::Levels),
                                  std::span<const int32_t>(ViveroFile::FileSizes, Vivero::Levels),
                                  ViveroFile::FileToRam, ViveroFile::RamToFile, ViveroFile::RecordInit);
    // Each nested Create makes the parent of the next: root, then stimulation. The data tree goes
    // one level deeper, with a group between root and series.
    seq = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, Tree::Create(stimTree, nullptr)));
    series = static_cast<Vivero::SeriesRecord*>(
        Tree::Create(dataTree, Tree::Create(dataTree, Tree::Create(dataTree, nullptr))));
    sweep = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree, series));
    const int32_t kinds[4] = {1, 2, 4, 5};
    for (int32_t i = 0; i < 4; ++i) {
      channels[i] = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
      channels[i]->PhotoChannel = kinds[i];
      traces[i] = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
      // Channels are numbered from 1 in order of creation, so traces[0] refers to channel 1.
      traces[i]->SourceChannel = i + 1;
      data[i].assign(kPoints, 0.0f);
      traces[i]->DataPtr = data[i].data();
      traces[i]->DataCount = traces[i]->DataPoints = kPoints;
      // Equals the size of the array in bytes: 4,000,000 for a million floats.
      traces[i]->DataCapacity = kPoints * 4;
    }
    for (int32_t k = 0; k < kPoints; ++k) {
      // W1 climbs from 1.0 to just under 1.5 and W2 falls from 1.2 to just above 0.9, so R stays
      // between about 0.83 and 1.67. That is inside Rmin to Rmax, and neither divisor reaches
      // zero.
      data[0][k] = 1.0f + 0.5f * static_cast<float>(k % 1000) / 1000.0f;
      data[1][k] = 1.2f - 0.3f * static_cast<float>(k % 700) / 700.0f;
    }
  }
  void Compute(int32_t which) {
    int32_t count = kPoints;
    Photometry::ComputePhotoTraces(seq, channels[which], series, sweep, traces[which], count, true);
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void PlainRatio(const float* a, const float* b, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] / b[i];
}

// Works in double and narrows only the result. For the first point R = 1.0 / 1.2 = 0.833, which
// gives 2e-7 * 0.533 / 3.167, about 3.4e-8.
void PlainCa(const float* a, const float* b, float* out, int32_t n) {
  const double kd = 2e-7, rmin = 0.3, rmax = 4.0;
  for (int32_t i = 0; i < n; ++i) {
    const double r = static_cast<double>(a[i]) / static_cast<double>(b[i]);
    out[i] = static_cast<float>(kd * (r - rmin) / (rmax - r));
  }
}

void Run(benchmark::State& state, int32_t which, void (*plain)(const float*, const float*, float*, int32_t)) {
  Env& env = TheEnv();
  std::vector<float> out(kPoints);
  const double reference = bench::SecondsPerCall([&] {
    plain(env.data[0].data(), env.data[1].data(), out.data(), kPoints);
    benchmark::DoNotOptimize(out.data());
  });
  double total = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    env.Compute(which);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    benchmark::DoNotOptimize(env.data[which].data());
  }
  // Mean time of a call over the reference: 6 ms in 4 runs against 1 ms gives 1.5.
  state.counters["x plain"] = runs > 0 ? total / static_cast<double>(runs) / reference : 0.0;
  state.SetItemsProcessed(runs * kPoints);
}

void BM_Ratio(benchmark::State& state) { Run(state, 2, &PlainRatio); }
void BM_Calcium(benchmark::State& state) { Run(state, 3, &PlainCa); }

BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calcium)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
