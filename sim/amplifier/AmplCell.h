// AmplCell: a model cell on the simulated amplifier's headstage.
//
// The circuit, advanced sample by sample by the exact solution of its linear
// network for the command held over each sample (the DAC's hold), so that a
// sine comes out with the network's own amplitude and phase at any sample
// interval: the pipette potential (the command after the stimulus filter,
// two first-order stages of 10.5 us when it is on and 0.5 us when off, plus
// the pipette offset left after the Vp-offset DAC) drives the seal
// resistance to ground, the pipette capacitance (its charging current
// low-pass filtered with the pipette time constant) and, through the access
// resistance, the membrane (capacitance and resistance, with an optional
// second, slow compartment behind its own series resistance). The monitor
// current is the model's current minus the compensations the board's
// register image sets (C-fast 1 as a fast component of 0.5 us, C-fast 2 with
// the register's time constant, C-slow with
// G-series, G-leak), times the current gain of the image's range and output
// gain, filtered by the image's filter 1 (the sections of its components
// for the setting and the board's filter generation) and the interface's
// input filter, with settable noise, clipped at +-10 V, and delayed by the
// headstage and interface. The command passes the interface's output filter
// before the stimulus filter.
//
// The monitor multiplexer's input (Imon1) reads the current after filter 1;
// the filtered current monitor (Imon2, the board's current-monitor output)
// reads it after filter 2 as well: two second-order sections whose natural
// frequencies follow the section DACs (registers 10 and 12, 8 bits), 1.432 /
// 0.01417 and 1.606 / 0.01589 Hz per code with dampings 1.916 and 1.241 (a
// four-pole Bessel; its corner is code / 0.01417 Hz), or with the high-Q
// switch (register 39 bit 0) 100 Hz per code with dampings 1.848 and 0.765
// (a four-pole Butterworth, corner code / 0.01 Hz). The current monitor
// bypasses filter 2 with register 29 bit 1 or when filter 2 is switched to
// the voltage monitor (register 44 bit 2); a section whose DAC was never
// written (code 0) is left out.
//
// Register values become compensations through the nominal conversions of
// the default calibration: C-fast (200 x segment + DAC) / 170.667 pF; with the
// C-slow range's injection capacitor Ci (0.3, 1 or 10 pF; switches 43 bit 3,
// 42 bit 0, 42 bit 1) C-slow 10000 Ci / (2048 x segment + DAC) and G-series
// DAC x segment gain x Ci / 0.41 (segment switches 7, 3, 1, 0 with gains 0.3,
// 1, 10, 100); G-leak DAC x (10 with switch 38 bit 0, else 1) / (409.6 x
// the range gain), Vp offset (DAC - 2048) / 10240 V, range gains 5e6,
// 5e8, 5e10 V/A; Rs compensation (switch 38 bit 1) DAC x (10 with switch 38
// bit 2, else 1) x range gain / 20500 ohm, which drives the pipette with the
// command plus that resistance times the access current, lagging by 100 us
// (switch 38 bit 3) or by filter 1's time constant (1, 5, 10, 2 us for
// settings 0..3).
//
// An electrochemical cell is the same network with other values
// (Electrochemical): the solution resistance as the access resistance, the
// charge-transfer resistance parallel to the double-layer capacitance as the
// membrane, no seal (rSeal 0) and no pipette capacitance, and the membrane
// resistance returning to the open-circuit potential eoc instead of 0 V.
//
// In the extended stimulus range (switch 29 bit 3, the reference doubled)
// the command is five times what the stimulus DAC's volts give otherwise,
// and the voltage monitor gives a fifth of its volts per volt.
//
// In current clamp (switch 33 bit 3) the headstage injects the command times
// ccScale (A per command volt) into the pipette, which then floats: the seal
// and the access resistance divide that current, the pipette capacitance and
// the compensations play no part, the current monitor shows the injected
// current and the voltage monitor the pipette potential (plus the pipette
// offset), so at zero current it reads the cell's own potential. The
// headstage's current-clamp offset DAC (register 15) adds 0.15 mV per DAC
// unit to that command, counted from the code at which the CC gain in force
// (CCSim::CCGainOf: the current range and the CC range switch) injects no
// current (ccOffsetZeros): a board's own current-clamp offset, which the
// CC offset calibration finds by zeroing the current monitor.
#pragma once

