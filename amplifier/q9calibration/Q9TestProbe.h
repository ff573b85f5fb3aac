// Q9TestProbe: the probe (headstage) tests of one board and probe-selector
// position and the operator requests around them.
//
// Operator requests: the model circuit at its 10 MOhm or 0.5 GOhm position,
// or nothing on the probe and its input shielded. Each is a choice alert
// (Abort, Continue) that is repeated with an explanation until the switch
// position, measured as the gain from the stimulus DAC to the current
// monitor (Doven9_SwitchGain: at least 3 the 10 MOhm position, 0.05 to 3
// the 0.5 GOhm position, below 0.24 nothing connected), matches, or the
// operator aborts.
//
// The probe test (All): the input path with the 10 MOhm resistor (and the
// model-7-probe check), common-mode rejection, the offsets of the three
// current ranges, the probe output, the 1 pF and 10 pF test capacitors per
// range, the current noise per range (MeasureNoise: a chirp transfer
// function of the range's current path, then 50 averaged spectra of the
// current monitor referred to the input, reduced to four bands), and on
// boards with the reference gain trim its test. Results go to the probe
// block of the board's self-test record and, line by line, to the protocol.
//
// The reference gain-trim DAC of boards with board-version letter 'Y': the
// search for the DAC value that cancels the current step of a voltage step
// on the probe input (the model circuit at 10 MOhm driven by DAC 0), the
// usable span of the DAC, and its calibration (both stimulus ranges, stored
// in the scale record) or its test (the active range only).
//
// Main thread only; every procedure blocks.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/NoiseDensityReal.h"
#include "amplifier/q9calibration/Q9Protocol.h"
#include "base/Strings.h"

namespace Q9TestProbe {

// ---- operator requests ----

// " (" board ". amplifier" on a multi-board unit, ", " or " (" position
// ". probe" with a probe selector, ")" when anything was added.
void AppendID(Strings::Str text);
// "Doven10" on model 10 and later, else "Doven9".
void Append_Doven9_Name(Strings::Str text);
// The gain from the stimulus DAC to the current monitor with a 1 V square
// wave (hardware initialised first).
double Doven9_SwitchGain();
bool NothingConnected();
// TRUE when the model circuit is at 10 MOhm (measured); with allowCancel a
// failed check offers Cancel, which accepts unchecked. FALSE: Abort.
bool DoRequest10MOhmResistor(bool allowCancel);
bool Request10MOhmResistor();
bool Request500MOhmResistor();
// TRUE when the probe (or with allProbes every probe) is free; with
// announceModelCircuit the text says the model circuit comes next.
bool RequestRemoveAndShield(bool announceModelCircuit, bool allProbes);

// ---- the probe test ----

// The whole probe test of the active board and position; TRUE when every
// range was measured, nothing was aborted and the input check passed.
bool All(Q9Protocol::Q9TestResults& results, bool qor7Probe, bool measureInput, bool requestResistor,
         bool allowCancel);
// The probe output at 0 V and 5 V of the stimulus DAC and the difference.
void ProbeOut(Q9Protocol::Q9TestResults& results);
// The square-wave gain (volts per volt) of a path, 1200 points at interval.
double MeasureGain(int32_t dac, int32_t adc, double interval, double amplitude, bool testDacRouting,
                   int32_t muxRouting);
// Zeroes the mux reading with the pipette-offset DAC.
void DoAutoVpOffset();
// HF compensation, gain trim, probe offset and the time-constant network
// neutral.
void SetDefaultHFComp();

// ---- the noise spectra ----

// The current noise of one range (0 low, 1 medium, 2 high) into the four
// band values of the range in the record, written to the protocol; scale
// converts volts at the current monitor into the noise unit. Nothing is
// stored when the operator aborts.
void MeasureNoise(int32_t range, double scale, bool waitForOperator, Q9Protocol::Q9TestResults& results);
// TRUE when every sample lies within bound of their mean (truncated), the
// bounds clipped to +-8192.
bool InBounds(const int16_t* samples, int32_t count, int32_t bound);
// The mean of count compressed values from first on.
double AvgSpectrum(const NoiseDensityReal::CompressedSpectrum& spectrum, int32_t first, int32_t count);
// The compressed spectrum of the last MeasureNoise.
const NoiseDensityReal::CompressedSpectrum& LastSpectrum();

// ---- the reference gain-trim DAC ----

// The fixture request; TRUE for Continue.
bool RequestRefGainTrimDac();
// Both ranges (extended first), values stored; TRUE when both searches converged.
bool CalibrateRefGainTrimDac(Q9Protocol::Q9TestResults& results);
[[nodiscard]] bool DoAdjustRefGainTrimDac(bool calibrate, Q9Protocol::Q9TestResults& results);
void AdjustOneRefGainTrimDac(bool extendedRange, bool store, bool& failed, Q9Protocol::Q9TestResults& results);
// The search; value is NaN until found. FALSE without the extended-stimulus
// option or when 100 steps do not converge.
bool AdjustRefGainTrimDac(bool verbose, double& value);
// right - left of the step response at DAC 3995 and at DAC 100.
void RefGainTrimDacMinMax(double& atHigh, double& atLow);
// One step of `amplitude` volts on the DAC; the means before (left) and
// after (right) the step at the ADC, in volts.
void RefGainTrimResponse(int32_t dac, int32_t adc, double amplitude, double& left, double& right);
// Switches the stimulus range, reloading its scale record; FALSE (after
// the alert) when the record failed to load.
bool SetVrefX2(bool on);

void ModuleInit();

}  // namespace Q9TestProbe
