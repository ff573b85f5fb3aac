// The limits of the range file the program ships ("Selftest_9x8.QOR"): the
// mux test's, the current monitor's, filter 2's, the test integrator's, the
// stimulus path's, the C-fast/C-slow test's, the current-clamp tests' of
// each CC generation and the reference gain-trim DAC's, chosen from the board model's healthy spread (a few times its noise
// and component tolerance, well inside what each broken part does); every other record is open
// until its step measures.
#pragma once

#include <algorithm>
#include <string>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9ShippedRanges {

using Protocol::TestValueRecord;
using Protocol::TransferRecord;

inline TransferRecord Transfer(double gainMin, double gainMax, double offset, double noise) {
  TransferRecord t;
  t.gain = TestValueRecord{0, gainMin, gainMax};
  t.offset = TestValueRecord{0, -offset, offset};
  t.noise = TestValueRecord{0, 0, noise};
  return t;
}

inline Protocol::FQRecord FQ(double foMin, double foMax, double qMin, double qMax) {
  Protocol::FQRecord f;
  f.fo = TestValueRecord{0, foMin, foMax};
  f.q = TestValueRecord{0, qMin, qMax};
  return f;
}

inline Protocol::ExponentialRecord Exponential(double tauMin, double tauMax, double ampMin, double ampMax,
                                               double baseMin, double baseMax) {
  Protocol::ExponentialRecord e;
  e.tau = TestValueRecord{0, tauMin, tauMax};
  e.amplitude = TestValueRecord{0, ampMin, ampMax};
  e.base = TestValueRecord{0, baseMin, baseMax};
  return e;
}

