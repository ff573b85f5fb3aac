#include "ui/windows/Startup.h"

#include "ui/windows/MacEnv.h"
#include "ui/windows/Shell.h"

namespace Startup {

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MacEnv::ModuleInit();
  Shell::ModuleInit();
  MacEnv::Initialize();
  // The start procedure is read only now, after Program::Define set it.
  Shell::Run(MacEnv::StartupProc);
  MacEnv::Shutdown();
}

}  // namespace Startup
