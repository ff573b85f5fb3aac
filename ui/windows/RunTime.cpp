/*
 * Checks the process arguments, joins them into one command-line text and runs the program body.
 * Main stores the arguments first, because BuildCommandLine takes them from ArgC and ArgV, not
 * from parameters. The option check comes before the body, so a help request ends without starting
 * it.
 */
#include "ui/windows/RunTime.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/windows/MacEnv.h"
#include "ui/windows/Startup.h"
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
  for (int32_t i = 1; i < ArgC; ++i) {
    if (ArgV[i] == nullptr) break;
    // Arguments a.set and b.dat give "a.set", "b.dat": the separator precedes each argument but
    // the first.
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

namespace {

bool SameOption(const char* argument, const char* option) { return strcasecmp(argument, option) == 0; }

}  // namespace

bool CheckOptions(int argc, char** argv, std::string& usage) {
  usage.clear();
  if (argv == nullptr) return true;
  bool help = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') continue;  // a file name
    if (SameOption(a, "-NOLOGO") || SameOption(a, "-SIMULATE") || SameOption(a, "-QUIT")) continue;
    // Unlike the options above, this match is case-sensitive: --HELP counts as unknown.
    if (std::strcmp(a, "--help") == 0) help = true;
    // Only the first option reported fills the text, but the loop runs on so that a later --help
    // is still noticed. For -x --help the text names -x as unknown and the result is FALSE.
    if (!usage.empty()) continue;
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "program";
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) program.erase(0, slash + 1);
    if (!help) usage = "Unknown option " + std::string(a) + ".\n";
    usage += "Usage: " + program + " [options] [settings.set] [experiment.dat]\n"
             "Options:\n"
             "  -NOLOGO    start without the start-up logo\n"
             "  -SIMULATE  run on the simulated rig (interface, amplifier and model cell)\n"
             "  -QUIT      unattended: end once idle after start-up, asking nothing\n"
             "  --help     print this list and end\n"
             "A .set file is the settings file, a .dat file an experiment opened read-only;\n"
             "relative names are taken from the folder the program is started from.\n";
  }
  return !help;
}

int Main(int argc, char** argv, char** envp) {
  ArgC = argc;
  ArgV = argv;
  EnvP = envp;
  std::string usage;
  const bool goOn = CheckOptions(argc, argv, usage);
  // An unknown option alone is a warning on standard error and the start goes on; with --help the
  // list is the requested output.
  if (!usage.empty()) std::fputs(usage.c_str(), goOn ? stderr : stdout);
  if (!goOn) return 0;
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
