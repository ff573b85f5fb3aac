// Qor9n (stand-in): the board switching's resynchronisation of the
// program-wide amplifier variables. Stand-in until amplifier control exists:
// it counts the calls and keeps the last flag.
#pragma once

#include <cstdint>

namespace Qor9n {

void Resync(bool all);
extern int32_t ResyncCalls;
extern bool LastResyncAll;

}  // namespace Qor9n
