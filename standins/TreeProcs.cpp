// TreeProcs (stand-in): see TreeProcs.h.
#include "standins/TreeProcs.h"

namespace TreeProcs {

namespace {
int32_t Resets = 0;
}

void ResetSelection() { ++Resets; }
int32_t ResetCount() { return Resets; }

void* Selection = nullptr;
void NewSelection(void* node, bool /*update*/) { Selection = node; }

bool DisplaySweepAnswer = true;
int32_t DisplayedSweeps = 0;
bool DisplaySweep(void* /*sweep*/) {
  ++DisplayedSweeps;
  return DisplaySweepAnswer;
}
void MoveTreeLevel() {}
void MoveLeft() {}
void MoveSelection(void* node, int32_t /*level*/) { Selection = node; }

}  // namespace TreeProcs
