// Q9Auto: the working data of the automatic compensations built so far: the
// C-fast lookup table of the active board.
#pragma once

#include "amplifier/q9core/Q9Types.h"

namespace Q9Auto {

extern Q9Types::Q9CFastTable CFastTable;

void ModuleInit();

}  // namespace Q9Auto
