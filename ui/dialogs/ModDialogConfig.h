// ModDialogConfig: the "Item Configuration" dialog, with which the user
// changes any item of a configurable dialog at run time (or, as item 0, the
// window): position and size, text and units, length and digits, font, size
// and style, alignment, colours, number format, flags and shortcut keys.
// The fields edit a work copy; Update applies it, Done applies and closes,
// Cancel restores the item as it was when chosen (its rectangle and window
// position excepted, as applied). The configured dialog can be saved as a
// picture file. Also the shortcut-key capture `SelectKey`.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace ModDialogConfig {

using RedrawProc = bool (*)();

extern DialogTypes::DialogRecord ConfigDialog;
extern DialogTypes::DialogRecord* ConfiguredDialogPtr;
extern int32_t SelectedItem;
extern char PictFile[256];

// Opens the configuration of an item (0: the window).
void ConfigureDialog(DialogTypes::DialogRecord& dialog, int32_t& item, RedrawProc redraw);
// Captures a shortcut key into the variables, shown in the item's text;
// TRUE when a key was taken or removed.
bool SelectKey(DialogTypes::DialogRecord& dialog, int32_t item, uint8_t& keyCode, uint8_t& character,
               uint8_t& modifiers, bool anyModifier);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace ModDialogConfig
