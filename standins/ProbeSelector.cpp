// ProbeSelector (stand-in): see ProbeSelector.h.
#include "standins/ProbeSelector.h"

namespace ProbeSelector {

int32_t UpdateCalls = 0;

void UpdateParams() { ++UpdateCalls; }

void ModuleInit() {}

}  // namespace ProbeSelector
