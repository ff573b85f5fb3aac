// Stand-in; see DialogUtils.h.
#include "standins/DialogUtils.h"

namespace DialogUtils {

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace DialogUtils
