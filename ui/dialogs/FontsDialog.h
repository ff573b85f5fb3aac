// FontsDialog: the "Font Selection" dialog, one button per font role of the
// configuration; a role button opens the font picker on its own font and
// size. "Try It" writes the fonts to the configuration and tells every
// dialog (broadcast 3); "Undo" goes back to the fonts of the last
// activation; "Done" (or the close box) tries them and hides the dialog.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace FontsDialog {

void Select();
bool InitDialog();
DialogTypes::DialogRecord& Record();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace FontsDialog
