// CheckStim (stand-in): see CheckStim.h.
#include "standins/CheckStim.h"

namespace CheckStim {

int32_t FixedChecks = 0;

void ComputeChannelIsFixed(Stim::StimulationRecord*, Stim::ChannelRecord*) { ++FixedChecks; }

}  // namespace CheckStim
