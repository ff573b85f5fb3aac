// Solution: see Solution.h.
#include "records/Solution.h"

namespace Solution {

// Fills the table of in-memory record sizes once at start-up, one entry per tree level, so that
// code working by level can clear whole records.
int32_t RamSizes[3] = {};

namespace {
bool initialized = false;
}  // namespace

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(SolutionRootRecord));
  RamSizes[1] = static_cast<int32_t>(sizeof(SolutionRecord));
  RamSizes[2] = static_cast<int32_t>(sizeof(ChemicalRecord));
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  InitModule();
}

}  // namespace Solution
