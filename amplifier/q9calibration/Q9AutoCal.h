// Q9AutoCal: the automatic calibration of the model-9/10 amplifier: the
// calibration sequence of a board in the normal and the extended stimulus
// range, its steps (mux amplifier and stimulus-DAC gains, the leak
// conductance that doubles as the head-stage check, the voltage-clamp
// stimulus zero, the probe offsets, the pipette-offset DAC, the V-mon x100
// option, the automatic pipette offsets per range), the external gain
// correction factors, and the step toolkit the steps share: the run's first-fault state, the stimulus
// scaler of the extended range, the adaptive gain measurement, DAC clamps,
// the test-integrator wait, the probe-offset search, the abort check and
// the error alert.
//
// First fault: a step that finds a fault writes its short message into
// TestIO::ErrorText and sets Error only while Error is still FALSE (Fault),
// so the text names the first fault of a run; its longer report line is
// written regardless. Reports go through TestIO (only while test output is
// on). Main thread only.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Q9Protocol.h"
#include "amplifier/q9core/Q9Scale.h"
#include "base/Strings.h"

namespace Q9AutoCal {

extern bool Error;
extern double CGainCorrection1pF, CGainCorrection10pF;

// The first-fault rule.
void Fault(Strings::CStr text);

// 1 unless the extended stimulus range is being calibrated: then 1 / its
// factor (0.2).
double StimScaler();
// Gain of the stimulus DAC to the mux ADC, divided by the mux amplifier's
// gain, measured at an amplitude that gives a response of about 5 V at the
// gain found so far. At most kAutoGainMeasurements measurements: a path that
// never settles is a fault ("Gain measurement did not settle.") and the last
// gain is answered.
inline constexpr int32_t kAutoGainMeasurements = 10;
double AutoGain(double estimate);
// The value clamped to 0..4095 (0..255), rounded, written back and answered.
int32_t Dac12Val(double& x);
int32_t Dac8Val(double& x);
// TRUE when the operator asked to abort (run control without waiting);
// the error text becomes "Aborted".
bool DoAbort();
// "Calibration failed - " and the error text in an alert with an OK button.
int32_t ErrorAlert();
// Waits up to 10 s (the subsystem's clock) for the test integrator (mux
// channel 4) to read 2 V or less.
void WaitForIntegrator();
// Zeroes the probe offset of the present current range against the mux
// ADC's own zero; answers the DAC value (0..4095, clipped with a report),
// -1 when a read failed (the calibration then fails with the interface's
// report).
int32_t SimpleProbeOffset();

// ---- the calibration sequence ----
// The mux offset of the run (volts, channel 5 with the test DAC at 0).
extern double MuxOffset;

// The complete calibration of the normal stimulus range from nominal values;
// TRUE when no step of this run found a fault (the run starts with Error
// and its text clear). `hf` receives the HF calibration results
// of the medium and high range (their MaxDev are the limits).
bool CalibAll_NoVrefX2(Q9Protocol::Q9HFCalResults& hf);
// The extended stimulus range, from the record the normal run left; TRUE at
// once on boards without the option.
bool Calib_VrefX2();
// The steps without HF; with askOnHeadstage a fault up to the leak
// conductance ends the run with the head-stage alert.
bool DoCalibrateNoHF(bool askOnHeadstage);
// Title/board/selector[/Ext][_suffix], cut at 15 characters, into the
// record's identification.
void SetATag(Strings::CStr suffix);
// factor < 0.8 or > 1.2 (not a number counts as wrong).
bool WrongFactor(int32_t index);
void ResetFactors();
// The factor dialog; TRUE when valid factors were entered.
bool EditFactors();
// Divides the range's gain-trim DAC value by its external factor when the
// result stays within 1..4093.999999999999.
void FixGain(int32_t range);

// ---- the steps ----
bool InitialSetup();
void GLeak();
void StimScale();
void VCStimOffsets();
// The current-clamp stimulus offsets (Q9CCTest::CCStimOffsets).
bool CCStimOffsets();
void ProbeOffset();
void VpOffset();
void VmonGainAndOffset();
// Automatic pipette offset of each current range into the record.
bool VpOffsets(bool freezeFirst, bool useStored);

// ---- series conductance, Rs compensation and fraction, filters ----
// The G-series constant and the factors of its range-switch settings from
// the C-slow time constants of neighbouring settings.
void GSeries();
// The Rs-compensation constant (the current-monitor gain over the Rs path's
// gain at full DAC) and its range switch's factor; not on boards with the
// reference gain trim.
void RsComp();
// The Rs-fraction constant: the fraction DAC code that shortens the C-slow
// time constant to a tenth, over 0.9.
void RsFraction();
// The -3 dB frequencies of the filter-1 settings (0..3, 0..2 on boards with
// the reference gain trim); answers the last setting measured.
int32_t F1Bandwidth();
// Filter 2: its circuit kind, the offset DAC values of the current (and,
// with the extended stimulus range, the voltage) monitor and the DAC units
// per Hz of its two sections.
void Filter2();
// The headstage's kind from its feedback resistors: 0 (none found or out of
// range), 7 or 9. No command calls it.
int32_t QORProbeType();

// ---- the capacitance paths: C-fast 1 and 2, C-slow, injection capacitors ----
// Each writes its constant and its range-switch table into the record; a
// gain too low, or a result that is not finite (or zero where the panel
// divides by it), is a fault under the first-fault rule and the record keeps
// the values it had. Gains measured through the mux amplifier enter the
// constants as the record's MuxAmpGain (TestAdcGain) corrects them, so the
// stimulus-DAC gain and the DAC units of a table come out in the same terms.
// C-fast 1: the amplitude constant (CFastFactor) and CFast1Table.
void CFast1();
// C-fast 2: CFast2Table (both amplitudes share the constant).
void CFast2();
// C-slow: the constant (CSlowFactor) and CSlowTable.
void CSlow();
// The injection capacitors (InjectionCaps[1..3]) and the fixed low-range
// block they are measured in.
void InjectionCapacitors();
// The 1 pF and 10 pF test capacitors (farads) through the test ramp, the
// 1 pF one at factor x the normal amplitude.
void MeasureCapacitors(double& c1, double& c10, double factor);
// Orders settings 1..LastSegment of an additive table by their DAC units,
// reports the largest step between neighbours when the DAC cannot bridge it,
// and drops the upper setting of the smallest step while that step is below
// half the DAC's range; setting 0 stays. No command calls it.
void EditAddLin(Q9Scale::Q9OffsetTable& table);
// ---- the HF compensation (Q9CalHF) ----
// The sequence's HF part: its report heading and, while the tests are on,
// FullHFCompensation.
void HFCalibration(Q9Protocol::Q9HFCalResults& hf);
// While no step has failed: the full HF calibration of the medium and high
// range (a failure sets Error), then the probe offsets again; the results
// are reported in any case. Answers NOT Error.
[[nodiscard]] bool FullHFCompensation(Q9Protocol::Q9HFCalResults& hf);
// The main component alone of the medium and the high range ("...
// unsuccessful!" sets Error); answers the last range handled.
int32_t QuickHFCompensation();

// ---- calibrations of a loaded scale file (no menu command calls them) ----
// The user loads a scale file; the main HF component of the medium and high
// range and the probe offsets are measured into it, and the user saves it.
// TRUE when both measurements succeeded and the record was saved.
bool QuickCalibration();
// The user loads a scale file; the steps without HF run on it (a loaded
// headstage ends them with the head-stage alert), keeping the loaded HF
// values of the medium and high range, and the user saves it. A failed run
// says "Calibration failed!" and saves nothing (unless the extended C-fast
// range is forced). TRUE when the steps succeeded and the record was saved.
bool CalibrateNoHF();

void InitModule();
void ModuleInit();

}  // namespace Q9AutoCal
