// Stand-in; see Mouse.h.
#include "standins/Mouse.h"

namespace Mouse {

namespace {
int32_t gShape = 0;
}

void SetArrowCursor() { gShape = 0; }
void SetWaitOrWatchCursor() {
  if (gShape != 2) gShape = 1;
}
int32_t GetCursorShape() { return gShape; }
void SetCursorShape(int32_t shape) { gShape = shape; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace Mouse
