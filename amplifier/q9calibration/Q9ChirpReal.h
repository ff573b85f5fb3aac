// Q9ChirpReal: the chirp acquisition routed through the model-9/10
// amplifier: the test DAC and the mux ADC source are set first.
#pragma once

#include <cstdint>

namespace Q9ChirpReal {

// As ChirpReal::AcquireAverage (ChirpReal::AcquisitionFailed tells a failed
// acquisition from a clipped one).
[[nodiscard]] bool AcquireAverage(int32_t dac, int32_t adc, double amplitude, double& interval, int32_t n, int32_t cycles,
                    int32_t repeats, float* array, int32_t high, int16_t* buffer, int32_t bufferHigh, double& units,
                    bool testDac, int32_t muxSource);

void ModuleInit();

}  // namespace Q9ChirpReal
