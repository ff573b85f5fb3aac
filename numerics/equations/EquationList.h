// EquationList: what the Calculator and the Equation Editor share about the
// store of named equations: the list of the first 31 names and the choice
// of the equations file to load or to save into.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace EquationList {

inline constexpr int32_t NameEntries = 31;
inline constexpr char NotAvailable[] = "n.a.";

// Creates the list item with "Select Equation" and 31 entries "n.a.".
void CreateList(DialogTypes::DialogRecord& dialog, int32_t item);
// Entries 2..32 := the names of the first 31 lines beginning with "@" (up to
// the first blank, tab or ";", at most 80 characters), "n.a." where none.
void FillNames(DialogTypes::DialogRecord& dialog, int32_t item);
// The name of list entry `entry` (from 1); false for entry 1 and "n.a.".
bool ChosenName(DialogTypes::DialogRecord& dialog, int32_t item, int16_t entry, Strings::Str name);
// Lets the user choose an existing equations file and loads it.
bool ChooseAndLoad();
// Lets the user choose a new equations file and saves the store into it
// (made empty first when there is none; `allocationError` when that fails).
bool ChooseAndSave(Strings::CStr allocationError);
// Stores `expression` under "@" + name: replaces it, or after the question
// "Equation not found. Save as new entry?" appends it; writes the file after
// either. With parameters when `params` is not empty. True when stored.
bool Store(Strings::CStr name, Strings::CStr expression, Strings::CStr params);

// Puts one line on the clipboard through the paste buffer "Edit.Paste"
// ("Could not create paste buffer." to the Notebook when it cannot be made).
void PutOnClipboard(Strings::CStr line);
// The clipboard's first line; false when the clipboard holds no text.
bool FirstClipboardLine(Strings::Str line);

}  // namespace EquationList
