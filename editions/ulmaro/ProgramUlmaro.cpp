// Program definition of the edition "Ulmaro", the analysis program (no acquisition hardware).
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

namespace ProgramUlmaro {

void Define() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'U', 'l', 'm', 'a');
  Strings::Assign(MacEnv::ShortName, "Ulmaro");
  Strings::Assign(MacEnv::LongName, "Ulmaro");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartUlmaro);  // "-SIMULATE": on the simulated rig
  Program::SetDefaultHeapSizes();
}

}  // namespace ProgramUlmaro

int main(int argc, char** argv, char** envp) {
  Program::Edition = &ProgramUlmaro::Define;
  return RunTime::Main(argc, argv, envp);
}
