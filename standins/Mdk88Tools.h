// Mdk88Tools (stand-in): joining and splitting Mdk 8+8 units.
//
// Stand-in until the Mdk 8+8 tools exist: with no unit connected there is
// nothing to join or split; both calls only count that they were made. The
// two calls that hand a unit's calibration to the interface layer are
// recorded so tests can check which units were synchronised and in which
// order ('D' outputs, 'A' inputs).
#pragma once

#include <cstdint>
#include <string>

namespace Mdk88Tools {

// Joins two units into one device; `done` tells whether it happened.
void DoJoinUnits(bool& done, int32_t option);
// Splits a joined device; `result` (may be nil) receives whether it happened.
void DoSplitUnits(bool* result);

void SyncDacScaling(int32_t unitIndex);
void SyncAdcScaling(int32_t unitIndex);

// ---- stand-in only ----
// The calibration calls so far, e.g. "D0 A0 D1 A1 "; ClearSyncCalls empties it.
const std::string& SyncCalls();
void ClearSyncCalls();
int32_t JoinCalls();
int32_t SplitCalls();

void ModuleInit();

}  // namespace Mdk88Tools
