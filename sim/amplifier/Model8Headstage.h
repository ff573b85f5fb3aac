// Model8Headstage: the headstage of a simulated amplifier of the model-8 line
// (the model 8 on the interface's main digital port, the model 800 on the
// USB) with the run's model cell on it.
//
// The cell is AmplCell's network, driven through its public calls with a
// register image of its own that switches every compensation off (the
// model-8 line compensates nothing on its own here), leaves the pipette
// offset DAC at its middle and selects voltage or current clamp. The
// headstage's command comes from the interface output cabled to the
// amplifier's external command input, at the amplifier's command
// sensitivity (V at the pipette per output volt in voltage clamp, A into
// the pipette per output volt in current clamp). Its current output is the
// cell's current through the amplifier's filter (a four-pole Bessel low
// pass at the bandwidth the amplifier holds), times the gain the amplifier
// holds (V/A), clipped at the output's +-10 V, read by the interface's
// current input one DA-to-AD delay behind the cell.
//
// The amplifier's settings (gain, filter, mode, sensitivities) are asked of
// a procedure the rig registers (the amplifier's own simulator holds them),
// at every sample, so a gain set between two series takes effect at once.
//
// Not thread-safe: the interface simulator calls it under its own lock.
#pragma once

#include <cstdint>

#include "sim/amplifier/AmplCell.h"

namespace Model8Headstage {

// What the amplifier holds now.
struct Front {
  double gain = 1e9;         // V/A at the current output
  double filterHz = 10e3;    // the current output's bandwidth
  bool currentClamp = false;
  double vcSensitivity = 0.1;   // V at the pipette per command-input volt
  double ccSensitivity = 1e-10; // A into the pipette per command-input volt
};
using FrontProc = Front (*)();

// Puts `cell` on the headstage: the cell at rest, `front` asked for the
// amplifier's settings, the interface's converters at `dacUnitsPerVolt`
// and `adcUnitsPerVolt`, its DA-to-AD delay `delay` (s).
void Attach(const AmplCell::Params& cell, FrontProc front, double dacUnitsPerVolt, double adcUnitsPerVolt,
            double delay);
void Detach();
bool Attached();

// The interface output (its physical number) that drives the command
// input; -1 none (the command stays where it was).
void SetCommandOutput(int32_t output);
// A value the interface put out on `output` at `time` (its analog listener).
void Output(int32_t output, int16_t value, double time);
// The current output as the interface's input reads it at `time`, in the
// input's units.
int16_t CurrentOutput(double time);

}  // namespace Model8Headstage
