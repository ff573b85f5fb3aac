// TraceListCalls: see TraceListCalls.h.
#include "hooks/TraceListCalls.h"

namespace TraceListCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Replaces every entry at once. OsciWindow is copied as a pointer value, so a change of window is
// seen only after another call.
void SetProcs(const Procs& procs) { installed = procs; }

DialogTypes::DialogRecord* OsciWindow() { return installed.OsciWindow; }
// While the entry is null, main is left as it was; only a true result makes it usable.
bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main) {
  return installed.GetLeakToMainTrace != nullptr && installed.GetLeakToMainTrace(leak, main);
}
bool AmplifierTraceToTcAmplKind(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace) {
  return installed.AmplifierTraceToTcAmplKind != nullptr && installed.AmplifierTraceToTcAmplKind(series, trace);
}
// Without an amplifier entry the dialog's list is left unchanged, so the caller's own entries
// stand alone. The two procedures below behave the same way.
void AmplifierUpdateAdcMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool disable) {
  if (installed.AmplifierUpdateAdcMenu != nullptr) installed.AmplifierUpdateAdcMenu(dialog, item, disable);
}
void AmplifierUpdateDacMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool disable) {
  if (installed.AmplifierUpdateDacMenu != nullptr) installed.AmplifierUpdateDacMenu(dialog, item, disable);
}
void AmplifierDisableStimDACsInList(DialogTypes::DialogRecord& dialog, int32_t item) {
  if (installed.AmplifierDisableStimDACsInList != nullptr) installed.AmplifierDisableStimDACsInList(dialog, item);
}
void SwvAppendName(int32_t kind, Strings::Str text) {
  if (installed.SwvAppendName != nullptr) installed.SwvAppendName(kind, text);
}
// Returns false without writing mode when no entry is installed, so mode must not be read unless
// the result is true.
bool LockInExtendedMode(uint8_t& mode) {
  return installed.LockInExtendedMode != nullptr && installed.LockInExtendedMode(mode);
}
// With a count of 0 a channel list built from it gets no interface channels.
int32_t NumberAdcChannels() { return installed.NumberAdcChannels != nullptr ? installed.NumberAdcChannels() : 0; }
int32_t NumberDacChannels() { return installed.NumberDacChannels != nullptr ? installed.NumberDacChannels() : 0; }

}  // namespace TraceListCalls
