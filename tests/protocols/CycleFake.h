// A sweep cycle for the driver's tests: a sweep "runs" for
// `Cycle().sweepDuration` seconds of `CycleClock`, every call is recorded,
// and each answer is settable. The fixture puts it in ProtRun::Cycle.
#pragma once

#include <algorithm>
#include <cstdint>

#include "acquisition/sweeps/StimRun.h"
#include "base/RealTime.h"
#include "protocols/ProtRun.h"

namespace CycleFake {

struct CycleStandIn {
  // Settable answers.
  double sweepDuration = 0.5;
  bool startFails = false;
  bool resumeFails = false;
  bool endFails = false;
  bool usableData = true;
  bool nextTemplateSeries = false;
  // Above 1: the sequence is a template sweep run at that many probe
  // positions; each read-out advances the cycle's position counter as the
  // probe selector does.
  int32_t templatePositions = 0;
  // Recorded calls.
  int32_t starts = 0;
  int32_t newSeriesStarts = 0;
  int32_t resumes = 0;
  int32_t stoppedResumes = 0;
  int32_t displays = 0;
  int32_t lastDisplays = 0;
  int32_t ends = 0;
  int32_t abortedEnds = 0;
  double lastRequestedStart = 0.0;
  double sweepStart = 0.0;
  double sweepEnd = 0.0;
};

// The clock the sweeps run on (tests put a virtual clock here).
using CycleClockProc = double (*)();
inline CycleClockProc CycleClock = &RealTime::GetTime;

inline CycleStandIn& Cycle() {
  static CycleStandIn cycle;
  return cycle;
}

inline void ResetCycle() { Cycle() = CycleStandIn{}; }

inline bool StartSweep(bool newSeries, double& startTime, double requestedStart) {
  CycleStandIn& c = Cycle();
  ++c.starts;
  if (newSeries) ++c.newSeriesStarts;
  c.lastRequestedStart = requestedStart;
  if (c.startFails || StimRun::AqDescr.SourceStim == nullptr) return false;
  startTime = std::max(CycleClock(), requestedStart);
  c.sweepStart = startTime;
  c.sweepEnd = startTime + c.sweepDuration;
  StimRun::AqDescr.DovurStart = startTime;
  const StimulationRecord* s = StimRun::AqDescr.SourceStim;
  StimRun::AqDescr.NextSweepTime = startTime + s->SweepInterval;
  StimRun::AqDescr.TimedNextSweep = s->SweepInterval >= s->SampleInterval && StimRun::AqDescr.SweepNumber < s->NumberSweeps;
  StimRun::AqDescr.WaitingForNextSweep = false;
  StimRun::AqDescr.ProtocolState = 0;
  StimRun::AqDescr.ReadTimeout = false;
  StimRun::AqDescr.SweepComplete = false;
  StimRun::AqDescr.DovurKind = StimRun::MainDovur;
  return true;
}

inline bool StillAcquiring(double& latestEnd, double& now, bool& ok) {
  now = CycleClock();
  latestEnd = std::max(latestEnd, Cycle().sweepEnd);
  ok = Cycle().usableData;
  return now < Cycle().sweepEnd;
}

inline bool ResumeMainOrLeak(double /*now*/, bool& waiting, bool stop, bool /*lastSweep*/) {
  CycleStandIn& c = Cycle();
  ++c.resumes;
  if (stop) ++c.stoppedResumes;
  waiting = false;
  if (c.resumeFails) return false;
  StimRun::AqDescr.SweepComplete = true;
  if (c.templatePositions >= 2) {
    StimRun::AqDescrRecord& d = StimRun::AqDescr;
    d.ProbeSweepRepeats = c.templatePositions;
    d.ProbeSweepRepeat = d.ProbeSweepRepeat >= c.templatePositions ? c.templatePositions + 1 : d.ProbeSweepRepeat + 1;
  }
  return true;
}

inline void DisplaySweep(bool lastSweep) {
  ++Cycle().displays;
  if (lastSweep) ++Cycle().lastDisplays;
}

inline bool EndOfSeries(bool& nextTemplateSeries, bool abort) {
  CycleStandIn& c = Cycle();
  ++c.ends;
  if (abort) ++c.abortedEnds;
  nextTemplateSeries = c.nextTemplateSeries;
  StimRun::AqDescr.SourceStim = nullptr;
  StimRun::AqDescr.Stim = nullptr;
  StimRun::AqDescr.Series = nullptr;
  StimRun::AqDescr.Sweep = nullptr;
  return !c.endFails;
}


inline ProtRun::SweepCycleCalls Calls() {
  return ProtRun::SweepCycleCalls{&StartSweep, &StillAcquiring, &ResumeMainOrLeak, &DisplaySweep, &EndOfSeries};
}

}  // namespace CycleFake
