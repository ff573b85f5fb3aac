// EditDisplay: keeps the current edit window in step with the text and the
// cursor.
//
// It moves the cursor and scrolls the window (keeping a scroll margin of
// EditState::WindowBandSize lines), draws ranges of text with the selection
// highlighted, updates the window after insertions and deletions, shows
// messages and prompts in the window's message area, and reads the editor's
// key events with keyboard-macro recording and playback. All drawing goes
// through the terminal in EditState::Console (a nil console draws nothing,
// the state still follows). Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace EditDisplay {

// DoMoveCursor with the band EditState::WindowBandSize.
void MoveCursor(int32_t line, int32_t column);
// Puts the cursor at a text position and scrolls the window so that it
// shows with the given scroll margin.
void DoMoveCursor(int32_t line, int32_t column, int32_t band);
// Makes the cursor visible after the window was scrolled away from it.
void InsertionPoint();
// Redraws the text from (line1, column1) up to (line2, column2).
void Redraw(int32_t line1, int32_t column1, int32_t line2, int32_t column2);
// Redraws every row and places the text cursor.
void DrawDisplay();
// Erases the terminal and draws every row, and the message when active.
void NewDisplay();
// After text was inserted at the cursor; (line, column) is behind it.
void Insert(int32_t line, int32_t column);
// Deletes the text between the cursor and (line, column), either direction.
void Delete(int32_t line, int32_t column);
// Scrolls the window without moving the cursor.
void SetPosition(int32_t firstLine);
// Scrolls by a line (codes 3, 4) or a page (42, 43).
void Scroll(int32_t keyCode);
// After the window size changed: brings the cursor back into the window.
void ResetCursorPosition();
// Places the terminal's cursor at the text cursor (and shows the line
// numbers when they are on).
void PlaceCursor();

// The message area.
void Message(Strings::CStr text);
void MessageClear();
void RestoreLastLine();

// Asks for a text in the message area with the single-line editor. TRUE
// when editing ended with a key (code below 48); a mouse or window event
// that ended it is pushed back to the terminal and gives FALSE.
bool InquireText(Strings::CStr prompt, Strings::Str text, uint8_t& keyCode, uint8_t& character,
                 uint8_t& modifiers);
// The editor's event reader: plays or records the keyboard macro. When
// playing runs out of steps the macro stops and the variables stay as they
// were. TRUE when an event was delivered.
bool InputKey(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);

void ModuleInit();

}  // namespace EditDisplay
