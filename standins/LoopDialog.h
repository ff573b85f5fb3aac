// LoopDialog (stand-in): the loop dialog.
//
// Stand-in until the loop dialog exist: the framework's start-up and shut-down calls
// do nothing.
#pragma once

namespace LoopDialog {

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace LoopDialog
