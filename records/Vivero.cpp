// Vivero: see Vivero.h.
#include "records/Vivero.h"

#include "base/Buffer.h"
#include "records/Tree.h"

namespace Vivero {

// Holds the in-memory size of each record type by tree level, root at 0 to trace at 4; the entries
// are zero until InitModule runs, so it must precede any use.
int32_t RamSizes[Levels] = {};

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(ViveroRootRecord));
  RamSizes[1] = static_cast<int32_t>(sizeof(GroupRecord));
  RamSizes[2] = static_cast<int32_t>(sizeof(SeriesRecord));
  RamSizes[3] = static_cast<int32_t>(sizeof(SweepRecord));
  RamSizes[4] = static_cast<int32_t>(sizeof(TraceRecord));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  Tree::ModuleInit();
  InitModule();
}

}  // namespace Vivero
