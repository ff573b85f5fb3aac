// BoardSim: the signal paths of a simulated model-9/10 board as its monitor
// multiplexer shows them, with settable imperfections and broken parts.
//
// The model is a circuit with constants of its own: each board (rack,
// board) has a test input that takes the test DAC's voltage while the test
// DAC is connected to the board (bit 0 of register 45 low), a stimulus input
// on the stimulus DAC, and a multiplexer whose channel (register 41) picks
// the signal that reaches the mux input of the interface, through the mux
// amplifier (gain about 1) and an offset, plus white noise. The x64 stage
// (bit 1 of register 39) sits in the branch of channel 13, the sensitive
// test-signal channel: the other channels pass it at gain 1, so a step that
// follows the mux check (which leaves the stage switched on) measures them
// at their own gain. Channels the model does not carry are
// left to AmplSim (channel 1 the reference, others the model cell or the
// loop-back).
//
// Channels carried:
//   5   the test input buffer: test input x testInputGain
//   13  the test input through the stimulus summing stage: test input x
//       stimulusGain + stimulus input x stimulusGain
//   11  the stimulus buffer: test input x stimBufferGain
//   10  the stimulus scaler and stimulus DAC, inverting: -(test input x
//       stimScaleGain x (1 + DAC 4 / 255) x DAC 5 / 128 + stimulus input x
//       stimDacGain), through the stimulus filter, a two-pole low-pass
//       whose corner is stimFilterFo with the filter on (register 33 bit
//       2), stimFilterFoOff with it off, quality stimFilterQ
//   14  the leak-conductance injection: stimulus input x (gLeakGain x DAC
//       22 / 4095 x (gLeakX10 with register 38 bit 0) + gLeakFeedThru)
//   0   the reference: stimulus input x vrefGain (x vrefX2 in the
//       extended range, register 29 bit 3) + (DAC 16 - 2048) / 2048 x
//       vpOffsetSpan; with the test DAC on the probe output (register 26
//       bit 1) also the test input x rsFeedThru + the Rs term: with Rs
//       compensation on (register 38 bit 1), the current monitor (the
//       signal of mux 15 before its pole) x DAC 23 / 4095 x rsGain (x
//       rsRange with register 38 bit 2) through a one-pole low-pass of
//       rsTauFast (rsTauSlow with register 38 bit 3)
//   3, and C-fast and the injection capacitors on 4 and 2: CapPath below
//   2   the stimulus into the 10 pF test capacitor: stimulus input x
//       stimTo10pF
//
// The reference gain-trim fixture (boards with the trim DAC, 12-bit DAC 23,
// switch register 38 bit 1): the model circuit at 10 MOhm on the probe
// input, driven by interface output 0. The current monitor (answering on
// the I-mon input) shows the step of output 0 times refTrimGain, less the
// part the reference path cancels: (null - code) / null of it with the trim
// on, the null code being refTrimNull, or refTrimNullX2 in the extended
// stimulus range (register 29 bit 3). Without bath sense (register 29 bit 0
// set) nothing is cancelled.
//
// The current path (latched board of the first rack): the probe input is
// the test input x -probeTestGain (the probe's current-to-voltage stage
// inverts) with the test DAC on the probe (test-DAC
// path 1, register 26 bit 1) through the probe's own two poles (probeFo,
// probeQ); filter 1 (register 28, one bit per
// setting) is a two-pole low-pass of the setting's corner and quality; the
// slow time-constant network adds its fast and slow correction components,
// first-order low-passes of its input by the HF stage's law of DACs 0..3
// and the range switches of register 26 (HfSim::Fast, HfSim::Slow: amplitude
// perCode x (128 - DAC 1 or 3) / DAC 0 or 2, time constant c x 255 / DAC 0
// or 2); mux 7 shows that plus the probe-offset DAC (DAC 17, (code -
// probeOffsetZero) / 2048 x probeOffsetSpan x f1Gain). The output amplifier
// takes the network's output plus the test
// input with the test DAC on the output amplifier (register 27 bit 3),
// times the gain of registers 30 bit 2 and 31 bits 0..1, plus outOffset,
// through a one-pole low-pass (register 30 bits 0..1); mux 14 shows it x
// imon1Gain, inverted, and outside current clamp the probe-offset DAC's own
// injection, (code - probeOffsetZero) x probeOffsetToMux14, rising with the
// code (the calibration zeroes the monitor there). Every board shows
// channel 14 so (see "The test capacitors" for the probe's currents). Its clipping
// detector fires above clipLevel (read with the interface's clipping flag).
// Filter 2 takes the source of registers 31 bit 2 (the output amplifier),
// 31 bit 3 (the mux signal before the x64 stage) or 44 bit 2 (the stimulus
// input): section 1 (two poles, DACs 10 and 11, f2HzPerCode x code, f2Q1)
// is mux 8; section 2 (DACs 12 and 13, f2Q2 or with high Q, register 39 bit
// 0, f2QHigh) feeds the current monitor, inverting, with the filter-2 offset
// DAC ((DAC 6 - f2OffsetNull) / 128 x f2OffsetSpan). Mux 15 is the HF-compensation
// path: the test input x hfGain of the switch setting (register 27 bits
// 0..1) x gain-trim DAC 19 / 1024 through a one-pole low-pass at hfPole.
// The test integrator (test range caps register 42 bits 2 and 3 from the
// test input, source register 39 bit 2 or 3) integrates the test input at int1pF or
// int10pF per second inside its auto-zero loop (a band-pass k s / (s^2 +
// w s / Q + w^2) at autoZeroFo, autoZeroQ); mux 4 and mux 2 show it.
//
// The front panel: with the test DAC disconnected from the board (register
// 45 bit 0 set) the test input is the BNC loop's DAC; with stimulus source 1
// (register 32 bit 1 alone) mux 11 shows the stimulus input BNC; the V-mon
// output is the stimulus input x vmonGain, I-mon1 the output amplifier
// inverted (as mux 14 shows it), I-mon2 the current monitor; in current
// clamp with the external CC stimulus on (register 24 bit 1) mux 14 adds
// its BNC x extCCGain. An ADC with a loop reads its output; an unplugged
// loop leaves its DAC's input at 0 V.
//
// The current-clamp circuitry (the board's generation, its channels 9 and
// 10 and, on true-CC boards, 14 in current clamp and 15) is CCSim's; BoardSim
// asks it first for every channel.
//
// A board with installed true calibration constants (BoardTruth) also has
// its stimulus DAC's zero, its Vp-offset zero, a probe offset on channel 6
// and a headstage load on channel 14 (see BoardTruth.h).
//
// The test capacitors (one model for every measurement through them): with
// the integrator fed from the test DAC (register 39 bit 2) the test ramp
// drives the capacitors the test range selects (register 42 bit 2 the 1 pF
// one, bit 3 the 10 pF one: CapPath's cInj1pF and cInj10pF) and puts
// capacitance x testRamp x the test input into the probe's input (drawn
// out of it). Mux 6 shows it through the probe's feedback resistor
// (ProbeSim). It joins the current path with every other probe current
// (fixture, leak, noise), so that the probe noise test's transfer through
// the 1 pF capacitor and the noise it refers to the input take one path:
// the probe's own poles, filter 1, the time-constant network, the output
// amplifier and its filter to channel 14. On a board with installed truth
// (the calibration's boards) the currents enter it through the feedback
// resistor, the probe's HF poles and the HF compensation's direct path and
// main component (HfSim::Compensated), the network's correction components
// following filter 1, so that their gain follows the HF and gain-trim DACs
// (a shielded probe's noise reads the same at any flat HF setting), and the
// injection-capacitor calibration, the probe's test-capacitor tests and the
// HF compensation calibration measure the same capacitors; on other boards
// they take the trim stage alone (without HF poles).
//
// Broken parts: a dead multiplexer channel reads only the mux offset and
// noise; a missing test connection (testDacOpen) leaves the test input at
// 0 V; a stuck stimulus-scaling DAC (stimScaleDacStuck) reads DAC 4 as 0.
// Other faults are constants set far off (a filter off its corner, a stuck
// range switch as a gain of 1, a doubled time constant).
//
// The stimulus filter and the Rs low-pass advance from one mux sample to
// the next on the sample times; after a pause of more than 10 ms they are
// settled at their input.
//
// The DAC values come from the interface simulator's analog listener
// (AnalogOutput); the answer is evaluated per sample on the virtual clock.
// Not thread-safe: the interface simulator calls it under its own lock.
#pragma once

