// SimFixture: the calibration and self-test fixture of the "-SIMULATE" rig's
// model 10 Plus board, so that "Calibrate" and "Full Test" of the amplifier
// menu run there as at a real rig.
//
// Behind the board stands the board model (BoardSim) with the nominal true
// constants of BoardTruth (those the model cell's conversions assume), the
// current clamp of the board's options and the probe's noise as its parts
// make it (ProbeSim::Probe::physicalNoise); on the
// probe sits the model cell. The operator (RigOperator) reads each alert as
// it comes up and does what it asks before a button is pressed: at the
// request to shield the probe the cell comes off and the board model answers
// the board's monitors; the model circuit, its switch and the cables follow
// the requests; when the calibration or the test reports its end ("Amplifier
// re-initialized!", "Calibration successful.", "Calibration aborted.",
// "Some errors occurred during the calibration!") the cell goes back on the
// probe; so does a request answered with its "Abort" button (which ends the
// run). The "External Test" dialog's lines are read as it comes up: the
// operator plugs the loop cables it lists, and unplugs them at "Please,
// remove now all BNC-cables." or at the run's end. The operator also
// answers the start-up's question for a missing settings file with "Set
// Defaults", that question only.
//
// Main thread only (the alerts'); the models are read under the interface
// simulator's lock as the rest of the simulated boards.
#pragma once

#include <cstdint>

namespace BoardSim {
struct Board;
}

namespace SimFixture {

// The filter-2 offset DAC code that nulls the board's monitors (the range
// file wants the offset about zero at code 128 and +-500 mV at the ends):
// Install builds the board so, and the board's EEPROM record carries it
// as its factory calibration.
inline constexpr uint16_t kFilter2OffsetNull = 128;

// A broken part of the simulated board: changes the board model's constants
// after Install has set them up (a stage's gain, a filter's corner), so
// that a run of the self-test meets the fault as a repair bench would.
using BoardFault = void (*)(BoardSim::Board& board);
// The fault the next Install builds into the board (nullptr, the default:
// a healthy board). Kept until set again.
void SetBoardFault(BoardFault fault);

// Sets up the board model for the active board of the started amplifier
// (its channels from the state record) and puts the operator at the rig.
// The cell must be attached (its models are what the operator puts back).
void Install();
// The board model wired as the state's active board is (its DACs and ADC
// inputs through the interface's mappings), healthy, with the current clamp
// of the board's options and the probe's parts' noise; its true constants
// are left to the caller (Install takes the nominal ones).
void ConfigureBoardModel();
// Takes the operator away and gives the cell its models back.
void Remove();
// TRUE while the cell is on the probe (FALSE while the fixture is).
bool CellOnProbe();

}  // namespace SimFixture
