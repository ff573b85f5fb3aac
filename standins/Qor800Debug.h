// Qor800Debug (stand-in): the state listing of the amplifier's debug pane. Stand-in
// until the amplifier windows exist: the pane is off and the listing only
// counts its calls.
#pragma once

#include <cstdint>

namespace Qor800Debug {

void InitModule();
void ListState();
extern int32_t ListCalls;
// Binds the model-800 debug pane's items: nothing while the pane is off.
inline void FillProcFields() {}

}  // namespace Qor800Debug
