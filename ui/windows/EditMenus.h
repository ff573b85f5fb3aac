// EditMenus: the program's "Edit" menu, find and replace.
//
// Commands go to the line editor while a line is edited (LineEditor::
// Editting), otherwise to the keypad editor of the current text window.
// While the editor learns a key macro, each command is recorded as the key
// sequence with which the keypad editor does the same.
//
// Menu items: 1 Undo (Z), 2 -, 3 Cut (X), 4 Copy (C), 5 Paste (V), 6 Clear,
// 7 Select All, 8 -, 9 Find..., 10 Find Same, 11 Find Selection...,
// 12 Replace..., 13 Replace Same.
//
// Find and Replace use the dialogs 155 and 154 (items: 1 accept, 2 cancel,
// 4 backward, 5 line search, 6 the search label, 7 search text, 9 the
// replacement, 10 replace all, 11 find). Replacing needs a search text
// ("No search string" otherwise); Replace All never matches inside text it
// has just inserted, so it always ends.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace EditMenus {

inline constexpr int16_t kFindDialog = 155;
inline constexpr int16_t kReplaceDialog = 154;

// Creates the Edit menu, appends it to the menu bar and sets its procedures
// (ModMenus::EditMenu).
void CreateAndAppend();
// The text of the Undo item ("Undo Typing", "Can't Undo" ...).
void SetUndoText(Strings::CStr text);
// The text last set ("" before any).
const char* UndoText();

void DoUndo();
void DoCut();
void DoCopy();
void DoPaste();
void DoClear();
void DoSelectAll();
void DoFind();
void DoFindSame();
void DoFindSelect();
void DoReplace();
void DoReplaceSame();
void ZoomIn();
void ZoomOut();
void DoPageSetup();
void DoPageMargins();
void DoPrint();

// Replaces at the cursor (moving to the next occurrence first when the
// cursor is not at one); with all, every following occurrence.
void ReplaceSame(bool all);
// The Find (replace FALSE) or Replace dialog: the item that closed it, 0
// when it cannot be made. search and lineSearch are updated when accepted,
// replacement too in the Replace dialog.
int16_t FindReplaceDialog(Strings::Str search, Strings::Str replacement, int16_t templateId, bool replace,
                          bool& lineSearch);
// Appends a key-macro entry while the editor learns (at most 512).
void StoreMacroCommand(uint8_t keyCode, uint8_t character);

void ModuleInit();

}  // namespace EditMenus
