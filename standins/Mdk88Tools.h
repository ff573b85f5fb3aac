// Mdk88Tools (stand-in): the calibration hand-over of the Mdk 8+8 tools.
//
// Stand-in until the acquisition interface's Mdk88Tools module exists: the
// two calls that hand a unit's calibration to the interface layer are
// recorded so tests can check which units were synchronised and in which
// order ('D' outputs, 'A' inputs).
#pragma once

#include <cstdint>
#include <string>

namespace Mdk88Tools {

void SyncDacScaling(int32_t unitIndex);
void SyncAdcScaling(int32_t unitIndex);

// The calls so far, e.g. "D0 A0 D1 A1 "; ClearSyncCalls empties it.
const std::string& SyncCalls();
void ClearSyncCalls();

}  // namespace Mdk88Tools
