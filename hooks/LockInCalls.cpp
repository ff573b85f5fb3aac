// LockInCalls: see LockInCalls.h.
#include "hooks/LockInCalls.h"

namespace LockInCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Replaces all entries at once and merges nothing: a table with only GetName filled would turn
// IsLockInChannel back to its false fallback. The assignment is unsynchronised, so install before
// other threads use these procedures.
void SetProcs(const Procs& procs) { installed = procs; }

void CheckCalibration() {
  if (installed.CheckCalibration != nullptr) installed.CheckCalibration();
}
// All three record pointers and both flags go through unchecked. The result is marked nodiscard in
// the header because false is the only sign that the sweep was not computed.
bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool createTraces, bool cvOnly) {
  return installed.ComputeSweep != nullptr && installed.ComputeSweep(series, sweep, sequence, createTraces, cvOnly);
}
void FillTraceFields(Vivero::TraceRecord* trace) {
  if (installed.FillTraceFields != nullptr) installed.FillTraceFields(trace);
}
// The fallback is 0.0, not a neutral factor of 1.0: multiplying a duration of 0.5 by it gives 0.
// Test for 0 before scaling or dividing.
double GetDurationFactor(const Stim::ChannelRecord* channel) {
  return installed.GetDurationFactor != nullptr ? installed.GetDurationFactor(channel) : 0.0;
}
double GetLockInCycle(const Stim::ChannelRecord* channel) {
  return installed.GetLockInCycle != nullptr ? installed.GetLockInCycle(channel) : 0.0;
}
// Takes a writable channel, unlike GetLockInCycle, so do not assume that asking for the amplitude
// leaves the record unchanged.
double GetLockInTheoAmplitude(Stim::ChannelRecord* channel) {
  return installed.GetLockInTheoAmplitude != nullptr ? installed.GetLockInTheoAmplitude(channel) : 0.0;
}
// With no entry not even a terminating zero is written. Set text[0] to zero first if the buffer is
// read regardless; capacity is forwarded without a check.
void GetName(int32_t kind, char* text, int32_t capacity) {
  if (installed.GetName != nullptr) installed.GetName(kind, text, capacity);
}
double GetSineAmplitude(Stim::ChannelRecord* channel) {
  return installed.GetSineAmplitude != nullptr ? installed.GetSineAmplitude(channel) : 0.0;
}
// A 0.0 here may come from a missing entry, whatever segmentDuration is. Dividing 2.0 by it gives
// infinity in IEEE arithmetic, so check before computing a number of cycles.
double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  return installed.GetSineCycleDuration != nullptr ? installed.GetSineCycleDuration(channel, segmentDuration) : 0.0;
}
double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  return installed.GetSquareCycleDuration != nullptr ? installed.GetSquareCycleDuration(channel, segmentDuration) : 0.0;
}
double GetSquareNegAmplitude(Stim::ChannelRecord* channel) {
  return installed.GetSquareNegAmplitude != nullptr ? installed.GetSquareNegAmplitude(channel) : 0.0;
}
double GetSquarePosAmplitude(Stim::ChannelRecord* channel) {
  return installed.GetSquarePosAmplitude != nullptr ? installed.GetSquarePosAmplitude(channel) : 0.0;
}
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel) {
  if (installed.GetStimDefaults != nullptr) installed.GetStimDefaults(sequence, channel);
}
void InitSeriesParams(Vivero::SeriesRecord* series) {
  if (installed.InitSeriesParams != nullptr) installed.InitSeriesParams(series);
}
// False also stands for a missing entry, so before installation a trace is reported as no lock-in
// average, whatever it contains.
bool IsLockInAverage(const Vivero::TraceRecord* trace) {
  return installed.IsLockInAverage != nullptr && installed.IsLockInAverage(trace);
}
bool IsLockInChannel(const Stim::ChannelRecord* channel) {
  return installed.IsLockInChannel != nullptr && installed.IsLockInChannel(channel);
}
bool IsLockInStimulus(const Stim::ChannelRecord* channel) {
  return installed.IsLockInStimulus != nullptr && installed.IsLockInStimulus(channel);
}
bool IsLockInTrace(const Vivero::TraceRecord* trace) {
  return installed.IsLockInTrace != nullptr && installed.IsLockInTrace(trace);
}
// A missing entry counts as a failed check, and no message is issued here even when silent is
// false.
bool PgfCheck(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool silent) {
  return installed.PgfCheck != nullptr && installed.PgfCheck(sequence, channel, silent);
}
bool ProcessSettings(bool toDisk) { return installed.ProcessSettings != nullptr && installed.ProcessSettings(toDisk); }
void StoreValues(int32_t amplifierSeries) {
  if (installed.StoreValues != nullptr) installed.StoreValues(amplifierSeries);
}
// The repair flag only travels on; any change to the sequence or entry is made by the installed
// procedure, so nothing is repaired without one.
bool ValidLockInChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* entry, bool repair) {
  return installed.ValidLockInChannel != nullptr && installed.ValidLockInChannel(sequence, entry, repair);
}
bool Verify(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimulus, Stim::ChannelRecord* recorded) {
  return installed.Verify != nullptr && installed.Verify(sequence, stimulus, recorded);
}

// Can be called before SetProcs, but is then a no-op that is not remembered: installing the table
// later does not make up for it, and the call has to be repeated.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace LockInCalls
