// SivrCalls: the Sivr90 two-electrode clamp as the amplifier facade and the
// model-9/10 Amplifier window reach it: its settings and start-up, channels
// and modes, monitor loop, its items in the Amplifier window, its menu
// "Sivr90", the leak compensation's sweep hooks, the stored state, the
// open-loop alert and the front panel's flush.
//
// The clamp's modules (`amplifier/others/`: `SivrDialog`, `SivrAlert`,
// `SvPanel`) own all of it and describe each procedure;
// `SivrDialog::InstallSivrCalls` hands their procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name
// (`AlertInFront`: SivrAlert::InFront, `FlushPanel`: SvPanel::Flush); until
// one is installed a call does nothing and a question answers FALSE (a
// number 0).
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace SivrCalls {

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // SivrDialog: settings, start-up and channels
  void (*ProcessSettings)(uint8_t direction);
  void (*InitializeHardware)(Strings::Str deviceNumber, bool initialise, bool noConfirmation, bool exitAllowed,
                             bool& noAmplifier, bool& quit, Strings::CStr question);
  void (*Shutdown)();
  void (*InitAllModules)();
  double (*GetMultiplier)();
  double (*GetVcelValue)();
  void (*SetDefaultSettings)();
  void (*UpdateAdcAndDacValues)();
  void (*UpdateSettings)();
  void (*UpdateAdcMenu)(DialogTypes::DialogRecord* dialog, int32_t item, bool disable);
  void (*UpdateDacMenu)(DialogTypes::DialogRecord* dialog, int32_t item, bool disable);
  void (*SetDefaultMode)();
  void (*SetRecMode)(bool currentClamp);
  void (*MonitorLoop)();
  void (*FinishInitialization)();
  // SivrDialog: the Amplifier window's items
  int32_t (*MaxWidth)();
  int32_t (*MaxHeight)();
  void (*FillSivrIcons)(int32_t first, int32_t second, int32_t third);
  void (*CreateMenuLists)();
  void (*FillDragFields)();
  void (*DefineItemGroups)();
  void (*SetCustomColors)();
  void (*FillIconProcs)();
  void (*EnableIcons)();
  double (*EnumToGain)(int32_t entry);
  void (*GainUpdate)();
  void (*SetGain)();
  void (*SetCurrFilter)(double hertz);
  void (*ActivateCCGain)();
  void (*ShowHideCompController)();
  void (*UpdateRmembTitle)();
  // SivrDialog: the menu "Sivr90"
  void (*InstallMenu)(bool enabled);
  void (*UpdateMenu)();
  void (*UpdateSerialNo)();
  void (*ShutdownMenu)();
  // SivrDialog: the leak compensation's sweep hooks and the stored state
  bool (*HardLeakComp_ExpandStim)(void* stimulation);
  void (*HardLeakComp_BeforeStim)(void* descriptor, int32_t* adcIndex);
  void (*HardLeakComp_RestoreAdc)(void* descriptor, int32_t adcIndex);
  void (*HardLeakComp_GetDataScaler)(void* trace, void* descriptor, int32_t apply);
  void (*HardLeakComp_GetScaleFactor)(void* descriptor, void* trace, int32_t adc, double& factor, double& offset);
  void (*HardLeakComp_EndOfSeries)(void* descriptor);
  void (*HardLeakComp_UndoExpand)();
  bool (*FillState)(int32_t seriesNumber);
  // SivrAlert and SvPanel
  bool (*AlertInFront)();
  void (*FlushPanel)();
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- SivrDialog: settings, start-up and channels -------------------------------------
void ProcessSettings(uint8_t direction);
void InitializeHardware(Strings::Str deviceNumber, bool initialise, bool noConfirmation, bool exitAllowed,
                        bool& noAmplifier, bool& quit, Strings::CStr question);
void Shutdown();
void InitAllModules();
double GetMultiplier();
double GetVcelValue();
void SetDefaultSettings();
void UpdateAdcAndDacValues();
void UpdateSettings();
void UpdateAdcMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable);
void UpdateDacMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable);
void SetDefaultMode();
void SetRecMode(bool currentClamp);
void MonitorLoop();
void FinishInitialization();

// ---- SivrDialog: the Amplifier window's items ----------------------------------------
int32_t MaxWidth();
int32_t MaxHeight();
void FillSivrIcons(int32_t first, int32_t second, int32_t third);
void CreateMenuLists();
void FillDragFields();
void DefineItemGroups();
void SetCustomColors();
void FillIconProcs();
void EnableIcons();
double EnumToGain(int32_t entry);
void GainUpdate();
// The gain item's entry to the clamp; a current bandwidth (Hz) to the clamp's
// current filter.
void SetGain();
void SetCurrFilter(double hertz);
void ActivateCCGain();
void ShowHideCompController();
void UpdateRmembTitle();

// ---- SivrDialog: the menu "Sivr90" ---------------------------------------------------
void InstallMenu(bool enabled);
void UpdateMenu();
void UpdateSerialNo();
void ShutdownMenu();

// ---- SivrDialog: the leak compensation's sweep hooks and the stored state ------------
bool HardLeakComp_ExpandStim(void* stimulation);
void HardLeakComp_BeforeStim(void* descriptor, int32_t* adcIndex);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t adcIndex);
void HardLeakComp_GetDataScaler(void* trace, void* descriptor, int32_t apply);
void HardLeakComp_GetScaleFactor(void* descriptor, void* trace, int32_t adc, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
void HardLeakComp_UndoExpand();
bool FillState(int32_t seriesNumber);

// ---- SivrAlert and SvPanel -----------------------------------------------------------
bool AlertInFront();
void FlushPanel();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace SivrCalls
