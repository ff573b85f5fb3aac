// Q9TestProbe: the reference gain-trim DAC of boards with board-version
// letter 'Y': the search for the DAC value that cancels the current step of
// a voltage step on the probe input (the model circuit at 10 MOhm driven by
// DAC 0), the usable span of the DAC, and its calibration (both stimulus
// ranges, stored in the scale record) or its test (the active range only).
// Results go to the reference-gain-trim block of the board's self-test
// record and the protocol. Main thread only; every procedure blocks.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9TestProbe {

// The fixture request; TRUE for Continue.
bool RequestRefGainTrimDac();
// "Please connect the Doven9/Doven10 Model Circuit and set the switch to
// the 0.5 GOhm position" with the board and selector of a multi-board unit;
// TRUE for Continue. The switch position is not checked by measurement.
bool Request500MOhmResistor();
// Both ranges (extended first), values stored; TRUE when both searches converged.
bool CalibrateRefGainTrimDac(Q9Protocol::Q9TestResults& results);
bool DoAdjustRefGainTrimDac(bool calibrate, Q9Protocol::Q9TestResults& results);
void AdjustOneRefGainTrimDac(bool extendedRange, bool store, bool& failed, Q9Protocol::Q9TestResults& results);
// The search; value is NaN until found. FALSE without the extended-stimulus
// option or when 100 steps do not converge.
bool AdjustRefGainTrimDac(bool verbose, double& value);
// right - left of the step response at DAC 3995 and at DAC 100.
void RefGainTrimDacMinMax(double& atHigh, double& atLow);
// One step of `amplitude` volts on the DAC; the means before (left) and
// after (right) the step at the ADC, in volts.
void RefGainTrimResponse(int32_t dac, int32_t adc, double amplitude, double& left, double& right);
void SetVrefX2(bool on);

void ModuleInit();

}  // namespace Q9TestProbe
