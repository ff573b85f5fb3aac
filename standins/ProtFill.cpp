// ProtFill (stand-in): see ProtFill.h.
#include "standins/ProtFill.h"

#include "standins/StandinCalls.h"

namespace ProtFill {

// Notes requests to refresh the protocol editor's lists: a counter for the sequence list, named
// call records for the event and value lists.
int32_t UpdatePgfListCalls = 0;
void UpdatePgfList() { ++UpdatePgfListCalls; }

void UpdateEventLists() { StandinCalls::Record("ProtFill::UpdateEventLists"); }
void UpdateValueList() { StandinCalls::Record("ProtFill::UpdateValueList"); }

}  // namespace ProtFill
