// ExpPict (stand-in): see ExpWriters.h.
#include "standins/ExpWriters.h"

#include "standins/StandinCalls.h"

namespace ExpPict {
void DoExport() { StandinCalls::Record("ExpPict::DoExport"); }
}  // namespace ExpPict
