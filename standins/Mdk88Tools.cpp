// Mdk88Tools (stand-in): see the header.
#include "standins/Mdk88Tools.h"

namespace Mdk88Tools {

namespace {
std::string Calls;
void Record(char kind, int32_t unitIndex) {
  Calls += kind;
  Calls += std::to_string(unitIndex);
  Calls += ' ';
}
}  // namespace

void SyncDacScaling(int32_t unitIndex) { Record('D', unitIndex); }
void SyncAdcScaling(int32_t unitIndex) { Record('A', unitIndex); }
const std::string& SyncCalls() { return Calls; }
void ClearSyncCalls() { Calls.clear(); }

}  // namespace Mdk88Tools
