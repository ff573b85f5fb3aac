#include "sim/start/SimStart.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Strings.h"
#include "sim/mdk88/SimRig.h"
#include "ui/windows/TermIO.h"

namespace SimStart {

namespace {
MacEnv::StartProc gNext = nullptr;
}  // namespace

MacEnv::StartProc Wrap(MacEnv::StartProc start) {
  gNext = start;
  return &Start;
}

bool Requested() { return Strings::SearchCap(MacEnv::CommandLine, "-SIMULATE", 0) >= 0; }

bool Start() {
  if (!Requested()) return gNext != nullptr && gNext();
  SimRig::Install({});
  Vrl::ModuleInit();
  Vrl::InitModule();
  if (Vrl::InitInterface(VrlBase::kMdk88)) TermIO::WriteLine("Simulated Mdk 8+8 unit opened.");
  bool ran = gNext != nullptr && gNext();
  Vrl::Shutdown();
  SimRig::Remove();
  return ran;
}

}  // namespace SimStart
