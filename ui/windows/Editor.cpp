/*
 * Turns editor input into editing: keys, mouse actions and window events are passed to the
 * functions that change the text, the selection or the window. EditLoop sets up the current buffer
 * and calls Edit, which fetches events one by one and hands them to ProcessCommand. Mouse and
 * window events go one way from there, and keys go to one of two tables, depending on a preceding
 * GOLD key. The pending GOLD and the repeat count outlast a call, since one command can take
 * several key presses. Cursor, selection and macro state are shared through EditState, which
 * Initialize must fill first.
 */
#include "ui/windows/Editor.h"

#include <algorithm>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Shell.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/ScrollBars.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditKeys.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUndo.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace Editor {

// TRUE from a GOLD key, through the digits of a count, until a command key, Esc or a mouse or
// window event ends it.
bool GoldSet = false;
// Handed to the next command; ProcessCommand puts it back to 1 at the first key that arrives with
// no GOLD pending.
int32_t Count = 1;
// TRUE once a digit has followed GOLD. It tells a typed count from the default 1, so that the
// first digit starts from 0.
bool DoRepeatCount = false;
// Passes of the playing macro still to be finished, the current one included.
int32_t MacroRepeatCount = 0;

namespace {

constexpr uint8_t kEsc = 27;

// TRUE when the event belongs to the window of the current buffer. A nil active window never
// matches, even if the edit window has no toolkit window either.
bool OwnWindow() {
  ToolkitWindows::WindowRef w = ANSITerm::ActiveWindow();
  return w != nullptr && w == ModWindow::GetMacWindow(EditState::Window);
}

void Msg(const char* text) { EditDisplay::Message(Strings::CStr::Z(text)); }

// With two three-digit codes and all five modifiers the text has 59 characters, so it fits the
// array; a longer modifier name has to be counted against the 80 bytes.
void InvalidKey(uint8_t code, uint8_t character, uint8_t modifiers) {
  char text[80] = "Invalid key: ";
  Decode::Integer(code, text, 0);
  Strings::Concat(text, ", ");
  Decode::Integer(character, text, 0);
  if (modifiers & kCommand) Strings::Concat(text, ", command");
  if (modifiers & kShift) Strings::Concat(text, ", shift");
  if (modifiers & kCapsLock) Strings::Concat(text, ", cap");
  if (modifiers & kOption) Strings::Concat(text, ", option");
  if (modifiers & kControl) Strings::Concat(text, ", control");
  EditDisplay::Message(text);
}

// Either key acts as GOLD. ProcessCommand takes both before the tables are consulted, so a table
// entry for one of them would not be reached.
bool IsGoldKey(uint8_t code) { return code == kKeypadClear || code == kF11; }

// Shift keeps the selection, so that the movement that follows extends it; without Shift the
// selection is dropped before the cursor moves.
void ResetUnlessShift(uint8_t modifiers) {
  if (!(modifiers & kShift)) EditKeys::Reset(1);
}

// Cursor keys, with or without GOLD.
void CursorKey(uint8_t code, uint8_t modifiers, int32_t n) {
  // Word and the other calls shared by Left and Right take their direction from
  // EditState::Forward. The arrow sets it for this one key and the user's own direction is put
  // back at the end, so every path has to leave the switch by break, not by return.
  const bool forward = EditState::Forward;
  if (code == kLeft) EditState::Forward = false;
  if (code == kRight) EditState::Forward = true;
  switch (code) {
    case kUp:
      if (modifiers & kShift && !(modifiers & (kControl | kOption))) {
        // A selection is started only when none is active; starting one at each shifted arrow
        // would move its fixed end along with the cursor. Select comes before the movement for the
        // same reason.
        if (!EditState::SelectActive) EditKeys::Select(1);
        EditKeys::ArrowUp(n);
      } else {
        EditKeys::MoveUp(n);
      }
      break;
    case kDown:
      // The modifiers are tested in a fixed order, Control, then Option, then Shift, so with
      // several held down only the first one found counts.
      if (modifiers & kControl) {
        EditKeys::MoveDown(n);
      } else if (modifiers & kOption) {
        EditKeys::ToNextLine(n);
      } else if (modifiers & kShift) {
        if (!EditState::SelectActive) EditKeys::Select(1);
        EditKeys::ArrowDown(n);
      } else {
        EditKeys::MoveDown(n);
      }
      break;
    case kLeft:
      if (modifiers & kControl) {
        EditKeys::ToNextLine(n);
      } else if (modifiers & kOption) {
        EditKeys::Word(n);
      } else if (modifiers & kShift) {
        if (!EditState::SelectActive) EditKeys::Select(1);
        EditKeys::ArrowLeft(n);
      } else {
        EditKeys::MoveLeft(n);
      }
      break;
    case kRight:
      if (modifiers & kControl) {
        EditKeys::EOL(n);
      } else if (modifiers & kOption) {
        EditKeys::Word(n);
      } else if (modifiers & kShift) {
        if (!EditState::SelectActive) EditKeys::Select(1);
        EditKeys::ArrowRight(n);
      } else {
        EditKeys::MoveRight(n);
      }
      break;
    default: break;
  }
  EditState::Forward = forward;
}

void TypedCharacter(uint8_t character, uint8_t modifiers, int32_t n) {
  switch (character) {
    case 8: EditKeys::MoveToBOL(n); return;
    case 9: {
      // Option inverts the tab setting for this one tab only, whereas GOLD T switches it until
      // further notice.
      const bool saved = EditState::FixHorizontalTab;
      if (modifiers & kOption) EditState::FixHorizontalTab = !saved;
      EditKeys::HorizontalTab(n);
      EditState::FixHorizontalTab = saved;
      return;
    }
    case 10: EditKeys::DeletePrevWord(n); return;
    case 13: EditKeys::Return(n); return;
    case 21: EditKeys::DeleteBOL(n); return;
    case 23: EditKeys::Rewrite(n); return;
    case kEsc:
      if (modifiers & kOption) {
        EditKeys::DeleteEOL(n);
      } else {
        EditKeys::DeleteBOL(n);
      }
      return;
    case 28: EditState::DoSearchLine = false; return;
    case 29: EditState::DoSearchLine = true; return;
    default: break;
  }
  // Control characters without a case above are reported and do not get into the text; everything
  // from 32 up is inserted.
  if (character < 32) {
    InvalidKey(kChar, character, modifiers);
    return;
  }
  EditKeys::InsertCharacter(static_cast<char>(character), n);
}

void PageKey(uint8_t code, uint8_t modifiers, int32_t n) {
  ResetUnlessShift(modifiers);
  // Section moves in the current direction, so the page keys force it by key and then restore the
  // user's choice.
  const bool forward = EditState::Forward;
  EditState::Forward = code == kPageDown;
  EditKeys::Section(n);
  EditState::Forward = forward;
}

// Keys without GOLD, or with a finished repeat count: GOLD 1 2 Up arrives here as Up with n = 12.
void PlainTable(uint8_t code, uint8_t character, uint8_t modifiers, int32_t n) {
  switch (code) {
    case kChar: TypedCharacter(character, modifiers, n); return;
    case kUp:
    case kDown:
    case kLeft:
    case kRight: CursorKey(code, modifiers, n); return;
    case kKeypad0: EditKeys::ToNextLine(n); return;
    case kKeypad0 + 1: EditKeys::Word(n); return;
    case kKeypad0 + 2: EditKeys::EOL(n); return;
    case kKeypad0 + 3: EditKeys::Char(n); return;
    case kKeypad0 + 4: EditKeys::SetForward(n); return;
    case kKeypad0 + 5: EditKeys::SetBackwards(n); return;
    case kKeypad0 + 6: EditKeys::Cut(n); return;
    case kKeypad0 + 7: EditDisplay::InsertionPoint(); return;
    case kKeypad0 + 8: EditKeys::Section(n); return;
    case kKeypad0 + 9: EditKeys::Append(n); return;
    case kEnter:
      if (modifiers & kOption) {
        EditKeys::Reset(n);
      } else {
        EditKeys::Select(n);
      }
      EditDisplay::InsertionPoint();
      return;
    case kKeypadMinus: EditKeys::DeleteWord(n); return;
    case kKeypadPlus: EditKeys::DeleteChar(n); return;
    case kKeypadPoint:
      EditKeys::Select(n);
      EditDisplay::InsertionPoint();
      return;
    case kKeypadEquals: EditKeys::Help(n); return;
    case kKeypadSlash: EditKeys::FindNext(n); return;
    case kKeypadStar: EditKeys::DeleteLine(n); return;
    // The three function keys from here on act once, whatever the repeat count is.
    case kF1: EditKeys::UndeleteLine(1); return;
    case kF1 + 1:
      EditKeys::MoveToBOL(1);
      EditKeys::DeleteLine(1);
      return;
    case kF1 + 2: CopyLine(); return;
    case kHome:
      ResetUnlessShift(modifiers);
      EditKeys::Top(n);
      return;
    case kEnd:
      ResetUnlessShift(modifiers);
      EditKeys::Bottom(n);
      return;
    case kPageUp:
    case kPageDown: PageKey(code, modifiers, n); return;
    case kHelp: EditKeys::Help(n); return;
    case kDeleteLeft:
    case kDeleteRight:
      // An active selection takes precedence: it is deleted once, and modifiers and count are
      // ignored. Otherwise Option selects whole words, Control brings a word back with either key,
      // and a plain key deletes characters on its side.
      if (EditState::SelectActive) {
        EditUndo::DeleteSelection();
      } else if (modifiers & kOption) {
        if (code == kDeleteLeft) {
          EditKeys::DeletePrevWord(n);
        } else {
          EditKeys::DeleteWord(n);
        }
      } else if (modifiers & kControl) {
        EditKeys::UndeleteWord(n);
      } else if (code == kDeleteLeft) {
        EditKeys::Rubout(n);
      } else {
        EditKeys::DeleteChar(n);
      }
      return;
    default: InvalidKey(code, character, modifiers); return;
  }
}

// Keys after GOLD. Digits and Esc do not arrive here, because ProcessCommand uses them for the
// repeat count while GOLD is pending.
void GoldTable(uint8_t code, uint8_t character, uint8_t modifiers, int32_t n) {
  if (code == kChar) {
    switch (character) {
      case 'c':
      case 'C': EditKeys::Clear(n); return;
      case 'f':
      case 'F': EditKeys::Find(n); return;
      case 'l':
      case 'L': MacroLearn(); return;
      case 'r':
      case 'R': EditKeys::Read(n); return;
      case 's':
      case 'S': MacroStop(); return;
      case 't':
      case 'T':
        EditState::FixHorizontalTab = !EditState::FixHorizontalTab;
        // The message speaks of aligning, which is the opposite of the flag: TRUE in
        // FixHorizontalTab is shown as OFF.
        Msg(EditState::FixHorizontalTab ? "Align TAB: OFF." : "Align TAB: ON.");
        return;
      case 'w':
      case 'W': EditKeys::Write(n); return;
      case 'x':
      case 'X': MacroExecute(n); return;
      case '!': EditKeys::Undo(n); return;
      case '#': EditKeys::CopyToPaste(n); return;
      case '$': EditKeys::CutThenPaste(n); return;
      case '@': EditKeys::CutToPaste(n); return;
      default: Msg("Invalid key following GOLD"); return;
    }
  }
  switch (code) {
    case kUp:
    case kDown:
    case kLeft:
    case kRight: CursorKey(code, modifiers, n); return;
    case kKeypad0: EditKeys::OpenLine(n); return;
    case kKeypad0 + 1: EditKeys::ChangeCase(n); return;
    case kKeypad0 + 2: EditKeys::DeleteEOL(n); return;
    case kKeypad0 + 3: EditKeys::SpecialInsert(n); return;
    case kKeypad0 + 4: EditKeys::Bottom(n); return;
    case kKeypad0 + 5: EditKeys::Top(n); return;
    case kKeypad0 + 6: EditKeys::Paste(n); return;
    case kKeypad0 + 7: return;
    case kKeypad0 + 9: EditKeys::Replace(n); return;
    case kEnter: EditKeys::Substitute(n); return;
    case kKeypadMinus: EditKeys::UndeleteWord(n); return;
    case kKeypadPlus: EditKeys::UndeleteChar(n); return;
    case kKeypadPoint:
      EditKeys::Reset(n);
      EditDisplay::InsertionPoint();
      return;
    case kKeypadEquals: EditKeys::FindSelection(n); return;
    case kKeypadSlash: EditKeys::Find(n); return;
    case kKeypadStar: EditKeys::UndeleteLine(n); return;
    default: break;
  }
  if (code >= kF1 && code <= kF1 + 14) {
    Msg("Undefined function key with GOLD.");
    return;
  }
  Msg("Invalid key following GOLD");
}

// Mouse and window events; returns the event's result.
bool MouseOrWindow(uint8_t code, uint8_t character, uint8_t modifiers) {
  ANSITerm::CursorShow(EditState::Console);
  // Any mouse or window event cancels a pending GOLD, and with it a half-typed count, since the
  // next key then starts again from 1.
  GoldSet = false;
  const ToolkitWindows::WindowRef window = ANSITerm::ActiveWindow();
  int32_t row = 1, column = 1;
  switch (code) {
    case kClick:
      if (!OwnWindow()) return true;
      // Shift starts the selection at the old cursor, before Position moves it to the mouse, so
      // the text between them is selected. Command leaves an existing selection alone; a plain
      // click drops it.
      if (modifiers & kShift) {
        if (!EditState::SelectActive) EditKeys::Select(1);
      } else if (!(modifiers & kCommand)) {
        EditKeys::Reset(1);
      }
      EditDisplay::MessageClear();
      ANSITerm::GetMouseCUP(EditState::Console, row, column);
      EditKeys::Position(row, column);
      return true;
    case kDoubleClick:
      if (!OwnWindow()) return true;
      // The word is found from the cursor, not from the mouse position, which is not read here.
      SelectWord();
      EditDisplay::MessageClear();
      return true;
    case kTripleClick: {
      if (!OwnWindow()) return true;
      EditKeys::Reset(1);
      // The selection runs from column 1 of the cursor line to column 1 of the next, so it takes
      // in the line end. Select has to stand between the two moves, because it starts at the
      // cursor.
      EditDisplay::DoMoveCursor(EditState::CursorLine, 1, 0);
      EditKeys::Select(1);
      EditDisplay::DoMoveCursor(EditState::CursorLine + 1, 1, 1);
      return true;
    }
    case kDrag: {
      ANSITerm::GetMouseCUP(EditState::Console, row, column);
      // With a selection running, or with Command held down, dragging just moves the cursor.
      if (EditState::SelectActive || (modifiers & kCommand)) {
        EditKeys::Position(row, column);
        return true;
      }
      const int32_t mouseColumn = column + EditState::FirstColumn;
      if (mouseColumn == EditState::CursorColumn &&
          ((row == 1 && EditState::FirstLine == 1) ||
           EditState::FirstLine + row >= EditUtility::LineCount())) {
        return true;
      }
      // The selection must start before Position moves the cursor; it then reaches from the place
      // of the click to the mouse.
      EditKeys::Select(1);
      EditKeys::Position(row, column);
      return true;
    }
    case kDeactivate: EditUtility::ActivateWindow(window, false); return true;
    // FALSE makes ProcessCommand answer FALSE and so ends Edit; EditLoop then calls Edit again if
    // more events can come. A background click does the same.
    case kActivate: EditUtility::ActivateWindow(window, true); return false;
    // the answer only says whether the window is an edit window
    case kUpdate: (void)EditUtility::UpdateMacWindow(window); return true;
    case kBackgroundClick:
      ANSITerm::ProcessingKeyWindow = false;
      // the answer only says whether the window is an edit window
      (void)EditUtility::BringToFront(window);
      return false;
    case kMoved:
    case kMenu: return true;
    case kResized:
      if (!OwnWindow()) return true;
      EditUtility::SetupBuffer(EditState::EditBuffer, true, false, true);
      ScrollBars::Resize(EditState::Console);
      EditDisplay::ResetCursorPosition();
      return true;
    case kCloseBox: EditUtility::CloseFrontWindow(); return true;
    // For this event the character carries the direction: nonzero counts as activation, zero as
    // deactivation.
    case kSuspendResume: EditUtility::ActivateWindow(window, character != 0); return true;
    default: return true;
  }
}

bool IsMouseOrWindow(uint8_t code) {
  // Codes 57 and 59 are left out, so ProcessCommand treats them like keys.
  return code >= kClick && code <= kSuspendResume && code != 57 && code != 59;
}

}  // namespace

