// AmplInit (stand-in): see AmplInit.h.
#include "standins/AmplInit.h"

namespace AmplInit {

int32_t SyncCalls = 0;
void Sync_GUI_ToAmplifier() { ++SyncCalls; }

}  // namespace AmplInit
