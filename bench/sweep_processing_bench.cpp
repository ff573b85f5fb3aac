// Processing one 1-million-sample sweep (read-out, scaling into the trace
// buffer, leak averaging and subtraction with four leak pulses before the
// main dovur) against one pass of VectorReal scaling over the same number of
// samples. No board (the inputs echo the stimulus) and no data file, so the
// time is the processing alone. Counter "ratio_to_scale" = sweep / scaling.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Buffer.h"
#include "base/IOBase.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "numerics/VectorReal.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"

namespace {

// Measures what the program spends on the main dovur of a million-sample sweep, expressed in
// passes of a simple scaling loop. BM_SweepProcessing sets up the modules without a board, builds
// the stimulation and calls ProcessOneSweep five times, keeping the best time. Acquisition runs on
// a simulated clock, gNow, which StimRun reads and waits on through two replaced procedures, so
// ten seconds of sweep pass at once. Only the processing is timed with the real clock.
constexpr int32_t Million = 1'000'000;
constexpr double Interval = 1e-5;

double gNow = 1000.0;
double BenchClock() { return gNow; }
// Waiting moves the simulated clock forward instead of sleeping. Zero or negative waits leave it
// alone, so time never runs backwards.
void BenchWait(double seconds) { gNow += seconds > 0.0 ? seconds : 0.0; }

// Builds one stimulation with a single channel and three constant segments. Their points add up to
// Million (100,000 + 800,000 + 100,000), which at 1e-5 s each makes durations of 1, 8 and 1 s. The
// records live in the handle's stimulation tree and go when DeleteTrees is called on it.
StimulationRecord* MakeStimulation(TreeDefs::TreeHandle& h) {
  auto* stim = static_cast<StimulationRecord*>(Tree::Create(h.StimTree, h.StimRoot));
  Strings::Assign(stim->EntryName, "Million");
  stim->Checking = true;
  stim->NumberSweeps = 1;
  stim->SampleInterval = Interval;
  stim->NumberLeaks = 4;
  stim->LeakDelay = -0.01;
  auto* c = static_cast<ChannelRecord*>(Tree::Create(h.StimTree, stim));
  c->DacKind = 1;
  c->DacChannel = 0;
  c->Holding = -0.07;
  c->AdcKind = 1;
  c->AdcChannel = 0;
  c->DoWrite = true;
  c->CompressionFactor = 1;
  c->OwnSegTime = true;
  c->LeakSize = 0.25;
  c->LeakHolding = -0.1;
  c->LeakDovurOn = true;
  c->LeakStoreMode = 1;
  c->ZeroSegment = 1;
  // The channel is linked to itself, by its own entry in the tree.
  c->LinkedChannel = Tree::GetEntry(c);
  const double levels[3] = {-0.07, 0.01, -0.07};
  const int32_t points[3] = {100'000, 800'000, 100'000};
  for (int32_t k = 0; k < 3; ++k) {
    auto* s = static_cast<StimSegmentRecord*>(Tree::Create(h.StimTree, c));
    s->SegmentClass = Stim::Constant;
    s->StoreKind = Stim::Stored;
    s->Voltage = levels[k];
    s->Duration = points[k] * Interval;
    s->DeltaVFactor = 1.0;
    s->DeltaTFactor = 1.0;
  }
  return stim;
}

// Runs the sweep's dovurs; returns the seconds spent processing the main
// dovur (its read-out and the after-sweep chain), or a negative value.
double ProcessOneSweep(StimulationRecord* stim) {
  char name[32] = {};
  if (!StimRun::SetupSweep(name, stim, true, 1, true, false, true)) return -1.0;
  double start = 0.0;
  if (!StimRun::StartSweep(true, start, 0.0)) return -1.0;
  double mainSeconds = -1.0;
  // Each finished dovur takes one pass, so four leaks and the main one need five. The limit of 100
  // keeps a sweep that never finishes from looping forever.
  for (int32_t guard = 0; guard < 100; ++guard) {
    // Jumps ten samples past the end of the dovur, so that the next poll can find it complete: a
    // million points advance the clock by 1,000,010 * 1e-5 = 10.0001 s.
    gNow += (StimRun::AqDescr.DovurPoints + 10) * Interval;
    double latest = 0.0;
    double now = 0.0;
    bool ok = true;
    if (StimRun::StillAcquiring(latest, now, ok)) continue;
    if (!ok) return -1.0;
    // Read before ResumeMainOrLeak, because that call may go on to the next dovur while the time
    // belongs to the one just acquired.
    const bool main = StimRun::AqDescr.DovurKind == StimRun::MainDovur;
    bool waiting = false;
    const auto t0 = std::chrono::steady_clock::now();
    if (!StimRun::ResumeMainOrLeak(now, waiting, false, true)) return -1.0;
    if (main) mainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Nothing further to wait for means that the sweep's last dovur has been handled.
    if (!waiting) break;
  }
  bool next = false;
  StimRun::EndOfSeries(next, false);
  return mainSeconds;
}

void BM_SweepProcessing(benchmark::State& state) {
  IOBase::Initialize();
  TreeTools::ModuleInit();
  StimRun::ModuleInit();
  TraceBuffer::ModuleInit();
  SetupProcs::InitSettings(false);
  Setup::Settings.ADBoard = VrlBase::kNoBoard;
  Setup::Settings.CurrentIn = 7;
  Setup::Settings.SubtractZero = false;
  StimBase::StateRecord& st = StimBase::State;
  // The limits leave 1,000 points of room above the sweep's million and are set before the modules
  // below are initialised.
  st.MaxSamplePoints = Million + 1000;
  st.MaxStimPoints = Million + 1000;
  st.DacsAllocated = 5;
  st.StoreData = false;
  st.ScratchHeap = Buffer::Create("BenchScratch.KD", Buffer::OrgHeap);
  StimRun::InitModule();
  StimGen::InitModule();
  TraceBuffer::InitModule();
  StimRun::InitAqDescr();
  for (double& f : VrlBase::DacUnitsPerVolt) f = 3200.0;
  Digitizer::IO.Adc[0].Factor = 1.0;
  ControlDialog::RunningAverage = 1;
  // Installed after StimRun's initialisers and before the first sweep, so that the whole
  // acquisition runs on simulated time.
  StimRun::Clock = BenchClock;
  StimRun::Wait = BenchWait;
  TreeDefs::TreeHandle& h = st.DataFile;
  TreeTools::ClearTreeHandle(h);
  if (!TreeTools::CreateTrees(h)) {
    state.SkipWithError("no trees");
    return;
  }
  StimulationRecord* stim = MakeStimulation(h);
  double sweep = 0.0;
  for (auto _ : state) {
    double best = -1.0;
    for (int32_t run = 0; run < 5; ++run) {
      const double t = ProcessOneSweep(stim);
      if (t < 0.0) {
        state.SkipWithError("the sweep failed");
        return;
      }
      // A negative best means that no run has been recorded yet. Taking the shortest of five
      // reduces the influence of other load on the machine.
      if (best < 0.0 || t < best) best = t;
    }
    sweep = best;
  }
  std::vector<float> source(Million, 1.0f), target(Million);
  double scale = -1.0;
  for (int32_t run = 0; run < 5; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    // The same factor as DacUnitsPerVolt above, applied from one array into another. The reference
    // is likewise the best of five, so both sides of the ratio are chosen alike.
    VectorReal::Scale(source.data(), target.data(), Million, 1.0 / 3200.0, 0.0);
    benchmark::DoNotOptimize(target.data());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (scale < 0.0 || t < scale) scale = t;
  }
  state.counters["sweep_ms"] = sweep * 1e3;
  state.counters["scale_ms"] = scale * 1e3;
  state.counters["ratio_to_scale"] = sweep / scale;
  StimRun::Shutdown();
  TraceBuffer::Shutdown();
  TreeTools::DeleteTrees(h);
}
// One iteration is enough, as the repeats are inside the body. The time the library prints also
// covers all five sweeps with their leaks, so the result is in the counters.
BENCHMARK(BM_SweepProcessing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
