// ModDialogPopup (stand-in): pop-up lists of dialogs.
//
// Stand-in until the pop-up menus exist: PopupMenu shows nothing; it calls
// the settable chooser (if any) with the item, which may change the list's
// value the way a choice would, and counts its calls.
#pragma once

#include <cstdint>

namespace ModDialogPopup {

// Pops up the list item's menu in the current dialog.
void PopupMenu(int32_t item);
void InitModule();
void ModuleInit();

// ---- stand-in only ----
using Chooser = void (*)(int32_t item);
extern Chooser Choose;
extern int PopupCalls;

}  // namespace ModDialogPopup
