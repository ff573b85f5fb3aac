// ChirpCalls: see ChirpCalls.h.
#include "hooks/ChirpCalls.h"

namespace ChirpCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Copies the whole table, so a second call replaces every entry, and an entry left null goes back
// to the default answer.
void SetProcs(const Procs& procs) { installed = procs; }

// The null test comes first and stops the call. A caller can't tell a missing procedure from one
// that answered false.
bool CheckChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt) {
  return installed.CheckChannel != nullptr && installed.CheckChannel(sequence, channel, adapt);
}
bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool offline) {
  return installed.ComputeSweep != nullptr && installed.ComputeSweep(series, sweep, sequence, offline);
}
// The series goes through untyped; the installed procedure has to know which record it is given.
void FillTraceFields(void* series, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence) {
  if (installed.FillTraceFields != nullptr) installed.FillTraceFields(series, trace, sequence);
}
double GetAmplitude(Stim::ChannelRecord* channel) {
  return installed.GetAmplitude != nullptr ? installed.GetAmplitude(channel) : 0.0;
}
// With nothing installed the text isn't written, not even a terminating zero, so the caller should
// pass a buffer that already holds a valid string.
void GetName(int32_t kind, char* text, int32_t capacity) {
  if (installed.GetName != nullptr) installed.GetName(kind, text, capacity);
}
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel) {
  if (installed.GetStimDefaults != nullptr) installed.GetStimDefaults(sequence, channel);
}
bool IsChirpAverage(const Vivero::TraceRecord* trace) {
  return installed.IsChirpAverage != nullptr && installed.IsChirpAverage(trace);
}
bool IsChirpChannel(const Stim::ChannelRecord* channel) {
  return installed.IsChirpChannel != nullptr && installed.IsChirpChannel(channel);
}
bool IsChirpTrace(const Vivero::TraceRecord* trace) {
  return installed.IsChirpTrace != nullptr && installed.IsChirpTrace(trace);
}
bool IsQuadratic(const Stim::ChannelRecord* channel) {
  return installed.IsQuadratic != nullptr && installed.IsQuadratic(channel);
}
// Without an installed procedure both the samples and `pre` keep the values the caller gave them,
// so `pre` needs a value before the call.
void MakeChirpTemplate(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* segment, int32_t sweep, double duration, int32_t n, float* out,
                       int32_t& pre, int32_t room) {
  if (installed.MakeChirpTemplate != nullptr)
    installed.MakeChirpTemplate(sequence, channel, segment, sweep, duration, n, out, pre, room);
}
bool ProcessSettings(bool toDisk) { return installed.ProcessSettings != nullptr && installed.ProcessSettings(toDisk); }
// A false answer may come with the text untouched, namely when no procedure is installed.
bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool unused, char* text,
                       int32_t capacity) {
  return installed.ValidChirpChannel != nullptr &&
         installed.ValidChirpChannel(sequence, channel, unused, text, capacity);
}

// Does nothing before SetProcs has run, so the table has to be installed before the initialisation
// chain gets here.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ChirpCalls
