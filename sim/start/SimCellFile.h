// SimCellFile: the model cell of a "-SIMULATE" run from a cell file, a text
// file named on the command line by its ending ".cell".
//
// One setting per line, "Key = value", values in SI units (ohm, farad,
// second, volt, ampere) written with a decimal point ("10e6", "0.005");
// keys in any case; "#" starts a comment; blank lines are skipped. Keys:
//   Rs, Rm, Cm          access resistance, membrane resistance and capacitance
//   Seal                seal resistance (0: none)
//   CPipette, TauPipette  pipette capacitance and its time constant
//   CSlow2, RSlow2      a second compartment of the membrane behind RSlow2
//                       (CSlow2 0: none)
//   Offset              pipette offset against the bath (V)
//   Noise               rms of the current noise (A)
//   Patch               "OnCell" (sealed, the membrane patch intact until a
//                       zap breaks in) or "WholeCell"
//   Resistor            a resistor in place of the pipette and the cell (0: the cell)
//   Rsol, Rct, Cdl, Eoc the electrochemical cell of the potentiostat edition:
//                       solution and charge-transfer resistance, double-layer
//                       capacitance, open-circuit potential
//   Electrodes          the two-electrode clamp's current and potential
//                       electrodes: "Bath" (both in the bath), "Cell" (both
//                       in its model cell) or "Out" (out of the bath)
//   Rcel, Rpel          its current and potential electrode's resistance
//   Roocyte             its model cell's membrane resistance
//   Probe               with probe selectors: the probe (numbered as the
//                       selectors' cells are, board + (position - 1) x
//                       boards + 1) that holds the patch-clamp cell in place
//                       of its resistor (0, the default: none)
//   OutsideGain         the front panel's gain of an amplifier the program
//                       does not control (mV/pA; 1, the default, is what a
//                       new configuration's current scale of 1e-9 A/V says):
//                       one of the gains such an amplifier has, 0.05 to 1000
//   OutsideFilter       its filter (Hz): 1000, 2000, 5000, 10000 (the
//                       default) or 50000
//   Calibrated          the date the rig's board calibration was made, as
//                       its EEPROM records carry it (a text of at most 16
//                       characters, the day of the run when not given); the
//                       calibration files written at start carry its first
//                       12 characters as the date they were written
//   Clock               the rig's clock while a series records: "Wall" (the
//                       default: the board delivers its samples as the
//                       wall clock passes, a sweep takes the time it
//                       records) or "Fast" (the program's sweep clock is the
//                       simulator's, which moves on by a step at each look
//                       at the board's sample count: the samples come as
//                       fast as the program reads them)
//   Rack2.<key>         the cell on the headstage of a model-10 board in the
//                       Vrl1600's second rack, by the patch-clamp cell's
//                       keys above (Rack2.Rs, Rack2.Rm, Rack2.Cm, Rack2.Seal,
//                       Rack2.CPipette, Rack2.TauPipette, Rack2.CSlow2,
//                       Rack2.RSlow2, Rack2.Offset, Rack2.Noise,
//                       Rack2.Patch, Rack2.Resistor); the keys left out keep
//                       the default cell's values, not the first cell's
// Noise and Resistor apply to the patch-clamp and electrochemical cells
// (Rack2.Noise and Rack2.Resistor to the second rack's cell alone). A key
// given twice takes the last value.
#pragma once

#include <string>

#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/SivrSim.h"

namespace SimCellFile {

// The two-electrode clamp's model cell (defaults: the simulated unit's).
struct ClampCell {
  SivrSim::Electrode electrodes = SivrSim::kBath;  // both electrodes
  double rcel = SivrSim::Circuit{}.rcel, rpel = SivrSim::Circuit{}.rpel, rm = SivrSim::Circuit{}.rm;
};

// The front panel of an amplifier the program does not control.
struct OutsidePanel {
  double gainMvPerPa = 1;
  double filterHz = 10000;
};

struct Cells {
  AmplCell::Params patch;            // the patch-clamp editions' cell
  AmplCell::Params secondRack;       // the cell on the second rack's board
  bool secondRackGiven = false;      // a "Rack2." key named it
  AmplCell::Params electrochemical;  // the potentiostat edition's cell
  ClampCell clamp;                   // the two-electrode clamp's
  int32_t probe = 0;                 // the probe holding the patch cell (0: none)
  OutsidePanel outside;              // an outside amplifier's front panel
  bool fastClock = false;            // "Clock = Fast"
  std::string calibrated;            // "Calibrated" ("": the day of the run)
};

// Reads the text of a cell file over `cells` (which hold the defaults).
// FALSE with a message naming the line and what is wrong; `cells` are then
// left as they were.
bool Parse(const std::string& text, Cells& cells, std::string& error);
// Reads the file; FALSE with a message when it cannot be read (missing, or
// a folder), is empty or is not a cell file.
bool Read(const std::string& path, Cells& cells, std::string& error);

void ModuleInit();

}  // namespace SimCellFile
