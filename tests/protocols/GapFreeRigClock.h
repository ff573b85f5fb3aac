// The gap-free stream of a protocol run on the simulated rig
// (ProtRunRigFixture.h): GapFree on the rig's virtual clock, its stream file
// in a folder of the test's own, and its own clock given back after.
#pragma once

#include <string>

#include "acquisition/sweeps/GapFree.h"
#include "config/Setup.h"
#include "tests/protocols/RigMachinery.h"

namespace rigtest {

struct GapFreeRigClock {
  // GapFree started on the rig's clock, its stream file in `tempPath`.
  void Up(const std::string& tempPath) {
    savedClock = GapFree::Clock;
    savedWait = GapFree::Wait;
    GapFree::Clock = &RigClock;
    GapFree::Wait = &RigWait;
    GapFree::InitModule();
    Strings::AssignStd(Setup::Settings.TempPath, tempPath);
  }
  // The stream ended and GapFree's own clock back.
  void Down() {
    GapFree::EndOfSeries();
    GapFree::Shutdown();
    GapFree::Clock = savedClock;
    GapFree::Wait = savedWait;
  }

  GapFree::ClockProc savedClock = nullptr;
  GapFree::WaitProc savedWait = nullptr;
};

}  // namespace rigtest
