// StimRunCycle (stand-in): see StimRunCycle.h.
#include "standins/StimRunCycle.h"

#include <algorithm>

#include "acquisition/sweeps/StimRun.h"
#include "base/RealTime.h"

namespace StimRun {

// Imitates the sweep cycle by comparing this clock with a computed end time. StartSweep sets the
// times and the AqDescr fields, StillAcquiring polls, ResumeMainOrLeak marks the sweep complete,
// and EndOfSeries detaches the series. After that StartSweep fails until SourceStim is set again.
CycleClockProc CycleClock = &RealTime::GetTime;

CycleStandIn& Cycle() {
  static CycleStandIn cycle;
  return cycle;
}

// Restores answers and counters, but neither CycleClock nor AqDescr.
void ResetCycle() { Cycle() = CycleStandIn{}; }

bool StartSweep(bool newSeries, double& startTime, double requestedStart) {
  CycleStandIn& c = Cycle();
  ++c.starts;
  if (newSeries) ++c.newSeriesStarts;
  c.lastRequestedStart = requestedStart;
  // A refused start is already counted, but startTime and AqDescr keep their values.
  if (c.startFails || AqDescr.SourceStim == nullptr) return false;
  // With the clock at 10.0 and a requested 10.3, the sweep starts at 10.3 and, lasting 0.5, ends
  // at 10.8.
  startTime = std::max(CycleClock(), requestedStart);
  c.sweepStart = startTime;
  c.sweepEnd = startTime + c.sweepDuration;
  AqDescr.DovurStart = startTime;
  const StimulationRecord* s = AqDescr.SourceStim;
  AqDescr.NextSweepTime = startTime + s->SweepInterval;
  AqDescr.TimedNextSweep = s->SweepInterval >= s->SampleInterval && AqDescr.SweepNumber < s->NumberSweeps;
  AqDescr.WaitingForNextSweep = false;
  AqDescr.ProtocolState = 0;
  AqDescr.ReadTimeout = false;
  AqDescr.SweepComplete = false;
  AqDescr.DovurKind = MainDovur;
  return true;
}

bool StillAcquiring(double& latestEnd, double& now, bool& ok) {
  now = CycleClock();
  // Only moves forward, so a later end passed in by the caller survives.
  latestEnd = std::max(latestEnd, Cycle().sweepEnd);
  ok = Cycle().usableData;
  return now < Cycle().sweepEnd;
}

bool ResumeMainOrLeak(double /*now*/, bool& waiting, bool stop, bool /*lastSweep*/) {
  CycleStandIn& c = Cycle();
  ++c.resumes;
  if (stop) ++c.stoppedResumes;
  waiting = false;
  if (c.resumeFails) return false;
  AqDescr.SweepComplete = true;
  return true;
}

void DisplaySweep(bool lastSweep) {
  ++Cycle().displays;
  if (lastSweep) ++Cycle().lastDisplays;
}

bool EndOfSeries(bool& nextTemplateSeries, bool abort) {
  CycleStandIn& c = Cycle();
  ++c.ends;
  if (abort) ++c.abortedEnds;
  nextTemplateSeries = c.nextTemplateSeries;
  // The pointers are only cleared; nothing is freed here.
  AqDescr.SourceStim = nullptr;
  AqDescr.Stim = nullptr;
  AqDescr.Series = nullptr;
  AqDescr.Sweep = nullptr;
  return !c.endFails;
}

}  // namespace StimRun
