// Qor9n (stand-in): the amplifier's channel roles as far as the I/O Control
// window asks them. Stand-in until amplifier control exists; tests set the
// stimulus DACs.
#pragma once

#include <cstdint>

namespace Qor9n {

// TRUE when the DAC channel is a stimulus DAC of the amplifier.
bool IsStimDac(int32_t channel);
// Bit n set: DAC channel n is a stimulus DAC (none until set).
void SetStimDacs(uint16_t channels);

}  // namespace Qor9n
