// Mdk88Tools (stand-in): no unit to join or split.
#include "standins/Mdk88Tools.h"

namespace Mdk88Tools {

namespace {
int32_t gJoins = 0;
int32_t gSplits = 0;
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

}  // namespace Mdk88Tools
