// Editor: the keypad text editor's command interpreter and the shell entry
// through which the start-up chain runs the program.
//
// The interpreter takes one key event (key code, character, modifiers) at a
// time: the GOLD key (keypad Clear or F11) prefixes a second function of
// every keypad key, and GOLD followed by digits gives a repeat count for the
// next command. Mouse and window events of edit windows are handled here
// too (clicks, word and line selection, drags, activation, update, resize,
// close box). Keyboard macros are learned and played by the editor's event
// reader (EditDisplay::InputKey). Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Editor {

// Key codes of the events the interpreter handles.
enum : uint8_t {
  kNoEvent = 0,
  kHandled = 1,
  kChar = 2,
  kUp = 3,
  kDown = 4,
  kLeft = 5,
  kRight = 6,
  kKeypad0 = 7,  // keypad 0 .. 9 are 7 .. 16
  kEnter = 17,
  kKeypadMinus = 18,
  kKeypadPlus = 19,
  kKeypadPoint = 20,
  kKeypadClear = 21,
  kKeypadEquals = 22,
  kKeypadSlash = 23,
  kKeypadStar = 24,
  kF1 = 25,  // F1 .. F15 are 25 .. 39
  kF11 = 35,
  kHome = 40,
  kEnd = 41,
  kPageUp = 42,
  kPageDown = 43,
  kHelp = 44,
  kInsert = 45,
  kDeleteLeft = 46,
  kDeleteRight = 47,
  kClick = 48,
  kDoubleClick = 49,
  kTripleClick = 50,
  kDrag = 51,
  kDeactivate = 52,
  kActivate = 53,
  kUpdate = 54,
  kBackgroundClick = 55,
  kMoved = 56,
  kResized = 58,
  kCloseBox = 60,
  kMenu = 61,
  kSuspendResume = 62,
};

// Modifier bits.
enum : uint8_t {
  kCommand = 1,
  kShift = 2,
  kCapsLock = 4,
  kOption = 8,
  kControl = 16,
};

extern bool GoldSet;
extern int32_t Count;
extern bool DoRepeatCount;
extern int32_t MacroRepeatCount;

// Interprets one event against the current edit buffer. FALSE only for the
// window events that hand activation elsewhere (activate, click into a
// window not in front).
bool ProcessCommand(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);
// Clears GOLD, fetches the clipboard into the paste buffer and calls the
// start procedure kept in Shell::StartupProc.
void EditShell();
// Sets the editor's defaults, then the undo and buffer-window modules.
void Initialize();
// Reads events of EditState::Console through EditDisplay::InputKey and
// interprets each until ProcessCommand gives FALSE or no event comes (the
// headless backend has nothing more to deliver); the last event is left in
// the variables.
void Edit(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);
// The stand-alone editor loop on the current edit buffer: runs until
// MacEnv::Terminated or until no further event can come.
void EditLoop();
bool IsGold();

void MacroLearn();
void MacroExecute(int32_t count);
void MacroStop();

// The edit cursor over the text area of the front edit window, else arrow.
void SetCursor();
// Copies the cursor line into the line store and moves to the next line.
void CopyLine();
// Selects the word under the cursor (double click).
void SelectWord();
void StartupMessage(Strings::Str directory, Strings::Str a, Strings::Str b, Strings::Str c, Strings::Str d);

void ModuleInit();

}  // namespace Editor
