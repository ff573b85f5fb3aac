// Stand-in; see ModSound.h.
#include "standins/ModSound.h"

#include "platform/toolkit/ToolkitCursors.h"

namespace ModSound {

void InitModule() {}

void Off() { ToolkitCursors::ToneStop(); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ModSound
