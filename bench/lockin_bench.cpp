// The lock-in computation of a 1 s sweep at 10 us (100 points per cycle of
// a 1 kHz sine, 1000 blocks): per sweep (LockInCalc::Compute, all thirteen
// result vectors and the result traces), and chunk-wise as in gap-free
// recording (LockInCalc::ComputeChunk over 4096-sample chunks, then the
// means). The reference, measured in the same run, is a plain demodulation
// loop over the same samples: one sine/cosine table, two multiply-adds per
// sample.
//
// Counter "x plain": the time of one sweep divided by the reference's
// (target: at most 1.5 x the reference, per sweep and chunk-wise alike).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "files/AmplTree.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"

namespace {

// Times the lock-in calculation on one synthetic sweep and relates it to a hand-written loop over
// the same samples. Env builds everything the calculation is given: settings, a stimulus tree, an
// amplifier tree and a data tree whose traces point at buffers Env owns. Its constructor ends by
// timing the plain loop, so the samples must be filled before that. The compute benchmarks share
// this one Env through E(), clock their own calls and pass the summed seconds to Ratio. The
// constants and the stimulus settings describe the same sweep and have to change together.
constexpr int32_t kPoints = 100000, kCycle = 100, kChunk = 4096;

// The record pointers lead into trees built by the constructor, while samples and results own the
// memory the traces point at. Resizing one of these vectors later could leave a trace's DataPtr
// dangling.
struct Env {
  Stim::StimulationRecord* seq = nullptr;
  Stim::ChannelRecord* ch = nullptr;
  Vivero::SeriesRecord* series = nullptr;
  Vivero::SweepRecord* sweep = nullptr;
  Vivero::TraceRecord* parent = nullptr;
  std::vector<float> samples = std::vector<float>(kPoints);
  std::vector<std::vector<float>> results;
  double plainSeconds = 0.0;

  Env() {
    Stim::InitModule();
    Vivero::InitModule();
    StimFile::InitModule();
    ViveroFile::InitModule();
    AmplTree::ModuleInit();
    LockIn::InitModules();
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.Calibration = LockInCalc::CalManual;
    auto* stimTree = Tree::Define("BenchStim.KD", Stim::Levels, std::span<const int32_t>(Stim::RamSizes, Stim::Levels),
                                  std::span<const int32_t>(StimFile::FileSizes, Stim::Levels), StimFile::FileToRam,
                                  StimFile::RamToFile, StimFile::RecordInit);
    auto* dataTree =
        Tree::Define("BenchPul.KD", Vivero::Levels, std::span<const int32_t>(Vivero::RamSizes, Vivero::Levels),
                     std::span<const int32_t>(ViveroFile::FileSizes, Vivero::Levels), ViveroFile::FileToRam,
                     ViveroFile::RamToFile, ViveroFile::RecordInit);
    Tree::TreeDescriptor* amplTree = nullptr;
    AmplTree::DefineTree(amplTree);
    // The amplifier and data trees are handed over through the shared StimBase state; Compute
    // itself is passed records only.
    StimBase::State.DataFile.ViveroTree = dataTree;
    StimBase::State.DataFile.AmplTree = amplTree;
    StimBase::State.DataFile.AmplRoot = Tree::Create(amplTree, nullptr);
    auto* as = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(amplTree, StimBase::State.DataFile.AmplRoot));
    // Series number 1 and state number 1 have their counterparts on the data side: the series gets
    // AmplStateSeries 1 and the parent trace AmplIndex 1.
    as->SeriesNumber = 1;
    static_cast<AmplTree::AmplStateRecord*>(Tree::Create(amplTree, as))->StateNumber = 1;

