// OutsideAmp: a patch-clamp amplifier that the program does not control,
// between the interface's lines and a model cell, as the program's
// configuration for such an amplifier expects it to be cabled.
//
// Its command input takes the volts of one analog output times the
// amplifier's external-command sensitivity (V at the pipette per V in) to
// the pipette; the pipette drives the model cell, a resistor to ground (the
// position of the amplifiers' own model cells that tests the current
// path); its current output gives the pipette current times the gain the
// user set on the front panel; and its gain telegraph output gives one
// voltage per gain setting: 0.5 V for the lowest gain (0.05 mV/pA), 0.5 V
// more for each setting up, 6.5 V for the highest (500 mV/pA), along 0.05,
// 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500 mV/pA. Outputs clip at
// +-10 V.
//
// The interface simulator asks Input for each sample of an input line and
// tells Analog every new value of an output line (the signatures of the
// simulated Mdk 8+8's device input and analog listener), both in units of
// the lines' nominal scale.
#pragma once

#include <cstdint>

namespace OutsideAmp {

struct Params {
  double gainMvPerPa = 5;      // the front panel's gain, one of the settings above
  double commandScale = 0.02;  // V at the pipette per V at the command input
  double rCell = 500e6;        // ohm, the model cell's resistor
};

struct Wiring {
  int32_t commandOutput = 0;  // the interface's output cabled to the command input
  int32_t currentInput = 0;   // the input cabled to the current output
  int32_t telegraphInput = 3; // the input cabled to the gain telegraph
  double unitsPerVolt = 3200;
  int32_t unit = -1;          // the unit of a joined set whose lines these are; -1: any unit
};

// The amplifier on the lines, at rest (no command yet).
void Attach(const Wiring& wiring, const Params& params);
// The front panel's gain from now on (mV/pA).
void SetGain(double mvPerPa);
// The gain telegraph's cable pulled from its input (which then reads 0 V)
// or plugged in again.
void SetTelegraphPulled(bool pulled);

// The gain telegraph's voltage at a gain setting (mV/pA); 0 V for a gain
// the amplifier does not have.
double GainTelegraphVolts(double mvPerPa);
// The pipette's potential (V) and the cell's current (A) at the present command.
double PipettePotential();
double CellCurrent();

int16_t Input(void* context, int32_t id, int32_t input, int16_t value, double time);
void Analog(void* context, int32_t id, int32_t output, int16_t value, double time);

}  // namespace OutsideAmp