bool IsGold() { return GoldSet; }

// Handles one event. TRUE means the caller can go on fetching; FALSE comes only from the window
// events that end Edit. The order of the tests matters: mouse and window events must leave before
// the count is reset, and GOLD, digits and Esc before a table is chosen.
bool ProcessCommand(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers) {
  SetCursor();
  // The undo information belongs to one buffer. It is discarded as soon as another one is current,
  // before a command could apply it to the wrong text.
  if (EditUndo::UndoOwner != EditState::EditBuffer) EditUndo::ClearUndo();
  if (keyCode == kNoEvent || keyCode == kHandled) return true;
  if (IsMouseOrWindow(keyCode)) return MouseOrWindow(keyCode, character, modifiers);
  if (!GoldSet) {
    Count = 1;
    DoRepeatCount = false;
  }
  // Removes the message of the previous key before this key can show its own.
  EditDisplay::MessageClear();
  if (IsGoldKey(keyCode)) {
    // Count is not touched here, so a typed count survives a second GOLD: GOLD 1 2 GOLD X plays
    // the macro 12 times. Clearing DoRepeatCount sends the next key to the GOLD table and lets a
    // further digit start a new count.
    GoldSet = true;
    DoRepeatCount = false;
    return true;
  }
  // For GOLD 1 2 the count goes from 1 to 0, then to 1 and to 12. GOLD stays pending meanwhile, so
  // that the next digit is not typed into the text.
  if (GoldSet && keyCode == kChar && character >= '0' && character <= '9') {
    if (!DoRepeatCount) Count = 0;
    DoRepeatCount = true;
    // The count is kept within the 32-bit range; no command needs more.
    const int64_t next = static_cast<int64_t>(Count) * 10 + (character - '0');
    Count = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
    char text[32] = "Repeat count: ";
    Decode::Integer(Count, text, 0);
    EditDisplay::Message(text);
    return true;
  }
  if (GoldSet && keyCode == kChar && character == kEsc) {
    GoldSet = false;
    Msg("Repeat count cancelled");
    return true;
  }
  // A key after a count is an ordinary key that is repeated, so GOLD is dropped and the plain
  // table is used.
  if (GoldSet && DoRepeatCount) GoldSet = false;
  // Without a buffer the command tables are skipped, though GOLD and count keys have been handled
  // above.
  if (!EditState::EditBuffer) {
    ANSITerm::CursorShow(EditState::Console);
    return true;
  }
  if (GoldSet) {
    // GOLD holds for a single key, so it is cleared before the command runs.
    GoldSet = false;
    GoldTable(keyCode, character, modifiers, Count);
  } else {
    PlainTable(keyCode, character, modifiers, Count);
  }
  ANSITerm::CursorShow(EditState::Console);
  return true;
}

