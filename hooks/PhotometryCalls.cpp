// PhotometryCalls: see PhotometryCalls.h.
#include "hooks/PhotometryCalls.h"

namespace PhotometryCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Forwards photometry and imaging calls through one table of function pointers, so that callers
// need not name the code behind them. SetProcs is the only writer of that table: it copies the
// whole struct, so the caller's own may go away afterwards, and a second call replaces every
// entry, turning one left null back into a no-op. Each other function tests its own entry first,
// then passes its arguments on unchanged or falls back to false, 0 or no action. A fallback looks
// the same as a real answer of that value.
void SetProcs(const Procs& procs) { installed = procs; }

// The && tests the pointer before the call, so a null entry gives false without a call through
// null. message is then still unwritten, so a caller that shows it on false must have set it
// beforehand.
bool AdjustStimulus(Stim::StimulationRecord* stimulation, Strings::Str message) {
  return installed.AdjustStimulus != nullptr && installed.AdjustStimulus(stimulation, message);
}
// count goes on by reference. With no procedure installed it keeps its old value: a caller that
// enters with 3 still has 3, not 0.
void ComputePhotoTraces(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel, void* series, void* sweep,
                        Vivero::TraceRecord* trace, int32_t& count, bool noLoad) {
  if (installed.ComputePhotoTraces != nullptr)
    installed.ComputePhotoTraces(stimulation, channel, series, sweep, trace, count, noLoad);
}
void ExecuteEvent(const ProtBase::PhotometryParams& event) {
  if (installed.ExecuteEvent != nullptr) installed.ExecuteEvent(event);
}
void ExecutePallixEvent(const ProtBase::PallixParams& params) {
  if (installed.ExecutePallixEvent != nullptr) installed.ExecutePallixEvent(params);
}
void FillTraceFields(void* series, void* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation,
                     Stim::ChannelRecord* channel) {
  if (installed.FillTraceFields != nullptr) installed.FillTraceFields(series, sweep, trace, stimulation, channel);
}
// text stays as it was when nothing is installed, so give it defined content before the call.
void GetName(int32_t kind, Strings::Str text) {
  if (installed.GetName != nullptr) installed.GetName(kind, text);
}
// 0.0 can be a real resting value or the fallback; HasResting is the separate question, and it
// falls back to false.
double GetResting() { return installed.GetResting != nullptr ? installed.GetResting() : 0.0; }
void GetUnit(char* text, int32_t capacity) {
  if (installed.GetUnit != nullptr) installed.GetUnit(text, capacity);
}
bool HasResting() { return installed.HasResting != nullptr && installed.HasResting(); }
bool HasShutter() { return installed.HasShutter != nullptr && installed.HasShutter(); }
bool HasSpeed() { return installed.HasSpeed != nullptr && installed.HasSpeed(); }
// Gives 0 without a procedure, whatever count was passed, so a loop that advances by the result
// must treat 0 as a stop.
int32_t ImagingProcessChunk(float* const* buffers, int32_t count) {
  return installed.ImagingProcessChunk != nullptr ? installed.ImagingProcessChunk(buffers, count) : 0;
}
bool ImagingProcessData(bool inAcquisition) {
  return installed.ImagingProcessData != nullptr && installed.ImagingProcessData(inAcquisition);
}
bool ImagingSendStartCommand(Stim::StimulationRecord* sequence) {
  return installed.ImagingSendStartCommand != nullptr && installed.ImagingSendStartCommand(sequence);
}
bool ImagingSeriesAcquired() { return installed.ImagingSeriesAcquired != nullptr && installed.ImagingSeriesAcquired(); }
void ImagingStopAcquisition() {
  if (installed.ImagingStopAcquisition != nullptr) installed.ImagingStopAcquisition();
}
bool ImagingSweepAcquired(bool byProcessed) {
  return installed.ImagingSweepAcquired != nullptr && installed.ImagingSweepAcquired(byProcessed);
}
void ImagingSweepStart() {
  if (installed.ImagingSweepStart != nullptr) installed.ImagingSweepStart();
}
void ImagingTargetSelected(const Vivero::TraceRecord* trace, double time) {
  if (installed.ImagingTargetSelected != nullptr) installed.ImagingTargetSelected(trace, time);
}
double ImagingTraceWavelength(const Vivero::TraceRecord* trace, int32_t sweep, Stim::StimulationRecord* sequence) {
  return installed.ImagingTraceWavelength != nullptr ? installed.ImagingTraceWavelength(trace, sweep, sequence) : 0.0;
}
bool IsImagingChannel(const Stim::ChannelRecord* channel) {
  return installed.IsImagingChannel != nullptr && installed.IsImagingChannel(channel);
}
bool IsImagingTrace(const Vivero::TraceRecord* trace) {
  return installed.IsImagingTrace != nullptr && installed.IsImagingTrace(trace);
}
bool IsPhotoChannel(const Stim::ChannelRecord* channel) {
  return installed.IsPhotoChannel != nullptr && installed.IsPhotoChannel(channel);
}
bool ProcessSettings(bool toDisk) { return installed.ProcessSettings != nullptr && installed.ProcessSettings(toDisk); }
bool SetPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t kind, bool alert) {
  return installed.SetPhotoChannel != nullptr && installed.SetPhotoChannel(sequence, channel, kind, alert);
}
bool UseForImaging(Stim::StimulationRecord* sequence) {
  return installed.UseForImaging != nullptr && installed.UseForImaging(sequence);
}
bool ValidPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool search,
                       Strings::Str text) {
  return installed.ValidPhotoChannel != nullptr && installed.ValidPhotoChannel(sequence, channel, search, text);
}
bool ValidStimChannel(Stim::ChannelRecord* channel, Strings::Str text) {
  return installed.ValidStimChannel != nullptr && installed.ValidStimChannel(channel, text);
}
// Without a procedure every wavelength maps to 0.0, for example 470.0 to 0.0.
double WavelengthToVolts(double wavelength) {
  return installed.WavelengthToVolts != nullptr ? installed.WavelengthToVolts(wavelength) : 0.0;
}

// A call made before SetProcs has supplied this entry does nothing and is not remembered, so
// installation has to come first.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace PhotometryCalls
