// Qor9nImon (stand-in): the amplifier-control answer the stimulus validator
// asks about the amplifier's current-monitor input. Stand-in until amplifier
// control says which AD channel records the current monitor; the answer is
// settable for tests. The rest of Qor9n is the real module in
// amplifier/control.
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
}

namespace Qor9n {

// The AD number of the amplifier's current monitor (0; -1: none).
extern int32_t ImonAdc;
// The channel records the amplifier's current monitor (analog input ImonAdc).
bool IsImonAdc(const Stim::ChannelRecord* channel);

}  // namespace Qor9n
