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

}  // namespace TreeProcs
