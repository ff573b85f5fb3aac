// SolutionCalls: see SolutionCalls.h.
#include "acquisition/interface/iocontrol/SolutionCalls.h"

namespace SolutionCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

bool GetBaseEntry(int32_t index, ::Solution::SolutionRecord*& solution) {
  return installed.GetBaseEntry != nullptr && installed.GetBaseEntry(index, solution);
}
bool GetEntry(int32_t n, ::Solution::SolutionRecord*& solution) {
  return installed.GetEntry != nullptr && installed.GetEntry(n, solution);
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace SolutionCalls
