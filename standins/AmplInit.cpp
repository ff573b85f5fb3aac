// AmplInit (stand-in): see AmplInit.h.
#include "standins/AmplInit.h"

namespace AmplInit {

void Sync_GUI_ToAmplifier() {}

}  // namespace AmplInit
