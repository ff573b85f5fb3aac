// Q9Panel: the front panel of the model-9/10 amplifier (the part built so
// far): the board's reference-gain-trim option and the default working state.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"

namespace Q9Panel {

// The board (version 'Y') uses DAC 23 and switch 38 bit 1 for the reference
// gain trim instead of the Rs compensation.
bool HasRefGainTrim();

// Fills a state record with its defaults, keeping the arguments' fields
// (board, EEPROM kind, selector position and the options given), then its
// derived fields and channel assignment.
void InitializeState(Q9Types::Q9StateRecord& record, uint8_t board, uint8_t eepromKind, uint8_t selector, bool vrefX2,
                     bool cfastHigh, bool refGainTrimOn);
// The working state's defaults for the arguments.
void GetDefaultState(uint8_t board, uint8_t eepromKind, uint8_t selector, bool vrefX2, bool cfastHigh,
                     bool refGainTrimOn);
void FillDerivedFields(Q9Types::Q9StateRecord& record);
// Channel assignment and amplifier kind of a record from its board-version letter.
void FillAdcAndDac(Q9Types::Q9StateRecord& record);
// Makes a board (0 .. Q9Boards - 1) active, swapping its stored state in;
// 8 latches no board; other numbers do nothing.
void SetQ9Board(int32_t board);
// The mux ADC through interface input 7 (15 for a second rack): model 10
// USB only; otherwise the mapping is removed.
void MapMuxAdc(bool on);
// Latches the active board for EEPROM access.
void InitEEPROMReadPort();
bool IsQuadro();
// The clipping bits of the interface, one per board (reads right after a
// latch switch return the previous set).
uint16_t ReadClipping();
bool IsClipping();
// Activates a probe-selector position (0: none); a changed position gets its
// channel assignment, and the mux channel carries over.
void SetSelector(int32_t position);

// ---- range, gain, filters (the part built so far) ----

// value x factor as a DAC value of 8 or 12 bits, clipped; a clipped value is
// written back.
uint16_t DacValue(int32_t bits, double& value, double factor);
// Output-gain factor of an index 0..5 times the range gain (error 25 and 0
// outside the tables).
double GetCurrentGain(int32_t range, int32_t index);
void SetGain(int32_t index);            // output gain x1, x2, x4, x10, x20, x40
void SetFilter1(int32_t setting);       // 0..3
void SetF2Source(int32_t source);       // 0..2
void SetFilter2Dacs(double& frequency, int32_t responseKind);
// The frequencies (Hz) filter 2's two sections take when SetFilter2Dacs
// sets `frequency` on a board of the filter-2 design `filter2Kind` whose
// calibration record is `scale`: the section DACs' whole codes over that
// calibration's factors. FALSE for a response kind without section DACs
// or codes of 0.
bool Filter2SectionFrequencies(const Q9Scale::Q9ScaleRecord& scale, double frequency, int32_t responseKind,
                               int32_t filter2Kind, double& section1, double& section2);
void SetMux(int32_t channel);
void SetMuxGain(bool on);
void SetProbeOffset(uint16_t value);
// Current range 0 low, 1 medium, 2 high with everything that depends on it;
// a change to a higher range goes through the timed range switch while the
// interface is up.
void SetRange(int32_t range);
// ---- holding path pieces ----
// The holding potential (volts; amperes through SetCCIHold in current
// clamp) on the stimulus DAC; the value applied is written back.
void DoVHold(double& value);
void SetVHold(double volts);
int16_t GetStimDacOffset();
void DoStimScale(double& scale);
int32_t SetStimScale(double scale);
void SetVpOffset(double volts);
void SetStimFilter(bool on);
// Test-integrator range 0, 2 or 3 (1 and above 3: error 25) and test-DAC
// routing 0..4 (0 open, 1 probe output, 2 output amplifier, 3 external
// stimulus source, 4 test-integrator path).
void SetTestRange(int32_t range);
void SetTestDacPath(int32_t path);
// The negated mux-ADC offset of the calibration, ADC units.
int16_t GetMuxAdcOffset();
void SetTestDacOut(bool on);
void SetQTestDac(bool on);
void SetQMuxAdc(int32_t source);

void SetVLiquidJunction(double volts);
void SetVrefX2(bool on);
void SetVmonX100(bool on);
void SetBathSense(bool on);
void SetCCSpeed(int32_t speed);
void SetF2Frequency(double hz);
void SetF2Response(int32_t kind);  // 0..4
// Filter 2 on the voltage monitor (responses 3 and 4).
void SetVmonFilter(double hz);
// Filter 2 chosen so that filters 1 and 2 together give the target bandwidth.
void SetF2Bandwidth(double target);
// External stimulus path 0 off, 1 test DAC (multi-board units), 2 stimulus
// scale; answers the path in effect.
int32_t SetExtStimPath(double scale, int32_t path);
// 1000 x the injection capacitance of the test range.
double RealTestGain();
// Routes an external signal through filter 2 and the mux (channel 11).
void SetExternalFilterPath(bool on);
// Toggles the extended stimulus range (and with it the extended C-fast
// range); reload loads the calibration of the new range while the interface
// is up. FALSE when it failed: the state is then not sent.
[[nodiscard]] bool ToggleVrefX2(bool (*reload)());
// ---- the whole state ----
// Identity and option fields of the working record from Q9Base.
void CopyQ9BaseFields();
// Sends every setting of the working record, then plays the command cache.
void LoadTheState();
// Routes test DAC and mux ADC back to rest and plays the command cache.
void Flush();
// Defaults, keeping the user's values, then the state is sent.
void Reset();
// ---- recording mode and current clamp ----
void SetMode(int32_t mode);  // 0 test, 1 voltage clamp, 2 current clamp
void SetCCRange(int32_t range, bool setHold);
void SetCCGain(int32_t gain);
// The current-clamp offset DAC (12 bits) of the present CC gain, kept in the calibration.
void SetCCOffset(uint16_t value);
double GetCCStimScale();
int32_t SetCCStimScale(double scale);
void SetCCIHold(double ampere);
void SetCCCFast(bool on);
void SetCCTrackHold(double volts);
void SetCCTrackTau(int32_t index);
// Mode-switch templates: the command words of a switch, recorded in the
// command cache and copied into a digital-output template so that the
// recorded words' switch sample lands on the offset. A refused template
// leaves no recorded word in the cache.
bool MakeCCModeSwitchTemplate(int16_t* templ, int32_t offset, int32_t length, Strings::Str message);
bool MakeVCModeSwitchTemplate(int16_t* templ, int32_t offset, int32_t length, Strings::Str message);
// Both C-fast components (0.6 pF less on the hardware in current clamp).
void SetCFast(double c1, double c2);

// ---- compensations ----
void SetRsOn(bool on);
void SetRsValue(double ohm);
void SetRsFraction(double fraction);
void SetRsCorrection(double fraction, double prediction, bool predictionOn);
void SetRsComp(double fraction);
void SetRsSlow(bool on);
int32_t GetRsMode(double tau);
// Rs speed mode 0 off, 1 slow, 2 10 us, 3 2 us, 4 5 us, with its filter 1
// and fraction limit.
void SetRsMode(int32_t mode);
// Effective C-fast time constant tau x C2 / (C1 + C2), 0 without C-fast.
double GetCFastTauReal(double c1, double c2, double tau);
void SetCFastTauReal(double seconds);
void SetCFastTot(double farad);
// Toggles the extended C-fast range and re-applies C-fast and C-slow.
void ToggleCFastRange();
void SetGLeak(double siemens);
void SetCFast1(double farad);
void SetCFast2(double farad);
void SetCFastTau(double seconds);
void SetCFastHigh(bool on);
void SetCSlowRange(int32_t range);  // 0 off, 1 30 pF, 2 100 pF, 3 1000 pF
void SetCSlow(double farad);
void SetGSeries(double siemens);
void MinimumCSlow(int32_t range, double& cslow, double& gseries);
void SetRefGainTrim(bool on, int32_t value);
// 5 in the extended stimulus range, else 1.
double Get_VrefX2_Factor(bool on);

// Latches a board (8: none) for the command words; plays the command cache
// first so that pending words reach the previous board.
void SetQ9BoardLatch(int32_t board);
void StartClippingSkipCount(int32_t board);

// The index of a board within its rack.
int32_t GetBoardToSet(int32_t board);
// The boards of the latched rack.
int32_t GetActiveQ9Boards();

void InitModule();
void ModuleInit();

}  // namespace Q9Panel
