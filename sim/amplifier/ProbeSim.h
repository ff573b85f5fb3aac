// ProbeSim: the probe (headstage) input of a simulated model-9/10 board and
// what is plugged into it, as the board model (BoardSim) sees them.
//
// The probe's current-to-voltage stage turns the current into its input
// into a voltage through the feedback resistor of the range (register 40
// bits 2..3: 0 low, 2 medium, 3 high; rangeGain V/A, 1 counts as medium).
// The current is the sum of
//   - the fixture's: the model circuit's resistor (10 MOhm or 0.5 GOhm
//     position) from the pipette to ground, Vp / R; a shielded or open input
//     draws none;
//   - the input's leak to ground (leakConductance), Vp x leakConductance,
//     which gives the common-mode error;
//   - the test capacitors': the test integrator, fed by the test input
//     (register 39 bit 2: the test-DAC path through the integrator), drives
//     the 1 pF (register 42 bit 2) or the 10 pF (register 42 bit 3)
//     capacitor with a ramp, which puts capacitance x ramp rate A per volt
//     of the test input into the input, drawn out of it (the sign of a
//     current leaving the pipette); the capacitors and the ramp rate are
//     the board's (BoardSim::CapPath), the same ones the injection-capacitor
//     calibration and the HF stage (HfSim) see;
//   - the probe's current noise (see below).
// The pipette potential Vp is the command (the stimulus DAC through the
// board's reference gain) plus the probe's input offset of the range plus
// the Vp-offset DAC ((DAC 16 - zero) / 2048 x vpOffsetSpan).
//
// Two taps show it:
//   mux 6, the probe output monitor: -0.75 x (rangeGain x current + offset
//     of the range), the current taken positive into the resistor, at the
//     feedback resistor's settled transimpedance (the probe's HF poles are
//     the HF stage's, HfSim);
//   the current path (BoardSim's probe input, through filter 1, the output
//     amplifier and filter 2 to mux 14 and the current monitor):
//     -rangeGain x current x 1024 / (gain-trim DAC 19), the trim DAC being
//     the feedback of the trim stage (code 0 counts as 1); on a board with
//     installed truth the test capacitors' current takes the HF stage to
//     channel 14 instead, and the other currents the HF stage's direct
//     path and main component (BoardSim, HfSim::Compensated).
//
// Noise, as drawn by default (physicalNoise FALSE): the current noise of
// each range has the one-sided density
//   S(f) = white[r]^2 + (rising[r])^2 x 4 sin^2(pi f dt) / dt^2   (A^2/Hz)
// for samples dt apart: white current noise plus a part that rises with
// frequency (the input capacitance times the voltage noise, made as the
// first difference of white noise at the sample interval), times
// excessNoise[r]^2. A shielded input has it; an open input adds openHum
// (A rms of white noise); a resistor adds its thermal noise 4kT/R. The
// noise is drawn once per sample time and held until the next, so a path
// reads the noise of the sampling's Nyquist band, whatever its own
// bandwidth.
//
// The parts' noise (physicalNoise TRUE): the density is
//   S(f) = 4kT / R + white[r]^2 + (2 pi f voltageNoise inputCapacitance)^2
// (A^2/Hz), the thermal noise of the range's feedback resistor R
// (rangeGain, at `temperature`; a noisy resistor has resistorNoise[r]
// times it), the input stage's own current noise and
// its voltage noise across the input capacitance, which rises with
// frequency (the voltage noise passes one pole at `bandwidth` and one at
// twice it); a fixture resistor adds its 4kT/R, excessNoise[r]^2
// multiplies it all. InputCurrent then carries no noise: the current path
// (BoardSim) reads it at each step of its filters as the charge it passes
// over the step (NoiseCurrent: the flat part's mean over the step, of
// variance S / 2h, and C (v(t) - v(t - h)) / h of the rising part, the
// voltage advanced exactly over any step), so a monitor reads the noise of
// its own bandwidth whatever its sampling interval (100 us samples behind
// a 10 kHz filter read 10 kHz of noise); the probe output monitor (mux 6)
// reads it through the feedback's main pole (OutputNoise, a process of its
// own read at the samples' times).
//
// A model-7 probe (Model7Probe) has a low range of 450 MOhm and a large
// input offset: its Input10M reading lies far off a model-9 probe's.
//
// Main thread of the interface simulator (BoardSim calls it under the
// simulator's lock); one noise generator for the latched board.
#pragma once

#include <cstdint>

