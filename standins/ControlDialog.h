// ControlDialog (stand-in): the Control window's abort test.
//
// Stand-in until the program shell exists: nothing is ever aborted.
#pragma once

namespace ControlDialog {

// TRUE when the user asked to abort the running work; always FALSE here.
bool Aborted();

void ModuleInit();

}  // namespace ControlDialog
