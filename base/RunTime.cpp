/*
 * Keeps the process arguments and starts the program. Main stores them before Init runs, because
 * BuildCommandLine reads them from there to fill MacEnv::CommandLine, and only then does the
 * startup body run.
 */
#include "base/RunTime.h"

#include <string>

#include "base/MacEnv.h"
#include "base/Startup.h"
#include "base/Strings.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"

namespace RunTime {

int32_t ArgC = 0;
char** ArgV = nullptr;
char** EnvP = nullptr;

void BuildCommandLine() {
  Strings::Clear(MacEnv::CommandLine);
  if (ArgV == nullptr) return;
  // Argument 0 is skipped. Arguments a and b c give "a", "b c", and the quotes keep the blank
  // inside one argument.
  for (int32_t i = 1; i < ArgC; ++i) {
    if (ArgV[i] == nullptr) break;
    if (i > 1) Strings::Concat(MacEnv::CommandLine, ", ");
    Strings::Concat(MacEnv::CommandLine, "\"");
    const std::string argument = MacRoman::FromUtf8(ArgV[i]);
    Strings::Concat(MacEnv::CommandLine, Strings::CStr::Of(argument));
    Strings::Concat(MacEnv::CommandLine, "\"");
  }
}

void Init(Body body) {
  BuildCommandLine();
  if (body != nullptr) body();
}

int Main(int argc, char** argv, char** envp) {
  ArgC = argc;
  ArgV = argv;
  EnvP = envp;
  HostSystem::SetProcessArguments(argc, argv, envp);
  Init(&Startup::ModuleInit);
  return 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  MacEnv::ModuleInit();
}

}  // namespace RunTime
