// ModWindow (stand-in): program windows.
//
// Stand-in until the window layer's ModWindow module exists: windows are tokens; the system window of a window is the token itself.
#pragma once

namespace ModWindow {

// The system window of a program window; nil for nil.
void* GetMacWindow(void* window);

void ModuleInit();

}  // namespace ModWindow
