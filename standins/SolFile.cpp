// SolFile (stand-in): see SolFile.h.
#include "standins/SolFile.h"

#include <vector>

namespace SolFile {

namespace {
// Keeps a copy of the solution base, which SetBase replaces as a whole and the two lookups read.
// File change and activation only count the call and return a settable answer.
std::vector<Solution> base;
}  // namespace

void SetBase(const Solution* solutions, int32_t count) {
  base.assign(solutions, solutions + (count > 0 ? count : 0));
}

// Searches by number, not position; with duplicates the first wins. On failure both outputs stay
// unchanged.
bool GetBaseEntry(int32_t number, Solution& solution, int32_t& position) {
  for (size_t i = 0; i < base.size(); ++i) {
    if (base[i].Number == number) {
      solution = base[i];
      position = static_cast<int32_t>(i) + 1;
      return true;
    }
  }
  return false;
}

bool GetEntry(int32_t position, Solution& solution) {
  if (position < 1 || position > static_cast<int32_t>(base.size())) return false;
  solution = base[static_cast<size_t>(position) - 1];
  return true;
}

bool ChangeFileAnswer = true, ActivateAnswer = true;
int32_t ChangeFileCalls = 0, ActivateCalls = 0;

bool ChangeFile() {
  ++ChangeFileCalls;
  return ChangeFileAnswer;
}

bool Activate() {
  ++ActivateCalls;
  return ActivateAnswer;
}

}  // namespace SolFile
