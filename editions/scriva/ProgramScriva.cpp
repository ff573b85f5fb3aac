// Program definition of the edition "Scriva", the chart recorder.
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

namespace ProgramScriva {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'S', 'c', 'r', 'v');
  Strings::Assign(MacEnv::ShortName, "Scriva");
  Strings::Assign(MacEnv::LongName, "Scriva");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartScriva);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramScriva

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramScriva::Define;
  return RunTime::Main(argc, argv, envp);
}
