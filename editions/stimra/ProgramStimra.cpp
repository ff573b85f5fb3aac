// Program definition of the edition "Stimra", the amplifier-only potentiostat program.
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

namespace ProgramStimra {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'S', 't', 'm', 'r');
  Strings::Assign(MacEnv::ShortName, "Stimra");
  Strings::Assign(MacEnv::LongName, "Stimra");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartStimra);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramStimra

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramStimra::Define;
  return RunTime::Main(argc, argv, envp);
}
