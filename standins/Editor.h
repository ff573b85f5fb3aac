// Editor (stand-in): the keypad text editor's entry points used at start-up.
//
// Stand-in until the editor exists: EditShell resets nothing (there is no
// command state or paste buffer yet) and calls the start procedure kept in
// Shell::StartupProc, ignoring its result.
#pragma once

namespace Editor {

// Prepares the editor (called by Shell::Initialize).
void Initialize();
// Runs the program: calls Shell::StartupProc and returns when it returns.
void EditShell();

void ModuleInit();

}  // namespace Editor
