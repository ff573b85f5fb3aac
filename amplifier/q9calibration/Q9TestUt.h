// Q9TestUt: what the model-9/10 test commands and testers share: the gate of
// the self-test steps, the wiring instructions of the connection test, and
// the self-test records of every board and probe-selector position.
//
// Result blocks: one per board (0..7) and selector index (0..15), allocated
// on first use in the named buffer "QorResults"; entry [0][0] is the static
// block Results0. A block is zero-filled when created (limits 0 and 0) and
// receives the medium and high HF peak-deviation limits of Results0.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "amplifier/q9calibration/Q9Protocol.h"
#include "base/Strings.h"

namespace Q9TestUt {

struct Q9ResultsBlock {
  Q9Protocol::Q9MuxTestResults mux;
  Q9Protocol::Q9TestResults test;
  Q9Protocol::Q9HFCalResults hf;
  bool copied;
  uint8_t spare;
};

inline constexpr int32_t kBoards = 8;
inline constexpr int32_t kSelectors = 16;

extern Q9ResultsBlock Results0;
extern Q9ResultsBlock* AllResults[kBoards][kSelectors];
// Program-clock time of the next LED flash of the identify dialog.
extern double BlinkTime;

// TRUE when GLP checking is on or the marker file "QorTest.Off" is absent.
bool ExecuteTests();
// The identify dialog (re-selects the active board every 0.333 s so that its
// unit's LED flashes); TRUE only when it ended other than through
// "Continue". FALSE without a dialog when the interface is not running.
bool IdentifyActiveRack();
// The identification line of the identify dialog for the active board.
std::string IdentificationLine();
// The title and connection lines of the "External Test" dialog for the
// active board and selector.
std::string ExternalTestTitle();
std::vector<std::string> ConnectionLines();
// The "External Test" dialog (340 x 180, left edge x, top y): "Connect:"
// and the connection lines; TRUE for Done (Return), FALSE for Cancel
// (Escape) or when it cannot be opened; TRUE without a dialog on a
// four-board unit.
bool TestAlert(int32_t x, int32_t y);
// Model 10 and 10 Plus: asks for the loop from a DA output to an AD input.
bool TestDacSH_Alert();

// The records of a board's block for a selector position, allocated on
// first use; FALSE (and Results0's records) when the allocation failed.
[[nodiscard]] bool SetResultsPointers(int32_t board, int32_t selector, Q9Protocol::Q9MuxTestResults*& mux,
                                      Q9Protocol::Q9TestResults*& test, Q9Protocol::Q9HFCalResults*& hf);
// Copies the records into every block of the unit that has not received a
// copy yet.
void CopyProtocols(const Q9Protocol::Q9MuxTestResults& mux, const Q9Protocol::Q9TestResults& test,
                   const Q9Protocol::Q9HFCalResults& hf);
void InitAllResults(double mediumLimit, double highLimit, Q9Protocol::Q9MuxTestResults*& mux,
                    Q9Protocol::Q9TestResults*& test, Q9Protocol::Q9HFCalResults*& hf);
// Prints a text file; TRUE only when the job was printed whole (a failure
// has been said to the user).
[[nodiscard]] bool PrintProtocolFile(Strings::CStr fileName);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace Q9TestUt
