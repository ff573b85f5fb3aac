// TreeProcs (stand-in): the Replay window's selection. Stand-in until the
// Replay window exists: it only counts the requests, for tests.
#pragma once

#include <cstdint>

namespace TreeProcs {

// Resets the Replay window's selection to the current target.
void ResetSelection();

// ---- stand-in only: number of calls since start ----
int32_t ResetCount();

// Makes a node the Replay selection (the stand-in remembers it).
void NewSelection(void* node, bool update);
extern void* Selection;

}  // namespace TreeProcs
