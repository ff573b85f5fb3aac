// AmplifierUpdates (stand-in): the amplifier operation that the I/O Control
// window's gain row calls after the user changed the current gain: showing
// the present gain in the amplifier window. Stand-in until the amplifier
// window provides it (then this file goes). The stand-in counts the calls.
#pragma once

#include <cstdint>

namespace Amplifier {

// Shows the present gain in the amplifier window.
void UpdateGain();

struct UpdateCounts {
  int32_t gain;
};
extern UpdateCounts Updates;

}  // namespace Amplifier
