// PgfDialog (stand-in): the dovur-generator window, as far as stimulus
// generation redraws its pool-parameter items. Stand-in until the dovur
// generator exists: the record stays closed unless a test opens a dialog
// into it.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace PgfDialog {

extern DialogTypes::DialogRecord Dialog;

void ModuleInit();

}  // namespace PgfDialog
