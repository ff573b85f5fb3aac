// ParserValues: see ParserValues.h.
#include "hooks/ParserValues.h"

namespace ParserValues {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

namespace Display {
// trace is not cleared here, so use it only after TRUE.
bool TraceCountToTrace(const void* sweep, int32_t traceCount, Vivero::TraceRecord*& trace) {
  return installed.Display_TraceCountToTrace != nullptr &&
         installed.Display_TraceCountToTrace(sweep, traceCount, trace);
}
float* GetTraceData(const void* series, const void* sweep, const Vivero::TraceRecord* trace, bool load,
                    int32_t& first, int32_t& count) {
  // Zeroed before the call so that a nil result comes with an empty range: a loop over count then
  // makes no pass, even when an installed procedure returns without setting them.
  first = 0;
  count = 0;
  return installed.Display_GetTraceData != nullptr
             ? installed.Display_GetTraceData(series, sweep, trace, load, first, count)
             : nullptr;
}
// target needs room for count floats, 1000 of them for a count of 1000; nothing here checks it.
// With nothing installed it is left unwritten.
bool ReadSamples(const void* sweep, Vivero::TraceRecord* trace, int32_t first, int32_t count, float* target) {
  return installed.Display_ReadSamples != nullptr && installed.Display_ReadSamples(sweep, trace, first, count, target);
}
}  // namespace Display

namespace TempBuffer {
bool Get(const Vivero::TraceRecord* trace, int32_t n, float*& block, int32_t& bytes, bool& sameTrace) {
  // Cleared first because a leftover sameTrace of TRUE would let the caller take old samples in
  // the block for those of this trace.
  block = nullptr;
  bytes = 0;
  sameTrace = false;
  return installed.TempBuffer_Get != nullptr && installed.TempBuffer_Get(trace, n, block, bytes, sameTrace);
}
}  // namespace TempBuffer

namespace OsciDialog {
void GetTraceListEntry(int32_t n, Strings::Str name) {
  if (installed.OsciDialog_GetTraceListEntry != nullptr) {
    installed.OsciDialog_GetTraceListEntry(n, name);
  } else {
    // Emptied so that a caller filling a list with one buffer does not show entry 1 again in place
    // of entry 2.
    Strings::Clear(name);
  }
}
}  // namespace OsciDialog

namespace TraceBuffer {
// Trace and Data are separate entries and either may give nil; test both results for the same b
// before using them together.
Vivero::TraceRecord* Trace(int32_t b) {
  return installed.TraceBuffer_Trace != nullptr ? installed.TraceBuffer_Trace(b) : nullptr;
}
float* Data(int32_t b) { return installed.TraceBuffer_Data != nullptr ? installed.TraceBuffer_Data(b) : nullptr; }
}  // namespace TraceBuffer

namespace OnlineRun {
// 0.0 can also be a genuine result, so it does not show that nothing is installed.
double GetLastResult(int32_t n) {
  return installed.OnlineRun_GetLastResult != nullptr ? installed.OnlineRun_GetLastResult(n) : 0.0;
}
}  // namespace OnlineRun

namespace OnlineFit {
// The fallback 0 comes without a message, as error is not written here; resolver is only passed
// on, never called here.
int32_t ComputeTraceEquation(const void* sweep, double xStart, double xInterval, int32_t count, int32_t firstIndex,
                             float* data, Strings::CStr text, TraceResolver resolver, Strings::Str error) {
  return installed.OnlineFit_ComputeTraceEquation != nullptr
             ? installed.OnlineFit_ComputeTraceEquation(sweep, xStart, xInterval, count, firstIndex, data, text,
                                                        resolver, error)
             : 0;
}
}  // namespace OnlineFit

namespace Amplifier {
bool GetParamValue(int32_t n, double& value) {
  return installed.Amplifier_GetParamValue != nullptr && installed.Amplifier_GetParamValue(n, value);
}
}  // namespace Amplifier

namespace ProtMacros {
// On FALSE from a nil entry both value and error keep their earlier contents, so an old message
// could be taken for a new one.
bool GetItemValue(Strings::CStr reference, double& value, Strings::Str error) {
  return installed.ProtMacros_GetItemValue != nullptr && installed.ProtMacros_GetItemValue(reference, value, error);
}
}  // namespace ProtMacros

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ParserValues
