// SolFile: the solution trees. The tree definition and the default root are
// the program's own (records: Solution, file form: SolutionFile); the
// solution base and its management are stand-ins until the solutions
// subsystem exists. Header-only for the tree procedures because they are
// called from the records and files libraries.
#pragma once

#include <cstring>

#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Solution.h"
#include "records/SolutionFile.h"
#include "records/Tree.h"

namespace SolFile {

// Defines the data file's solution tree (heap "SolBuf.KD", 3 levels);
// FALSE with the reason in Tree::Error.
inline bool DefineSolTree(Tree::TreeDescriptor*& tree) {
  SolutionFile::ModuleInit();
  tree = Tree::Define("SolBuf.KD", 3, ::Solution::RamSizes, SolutionFile::FileSizes, SolutionFile::FileToRam,
                      SolutionFile::RamToFile, SolutionFile::RecordInit);
  return tree != nullptr;
}

// The loaded solution base as far as the windows read it: solutions with a
// number and a name, in the base's order (positions from 1). Tests set it.
struct Solution {
  int32_t Number;
  char Name[80];
};
void SetBase(const Solution* solutions, int32_t count);  // count 0: no base loaded
// The solution with that number and its position; false when none.
bool GetBaseEntry(int32_t number, Solution& solution, int32_t& position);
// The solution at a position (from 1); false when none.
bool GetEntry(int32_t position, Solution& solution);

// Version 1000; BaseName the configured solution base file (at most 79
// characters).
inline void DefaultSolRoot(void* root) {
  if (root == nullptr) return;
  auto* r = static_cast<::Solution::SolutionRootRecord*>(root);
  r->Version = 1000;
  std::memset(r->BaseName, 0, sizeof r->BaseName);
  Strings::Assign(Strings::Str{r->BaseName, 80}, Strings::CStr::Z(Setup::Settings.SolBaseFile));
}

// Choosing another solution base file and switching the base on: settable
// answers (TRUE at start); each call is counted.
extern bool ChangeFileAnswer, ActivateAnswer;
extern int32_t ChangeFileCalls, ActivateCalls;
bool ChangeFile();
bool Activate();
// Saves the solution base: the settable answer (TRUE at start), each call
// counted.
inline bool SaveAnswer = true;
inline int32_t SaveCalls = 0;
inline bool Save() {
  ++SaveCalls;
  return SaveAnswer;
}
// Records the sweep's internal and external solution (no solution database:
// nothing to record). Tests read the pairs asked for and may make the n-th
// call fail (AddSolutionFailAt, counted from 1; 0 never).
struct SolutionPair {
  int32_t Internal, External;
};
inline SolutionPair AddedSolutions[16] = {};
inline int32_t AddSolutionCalls = 0;
inline int32_t AddSolutionFailAt = 0;
inline bool AddSolution(int32_t internal, int32_t external, bool /*flag*/) {
  if (AddSolutionCalls < 16) AddedSolutions[AddSolutionCalls] = {internal, external};
  ++AddSolutionCalls;
  return AddSolutionCalls != AddSolutionFailAt;
}

}  // namespace SolFile
