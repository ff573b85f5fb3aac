// Stim: see Stim.h.
#include "records/Stim.h"

#include "records/Tree.h"

namespace Stim {

// Fills the table of in-memory record sizes, one entry per tree level from root to segment;
// ModuleInit does this once, after the tree module is ready.
int32_t RamSizes[Levels] = {};

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(StimRootRecord));
  RamSizes[1] = static_cast<int32_t>(sizeof(StimulationRecord));
  RamSizes[2] = static_cast<int32_t>(sizeof(ChannelRecord));
  RamSizes[3] = static_cast<int32_t>(sizeof(StimSegmentRecord));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Tree::ModuleInit();
  InitModule();
}

}  // namespace Stim
