// BravikQor9 (stand-in): the amplifier window's reset that the amplifier
// start-up calls. Stand-in until the amplifier window exists: it counts the
// calls.
#pragma once

#include <cstdint>

namespace BravikQor9 {

// Resets the panel state, the amplifier menus and the amplifier window.
void ResetQor9();
extern int32_t ResetCalls;

}  // namespace BravikQor9
