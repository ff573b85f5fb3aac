// IconWindow: puts the whole program out of the way behind one small window.
//
// HideAll hides every shown dialog and the Notebook and shows instead a
// small window titled with the program's name; a click, move, resize or the
// close box of that window (or RestoreAll) brings everything back as it
// was, with the window that was in front in front again. HideAll while
// already hidden changes nothing, so RestoreAll always brings back every
// window it hid. Main thread only.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace IconWindow {

extern bool WindowsHidden;

// Builds the icon window (hidden) once at program start.
bool Initialize();
void HideAll();
void RestoreAll();
// The icon window's record (for tests and the program shell).
DialogTypes::DialogRecord& Record();

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace IconWindow
