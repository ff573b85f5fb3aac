// SimRig: the simulated rig in one call. Install swaps the unit-file calls
// and the mount table to the simulated Mdk 8+8 units, points the driver's
// clock at SimClock and adds the units the options ask for (firmware 7, no
// separate logic version); Remove restores
// the host's services.
//
// The program's "-SIMULATE" start calls SimRig::Install({}) (one unit, the
// host's real clock). Tests pass virtualClock = true, so that SimClock
// starts at 0 and moves only when the test advances it.
#pragma once

#include <cstdint>

namespace SimRig {

struct Options {
  int32_t units = 1;          // 0, 1, or 2 (2: a joined master and slave)
  bool virtualClock = false;
  bool hid = true;            // also present a simulated USB tone generator
};

void Install(const Options& options);
void Remove();
bool IsInstalled();

}  // namespace SimRig
