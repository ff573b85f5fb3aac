// OnlineProcs (stand-in): the analysis editor's record defaults and its
// save command. Stand-in until the analysis editor exists: the defaults are
// the analysis records' own; the save answers a settable value.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"

namespace OnlineProcs {

// A new Root: Version 11, no graph placed in a window; FALSE for nil.
bool FillDefaultRoot(void* root);
// A new method under root: "unnamed" when methods are assigned to stimulus
// sequences by name (online control 2), else "Def-" and the number of the
// Root's methods; 16 graphs with their default scalings and entries.
bool FillDefaultMethod(const void* root, OnlineMethodRecord* method);
// A new function of the kind, with its generated name and unit.
bool FillDefaultFunction(OnlineFunctionRecord* function, int32_t kind);
// The defaults of one graph (also the memory-only graphs 12..15).
void FillDefaultGraph(OnlineGraphRecord& graph, int32_t index);

// Saves the analysis methods: the settable answer (TRUE at start), each call
// counted.
inline bool SaveAnswer = true;
inline int32_t SaveCalls = 0;
inline bool Save() {
  ++SaveCalls;
  return SaveAnswer;
}

}  // namespace OnlineProcs
