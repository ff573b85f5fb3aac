// GapFree (stand-in): see GapFree.h.
#include "standins/GapFree.h"

namespace GapFree {

namespace {
bool acquiring = false;
}  // namespace

bool IsAcquiring() { return acquiring; }
void SetAcquiring(bool running) { acquiring = running; }

namespace {
bool gapFree = false;
}  // namespace

bool IsGapFree() { return gapFree; }
void SetGapFree(bool setUp) { gapFree = setUp; }

void ModuleInit() {}

}  // namespace GapFree
