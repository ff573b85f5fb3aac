// ProtocolPool: see ProtocolPool.h.
#include "protocols/ProtocolPool.h"

namespace ProtocolPool {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// The table is copied whole, so the caller's Procs may be a temporary. An entry that is nil in the
// new table replaces one installed earlier; tables are not merged.
void SetProcs(const Procs& procs) { installed = procs; }

void ActivateProtocol(ProtBase::ProtocolRecord* protocol) {
  if (installed.ActivateProtocol != nullptr) installed.ActivateProtocol(protocol);
}
// The params go on by reference, so the installed procedure can fill them in place; with none
// installed they keep the values they came with.
void BreakKeyNameToKeys(ProtBase::SequenceParams& params) {
  if (installed.BreakKeyNameToKeys != nullptr) installed.BreakKeyNameToKeys(params);
}
void DoScroll(int32_t event) {
  if (installed.DoScroll != nullptr) installed.DoScroll(event);
}
void GetMaxEvents() {
  if (installed.GetMaxEvents != nullptr) installed.GetMaxEvents();
}
void InvalidateKey(ProtBase::ProtocolKey& key) {
  if (installed.InvalidateKey != nullptr) installed.InvalidateKey(key);
}
void InvalidateLast() {
  if (installed.InvalidateLast != nullptr) installed.InvalidateLast();
}
// The nil test comes first and short-circuits the call, so FALSE means either "not the last one"
// or "nothing installed"; a caller cannot tell the two apart.
bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show) {
  return installed.IsLast != nullptr && installed.IsLast(key, anyKey, show);
}
bool ProtocolExists(Strings::CStr name) {
  return installed.ProtocolExists != nullptr && installed.ProtocolExists(name);
}
void RecordLast() {
  if (installed.RecordLast != nullptr) installed.RecordLast();
}
bool TestProtocol(Strings::CStr name, bool start) {
  return installed.TestProtocol != nullptr && installed.TestProtocol(name, start);
}
bool ValidateKey(ProtBase::ProtocolKey key) { return installed.ValidateKey != nullptr && installed.ValidateKey(key); }
void FollowRun() {
  if (installed.FollowRun != nullptr) installed.FollowRun();
}
void ShowIfResult() {
  if (installed.ShowIfResult != nullptr) installed.ShowIfResult();
}
void ShowRepeatStatus() {
  if (installed.ShowRepeatStatus != nullptr) installed.ShowRepeatStatus();
}
void ShowWriteEvents() {
  if (installed.ShowWriteEvents != nullptr) installed.ShowWriteEvents();
}
void ShowRunBack() {
  if (installed.ShowRunBack != nullptr) installed.ShowRunBack();
}
void StopMacroRecordMode() {
  if (installed.StopMacroRecordMode != nullptr) installed.StopMacroRecordMode();
}
void UpdateEvents(bool redraw) {
  if (installed.UpdateEvents != nullptr) installed.UpdateEvents(redraw);
}
void UpdateRelative() {
  if (installed.UpdateRelative != nullptr) installed.UpdateRelative();
}

// Keeps no flag of its own: each call is passed on, and a call made before SetProcs is not
// remembered, so the chain has to come through here again after installing.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ProtocolPool
