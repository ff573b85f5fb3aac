// Stand-in; see EditState.h.
#include "standins/EditState.h"

namespace EditState {

void* Console = nullptr;
void* ListConsole = nullptr;
void* Window = nullptr;

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace EditState
