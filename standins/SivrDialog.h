// SivrDialog (stand-in): the two-electrode voltage clamp's window and
// drivers as the amplifier facade calls them; the clamp's records and front
// panel are the real modules of amplifier/others. Stand-in until the other-amplifier drivers exist: every
// operation records its call in StandinCalls; results are settable answers.
#pragma once

#include <cstdint>

namespace SivrDialog {

// Settable answers.
extern bool ExpandStimAnswer;   // result of HardLeakComp_ExpandStim
extern double VcelAnswer;       // result of GetVcelValue

void ShowHideCompController();
bool HardLeakComp_ExpandStim(void* sequence);
void HardLeakComp_BeforeStim(void* descriptor, void* buffers);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t channel);
void HardLeakComp_GetDataScaler(void* trace, void* series, int32_t channel);
void HardLeakComp_GetScaleFactor(void* trace, void* series, int32_t channel, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
void InitAllModules();
void Shutdown();
// TRUE: current clamp, FALSE: voltage clamp.
void SetRecMode(bool currentClamp);
void ProcessSettings(uint8_t direction);
void SetDefaultSettings();
// The channel parameters of the configuration for the clamp.
void UpdateSettings();
// The title of the amplifier window's resistance read-out.
void UpdateRmembTitle();
// Stores the clamp's state with a new series; the settable answer.
extern bool FillStateAnswer;
bool FillState(int32_t seriesNumber);
// Initialises the two-electrode amplifier; the settable answer.
extern bool InitializeHardwareAnswer;
bool InitializeHardware(bool useHardware, bool atStart);
double GetVcelValue();
void MonitorLoop();
// Renames and enables the clamp's entries in an AD or DA channel list.
void UpdateAdcMenu(void* dialog, int32_t item, bool disable);
void UpdateDacMenu(void* dialog, int32_t item, bool disable);
// The clamp's own amplifier menu (installed, refreshed, removed) and the
// serial number shown in it.
void InstallMenu(bool enabled);
void UpdateMenu();
void ShutdownMenu();
void UpdateSerialNo();
// The clamp's gain list and scaling: the gain in A/V of a list entry (the
// settable answer), showing its gain item, its channel scaling, its
// current-clamp multiplier (settable) and its current-clamp units.
extern double EnumToGainAnswer, MultiplierAnswer;
double EnumToGain(int32_t entry);
void GainUpdate();
void UpdateAdcAndDacValues();
double GetMultiplier();
void ActivateCCGain();
// Binds the clamp's icon items of the amplifier window.
void FillIconProcs();

}  // namespace SivrDialog