#include <cstdint>

namespace AmplCell {

// The rig's headstages, each with a cell of its own on a board of its own:
// 0 the first (the one every call below acts on unless another is
// selected), 1 a further board's, in the interface's second rack. A
// headstage's network, state and propagators are its own; the interface's
// inputs and outputs reach the headstage they are cabled to (Attach).
inline constexpr int32_t kHeadstages = 2;
// Chooses the headstage the calls below act on (out of range: the first).
void Select(int32_t headstage);
int32_t Selected();

struct Params {
  double rSeal = 10e9;        // ohm (0: no seal)
  double rAccess = 5e6;       // ohm
  double cMembrane = 20e-12;  // F
  double rMembrane = 500e6;   // ohm
  double cPipette = 5e-12;    // F
  double tauPipette = 2e-6;   // s
  double cSlow2 = 0;          // F, second compartment (0: none)
  double rSlow2 = 50e6;       // ohm
  double pipetteOffset = 0.005;  // V, offset of the pipette against the bath
  double noise = 0;           // A, standard deviation of the current noise
  // s, the interface's DA-to-AD delay, as the lock-in's calculated
  // calibration and the C-fast search take it. Both monitors lag the step
  // by one sample interval and this delay, read at that instant (the
  // voltage monitor's staircase as the level standing there); the
  // current monitor lags by the current path's own delay besides, which
  // grows with the filter design's and the gain range's phase per Hz (see
  // PathDelay)
  double delay = 4.65e-6;
  // s, the interface's filters: on the command (output) and the monitor (input)
  double outputTau = 4.0e-7;
  double inputTau = 1.5e-7;
  // filter 1's design: 0..2 the earlier boards (one second-order and one
  // first-order stage), 3 the last (five poles)
  int32_t filterGeneration = 0;
  bool model9 = false;           // the earlier designs' output stage: 1.5 us on model 9, else 2.5 us
  // ohm: a calibration resistor to ground in place of the pipette and the
  // cell (0: the cell)
  double calibrationResistor = 0;
  double eoc = 0;             // V, the potential the membrane resistance returns to
  double ccScale = 1e-9;      // A per command volt in current clamp
  // CC offset DAC code of no current per CC gain index (0..3); each DAC
  // unit away from it adds 0.15 mV to the current-clamp command
  double ccOffsetZeros[4] = {2048, 2048, 2048, 2048};
  // the pipette sealed on the cell, its membrane patch intact: the pipette
  // and the seal only, until a zap breaks in (whole cell)
  bool onCell = false;
};

// The pipette potential (V) beyond which a sealed patch ruptures: a zap of
// the amplifier's usual 0.4 V breaks in, a stimulus within +-0.3 V does not.
inline constexpr double kBreakInPotential = 0.3;

// An electrochemical cell: rs solution resistance, rct charge-transfer
// resistance parallel to cdl double-layer capacitance, eoc open-circuit
// potential; no seal, no pipette capacitance, no offset.
Params Electrochemical(double rs, double rct, double cdl, double eoc);

// Filter 1's design of a board by its version letter: 0 the first boards,
// 1 'E'..'G', 2 'I', 'K', 3 the five-pole design ('H', 'J', 'L'..'O', 'Q'..'U', 'Y').
int32_t FilterGenerationOf(char boardVersion);

// The current path's delay (s) behind the filters, by the filter design and
// the gain range (0 low, 1 medium, 2 high): the headstage and the monitor's
// amplifiers lag a sine by a phase that grows with its frequency, 0.0005 to
// 0.0028 degrees per Hz, which is a delay of that over 360 seconds.
double PathDelay(int32_t filterGeneration, int32_t range);

// The cell and its state back to rest with the parameters.
void Reset(const Params& params);
Params& Settings();

// Advances the model by dt seconds at the command potential (V) and gives
// the current monitor's output (Imon2, after filter 2) in volts for the
// board's register image, as the interface reads it: one sample interval
// (dt taken as the sample interval) and the interface's delay back, the
// current monitor also the current path's delay (PathDelay) later.
double Step(double command, double dt, const uint16_t* registers);
// The same for a stretch of `dt` inside a sample interval of `interval`
// (a pause ends in a stretch of its own; with two inputs the output's words
// go out half an interval before the inputs' time).
double StepOf(double command, double dt, double interval, const uint16_t* registers);
// The multiplexer's current signal (Imon1, ahead of filter 2) of the last step, in volts.
double MuxMonitor();
// The model's own current of the last step (A) and the compensation taken off.
double CellCurrent();
double CompensationCurrent();
// Current gain of a register image (V/A).
double CurrentGain(const uint16_t* registers);

// Answers the monitor input of the simulated interface: the input reads the
// monitor of the latched board of rack 0; the command is the loop-back value
// of the input (the stimulus DAC) in units, times the stimulus scale. A
// further headstage so cabled answers its own inputs (its current monitor,
// multiplexer and voltage monitor), the first every other.
void Attach(int32_t monitorInput, double unitsPerVolt, double stimulusScale, double sampleInterval);
// The selected headstage is cabled to nothing: a further headstage answers
// no input and hears no output.
void Detach();
// The interface starts an acquisition (the start hook Attach installs): the
// first monitor it reads next leads the frames, whatever the gaps before.
void Started(int32_t kind, double time);
// What the board's input `input` reads (the answer Attach installs): the
// cell's monitors on their inputs, `loopback` on every other input. For a
// rig that cables the other inputs itself and passes the rest on.
int16_t Input(int32_t kind, int32_t input, int16_t loopback, double time);
// The monitor multiplexer's input answers the same monitor while the latched
// board's mux channel is 14 (the current signal the automatic compensations
// measure); on channel 10 (the stimulus path) the pipette potential the
// headstage applies in stimulus-DAC volts, inverted (minus the potential
// divided by the stimulus scale), moving the cell on as the voltage monitor
// does; else the loop-back. -1: not answered (the default after Attach).
void AttachMux(int32_t muxInput);
// The cell on the headstage of `board` of `rack` (a unit of several boards,
// a board in the second rack): its command and monitor go through that
// board's registers whichever board is latched. -1 (the default after
// Attach): the latched board of rack 0.
void PlaceOnBoard(int32_t board, int32_t rack = 0);
// The voltage monitor's input answers the pipette potential the headstage
// applies (the command after the stimulus filter, plus the series-resistance
// correction) times `gain` (V/V, 10 on the model 10 boards); it passes the
// interface as the current monitor does, one sample interval and the
// interface's delay back, the staircase as the level standing at that
// instant, passing its input filter (not the current path's own filters
// and delay), so that both inputs read the cell at the same moment, the
// frame's: it advances the model when it comes first in the interface's
// frame (a current-clamp recording; the current monitor read after it in
// the frame then reads at its instant) or when the current monitor's input
// is not being sampled, as in a recording of the potential alone (with the
// command output's last value when one is watched, else the last command).
// -1: not answered (the default after Attach).
void AttachVmon(int32_t vmonInput, double gain);
// The voltage monitor in volts (the pipette potential times the gain, as
// the input reads it: one sample and the interface's delay back).
double VoltageMonitor();

// The interface's output that drives the headstage's command (its DAC
// units per volt): AnalogOutput, the interface's analog listener, sees
// every value it is given, also those of a stimulus that samples no input
// (a zap), and a command beyond kBreakInPotential breaks a sealed patch in.
void AttachCommandOutput(int32_t output, double unitsPerVolt);
void AnalogOutput(void* context, int32_t kind, int32_t output, int16_t value, double time);
// The same as the simulated Mdk 8+8's analog listener (SimMdk88's
// SetDeviceAnalog): a unit's DACs by the numbers the program gives them
// (AmplSim::Mdk88Output).
void Mdk88Analog(void* context, int32_t unit, int32_t dac, int16_t value, double time);
// Still on cell (sealed, not broken in).
bool OnCell();

}  // namespace AmplCell