inline void Limits(Q9Protocol::Q9MuxTestResults& m, Q9Protocol::Q9TestResults& r, Q9Protocol::Q9HFCalResults& hf) {
  m.transfer[0] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 5, x1
  m.transfer[1] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 5, x64 switched: not in its branch
  m.transfer[2] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 13, x1
  m.transfer[3] = Transfer(62.0, 66.0, 0.010, 0.001);  // channel 13, x64 at 0.1 V
  // reference gain-trim boards: the step (V at the current monitor) at trim
  // codes 3995 and 100, the trim code of the normal and extended range
  r.refGainTrim[0] = TestValueRecord{0, -0.40, -0.15};
  r.refGainTrim[1] = TestValueRecord{0, 0.35, 0.60};
  r.refGainTrim[2] = TestValueRecord{0, 2250, 2850};
  r.refGainTrim[3] = TestValueRecord{0, 1800, 2400};
  // stimulus path (units as the record holds them: V, Hz, s)
  r.stimBuffer = Transfer(0.97, 1.03, 0.010, 0.001);
  r.stimScaling[0] = Transfer(-1.03, -0.97, 0.010, 0.001);  // scaling DAC 0: x-1
  r.stimScaling[1] = Transfer(-2.06, -1.94, 0.010, 0.001);  // scaling DAC 255: x-2
  r.stimDacAndFilter[0] = Transfer(-1.03, -0.97, 0.010, 0.001);
  r.stimDacAndFilter[1] = Transfer(-1.03, -0.97, 0.010, 0.001);
  // the -3 dB frequencies of the two-pole filter, off (40 kHz corner) and on (10 kHz)
  r.stimFilter[0] = FQ(27000, 37000, 0.5, 0.7);
  r.stimFilter[1] = FQ(6800, 9000, 0.5, 0.7);
  r.gLeak[0] = Transfer(-1.04, -0.96, 0.010, 0.001);  // the injection inverts
  r.gLeak[1] = Transfer(-10.4, -9.6, 0.010, 0.001);
  r.gLeakFeedThru = TestValueRecord{0, -0.01, 0.01};
  // the command: 0.1 V per stimulus-DAC volt, five times that in the
  // extended stimulus range
  r.vRef = Transfer(0.097, 0.103, 0.010, 0.001);
  r.vRefX2 = Transfer(0.485, 0.515, 0.010, 0.001);
  // 4095 DAC units at 10240 units per volt: 0.2 V either side of the middle
  r.vpOffsetDac.max = TestValueRecord{0, 0.176, 0.224};
  r.vpOffsetDac.min = TestValueRecord{0, -0.224, -0.176};
  r.vpOffsetDac.offset = TestValueRecord{0, -0.010, 0.010};
  r.vpOffsetDac.noise = TestValueRecord{0, 0, 0.001};
  r.stimTo10pF = TestValueRecord{0, 0.48, 0.52};
  // the Rs compensation adds the current monitor (gain 1 from the test
  // DAC on the probe) x -4095 / 20500 at full DAC to the command, nothing
  // of the test input itself
  r.rSeries[0] = Transfer(-0.01, 0.01, 0.010, 0.001);    // Rs DAC 0
  r.rSeries[1] = Transfer(-0.01, 0.01, 0.010, 0.001);    // compensation off
  r.rSeries[2] = Transfer(-0.206, -0.194, 0.010, 0.001);  // full fraction
  r.rSeries[3] = Transfer(-2.06, -1.94, 0.010, 0.001);    // range switch: x10
  // (the amplitude extrapolated from sample 1 back to sample 0 as the
  // fit does: through the Vrl18's timing sample 1 sees the step 3.5 us
  // after it (8.5 us at 10 us), less the converter filters' 1.55 us, so
  // the 15 us and 40 us low-passes read 2.44 and 2.16)
  r.rsCompTau[0] = Exponential(12e-6, 18e-6, 2.07, 2.81, -2.1, -1.9);
  r.rsCompTau[1] = Exponential(33e-6, 50e-6, 1.84, 2.48, -2.1, -1.9);
  // current monitor: filter 1 (through the inverting probe stage) with its
  // -3 dB frequencies (setting 0) or corners and qualities; the rise
  // fractions of setting 0. Through the Vrl18's timing (sample k sees the
  // step k T - T - 1.5 us after it went out, through the 0.45 and 1.1 us
  // converter filters) the probe's poles (250 kHz, Q 0.55), setting 0's
  // stage (187.6 kHz, Q 0.589) and the converter filters leave 1.000,
  // 0.619 and 0.011 of the step missing at samples 0, 1 and 2 (0.598 to
  // 0.638 and 0.008 to 0.016 with 2 % on the corners and qualities; 0.734
  // and 0.533 at sample 1 with the stage 30 % below or above its corner).
  // The 5 us chirp reads setting 0's -3 dB frequency (117 kHz) as about
  // 66.5 kHz, the image of the upper half band adding to the bins near
  // half the sampling rate (65.6 to 67.6 kHz with that spread; no crossing
  // at all 30 % below the corner, 63.0 kHz 30 % above it).
  r.f1Risetime.amplitude = TestValueRecord{0, 0.97, 1.03};
  r.f1Risetime.y1 = TestValueRecord{0, 0.97, 1.03};
  r.f1Risetime.y2 = TestValueRecord{0, 0.57, 0.67};
  r.f1Risetime.y3 = TestValueRecord{0, -0.01, 0.025};
  const double f1Fo[4][2] = {{63500, 69500}, {40000, 50000}, {12500, 15500}, {40000, 50000}};
  const double f1Q[4][2] = {{0.45, 0.55}, {0.75, 1.05}, {0.65, 0.9}, {2.5, 3.5}};
  for (int32_t f = 0; f < 4; ++f) {
    r.f1Transfer[f] = Transfer(-1.03, -0.97, 0.010, 0.001);
    r.f1FQ[f] = FQ(f1Fo[f][0], f1Fo[f][1], f1Q[f][0], f1Q[f][1]);
  }
  r.probeOffsetDac.max = TestValueRecord{0, 0.44, 0.56};
  r.probeOffsetDac.min = TestValueRecord{0, -0.56, -0.44};
  r.probeOffsetDac.offset = TestValueRecord{0, -0.010, 0.010};
  r.probeOffsetDac.noise = TestValueRecord{0, 0, 0.001};
  r.probeOffsetDacWide = r.probeOffsetDac;
  r.probeOffsetDacWide.max = TestValueRecord{0, 0.6, 0.8};
  r.probeOffsetDacWide.min = TestValueRecord{0, -0.8, -0.6};
  // the time-constant network: fast (5 us), fast range, slow, slow range,
  // 32.7, 58, 398 and 1000 us with amplitudes -1/6, 0.167, -1/6, 0.167 of
  // the step. The fit starts at sample 2, 8.5 us after the step through
  // the Vrl18's timing, where filter 1 and the probe's poles leave 1.1 %
  // of the step: the fast items read 38.6 and 48.2 us (37.3 to 42.9 and
  // 42.9 to 51.3 with 2 % on the corners, qualities and time constants;
  // doubled 81.5 and 86.2, halved 19.9 and 23.9), the amplitudes
  // extrapolated back to sample 0 -0.183, 0.192, -0.168 and 0.167, the
  // bases of the fast items -0.820 and -1.150 (-0.826 to -0.807 and -1.156
  // to -1.134)
  r.slowTau[0] = Exponential(34e-6, 47e-6, -0.205, -0.165, -0.86, -0.78);
  r.slowTau[1] = Exponential(40e-6, 57e-6, 0.17, 0.215, -1.19, -1.11);
  r.slowTau[2] = Exponential(350e-6, 455e-6, -0.185, -0.15, -0.86, -0.8);
  r.slowTau[3] = Exponential(0.88e-3, 1.14e-3, 0.15, 0.185, -1.19, -1.13);
  r.hfComp[0] = Transfer(0.485, 0.515, 0.010, 0.001);
  r.hfComp[1] = Transfer(1.94, 2.06, 0.010, 0.001);
  r.hfComp[2] = Transfer(19.4, 20.6, 0.010, 0.001);
  // the 150 kHz HF pole's chirp gain at 50 kHz through the Vrl18's timing
  // (its images included, the hold and converter filters corrected) at the
  // trim DAC 4095 over 6.25 x the x20 setting's gain at 1024: 0.602 (0.598
  // to 0.606 with 3 % on the pole; 0.550 with the pole 30 % low)
  r.hfGain = TestValueRecord{0, 0.57, 0.64};
  r.probeToImon1 = Transfer(0.97, 1.03, 0.010, 0.001);  // both the probe and I-mon1 invert
  const double outGain[6] = {1, 2, 4, 10, 20, 40};
  // through the inverting I-mon1 (mux 14); the offset is corrected with the
  // mux offsets times the gain: wider at x20, x40. The noise from x10 on
  // is the medium range's feedback resistor's, its thermal noise through the
  // feedback's main pole (kT/C of 0.8 pF, 71 uV) at the neutral HF
  // setting's direct gain of 1.29 and the output amplifier's gain, with the
  // mux amplifier's 0.2 mV: 0.76, 1.5 and 2.9 mV at x10, x20 and x40; the
  // limits are twice that.
  const double outNoise[6] = {0.001, 0.001, 0.001, 0.0015, 0.003, 0.006};
  for (int32_t g = 0; g < 6; ++g)
    r.outputAmp[g] =
        Transfer(-1.03 * outGain[g], -0.97 * outGain[g], 0.010 * std::max(1.0, outGain[g] / 10), outNoise[g]);
  // the output filter's chirp gain at 66.7 kHz (16.7 kHz at 10 us for
  // setting 2) through the Vrl18's timing, the images of the held output
  // included and the hold and converter filters corrected: the 300 kHz,
  // 100 kHz and 25 kHz poles read 1.103, 0.749 and 0.848 (30 % off the
  // 100 kHz pole 0.604 or 0.857, off the 25 kHz one 0.730 or 0.915)
  r.outputAmpFilter[0] = Transfer(1.05, 1.16, 0.010, 0.001);
  r.outputAmpFilter[1] = Transfer(0.71, 0.79, 0.010, 0.001);
  r.outputAmpFilter[2] = Transfer(0.81, 0.89, 0.010, 0.001);
  r.outputAmpFilter[3] = Transfer(0.71, 0.79, 0.010, 0.001);
  r.filter2[0] = Transfer(0.97, 1.03, 0.010, 0.001);
  r.filter2[1] = Transfer(-1.03, -0.97, 0.010, 0.001);
  r.filter2[2] = Transfer(-1.03, -0.97, 0.010, 0.001);
  r.clipping.max = TestValueRecord{0, 10.4, 11.2};
  r.clipping.min = TestValueRecord{0, -11.2, -10.4};
  r.clipping.offset = TestValueRecord{0, -5, 5};
  r.clipping.noise = TestValueRecord{0, 0, 0.001};
  // filter 2: mux source, V-mon filter, corners of section 1 (via the mux)
  // and section 2 (ratio of the current monitor), normal and high Q
  r.muxSource = Transfer(-1.03, -0.97, 0.010, 0.001);
  r.vmonFilter = Transfer(-1.03, -0.97, 0.010, 0.001);
  for (int32_t i = 0; i < 6; ++i) {
    double fo = i < 3 ? 500 : 5000;
    bool highQ = i % 3 == 2;
    r.f2Response[i] = FQ(0.96 * fo, 1.04 * fo, highQ ? 1.15 : 0.49, highQ ? 1.45 : 0.60);
  }
  r.f2OffsetDac.max = TestValueRecord{0, 0.45, 0.55};
  r.f2OffsetDac.min = TestValueRecord{0, -0.55, -0.45};
  r.f2OffsetDac.offset = TestValueRecord{0, -0.010, 0.010};
  r.f2OffsetDac.noise = TestValueRecord{0, 0, 0.001};
  // test integrator: V/s per V of the 1 pF and 10 pF ranges, auto-zero loop
  r.out1pF = Transfer(95, 105, 0.010, 0.001);
  r.out10pF = Transfer(190, 210, 0.010, 0.001);
  r.autoZero = FQ(0.18, 0.22, 90, 140);
  // the BNC loops of the connection test: DAC to test input (integrator
  // gain x 0.01), DAC to stimulus input, external CC stimulus (x 0.1), V-mon,
  // I-mon1 and I-mon2 to their ADCs; the V-mon and I-mon ADC lines of boards
  // with their own monitor ADCs are not limited yet
  r.external[0] = Transfer(0.96, 1.04, 0.010, 0.001);
  r.external[1] = Transfer(0.97, 1.03, 0.010, 0.001);
  r.external[2] = Transfer(0.095, 0.105, 0.010, 0.001);
  for (int32_t i = 3; i < 6; ++i) r.external[i] = Transfer(0.97, 1.03, 0.010, 0.001);
  // C-fast and C-slow, all from the stimulus DAC: the amplitude-1 and
  // amplitude-2 DACs and range switches (mux 4; the extended range on mux 2
  // with its 10 pF stimulus path), the C-fast tau steps against the
  // reference delay, the C-slow DAC and range switches, the G-series ranges,
  // the Rs fraction and the injection capacitors. The gains are those of
  // the calibration's nominal constants (a command of 0.1 V per stimulus-DAC
  // volt): C-fast 0.1 / 170.667 per DAC unit (DAC 255, the range bits' 200,
  // 400, 800 and 1600 units), the extended range's half of it on mux 2 over
  // the 10 pF path's 0.5; C-slow -10000 x 0.1 over the DAC value and the
  // switch bits' units (4095, 2048 .. 32768); each within 4 %.
  const double cf1_10[5][2] = {{-0.005, 0.005}, {0.143, 0.156}, {0.112, 0.122}, {0.225, 0.244}, {0.45, 0.488}};
  const double cf2_10[6][2] = {{-0.005, 0.005}, {0.143, 0.156}, {0.112, 0.122},
                               {0.225, 0.244},  {0.45, 0.488},  {0.9, 0.975}};
  const double cf1_100[5][2] = {{0.48, 0.52}, {0.552, 0.598}, {0.536, 0.581}, {0.593, 0.642}, {0.705, 0.764}};
  const double cf2_100[6][2] = {{0.48, 0.52},   {0.552, 0.598}, {0.536, 0.581},
                                {0.593, 0.642}, {0.705, 0.764}, {0.93, 1.008}};
  for (int32_t i = 0; i < 5; ++i) {
    r.cfastAmp1_10pF[i] = Transfer(cf1_10[i][0], cf1_10[i][1], 0.010, 0.001);
    r.cfastAmp1_100pF[i] = Transfer(cf1_100[i][0], cf1_100[i][1], 0.010, 0.001);
  }
  for (int32_t i = 0; i < 6; ++i) {
    r.cfastAmp2_10pF[i] = Transfer(cf2_10[i][0], cf2_10[i][1], 0.010, 0.001);
    r.cfastAmp2_100pF[i] = Transfer(cf2_100[i][0], cf2_100[i][1], 0.010, 0.001);
  }
  // tau 0 is the mux path's own delay; tau 1 the reference delay less it;
  // taus 2..5 each tau step over the reference delay
  // (tau 0 on the reference, 0.1 V per volt)
  // Through the Vrl18's timing the square wave's sample 0 sees the level
  // before the step (1.5 us before it) and sample 10 48.5 us after it: the
  // plain path (0.1 V per volt) reads amplitude 0.200 and base 0; its
  // midpoint, interpolated between the samples 1.5 us before and 3.5 us
  // after the step, where the converter filters stand at 0 and 0.930, 1.19
  // us. The C-fast path (the 10 kHz stimulus filter's 15.9 us, then the
  // C-fast lag of 1 us plus the tau step, gain 0.234) reads amplitudes
  // 0.443, 0.438, 0.433, 0.415, 0.364 and bases -0.013, -0.015, -0.018,
  // -0.027, -0.052; the tau steps of 2, 4, 8 and 16 us read 2.37, 4.44,
  // 8.52 and 15.53 us against the reference (2.31 to 2.44 for the first
  // with 3 % on the steps; 4.44 doubled).
  r.cfastTaus[0] = Exponential(0.7e-6, 1.7e-6, 0.194, 0.206, -0.005, 0.005);
  r.cfastTaus[1] = Exponential(11.5e-6, 13.5e-6, 0.413, 0.473, -0.025, -0.001);
  r.cfastTaus[2] = Exponential(2.2e-6, 2.65e-6, 0.408, 0.468, -0.027, -0.003);
  r.cfastTaus[3] = Exponential(4e-6, 4.8e-6, 0.403, 0.463, -0.03, -0.006);
  r.cfastTaus[4] = Exponential(7.5e-6, 9.1e-6, 0.385, 0.445, -0.039, -0.015);
  r.cfastTaus[5] = Exponential(14e-6, 17e-6, 0.334, 0.394, -0.064, -0.04);
  const double cslow[6][2] = {{-0.254, -0.234},  {-0.508, -0.469},   {-0.254, -0.234},
                              {-0.127, -0.117}, {-0.0635, -0.0586}, {-0.0317, -0.0293}};
  for (int32_t i = 0; i < 6; ++i) r.cslow[i] = Transfer(cslow[i][0], cslow[i][1], 0.010, 0.001);
  // the G-series time constants at G-series DAC 410 and C-slow switch 1
  // (2048 units, half the capacitance of the calibration's 1000 units):
  // 10 x 0.41 / 410 s over the switch word's factor (100, 1 / 0.3 ... of
  // word 0), times 1000 / 2048; the Rs fraction at DAC 85 leaves
  // 1 - 85 / 171.85 of the last; each within 8 %, the C-slow step's
  // -0.488 as base
  // Fitted from sample 1 through the Vrl18's timing (3.5 us after the step
  // at 5 us, behind the stimulus filter's 4 us and the converter filters):
  // 48.8 us reads 55.8 us (55.5 to 56.2 with 3 % on the stimulus filter),
  // the others their own; the amplitudes extrapolated back to sample 0
  // 0.548, 0.505, 0.493, 0.486 and, for the Rs fraction, 0.433 (0.411
  // with the fraction 30 % weak, whose time constant fails); the first
  // base -0.530.
  r.gSeries[0] = Exponential(51.5e-6, 60.5e-6, 0.521, 0.576, -0.55, -0.51);
  r.gSeries[1] = Exponential(150e-6, 176e-6, 0.48, 0.53, -0.508, -0.469);
  r.gSeries[2] = Exponential(450e-6, 527e-6, 0.468, 0.517, -0.508, -0.469);
  r.gSeries[3] = Exponential(4.49e-3, 5.27e-3, 0.462, 0.51, -0.508, -0.469);
  r.rsFactor = Exponential(2.27e-3, 2.665e-3, 0.405, 0.46, -0.508, -0.469);
  const double to1pF[3][2] = {{0.096, 0.104}, {0.192, 0.208}, {0.384, 0.416}};
  const double to10pF[3][2] = {{0.48, 0.52}, {1.64, 1.76}, {0.868, 0.932}};
  for (int32_t i = 0; i < 3; ++i) {
    r.cslowTo1pF[i] = Transfer(to1pF[i][0], to1pF[i][1], 0.010, 0.001);
    r.cslowTo10pF[i] = Transfer(to10pF[i][0], to10pF[i][1], 0.010, 0.001);
  }
  // the test DAC's sample-and-hold on ADC 0: held at 5 V, released, and
  // the +/-10 V pulses at the ADC and through mux 13
  r.sampleHold[0].gain = TestValueRecord{0, -0.02, 0.02};
  r.sampleHold[0].offset = TestValueRecord{0, 4.9, 5.1};
  r.sampleHold[0].noise = TestValueRecord{0, 0, 0.001};
  r.sampleHold[1] = Transfer(0.97, 1.03, 0.010, 0.001);
  // (sample 11, one after the pulse's first word, sees it 3.5 us after it
  // went out through the Vrl18's converter filters: 93.0 % of 10 V; the
  // limits reach up to the 10 V an amplifier without the sample-and-hold
  // reports, and fail an output 10 % low)
  for (Protocol::SpanRecord& span : r.sampleHoldSpan) {
    span.max = TestValueRecord{0, 9.0, 10.3};
    span.min = TestValueRecord{0, -10.3, -9.0};
    span.offset = TestValueRecord{0, -0.010, 0.010};
    span.noise = TestValueRecord{0, 0, 0.001};
  }
  // the old CC amplifier (the file's base block): the feed-through of the
  // test input through the stimulus scaler at x2, the step of the test
  // current at points 12 and 16 after the switch (V), the V-monitor and
  // the CC stimulus at the scales x1, x10 and the middle one against it
  r.ccFeedThru = Transfer(-2.15, -1.95, 0.010, 0.001);
  r.ccStepResponse[0] = TestValueRecord{0, 0.68, 0.95};
  r.ccStepResponse[1] = TestValueRecord{0, 2.05, 2.85};
  r.ccVmon = TestValueRecord{0, 0.97, 1.03};
  r.ccStim[0] = TestValueRecord{0, -1.03, -0.97};
  r.ccStim[1] = TestValueRecord{0, -0.32, -0.28};
  r.ccStim[2] = TestValueRecord{0, -0.53, -0.47};
  // the probe (a model-9/10 probe): the 10 MOhm input gain, the common-mode
  // figure, the range offsets (mV, medium and high relative to low), the
  // probe output (V), the test capacitors' gains relative to their nominal
  // (offset and noise at 0.1 in the low and medium range), and the noise
  // bands per range (A^2/Hz)
  r.input10M = Transfer(0.48, 0.52, 0.006, 0.001);
  // the common-mode figure, 133.3 x the step on channel 14 / 2 V, is
  // 1.15e11 x the input's conductance to ground (S) on a board with
  // installed truth (0.1 V of command per stimulus-DAC volt, the medium
  // resistor, the HF direct path's 1.73 at the range-0 setting, x10): a
  // healthy probe's leak of 1 pS reads 0.11; a dead path and a leak of
  // 10 pS fail. Its noise is the medium resistor's thermal noise through
  // the feedback's main pole at that gain: 0.98 mV
  r.cmr = Transfer(0.03, 0.9, 0.010, 0.002);
  r.probeOffsets[0] = TestValueRecord{0, -6, 8};
  r.probeOffsets[1] = TestValueRecord{0, -2, 3.5};
  r.probeOffsets[2] = TestValueRecord{0, -2, 3.5};
  r.probeOut[0] = TestValueRecord{0, -0.006, 0.006};
  r.probeOut[1] = TestValueRecord{0, -0.006, 0.006};
  r.probeOut[2] = TestValueRecord{0, -0.0003, 0.0003};
  r.test1pF[0] = Transfer(4.5, 5.15, 0.001, 0.0001);
  r.test1pF[1] = Transfer(475, 525, 0.001, 0.0001);
  // (the high range's noise is the probe output's, mux 6: the input
  // capacitance's share and the resistor's through the feedback's main
  // pole, times 0.75, with the mux amplifier's: 0.88 mV; twice that)
  r.test1pF[2] = Transfer(47.5, 52.5, 0.025, 0.0018);
  r.test10pF[0] = Transfer(4.75, 5.25, 0.001, 0.0001);
  r.test10pF[1] = Transfer(475, 525, 0.001, 0.0001);
  r.test10pF[2] = Transfer(4.75, 5.25, 0.025, 0.0018);
  // The noise bands: half and twice a healthy probe's density, its feedback
  // resistor's thermal noise 4kT/R at 295 K (3.26e-27, 3.26e-29 and
  // 3.26e-31 A^2/Hz at 5 MOhm, 0.5 GOhm and 50 GOhm) plus its input stage's
  // voltage noise across its input capacitance, (2 pi f 3 nV/rtHz 15 pF)^2
  // (7.7e-32, 7.2e-31, 8.4e-30 and 7.3e-29 A^2/Hz over the bands at about
  // 1, 3, 10 and 30 kHz): in A^2/Hz, low 3.36e-27, 3.36e-27, 3.37e-27,
  // 3.43e-27; medium 3.27e-29, 3.33e-29, 4.1e-29, 1.04e-28; high 4.03e-31,
  // 1.04e-30, 8.74e-30, 7.19e-29. A resistor ten times as noisy fails the
  // bands its noise rules (all of the low and medium range, the high
  // range's first two); a dead path fails them all.
  const double bands[12][2] = {{1.7e-27, 6.7e-27}, {1.7e-27, 6.7e-27}, {1.7e-27, 6.7e-27}, {1.7e-27, 6.9e-27},
                               {1.6e-29, 6.5e-29}, {1.7e-29, 6.7e-29}, {2e-29, 8.2e-29},   {5.2e-29, 2.1e-28},
                               {2e-31, 8.1e-31},   {5.2e-31, 2.1e-30}, {4.4e-30, 1.75e-29}, {3.6e-29, 1.44e-28}};
  for (int32_t i = 0; i < 12; ++i) r.probeNoise[i] = TestValueRecord{0, bands[i][0], bands[i][1]};
  r.ccTrackCount = 5;
  hf.range[1].MaxDev = 0.02;
  hf.range[2].MaxDev = 0.025;
}

