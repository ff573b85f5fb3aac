// EditState (stand-in): the editor's shared window references.
//
// Stand-in until the window layer's EditState module exists: only the references the shell sets.
#pragma once

namespace EditState {

extern void* Console;      // terminal of the current edit window
extern void* ListConsole;  // terminal of the list window
extern void* Window;       // the current edit window

void ModuleInit();

}  // namespace EditState
