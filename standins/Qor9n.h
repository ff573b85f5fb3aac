// Qor9n (stand-in): the board switching's resynchronisation of the
// program-wide amplifier variables. Stand-in until amplifier control exists:
// it does nothing.
#pragma once

namespace Qor9n {

// Reloads the program-wide amplifier values from the active board.
void Resync(bool full);

}  // namespace Qor9n
