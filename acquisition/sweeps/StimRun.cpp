// StimRun: see StimRun.h.
#include "acquisition/sweeps/StimRun.h"

#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace StimRun {

AqDescrRecord AqDescr{};
bool AqRunning = false;

bool IsTemplateSeries() { return AqDescr.ProbeSweepRepeats > 1 || AqDescr.ProbeSeriesRepeats > 1; }

void InitAqDescr() {
  AqDescrRecord& d = AqDescr;
  d.NextSweepTime = 0.0;
  d.DovurStart = 0.0;
  d.StimulusEnd = 0.0;
  d.StimulusDuration = 0.0;
  d.SimulatedStart = 0.0;
  d.SourceStim = nullptr;
  d.Stim = nullptr;
  d.Group = nullptr;
  d.Series = nullptr;
  d.Sweep = nullptr;
  d.SweepNumber = 0;
  d.LeakIndex = 0;
  d.RunningAverage = 1;
  d.MainPoints = 0;
  d.LeakPoints = 0;
  d.DovurPoints = 0;
  d.SamplesRead = 0;
  d.SweepComplete = false;
  d.TimedNextSweep = false;
  d.ProtocolState = 0;
  d.WaitingForNextSweep = false;
  d.WaitForTrigger = false;
  d.StoreSeries = false;
  d.RegularSeries = false;
  d.Simulated = false;
  d.DovurKind = NoDovur;
  d.SlowMode = false;
  d.ImmediateMode = false;
  d.ReadTimeout = false;
  d.ProbeSweepRepeat = 1;
  d.ProbeSweepRepeats = 0;
  d.ProbeTemplate = false;
  d.MethodNumber = 0;
  for (TraceRecord*& trace : d.ChannelTraces) trace = nullptr;
  for (int32_t i = 0; i < ListEntries; ++i) {
    d.DacBuffers[i] = nullptr;
    d.AdcBuffers[i] = nullptr;
    d.DacHolding[i] = 0;
  }
}

void InitModule() {
  ModuleInit();
  AqRunning = false;
  ContAlloc::InitModule();
}

void Shutdown() {
  ContAlloc::DeallocateTraceAndAdcBuffers();
  StimGen::Shutdown();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  Vivero::ModuleInit();
  ContAlloc::ModuleInit();
  StimGen::ModuleInit();
}

}  // namespace StimRun
