// HfSim: the high-frequency stage of a simulated model-9/10 board between
// the probe's feedback and the current monitor, for the current the test
// capacitors inject, and the law of the correction components' DACs that the
// board's slow time-constant network (BoardSim, mux 7) uses too.
//
// The test path (BoardSim): the test integrator, fed from the test DAC
// (register 39 bit 2), ramps at the board's test ramp per volt into the test
// capacitor the test range selects (register 42 bit 2: the 1 pF one, bit 3:
// the 10 pF one), which puts a current proportional to the test input into
// the probe's input. The probe's feedback resistor R of the range (probe
// resistor switches, register 40 bits 2..3: 0 low, 3 high, otherwise medium,
// as ProbeSim counts them) turns it into u = R x current, which reaches this
// stage through the probe's own response
//   V = u / (1 + s mainTau) / (1 + fastAmp s fastTau / (1 + s fastTau)
//                                 + slowAmp s slowTau / (1 + s slowTau)),
// a main pole (the feedback resistor's stray capacitance) and two tails by
// which the output creeps up to its final value: at DC V = u, so a settled
// measurement sees R exactly; right after a step only u / (1 + fastAmp +
// slowAmp) of it.
//
// The compensation (DAC values: HF DAC H = register 18, gain trim G =
// register 19, both 12 bits; switch setting s of register 27 bits 0..1)
// builds
//   y = level x 4095 H / (2048 G) x V + [s > 0] x 4095 / G x hfTau[s] x dV/dt
// (the direct path's gain follows H / G, the main HF component is a
// derivative whose weight the gain trim sets; setting 0 switches it off),
// and the two correction components add first-order low-passes of y:
// a component with amplitude DAC A and time-constant DAC T obeys
//   q' = (perCode (128 - A) y - T q) / (c 255),
// c the time constant of its range (fast: registers 1 and 0, long range
// register 26 bit 2; slow: registers 3 and 2, long range register 26 bit 3):
// amplitude perCode (128 - A) / T and time constant c 255 / T (T = 0: an
// integrator). `Fast` and `Slow` give that law; BoardSim's mux-7 network
// applies the same components to its own signal. The stage puts out
// y + q_fast + q_slow (Output); on a board with installed truth (the
// calibration's boards) BoardSim takes y alone (Compensated) into its
// current path, whose network adds the components after filter 1 (see
// BoardSim.h).
//
// Flat (the output follows u): the main component cancels the main pole and
// the corrections the tails, 4095 / G x hfTau[s] = (1 + fastAmp + slowAmp)
// x mainTau with level x 4095 H / (2048 G) = 1 + fastAmp + slowAmp, each
// correction component at the time constant of its tail with amplitude
// -tailAmp / (1 + fastAmp + slowAmp). Best() gives those DAC values. The
// low range's level makes the injection-capacitor measurement's setting
// (H 4095, gain trim 1240, switch setting 0, corrections off) pass u at a
// gain of 2.5.
//
// The model is a linear system of five states advanced exactly between
// samples (the input held over each interval); a pause of more than 10 ms
// leaves it settled at its input. Not thread-safe: BoardSim calls it under
// the interface simulator's lock.
#pragma once

#include <cmath>
#include <cstdint>

