// ProtFill (stand-in): see ProtFill.h.
#include "standins/ProtFill.h"

#include "standins/StandinCalls.h"

namespace ProtFill {

void UpdateEventLists() { StandinCalls::Record("ProtFill::UpdateEventLists"); }
void UpdateValueList() { StandinCalls::Record("ProtFill::UpdateValueList"); }

}  // namespace ProtFill
