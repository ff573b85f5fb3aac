// Stand-in; see Graphics.h.
#include "standins/Graphics.h"

namespace Graphics {

// Provides start-up calls that set nothing up, with Initialize reading this switch afresh on each
// call.
bool FailInitialize = false;

void InitModule() {}

bool Initialize() { return !FailInitialize; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace Graphics
