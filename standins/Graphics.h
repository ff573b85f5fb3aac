// Graphics (stand-in): the drawing layer's start-up.
//
// Stand-in until the window layer's Graphics module exists: nothing is drawn; Initialize succeeds unless a test asks it to fail.
#pragma once

namespace Graphics {

// Sets the drawing defaults.
void InitModule();
// Sets up the graphics workspace; FALSE when it cannot be had.
bool Initialize();

// ---- stand-in only ----
extern bool FailInitialize;  // tests: make Initialize fail

void ModuleInit();

}  // namespace Graphics
