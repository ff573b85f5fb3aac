// RemoteLink: see RemoteLink.h.
#include "hooks/RemoteLink.h"

namespace RemoteLink {

// Holds the link's last input and its value as plain globals, and forwards remote-control calls
// through a table that SetProcs fills. The two globals start zeroed and are independent of the
// table: no function here reads or writes them, so they can be read before anything is installed.
// Each forwarder checks its own entry, so a partly filled table works for the entries it has.
char LastInput[1024] = {};
double LastValue = 0.0;

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

// The default connection of -1 comes from the header's declaration, since a function pointer type
// cannot carry one; the installed procedure therefore receives -1 explicitly.
void WriteToOutFile(Strings::CStr text, bool unique, int32_t connection) {
  if (installed.WriteToOutFile != nullptr) installed.WriteToOutFile(text, unique, connection);
}
void FileOpened(Strings::CStr path, bool modify) {
  if (installed.FileOpened != nullptr) installed.FileOpened(path, modify);
}
void DataFileOpened(bool isNew, bool modify) {
  if (installed.DataFileOpened != nullptr) installed.DataFileOpened(isNew, modify);
}
void DataFileUpdated() {
  if (installed.DataFileUpdated != nullptr) installed.DataFileUpdated();
}
void DataFileClosed() {
  if (installed.DataFileClosed != nullptr) installed.DataFileClosed();
}
bool HasExternalTraces(const Stim::StimulationRecord* stimulation) {
  return installed.HasExternalTraces != nullptr && installed.HasExternalTraces(stimulation);
}
// Does not ask HasExternalTraces first; the two entries are tested separately.
bool ReadExternalTraces(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                        const Stim::StimulationRecord* stimulation, bool store) {
  return installed.ReadExternalTraces != nullptr && installed.ReadExternalTraces(series, sweep, stimulation, store);
}
void Close() {
  if (installed.Close != nullptr) installed.Close();
}

void NotifyExternal() {
  if (installed.NotifyExternal != nullptr) installed.NotifyExternal();
}
bool GetSender() { return installed.GetSender != nullptr && installed.GetSender(); }
bool GetPolling() { return installed.GetPolling != nullptr && installed.GetPolling(); }
bool GetTimeout() { return installed.GetTimeout != nullptr && installed.GetTimeout(); }
int32_t TimeoutCount() { return installed.TimeoutCount != nullptr ? installed.TimeoutCount() : 0; }
// On a null entry the result is false and text is unwritten, so use text only after true.
bool CharToBinhex(const void* source, Strings::Str text, int32_t count) {
  return installed.CharToBinhex != nullptr && installed.CharToBinhex(source, text, count);
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace RemoteLink
