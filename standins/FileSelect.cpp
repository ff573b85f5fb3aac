// Stand-in; see FileSelect.h.
#include "standins/FileSelect.h"

namespace FileSelect {

void Initialize() {}
void Shutdown() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace FileSelect
