// Q9SwitchRange: the timed switch of the headstage's feedback resistor.
//
// A change to a higher current range plays a fixed sequence of 2020 samples
// at 10 us in one simultaneous output-and-input operation: the switch words
// of the test integrator, its injection capacitor and the feedback resistor
// stand at fixed positions of the command-port samples while the test DAC
// holds -6 V, so the headstage does not jump. The test DAC, the mux channel
// and the test-DAC routing are put back afterwards.
#pragma once

#include <cstdint>

namespace Q9SwitchRange {

inline constexpr int32_t kSamples = 2020;

extern int16_t SetBuffer[kSamples + 1];
extern int16_t IntBuffer[kSamples + 1];

// Switches the active board to range 0, 1 or 2 (others do nothing).
void NewRange(int32_t range);

void ModuleInit();

}  // namespace Q9SwitchRange
