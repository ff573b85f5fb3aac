// ProbeSelector (stand-in): the probe selector's refresh after the pool
// parameters changed. Stand-in until solutions and lab devices exist; it
// counts the calls.
#pragma once

#include <cstdint>

namespace ProbeSelector {

void UpdateParams();
extern int32_t UpdateCalls;

void ModuleInit();

}  // namespace ProbeSelector