void EditShell() {
  GoldSet = false;
  DoRepeatCount = false;
  // The zero lasts only until the next key, when ProcessCommand sets the count to 1.
  Count = 0;
  ScrapUtil::GetPasteBuffer();
  if (Shell::StartupProc != nullptr) static_cast<void>(Shell::StartupProc());
}

void Initialize() {
  EditState::SetDefaults();
  // The casts check nothing: Shell's root pointers must really refer to a terminal and a graphics
  // window, and must be set before this call. Without a root terminal the sizes stay as
  // SetDefaults left them.
  EditState::Console = static_cast<ANSITerm::Terminal*>(Shell::RootTerminal);
  EditState::Window = static_cast<Graphics::GraphicsWindow*>(Shell::RootWindow);
  if (EditState::Console != nullptr) {
    EditState::WindowHeight = EditState::Console->rows;
    EditState::WindowWidth = EditState::Console->columns;
  }
  GoldSet = false;
  Count = 1;
  DoRepeatCount = false;
  MacroRepeatCount = 0;
  EditUndo::Initialize();
  EditUtility::Initialize();
}

namespace {

// TRUE when no further event can arrive: the headless backend with nothing
// queued (and no macro playing).
bool NothingCanCome() {
  // With the SDL backend the user can act at any time, so the answer there is FALSE even when the
  // queue is empty.
  return ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0 &&
         EditState::TraceState != EditState::kTracePlaying;
}

}  // namespace