// The current-clamp entries of a fast-CC board (the file's "FastCC" block):
// the feed-through of the test input to the CC output, the step's time
// constant (s) at the slow speed and half its amplitude, the V-monitor
// against it, the stimulus gain at register 33 = 3 and the two others less
// it.
inline void FastCCLimits(Q9Protocol::Q9TestResults& r) {
  r.ccFeedThru = Transfer(-0.01, 0.01, 0.010, 0.001);
  r.ccStepResponse[0] = TestValueRecord{0, 18e-3, 22.5e-3};
  r.ccStepResponse[1] = TestValueRecord{0, 0.47, 0.53};
  r.ccVmon = TestValueRecord{0, 0.97, 1.03};
  r.ccStim[0] = TestValueRecord{0, 0.97, 1.03};
  r.ccStim[1] = TestValueRecord{0, -0.53, -0.47};
  r.ccStim[2] = TestValueRecord{0, 1.45, 1.55};
}

// The current-clamp entries of a true-CC board (the file's "TrueCC" block):
// the stimulus feed-through with the CC input selected, the CC amplifier's
// step (time constant in s, half its amplitude), the four CC gains at the
// current monitor (0.5 and 5 V/V in the medium and the low range) and the
// tracking rates (V/s) of the time constants off, 1, 3, 10, 30 and 100 s.
inline void TrueCCLimits(Q9Protocol::Q9TestResults& r) {
  r.ccFeedThru = Transfer(-0.01, 0.01, 0.010, 0.001);
  r.ccStepResponse[0] = TestValueRecord{0, 17e-6, 23e-6};
  r.ccStepResponse[1] = TestValueRecord{0, 0.47, 0.53};
  const double gains[4] = {0.5, 5.0, 0.5, 5.0};
  for (int32_t g = 0; g < 4; ++g) r.ccGains[g] = Transfer(0.97 * gains[g], 1.03 * gains[g], 0.010, 0.001);
  r.ccTrackCount = 5;
  const double tracking[6][2] = {{-0.01, 0.01},     {0.6, 0.85},       {0.24, 0.31},
                                 {0.075, 0.095}, {0.025, 0.032}, {0.0074, 0.0095}};
  for (int32_t i = 0; i < 6; ++i) r.ccTracking[i] = TestValueRecord{0, tracking[i][0], tracking[i][1]};
}

