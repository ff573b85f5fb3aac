// RunTime: the process values and the step from `main` to the program body.
//
// `main` (in each edition's program module) keeps the argument count and
// vectors here and hands over to `Main`, which builds the command line and
// runs the program body. The exit status is always 0.
#pragma once

#include <cstdint>
#include <string>

namespace RunTime {

extern int32_t ArgC;  // argument count, the program path included
extern char** ArgV;   // argument vector; entry 0 is the program path
extern char** EnvP;   // environment vector (kept, not read)

using Body = void (*)();

// Fills MacEnv::CommandLine from ArgV[1..ArgC-1]: each argument in double
// quotes, unchanged (no escaping), separated by ", "; the text is cut at
// 1023 characters. Arguments are converted from UTF-8 to Mac Roman.
void BuildCommandLine();

// Builds the command line, then runs the body.
void Init(Body body);

// Looks at the arguments: options the program knows (-NOLOGO, -SIMULATE,
// -QUIT, upper or lower case) and file names pass. Anything else that starts
// with '-' puts the list of known options into `usage`; "--help" also
// answers FALSE: print the list and end. TRUE: go on.
bool CheckOptions(int argc, char** argv, std::string& usage);

// Stores the process values, checks the options (printing the list of known
// options on standard error when one is unknown; ending at "--help"), runs
// Init with Startup::ModuleInit and returns 0.
int Main(int argc, char** argv, char** envp);

void ModuleInit();

}  // namespace RunTime