// Returns when the program is ending, when nothing more can come, or when ProcessCommand answers
// FALSE. The parameters then hold the last event fetched, or the caller's values if there was
// none.
void Edit(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers) {
  for (;;) {
    if (MacEnv::Terminated) return;
    uint8_t code = 0, ch = 0, mods = 0;
    if (!EditDisplay::InputKey(code, ch, mods)) {
      if (NothingCanCome()) return;
      ANSITerm::DoBlinkCursor(EditState::Console);
      continue;
    }
    keyCode = code;
    character = ch;
    modifiers = mods;
    if (!ProcessCommand(keyCode, character, modifiers)) return;
  }
}

void EditLoop() {
  GoldSet = false;
  DoRepeatCount = false;
  MacEnv::HideLogo();
  EditUtility::SetupBuffer(EditState::EditBuffer, true, false, true);
  EditDisplay::InsertionPoint();
  while (!MacEnv::Terminated) {
    uint8_t code = 0, ch = 0, mods = 0;
    Edit(code, ch, mods);
    // Without this test a headless run would spin here, because Edit returns at once when no event
    // can come.
    if (NothingCanCome()) return;
  }
}

void MacroLearn() {
  EditUndo::ClearUndo();
  EditState::TraceState = EditState::kTraceLearning;
  // Recording starts over at entry 0, while TraceLimit keeps its old value until MacroStop sets
  // the new length.
  EditState::TraceEntry = 0;
  Msg("Learning a macro ...");
}

