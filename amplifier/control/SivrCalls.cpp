// SivrCalls: see SivrCalls.h.
#include "amplifier/control/SivrCalls.h"

namespace SivrCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Takes the table by copy and replaces all entries at once: an entry left nil in a second call
// switches that procedure off again, even if the first call had installed one.
void SetProcs(const Procs& procs) { installed = procs; }

void ProcessSettings(uint8_t direction) {
  if (installed.ProcessSettings != nullptr) installed.ProcessSettings(direction);
}
// The results are noAmplifier and quit. Nothing writes them while no procedure is installed, so
// the caller's starting values decide what happens next and must be set beforehand.
void InitializeHardware(Strings::Str deviceNumber, bool initialise, bool noConfirmation, bool exitAllowed,
                        bool& noAmplifier, bool& quit, Strings::CStr question) {
  if (installed.InitializeHardware != nullptr)
    installed.InitializeHardware(deviceNumber, initialise, noConfirmation, exitAllowed, noAmplifier, quit, question);
}
void Shutdown() {
  if (installed.Shutdown != nullptr) installed.Shutdown();
}
void InitAllModules() {
  if (installed.InitAllModules != nullptr) installed.InitAllModules();
}
// The 0 given without an installed procedure is no neutral factor: a product with it vanishes, and
// a caller that divides by it has to test for 0 first.
double GetMultiplier() { return installed.GetMultiplier != nullptr ? installed.GetMultiplier() : 0; }
double GetVcelValue() { return installed.GetVcelValue != nullptr ? installed.GetVcelValue() : 0; }
void SetDefaultSettings() {
  if (installed.SetDefaultSettings != nullptr) installed.SetDefaultSettings();
}
void UpdateAdcAndDacValues() {
  if (installed.UpdateAdcAndDacValues != nullptr) installed.UpdateAdcAndDacValues();
}
void UpdateSettings() {
  if (installed.UpdateSettings != nullptr) installed.UpdateSettings();
}
// Hands the dialog pointer on without looking at it; without an installed procedure the menu item
// keeps its present state, whatever disable says.
void UpdateAdcMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable) {
  if (installed.UpdateAdcMenu != nullptr) installed.UpdateAdcMenu(dialog, item, disable);
}
void UpdateDacMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable) {
  if (installed.UpdateDacMenu != nullptr) installed.UpdateDacMenu(dialog, item, disable);
}
void SetDefaultMode() {
  if (installed.SetDefaultMode != nullptr) installed.SetDefaultMode();
}
void SetRecMode(bool currentClamp) {
  if (installed.SetRecMode != nullptr) installed.SetRecMode(currentClamp);
}
void MonitorLoop() {
  if (installed.MonitorLoop != nullptr) installed.MonitorLoop();
}
void FinishInitialization() {
  if (installed.FinishInitialization != nullptr) installed.FinishInitialization();
}
// Without an installed procedure the width, like the height below, is 0, so a layout that takes
// the larger of several extents is not widened by it.
int32_t MaxWidth() { return installed.MaxWidth != nullptr ? installed.MaxWidth() : 0; }
int32_t MaxHeight() { return installed.MaxHeight != nullptr ? installed.MaxHeight() : 0; }
void FillSivrIcons(int32_t first, int32_t second, int32_t third) {
  if (installed.FillSivrIcons != nullptr) installed.FillSivrIcons(first, second, third);
}
void CreateMenuLists() {
  if (installed.CreateMenuLists != nullptr) installed.CreateMenuLists();
}
void FillDragFields() {
  if (installed.FillDragFields != nullptr) installed.FillDragFields();
}
void DefineItemGroups() {
  if (installed.DefineItemGroups != nullptr) installed.DefineItemGroups();
}
void SetCustomColors() {
  if (installed.SetCustomColors != nullptr) installed.SetCustomColors();
}
void FillIconProcs() {
  if (installed.FillIconProcs != nullptr) installed.FillIconProcs();
}
void EnableIcons() {
  if (installed.EnableIcons != nullptr) installed.EnableIcons();
}
// An entry has the gain 0, not 1, until the procedure is installed, so the result needs a test
// before it is used as a divisor.
double EnumToGain(int32_t entry) { return installed.EnumToGain != nullptr ? installed.EnumToGain(entry) : 0; }
void GainUpdate() {
  if (installed.GainUpdate != nullptr) installed.GainUpdate();
}
void SetGain() {
  if (installed.SetGain != nullptr) installed.SetGain();
}
void SetCurrFilter(double hertz) {
  if (installed.SetCurrFilter != nullptr) installed.SetCurrFilter(hertz);
}
void ActivateCCGain() {
  if (installed.ActivateCCGain != nullptr) installed.ActivateCCGain();
}
void ShowHideCompController() {
  if (installed.ShowHideCompController != nullptr) installed.ShowHideCompController();
}
void UpdateRmembTitle() {
  if (installed.UpdateRmembTitle != nullptr) installed.UpdateRmembTitle();
}
void InstallMenu(bool enabled) {
  if (installed.InstallMenu != nullptr) installed.InstallMenu(enabled);
}
void UpdateMenu() {
  if (installed.UpdateMenu != nullptr) installed.UpdateMenu();
}
void UpdateSerialNo() {
  if (installed.UpdateSerialNo != nullptr) installed.UpdateSerialNo();
}
void ShutdownMenu() {
  if (installed.ShutdownMenu != nullptr) installed.ShutdownMenu();
}
// The pointer is tested first and the && stops there, so a nil entry is never called. FALSE
// therefore stands both for a missing procedure and for an installed one that answers FALSE.
bool HardLeakComp_ExpandStim(void* stimulation) {
  return installed.HardLeakComp_ExpandStim != nullptr && installed.HardLeakComp_ExpandStim(stimulation);
}
// The index is passed by pointer, so the installed procedure can change it, whereas
// HardLeakComp_RestoreAdc takes it by value. Without a procedure *adcIndex stays as the caller set
// it.
void HardLeakComp_BeforeStim(void* descriptor, int32_t* adcIndex) {
  if (installed.HardLeakComp_BeforeStim != nullptr) installed.HardLeakComp_BeforeStim(descriptor, adcIndex);
}
void HardLeakComp_RestoreAdc(void* descriptor, int32_t adcIndex) {
  if (installed.HardLeakComp_RestoreAdc != nullptr) installed.HardLeakComp_RestoreAdc(descriptor, adcIndex);
}
void HardLeakComp_GetDataScaler(void* trace, void* descriptor, int32_t apply) {
  if (installed.HardLeakComp_GetDataScaler != nullptr) installed.HardLeakComp_GetDataScaler(trace, descriptor, apply);
}
// Factor and offset are passed by reference and stay untouched without an installed procedure, so
// whatever scaling the caller put there beforehand remains in force.
void HardLeakComp_GetScaleFactor(void* descriptor, void* trace, int32_t adc, double& factor, double& offset) {
  if (installed.HardLeakComp_GetScaleFactor != nullptr)
    installed.HardLeakComp_GetScaleFactor(descriptor, trace, adc, factor, offset);
}
void HardLeakComp_EndOfSeries(void* descriptor) {
  if (installed.HardLeakComp_EndOfSeries != nullptr) installed.HardLeakComp_EndOfSeries(descriptor);
}
void HardLeakComp_UndoExpand() {
  if (installed.HardLeakComp_UndoExpand != nullptr) installed.HardLeakComp_UndoExpand();
}
// FALSE without an installed procedure, so a caller cannot tell a missing clamp module from a
// series whose state could not be filled.
bool FillState(int32_t seriesNumber) { return installed.FillState != nullptr && installed.FillState(seriesNumber); }
bool AlertInFront() { return installed.AlertInFront != nullptr && installed.AlertInFront(); }
void FlushPanel() {
  if (installed.FlushPanel != nullptr) installed.FlushPanel();
}

// Does nothing if it is reached before SetProcs; no call is remembered for a later installation.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace SivrCalls