// The limits a board of the option bits reads from the shipped file: the
// base record with its CC generation's block.
inline void LimitsFor(uint16_t options, Q9Protocol::Q9MuxTestResults& m, Q9Protocol::Q9TestResults& r,
                      Q9Protocol::Q9HFCalResults& hf) {
  Limits(m, r, hf);
  if ((options & 0x8) != 0) FastCCLimits(r);
  if ((options & 0x100) != 0) TrueCCLimits(r);
}

// The current-monitor, filter-2 and integrator blocks as a board at the
// middle of every limit measures them.
inline void CentreCurrentPath(Q9Protocol::Q9TestResults& r) {
  auto centre = [](TestValueRecord& v) { v.value = 0.5 * (v.min + v.max); };
  auto transfer = [&](TransferRecord& t) {
    centre(t.gain);
    centre(t.offset);
    centre(t.noise);
  };
  auto span = [&](Protocol::SpanRecord& s) {
    centre(s.max);
    centre(s.min);
    centre(s.offset);
    centre(s.noise);
  };
  auto fq = [&](Protocol::FQRecord& f) {
    centre(f.fo);
    centre(f.q);
  };
  centre(r.f1Risetime.amplitude);
  centre(r.f1Risetime.y1);
  centre(r.f1Risetime.y2);
  centre(r.f1Risetime.y3);
  for (TransferRecord& t : r.f1Transfer) transfer(t);
  for (Protocol::FQRecord& f : r.f1FQ) fq(f);
  span(r.probeOffsetDac);
  for (Protocol::ExponentialRecord& e : r.slowTau) {
    centre(e.tau);
    centre(e.amplitude);
    centre(e.base);
  }
  for (TransferRecord& t : r.hfComp) transfer(t);
  centre(r.hfGain);
  transfer(r.probeToImon1);
  for (TransferRecord& t : r.outputAmp) transfer(t);
  for (TransferRecord& t : r.outputAmpFilter) transfer(t);
  for (TransferRecord& t : r.filter2) transfer(t);
  span(r.clipping);
  transfer(r.muxSource);
  transfer(r.vmonFilter);
  for (Protocol::FQRecord& f : r.f2Response) fq(f);
  span(r.f2OffsetDac);
  transfer(r.out1pF);
  transfer(r.out10pF);
  fq(r.autoZero);
}

