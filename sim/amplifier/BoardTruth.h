// BoardTruth: the true calibration constants of a simulated model-9/10
// board, in the units of the scale record, so that a calibration run on the
// board model can be checked against what it should find.
//
// Nominal() holds the values the scale record starts from
// (Q9Scale::LoadDefaults); Offset() departs from them by a settable
// fraction (gains and constants) and a number of DAC units (zeros), each
// in its own direction. Apply() turns the constants into the board model's
// circuit values (BoardSim::Board) and installs the zeros and the
// headstage load that BoardSim reads through Of():
//   - the stimulus DAC's own zero (vcStimZero, DAC units) shifts the
//     stimulus input of every channel;
//   - every constant is the circuit's own: the mux amplifier (muxGain,
//     muxOffset) acts only on what the multiplexer shows, so a constant
//     measured through it is that reading over the mux amplifier's gain;
//   - the stimulus DAC drives the reference (the command) at stimDacGain
//     volts per DAC volt;
//   - the pipette-offset DAC's zero (vpOffsetZero) and its scale
//     (vpOffsetScale, DAC units per volt at the reference) set the
//     reference channel 0; with the stimulus DAC's zero they set the
//     pipette potential too (mux 6 and the current into the probe's input);
//   - the probe offset (volts) shows on mux channel 6 as -offset / 1.33,
//     so the Vp-offset zero that cancels it lies offset x vpOffsetScale
//     below vpOffsetZero;
//   - the voltage monitor (BoardSim's V-mon input) shows the stimulus at
//     gain 0.1, or 0.1 / vmonX100Factor with the x100 switch on (register
//     33 bit 0), shifted down by vmonX100Offset;
//   - with the external stimulus source selected (register 32 bit 0) the
//     reference channel 0 adds the test input x (zero DAC - stimScaleZero)
//     x scale DAC / (stimScaleK x 255 x 255), so that the scaler at (0, 255)
//     has the gain -stimScaleZero / (stimScaleK x 255);
//   - the probe-offset DAC's code of no offset (probeOffsetDacZero) is
//     BoardSim's probeOffsetZero: outside current clamp mux channel 14
//     shows (probe-offset DAC - that code) x 2 mV, and mux 7 the DAC's
//     offset, both zero at that code;
//   - the current-clamp zeros go to the board's CC circuit (CCSim): on a
//     true-CC board, in current clamp, mux channel 14 shows (CC offset DAC -
//     the CC gain's zero) x 0.15 mV; on an old-CC board the CC stimulus
//     starts from the stimulus DAC less oldCCStimZero;
//   - a loaded headstage (a cell left on the probe) takes 70 % of the
//     leak-conductance injection seen on channel 14;
//   - the C-slow time constant (CapPath) at G-series DAC d and a switch
//     setting of factor F (gSeriesFactors, setting 1 the unit) is
//     10 x gSeries / (d x F) at the C-slow DAC value cSlow / 10 (no switch
//     bits), and scales with the capacitance the C-slow stage sets (as
//     cSlow / 10 over its DAC value and switch units); the Rs-fraction
//     DAC's code of the whole fraction is rsFraction;
//   - the Rs compensation adds to the reference channel 0 the current
//     monitor x -4095 / rsComp at full DAC (x rsRangeFactor with the range
//     switch), without feed-through of the test input;
//   - filter 1's setting i has, with the probe's own poles, its -3 dB
//     frequency at f1Bandwidth[i] (its corner is found for the board's Q);
//   - filter 2's sections have their corners at DAC code / f2Section1 and
//     / f2Section2 (high Q on), and the current monitor (BoardSim's I-mon
//     input) reads the mux ADC's zero with the filter-2 offset DAC at
//     f2OffsetImon and filter 2 fed from the mux at channel 5; with filter 2
//     on the voltage monitor (register 44 bit 2, the current monitor's
//     bypass register 29 bit 1) the V-mon output loses (offset DAC -
//     f2OffsetVmon) / 128 x the board's f2OffsetSpan;
//   - the capacitance compensation (CapPath): the C-fast stage's gain per
//     DAC unit is the command per stimulus-DAC volt / cFastAmp, for both
//     amplitude DACs and for each range-switch bit's cFast1Bits or
//     cFast2Bits units, without feed-through; the C-slow stage divides:
//     its gain is cSlow x the command per stimulus-DAC volt / (DAC 20 + the
//     cSlowBits of its switch bits), inverted; the injection capacitors
//     are cInj1pF, cInj10pF and the small one, 0.319 x cInj1pF (the
//     capacitors' design ratio). Channel 14 shows the test ramp's current
//     through the 1 pF or 10 pF capacitor (see BoardSim.h);
//   - each current range's HF poles set the probe's HF response (HfSim).
// Boards without installed truth (the default) behave as BoardSim alone.
// Not thread-safe: used by BoardSim under the interface simulator's lock.
#pragma once

#include <cstdint>

