// ANSIEvents: the event source. Turns the toolkit's event stream into the
// program's key events for the terminal being polled.
//
// A key event is the triple (keyCode, character, modifiers):
//   0 no event; 1 already handled (caller does nothing); 2 a typed character
//   (in `character`); 3..6 cursor up, down, left, right; 7..16 keypad 0..9;
//   17 enter; 18, 19, 20 keypad minus, plus, point; 21..24 keypad clear,
//   equals, slash, star; 25..39 F1..F15; 40, 41 home, end; 42, 43 page up,
//   down; 44 help; 46 backspace; 47 forward delete; 48 click in the front
//   window's text; 49 second click of a double click; 50 third click of a
//   triple click; 51 the button is still down after a click and the mouse
//   moved to another cell (or stays in the first or last line); 52 window
//   deactivated; 53 activated; 54 needs redrawing (character 1 when it is the
//   polling terminal's own window); 55 click into a background window;
//   56 window dragged; 58 resized or zoomed; 60 close box clicked; 61 a menu
//   was used (menu-bar click or command key, already executed); 62 suspend or
//   resume. 45, 57 and 59 are never produced.
// Modifiers: the high byte of the toolkit's modifier word: 1 command,
// 2 shift, 4 caps lock, 8 option, 16 control (32, 64, 128 the right-hand
// keys); 0 for window-frame actions, the second report of a background click
// and drags (51).
//
// Inside the reader, menu-bar clicks and command keys are executed, window
// drags, resizes, zooms and close boxes are tracked, update regions are
// validated, and the host's quit and open-document requests are delivered
// (HostSystem::Dispatch), as are the toolkit's own quit requests.
//
// Main thread only; the state is shared by all terminals.
#pragma once

#include <cstdint>

#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSITerm.h"

namespace ANSIEvents {

// Key codes the event source produces.
namespace Key {
inline constexpr uint8_t None = 0;
inline constexpr uint8_t Handled = 1;
inline constexpr uint8_t Character = 2;
inline constexpr uint8_t Up = 3, Down = 4, Left = 5, Right = 6;
inline constexpr uint8_t Keypad0 = 7;
inline constexpr uint8_t Enter = 17;
inline constexpr uint8_t KeypadMinus = 18, KeypadPlus = 19, KeypadPoint = 20;
inline constexpr uint8_t KeypadClear = 21, KeypadEquals = 22, KeypadSlash = 23, KeypadStar = 24;
inline constexpr uint8_t F1 = 25, F15 = 39;
inline constexpr uint8_t Home = 40, End = 41, PageUp = 42, PageDown = 43, Help = 44;
inline constexpr uint8_t Backspace = 46, ForwardDelete = 47;
inline constexpr uint8_t Click = 48, DoubleClick = 49, TripleClick = 50, Drag = 51;
inline constexpr uint8_t Deactivate = 52, Activate = 53, Redraw = 54, FrontClick = 55;
inline constexpr uint8_t Moved = 56, Resized = 58, Close = 60, Menu = 61, SuspendResume = 62;
}  // namespace Key

// ---- module state ---------------------------------------------------------

extern bool Again;  // an event was pushed back (ANSITerm::ReadAgain)
extern uint8_t AgainKey, AgainCharacter, AgainModifiers;
extern bool Dragging;  // from a plain click (48) until the button is released
// The window of the last mouse or window event; nil after keys and menus.
extern ToolkitWindows::WindowRef FoundWindow;
// The current toolkit event.
extern ToolkitTypes::EventRecord TheEvent;

// ---- the reader -----------------------------------------------------------

// Reads one event for the terminal; TRUE when an event is returned, FALSE
// when nothing is waiting or the terminal is nil.
bool NextEvent(ANSITerm::Terminal* term, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);
// TRUE when an event the program must see is waiting; other waiting events
// (mouse ups, desktop clicks, foreign updates, high-level events) are taken
// and handled on the way.
bool EventAvailable();
// Modifier keys held now.
uint8_t KeyDown();
// The keyboard mapping of a key-down event.
void TranslateCharacterCode(const ToolkitTypes::EventRecord& event, bool applicationMode, uint8_t& keyCode,
                            uint8_t& character);

// ---- steps, for the terminal module and tests -----------------------------

// Takes the next toolkit event into `event`; TRUE when it is a user event
// (modifiers then holds the event's modifier byte).
bool MacNextEvent(uint16_t mask, uint32_t sleepTicks, ToolkitTypes::EventRecord& event, uint8_t& modifiers);
// The window step: the effect of a window event on the window's terminal
// (or, for nil, on the polling terminal).
void ProcessUserProc(ANSITerm::Terminal* term, ToolkitWindows::WindowRef window, uint8_t& keyCode,
                     uint8_t& character);
// The 1-based cell of a point (window coordinates) into mouseRow/mouseColumn.
void ComputeCursorPosition(ANSITerm::Terminal* term, ToolkitTypes::Point where);
// Forgets the event state (Initialize).
void Reset();

void ModuleInit();

}  // namespace ANSIEvents
