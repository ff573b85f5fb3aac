// LineEditor: reads one edited line of text, in a character terminal (the
// editor's message-line prompts) or inside a graphics window (dialog edit
// fields).
//
// The caller passes the current text; the user edits it with an insert and a
// replace mode, a ten-line history, copy, cut and paste (requested through
// DoCopy, DoCut, DoPaste by the Edit menu while Editting) and keys that end
// the edit. The edited text comes back in the same string; the event that
// ended the edit is left in LastKeyCode / LastKeyChar / LastModifiers.
// Function keys and window events (codes 25..39, 53..62) end the edit and
// are pushed back to the terminal so the caller's loop handles them; so is
// a click outside a graphics field.
//
// Key codes are those of the KeyEvent: 2 a character (control characters:
// ^A insert/replace, ^D left, ^F right, ^E end, ^H start, TAB and RETURN
// end, ^J delete word left, ^U and ESC delete left of the cursor, ^W rewrite,
// ^Z restore the caller's text), 3/4 history up/down, 5/6 left/right, 7..24
// keypad keys end the edit, 46 backspace, 47 delete, 48/49 clicks.
//
// "Whole text selected" (CursorMode FALSE, the Clear entry points): the
// first typed character replaces the text; backspace and delete erase it
// when DeleteAll is TRUE.
//
// While it waits, the editor calls FilterProc after every poll, so periodic
// work goes on. When no further event can come (the headless backend with
// an empty input queue) the edit ends as if by a window event (code 52).
// Main thread only; one edit at a time.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace LineEditor {

using EventFilter = void (*)(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);

inline constexpr int32_t kHistory = 10;

extern char InputBuffer[256];
extern char Stack[kHistory][256];
extern int32_t StackIndex;
extern bool Inserting;
extern int32_t DisplayLength;  // terminal columns of a terminal edit
extern bool Editting;
extern uint8_t LastKeyCode, LastKeyChar, LastModifiers;
extern EventFilter FilterProc;
extern uint8_t Action;  // 0 none, 1 paste, 2 cut, 3 copy
extern bool CursorMode;  // FALSE: the whole text is selected
extern bool DeleteAll;
extern int32_t Position;
extern int32_t AktInputLength;
extern bool finished;

// Graphics edits.
extern Graphics::GraphicsWindow* Target;
extern double XStart, YStart, XLength, TextHeight;
extern char DisString[256];
extern bool VerticalCursor;
extern uint32_t BlinkTime;
extern bool CursorVisible;
extern uint32_t MouseDoubleTime;
extern ToolkitTypes::Point MousePosition;

void ReadString(Strings::Str text);
void ReadClearString(Strings::Str text);
void ReadGraphicsString(Graphics::GraphicsWindow* window, double x, double y, double width, Strings::Str text,
                        int32_t maxLength, const ToolkitTypes::Rect& clip);
void ReadClearGraphicsString(Graphics::GraphicsWindow* window, double x, double y, double width,
                             Strings::Str text, int32_t maxLength, const ToolkitTypes::Rect& clip);
// Edits in the editor's message line, reading through EditDisplay::InputKey;
// an event above 47 ends at once and leaves the string unchanged.
void ReadEditorString(Strings::Str text);

void DoCopy();
void DoCut();
void DoPaste();
void DummyFilter(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);

void ModuleInit();

}  // namespace LineEditor
