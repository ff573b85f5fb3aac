// AmplifierUpdates (stand-in): the amplifier operations that the I/O Control
// window's parameter rows call after the user changed the current gain, the
// holding value or the electrode area. Stand-in until amplifier control
// exists (the real module provides these procedures in namespace Amplifier;
// this file then goes). The stand-in counts the calls.
#pragma once

#include <cstdint>

namespace Amplifier {

// Shows the present gain in the amplifier window.
void UpdateGain();
// Applies the holding value of the present mode to the stimulus DAC and the
// amplifier state.
void SetVHold();
// Takes over a changed electrode area.
void UpdateElectrodeArea();

struct UpdateCounts {
  int32_t gain, vHold, electrodeArea;
};
extern UpdateCounts Updates;

}  // namespace Amplifier