    // The inner Create has a null parent and makes the root; the sequence is created below it.
    seq = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, Tree::Create(stimTree, nullptr)));
    seq->SampleInterval = 1e-5;
    seq->NumberSweeps = 1;
    seq->LockInWaves = true;
    ch = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
    ch->DacKind = ch->AdcKind = 1;
    ch->LinkedChannel = 1;
    ch->StimToDacFlags = 8;
    ch->SineWave = true;
    ch->SineKind = 2;
    // A cycle of 1e-3 s at a sample interval of 1e-5 s is 100 points, which must equal kCycle, the
    // period of the samples.
    ch->SineCycle = 1e-3;
    ch->SineAmplitude = 0.02;
    ch->LockInAverage = 1;
    ch->OwnSegTime = true;
    ch->Holding = -0.06;
    auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, ch));
    g->SegmentClass = Stim::Sine;
    g->StoreKind = Stim::Stored;
    // 1.0 s at 1e-5 s per sample gives 100000 points, the value of kPoints.
    g->Duration = 1.0;
    g->Voltage = -0.06;
    g->DeltaTFactor = g->DeltaVFactor = 1.0;
    auto* entry = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
    entry->AdcKind = 4;
    entry->AdcChannel = LockIn::KindCM;
    entry->LinkedChannel = 1;

    for (int32_t i = 0; i < kPoints; ++i) {
      // The phase comes from i % kCycle, so all 1000 cycles hold the same 100 values. For i = 125
      // the remainder is 25 and t is pi / 2.
      const double t = 2 * std::numbers::pi * (i % kCycle) / kCycle;
      samples[static_cast<size_t>(i)] = static_cast<float>(-1.2e-10 + 1e-9 * std::sin(t + 0.7));
    }
    // The three nested calls run from the inside out: the root, one record below it, then the
    // series. The sweep and its traces follow as further levels.
    series = static_cast<Vivero::SeriesRecord*>(Tree::Create(dataTree, Tree::Create(dataTree, Tree::Create(dataTree, nullptr))));
    series->AmplStateSeries = 1;
    sweep = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree, series));
    sweep->SweepCount = 1;
    parent = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
    parent->TraceCount = 1;
    parent->SourceKind = 1;
    parent->SourceChannel = parent->DAChannel = 1;
    parent->AmplIndex = 1;
    parent->XInterval = 1e-5;
    // The trace refers to the vector's own memory, so the samples are not duplicated here.
    parent->DataPtr = samples.data();
    parent->DataPoints = parent->DataCount = kPoints;
    // Capacity is in bytes, four per float: 400000 for the 100000 points.
    parent->DataCapacity = kPoints * 4;
    results.reserve(14);
    for (int32_t kind = 1; kind <= 14; ++kind) {
      auto* t = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
      // The parent trace already has count 1, so the result traces are numbered 2 to 15, while
      // SourceNumber keeps the kind itself.
      t->TraceCount = kind + 1;
      t->DataKind = 4;
      t->SourceKind = 4;
      t->SourceNumber = static_cast<int16_t>(kind);
      t->DAChannel = 1;
      // The KindAvg trace has one point per position in the cycle, 100 in all; the other kinds
      // have one point per cycle, 100000 / 100 = 1000.
      results.emplace_back(static_cast<size_t>(kind == LockIn::KindAvg ? kCycle : kPoints / kCycle));
      t->DataPtr = results.back().data();
      t->DataPoints = t->DataCount = static_cast<int32_t>(results.back().size());
      t->DataCapacity = t->DataPoints * 4;
    }
    plainSeconds = Plain();
  }

  // The reference: the plain loop, best of a few runs.
  double Plain() {
    std::vector<double> sine(kCycle), cosine(kCycle);
    for (int32_t j = 0; j < kCycle; ++j) {
      sine[static_cast<size_t>(j)] = std::sin(2 * std::numbers::pi * j / kCycle);
      cosine[static_cast<size_t>(j)] = std::cos(2 * std::numbers::pi * j / kCycle);
    }
    // The start value is far above a real pass, so the first run replaces it. Keeping the minimum
    // of 20 passes discards those slowed by other activity.
    double best = 1e9;
    for (int32_t run = 0; run < 20; ++run) {
      const auto start = std::chrono::steady_clock::now();
      double re = 0, im = 0;
      for (int32_t b = 0; b < kPoints; b += kCycle) {
        for (int32_t j = 0; j < kCycle; ++j) {
          const double x = samples[static_cast<size_t>(b + j)];
          re += x * sine[static_cast<size_t>(j)];
          im += x * cosine[static_cast<size_t>(j)];
        }
      }
      // Without a use of the two sums the compiler could drop the whole loop and the reference
      // would shrink to nothing.
      benchmark::DoNotOptimize(re);
      benchmark::DoNotOptimize(im);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  }
};

// The static is built on the first call, not at program start. Both compute benchmarks call this
// before their loops, which keeps the set-up out of their timing.
Env& E() {
  static Env env;
  return env;
}

// Turns summed seconds into a multiple of the reference. For example, 0.3 s over 2000 runs is 150
// us per sweep, and with a reference of 100 us the counter shows 1.5.
void Ratio(benchmark::State& state, double seconds, int64_t runs) {
  state.counters["x plain"] = seconds / static_cast<double>(runs) / E().plainSeconds;
}

void BM_ComputePerSweep(benchmark::State& state) {
  Env& e = E();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(LockInCalc::Compute(e.seq, e.ch, e.ch, e.series, e.sweep, e.parent, false));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Ratio(state, seconds, state.iterations());
}
BENCHMARK(BM_ComputePerSweep)->Unit(benchmark::kMillisecond);

void BM_ComputeChunked(benchmark::State& state) {
  Env& e = E();
  int32_t nonStored[33] = {};
  // The channel has one segment, the sine created in Env, and child indexes start at 1.
  auto* segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(e.ch, 1));
  double seconds = 0.0;
  // The contexts are made once per sequence; each sweep starts anew.
  LockInCalc::SetupContinuous(e.seq, nonStored, 32);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    LockInCalc::InitContinuousSweep(e.seq, e.sweep, e.series);
    // The chunk starts run from 0 to 98304, 25 in all. The last one is cut to 100000 - 98304 =
    // 1696 samples so that it ends with the sweep.
    for (int32_t a = 0; a < kPoints; a += kChunk) {
      LockInCalc::ComputeChunk(e.seq, segment, a, std::min(kChunk, kPoints - a), e.parent);
    }
    LockInCalc::ContinuousSweepDone();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Pairs with SetupContinuous; both stay outside the clocked part, so the counter covers only the
  // work repeated for each sweep.
  LockInCalc::FinishContinuous();
  Ratio(state, seconds, state.iterations());
}
BENCHMARK(BM_ComputeChunked)->Unit(benchmark::kMillisecond);

void BM_PlainReference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(E().Plain());
  // This is the reference taken during set-up, the one Ratio divides by, not the time of the call
  // just made. One iteration covers all 20 passes of Plain.
  state.counters["seconds"] = E().plainSeconds;
}
BENCHMARK(BM_PlainReference)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
