// The acquisition front started afresh on a freshly reset board simulator,
// for fixtures that open the interface themselves.
#pragma once

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlFramework.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace vrltest {

// The simulator reset, the interface library unloaded and pointed at the
// simulator, the front's module started again; no interface open.
inline void RestartFront(VrlSim& sim) {
  sim.Reset();
  VrlFramework::ModuleInit();
  VrlFramework::Unload();
  VrlFramework::SetLibraryPath(VRL_SIM_LIBRARY);
  Vrl::InitModule();
}

}  // namespace vrltest
