// Shell: owner of the first text buffers and the root text window.
//
// Creates the buffer directory "Shell" with the text buffer "List" (the
// root window's text, at most 20000 lines) and the directory "User", which
// becomes the default buffer directory, so buffers that modules create by a
// plain name land in "User". `Run` hands over to the editor shell, which
// calls the edition's start procedure.
#pragma once

#include "base/Buffer.h"
#include "base/Strings.h"

namespace ANSITerm {
struct Terminal;
}
namespace Graphics {
struct GraphicsWindow;
}

namespace Shell {

using StartProc = bool (*)();

extern Buffer::NamedBuffer List;  // text buffer "List" inside "Shell"
extern char ListTitle[32];        // "List"
extern Graphics::GraphicsWindow* RootWindow;  // the root program window (nil without one)
extern ANSITerm::Terminal* RootTerminal;      // its character terminal
extern StartProc StartupProc;     // the start procedure handed to Run

inline constexpr int32_t kListMaxLines = 20000;

void ModuleInit();

// Creates the shell's buffers; FALSE when one cannot be created (the steps
// after it are skipped, the default directory left as it is at that moment).
bool InitializeVariables();
// Graphics, terminals, the root window and terminal on "List".
void InitializeConsole();
// InitializeVariables, and when it succeeded the console, the editor and one
// empty line in "List". When the buffers cannot be made, start-up is ended
// in order through MacEnv::AlertAndExit (the program has nowhere to write).
void Initialize();
// Arrow cursor, remember the procedure, enter the editor shell.
void Run(StartProc startupProc);

}  // namespace Shell
