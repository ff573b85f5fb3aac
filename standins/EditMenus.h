// EditMenus (stand-in): the Edit menu's texts.
//
// Stand-in until the window layer's Edit menu exists: the Undo item's text
// is only kept, so the editor's undo can say what it would show.
#pragma once

#include "base/Strings.h"

namespace EditMenus {

// Sets the text of the Edit menu's first item (Undo), at most 32 characters.
void SetUndoText(Strings::CStr text);
// The text last set ("" before any).
const char* UndoText();

void ModuleInit();

}  // namespace EditMenus
