// Q9Auto: the working data of the automatic compensations built so far: the
// C-fast lookup table of the active board.
#pragma once

#include "amplifier/q9core/Q9Types.h"

namespace Q9Auto {

extern Q9Types::Q9CFastTable CFastTable;
inline constexpr int32_t kDataArray = 4802;
extern int16_t DataArray[kDataArray];

// A short averaged reading of an ADC in volts: n + 12 samples (16..400) at
// 0.1 ms, the first ten and the last two left out; with the mux flag the
// monitor multiplexer is routed to the ADC and its offset corrected.
double Sample(int32_t adc, int32_t n, bool mux);

void ModuleInit();

}  // namespace Q9Auto