// The C-fast/C-slow block at the middle of its limits.
inline void CentreCFastAndSlow(Q9Protocol::Q9TestResults& r) {
  auto centre = [](TestValueRecord& v) { v.value = 0.5 * (v.min + v.max); };
  auto transfers = [&](TransferRecord* t, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      centre(t[i].gain);
      centre(t[i].offset);
      centre(t[i].noise);
    }
  };
  auto exponentials = [&](Protocol::ExponentialRecord* e, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      centre(e[i].tau);
      centre(e[i].amplitude);
      centre(e[i].base);
    }
  };
  transfers(r.cfastAmp1_10pF, 5);
  transfers(r.cfastAmp2_10pF, 6);
  transfers(r.cfastAmp1_100pF, 5);
  transfers(r.cfastAmp2_100pF, 6);
  exponentials(r.cfastTaus, 6);
  transfers(r.cslow, 6);
  exponentials(r.gSeries, 4);
  exponentials(&r.rsFactor, 1);
  transfers(r.cslowTo1pF, 3);
  transfers(r.cslowTo10pF, 3);
}

// The connection test's block at the middle of its limits.
inline void CentreExternal(Q9Protocol::Q9TestResults& r) {
  auto centre = [](TestValueRecord& v) { v.value = 0.5 * (v.min + v.max); };
  for (TransferRecord& t : r.external) {
    centre(t.gain);
    centre(t.offset);
    centre(t.noise);
  }
  for (TransferRecord& t : r.sampleHold) {
    centre(t.gain);
    centre(t.offset);
    centre(t.noise);
  }
  for (Protocol::SpanRecord& span : r.sampleHoldSpan) {
    centre(span.max);
    centre(span.min);
    centre(span.offset);
    centre(span.noise);
  }
}

