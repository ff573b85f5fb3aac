// ExecTorvane (stand-in): the edition start procedures.
//
// Stand-in until the program shell exists: the start procedure returns at
// once, so the program starts, finds nothing to run and quits in order.
#pragma once

namespace ExecTorvane {

// The start procedure of the amplifier-only edition; TRUE when the first
// initialisation stage succeeded.
bool StartAmvero();

// Initialises the main program module (and through it every module).
void ModuleInit();

}  // namespace ExecTorvane
