// TraceDisplayCalls: see TraceDisplayCalls.h.
#include "hooks/TraceDisplayCalls.h"

namespace TraceDisplayCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

void Call(void (*proc)()) {
  if (proc != nullptr) proc();
}

}  // namespace

// Overwrites all entries, the ControlWindow pointer included; a null entry in the new table
// removes the earlier procedure.
void SetProcs(const Procs& procs) { installed = procs; }

// When no entry is installed, buffer and bytes keep whatever they held, so test the result before
// using either.
bool AllocateTempBuffer(int32_t traceCount, float*& buffer, int32_t& bytes) {
  return installed.AllocateTempBuffer != nullptr && installed.AllocateTempBuffer(traceCount, buffer, bytes);
}
// The && skips the call for a null entry, which leaves leak unassigned along with the false
// result.
bool GetLeakTrace(const void* sweep, const Vivero::TraceRecord* mainTrace, Vivero::TraceRecord*& leak) {
  return installed.GetLeakTrace != nullptr && installed.GetLeakTrace(sweep, mainTrace, leak);
}
int32_t GetScaleIndex(const Vivero::TraceRecord* trace) {
  return installed.GetScaleIndex != nullptr ? installed.GetScaleIndex(trace) : 0;
}
// False also covers the case that no display is installed, so it does not prove that drawing was
// tried.
bool DisplaySweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, bool fromFile,
                  bool checkAbort, bool checkPage) {
  return installed.DisplaySweep != nullptr &&
         installed.DisplaySweep(group, series, sweep, fromFile, checkAbort, checkPage);
}
void Wipe() { Call(installed.Wipe); }
void ForgetLastDrawn() { Call(installed.ForgetLastDrawn); }
void RecordsRemoved() { Call(installed.RecordsRemoved); }
void DrawLast() { Call(installed.DrawLast); }
void SetPage() { Call(installed.SetPage); }
int32_t TraceBufferIndex(int32_t traceCount) {
  return installed.TraceBufferIndex != nullptr ? installed.TraceBufferIndex(traceCount) : 0;
}
// The fallback 0 matches the null results of TraceBufferTrace and TraceBufferData: a loop bounded
// by this count makes no pass while the entries are null.
int32_t TraceBufferCount() { return installed.TraceBufferCount != nullptr ? installed.TraceBufferCount() : 0; }
Vivero::TraceRecord* TraceBufferTrace(int32_t b) {
  return installed.TraceBufferTrace != nullptr ? installed.TraceBufferTrace(b) : nullptr;
}
float* TraceBufferData(int32_t b) {
  return installed.TraceBufferData != nullptr ? installed.TraceBufferData(b) : nullptr;
}
// There is no fallback copy, even when both formats are equal: without an installed converter,
// target stays unwritten and the result is false.
bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget) {
  return installed.ConvertFormat != nullptr &&
         installed.ConvertFormat(sourceFormat, targetFormat, source, target, count, factor, offset, memoryTarget);
}
void VectorUtModuleInit() { Call(installed.VectorUtModuleInit); }
// Gives the pointer stored by the last SetProcs, not a fresh lookup, so a window built later needs
// the table installed again.
DialogTypes::DialogRecord* ControlWindow() { return installed.ControlWindow; }

}  // namespace TraceDisplayCalls
