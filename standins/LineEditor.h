// LineEditor (stand-in): the single-line editor used by the text editor's
// prompts ("Find: ", "Read from buffer: ").
//
// Stand-in until the window layer's line editor exists: it edits the text
// (ReadEditorString)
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
#include "platform/toolkit/ToolkitTypes.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace LineEditor {

extern int32_t DisplayLength;  // columns shown
extern uint8_t LastKeyCode;    // the event that ended the last edit
extern uint8_t LastKeyChar;
extern uint8_t LastModifiers;

void ReadEditorString(Strings::Str text);

// Called after every event poll of a graphics edit (also when none came);
// it may change the event (code 1 swallows it).
using EventFilter = void (*)(uint8_t& code, uint8_t& character, uint8_t& modifiers);
extern EventFilter FilterProc;
void DummyFilter(uint8_t& code, uint8_t& character, uint8_t& modifiers);
// Edits the text drawn at (x, y) of the window, starting with the whole text
// selected (the first typed character replaces it). Events come from the
// current edit terminal (EditState::Console). Typed characters append,
// backspace and delete-left remove the last one; return, tab, escape,
// keypad enter, a click (pushed back) or any other key end the edit and
// keep the text; a window event ends it with the text unchanged. Limit: the
// smaller of maxLength and the text's capacity - 1. Nothing is drawn.
void ReadClearGraphicsString(Graphics::GraphicsWindow* window, double x, double y, double width, Strings::Str text,
                             int32_t maxLength, const ToolkitTypes::Rect& clip);

void ModuleInit();

}  // namespace LineEditor
