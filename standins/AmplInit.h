// AmplInit (stand-in): the amplifier control's resynchronisation of the
// amplifier window after a calibration step. Stand-in until amplifier
// control exists: it counts the calls.
#pragma once

#include <cstdint>

namespace AmplInit {

void Sync_GUI_ToAmplifier();
extern int32_t SyncCalls;

}  // namespace AmplInit
