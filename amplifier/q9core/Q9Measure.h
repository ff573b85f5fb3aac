// Q9Measure: the measurement toolkit of calibration and self-test run through
// the amplifier: each procedure routes the test DAC and the mux ADC of the
// active board first (the four-board routing), then measures.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Q9Measure {

void DataArrayInfo(Strings::CStr text);
// Gain from a DAC to an ADC at 0.1 ms per sample.
double Gain(int32_t dac, int32_t adc, double amplitude, bool testDac, int32_t muxSource);
void MeanAndRms(int32_t adc, double interval, int32_t count, double& mean, double& rms, int32_t muxSource);
// Exponential time constant of the square-wave response.
[[nodiscard]] bool TimeConstant(int32_t dac, int32_t adc, double amplitude, double interval, int32_t start, double& tau,
                                double& amplitudeRatio, double& baseRatio, bool testDac, int32_t muxSource);
void GainAndPhase(int32_t dac, int32_t adc, double amplitude, double interval, int32_t samplesPerPeriod,
                  int32_t periods, double& gain, double& phase, bool testDac, int32_t muxSource);
void RiseTime(int32_t dac, int32_t adc, double amplitude, double interval, double& gain, double& step1,
              double& step2, double& step3, bool testDac, int32_t muxSource);

void ModuleInit();

}  // namespace Q9Measure
