// StimGen (stand-in): the sweep generator's channel count and sample-interval
// rules as far as the stimulus validator needs them. Stand-in until sweep
// acquisition exists; the counting rule is the one that subsystem defines,
// the interval grid is the interface clock tick.
#pragma once

#include <cstdint>

namespace Stim {
struct StimulationRecord;
}

namespace StimGen {

// Number of interface channels the sequence occupies: its distinct analog
// inputs and outputs, all digital inputs counted once and all digital
// outputs counted once (at least 1). minInterval := the interface's minimum
// sampling time, times that count except on interface kinds 2 and 3
// (`InterfaceKind`), divided by 10 for template sequences (HtTemplate > 0)
// in program kinds 0 and 1.
int32_t GetChannelInfo(Stim::StimulationRecord* sequence, bool flag, double& minInterval);
// The sample interval nearest to the sequence's one that the interface can
// make: a whole number of clock ticks (VrlBase::SecPerTick), at least the
// minimum of GetChannelInfo.
double NearestSampleInterval(Stim::StimulationRecord* sequence);

// Settable: the interface kind the minimum-interval rule looks at (0).
extern int32_t InterfaceKind;

void ModuleInit();

}  // namespace StimGen
