// StreamHooks (stand-in): what the sweep cycle asks of the chunk-wise
// acquisition of long sweeps and of the gap-free acquisition beyond the
// names their own stand-ins already give (Continuous::Running,
// GapFree::IsGapFree, GapFree::IsAcquiring). Stand-in until both are built:
// no sweep runs chunk-wise and no gap-free stream runs, so each answer is
// the one for an ordinary sweep. Each name is the module's procedure with
// its module as prefix (ContinuousReadNow stands for Continuous::ReadNow).
#pragma once

#include <cstdint>

namespace StreamHooks {

// Chunk-wise acquisition: the sweep set-up at each dovur start (TRUE), the
// read of the chunks that arrived (finished once the sweep is complete),
// whether it stored or drew the sweep already, whether it was aborted, and
// the end of its sequence.
inline bool ContinuousSetupSweep(void* /*series*/, void* /*sweep*/) { return true; }
inline bool ContinuousReadNow(int32_t /*available*/) { return true; }
inline bool ContinuousStored() { return false; }
inline bool ContinuousDisplayed() { return false; }
inline bool ContinuousAborted() { return false; }
inline void ContinuousFinishedSequence() {}

// Gap-free acquisition: its wait before a sweep (FALSE: the sweep cycle
// waits itself), its stream start (TRUE), the samples it holds (none), its
// read (FALSE: it delivers nothing, the interface is read), the sweep's
// start time (FALSE: not set) and its end of series.
inline bool GapFreeWaitBeforeSweep(double /*startTime*/, double /*requestedStart*/) { return false; }
inline bool GapFreeStartStimulus(double /*startTime*/) { return true; }
inline bool GapFreeAvailableSamples(int32_t& available, bool& ok, bool& timeout) {
  available = 0;
  ok = true;
  timeout = false;
  return true;
}
inline bool GapFreeReadSamples(int32_t /*points*/, int16_t* const* /*buffers*/, int32_t /*count*/) { return false; }
inline bool GapFreeSweepStartTime(double /*now*/) { return false; }
inline void GapFreeEndOfSeries() {}

}  // namespace StreamHooks