// Reached in two ways: the user ends the learning, or a playing macro comes to the GOLD S recorded
// at its end.
void MacroStop() {
  EditUndo::ClearUndo();
  switch (EditState::TraceState) {
    case EditState::kTraceLearning:
      EditState::TraceState = EditState::kTraceIdle;
      // Steps are stored before they run, so the limit takes in the GOLD S that ended the
      // learning. Playing it back leads to the case below.
      EditState::TraceLimit = EditState::TraceEntry;
      Msg("Stop learning a macro.");
      break;
    case EditState::kTracePlaying:
      // With a count of 3 the first two ends lower it to 2 and 1 and rewind to entry 0; the third
      // finds 1 and stops, which makes three passes.
      if (MacroRepeatCount > 1) {
        --MacroRepeatCount;
        EditState::TraceEntry = 0;
      } else {
        MacroRepeatCount = 0;
        EditState::TraceState = EditState::kTraceIdle;
      }
      break;
    default: Msg("No macro definition in progress."); break;
  }
}

void MacroExecute(int32_t count) {
  EditUndo::ClearUndo();
  if (EditState::TraceState == EditState::kTraceLearning) {
    Msg("Macro execution not allowed in macro definition.  Ignored.");
    // The GOLD "X" just stored is dropped (the "X" step itself).
    if (EditState::TraceEntry > 0) --EditState::TraceEntry;
    return;
  }
  if (EditState::TraceLimit == 0) {
    Msg("No macro defined.");
    return;
  }
  EditState::TraceState = EditState::kTracePlaying;
  EditState::TraceEntry = 0;
  // A typed count of 0 still plays the macro once.
  MacroRepeatCount = std::max(count, 1);
}

