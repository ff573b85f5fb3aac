// Stand-in; see Printer.h.
#include "standins/Printer.h"

namespace Printer {

void Initialize() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace Printer
