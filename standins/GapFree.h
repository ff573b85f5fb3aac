// GapFree (stand-in): the gap-free acquisition as far as the I/O Control
// window needs it: whether a gap-free recording runs, settable by tests.
// Stand-in until sweep acquisition exists.
#pragma once

namespace GapFree {

// True while a gap-free acquisition runs.
bool IsAcquiring();
void SetAcquiring(bool running);

void ModuleInit();

}  // namespace GapFree
