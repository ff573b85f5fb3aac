// Qor8: the one entry through which the amplifier layer and the Amplifier
// window reach the model-8 line: the model 8 (remote words, Qor8Ampl) and
// the model 800 (USB text commands, Qor800Ampl). Every operation reads the
// amplifier kind of the program state at the moment of the call: kind 2
// goes to the model-800 driver, every other kind to the model-8 driver,
// except the model-800-only operations (nothing for other kinds) and
// PeriodicTask (the model-8 driver only for kind 1). Keeps no state.
#pragma once

#include <cstdint>

namespace Qor8 {

// The amplifier kinds of the program state that the facade tells apart.
inline constexpr uint8_t kModel8 = 1, kModel800 = 2;

// The choice label of the model 800's start-up alert that continues with
// the amplifier inactive.
inline constexpr const char* kDemoChoice = "\"Demo\" Mode";

// ---- dispatching operations ----
// Sets the window's filter list to the entry of a bandwidth; gives the entry.
int32_t BandwidthToEnum(double bandwidth);
// The readings return the value the driver read into the program's setting.
double GetFilter();
void SetFilter();
double GetGain();
bool SetGain();
void SetMode(uint8_t mode);
void Resync();
void InitVariables();
// `text` (capacity 31) is the cancel text of the driver's alerts.
bool Initialize(bool remote, char* text);
// FALSE for every kind but the model 800.
bool GetClipping();
void PeriodicTask();

// ---- model-800 only ----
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
void AutoCFast();
void AutoCSlow();

// ---- own operations ----
// The board version: the last character of the first line of the marker
// file "Q8Board.On" in the program's folder. FALSE (version untouched) when
// the file is missing or its first line is empty.
bool GetBoardVersionFromFile(char& version);
// TRUE when the Amplifier window exists and its gain list shows an index
// below 7 (the low range).
bool IsLowGainRange();
// Both drivers' hardware, then the mode-alert dialog, regardless of kind.
void ShutdownHardware();
void Shutdown();
void InitModule();
// Hands the line's procedures (this module's, Qor800Ampl's and the debug
// pane's) to the table through which the facade and the Amplifier window
// reach them (Qor8Calls); ModuleInit does it too.
void InstallQor8Calls();
void ModuleInit();

}  // namespace Qor8
