// The spectra of one sweep: Chirp::ComputeResultTraces on a 65,536-sample
// spectroscopy chirp (three segments, one skipped, min. points per cycle 4),
// the average of two segments, the transform, the derived quantities and
// the eight result traces. The reference, measured in the same run, is one
// real-to-complex FFTW transform of the same length (single precision,
// FFTW_ESTIMATE plan).
//
// Counter "ratio_to_fftw": one computation divided by one reference
// transform (target: at most 3 x; bench/README.md gives the figures).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "bench/BenchTiming.h"
#include "config/Setup.h"
#include "electrochem/chirp/Chirp.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"

namespace {

// Sets up one sweep whose samples are a synthetic resistor current, then times the spectra
// computed from it against a bare FFTW transform. The setup is built once and shared, and each
// computation writes into the same result buffers. After timing, those buffers are inspected, and
// the counters are set only if each check passes, so a run that computed nothing reports an error
// instead of a flattering ratio.
constexpr int32_t kN = 65536;
constexpr double kInterval = 1e-5;

// The record pointers lead into the two trees, while the sample memory belongs to the vectors
// here. Traces keep raw pointers into these vectors, so the vectors must outlive the traces' use
// and must not be resized once the constructor has run.
struct Env {
  Stim::StimulationRecord* seq = nullptr;
  Stim::ChannelRecord* da = nullptr;
  Vivero::SeriesRecord* series = nullptr;
  Vivero::SweepRecord* sweep = nullptr;
  Vivero::TraceRecord* parent = nullptr;
  std::vector<float> samples = std::vector<float>(3 * kN);
  std::vector<std::vector<float>> results;

  Env() {
    Stim::InitModule();
    Vivero::InitModule();
    StimFile::InitModule();
    ViveroFile::InitModule();
    Chirp::InitModules();
    Setup::Settings.SpectroscopyOn = true;
    auto* stimTree = Tree::Define("BenchChirpStim.KD", Stim::Levels,
                                  std::span<const int32_t>(Stim::RamSizes, Stim::Levels),
                                  std::span<const int32_t>(StimFile::FileSizes, Stim::Levels), StimFile::FileToRam,
                                  StimFile::RamToFile, StimFile::RecordInit);
    auto* dataTree =
        Tree::Define("BenchChirpPul.KD", Vivero::Levels, std::span<const int32_t>(Vivero::RamSizes, Vivero::Levels),
                     std::span<const int32_t>(ViveroFile::FileSizes, Vivero::Levels), ViveroFile::FileToRam,
                     ViveroFile::RamToFile, ViveroFile::RecordInit);
    StimBase::State.DataFile.ViveroTree = dataTree;
    seq = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, Tree::Create(stimTree, nullptr)));
    seq->SampleInterval = kInterval;
    seq->NumberSweeps = 1;
    seq->ChirpWaves = true;
    da = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
    da->DacKind = da->AdcKind = 1;
    da->LinkedChannel = 1;
    da->OwnSegTime = true;
    da->StimToDacFlags = Chirp::kUseForSpectroscopy;
    da->ChirpWave = true;
    da->ChirpKind = Chirp::ModeSpectroscopy;
    da->ChirpMinPoints = 4;
    da->ChirpAmplitude = 0.01;
    da->ChirpSkip = 1;
    for (int32_t k = 0; k < 3; ++k) {
      auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, da));
      g->SegmentClass = Stim::Chirp;
      g->StoreKind = Stim::Stored;
      // Duration and interval together fix the segment length: 65536 x 1e-5 s = 0.65536 s, which
      // is kN samples, so three segments match the 3 * kN samples of the parent trace.
      g->Duration = kN * kInterval;
      g->DeltaTFactor = g->DeltaVFactor = 1.0;
    }
    // One input channel per result kind, with the kind as its channel number. The result traces
    // below carry the same 4 and the same kind as their source.
    for (int32_t kind = Chirp::KindAvg; kind <= Chirp::KindImpZ; ++kind) {
      auto* c = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
      c->AdcKind = 4;
      c->AdcChannel = static_cast<int16_t>(kind);
      c->LinkedChannel = 1;
    }
    (void)Chirp::CheckChannel(seq, da, true);
    // A resistor's current: the chirp itself, scaled.
    std::vector<float> chirp(kN);
    int32_t pre = 0;
    // The template is built from the first segment (Tree::Get counts from 1) with the same
    // duration and point count the segments were given.
    Chirp::MakeChirpTemplate(seq, da, static_cast<Stim::StimSegmentRecord*>(Tree::Get(da, 1)), 1, kN * kInterval, kN,
                             chirp.data(), pre, 0);
    // The modulo repeats the template in each segment: sample 65536 takes chirp[0] again. With
    // identical segments, averaging leaves the waveform as it is.
    for (int32_t i = 0; i < 3 * kN; ++i) samples[static_cast<size_t>(i)] = 1e-8f * chirp[static_cast<size_t>(i % kN)];
    series = static_cast<Vivero::SeriesRecord*>(
        Tree::Create(dataTree, Tree::Create(dataTree, Tree::Create(dataTree, nullptr))));
    sweep = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree, series));
    sweep->SweepCount = 1;
    parent = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
    parent->TraceCount = 1;
    parent->SourceKind = 1;
    parent->SourceChannel = parent->DAChannel = 1;
    parent->XInterval = kInterval;
    parent->AverageCount = 1;
    parent->DataPtr = samples.data();
    parent->DataPoints = parent->DataCount = 3 * kN;
    // Capacity is in bytes, unlike the point counts above: 3 x 65536 floats of 4 bytes are 786432.
    parent->DataCapacity = 3 * kN * 4;
    // Reserving only avoids regrowth. The DataPtr values taken below would survive it anyway,
    // because moving an inner vector hands over its heap buffer.
    results.reserve(8);
    for (int32_t kind = Chirp::KindAvg; kind <= Chirp::KindImpZ; ++kind) {
      auto* t = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
      t->TraceCount = kind - 19;
      t->DataKind = 4;
      t->SourceKind = 4;
      t->SourceNumber = static_cast<int16_t>(kind);
      t->DAChannel = t->SourceChannel = 1;
      // The buffer starts zeroed, which is what lets the benchmark recognise a trace that was
      // never written.
      results.emplace_back(static_cast<size_t>(kN));
      t->DataPtr = results.back().data();
      t->DataPoints = t->DataCount = kN;
      t->DataCapacity = kN * 4;
    }
  }
};