#include <cstdint>

#include "sim/amplifier/PathSim.h"
#include "sim/amplifier/CCSim.h"
#include "sim/amplifier/ProbeSim.h"
#include "sim/amplifier/HfSim.h"

namespace BoardSim {

inline constexpr int32_t kRacks = 2;
inline constexpr int32_t kBoards = 4;
inline constexpr int32_t kMuxChannels = 16;

// The capacitance-compensation circuit of a board. The stimulus passes the
// stimulus filter (one pole at stimFilterFo, or stimFilterFoOff with the
// filter off) into the compensation network.
// C-fast: one pole of tau cfTau0 + the tau steps of register 36 bits 0..3;
// its gain is cfFeed + amplitude 1 (DAC 9 / 255 x cf1Dac + the range steps
// of register 43 bits 0..2) + amplitude 2 (DAC 8 / 255 x cf2Dac + the steps
// of register 37 bits 0..3). Mux 4 shows it; with the extended range
// (register 29 bit 2) mux 2 shows it x cfHigh and mux 4 only cfFeed.
// C-slow (mux 3): DAC 20 / 4095 x csDac + the steps of register 34 bits 0..3
// and register 35 bit 0, through one pole: the injection capacitance over
// the series conductance, tau x 410 / DAC 21. The G-series switches of
// register 35 set tau: bit 2 gsTau[3], else bit 1 gsTau[2], else gsTau[0];
// bit 3 lengthens that by gsTau[1] / gsTau[0] (so that each bit alone gives
// gsTau[0..3] for none, bit 3, bit 1, bit 2). The Rs fraction (DAC 7)
// shortens it to (1 - DAC 7 / rsFracFull), at least kRsFractionFloor of it:
// rsFracFull is the code of the whole fraction.
// The injection capacitors (register 42 bits 0 and 1, register 43 bit 3)
// add the filtered stimulus x inj1pF[k] to mux 4 and x inj10pF[k] to mux 2.
// A stuck switch bit (stuckSwitchRegister / stuckSwitchMask) reads as 0.
//
// The C-slow stage of a board with installed true constants (csDivider
// above 0) divides: its gain is -csDivider / (DAC 20 x csDac + the
// csDividerBits of the switch bits), at least 1 unit (csDac is the DAC's
// full scale, 1 on a healthy board), so that a larger DAC value gives a
// smaller capacitance; the stage inverts. Its time constant follows the
// capacitance it sets: the G-series time constants (gsTau) hold at the
// denominator csTauUnits, and at another DAC value and switch setting the
// time constant scales by csTauUnits / that denominator.
// What the stages inject (CFastInjected, CSlowInjected): the monitors show
// the compensation voltages, so a stage's gain divided by the command per
// stimulus-DAC volt (vrefGain, x vrefX2 in the extended stimulus range) is
// the compensation voltage per command volt, and that times the capacitor
// it drives is the capacitance it compensates: C-fast (feed-through not
// counted) drives the 1 pF capacitor, in the extended C-fast range also
// two thirds of the 10 pF one; C-slow drives the capacitors its injection
// switches select (register 42 bit 0 the 1 pF one, bit 1 the 10 pF one,
// register 43 bit 3 the small one). In the extended stimulus range the
// capacitors' driver (C-slow's and the test ramp's, not C-fast's) follows
// the command: it amplifies by vrefX2, so that C-slow compensates as much
// per command volt as in the normal range, and the test ramp through a
// capacitor injects vrefX2 as much per test-DAC volt (the calibration
// measures the capacitors there at a fifth of the amplitude and scales the
// result back).
// The test ramp: with the test range's 1 pF or 10 pF capacitor selected
// (register 42 bit 2 or 3) and the integrator fed from the test DAC
// (register 39 bit 2), the test input ramps at testRamp volts per second
// per volt into that capacitor (see "The test capacitors" above).
struct CapPath {
  double cfFeed = 0.02;
  double cf1Dac = 0.5, cf1Steps[3] = {0.25, 0.5, 1.0};
  double cf2Dac = 0.5, cf2Steps[4] = {0.125, 0.25, 0.5, 1.0};
  double cfHigh = 0.5;
  double cfTau0 = 1e-6;
  double cfTauSteps[4] = {2e-6, 4e-6, 8e-6, 16e-6};
  double csDac = 1.0, csSteps[5] = {0.0625, 0.125, 0.25, 0.5, 1.0};
  double gsTau[4] = {20e-6, 60e-6, 200e-6, 2e-3};
  double rsFracFull = 106.25;  // code 85 leaves a fifth of the time constant
  double inj1pF[3] = {0.1, 0.2, 0.4};
  double inj10pF[3] = {1.0, 0.4, 0.2};
  int32_t stuckSwitchRegister = -1;
  uint16_t stuckSwitchMask = 0;
  // the dividing C-slow stage (0: the multiplying one above)
  double csDivider = 0.0;
  double csDividerBits[5] = {2048, 4096, 8192, 16384, 32768};
  double csTauUnits = 0.0;  // denominator at which gsTau holds (0: fixed time constants)
  // the injection capacitors, farads
  double cInj1pF = 1e-12, cInj10pF = 1e-11, cInjSmall = 3.19e-13;
  double testRamp = 100.0;  // V/s per V
};

// Where a board is wired to the interface (the same for every board of a
// rack: the boards share the interface's outputs and the rack's mux input).
struct Wiring {
  int32_t testDac = 2;      // analog output of the test DAC
  int32_t stimulusDac = 3;  // analog output of the stimulus DAC
  int32_t muxInput = 7;     // analog input of the first rack's multiplexer
  int32_t muxInput2 = -1;   // the second rack's (-1: none)
  int32_t imonInput = -1;   // the current monitor of the latched first-rack board (-1: none)
  int32_t vmonInput = -1;   // its voltage monitor, on boards with installed truth (-1: none)
  double unitsPerVolt = 3200;
  // The BNC loop cables of the connection test (-1: not plugged): interface
  // DACs on the first-rack board's test input, stimulus input and external
  // current-clamp stimulus input; its V-mon, I-mon1 and I-mon2 outputs on
  // interface ADCs.
  int32_t testInputLoop = -1, stimInputLoop = -1, extCCLoop = -1;
  int32_t vmonLoop = -1, imon1Loop = -1, imon2Loop = -1;
  // The sample-and-hold test's cable: the test DAC's front-panel output on
  // this interface ADC (-1: not plugged).
  int32_t testDacOutLoop = -1;
  // The digital-output fixture: a ladder that turns the lowest set bit i
  // of output bits 0..7 of the main digital output (port 8) into
  // digitalAnalogVolts x (18 - i) / 20 on this ADC, digitalAnalogVolts with
  // none set (-1: not plugged); bits of digitalDeadBits never reach it.
  int32_t digitalAnalogAdc = -1;
  double digitalAnalogVolts = 10.0;
  uint16_t digitalDeadBits = 0;
  // The interface's own timing between its converters and the board (timed
  // TRUE, e.g. PathSim::TimingOfKind of the Vrl18): the output converter's filter, the
  // DA-to-AD delay and the input converter's filter (one stage), and the
  // input's latency of one sample interval (the input reads at a sample's
  // time what the board put out one interval and the delay before). The
  // mux inputs, the I-mon and V-mon inputs, the monitor loops and the test
  // DAC's front-panel output answer through it, as does the clipping
  // detector; the board is evaluated at that earlier time, its outputs'
  // staircase through both converter filters (they commute with the
  // board's linear paths): a channel that follows the outputs at once
  // takes their filtered value there, the current path their exact mean
  // over each of its own substeps, the other paths their means over
  // substeps short against the filters after each output step. Untimed
  // (the default), the board answers at the sample's time with the outputs
  // as they stand.
  bool timed = false;
  PathSim::Timing timing;
};

// The constants of one board; a healthy board departs from the nominal
// values by a little.
struct Board {
  double testInputGain = 1.0;   // test DAC to the test input buffer
  double stimulusGain = 1.0;    // summing stage to mux channel 13
  double muxGain = 1.0;         // mux amplifier
  double muxX64 = 64.0;         // the x64 stage
  double muxOffset = 0.0;       // V at the mux output
  double noise = 0.0;           // V rms at the mux output
  int32_t deadMuxChannel = -1;  // a channel that carries nothing
  bool testDacOpen = false;     // the test DAC never reaches the board
  // reference gain-trim fixture
  bool refTrimFixture = false;  // the model circuit is on the probe input
  double refTrimGain = 5.0;     // I-mon volts per volt of output 0, trim off
  double refTrimNull = 2550;    // trim code that cancels the step
  double refTrimNullX2 = 2100;  // the same in the extended stimulus range
  double imonOffset = 0.0;      // V
  bool refTrimDacStuck = false; // the trim DAC stays at stuckCode
  int32_t stuckCode = 0;
  // stimulus side
  double stimBufferGain = 1.0;
  double stimScaleGain = 1.0;
  double stimDacGain = 1.0;
  double stimFilterFo = 10000;     // Hz, filter on
  double stimFilterFoOff = 40000;  // Hz, filter off
  double stimFilterQ = 0.6;
  double gLeakGain = -1.0;   // the injection inverts
  double gLeakX10 = 10.0;
  double gLeakFeedThru = 0.002;
  double vrefGain = 1.0;
  double vrefX2 = 2.0;
  double vpOffsetSpan = 0.2;  // V at either end of the Vp-offset DAC (10240 units per volt)
  double stimTo10pF = 0.5;
  double rsGain = 1.0;        // of the current monitor at full DAC (signed)
  double rsRange = 10.0;
  double rsFeedThru = 1.0;    // of the test input with the test DAC on the probe output
  double rsTauFast = 15e-6;   // s
  double rsTauSlow = 40e-6;   // s
  bool stimScaleDacStuck = false;  // DAC 4 stays at 0
  // current path (see "The current path" above)
  double probeTestGain = 1.0;      // test DAC through the test resistor (path 1)
  double probeFo = 250000, probeQ = 0.55;  // the probe's own two HF poles
  double probeOffsetSpan = 0.5;    // V at either end of the probe-offset DAC
  double probeOffsetZero = 2048;   // its code of no offset (BoardTruth sets its own)
  // the probe-offset DAC's injection into the current monitor's tap (mux
  // 14), V per DAC unit from its zero: the DAC zeroes the monitor there
  double probeOffsetToMux14 = 0.002;
  // the zeros of the pipette potential the probe's input current follows:
  // the stimulus DAC's and the Vp-offset DAC's, in DAC units (BoardTruth
  // sets its own, as the probe output monitor, mux 6, has them)
  double pipetteStimZero = 0, pipetteVpZero = 2048;
  double probeOffsetDacStuck = -1; // >= 0: the probe-offset DAC stays at this code
  double f1Gain = 1.0;
  // Filter 1's settings 0..3 ("Bessel 100 kHz", "Bessel 30 kHz", "Bessel
  // 10 kHz", "HQ 30 kHz"), corners in Hz and qualities. Setting 0 is the
  // second-order stage of R = 10 kOhm, C1 = 72 pF, C2 = 100 pF: corner
  // 1 / (2 pi R sqrt(C1 C2)) = 187.6 kHz, quality sqrt(C2 / C1) / 2 =
  // 0.589, -3 dB at 151.5 kHz alone and 117 kHz behind the probe's poles
  // (a 5 us chirp reads it about 66.5 kHz: the alias of its upper half
  // band); settings 1 to 3 the responses the self-test plots as their
  // references (-3 dB 46.0, 13.8 and 45.4 kHz behind the probe's poles).
  double f1Fo[4] = {187566, 42000, 14000, 30000};
  double f1Q[4] = {0.5893, 0.8, 0.7, 3.0};
  double hfGain[3] = {0.5, 2.0, 20.0};  // mux 15 per HF-compensation switch setting
  double hfPole = 150000;               // Hz
  double outGain[6] = {1, 2, 4, 10, 20, 40};
  double outOffset = 0.0;               // V at the output amplifier
  double outFilterFc[3] = {300000, 25000, 100000};  // Hz: none, register 30 bit 0, bit 1
  double imon1Gain = 1.0;               // output amplifier to mux 14
  double clipLevel = 10.7;              // V at the output amplifier
  bool clipDead = false;                // the clipping detector never fires
  double f2HzPerCode = 100;             // corner per filter-2 DAC code
  double f2Section1Gain = 1.0, f2Section2Gain = 1.0;
  double f2Q1 = 0.54, f2Q2 = 0.54;
  double f2QHigh = 1.3;                 // section 2 with high Q: the newer circuit
  double f2Section2Off = 1.0;           // factor on section 2's corner (a section off its corner)
  double f2OffsetSpan = 0.5;            // V per 128 codes of the filter-2 offset DAC
  double f2OffsetNull = 128;            // its code that cancels filter 2's own offset
  double imon2Gain = 1.0;               // filter 2 to the current monitor (inverting)
  double int1pF = 100, int10pF = 200;    // test integrator, V/s per V
  double autoZeroFo = 0.2, autoZeroQ = 0.7;
  bool test1pFOpen = false;             // the 1 pF test capacitor is open
  // the front-panel connections
  double vmonGain = 1.0;                // stimulus input to the V-mon output
  double extCCGain = 0.1;               // external CC stimulus to mux 14
  // the test DAC's front-panel output: a sample-and-hold that follows the
  // test DAC x shGain while register 45 bit 0 is set and holds its last
  // value (drooping by shDroop V/s) when it clears; shLeak of the test DAC
  // reaches the board's test input while it is switched out
  double shGain = 1.0, shDroop = 0.0, shLeak = 0.0;
  bool shStuckTracking = false;         // the hold switch never opens
  // the capacitance compensation (see CapPath)
  CapPath cap;
  // the current-clamp circuitry of the board's generation (see CCSim.h)
  CCSim::Circuit cc;
  // the probe input and its fixture (ProbeSim): the current into the probe
  // adds to the current path's probe input and shows on mux 6
  ProbeSim::Probe probe;
  // the probe's HF response and the HF compensation for the test
  // capacitors' current on mux 14, and the correction components' law of
  // the time-constant network (see HfSim.h)
  HfSim::Circuit hf;
};

// The capacitances (farads) the board's C-fast (both amplitudes) and
// C-slow stages compensate at their present register settings.
double CFastInjected(int32_t rack, int32_t board);
double CSlowInjected(int32_t rack, int32_t board);

// What a board gives the cell at its present register settings, in the
// circuit's own terms (the zeros of its installed truth, else the nominal
// codes):
// the command potential (V): the stimulus DAC after its zero through the
// reference's gain;
double CommandPotential(int32_t rack, int32_t board);
// the pipette offset (V): the Vp-offset DAC after its zero through its
// span, with the probe's own offset;
double PipetteOffset(int32_t rack, int32_t board);
// the leak conductance (S) the G-leak stage takes off in the present current
// range (the stage's current per command volt);
double GLeakInjected(int32_t rack, int32_t board);
// the series resistance (ohm) the Rs compensation's DAC and range switch
// set in the present current range, switched on or not.
double RsInjected(int32_t rack, int32_t board);

// Nominal boards, no wiring attached, noise generator reseeded.
void Reset();
void Configure(const Wiring& wiring);
const Wiring& WiringOf();
// The board's constants (rack 0..1, board 0..3; out of range: a scratch board).
Board& Of(int32_t rack, int32_t board);
// A healthy board: small deviations from the nominal constants, seeded so
// that each seed gives its own board.
Board Healthy(uint32_t seed);

// The interface simulator's analog listener.
void AnalogOutput(void* context, int32_t kind, int32_t channel, int16_t value, double time);
// The voltage a board's multiplexer puts out for a channel (before the
// converter): used by AmplSim for the rack's mux input.
bool MuxVolts(int32_t rack, int32_t board, const uint16_t* registers, double time, double& volts);

// The current monitor of the latched board of the first rack on the I-mon
// input (filter 2's output, or the reference gain-trim fixture), and (with
// installed truth) its voltage monitor on the V-mon input; other inputs
// read back their DAC.
// The clipping detector (AmplSim::SetClipModel).
bool Clipping(int32_t rack, int32_t board, const uint16_t* registers, double time);
int16_t Answer(int32_t kind, int32_t input, int16_t loopback, double time);

// The register hook (AmplSim::SetRegisterHook): the sample-and-hold of the
// test DAC's output takes its value when its switch opens.
void RegistersChanged(int32_t rack, int32_t board, const uint16_t* registers, double time);

// Installs the multiplexer model in AmplSim, sets AmplSim's mux inputs from
// the wiring and, with an I-mon input, answers it (AmplSim::SetAnswer).
void Attach();

}  // namespace BoardSim
