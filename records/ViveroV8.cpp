// ViveroV8: see ViveroV8.h.
#include "records/ViveroV8.h"

namespace ViveroV8 {

// Holds the in-memory record sizes, taken from sizeof and so including alignment padding; the
// entries stay zero until InitModule runs, directly or through ModuleInit.
int32_t RamSizes[Levels] = {};

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(ViveroV8Root));
  RamSizes[1] = static_cast<int32_t>(sizeof(ViveroV8Group));
  RamSizes[2] = static_cast<int32_t>(sizeof(ViveroV8Series));
  RamSizes[3] = static_cast<int32_t>(sizeof(ViveroV8Sweep));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitModule();
}

}  // namespace ViveroV8
