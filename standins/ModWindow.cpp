// Stand-in; see ModWindow.h.
#include "standins/ModWindow.h"

namespace ModWindow {

void* GetMacWindow(void* window) { return window; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ModWindow
