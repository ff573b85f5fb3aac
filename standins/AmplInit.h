// AmplInit (stand-in): the amplifier control's resynchronisation of the
// amplifier window after a calibration step. Stand-in until amplifier
// control exists: it does nothing.
#pragma once

namespace AmplInit {

void Sync_GUI_ToAmplifier();

}  // namespace AmplInit