namespace ProbeSim {

enum class Fixture : int32_t {
  kShielded = 0,  // nothing on the input, shield on
  kOpen,          // nothing on the input, no shield
  k10MOhm,        // the model circuit at its 10 MOhm position
  k500MOhm,       // the model circuit at its 0.5 GOhm position
};

struct Probe {
  double rangeGain[3] = {5e6, 5e8, 5e10};      // V/A: low, medium, high
  double offset[3] = {1.0e-3, 1.4e-3, 1.8e-3};  // V, input offset per range
  double leakConductance = 1e-12;              // S, input to ground
  bool testCapOpen[2] = {false, false};        // a test capacitor (1 pF, 10 pF) that is open
  double resistor10M = 10e6, resistor500M = 0.5e9;  // the model circuit's
  // current noise per range (low, medium, high): the same 50 nV/rtHz at
  // the probe's output in each range, well above the mux amplifier's noise
  // at the noise test's gains and below what the other tests' noise limits
  // notice at theirs (drawn held per sample; with physicalNoise the input
  // stage's own current noise beyond the feedback resistor's thermal noise)
  double white[3] = {1.0e-14, 1.0e-16, 1.0e-18};  // A/rtHz
  double rising[3] = {6.7e-20, 6.7e-22, 6.7e-24};  // A/rtHz per Hz (input C x voltage noise)
  double excessNoise[3] = {1, 1, 1};             // a broken range: its noise x this
  // a noisy feedback resistor (physicalNoise): its thermal density x this
  double resistorNoise[3] = {1, 1, 1};
  // the parts' noise (see above)
  bool physicalNoise = false;
  double temperature = 295;          // K
  double voltageNoise = 3e-9;        // V/rtHz
  double inputCapacitance = 15e-12;  // F
  double bandwidth = 250e3;          // Hz
  double openHum = 2e-11;                         // A rms on an open input
  Fixture fixture = Fixture::kShielded;
};

// A healthy probe: small deviations from the nominal values, seeded.
Probe Healthy(uint32_t seed);
// A model-7 probe on a model-9/10 board.
Probe Model7Probe(uint32_t seed);

// The feedback resistor of a register image's range (V/A).
double RangeGain(const Probe& p, const uint16_t* registers);
// The range index 0..2 of a register image.
int32_t RangeOf(const uint16_t* registers);

// The test capacitors' current (A, positive into the fixture) for the test
// input `test` (V): the capacitors the test range selects (c1pF, c10pF
// farads, unless open) times the integrator's ramp (V/s per volt), while
// the integrator is fed; drawn out of the input.
double TestCapacitorCurrent(const Probe& p, const uint16_t* registers, double test, double ramp, double c1pF,
                            double c10pF);
// The current into the probe's input (A, positive into the fixture) at the
// pipette potential vp with the test capacitors' current testCurrent, with
// the noise sample of this time (drawn only when `time` moved on); with
// physicalNoise without the input stage's noise (NoiseCurrent).
double InputCurrent(const Probe& p, const uint16_t* registers, double vp, double testCurrent, double time);
// With physicalNoise (else 0): the input's noise current (A) in the
// registers' range over the step from its last reading to `time`, its mean
// over that step (the charge it passed over the step's length; times that
// do not move on read the last value, the first reading none).
double NoiseCurrent(const Probe& p, const uint16_t* registers, double time);
// With physicalNoise (else 0): the noise at the probe's output (V) at
// `time`: R x the noise current through the feedback's main pole (time
// constant mainTau), as the probe output monitor shows it before its -0.75.
double OutputNoise(const Probe& p, const uint16_t* registers, double mainTau, double time);
// The pipette potential for a command (V: the stimulus after its zero
// through the reference's gain) and the Vp-offset DAC's zero code and span.
double PipettePotential(const Probe& p, const uint16_t* registers, double stimulus, double vpZero, double vpSpan);
// Mux 6 for that current.
double Mux6(const Probe& p, const uint16_t* registers, double current);
// The current path's probe input for that current (V).
double CurrentSignal(const Probe& p, const uint16_t* registers, double current);

// The density of the probe's current noise (A^2/Hz) in a range at f Hz for
// samples dt apart, shielded input, as drawn by default.
double NoiseDensity(const Probe& p, int32_t range, double f, double dt);
// With physicalNoise: the density of the parts' noise (A^2/Hz), its
// fixture's resistor included, the rising part through the input stage's
// poles; PartsDensity without those poles.
double PhysicalDensity(const Probe& p, int32_t range, double f);
double PartsDensity(const Probe& p, int32_t range, double f);

// The noise generator back to its seed.
void Reset();
// While held, the noise processes keep the values they read last (the
// board model's substeps within one sample interval of the interface).
void HoldNoise(bool held);

}  // namespace ProbeSim
