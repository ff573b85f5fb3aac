// SetupDialogFill: the items of the Configuration window, their places per
// edition, its popup lists, and the services the window's handlers call
// once it exists (the amplifier source text of the parameter source lists,
// renaming that entry after an amplifier change, enabling the free serial
// ports, applying edited DA factors).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace SetupDialogFill {

// Opens the window on the General pane; FALSE when the framework could not.
bool InitDialog();
// The fill and list procedures of the window.
void FillDialog();
void CreateMenuLists();
// The text of the amplifier entry of the source lists (capacity 32).
void QorSourceText(Strings::Str text);
// Entry 18 of the six amplifier-fed source lists := the amplifier source text.
void UpdateQorLists();
void UpdateQorSourceList(int32_t baseItem);
// Entries of the "Serial I/O" list enabled exactly for the ports no other
// part of the program reserved.
void EnableSerial();
// Applies the edited DA factors to the channels that are no stimulus
// outputs of the amplifier (only after an edit).
void ActivateDacFactors();

void ModuleInit();

}  // namespace SetupDialogFill
