// SimStart: the program's "-SIMULATE" start. An edition hands its start
// procedure to Wrap; when the command line holds "-SIMULATE", the start
// installs the simulated rig (one Mdk 8+8 unit on the host's clock),
// opens the acquisition front on the Mdk 8+8 unit, runs the edition's start
// procedure, then shuts the front down and removes the rig. Without the
// option it only runs the edition's start procedure: no hardware is opened.
#pragma once

#include "base/MacEnv.h"

namespace SimStart {

// Makes `start` the procedure the simulated start runs; returns the
// procedure to install as the edition's start procedure.
MacEnv::StartProc Wrap(MacEnv::StartProc start);
// The start procedure itself.
bool Start();
// "-SIMULATE" is on the command line.
bool Requested();

}  // namespace SimStart
