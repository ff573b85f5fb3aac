// The line editor; see LineEditor.h.
#include "ui/windows/LineEditor.h"

#include <algorithm>
#include <cmath>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitRegions.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"

namespace LineEditor {

// The text being edited, zero-terminated. InsertAt and DeleteRange keep AktInputLength equal to
// its length; code that writes here directly must do the same.
char InputBuffer[256] = {};
char Stack[kHistory][256] = {};
// Slot of the history ring that the current edit belongs to. It moves on when Interpret ends an
// edit, so the next edit gets another slot.
int32_t StackIndex = 0;
bool Inserting = true;
int32_t DisplayLength = 79;
bool Editting = false;
uint8_t LastKeyCode = 1, LastKeyChar = 0, LastModifiers = 0;
EventFilter FilterProc = &DummyFilter;
// Pending clipboard request: 1 paste, 2 cut, 3 copy, 0 none. Interpret carries it out in place of
// the next event it receives.
uint8_t Action = 0;
// FALSE means the whole text is selected: it is drawn highlighted, and the next typed character or
// paste replaces it.
bool CursorMode = true;
// Lets Erase clear a selected text completely. Begin turns it off for editor edits, where an erase
// key takes one character even from a selected text.
bool DeleteAll = true;
int32_t Position = 0;
int32_t AktInputLength = 0;
bool finished = true;

Graphics::GraphicsWindow* Target = nullptr;
double XStart = 0, YStart = 0, XLength = 0, TextHeight = 0;
char DisString[256] = {};
bool VerticalCursor = true;
uint32_t BlinkTime = 0;
bool CursorVisible = false;
// Tick count before which a second click near MousePosition counts as a double click.
uint32_t MouseDoubleTime = 0;
ToolkitTypes::Point MousePosition{};

namespace {

// One less than the size of InputBuffer, which leaves room for the terminating zero.
constexpr int32_t kCapacity = 255;
constexpr uint8_t kNoMoreInput = 52;  // how an edit ends when no event can come

enum class Mode { Terminal, Editor, Graphics };

Mode gMode = Mode::Terminal;
int32_t gLimit = kCapacity;
// The text as it was when the edit began; control character 26 brings it back.
char gOriginal[256] = {};
// Terminal edits: the field's row and first column.
int32_t gRow = 1, gColumn = 1;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(v, hi)); }

// ---- terminal display ----

void TerminalRedraw() {
  ANSITerm::Terminal* term = EditState::Console;
  if (term == nullptr) return;
  // At least two columns are needed, because the last one is kept apart for the end of a text that
  // is too long.
  const int32_t d = std::max(DisplayLength, 2);
  char shown[257] = {};
  // The blanks overwrite what a longer text left on the screen.
  for (int32_t i = 0; i < d && i < 256; ++i) shown[i] = ' ';
  for (int32_t i = 0; i < d - 1 && i < AktInputLength; ++i) shown[i] = InputBuffer[i];
  // A text that does not fit shows its start and, in the last column, its final character: with 5
  // columns "abcdefg" appears as "abcdg". The index stays inside the array because the input never
  // exceeds 255 characters.
  if (AktInputLength > d - 1) {
    shown[d - 1] = InputBuffer[AktInputLength - 1];
  } else if (AktInputLength == d) {
    shown[d - 1] = InputBuffer[d - 1];
  }
  shown[std::min(d, 256)] = 0;
  ANSITerm::CUP(term, gRow, gColumn);
  ANSITerm::Write(term, shown);
  // The cursor stops at the last column when the position lies beyond the visible part.
  ANSITerm::CUP(term, gRow, gColumn + std::min(Position, d - 1));
  ANSITerm::CursorShow(term);
  ANSITerm::Update(term);
}

// ---- graphics display ----

void BuildDisplayed() {
  Strings::Assign(DisString, InputBuffer);
  int32_t n = AktInputLength;
  bool shortened = false;
  // Characters are dropped from the end until the text fits the field, but three are kept even
  // when they are too wide.
  while (n > 3 && Graphics::TextWidth(Target, DisString) > XLength) {
    DisString[--n] = 0;
    shortened = true;
  }
  VerticalCursor = true;
  // With the cursor at or past the cut, the last visible place shows the character before the
  // cursor, so typing stays visible. If 5 characters of "abcdefgh" fit and Position is 8, the
  // field shows "abcdh" with an underline cursor.
  if (shortened && Position >= n && Position > 0) {
    DisString[n - 1] = InputBuffer[Position - 1];
    VerticalCursor = false;
  }
}

