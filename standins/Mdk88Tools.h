// Mdk88Tools (stand-in): joining and splitting Mdk 8+8 units.
//
// Stand-in until the Mdk 8+8 tools exist: with no unit connected there is
// nothing to join or split; both calls only count that they were made.
#pragma once

#include <cstdint>

namespace Mdk88Tools {

// Joins two units into one device; `done` tells whether it happened.
void DoJoinUnits(bool& done, int32_t option);
// Splits a joined device; `result` (may be nil) receives whether it happened.
void DoSplitUnits(bool* result);

// ---- stand-in only ----
int32_t JoinCalls();
int32_t SplitCalls();

void ModuleInit();

}  // namespace Mdk88Tools
