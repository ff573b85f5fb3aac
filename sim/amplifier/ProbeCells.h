// ProbeCells: model cells behind the probe selectors of a simulated unit of
// several model-9/10 boards.
//
// Every (board, selector position) pair has its own cell, a resistor to
// ground (by default (probe index) x 100 MOhm, the probe index being
// board + (position - 1) x boards + 1), so that a recorded current tells
// which probe it came from. Each board's current monitor answers on its own
// analog input: the command is the last value the board's stimulus output
// took (given to AnalogOutput, as the interface simulator's analog listener
// reports it) through the board's stimulus input (a tenth of the output's
// volts, kCommandPerDacVolt), the cell the one at the position the board's
// selector was last switched to (decoded from the probe-selector words AmplSim logs on
// the other port: position - 1 in bits 8..11, board in bits 12..13; words
// with bit 6 (EEPROM line) or bit 7 (holding DAC) set do not switch), and
// the monitor voltage is the cell current times the current gain of the
// board's register image. Each board's voltage monitor answers on its own
// input too: the command at its pipette (the resistor takes it whole) times
// the headstage's voltage-monitor gain (kVmonPerPipetteVolt). Other inputs
// read the loop-back.
//
// One probe may hold the model cell instead of its resistor (SetModelCell):
// while its board's selector is at its position, its board's monitor is
// AmplCell's answer, the cell on that board's headstage (AmplCell attached
// to that monitor input and placed on that board, its command output
// watched), through the board's filters and the interface's timing.
//
// Attach installs the answer with AmplSim::SetAnswer (replacing the single
// model cell's); Reset removes everything.
#pragma once

#include <cstdint>

namespace ProbeCells {

inline constexpr int32_t kBoards = 4;
inline constexpr int32_t kPositions = 16;
// The board's stimulus input: command volts at the pipette per volt of the
// stimulus output.
inline constexpr double kCommandPerDacVolt = 0.1;
// The voltage monitor: volts out per volt at the pipette.
inline constexpr double kVmonPerPipetteVolt = 10;

struct BoardWiring {
  int32_t stimulusOutput;  // analog output 0..7 of the board's stimulus
  int32_t monitorInput;    // analog input its current monitor answers on
  int32_t vmonInput = -1;  // analog input its voltage monitor answers on (-1: none)
};

void Reset();
// The unit: `boards` boards wired as given; converter units per volt of the
// inputs and outputs.
void Configure(int32_t boards, const BoardWiring* wiring, double unitsPerVolt);
void SetResistance(int32_t board, int32_t position, double ohms);
double Resistance(int32_t board, int32_t position);
// The probe at (board, position) holds the model cell; an invalid pair: none.
void SetModelCell(int32_t board, int32_t position);
// The position (1-based) a board's selector is at: the last switching word
// for it (1 before any).
int32_t PositionOf(int32_t board);
// An analog output took a value (the interface simulator's analog listener).
void AnalogOutput(int32_t channel, int16_t value);
// The monitor of the board that answers on an input, in interface units;
// the loop-back for other inputs.
int16_t Answer(int32_t kind, int32_t input, int16_t loopback, double time);
void Attach();

}  // namespace ProbeCells