double WidthOf(const char* text, int32_t n) {
  char part[256] = {};
  // The limit of 255 keeps the last byte of the zero-filled copy as its terminator.
  n = Clamp(n, 0, 255);
  std::copy(text, text + n, part);
  return Graphics::TextWidth(Target, part);
}

// Hiding the cursor means drawing the same line in white, so the text and Position must not change
// between showing and hiding it.
void DrawCursor(const Graphics::RGBColor& color) {
  Graphics::SetRGBForeColor(Target, color);
  const int32_t shownLength = Strings::Length(DisString);
  if (VerticalCursor) {
    const int32_t at = std::min(Position, shownLength);
    double x = XStart + WidthOf(DisString, at);
    // Between two characters the bar moves left by one resolution step, to keep it off the start
    // of the following character.
    if (at > 0 && at < shownLength) {
      double dx = 0, dy = 0;
      Graphics::GetResolution(Target, dx, dy);
      x -= dx;
    }
    // TextHeight is negative on a window whose y axis runs downward, so the same formula puts the
    // bar on the right side of the baseline there too.
    Graphics::Line(Target, x, YStart - 0.1 * TextHeight, x, YStart + 0.9 * TextHeight);
  } else {
    int32_t at = std::min(Position, shownLength);
    double x0 = XStart + WidthOf(DisString, at);
    double w = at < shownLength ? WidthOf(DisString + at, 1) : Graphics::TextWidth(Target, " ");
    // A blank-wide underline after the text may stick out of the field; the last visible character
    // is underlined instead.
    if (x0 + w > XStart + XLength && shownLength > 0) {
      x0 = XStart + WidthOf(DisString, shownLength - 1);
      w = WidthOf(DisString + shownLength - 1, 1);
    }
    const double y = YStart - 0.1 * TextHeight;
    Graphics::Line(Target, x0, y, x0 + w, y);
  }
  Graphics::SetRGBForeColor(Target, Graphics::Black);
}

// Draws the field's text in black, or erases it by drawing it in white.
void DrawField(bool draw, const ToolkitTypes::Rect& clip) {
  Graphics::PortSave save;
  if (!Graphics::SetPort(Target, save)) return;
  // ClipRect replaces the port's clip region, so the old one is kept here and put back before the
  // port is released.
  ToolkitRegions::RgnHandle savedClip = ToolkitRegions::NewRgn();
  ToolkitDraw::GetClip(savedClip);
  ToolkitDraw::ClipRect(clip);
  BuildDisplayed();
  // An erasing pass is never highlighted: it draws white text on the white background that the
  // previous pass left set.
  const bool highlight = draw && !CursorMode;
  if (highlight) {
    // A highlight colour below the threshold, or a port with fewer than 2 bits per pixel, gets
    // inverted text instead of a coloured background.
    if (Graphics::ColorLessThanThreshold(Graphics::HiliteColor) || Graphics::GetBitplanes(Target) < 2) {
      Graphics::SetInvertedText(Target, true);
    } else {
      Graphics::SetRGBBackColor(Target, Graphics::HiliteColor);
    }
  }
  Graphics::SetRGBForeColor(Target, draw ? Graphics::Black : Graphics::White);
  Graphics::Text(Target, XStart, YStart, DisString);
  Graphics::SetInvertedText(Target, false);
  Graphics::SetRGBBackColor(Target, Graphics::White);
  Graphics::SetRGBForeColor(Target, Graphics::Black);
  ToolkitDraw::SetClip(savedClip);
  ToolkitRegions::DisposeRgn(savedClip);
  Graphics::EndPort(Target, save);
}

