// Qor800Debug (stand-in): see Qor800Debug.h.
#include "standins/Qor800Debug.h"

namespace Qor800Debug {

int32_t ListCalls = 0;
void InitModule() {}
void ListState() { ++ListCalls; }

}  // namespace Qor800Debug