// The static is built on the first call and reused when the library calls the benchmark function
// again with other iteration counts, so the modules and trees are set up once.
Env& E() {
  static Env env;
  return env;
}

double FftwR2c() {
  std::vector<float> in(kN);
  // The product runs left to right in double. Writing i * i first would overflow int32_t from i =
  // 46341 on.
  for (int32_t i = 0; i < kN; ++i) in[static_cast<size_t>(i)] = static_cast<float>(std::sin(0.001 * i * i));
  // A real input of kN samples has kN / 2 + 1 = 32769 independent complex bins.
  fftwf_complex* out = fftwf_alloc_complex(kN / 2 + 1);
  // FFTW_ESTIMATE plans without touching the arrays, so the input filled above survives; a
  // measuring plan would overwrite it. Planning stays outside the timed call.
  fftwf_plan p = fftwf_plan_dft_r2c_1d(kN, in.data(), out, FFTW_ESTIMATE);
  const double s = bench::SecondsPerCall([&] { fftwf_execute(p); });
  fftwf_destroy_plan(p);
  fftwf_free(out);
  return s;
}

void BM_ComputeResultTraces(benchmark::State& state) {
  Env& e = E();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Chirp::ComputeResultTraces(e.series, e.sweep, e.parent, e.seq, e.da, e.da, false));
  }
  // Timed again with the helper that also times the FFTW reference, so both sides of the ratio are
  // measured the same way. The loop above only feeds the library's own time column.
  const double ours =
      bench::SecondsPerCall([&] { (void)Chirp::ComputeResultTraces(e.series, e.sweep, e.parent, e.seq, e.da, e.da, false); });
  const double fftw = FftwR2c();
  // The work done: every result trace holds its spectrum (a resistor's
  // gain is 1/R, never 0, in every bin the traces were given).
  for (size_t k = 0; k < e.results.size(); ++k) {
    if (k == Chirp::KindPhase - Chirp::KindAvg) continue;  // a resistor's phase is about 0
    bool filled = false;
    // Stops at the first nonzero value among the first 100 bins.
    for (int32_t i = 0; i < 100 && !filled; ++i) filled = e.results[k][static_cast<size_t>(i)] != 0.0f;
    if (!filled) {
      state.SkipWithError("a result trace stayed empty: the spectra were not computed");
      return;
    }
  }
  // Every bin's phase an angle (none left marked for the library), and
  // every result trace's range taken from its samples.
  for (float p : e.results[static_cast<size_t>(Chirp::KindPhase - Chirp::KindAvg)]) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too. -180 passes and 180 does not.
    if (!(p >= -180.0f && p < 180.0f)) {
      state.SkipWithError("a phase is no angle: the phases were not computed");
      return;
    }
  }
  for (int32_t n = 1; n <= Tree::Entries(e.sweep); ++n) {
    const auto* t = static_cast<const Vivero::TraceRecord*>(Tree::Get(e.sweep, n));
    // The parent is left out because it is the input and its range is not set here. The strict
    // comparison also rejects a range of zero width.
    if (t != e.parent && !(t->YRangeKnown && t->YMin < t->YMax)) {
      state.SkipWithError("a result trace has no range: the limits were not computed");
      return;
    }
  }
  state.counters["ours_us"] = ours * 1e6;
  state.counters["fftw_us"] = fftw * 1e6;
  // Both times are seconds per call, so the ratio has no unit: 600 us against 200 us gives 3.
  state.counters["ratio_to_fftw"] = ours / fftw;
}
BENCHMARK(BM_ComputeResultTraces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
