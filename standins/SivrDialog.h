// SivrDialog (stand-in part): the operations of the two-electrode clamp's
// window that are not built yet: its menu, its window items and its
// hardware leak compensation.
// The clamp's records, front panel, start-up, configuration keys, channel
// scaling and state hooks are the real modules of amplifier/others
// (amplifier/others/SivrDialog.h). Every operation here records its call in
// StandinCalls; results are settable answers.
#pragma once

#include <cstdint>

namespace SivrDialog {

// Settable answers.
extern bool ExpandStimAnswer;   // result of HardLeakComp_ExpandStim

void ShowHideCompController();
bool HardLeakComp_ExpandStim(void* sequence);
void HardLeakComp_BeforeStim(void* descriptor, void* buffers);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t channel);
void HardLeakComp_GetDataScaler(void* trace, void* series, int32_t channel);
void HardLeakComp_GetScaleFactor(void* trace, void* series, int32_t channel, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
// The title of the amplifier window's resistance read-out.
void UpdateRmembTitle();
// The clamp's own amplifier menu (installed, refreshed, removed) and the
// serial number shown in it.
void InstallMenu(bool enabled);
void UpdateMenu();
void ShutdownMenu();
void UpdateSerialNo();
// The clamp's gain list: the gain in A/V of a list entry (the settable
// answer), showing its gain item, and its current-clamp units.
extern double EnumToGainAnswer;
double EnumToGain(int32_t entry);
void GainUpdate();
void ActivateCCGain();
// Binds the clamp's icon items of the amplifier window.
void FillIconProcs();
// The amplifier menu's variables cleared.
void ClearMenu();
}  // namespace SivrDialog

