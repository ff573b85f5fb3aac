// InputDialog (stand-in): the input dialogs.
//
// Stand-in until the input dialogs exist: the framework's start-up and shut-down calls
// do nothing.
#pragma once

namespace InputDialog {

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace InputDialog
