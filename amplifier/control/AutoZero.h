// AutoZero: nulls the pipette offset. With the pipette in the bath it finds
// the offset V0 at which the amplifier's current is zero and keeps it as a
// correction of the holding output. The model-9/10 amplifier uses its own
// pipette-offset DAC; the other kinds search V0 on the holding DAC while
// measuring the current input; the two-electrode clamp has no auto-zero.
#pragma once

#include <cstdint>

namespace AutoZero {

// V0 (holding units) and its DAC units are the program state's
// AutoZeroValue and AutoZeroDac (StimBase::State).
// The liquid-junction potential of the window's "Ljunc" item (kinds other than 0).
extern double LiquidJunction;

// The "AutoZero" button: the holding cancels the liquid-junction potential,
// then V0 is found.
void Compute();
// One step of the periodic search mode.
void Search();
// Recomputes the DAC units of V0 after a mode, range or settings change.
void Select();
// Applies an edited V0.
void Set();
// The step search: TRUE when it found the zero (V0 and its DAC units kept
// from before otherwise).
[[nodiscard]] bool DoCompute();

void ModuleInit();

}  // namespace AutoZero
