// LineEditor (stand-in): the single-line editor used by the text editor's
// prompts ("Find: ", "Read from buffer: ").
//
// Stand-in until the window layer's line editor exists: it edits the text
// at the end (typed characters append, delete-left removes the last one)
// and shows it at the terminal's cursor in the current edit window.
// Editing ends with any other key, which copies the text into the string,
// or with a mouse or window event (code above 47), which leaves the string
// unchanged. Keys are read through EditDisplay::InputKey, so prompts take
// part in keyboard macros. When no further event can come (the headless
// backend with an empty queue) the editing ends as if by a window event.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace LineEditor {

extern int32_t DisplayLength;  // columns shown
extern uint8_t LastKeyCode;    // the event that ended the last edit
extern uint8_t LastKeyChar;
extern uint8_t LastModifiers;

void ReadEditorString(Strings::Str text);

void ModuleInit();

}  // namespace LineEditor
