// ProtFill (stand-in): see ProtFill.h.
#include "standins/ProtFill.h"

namespace ProtFill {

int32_t UpdatePgfListCalls = 0;
void UpdatePgfList() { ++UpdatePgfListCalls; }

}  // namespace ProtFill