void ShowCursor(bool visible, const ToolkitTypes::Rect& clip) {
  Graphics::PortSave save;
  if (!Graphics::SetPort(Target, save)) return;
  ToolkitRegions::RgnHandle savedClip = ToolkitRegions::NewRgn();
  ToolkitDraw::GetClip(savedClip);
  ToolkitDraw::ClipRect(clip);
  // The cursor's place depends on DisString and VerticalCursor, so both are worked out again from
  // the current input first.
  BuildDisplayed();
  DrawCursor(visible ? Graphics::Black : Graphics::White);
  CursorVisible = visible;
  ToolkitDraw::SetClip(savedClip);
  ToolkitRegions::DisposeRgn(savedClip);
  Graphics::EndPort(Target, save);
}

// ---- editing the input ----

void Show() {
  // Graphics edits are not redrawn here, because GraphicsEdit erases the field before Interpret
  // and draws it again afterwards.
  if (gMode != Mode::Graphics) TerminalRedraw();
}

void Restore(Strings::CStr text) {
  Strings::Assign(InputBuffer, text);
  AktInputLength = Strings::Length(InputBuffer);
  Position = AktInputLength;
  Show();
}

// Inserts only what still fits: with 250 characters present, a text of 10 loses its last 5.
// Position is left to the caller.
void InsertAt(int32_t at, const char* text, int32_t n) {
  n = std::min(n, kCapacity - AktInputLength);
  if (n <= 0) return;
  // The tail moves right onto itself, so it has to be copied from its end backwards.
  std::copy_backward(InputBuffer + at, InputBuffer + AktInputLength, InputBuffer + AktInputLength + n);
  std::copy(text, text + n, InputBuffer + at);
  AktInputLength += n;
  InputBuffer[AktInputLength] = 0;
}

void DeleteRange(int32_t from, int32_t to) {
  from = Clamp(from, 0, AktInputLength);
  to = Clamp(to, from, AktInputLength);
  // The extra byte carries the terminating zero along with the tail.
  std::copy(InputBuffer + to, InputBuffer + AktInputLength + 1, InputBuffer + from);
  AktInputLength -= to - from;
  // A cursor behind the range moves back by the deleted length, and one inside it drops to the
  // start. Deleting 0..6 with Position 8 gives 2.
  if (Position > to) {
    Position -= to - from;
  } else if (Position > from) {
    Position = from;
  }
}

void StoreHistory() { Strings::Assign(Stack[StackIndex], InputBuffer); }

void History(int32_t step) {
  // The current text is saved first, so changes to a recalled line stay in its slot when the user
  // moves on.
  StoreHistory();
  // Adding kHistory keeps the sum from going negative: one step back from slot 0 leads to the last
  // slot.
  StackIndex = (StackIndex + step + kHistory) % kHistory;
  Restore(Stack[StackIndex]);
}

void EndEdit(bool pushBack) {
  finished = true;
  // With pushBack the console is asked to read the ending event again, so that the caller can act
  // on it.
  if (pushBack) ANSITerm::ReadAgain(EditState::Console);
}

void DoAction() {
  const uint8_t action = Action;
  // Cleared before the work starts, so every path out of here leaves the request served once.
  Action = 0;
  if (action == 1) {
    BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
    if (paste == nullptr) return;
    char line[256] = {};
    // Only the first line of the paste buffer is used, since the field holds a single line.
    BufferText::Get(paste, 1, line);
    if (!CursorMode) {
      CursorMode = true;
      Restore(line);
      return;
    }
    const int32_t n = Strings::Length(line);
    const int32_t before = AktInputLength;
    InsertAt(Position, line, n);
    // InsertAt may have cut the text, so the cursor advances by the real growth in length and not
    // by n.
    Position = std::min(Position + (AktInputLength - before), AktInputLength);
    Show();
    return;
  }
  // Copy and cut need a selected text; without one the request is dropped.
  if ((action == 2 || action == 3) && !CursorMode) {
    CursorMode = true;
    // An existing paste buffer is deleted first, so the new one holds nothing but this text.
    Buffer::NamedBuffer old = Buffer::Lookup(ScrapUtil::kPasteBufferName);
    if (old != nullptr) Buffer::Delete(old);
    BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
    if (paste != nullptr) {
      BufferText::Append(paste, InputBuffer);
      ScrapUtil::PutPasteBuffer();
    }
    if (action == 2) {
      DeleteRange(0, AktInputLength);
      Position = 0;
    }
    Show();
  }
}

