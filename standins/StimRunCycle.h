// StimRunCycle (stand-in): the sweep cycle of the sweep acquisition, the
// part that starts, polls, completes, shows and ends the sweeps of a series
// (StartSweep, StillAcquiring, ResumeMainOrLeak, DisplaySweep, EndOfSeries).
// Stand-in until the sweep cycle exists in acquisition/sweeps: a sweep
// "runs" for `Cycle().sweepDuration` seconds of `CycleClock`, every call is
// recorded, and each answer is settable.
#pragma once

#include <cstdint>

namespace StimRun {

struct CycleStandIn {
  // Settable answers.
  double sweepDuration = 0.5;
  bool startFails = false;
  bool resumeFails = false;
  bool endFails = false;
  bool usableData = true;
  bool nextTemplateSeries = false;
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
CycleStandIn& Cycle();
void ResetCycle();

// The clock the stand-in sweeps run on (tests put a virtual clock here).
using CycleClockProc = double (*)();
extern CycleClockProc CycleClock;

// Starts the prepared sweep: startTime := max(clock, requestedStart); sets
// the descriptor's next sweep time (start + sweep interval) and its timed
// flag (sweep interval >= sample interval, not the last sweep).
bool StartSweep(bool newSeries, double& startTime, double requestedStart);
// TRUE until the sweep's duration has passed; now := the clock.
bool StillAcquiring(double& latestEnd, double& now, bool& ok);
// Completes the sweep (SweepComplete := TRUE); waiting is always FALSE.
bool ResumeMainOrLeak(double now, bool& waiting, bool stop, bool lastSweep);
void DisplaySweep(bool lastSweep);
// SourceStim, Stim, Series and Sweep become nil.
bool EndOfSeries(bool& nextTemplateSeries, bool abort);

}  // namespace StimRun
