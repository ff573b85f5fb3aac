// Stand-in; see ModSound.h.
#include "standins/ModSound.h"

namespace ModSound {

void InitModule() {}
void Off() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ModSound
