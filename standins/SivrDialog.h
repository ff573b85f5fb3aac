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

bool HardLeakComp_ExpandStim(void* sequence);
void HardLeakComp_BeforeStim(void* descriptor, void* buffers);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t channel);
void HardLeakComp_GetDataScaler(void* trace, void* series, int32_t channel);
void HardLeakComp_GetScaleFactor(void* trace, void* series, int32_t channel, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
}  // namespace SivrDialog

