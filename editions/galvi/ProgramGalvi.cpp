// Program definition of the edition "Galvi", the potentiostat program.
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

namespace ProgramGalvi {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'G', 'a', 'l', 'v');
  Strings::Assign(MacEnv::ShortName, "Galvi");
  Strings::Assign(MacEnv::LongName, "Galvi");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartGalvi);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramGalvi

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramGalvi::Define;
  return RunTime::Main(argc, argv, envp);
}
