// CCSim: the current-clamp circuitry of a simulated model-9/10 board, in
// the three generations the boards were built with (the hardware-option
// bits tell them apart: 0x100 the true current-clamp amplifier, 0x8 without
// it the fast-CC option, neither the old CC amplifier). BoardSim asks it for
// a multiplexer channel first; it answers the channels its generation
// carries and leaves the others to BoardSim. The volts it gives are before
// the mux amplifier (BoardSim adds its gain, offset, noise and rails).
//
// Old CC amplifier (the CC output on mux 9):
//   - the amplifier is released (drives the probe) while register 33 bit 1
//     (the voltage-clamp switch) is clear or register 32 bit 3 (the CC
//     select) is set; otherwise it is clamped and its output V is 0;
//   - released, V integrates the command U over oldIntTau and leaks over
//     oldLeakTau: dV/dt = U / oldIntTau - V / oldLeakTau, U = the test input
//     x oldTestGain with the test DAC on the probe (register 26 bit 1) less
//     (stimulus DAC - oldStimZero DAC units) x oldStimGain x the CC scale
//     (register 24 bit 0 set: oldScale[0] (x1), else oldScale[1] with
//     register 33 bit 0 clear, oldScale[2] with it set);
//   - mux 10 shows V x oldVmonGain while the amplifier is released or
//     register 33 bit 3 (current clamp) is set, else the stimulus scaler.
// Fast CC (the CC output on mux 9):
//   - with the CC select (register 32 bit 3) set the probe's output follows
//     the test input x fastStepGain through one pole of fastTauSlow
//     (register 33 bit 0 set: slow speed) or fastTauFast; mux 9 shows it
//     inverted and, with register 33 bit 3 set, mux 10 shows it inverted x
//     fastVmonGain;
//   - with it clear mux 9 shows the test input x fastFeedThru plus the
//     stimulus x fastStimGain[register 33 bits 0..1].
// True CC:
//   - the CC select (register 32 bit 3) outside current clamp (register 33
//     bit 3 clear) takes the stimulus off the voltage-clamp stimulus path:
//     mux 10 shows only its feed-through, stimulus x -trueFeedThru;
//   - with the low-gain CC switch open (register 44 bit 0 clear) outside
//     current clamp, mux 15 shows the CC amplifier's response to the test
//     input on the probe: x trueStepGain through one pole of trueStepTau;
//   - mux 9 shows the CC stimulus scaler: stimulus x trueGains[0] with
//     register 24 bit 0 set (CC range 0), x trueGains[1] with it clear;
//   - in current clamp mux 14 shows the command current at the current
//     monitor: stimulus x trueGains[g] + (CC offset DAC 15 - ccOffsetZeros[g])
//     x 0.15 mV, g = CC gain (medium range: 0 or 1 by register 24 bit 0, low
//     range 2 or 3), plus the external CC stimulus; mux 10 shows the
//     tracking loop's membrane potential x -trackMonitorGain: in current
//     clamp the low-frequency voltage clamp (register 25: codes 14, 12, 8,
//     13, 9 for taus 1 .. 5) pulls it to the hold of DAC 14, (2047 - code) /
//     10000 V, with trackTaus[i]; with tracking off it stays.
// Broken parts are constants set far off (a stuck CC select as
// trueFeedThru 1, a step time constant doubled, a CC gain off, a tracking
// tau off).
// Not thread-safe: used by BoardSim under the interface simulator's lock.
#pragma once

#include <cstdint>

namespace CCSim {

enum class Generation { kOld, kFast, kTrue };

// The generation the hardware-option bits describe.
Generation FromOptions(uint32_t options);

struct Circuit {
  Generation generation = Generation::kOld;
  // old CC amplifier
  double oldIntTau = 250e-6, oldLeakTau = 1.0;
  double oldTestGain = 1.0, oldStimGain = 1.0, oldVmonGain = 1.0;
  double oldScale[3] = {1.0, 0.3, 0.5};
  double oldStimZero = 0;  // DAC units of the stimulus DAC
  // fast CC
  double fastStepGain = 1.0, fastTauSlow = 20e-3, fastTauFast = 2e-3;
  double fastVmonGain = 1.0, fastFeedThru = 0.0;
  double fastStimGain[4] = {2.5, 0.5, 1.0, 1.0};
  // true CC
  double trueFeedThru = 0.002;
  double trueStepGain = 1.0, trueStepTau = 20e-6;
  double trueGains[4] = {0.5, 5.0, 0.5, 5.0};
  double ccOffsetZeros[4] = {2048, 2048, 2048, 2048};
  double trackMonitorGain = 10.0;
  double trackTaus[6] = {0, 1, 3, 10, 30, 100};
};

// What the channel's signal depends on besides the registers.
struct Inputs {
  double test = 0;      // volts at the board's test input
  double stimulus = 0;  // volts of the stimulus DAC
  double extCC = 0;     // the external CC stimulus as mux 14 shows it
};

// The CC gain index (0..3) the registers select: the medium current range
// gives 0 or 1, the low range 2 or 3, by the CC range switch (register 24
// bit 0 clear: CC range 1).
int32_t CCGainOf(const uint16_t* registers);
// A healthy board's spread (seeded).
void Healthy(Circuit& circuit, uint32_t seed);
// The channel's volts before the mux amplifier; FALSE when the generation
// does not carry the channel in the present state.
bool Signal(const Circuit& circuit, const uint16_t* registers, int32_t channel, const Inputs& in, double time,
            double& volts);
// After each register word of the latched board (the register hook): the
// tracking loop runs under the registers before the word up to its time.
void RegistersChanged(const Circuit& circuit, const uint16_t* registers, double time);
// Back to the rest state (all outputs 0, no history).
void Reset();

}  // namespace CCSim