namespace BoardTruth {

struct Truth {
  bool installed = false;
  double muxGain = 1.0;        // mux amplifier (scale record TestAdcGain)
  double muxOffset = 0.0;      // V at the mux output
  double stimDacGain = 0.1;    // stimulus DAC to the reference, V/V (StimDacScale)
  // the extended stimulus range (register 29 bit 3) multiplies the command
  // per stimulus-DAC volt by this: the program's extended-range factor
  // (Q9Panel::Get_VrefX2_Factor), so that the stimulus-DAC gain reads 0.5
  // there and the calibration's amplitudes of a fifth keep their responses
  double vrefX2 = 5.0;
  double vcStimZero = 0;       // DAC units that zero the stimulus (StimDacOffsetVC)
  double vpOffsetZero = 2048;  // Vp-offset DAC code of no offset (VpOffsetZero)
  double vpOffsetScale = 10240;  // Vp-offset DAC units per volt at the reference (VpOffsetScale)
  double gLeak = 409.6;        // leak-conductance constant (GLeakFactor)
  double gLeakX10 = 10.0;      // the G-leak range switch's factor (GLeakTable.Gains[1])
  double probeOffset = 0.0;    // V
  double probeOffsetDacZero = 2048;  // probe-offset DAC code of no offset (ProbeOffsetDac)
  double stimScaleZero = 128;  // external stimulus scaler's zero DAC value (StimScaleOffset)
  double stimScaleK = -10;     // its scale constant (StimScaleFactor)
  double vmonX100Factor = 0.01;  // 0.1 / the V-mon gain with x100 on (VmonX100Factor)
  double vmonX100Offset = 0.0;   // V-mon reading with x100 off less with it on (VmonX100Offset)
  bool headstageLoaded = false;  // something left connected to the probe
  // ---- current clamp ----
  // CC offset DAC code of no current per CC gain (CCOffsetDacs); the
  // current-clamp offset shows on channel 14 at 0.15 mV per DAC unit
  double ccOffsetZeros[4] = {2048, 2048, 2048, 2048};
  // the old CC amplifier's stimulus-DAC zero in DAC units (the old-style
  // StimDacOffsetsCC of the scales x1 and x10)
  double oldCCStimZero = 0;

  // ---- series conductance, Rs compensation and fraction, filters 1 and 2 ----
  // G-series constant (GSeriesFactor) and the factors of the settings of
  // the switch words 7, 3, 1, 0 (GSeriesTable.Gains; setting 1 is the unit)
  double gSeries = 0.41;
  double gSeriesFactors[4] = {0.3, 1, 10, 100};
  // Rs-compensation constant (RsFactor) and its range switch's factor
  // (RsTable.Gains[1])
  double rsComp = 20500;
  double rsRangeFactor = 10;
  // Rs-fraction constant (RsFractionFactor): the code of the whole fraction
  double rsFraction = 171.85;
  // -3 dB frequencies of filter-1 settings 0..3 through the probe, Hz
  // (Filter1Bandwidths): those of the healthy board's filters behind its
  // probe's nominal poles
  double f1Bandwidth[4] = {117300, 46000, 13800, 45400};
  // filter-2 sections with high Q, DAC units per Hz (Filter2[1].Part1Factor,
  // Part2Factor), and the offset DAC code that zeroes the current monitor
  // (Filter2OffsetDac)
  double f2Section1 = 0.01, f2Section2 = 0.01;
  double f2OffsetImon = 26;
  double f2OffsetVmon = 26;  // the same for the voltage monitor (Filter2OffsetDac2)

  // ---- capacitance compensation: C-fast, C-slow, injection capacitors ----
  // C-fast amplitude constant (CFastFactor): DAC units per unit of C-fast
  // gain, the compensation voltage per command volt; both amplitude DACs
  double cFastAmp = 170.667;
  // DAC units each range-switch bit of C-fast 1 and 2 adds (the tables'
  // Offsets are the sums of the bits of their Switches)
  double cFast1Bits[3] = {200, 400, 800};
  double cFast2Bits[4] = {200, 400, 800, 1600};
  // C-slow constant (CSlowFactor): the C-slow stage's gain (compensation
  // volts per command volt) times the DAC units it is set to, and the DAC
  // units of its five range-switch bits
  double cSlow = 10000;
  double cSlowBits[5] = {2048, 4096, 8192, 16384, 32768};
  // injection capacitors, farads (InjectionCaps[2], [3]; [1] is 0.319 x
  // the 1 pF one)
  double cInj1pF = 1e-12;
  double cInj10pF = 1e-11;
  // CC offset DAC code of no current (CCOffsetDacs, the same for every CC
  // gain here); the current-clamp offset shows on channel 14 at 0.15 mV
  // per DAC unit
  double ccOffsetZero = 2048;
  // HF compensation: each current range's probe response (low, medium,
  // high; HfSim::Range): its main pole and its fast and slow tails, which
  // fix the six HF DAC values that flatten the range (HfSim::Best)
  double hfMainTau[3] = {8e-6, 400e-6, 1.32e-3};
  double hfFastTau[3] = {30e-6, 130e-6, 150e-6}, hfFastAmp[3] = {0.1, 0.25, 0.2};
  double hfSlowTau[3] = {400e-6, 2.5e-3, 6e-3}, hfSlowAmp[3] = {0.05, 0.25, 0.25};
};

// The nominal constants (installed).
Truth Nominal();
// Nominal constants off by `fraction` (gains, constants) and `units` DAC
// units (zeros); the signs alternate with the seed. The main and slow HF
// poles of the medium and high range are off by twice the fraction, the
// fast ones by the fraction.
Truth Offset(uint32_t seed, double fraction, double units);
// Installs the truth for the board and sets its circuit values.
void Apply(int32_t rack, int32_t board, const Truth& truth);
// The board's installed truth (a default, not installed, for others).
const Truth& Of(int32_t rack, int32_t board);
Truth& Edit(int32_t rack, int32_t board);
// -3 dB frequency of a two-pole low-pass (corner fo, quality q) behind the
// probe's two poles (probeFo, probeQ), Hz.
double Minus3dB(double fo, double q, double probeFo, double probeQ);
// The DAC units a range-switch word adds in a C-fast or C-slow table: the
// sum of the contributions of its set bits (`bits` has `count` entries).
double SwitchUnits(const double* bits, int32_t count, int32_t switches);
// The voltage monitor's reading for a stimulus DAC voltage.
double VmonVolts(const Truth& truth, double stimulus, bool x100);
// Removes every board's truth.
void Reset();

}  // namespace BoardTruth
