/*
 * Swaps the host services under the driver for simulated ones and back. Install picks the clock,
 * clears the unit table, adds the units asked for and then hooks up file calls, mounts, driver
 * clock and HID. Remove passes null to the unit-file, mount and clock hooks, then empties the
 * simulators.
 */
#include "sim/mdk88/SimRig.h"

#include "acquisition/devices/mdk88/Mdk88Clock.h"
#include "platform/HostMounts.h"
#include "platform/HostUnitFile.h"
#include "sim/hid/SimHid.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimMdk88.h"

namespace SimRig {

namespace {
bool Installed = false;
}

void Install(const Options& options) {
  if (options.virtualClock) {
    SimClock::UseVirtual();
  } else {
    SimClock::UseReal();
  }
  SimMdk88::Reset();
  // The rig's units carry the current firmware and report no separate logic
  // version, as units do that the program runs on without an update.
  SimMdk88::UnitConfig unit;
  unit.firmwareVersion = 7;
  unit.logicVersion = 255;
  // Zero or a negative count adds no unit; any count above 2 still gives the pair.
  if (options.units == 1) {
    SimMdk88::AddUnit(unit);
  } else if (options.units >= 2) {
    SimMdk88::UnitConfig master = unit;
    master.unitSerial = "100001000000001";
    master.unitCount = 2;
    master.unitIndex = 0;
    SimMdk88::UnitConfig slave = master;
    slave.unitSerial = "100002000000002";
    // The master's empty device serial stands for its unit serial, so both units name the same
    // device.
    slave.deviceSerial = master.unitSerial;
    slave.unitIndex = 1;
    SimMdk88::AddUnit(master);
    SimMdk88::AddUnit(slave);
  }
  HostUnitFile::Install(SimMdk88::FileOps());
  HostMounts::Install(&SimMdk88::ScanMounts);
  Mdk88Clock::Install(SimClock::Source());
  SimHid::Reset();
  if (options.hid) SimHid::AddToneGenerator();
  SimHid::Install();
  Installed = true;
}

void Remove() {
  HostUnitFile::Install(nullptr);
  HostMounts::Install(nullptr);
  Mdk88Clock::Install(nullptr);
  SimHid::Remove();
  SimHid::Reset();
  SimMdk88::Reset();
  SimClock::UseReal();
  Installed = false;
}

bool IsInstalled() { return Installed; }

}  // namespace SimRig