void ControlCharacter(uint8_t ch) {
  switch (ch) {
    case 1: Inserting = !Inserting; break;
    case 4: Position = std::max(Position - 1, 0); break;
    case 6: Position = std::min(Position + 1, AktInputLength); break;
    case 5: Position = AktInputLength; break;
    case 8: Position = 0; break;
    case 9:
    case 13: EndEdit(false); break;
    case 10: {
      // Deletes the word before the cursor together with the blanks behind it: "one two  " with
      // the cursor at 9 scans back to 7, then to 4, and leaves "one ".
      int32_t p = Position;
      while (p > 0 && InputBuffer[p - 1] == ' ') --p;
      while (p > 0 && InputBuffer[p - 1] != ' ') --p;
      DeleteRange(p, Position);
      break;
    }
    case 21:
    case 27: DeleteRange(0, Position); break;
    // Restore already shows the text, so this returns past the common redraw.
    case 26: Restore(gOriginal); return;
    default: break;  // ^W rewrites below; others do nothing
  }
  Show();
}

void Character(uint8_t ch) {
  const char c = static_cast<char>(ch);
  if (!CursorMode) {
    CursorMode = true;
    DeleteRange(0, AktInputLength);
    Position = 0;
    InsertAt(0, &c, 1);
    Position = AktInputLength;
  } else if (Inserting || Position >= AktInputLength) {
    // At the end of the text a character is appended even in overwrite mode, because overwriting
    // there would destroy the terminating zero. A full field beeps and drops the character.
    if (AktInputLength < gLimit) {
      InsertAt(Position, &c, 1);
      ++Position;
    } else {
      Alert::Beep();
    }
  } else {
    // Overwriting leaves the length unchanged, so no limit has to be checked.
    InputBuffer[Position++] = c;
  }
  Show();
}

void Erase(bool left) {
  if (!CursorMode && DeleteAll) {
    DeleteRange(0, AktInputLength);
    Position = 0;
  } else if (left) {
    if (Position > 0) DeleteRange(Position - 1, Position);
  } else if (Position < AktInputLength) {
    DeleteRange(Position, Position + 1);
  }
  CursorMode = true;
  Show();
}

void Click() {
  if (gMode != Mode::Graphics) return;
  const ToolkitTypes::EventRecord& event = ANSIEvents::TheEvent;
  const ToolkitTypes::Point where = event.where;
  // The second click must come before the deadline set by the first and within 3 pixels of it both
  // ways.
  if (event.when < MouseDoubleTime && std::abs(where.h - MousePosition.h) <= 3 &&
      std::abs(where.v - MousePosition.v) <= 3) {
    CursorMode = false;  // a double click selects the whole text
    Position = AktInputLength;
    return;
  }
  MouseDoubleTime = event.when + ToolkitEvents::GetDblTime();
  double x = 0, y = 0;
  uint16_t button = 0;
  const bool read = Mouse::ReadEvent(Target, Target, x, y, button);
  // A negative TextHeight puts the second edge below YStart in value, so the two are ordered
  // before the test.
  const double y0 = std::min(YStart, YStart + TextHeight), y1 = std::max(YStart, YStart + TextHeight);
  // A click outside the field ends the edit and is pushed back for the caller.
  if (!read || x < XStart || x > XStart + XLength || y < y0 || y > y1) {
    EndEdit(true);
    return;
  }
  CursorMode = true;
  const double dx = x - XStart;
  // Walks back from the end until the click lies right of a character's middle. With characters 8
  // wide, dx = 11 falls in the left half of the second one and gives position 1.
  int32_t p = AktInputLength;
  while (p > 0 && dx <= (WidthOf(InputBuffer, p) + WidthOf(InputBuffer, p - 1)) / 2) --p;
  Position = p;
  MousePosition = where;
}

