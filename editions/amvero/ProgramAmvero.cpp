// Program definition of the amplifier-only edition "Amvero".
//
// Fixes, at link time, which edition this executable is: its names, creator
// code and start procedure. The process enters here and hands over to the
// start-up chain; the exit status is always 0.
#include "base/KdrlTypes.h"
#include "base/MacEnv.h"
#include "base/Program.h"
#include "base/RunTime.h"
#include "base/Strings.h"
#include "sim/start/SimStart.h"
#include "standins/ExecTorvane.h"

namespace ProgramAmvero {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'P', 'Q', 'o', 'r');
  Strings::Assign(MacEnv::ShortName, "Amvero");
  Strings::Assign(MacEnv::LongName, "Amvero");
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartAmvero);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramAmvero

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramAmvero::Define;
  return RunTime::Main(argc, argv, envp);
}
