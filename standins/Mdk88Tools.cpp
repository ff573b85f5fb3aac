// Mdk88Tools (stand-in): no unit to join or split.
#include "standins/Mdk88Tools.h"

namespace Mdk88Tools {

namespace {
// Counts join and split requests, which report that nothing happened, and appends calibration
// calls to one text. Each entry ends in a space, so the text shows the calls in order until it is
// cleared; the two counters are not reset.
int32_t gJoins = 0;
int32_t gSplits = 0;
std::string gSyncCalls;
void RecordSync(char kind, int32_t unitIndex) {
  gSyncCalls += kind;
  gSyncCalls += std::to_string(unitIndex);
  gSyncCalls += ' ';
}
}  // namespace

void ModuleInit() {}

void DoJoinUnits(bool& done, int32_t) {
  ++gJoins;
  done = false;
}
void DoSplitUnits(bool* result) {
  ++gSplits;
  if (result != nullptr) *result = false;
}
int32_t JoinCalls() { return gJoins; }
int32_t SplitCalls() { return gSplits; }
void SyncDacScaling(int32_t unitIndex) { RecordSync('D', unitIndex); }
void SyncAdcScaling(int32_t unitIndex) { RecordSync('A', unitIndex); }
const std::string& SyncCalls() { return gSyncCalls; }
void ClearSyncCalls() { gSyncCalls.clear(); }

}  // namespace Mdk88Tools
