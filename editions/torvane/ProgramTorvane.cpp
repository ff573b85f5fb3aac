// Program definition of the edition "Torvane", the full acquisition program.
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

namespace ProgramTorvane {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'T', 'v', 'n', 'e');
  Strings::Assign(MacEnv::ShortName, "Torvane");
  Strings::Assign(MacEnv::LongName, "Torvane");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartTorvane);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramTorvane

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramTorvane::Define;
  return RunTime::Main(argc, argv, envp);
}