void Interpret(uint8_t code, uint8_t ch) {
  // A pending clipboard request uses up this event; its code and character are not looked at.
  if (Action != 0) {
    DoAction();
    return;
  }
  if (code == 2) {
    if (ch < 32) {
      CursorMode = true;
      ControlCharacter(ch);
    } else {
      Character(ch);
    }
  } else if (code == 3) {
    History(-1);
  } else if (code == 4) {
    History(1);
  } else if (code == 5) {
    // With a selected text this key jumps to the start instead of moving one place.
    if (CursorMode) {
      Position = std::max(Position - 1, 0);
    } else {
      Position = 0;
      CursorMode = true;
    }
    Show();
  } else if (code == 6) {
    Position = std::min(Position + 1, AktInputLength);
    CursorMode = true;
    Show();
  } else if (code >= 7 && code <= 24) {
    // Codes 7 to 24 end the edit and are consumed; 25 to 39 and 53 to 62 end it and are pushed
    // back.
    EndEdit(false);
  } else if (code >= 25 && code <= 39) {
    EndEdit(true);
  } else if (code == 46 || code == 47) {
    Erase(code == 46);
  } else if (code == 48 || code == 49) {
    Click();
  } else if (code >= 53 && code <= 62) {
    EndEdit(true);
  }
  // The finished text goes into the history and the ring advances. Edits that the loops below end
  // themselves do not pass here, so they leave the history as it is.
  if (finished) {
    StoreHistory();
    StackIndex = (StackIndex + 1) % kHistory;
  }
}

// TRUE when no event can come any more: nothing waits in the queue of the
// headless backend and no learnt key macro plays.
bool InputExhausted() {
  // The Sdl backend can still deliver user input at any time, so there the answer is always FALSE.
  return ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0 &&
         EditState::TraceState != EditState::kTracePlaying;
}

// One poll: the next event, through the filter. FALSE when none arrived.
bool Poll(uint8_t& code, uint8_t& ch, uint8_t& mods) {
  code = 0;
  ch = 0;
  mods = 0;
  bool got = false;
  if (gMode == Mode::Editor) {
    got = EditDisplay::InputKey(code, ch, mods);
  } else {
    got = ANSITerm::NextEvent(EditState::Console, code, ch, mods);
  }
  // The filter runs even when nothing arrived. It can change an event or swallow it by setting the
  // code to 0, but it cannot create one, because got stays FALSE.
  FilterProc(code, ch, mods);
  return got && code != 0;
}

void Begin(Mode mode, Strings::CStr text, int32_t limit, bool clear) {
  gMode = mode;
  Editting = true;
  finished = false;
  gLimit = Clamp(limit, 0, kCapacity);
  DeleteAll = mode != Mode::Editor;
  CursorMode = !clear;
  Strings::Assign(gOriginal, text);
  AktInputLength = 0;
  Position = 0;
  // The field starts where the console cursor stands. This must come before Restore, which already
  // draws there.
  if (mode != Mode::Graphics && EditState::Console != nullptr) ANSITerm::GetCUP(EditState::Console, gRow, gColumn);
  Restore(gOriginal);
}

void Finish(Strings::Str text, bool copy) {
  // Without copy the caller's text keeps its old contents.
  if (copy) Strings::Assign(text, InputBuffer);
  CursorMode = true;
  Editting = false;
}

void TerminalEdit(Strings::Str text, bool clear, Mode mode) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  Begin(mode, text, text.cap - 1, clear);
  bool copy = true;
  while (!finished) {
    LastKeyCode = 0;
    uint8_t code = 0, ch = 0, mods = 0;
    if (!Poll(code, ch, mods)) {
      if (InputExhausted()) {
        LastKeyCode = kNoMoreInput;
        LastKeyChar = 0;
        LastModifiers = 0;
        finished = true;
        // When input runs out, a terminal edit keeps what was typed so far, while an editor edit
        // leaves the caller's text alone.
        copy = mode != Mode::Editor;
      }
      continue;
    }
    LastKeyCode = code;
    LastKeyChar = ch;
    LastModifiers = mods;
    // In editor mode these codes abandon the edit before Interpret sees them, and the caller finds
    // the code in LastKeyCode.
    if (mode == Mode::Editor && code > 47) {
      finished = true;
      copy = false;
      break;
    }
    Interpret(code, ch);
  }
  Finish(text, copy);
  ToolkitDraw::SetPort(saved);
}

