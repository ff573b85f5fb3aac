// CheckStim (stand-in): the stimulus validator's per-channel check that the
// stimulus conversions call after building a channel. Stand-in until the
// dovur generator exists; it counts the calls.
#pragma once

#include <cstdint>

namespace Stim {
struct StimulationRecord;
struct ChannelRecord;
}

namespace CheckStim {

// Sets the channel's runtime flags same-in-every-sweep and
// uses-pool-parameters (the stand-in only counts the call).
void ComputeChannelIsFixed(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel);
extern int32_t FixedChecks;

}  // namespace CheckStim
