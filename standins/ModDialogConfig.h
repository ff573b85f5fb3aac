// ModDialogConfig (stand-in): the item configuration dialog.
//
// Stand-in until the configuration dialog exists: ConfigureDialog opens
// nothing and counts its calls.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace ModDialogConfig {

using RedrawProc = bool (*)();

// Opens the configuration of an item (0: the window).
void ConfigureDialog(DialogTypes::DialogRecord& dialog, int32_t& item, RedrawProc redraw);
void InitModule();
void Shutdown();
void ModuleInit();

// ---- stand-in only ----
extern int ConfigureCalls;
extern int32_t LastItem;

}  // namespace ModDialogConfig
