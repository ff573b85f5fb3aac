// ANSITerm (stand-in): the character terminals' start-up.
//
// Stand-in until the window layer's ANSITerm module exists: no terminal exists; Initialize succeeds unless a test asks it to fail.
#pragma once

namespace ANSITerm {

// Sets up the terminal layer; FALSE when it cannot.
bool Initialize();

// ---- stand-in only ----
extern bool FailInitialize;  // tests: make Initialize fail

void ModuleInit();

}  // namespace ANSITerm
