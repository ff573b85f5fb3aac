// HelpDialog (stand-in): the help file and tool tips.
//
// Stand-in until the help file and tool tips exist: the framework's start-up and shut-down calls
// do nothing.
#pragma once

namespace HelpDialog {

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace HelpDialog
