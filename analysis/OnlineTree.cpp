// OnlineTree: see OnlineTree.h.
#include "analysis/OnlineTree.h"

#include "analysis/OnlineBase.h"

namespace OnlineTree {

// Holds the sizes in bytes of the root, method and function records, in that order, filled
// statically and again by InitModule, which ModuleInit runs once after OnlineBase is initialised.
int32_t RamSizes[3] = {static_cast<int32_t>(sizeof(OnlineRootRecord)), static_cast<int32_t>(sizeof(OnlineMethodRecord)),
                       static_cast<int32_t>(sizeof(OnlineFunctionRecord))};

namespace {
bool initialized = false;
}  // namespace

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(OnlineRootRecord));
  RamSizes[1] = static_cast<int32_t>(sizeof(OnlineMethodRecord));
  RamSizes[2] = static_cast<int32_t>(sizeof(OnlineFunctionRecord));
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace OnlineTree
