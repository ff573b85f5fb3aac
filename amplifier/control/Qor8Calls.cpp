// Qor8Calls: see Qor8Calls.h.
#include "amplifier/control/Qor8Calls.h"

namespace Qor8Calls {

// The three flags start false and hold that value until an owner writes them through its
// references; nothing in the calls below changes them.
bool SearchMode = false;
bool FastCCMode = false;
bool DebugOn = false;

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Copies the table and replaces the former one entirely, including entries that are null in the
// new one.
void SetProcs(const Procs& procs) { installed = procs; }

// With no procedure installed the answer is FALSE and text is left as the caller had it, so a
// caller that shows it must have filled it first.
bool Initialize(bool remote, char* text) {
  return installed.Initialize != nullptr && installed.Initialize(remote, text);
}
void InitModule() {
  if (installed.InitModule != nullptr) installed.InitModule();
}
void InitVariables() {
  if (installed.InitVariables != nullptr) installed.InitVariables();
}
void PeriodicTask() {
  if (installed.PeriodicTask != nullptr) installed.PeriodicTask();
}
void Shutdown() {
  if (installed.Shutdown != nullptr) installed.Shutdown();
}
void ShutdownHardware() {
  if (installed.ShutdownHardware != nullptr) installed.ShutdownHardware();
}
// Without a procedure every bandwidth maps to 0, which can't be told from a real answer of 0.
int32_t BandwidthToEnum(double bandwidth) {
  return installed.BandwidthToEnum != nullptr ? installed.BandwidthToEnum(bandwidth) : 0;
}
double GetFilter() { return installed.GetFilter != nullptr ? installed.GetFilter() : 0; }
void SetFilter() {
  if (installed.SetFilter != nullptr) installed.SetFilter();
}
bool GetClipping() { return installed.GetClipping != nullptr && installed.GetClipping(); }
// 0 stands for "no gain known" until a procedure is installed; don't divide by the result
// unchecked.
double GetGain() { return installed.GetGain != nullptr ? installed.GetGain() : 0; }
// FALSE covers both a failed setting and a missing procedure; the declaration obliges callers to
// look at it.
bool SetGain() { return installed.SetGain != nullptr && installed.SetGain(); }
void SetMode(uint8_t mode) {
  if (installed.SetMode != nullptr) installed.SetMode(mode);
}
// Qor9n::GetMultiplier turns TRUE into 0.01 and FALSE into 1.0, so without a procedure the
// current-clamp stimulus is scaled by 1.0.
bool IsLowGainRange() { return installed.IsLowGainRange != nullptr && installed.IsLowGainRange(); }
void SetCFast() {
  if (installed.SetCFast != nullptr) installed.SetCFast();
}
void SetCFastTau() {
  if (installed.SetCFastTau != nullptr) installed.SetCFastTau();
}
// The Get calls read 0 when nothing is installed, the same as a setting that is really 0.
double GetCSlow() { return installed.GetCSlow != nullptr ? installed.GetCSlow() : 0; }
void SetCSlow() {
  if (installed.SetCSlow != nullptr) installed.SetCSlow();
}
void SetCSlowRange() {
  if (installed.SetCSlowRange != nullptr) installed.SetCSlowRange();
}
double GetRSeries() { return installed.GetRSeries != nullptr ? installed.GetRSeries() : 0; }
void SetRSeries() {
  if (installed.SetRSeries != nullptr) installed.SetRSeries();
}
double GetRsValue() { return installed.GetRsValue != nullptr ? installed.GetRsValue() : 0; }
void SetRsValue() {
  if (installed.SetRsValue != nullptr) installed.SetRsValue();
}
void SetRsMode() {
  if (installed.SetRsMode != nullptr) installed.SetRsMode();
}
void SetStimFilter() {
  if (installed.SetStimFilter != nullptr) installed.SetStimFilter();
}
void SetLFVCMode() {
  if (installed.SetLFVCMode != nullptr) installed.SetLFVCMode();
}
void SetLFVCHold() {
  if (installed.SetLFVCHold != nullptr) installed.SetLFVCHold();
}
void Reset() {
  if (installed.Reset != nullptr) installed.Reset();
}
// Works in the opposite direction to the Set calls: the amplifier is the source and the program's
// values are the target.
void Resync() {
  if (installed.Resync != nullptr) installed.Resync();
}
void AutoCFast() {
  if (installed.AutoCFast != nullptr) installed.AutoCFast();
}
void AutoCSlow() {
  if (installed.AutoCSlow != nullptr) installed.AutoCSlow();
}
void SetAmplMode() {
  if (installed.SetAmplMode != nullptr) installed.SetAmplMode();
}
void UpdateAmplMode() {
  if (installed.UpdateAmplMode != nullptr) installed.UpdateAmplMode();
}
void SetVHold() {
  if (installed.SetVHold != nullptr) installed.SetVHold();
}
void SetIHold() {
  if (installed.SetIHold != nullptr) installed.SetIHold();
}
void SetVzero() {
  if (installed.SetVzero != nullptr) installed.SetVzero();
}
void AutoOffset() {
  if (installed.AutoOffset != nullptr) installed.AutoOffset();
}
// The Debug prefix keeps the pane's procedures apart from the driver's in the one table, where
// Initialize is taken already.
void DebugInitialize() {
  if (installed.DebugInitialize != nullptr) installed.DebugInitialize();
}
void DebugCreateMenuLists(DialogTypes::DialogRecord& dialog) {
  if (installed.DebugCreateMenuLists != nullptr) installed.DebugCreateMenuLists(dialog);
}
// x goes in by value and y by reference, so the installed procedure can move y on for whatever the
// caller places next; with none installed y stays put.
void DebugFillDialog(DialogTypes::DialogRecord& dialog, int32_t x, int32_t& y) {
  if (installed.DebugFillDialog != nullptr) installed.DebugFillDialog(dialog, x, y);
}
void DebugFillProcFields(DialogTypes::DialogRecord& dialog) {
  if (installed.DebugFillProcFields != nullptr) installed.DebugFillProcFields(dialog);
}
// FALSE also when no procedure is installed, so the caller sees a dialog that could not be made.
bool InitDialog() { return installed.InitDialog != nullptr && installed.InitDialog(); }

// Does nothing until SetProcs has run, so installation must come before the initialisation chain
// gets here.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace Qor8Calls
