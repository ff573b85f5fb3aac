// GapFree (stand-in): see GapFree.h.
#include "standins/GapFree.h"

namespace GapFree {

namespace {
bool acquiring = false;
}  // namespace

bool IsAcquiring() { return acquiring; }
void SetAcquiring(bool running) { acquiring = running; }

void ModuleInit() {}

}  // namespace GapFree
