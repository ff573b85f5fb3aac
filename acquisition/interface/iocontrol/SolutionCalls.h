// SolutionCalls: the solution base (`SolFile`, in `lab/solutions/`) as the
// I/O Control window reaches it: the base's entries by number and by
// position.
//
// `SolFile::InstallSolutionCalls` hands its procedures to `SetProcs` at
// start-up; `SolFile` describes each. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing and a question answers FALSE.
#pragma once

#include <cstdint>

#include "records/Solution.h"

namespace SolutionCalls {

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // SolFile
  bool (*GetBaseEntry)(int32_t index, ::Solution::SolutionRecord*& solution);
  bool (*GetEntry)(int32_t n, ::Solution::SolutionRecord*& solution);
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- SolFile -------------------------------------------------------------------------
bool GetBaseEntry(int32_t index, ::Solution::SolutionRecord*& solution);
bool GetEntry(int32_t n, ::Solution::SolutionRecord*& solution);

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace SolutionCalls
