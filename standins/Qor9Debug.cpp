// Qor9Debug (stand-in): see Qor9Debug.h.
#include "standins/Qor9Debug.h"

namespace Qor9Debug {

int32_t ListCalls = 0;
void InitModule() {}
void ListState() { ++ListCalls; }

}  // namespace Qor9Debug
