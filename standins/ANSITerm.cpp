// Stand-in; see ANSITerm.h.
#include "standins/ANSITerm.h"

namespace ANSITerm {

bool FailInitialize = false;

bool Initialize() { return !FailInitialize; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ANSITerm
