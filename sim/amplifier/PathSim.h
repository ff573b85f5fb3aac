// PathSim: an analog signal path from an interface output to an interface
// input, for measuring instruments that need a known answer.
//
// The path answers one analog input of the interface simulator (through
// VrlSim_SetInputSource). Its input is the loop-back value of that input (the
// present value of the output the input reads back), taken as a staircase
// that steps at the sample time at which it was first seen. The answer is
// evaluated at each sample's own simulated time:
//
//   output filter (interface) -> pure delay -> gain -> first-order low pass
//   -> second-order low pass -> integrator -> input filter (interface)
//   -> + offset + Gaussian noise, saturated to 16 bits
//
// Besides the path's own pure delay the interface's DA-to-AD delay applies,
// and its output and input converter filters are first-order stages (the
// Mdk 8+8 has two input stages); see Timing. Stages with a zero setting are
// left out (gain 1 passes, time constants and corners of 0 are no filter, an
// integrator rate of 0 is no integrator). Offsets and noise are in volts;
// `unitsPerVolt` converts them into converter units.
//
// Not thread-safe: the interface simulator calls it under its own lock.
#pragma once

#include <cstdint>

namespace PathSim {

struct Path {
  double gain = 1.0;          // V/V, negative for an inverting path
  double offset = 0.0;        // V, added at the input converter
  double delay = 0.0;         // s, pure delay of the path itself
  double tau = 0.0;           // s, first-order low pass (0: none)
  double corner = 0.0;        // Hz, second-order low pass (0: none)
  double q = 0.7071067811865476;  // its quality factor
  double integrator = 0.0;    // 1/s: output slope per volt of input (0: none)
  double noise = 0.0;         // V rms, white, one value per sample
};

// The interface's own timing: the physical delay from the output converter
// to the input converter (a delay the measuring corrections remove; the
// corrections store it with the opposite sign) and the converters' filters.
struct Timing {
  double delay = 0.0;      // s (may be negative: the input samples early)
  double inputTau = 0.0;   // s
  double outputTau = 0.0;  // s
  int32_t inputStages = 1;
};
// The timing of an interface kind: 0 Vrl16, 1 Vrl18, 2 Vrl1600, 3 Mdk 8+8;
// any other kind has none.
Timing TimingOfKind(int32_t kind);

// No path attached, default settings, noise generator reseeded.
void Reset();
// Answers analog input `input` (the simulator's input numbers) with the path.
// `timingKind` -1 takes the timing of the kind the simulator reports.
void Attach(int32_t input, double unitsPerVolt, int32_t timingKind = -1);
void SetPath(const Path& path);
Path& Settings();
// Restarts the path at rest (its state and its input's history).
void Restart();

// The interface simulator's input source: the attached input gets the path's
// answer, any other input its loop-back value (the clipping query -1: 0).
int16_t InputSource(void* context, int32_t kind, int32_t input, int16_t loopback, double time);

}  // namespace PathSim
