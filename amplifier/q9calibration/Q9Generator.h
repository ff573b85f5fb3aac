// Q9Generator: three acquisitions of the model-9/10 self-test beside the
// measuring toolkit: the gain of an integrating path measured with a square
// wave (its response is a triangle), the interactive test signal with its
// trigger pulse, and the time course of a path while an amplifier switch is
// thrown by a command word latched at a chosen sample. Each blocks for its
// acquisition; main thread only.
#pragma once

#include <cstdint>

namespace Q9Generator {

extern int32_t GeneratorDac, GeneratorTrigDac;  // -1: none
inline constexpr int32_t kGenArray = 16000;
extern int16_t GenArray[kGenArray];  // 0..7999 signal (then the second input slot), 8000.. trigger

// Slope of the response (V/s) per volt of stimulus; 1e-10 for amplitude 0;
// NaN when the acquisition failed (the interface reported it).
double TriangleGain(int32_t dac, int32_t adc, double amplitude);
// Two square periods of n points (n + 1 acquired, the last one 0) on the
// signal DAC with a 5 V trigger sample shortly before the second period on
// the trigger DAC (its absolute value), sampled twice on the ADC at half the
// rate; the first slot into the caller's buffer. FALSE when the
// acquisition failed (the interface reported it): the buffer holds nothing.
[[nodiscard]] bool StimAndSample(int32_t signalDac, int32_t triggerDac, int32_t adc, double amplitude, double interval, int32_t n,
                                 int16_t* buffer, int32_t high);
// Halts the interface and sets the generator's DACs to 0.
void Stop();
// Samples the ADC while the amplifier command port plays the word
// (data OR 0xC000) + address x 256 at every sample but the strobe sample,
// which has bit 14 clear, so that the board latches the word there. FALSE
// when the acquisition failed (the interface reported it): the buffer then
// holds the words played, no response.
[[nodiscard]] bool SwitchTimeCourse(int32_t address, int32_t strobeIndex, int32_t data, int32_t adc,
                                    double interval, int32_t n, int16_t* buffer, int32_t high);

void InitModule();
void ModuleInit();

}  // namespace Q9Generator
