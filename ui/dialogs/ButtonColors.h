// ButtonColors: the "Color Selection" dialog, one button per colour role of
// the configuration. A role button opens the colour picker on its own colour;
// "Try It" writes the colours to the configuration and tells every dialog
// (broadcast 2); "Undo" goes back to the colours of the last activation;
// "Done" (or the close box) tries them and hides the dialog.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace ButtonColors {

void Select();
bool InitDialog();
DialogTypes::DialogRecord& Record();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace ButtonColors
