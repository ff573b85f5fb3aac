// OutsideAmp: a patch-clamp amplifier that the program does not control,
// between the interface's lines and a model cell, as the program's
// configuration for such an amplifier expects it to be cabled.
//
// Its command input takes the volts of one analog output times the
// amplifier's external-command sensitivity (V at the pipette per V in) to
// the pipette; the pipette drives the model cell, a resistor to ground (the
// position of the amplifiers' own model cells that tests the current
// path); its current output gives the pipette current times the gain the
// user set on the front panel. Its telegraph outputs give one voltage per
// setting of the front panel, as the amplifier's kind has them:
//
// - kStepped (the outside amplifiers with telegraph outputs, the default):
//   gain 0.5 V for the lowest gain (0.05 mV/pA), 0.5 V more for each
//   setting up, 6.5 V for the highest (500 mV/pA), along 0.05, 0.1, 0.2,
//   0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500 mV/pA; filter 2 V for 1 kHz,
//   4 V for 2 kHz, 6 V for 5 kHz, 8 V for 10 kHz, 10 V for 50 kHz.
// - kModel7 (the model 7): gain 10 V for its lowest gain (0.5 mV/pA), 2 V
//   less for each setting up, -10 V for the highest (1000 mV/pA), along 0.5,
//   1, 2, 5, 10, 20, 50, 100, 200, 500, 1000 mV/pA; no filter telegraph (its
//   input reads 0 V).
//
// Outputs clip at +-10 V. The front panel's filter is telegraphed only: the
// current output is not filtered.
//
// The interface simulator asks Input for each sample of an input line and
// tells Analog every new value of an output line (the signatures of the
// simulated Mdk 8+8's device input and analog listener), both in units of
// the lines' nominal scale.
#pragma once

#include <cstdint>

namespace OutsideAmp {

enum Kind { kStepped, kModel7 };

struct Params {
  double gainMvPerPa = 5;      // the front panel's gain, one of the settings above
  double commandScale = 0.02;  // V at the pipette per V at the command input
  double rCell = 500e6;        // ohm, the model cell's resistor (0: none, no current)
  double filterHz = 10000;     // the front panel's filter, one of the settings above
  Kind kind = kStepped;
};

struct Wiring {
  int32_t commandOutput = 0;  // the interface's output cabled to the command input
  int32_t currentInput = 0;   // the input cabled to the current output
  int32_t telegraphInput = 3; // the input cabled to the gain telegraph
  double unitsPerVolt = 3200;
  int32_t unit = -1;          // the unit of a joined set whose lines these are; -1: any unit
  int32_t filterInput = -1;   // the input cabled to the filter telegraph (-1: none)
};

// The amplifier on the lines, at rest (no command yet).
void Attach(const Wiring& wiring, const Params& params);
// The cables moved to other lines; the front panel and the command stay.
void Rewire(const Wiring& wiring);
// The front panel's gain from now on (mV/pA).
void SetGain(double mvPerPa);
// The gain telegraph's cable pulled from its input (which then reads 0 V)
// or plugged in again.
void SetTelegraphPulled(bool pulled);

// The gain telegraph's voltage at a gain setting (mV/pA) of an amplifier of
// the kind; 0 V for a gain the amplifier does not have (HasGain FALSE).
double GainTelegraphVolts(double mvPerPa, Kind kind = kStepped);
bool HasGain(double mvPerPa, Kind kind = kStepped);
// The filter telegraph's voltage at a filter setting (Hz); 0 V for a filter
// the amplifier does not have or does not telegraph (HasFilter FALSE).
double FilterTelegraphVolts(double hertz, Kind kind = kStepped);
bool HasFilter(double hertz, Kind kind = kStepped);
// The pipette's potential (V) and the cell's current (A) at the present command.
double PipettePotential();
double CellCurrent();

int16_t Input(void* context, int32_t id, int32_t input, int16_t value, double time);
void Analog(void* context, int32_t id, int32_t output, int16_t value, double time);

}  // namespace OutsideAmp
