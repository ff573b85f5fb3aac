// FileSelect (stand-in): file choosers' start-up and end.
//
// Stand-in until the window layer's FileSelect module exists: nothing to set up or release.
#pragma once

namespace FileSelect {

void Initialize();
void Shutdown();

void ModuleInit();

}  // namespace FileSelect
