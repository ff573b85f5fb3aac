// ProbeCells: see ProbeCells.h.
#include "sim/amplifier/ProbeCells.h"

#include <algorithm>
#include <cmath>

#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"

namespace ProbeCells {

namespace {

// Everything the simulated unit remembers between calls. Positions are 1-based in the interface
// but index `ohms` from 0, hence the position - 1 throughout.
struct Unit {
  int32_t boards = 0;
  BoardWiring wiring[kBoards] = {};
  double unitsPerVolt = 3200;
  double ohms[kBoards][kPositions] = {};
  int16_t outputs[8] = {};
  int32_t modelBoard = -1, modelPosition = 0;  // the probe that holds the model cell
};
Unit gUnit;

bool Valid(int32_t board, int32_t position) {
  return board >= 0 && board < kBoards && position >= 1 && position <= kPositions;
}

}  // namespace

// With boards back at 0, Answer matches no input and passes the loop-back through.
void Reset() { gUnit = Unit{}; }

// Rewrites the resistances of the boards in use, so SetResistance has to come after it; the model
// cell and the last output values stay. `wiring` must hold at least the clamped number of entries.
void Configure(int32_t boards, const BoardWiring* wiring, double unitsPerVolt) {
  gUnit.boards = std::clamp(boards, 0, kBoards);
  for (int32_t b = 0; b < gUnit.boards; ++b) {
    gUnit.wiring[b] = wiring[b];
    // With 2 boards, board 1 at position 3 gets (1 + 2 x 2 + 1) x 100 MOhm = 600 MOhm.
    for (int32_t p = 1; p <= kPositions; ++p) gUnit.ohms[b][p - 1] = (b + (p - 1) * gUnit.boards + 1) * 100e6;
  }
  gUnit.unitsPerVolt = unitsPerVolt > 0 ? unitsPerVolt : 3200;
}

void SetResistance(int32_t board, int32_t position, double ohms) {
  if (Valid(board, position) && ohms > 0) gUnit.ohms[board][position - 1] = ohms;
}

double Resistance(int32_t board, int32_t position) {
  return Valid(board, position) ? gUnit.ohms[board][position - 1] : 0.0;
}

void SetModelCell(int32_t board, int32_t position) {
  gUnit.modelBoard = Valid(board, position) ? board : -1;
  gUnit.modelPosition = Valid(board, position) ? position : 0;
}

int32_t PositionOf(int32_t board) {
  const auto& words = AmplSim::OtherWords();
  // Newest word first, so the first match is the board's latest switch.
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if ((it->data & 0xC0) != 0) continue;  // EEPROM line or holding DAC
    if (((it->address >> 4) & 3) != board) continue;
    // Address 0x25 means board 2, position 6.
    return (it->address & 15) + 1;
  }
  return 1;
}

void AnalogOutput(int32_t channel, int16_t value) {
  if (channel >= 0 && channel < 8) gUnit.outputs[channel] = value;
}

// The first board wired to the input answers; if one input serves as both monitors, the current is
// reported.
int16_t Answer(int32_t kind, int32_t input, int16_t loopback, double time) {
  for (int32_t b = 0; b < gUnit.boards; ++b) {
    const BoardWiring& w = gUnit.wiring[b];
    const bool current = w.monitorInput == input, voltage = w.vmonInput == input;
    if (!current && !voltage) continue;
    if (b == gUnit.modelBoard && PositionOf(b) == gUnit.modelPosition) return AmplCell::Input(kind, input, loopback, time);
    // The board's stimulus input takes a tenth of the DA's volts as the
    // command at the pipette.
    const double command = w.stimulusOutput >= 0 && w.stimulusOutput < 8
                               ? gUnit.outputs[w.stimulusOutput] / gUnit.unitsPerVolt * kCommandPerDacVolt
                               : 0.0;
    double volts = command * kVmonPerPipetteVolt;
    if (current) {
      const double ohms = Resistance(b, PositionOf(b));
      volts = (ohms > 0 ? command / ohms : 0.0) * AmplCell::CurrentGain(AmplSim::Registers(0, b));
    }
    volts = std::clamp(volts, -10.0, 10.0);
    // At 3200 units per volt the 10 V limit gives 32000, which fits; a larger scale can pass
    // 32767, so the result is clamped again before the cast.
    return static_cast<int16_t>(std::clamp(std::round(volts * gUnit.unitsPerVolt), -32768.0, 32767.0));
  }
  return loopback;
}

void Attach() { AmplSim::SetAnswer(&Answer); }

}  // namespace ProbeCells