// Shows cursor shape 3 over the text of the current window when that window is in front, and the
// arrow elsewhere. ProcessCommand calls this for every event, so the shape is set only when it has
// to change.
void SetCursor() {
  ANSITerm::Terminal* term = EditState::Console;
  ToolkitWindows::WindowRef window = ModWindow::GetMacWindow(EditState::Window);
  bool inText = false;
  if (term != nullptr && window != nullptr && ToolkitWindows::FrontWindow() == window) {
    ToolkitTypes::Point global;
    ToolkitEvents::GetMouse(global);
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(window);
    // The mouse comes in screen coordinates and textRect is relative to the window's content: with
    // the content at top 50, left 20, a mouse at (60, 25) becomes (10, 5). The top and left edges
    // count as inside, the bottom and right ones as outside.
    const int32_t v = global.v - content.top, h = global.h - content.left;
    inText = v >= term->textRect.top && v < term->textRect.bottom && h >= term->textRect.left &&
             h < term->textRect.right;
  }
  if (inText) {
    if (Mouse::GetCursorShape() != 3) Mouse::SetCursorShape(3);
  } else if (Mouse::GetCursorShape() != 0) {
    Mouse::SetArrowCursor();
  }
}

void CopyLine() {
  const int32_t count = EditUtility::LineCount();
  const int32_t line = EditState::CursorLine;
  if (line > count) return;
  char text[EditState::kMaxLine + 1];
  EditUtility::ReadLine(line, text);
  Strings::Assign(EditState::DeletedLine, text);
  if (line < count) {
    EditState::DeletedLineCR = true;
    EditDisplay::MoveCursor(line + 1, 1);
  } else {
    EditState::DeletedLineCR = false;
    EditDisplay::MoveCursor(line, EditUtility::LineLength(line) + 1);
  }
}