namespace HfSim {

// The probe's response in one current range.
struct Range {
  double level = 1.0;       // the direct path's gain at 4095 H / (2048 G) = 1
  double mainTau = 400e-6;  // s, the main pole
  double fastAmp = 0.25, fastTau = 130e-6;  // the fast tail
  double slowAmp = 0.25, slowTau = 2.5e-3;  // the slow tail
};

// The constants of one board's HF stage.
struct Circuit {
  // low, medium, high range
  Range range[3] = {{2.5 * 2048 * 1240 / (4095.0 * 4095), 8e-6, 0.1, 30e-6, 0.05, 400e-6},
                    {0.65175, 400e-6, 0.25, 130e-6, 0.25, 2.5e-3},
                    {0.72284, 1.32e-3, 0.2, 150e-6, 0.25, 6e-3}};
  // the main component's derivative time constant per switch setting
  // (setting 0: off; setting 3 acts as 2)
  double hfTau[3] = {0.0, 28.7e-6, 477e-6};
  double fastC[2] = {8.2e-6, 58e-6};   // s: short and long fast range
  double slowC[2] = {100e-6, 1e-3};    // s: short and long slow range
  double fastPerCode = 1.0 / 3, slowPerCode = 1.0 / 3;
};

// One correction component at its DAC values: q' = gain x input - rate x q.
struct Component {
  double gain = 0, rate = 0;  // 1/s
  // The settled amplitude (gain / rate) and the time constant (1 / rate);
  // 0 for a component whose time-constant DAC is 0.
  double Amplitude() const;
  double Tau() const;
  // Advances q over h seconds with the input held.
  void Step(double& q, double input, double h) const;
  // The same step for many steps of one length: the decay over h (Decay)
  // worked out once, q advanced returned.
  double Decay(double h) const { return rate > 0 ? std::exp(-rate * h) : 0.0; }
  double Stepped(double q, double input, double h, double decay) const {
    if (rate > 0) {
      const double settled = gain * input / rate;
      return settled + (q - settled) * decay;
    }
    return q + gain * input * h;
  }
  // q settled at a constant input (0 for an integrator).
  double Settled(double input) const;
};
// The fast and slow correction components of a register image.
Component Fast(const Circuit& circuit, const uint16_t* registers);
Component Slow(const Circuit& circuit, const uint16_t* registers);

// The DAC values that flatten a range's response (reals, before the
// converters' rounding), with the range bits they need (bit 0 long fast
// range, bit 1 long slow range) and the switch setting of the range.
struct Dacs {
  double hfComp = 0, gainTrim = 0, aFast = 0, aSlow = 0, tFast = 0, tSlow = 0;
  uint16_t rangeBits = 0;
  uint16_t switches = 0;
};
Dacs Best(const Circuit& circuit, int32_t range);

// A healthy board's circuit: small deviations from the nominal constants.
Circuit Healthy(uint32_t seed);

// The current range the probe-resistor switches select (0..2).
int32_t RangeOf(const uint16_t* registers);
// The stage's output (volts) at `time` for the probe's feedback voltage u
// (R x the injected current, held since the last call).
double Output(const Circuit& circuit, const uint16_t* registers, double u, double time);
// The same stage without its correction components, with a history of its
// own: the probe's other currents (fixture, leak, noise) on a board with
// installed truth, which BoardSim's time-constant network then corrects
// after filter 1 (the components being linear, the order does not matter).
double Compensated(const Circuit& circuit, const uint16_t* registers, double u, double time);

// A stage's coefficients for a circuit and a register image: the time
// constants, y = direct V + derivative V', and the correction components'
// q' = gain y - rate q. CompensatedCoefficients gives them without the
// correction components, worked out once for the many reads of one
// evaluation of BoardSim's current path (circuit and registers held).
struct Coefficients {
  double mainTau = 0, fastAmp = 0, fastTau = 0, slowAmp = 0, slowTau = 0;
  double direct = 0, derivative = 0;
  double fastGain = 0, fastRate = 0, slowGain = 0, slowRate = 0;
  double dt = 0;  // the step they were worked out for
};
Coefficients CompensatedCoefficients(const Circuit& circuit, const uint16_t* registers);
// Compensated for the probe's noise, with a history of its own (BoardSim
// reads the noise over runs finer than the samples).
double CompensatedNoise(const Coefficients& coefficients, double u, double time);
// The same for the test capacitors' current, with a history of its own
// (BoardSim reads it at the steps of its filters: the stage's smooth
// response within a sample interval is what its filters see); without
// input and at rest it reads 0 at no cost.
double CompensatedTest(const Coefficients& coefficients, double u, double time);

// Forgets the state of the stages, Output's, Compensated's, CompensatedTest's
// and CompensatedNoise's (the next call of each starts settled).
void Reset();

}  // namespace HfSim
