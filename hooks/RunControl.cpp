// RunControl: see RunControl.h.
#include "hooks/RunControl.h"

namespace RunControl {

// Keeps the trigger flags and running-average counts as shared globals and forwards run-control
// calls through a table that SetProcs fills. No function here touches the globals, so writing one
// neither redraws the window nor notifies anyone; a caller follows the write with the matching
// update call. The forwarders test their entries one by one and fall back to false or no action.
bool WaitingForTrigger = false;
bool TriggerItem = false;
int32_t RunningAverage = 1;
// 0 marks an empty slot, distinct from the starting count of 1, so a saved count of 1 is still
// recognised as saved.
int32_t OldRunningAverage = 0;

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Copies the whole table, so entries left null in a later call disable procedures that an earlier
// call installed.
void SetProcs(const Procs& procs) { installed = procs; }

void SetStatus(uint8_t status) {
  if (installed.SetStatus != nullptr) installed.SetStatus(status);
}
void SetBreak() {
  if (installed.SetBreak != nullptr) installed.SetBreak();
}
void SetWait(bool on) {
  if (installed.SetWait != nullptr) installed.SetWait(on);
}
void UpdateStatus() {
  if (installed.UpdateStatus != nullptr) installed.UpdateStatus();
}
void StartRunning(Strings::CStr name) {
  if (installed.StartRunning != nullptr) installed.StartRunning(name);
}
void StopRunning() {
  if (installed.StopRunning != nullptr) installed.StopRunning();
}
// Falls back to false, so a loop that polls this for its exit needs another way to end when
// nothing is installed.
bool Aborted() { return installed.Aborted != nullptr && installed.Aborted(); }
bool StatusOn() { return installed.StatusOn != nullptr && installed.StatusOn(); }
void ResetTimer() {
  if (installed.ResetTimer != nullptr) installed.ResetTimer();
}

// The fallback is refusal: with no procedure installed, hardware access is denied rather than
// granted.
bool AllowHardwareAccess() { return installed.AllowHardwareAccess != nullptr && installed.AllowHardwareAccess(); }
void CheckHardwareAccess() {
  if (installed.CheckHardwareAccess != nullptr) installed.CheckHardwareAccess();
}

void UpdateStore() {
  if (installed.UpdateStore != nullptr) installed.UpdateStore();
}
void ActivateStore() {
  if (installed.ActivateStore != nullptr) installed.ActivateStore();
}
void UpdateComment() {
  if (installed.UpdateComment != nullptr) installed.UpdateComment();
}
// Leaves RunningAverage as it is; only the installed procedure is told.
void SetAverageEnabled(bool on) {
  if (installed.SetAverageEnabled != nullptr) installed.SetAverageEnabled(on);
}
void UpdateAverage() {
  if (installed.UpdateAverage != nullptr) installed.UpdateAverage();
}
void UpdateMemory() {
  if (installed.UpdateMemory != nullptr) installed.UpdateMemory();
}
void Recreate() {
  if (installed.Recreate != nullptr) installed.Recreate();
}
void BringToFront() {
  if (installed.BringToFront != nullptr) installed.BringToFront();
}

void UpdatePGFPool() {
  if (installed.UpdatePGFPool != nullptr) installed.UpdatePGFPool();
}
void UpdateSeqPool(const Stim::StimulationRecord* sequence) {
  if (installed.UpdateSeqPool != nullptr) installed.UpdateSeqPool(sequence);
}
void DoBeginSeqScroll() {
  if (installed.DoBeginSeqScroll != nullptr) installed.DoBeginSeqScroll();
}
bool ExecSequence(int32_t n) { return installed.ExecSequence != nullptr && installed.ExecSequence(n); }
void UpdateProtocolPool(bool draw) {
  if (installed.UpdateProtocolPool != nullptr) installed.UpdateProtocolPool(draw);
}
// On a null entry message is not filled, so false can come back without a text.
bool ExecProtocol(int32_t n, Strings::Str message) {
  return installed.ExecProtocol != nullptr && installed.ExecProtocol(n, message);
}
bool IsNonblockingProtocol(const ProtBase::ProtocolRecord* protocol) {
  return installed.IsNonblockingProtocol != nullptr && installed.IsNonblockingProtocol(protocol);
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace RunControl
