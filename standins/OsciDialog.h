// OsciDialog (stand-in): the Oscilloscope window's dialog record, until the
// oscilloscope exists. Tests open, show or hide it to answer "is the
// Oscilloscope shown"; nothing else of the window is here.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace OsciDialog {

// The Oscilloscope window's record; closed at start.
extern DialogTypes::DialogRecord Dialog;

void ModuleInit();

}  // namespace OsciDialog