// Selects the word around the cursor: one scan goes left for the start, which becomes the anchor,
// another goes right for the end, which becomes the cursor. In "see foo" with the cursor in column
// 6 the left scan stops at the blank in column 4 and gives 5, the right one gives 8, so columns 5
// to 7 are selected.
void SelectWord() {
  bool number = false;
  EditKeys::Reset(1);
  char text[EditState::kMaxLine + 1];
  const int32_t line = EditState::CursorLine;
  const int32_t n = EditUtility::ReadLine(line, text);
  const int32_t clicked = EditState::CursorColumn;
  // Columns count from 1, and a column outside the line gives 0, which ends both scans. The
  // unsigned type keeps bytes from 128 up above the ASCII tests instead of negative.
  auto at = [&](int32_t c) { return static_cast<unsigned char>(c >= 1 && c <= n ? text[c - 1] : 0); };
  // Left: find the word's start.
  int32_t column = clicked;
  while (column > 1) {
    const unsigned char ch = at(column);
    bool ends = false;
    if (ch < '.') {
      ends = true;
    } else if (ch == '.') {
      // A point belongs to the word only next to a digit on its right. In "x=3.14", clicked on the
      // 1, the scan passes the point and stops at "=", giving column 3.
      ends = !number;
    } else if (ch == '/' || (ch >= 58 && ch <= 64) || (ch >= '[' && ch <= '^') || ch == '`' ||
               (ch >= '{' && ch <= 127)) {
      ends = true;
    } else if (ch >= '0' && ch <= '9') {
      number = true;
    } else {
      number = false;
    }
    if (ends) {
      ++column;
      break;
    }
    --column;
  }
  if (column == 1) {
    // Column 1 itself belongs to the word only when it is a word character.
    const unsigned char ch = at(1);
    // The loop does not look at column 1, so a digit there is noted here. In "3.14", clicked on
    // the 3, this is what lets the right scan go on across the point.
    if (ch >= '0' && ch <= '9') number = true;
  }
  // A click far behind the text would leave the start beyond the line: column 20 in a line of 7
  // characters gives 21, which is cut to 8.
  column = std::min(column, n + 1);
  EditState::SelectLine = line;
  EditState::SelectColumn = column;
  EditState::SelectActive = false;
  // Right: the word's end.
  int32_t end = clicked;
  const unsigned char clickedChar = at(clicked);
  while (end <= n) {
    const unsigned char ch = at(end);
    bool belongs;
    if (ch >= '0' && ch <= '9') {
      belongs = true;
    } else if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '^' || ch == '_') {
      belongs = true;
    } else if (ch == '\'') {
      // In 1'000, clicked on the 1, the apostrophe is taken along and the selection reaches the
      // last zero; after letters it ends the word.
      belongs = number && clickedChar != '\'';
    } else if (ch == '.') {
      belongs = number;
    } else if (ch >= 128) {
      belongs = !number;
    } else {
      belongs = false;
    }
    if (!belongs) break;
    ++end;
  }
  // When the clicked character does not belong to a word the right scan does not move, and no
  // selection is made active.
  const bool moved = end != clicked;
  EditState::CursorColumn = end;
  EditState::DesiredColumn = end;
  EditState::SelectActive = moved;
  EditDisplay::Redraw(line, 1, line, end);
  EditDisplay::InsertionPoint();
}

// Fills in only the directory; the four text lines come back empty.
void StartupMessage(Strings::Str directory, Strings::Str a, Strings::Str b, Strings::Str c, Strings::Str d) {
  IOFiles::GetDirectory(directory);
  ScrapUtil::GetPasteBuffer();
  Strings::Clear(a);
  Strings::Clear(b);
  Strings::Clear(c);
  Strings::Clear(d);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a call leading back here returns at once instead of
  // recursing.
  done = true;
  ANSIBase::ModuleInit();
  ANSITerm::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  Decode::ModuleInit();
  EditDisplay::ModuleInit();
  EditKeys::ModuleInit();
  EditState::ModuleInit();
  EditUndo::ModuleInit();
  EditUtility::ModuleInit();
  IOFiles::ModuleInit();
  MacEnv::ModuleInit();
  ModWindow::ModuleInit();
  Mouse::ModuleInit();
  ScrapUtil::ModuleInit();
  Shell::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace Editor