// The stimulus-path block as a board at the middle of every limit measures
// it: for protocols whose test runs only other steps.
inline void CentreStimulusPath(Q9Protocol::Q9TestResults& r) {
  auto centre = [](TestValueRecord& v) { v.value = 0.5 * (v.min + v.max); };
  auto transfer = [&](TransferRecord& t) {
    centre(t.gain);
    centre(t.offset);
    centre(t.noise);
  };
  transfer(r.stimBuffer);
  for (int32_t i = 0; i < 2; ++i) {
    transfer(r.stimScaling[i]);
    transfer(r.stimDacAndFilter[i]);
    centre(r.stimFilter[i].fo);
    centre(r.stimFilter[i].q);
    transfer(r.gLeak[i]);
    centre(r.rsCompTau[i].tau);
    centre(r.rsCompTau[i].amplitude);
    centre(r.rsCompTau[i].base);
  }
  centre(r.gLeakFeedThru);
  transfer(r.vRef);
  transfer(r.vRefX2);
  centre(r.vpOffsetDac.max);
  centre(r.vpOffsetDac.min);
  centre(r.vpOffsetDac.offset);
  centre(r.vpOffsetDac.noise);
  centre(r.stimTo10pF);
  for (TransferRecord& t : r.rSeries) transfer(t);
  // the current-clamp entries of the block
  transfer(r.ccFeedThru);
  for (TestValueRecord& v : r.ccStepResponse) centre(v);
  centre(r.ccVmon);
  for (TestValueRecord& v : r.ccStim) centre(v);
  for (TransferRecord& t : r.ccGains) transfer(t);
  for (TestValueRecord& v : r.ccTracking) centre(v);
}

// The probe block as a probe at the middle of every limit measures it.
inline void CentreProbe(Q9Protocol::Q9TestResults& r) {
  auto centre = [](TestValueRecord& v) { v.value = 0.5 * (v.min + v.max); };
  auto transfers = [&](TransferRecord* t, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      centre(t[i].gain);
      centre(t[i].offset);
      centre(t[i].noise);
    }
  };
  transfers(&r.input10M, 1);
  transfers(&r.cmr, 1);
  transfers(r.test1pF, 3);
  transfers(r.test10pF, 3);
  for (TestValueRecord& v : r.probeOffsets) centre(v);
  for (TestValueRecord& v : r.probeOut) centre(v);
  for (TestValueRecord& v : r.probeNoise) centre(v);
}

}  // namespace Q9ShippedRanges
