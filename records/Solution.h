// Solution: the records of a solution tree (three levels: root, solutions,
// their ingredients).
//
// Solutions are bath and pipette solutions; traces, amplifier settings and
// protocol events refer to one only by its Index. The same tree type holds
// the solution base (the user's database) and an experiment's ".sol" member
// (copies of the solutions its sweeps used). In memory each record starts
// with the tree's flag word; the file form is module SolutionFile.
#pragma once

#include <cstdint>

namespace Solution {

struct SolutionRootRecord {
  uint32_t NodeFlags;
  int32_t Version;     // 1000 when created or written; after a load, as read
  char BaseName[80];   // an experiment's tree: the solution base it copied from
};

struct SolutionRecord {
  uint32_t NodeFlags;
  int32_t Index;         // the solution number, unique within a tree
  char Name[80];
  double NumericValue;   // one characteristic number ("Value")
  char NumericName[30];  // what NumericValue is, e.g. "Free Ca"
  double pH;
  char pHComp[30];       // the agent the pH was adjusted with
  double Osmol;
};

// One ingredient of a solution.
struct ChemicalRecord {
  uint32_t NodeFlags;
  double Conc;  // mol/l
  char Name[30];
};

// In-memory record sizes per level (set by InitModule).
extern int32_t RamSizes[3];

void InitModule();
void ModuleInit();

}  // namespace Solution
