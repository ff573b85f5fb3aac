// ExecTorvane (stand-in): the edition start procedures.
//
// Stand-in until the program shell exists: the start procedure shows the
// root window with its text (the shell's buffer "List") and lets the user
// edit it with the keypad editor until they quit: the window's close box,
// the Quit command (or the host's quit request), or, on the headless
// backend, the end of the input (nothing more can arrive there). It then
// returns, and the start-up chain shuts down in order. Its "Windows" menu
// opens the Calculator, the Equation Editor and the I/O Control window; each
// runs until it is closed.
//
// Sessions can be scripted: "-QUIT" on the command line, or `QuitAtStart`,
// queues a quit request before the first event is read (so a run with a
// display ends by itself too); `Script` is typed into the window first.
#pragma once

#include <string>

namespace ExecTorvane {

// The start procedure of the amplifier-only edition; TRUE when the session
// ran.
bool StartAmvero();

// ---- scripting the session (tests, unattended runs) ----
extern std::string Script;  // Mac Roman text typed before the user's input
extern bool QuitAtStart;    // queue the quit request after the script
// Number of events the last session interpreted.
extern int EventsProcessed;

// Initialises the main program module (and through it every module).
void ModuleInit();

}  // namespace ExecTorvane
