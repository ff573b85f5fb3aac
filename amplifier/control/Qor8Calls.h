// Qor8Calls: the model-8 line (the model-8 and model-800 amplifiers) as the
// amplifier facade and the model-9/10 Amplifier window reach it: the driver
// facade's settings and compensations, the model 800's holding, zero and
// mode, and the model 800's debug pane in the Amplifier window.
//
// The line's modules (`amplifier/others/`: `Qor8`, `Qor8Ampl`, `Qor800Ampl`,
// `Qor800Debug`) own all of it and describe each procedure;
// `Qor8::InstallQor8Calls` hands their procedures to `SetProcs` at start-up.
// Every procedure here calls the installed one of the same name (the debug
// pane's with "Debug" before it); until one is installed a call does nothing
// and a question answers FALSE (a number 0).
//
// The flags the Amplifier window's items bind live here, so that the facade
// reads and binds them without the line's modules; `Qor8Ampl` and
// `Qor800Debug` name them through references.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Qor8Calls {

// ---- state shared with the owners --------------------------------------------------
extern bool SearchMode;  // Qor8Ampl: voltage clamp in the amplifier's search mode
extern bool FastCCMode;  // Qor8Ampl: current clamp in the amplifier's fast mode
extern bool DebugOn;     // Qor800Debug: the debug pane exists

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // Qor8
  bool (*Initialize)(bool remote, char* text);
  void (*InitModule)();
  void (*InitVariables)();
  void (*PeriodicTask)();
  void (*Shutdown)();
  void (*ShutdownHardware)();
  int32_t (*BandwidthToEnum)(double bandwidth);
  double (*GetFilter)();
  void (*SetFilter)();
  bool (*GetClipping)();
  double (*GetGain)();
  bool (*SetGain)();
  void (*SetMode)(uint8_t mode);
  bool (*IsLowGainRange)();
  void (*SetCFast)();
  void (*SetCFastTau)();
  double (*GetCSlow)();
  void (*SetCSlow)();
  void (*SetCSlowRange)();
  double (*GetRSeries)();
  void (*SetRSeries)();
  double (*GetRsValue)();
  void (*SetRsValue)();
  void (*SetRsMode)();
  void (*SetStimFilter)();
  void (*SetLFVCMode)();
  void (*SetLFVCHold)();
  void (*Reset)();
  void (*Resync)();
  void (*AutoCFast)();
  void (*AutoCSlow)();
  // Qor800Ampl
  void (*SetAmplMode)();
  void (*UpdateAmplMode)();
  void (*SetVHold)();
  void (*SetIHold)();
  void (*SetVzero)();
  void (*AutoOffset)();
  // Qor800Debug (the debug pane)
  void (*DebugInitialize)();
  void (*DebugCreateMenuLists)(DialogTypes::DialogRecord& dialog);
  void (*DebugFillDialog)(DialogTypes::DialogRecord& dialog, int32_t x, int32_t& y);
  void (*DebugFillProcFields)(DialogTypes::DialogRecord& dialog);
  // Qor8Dialog (the mode dialog)
  bool (*InitDialog)();
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- Qor8 ----------------------------------------------------------------------------
bool Initialize(bool remote, char* text);
void InitModule();
void InitVariables();
void PeriodicTask();
void Shutdown();
void ShutdownHardware();
int32_t BandwidthToEnum(double bandwidth);
double GetFilter();
void SetFilter();
// Whether the model 800 reports that its current monitor clips.
bool GetClipping();
double GetGain();
[[nodiscard]] bool SetGain();
void SetMode(uint8_t mode);
bool IsLowGainRange();
void SetCFast();
void SetCFastTau();
double GetCSlow();
void SetCSlow();
void SetCSlowRange();
double GetRSeries();
void SetRSeries();
double GetRsValue();
void SetRsValue();
void SetRsMode();
void SetStimFilter();
void SetLFVCMode();
void SetLFVCHold();
void Reset();
// Reads the amplifier's settings back into the program.
void Resync();
void AutoCFast();
void AutoCSlow();

// ---- Qor800Ampl ----------------------------------------------------------------------
void SetAmplMode();
void UpdateAmplMode();
void SetVHold();
void SetIHold();
void SetVzero();
void AutoOffset();

// ---- Qor800Debug (the debug pane) ----------------------------------------------------
void DebugInitialize();
void DebugCreateMenuLists(DialogTypes::DialogRecord& dialog);
void DebugFillDialog(DialogTypes::DialogRecord& dialog, int32_t x, int32_t& y);
void DebugFillProcFields(DialogTypes::DialogRecord& dialog);

// ---- Qor8Dialog (the mode dialog) ----------------------------------------------------
// Makes the model-8 line's mode dialog (once; it writes its layout file when
// every dialog's layout is being written); FALSE when it cannot be made.
[[nodiscard]] bool InitDialog();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace Qor8Calls