void GraphicsEdit(Graphics::GraphicsWindow* window, double x, double y, double width, Strings::Str text,
                  int32_t maxLength, const ToolkitTypes::Rect& clip, bool clear) {
  if (window == nullptr) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  Target = window;
  XStart = x;
  YStart = y;
  XLength = width;
  // A click remembered from an earlier edit must not turn the first click of this one into a
  // double click.
  MouseDoubleTime = 0;
  TextHeight = Graphics::TextHeight(window);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(window, x0, y0, x1, y1);
  // The sign of TextHeight records the direction of the y axis for DrawCursor and Click.
  if (y0 > y1) TextHeight = -TextHeight;
  Begin(Mode::Graphics, text, std::min(maxLength, text.cap - 1), clear);
  DrawField(true, clip);
  while (!finished) {
    LastKeyCode = 0;
    uint8_t code = 0, ch = 0, mods = 0;
    ShowCursor(true, clip);
    BlinkTime = ToolkitEvents::TickCount() + ToolkitEvents::GetCaretTime();
    bool got = false;
    // Polls until an event arrives, toggling the cursor each time the caret interval has passed.
    while (!(got = Poll(code, ch, mods))) {
      if (InputExhausted()) break;
      if (ToolkitEvents::TickCount() >= BlinkTime) {
        ShowCursor(!CursorVisible, clip);
        BlinkTime = ToolkitEvents::TickCount() + ToolkitEvents::GetCaretTime();
      }
    }
    // The cursor is wiped while the input is still the one it was drawn for.
    ShowCursor(false, clip);
    if (!got) {
      LastKeyCode = kNoMoreInput;
      finished = true;
      break;
    }
    LastKeyCode = code;
    LastKeyChar = ch;
    LastModifiers = mods;
    // Erasing redraws the old text in white, so it has to happen before Interpret changes the
    // input.
    DrawField(false, clip);
    Interpret(code, ch);
    DrawField(true, clip);
  }
  // Ends the selection, so the final drawing shows plain text.
  CursorMode = true;
  DrawField(true, clip);  // without the highlight
  Finish(text, true);
  ToolkitDraw::SetPort(saved);
}

}  // namespace

void ReadString(Strings::Str text) { TerminalEdit(text, false, Mode::Terminal); }
// The text starts out selected, so the first typed character replaces it, while a cursor key keeps
// it for editing.
void ReadClearString(Strings::Str text) { TerminalEdit(text, true, Mode::Terminal); }

void ReadEditorString(Strings::Str text) {
  if (EditState::Console != nullptr) ANSITerm::CursorOn(EditState::Console);
  TerminalEdit(text, true, Mode::Editor);
}

void ReadGraphicsString(Graphics::GraphicsWindow* window, double x, double y, double width, Strings::Str text,
                        int32_t maxLength, const ToolkitTypes::Rect& clip) {
  GraphicsEdit(window, x, y, width, text, maxLength, clip, false);
}

void ReadClearGraphicsString(Graphics::GraphicsWindow* window, double x, double y, double width,
                             Strings::Str text, int32_t maxLength, const ToolkitTypes::Rect& clip) {
  GraphicsEdit(window, x, y, width, text, maxLength, clip, true);
}

// These three only note the request; the text changes when the running edit interprets its next
// event.
void DoCopy() { Action = 3; }
void DoCut() { Action = 2; }
void DoPaste() { Action = 1; }
void DummyFilter(uint8_t&, uint8_t&, uint8_t&) {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialised, so a call that comes back here returns at once.
  done = true;
  Alert::ModuleInit();
  ANSITerm::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  EditDisplay::ModuleInit();
  EditState::ModuleInit();
  Graphics::ModuleInit();
  Mouse::ModuleInit();
  ScrapUtil::ModuleInit();
  for (auto& line : Stack) line[0] = 0;
  StackIndex = 0;
  Inserting = true;
  DisplayLength = 79;
  Editting = false;
  LastKeyCode = 1;
  LastKeyChar = 0;
  LastModifiers = 0;
  FilterProc = &DummyFilter;
  Action = 0;
  CursorMode = true;
  DeleteAll = true;
  finished = true;
}

}  // namespace LineEditor
