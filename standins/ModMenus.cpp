// Stand-in; see ModMenus.h.
#include "standins/ModMenus.h"

namespace ModMenus {

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ModMenus
