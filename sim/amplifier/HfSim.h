// HfSim: the high-frequency path of a simulated model-9/10 board as the HF
// compensation measurement sees it on mux channel 14: the probe's own
// response per current range and the board's HF compensation circuit (main
// component, gain trim, fast and slow correction components).
//
// The measurement configuration: the test integrator fed from the test DAC
// (register 39 bit 2) into an injection capacitor of the test range
// (register 42 bit 2: 1 pF, bit 3: 10 pF). The integrator turns the test
// DAC's square wave into a triangle and the capacitor into a square current,
// so the probe sees a current proportional to the test input x.
//
// The probe (current range from the probe-resistor switches, register 40
// bits 2..3: none low, bit 3 medium, both high) answers with
//   V = x / (1 + s mainTau) / (1 + fastAmp / (1 + s fastTau)
//                                + slowAmp / (1 + s slowTau)),
// a main pole and two slow tails whose time constants and amplitudes are
// the range's constants (`Range`).
//
// The compensation (DAC values: HF DAC H = register 18, gain trim G =
// register 19, both 12 bits; switch setting s of register 27 bits 0..1)
// builds
//   y = level x 4095 H / (2048 G) x V + [s > 0] x 4095 / G x hfTau[s] x dV/dt
// (the direct path's gain follows H / G, the main HF component is a
// derivative whose weight the gain trim sets; setting 0 switches it off),
// and two correction components add to it
//   q = perCode x (128 - A) / (T + s c x 255) x y
// with amplitude DAC A and time-constant DAC T (fast: registers 1 and 0,
// long range register 26 bit 2; slow: registers 3 and 2, long range
// register 26 bit 3), c the range capacitor's constant: a first-order
// component of amplitude perCode (128 - A) / T and time constant c 255 / T.
// The current monitor shows -(y + q_fast + q_slow) times the range's volts
// per test volt (`volts`), the output amplifier's gain and the injection
// capacitor's factor.
//
// So the response is flat (a step of the test input gives a step) when the
// compensation cancels the probe: level x 4095 H / (2048 G) = 1, 4095 / G x
// hfTau[s] = mainTau, and each correction component matches the probe tail
// of its kind (amplitude and time constant). Best() gives those DAC values
// from the constants.
//
// The model is a linear system of five states advanced exactly between
// samples (the test input held over each interval); a pause of more than
// 10 ms leaves it settled at its input. Not thread-safe: BoardSim calls it
// under the interface simulator's lock.
#pragma once

#include <cstdint>

namespace HfSim {

// The probe's response in one current range.
struct Range {
  double level = 1.0;     // the direct path's gain at 4095 H / (2048 G) = 1
  double mainTau = 400e-6;  // s, the main pole
  double fastAmp = 0.25, fastTau = 130e-6;  // the fast tail
  double slowAmp = 0.25, slowTau = 2.5e-3;  // the slow tail
};

// The constants of one board's HF path.
struct Circuit {
  // low, medium, high range
  Range range[3] = {{0.37311, 8e-6, 0.1, 30e-6, 0.05, 400e-6},
                    {0.65175, 400e-6, 0.25, 130e-6, 0.25, 2.5e-3},
                    {0.72284, 1.32e-3, 0.2, 150e-6, 0.25, 6e-3}};
  // the main component's derivative time constant per switch setting
  // (setting 0: off; setting 3 acts as 2)
  double hfTau[3] = {0.0, 28.7e-6, 477e-6};
  double fastC[2] = {8.2e-6, 58e-6};   // s: short and long fast range
  double slowC[2] = {100e-6, 1e-3};    // s: short and long slow range
  double fastPerCode = 1.0 / 3, slowPerCode = 1.0 / 3;
  // mux 14 volts per test volt and per unit of output gain at the 1 pF
  // injection capacitor, per range; and the capacitors (1 pF, 10 pF)
  double volts[3] = {0.0005, 0.05, 5.0};
  double injection[2] = {1.0, 10.0};
};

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

// TRUE in the measurement configuration (see above).
bool Measuring(const uint16_t* registers);
// The current range the probe-resistor switches select (0..2).
int32_t RangeOf(const uint16_t* registers);
// The current monitor's volts (before the mux amplifier) at `time`, with
// the test input `test` (volts) and the output amplifier's gain.
double Monitor(const Circuit& circuit, const uint16_t* registers, double test, double outputGain, double time);

// Forgets the path's state (the next call starts settled).
void Reset();

}  // namespace HfSim
