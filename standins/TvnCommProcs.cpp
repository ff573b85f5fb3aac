// TvnCommProcs (stand-in): see TvnCommProcs.h.
#include "standins/TvnCommProcs.h"

#include "standins/StandinCalls.h"

namespace TvnCommProcs {

void NotifyExternal() { StandinCalls::Record("TvnCommProcs::NotifyExternal"); }

}  // namespace TvnCommProcs
