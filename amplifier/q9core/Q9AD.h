// Q9AD: the amplifier core's view of the acquisition interface. Binds an
// amplifier kind to its interface kind, board-version letter and options,
// keeps the digital-bit limits of the amplifier layer and carries every
// command word of the model-9/10 boards to the board link.
#pragma once

#include <cstdint>

namespace Q9AD {

// Binds the amplifier kind (1 model-8 line, 2 model 9, 3 model 10, 4 model 10
// Plus, 5 model 10 USB, 6 two-electrode, other model 7) to its interface kind
// and options; closes the interface first.
void SetQorType(int32_t kind, int32_t interfaceKind);
// SetQorType, then opens the interface for the amplifier.
bool InitInterface(int32_t kind, int32_t interfaceKind, bool checkCrn14);
// Digital-bit limits of the interface kind, selector and timing board.
void SetInitParameters();
// The interface kind 1..4 as reported, any other as 0.
int32_t GetBoardType();
uint8_t SetBoardType(int32_t kind);
void Shutdown();
[[nodiscard]] bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau,
                                  double& sampleCorrection);

// One command word to the command port of the working state.
void SendByte(uint16_t word);

// Measuring wrappers: the four-board routing of the test DAC and the mux ADC
// is set first, then the interface operation runs.
// FALSE when the read failed (reported by the interface): the buffer holds
// no samples of it.
[[nodiscard]] bool Sample(int32_t adc, double& interval, int16_t* buffer, int32_t bufferHigh, int32_t count,
                          int32_t muxSource);
// FALSE when the acquisition failed (reported by the interface): the ADC
// buffers hold no response.
[[nodiscard]] bool StimAndSample(int32_t dac, int32_t adc, double& interval, int16_t* dacBuffer, int32_t dacBufferHigh,
                                 int16_t* adcBuffer, int32_t adcBufferHigh, int32_t count, bool testDac,
                                 int32_t muxSource);
[[nodiscard]] bool PolyStimAndSample(int32_t channels, int32_t samples, uint16_t trigger, const int16_t* dacList,
                                     const int16_t* adcList, double& interval, int16_t* const* dacBuffers,
                                     int16_t* const* adcBuffers);
void SetDacReal(int32_t dac, double volts, bool testDac);
void SetDac(int32_t dac, int32_t units, bool testDac);
// The input read with the multiplexer set to muxSource. ReadAdcReal: NaN
// when the read was refused; ReadAdc: FALSE then (reported by the front).
[[nodiscard]] double ReadAdcReal(int32_t adc, int32_t muxSource);
[[nodiscard]] bool ReadAdc(int32_t adc, int32_t muxSource, int32_t& value);

void ModuleInit();

}  // namespace Q9AD
