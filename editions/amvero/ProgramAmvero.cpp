// Program definition of the edition "Amvero", the amplifier-only acquisition program.
//
// Fixes, at link time, which edition this executable is: its names, creator
// code and start procedure. The process enters here and hands over to the
// start-up chain; the exit status is always 0.
#include "base/KdrlTypes.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Program.h"
#include "ui/windows/RunTime.h"
#include "base/Strings.h"
#include "shell/ExecTorvane.h"
#include "shell/Torvane.h"
#include "sim/start/SimStart.h"

namespace ProgramAmvero {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'P', 'Q', 'o', 'r');
  Strings::Assign(MacEnv::ShortName, "Amvero");
  Strings::Assign(MacEnv::LongName, "Amvero");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartAmvero);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramAmvero

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramAmvero::Define;
  return RunTime::Main(argc, argv, envp);
}
