// OnlineFill (stand-in): the analysis editor's look-up of a function of the
// active method and its generated function names. Stand-in until the
// analysis editor exists; it reads the active method of OnlineBase.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"

namespace OnlineFill {

// The function with that 1-based index of the active method; FALSE (and
// nil) when there is none.
bool GetFunction(int32_t index, OnlineFunctionRecord*& function);
// Rebuilds the function's GeneratedName and unit from its kind.
void FunctionName(OnlineFunctionRecord& function);

}  // namespace OnlineFill
