// Stand-in; see ScrollBars.h.
#include "standins/ScrollBars.h"

namespace ScrollBars {

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ScrollBars
