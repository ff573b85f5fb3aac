// StimV8: see StimV8.h.
#include "records/StimV8.h"

namespace StimV8 {

// Holds zeros until InitModule stores the sizeof values, alignment padding included, so these
// sizes must not be used before then.
int32_t RamSizes[Levels] = {};

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(StimV8Root));
  RamSizes[1] = static_cast<int32_t>(sizeof(StimV8Stimulation));
  RamSizes[2] = static_cast<int32_t>(sizeof(StimV8Segment));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitModule();
}

}  // namespace StimV8
