/*
 * Keeps the cursor, selection, scroll position and window of a buffer in a state stored with it,
 * and exchanges that state with the live variables in EditState. SaveEditState writes the live
 * values back and LoadState brings in those of another buffer, so a switch has to save first. The
 * window routines create, find and close what a state refers to, with the root window as fallback.
 * BufferRead and InsertLine share Splice, which refuses to pass the buffer's line limit; MakeRoom
 * makes space beforehand. The movement and insertion helpers return a position and leave moving
 * the cursor to the caller.
 */
#include "ui/windows/EditUtility.h"

#include <algorithm>
#include <cstring>

#include "base/Buffer.h"
#include "ui/windows/Shell.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrollBars.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/Graphics.h"

namespace EditUtility {

WindowParameters DefaultWindowDescr;
int32_t OpenWindows = 1;

namespace {

using EditState::kMaxLine;

constexpr char kMarker[8] = {'E', 'D', 'I', 'T', 0, 0, 0, 0};
constexpr int32_t kBufferWindowKind = 8;
constexpr int32_t kStagger = 16;

bool IsText(TextBuffer buffer) {
  return buffer != nullptr && Buffer::GetOrganization(buffer) == Buffer::OrgText;
}

// TRUE when the state's window still exists and still shows this terminal.
bool DescribesOpenWindow(const BufferWindowState& s) {
  // The stored references can outlast their window, so they are tested before use: the platform
  // window must be valid before its terminal is asked for. A valid platform window that now
  // carries another terminal does not count as this buffer's.
  if (s.terminal == nullptr || s.window == nullptr || s.platformWindow == nullptr) return false;
  if (!ToolkitWindows::IsValidWindow(s.platformWindow)) return false;
  if (!ANSITerm::IsTerminal(s.terminal)) return false;
  return ANSITerm::TerminalOf(s.platformWindow) == s.terminal;
}

void PutState(TextBuffer buffer, const BufferWindowState& s) {
  if (buffer != nullptr) Buffer::SetTagField(buffer, s);
}

void WindowTitle(TextBuffer buffer, char (&title)[64]) {
  if (buffer != nullptr && buffer == Shell::List) {
    Strings::Assign(title, Shell::ListTitle);
  } else {
    Buffer::GetName(buffer, title);
  }
}

// The terminal's owner is the buffer it shows.
void TermUpdate(ANSITerm::Terminal* term) {
  if (term != nullptr) UpdateBuffer(static_cast<TextBuffer>(term->owner), false);
}

// Unlike TermUpdate, which puts the current buffer back afterwards, a resize makes the terminal's
// buffer the current one and brings its window to the front.
void TermResize(ANSITerm::Terminal* term) {
  if (term == nullptr) return;
  SetupBuffer(static_cast<TextBuffer>(term->owner), true, false, true);
  ScrollBars::Resize(term);
  EditDisplay::ResetCursorPosition();
}

// Window and terminal for a buffer, recorded in `s` (window, terminal,
// marker, platform window). FALSE leaves nothing behind.
bool MakeWindow(TextBuffer buffer, int32_t resourceId, const WindowParameters& parameters, int32_t windowKind,
                bool inFront, bool closeBox, bool visible, BufferWindowState& s) {
  char title[64];
  WindowTitle(buffer, title);
  // Create works on a copy, so the caller's parameters cannot change through it.
  WindowParameters actual = parameters;
  Graphics::GraphicsWindow* window =
      ModWindow::Create(resourceId, actual, windowKind, title, inFront, closeBox, visible);
  if (window == nullptr) return false;
  ANSITerm::Terminal* term = ANSITerm::Create(true, window);
  if (term == nullptr) {
    ModWindow::Remove(window);
    return false;
  }
  // Only `s` is filled in. The buffer does not know its window until the caller stores `s`.
  s.window = window;
  s.terminal = term;
  std::memcpy(s.marker, kMarker, sizeof kMarker);
  s.platformWindow = ModWindow::GetMacWindow(window);
  ScrollBars::Create(term);
  ToolkitWindows::SetWRefCon(s.platformWindow, reinterpret_cast<intptr_t>(term));
  // The buffer is registered as the terminal's owner. The two procedures above and BufferOfWindow
  // cast the owner back to a TextBuffer, so nothing else may be put there.
  ANSITerm::SetEventProcs(term, &TermUpdate, &TermResize, buffer);
  return true;
}

// Loads a buffer's stored state into EditState.
void LoadState(TextBuffer buffer) {
  BufferWindowState s;
  GetBufferState(buffer, s);
  const int32_t count = BufferText::RecordCount(buffer);
  if (count < s.cursorLine) s.cursorLine = count;
  if (s.firstColumn < 0) s.firstColumn = 0;
  // A state without a band size takes over the one of the buffer that was current until now.
  if (s.windowBandSize <= 0) s.windowBandSize = EditState::WindowBandSize;
  // Must be set before the limits at the end are applied, because LineLength reads the current
  // buffer.
  EditState::EditBuffer = buffer;
  EditState::CursorLine = s.cursorLine;
  EditState::CursorColumn = s.cursorColumn;
  EditState::DesiredColumn = s.desiredColumn;
  EditState::SelectLine = s.selectLine;
  EditState::SelectColumn = s.selectColumn;
  EditState::SelectActive = s.selectActive;
  EditState::FirstLine = s.firstLine;
  EditState::FirstColumn = s.firstColumn;
  EditState::WindowHeight = s.windowHeight;
  EditState::WindowWidth = s.windowWidth;
  EditState::WindowBandSize = s.windowBandSize;
  if (DescribesOpenWindow(s)) {
    EditState::Console = s.terminal;
    EditState::Window = s.window;
  } else {
    // A buffer without an open window of its own is shown through the root terminal and window.
    EditState::Console = static_cast<ANSITerm::Terminal*>(Shell::RootTerminal);
    EditState::Window = static_cast<Graphics::GraphicsWindow*>(Shell::RootWindow);
  }
  // Lines count from 1, so a first line of 0 or less is no usable view, and editing begins at the
  // start of the text. Forward is reset only here; it is not part of the stored state and
  // otherwise carries over between buffers.
  if (s.firstLine <= 0 || buffer == nullptr) {
    EditState::CursorLine = 1;
    EditState::CursorColumn = 1;
    EditState::DesiredColumn = 1;
    EditState::Forward = true;
    EditState::FirstLine = 1;
    EditState::FirstColumn = 0;
    EditState::SelectActive = false;
  }
  // Keep the cursor within the text even for a state written by an older
  // text (lines removed since).
  EditState::CursorLine = std::max(1, std::min(EditState::CursorLine, count + 1));
  // The position behind the last line has column 1 only; on a real line the cursor may stand one
  // column behind the last character.
  const int32_t maxColumn = EditState::CursorLine > count ? 1 : LineLength(EditState::CursorLine) + 1;
  EditState::CursorColumn = std::max(1, std::min(EditState::CursorColumn, maxColumn));
  if (EditState::SelectActive) {
    EditState::SelectLine = std::max(1, std::min(EditState::SelectLine, count + 1));
    const int32_t maxSel = EditState::SelectLine > count ? 1 : LineLength(EditState::SelectLine) + 1;
    EditState::SelectColumn = std::max(1, std::min(EditState::SelectColumn, maxSel));
  }
}

void ShowScrollBars(ANSITerm::Terminal* term, bool visible) { ScrollBars::Show(term, visible); }

// One output line of a splice: a piece of at most 256 characters.
struct Piece {
  const char* p;
  int32_t n;
};

// Splits a joined text into pieces of at most 256 characters.
int32_t PieceCount(int32_t length) { return length <= kMaxLine ? 1 : (length + kMaxLine - 1) / kMaxLine; }

}  // namespace

// ---------------------------------------------------------------------------
// Helpers on the current buffer.

int32_t LineCount() { return BufferText::RecordCount(EditState::EditBuffer); }

// A longer record counts as 256 characters, which keeps columns within the fixed line arrays used
// throughout.
int32_t LineLength(int32_t line) {
  return std::min(BufferText::RecordLength(EditState::EditBuffer, line), kMaxLine);
}

int32_t ReadLine(int32_t line, char (&text)[257]) {
  BufferText::Get(EditState::EditBuffer, line, Strings::Str(text, kMaxLine));
  text[kMaxLine] = 0;
  const int32_t n = LineLength(line);
  // The text ends at the record's length, whatever Get left in the array behind it.
  text[n] = 0;
  return n;
}

bool WriteLine(int32_t line, const char* text, int32_t length) {
  TextBuffer tb = EditState::EditBuffer;
  length = std::max(0, std::min(length, kMaxLine));
  char copy[kMaxLine + 1];
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  // Writing to line count + 1 appends, which lets Splice write its lines in sequence at the end of
  // the text.
  if (line == BufferText::RecordCount(tb) + 1) {
    const int32_t before = BufferText::RecordCount(tb);
    BufferText::AppendChars(tb, copy, length);
    // A growing line count shows that the append worked. A buffer at its maximum drops a line for
    // the new one, so its count stays the same and that case must be accepted too.
    return BufferText::RecordCount(tb) > before || BufferText::GetMaxRecords(tb) == before;
  }
  return BufferText::Replace(tb, line, Strings::CStr(copy, kMaxLine + 1));
}

// Returns 0 for a column outside the line, including the position behind its last character.
char CharAt(int32_t line, int32_t column) {
  char text[kMaxLine + 1];
  const int32_t n = ReadLine(line, text);
  return (column >= 1 && column <= n) ? text[column - 1] : 0;
}

// ---------------------------------------------------------------------------
// Windows and the current buffer.

void Initialize() {
  DefaultWindowDescr.top = 46;
  DefaultWindowDescr.left = 20;
  DefaultWindowDescr.bottom = 472;
  DefaultWindowDescr.right = 536;
  DefaultWindowDescr.fontNumber = static_cast<int16_t>(Graphics::Courier);
  DefaultWindowDescr.fontSize = 10;
  OpenWindows = 1;
}

void GetBufferState(TextBuffer buffer, BufferWindowState& state) {
  // The defaults come first, so a null buffer yields a default state and not leftovers from the
  // caller.
  state = BufferWindowState{};
  if (buffer != nullptr) Buffer::GetTagField(buffer, state);
}

bool CreateEditTerminal(TextBuffer buffer, int32_t resourceId, const WindowParameters& parameters,
                        int32_t windowKind, bool inFront, bool closeBox, bool visible,
                        Graphics::GraphicsWindow*& window, ANSITerm::Terminal*& terminal) {
  window = nullptr;
  terminal = nullptr;
  if (buffer == nullptr) return false;
  BufferWindowState s;
  GetBufferState(buffer, s);
  // The new window is handed to the caller but not stored in the buffer's state. AttachWindow does
  // that; until then BufferOfWindow does not find the buffer through this window.
  if (!MakeWindow(buffer, resourceId, parameters, windowKind, inFront, closeBox, visible, s)) return false;
  window = s.window;
  terminal = s.terminal;
  ShowScrollBars(terminal, inFront);
  return true;
}

void AttachWindow(TextBuffer buffer, Graphics::GraphicsWindow* window, ANSITerm::Terminal* terminal) {
  if (buffer == nullptr || window == nullptr || terminal == nullptr) return;
  BufferWindowState s;
  GetBufferState(buffer, s);
  s.window = window;
  s.terminal = terminal;
  std::memcpy(s.marker, kMarker, sizeof kMarker);
  s.platformWindow = ModWindow::GetMacWindow(window);
  ModWindow::GetWindowParameters(window, s.parameters);
  PutState(buffer, s);
}

bool CreateBufferWindow(TextBuffer buffer, const WindowParameters& parameters, int32_t windowKind, bool staggered,
                        bool toFront, bool visible) {
  if (buffer == nullptr) return false;
  EditDisplay::MessageClear();
  ANSITerm::CursorHide(EditState::Console);
  // The live values must be stored before the state is read. If `buffer` is the current one,
  // writing `s` back later would otherwise restore an old cursor.
  SaveEditState();
  BufferWindowState s;
  GetBufferState(buffer, s);
  // The buffer already has a window: output is directed to it and nothing is created. The result
  // is FALSE here as well as when creation fails, so FALSE alone does not mean that there is no
  // window.
  if (DescribesOpenWindow(s)) {
    EditState::Window = s.window;
    EditState::Console = s.terminal;
    return false;
  }
  if (staggered) {
    OpenWindows = std::max(OpenWindows, 1);
    // A top of 0 means that no placement is remembered. The default is then shifted by 16 for each
    // counted window: with OpenWindows 1 the top goes from 46 to 62 and the left from 20 to 36. A
    // remembered placement is reused without a shift, but is still clipped to the screen.
    if (s.parameters.top == 0) {
      const int32_t shift = kStagger * OpenWindows;
      s.parameters = DefaultWindowDescr;
      s.parameters.top = static_cast<int16_t>(s.parameters.top + shift);
      s.parameters.left = static_cast<int16_t>(s.parameters.left + shift);
      s.parameters.bottom = static_cast<int16_t>(s.parameters.bottom + shift);
      s.parameters.right = static_cast<int16_t>(s.parameters.right + shift);
    }
    ToolkitTypes::Rect r{s.parameters.top, s.parameters.left, s.parameters.bottom, s.parameters.right};
    ModWindow::ClipToActiveScreen(r);
    s.parameters.top = r.top;
    s.parameters.left = r.left;
    s.parameters.bottom = r.bottom;
    s.parameters.right = r.right;
  } else {
    s.parameters = parameters;
  }
  // Stored once before the window is made, so the placement is kept even if that fails, and again
  // afterwards with the window and terminal.
  PutState(buffer, s);
  if (!MakeWindow(buffer, 0, s.parameters, windowKind, toFront && visible, true, visible, s)) return false;
  ShowScrollBars(s.terminal, toFront && visible);
  PutState(buffer, s);
  if (buffer == Shell::List) {
    EditState::ListConsole = s.terminal;
  } else {
    ++OpenWindows;
  }
  return true;
}

bool OpenBufferWindow(TextBuffer buffer, bool toFront) {
  return CreateBufferWindow(buffer, DefaultWindowDescr, kBufferWindowKind, true, toFront, true);
}

bool CloseBufferWindow(TextBuffer buffer) {
  if (buffer == nullptr) return false;
  BufferWindowState s;
  GetBufferState(buffer, s);
  if (!DescribesOpenWindow(s)) return false;
  auto* rootWindow = static_cast<Graphics::GraphicsWindow*>(Shell::RootWindow);
  auto* rootTerminal = static_cast<ANSITerm::Terminal*>(Shell::RootTerminal);
  // The placement must be read while the window exists. CreateBufferWindow uses it when the buffer
  // is opened again.
  if (s.window != rootWindow) ModWindow::GetWindowParameters(s.window, s.parameters);
  const bool wasCurrentConsole = EditState::Console == s.terminal;
  // The terminal is closed before the window it was created on. The root terminal and root window
  // are never closed here.
  if (s.terminal != rootTerminal) ANSITerm::Close(s.terminal);
  if (s.window != rootWindow) {
    s.marker[0] = 0;
    ModWindow::Remove(s.window);
  }
  if (buffer == Shell::List) EditState::ListConsole = nullptr;
  // With these references cleared DescribesOpenWindow answers FALSE, and a second close does
  // nothing.
  s.terminal = nullptr;
  s.platformWindow = nullptr;
  s.window = nullptr;
  --OpenWindows;
  PutState(buffer, s);
  if (wasCurrentConsole) {
    // The current window is gone: further output goes to the root window.
    EditState::Console = rootTerminal;
    EditState::Window = rootWindow;
  }
  return true;
}

TextBuffer CloseFrontWindow() {
  TextBuffer buffer = BufferOfWindow(ToolkitWindows::FrontWindow());
  if (buffer == nullptr) return nullptr;
  EditDisplay::MessageClear();
  // CloseBufferWindow reads the stored state and writes it back, so the live cursor has to be in
  // it beforehand.
  SaveEditState();
  // the answer only says whether the buffer had a window
  (void)CloseBufferWindow(buffer);
  return buffer;
}

bool BufferWindowIsOpen(TextBuffer buffer) {
  if (!IsText(buffer)) return false;
  BufferWindowState s;
  GetBufferState(buffer, s);
  return DescribesOpenWindow(s);
}

TextBuffer BufferOfWindow(ToolkitWindows::WindowRef window) {
  if (window == nullptr || !ToolkitWindows::IsValidWindow(window)) return nullptr;
  ANSITerm::Terminal* term = ANSITerm::TerminalOf(window);
  if (term == nullptr) return nullptr;
  auto buffer = static_cast<TextBuffer>(term->owner);
  if (!BufferWindowIsOpen(buffer)) return nullptr;
  BufferWindowState s;
  GetBufferState(buffer, s);
  // The terminal's owner may have its recorded window elsewhere, so the buffer counts only if its
  // own state names this very window.
  return s.platformWindow == window ? buffer : nullptr;
}

void SaveEditState() {
  TextBuffer buffer = EditState::EditBuffer;
  if (buffer == nullptr) return;
  BufferWindowState s;
  // The stored state is read first because only the position, selection and size fields are
  // replaced. The window references and the placement must survive.
  GetBufferState(buffer, s);
  s.cursorLine = EditState::CursorLine;
  s.cursorColumn = EditState::CursorColumn;
  s.desiredColumn = EditState::DesiredColumn;
  s.selectLine = EditState::SelectLine;
  s.selectColumn = EditState::SelectColumn;
  s.selectActive = EditState::SelectActive;
  s.firstLine = EditState::FirstLine;
  s.firstColumn = EditState::FirstColumn;
  s.windowHeight = EditState::WindowHeight;
  s.windowWidth = EditState::WindowWidth;
  s.windowBandSize = EditState::WindowBandSize;
  PutState(buffer, s);
}

bool SaveBufferState(TextBuffer buffer) {
  if (buffer == nullptr) return false;
  if (buffer == EditState::EditBuffer) SaveEditState();
  BufferWindowState s;
  GetBufferState(buffer, s);
  // For the current buffer the live position has been saved even when the answer is FALSE; only
  // the placement needs an open window.
  if (!DescribesOpenWindow(s)) return false;
  ModWindow::GetWindowParameters(s.window, s.parameters);
  PutState(buffer, s);
  return true;
}

// Changes the remembered placement only. An open window keeps its size, and SaveBufferState
// overwrites this value with the window's actual one.
void SaveWindowSize(TextBuffer buffer, const WindowParameters& parameters) {
  if (buffer == nullptr) return;
  BufferWindowState s;
  GetBufferState(buffer, s);
  s.parameters = parameters;
  PutState(buffer, s);
}

void SetupBuffer(TextBuffer buffer, bool redraw, bool toEnd, bool toFront) {
  if (buffer == nullptr) return;
  if (EditState::EditBuffer != nullptr) {
    // Saving and clearing the message both concern the buffer being left, so they come before
    // LoadState replaces the buffer, terminal and window.
    SaveEditState();
    const bool numbers = EditState::ShowLineNumbers;
    EditState::ShowLineNumbers = false;
    EditDisplay::MessageClear();
    EditState::ShowLineNumbers = numbers;
  }
  EditState::MessageActive = false;
  LoadState(buffer);
  if (toFront) ModWindow::BringToFront(EditState::Window);
  char title[64];
  WindowTitle(buffer, title);
  ModWindow::SetTitle(EditState::Window, title);
  ANSITerm::SetSize(EditState::Console);
  if (EditState::Console == nullptr) {
    // Without a terminal the window size is whatever was stored; keep it
    // usable for the cursor rules.
    EditState::WindowHeight = std::max(EditState::WindowHeight, 1);
    EditState::WindowWidth = std::max(EditState::WindowWidth, 1);
  }
  if (toEnd) {
    const int32_t count = LineCount();
    EditState::CursorLine = std::max(count, 1);
    EditState::CursorColumn = LineLength(EditState::CursorLine) + 1;
    EditState::DesiredColumn = EditState::CursorColumn;
    // Puts the last line in the window's bottom row: with 100 lines and a height of 24 the first
    // line shown is 77. In a shorter text it stays at 1.
    EditState::FirstLine = std::max(1, EditState::CursorLine - EditState::WindowHeight + 1);
    EditDisplay::NewDisplay();
    EditDisplay::InsertionPoint();
  } else if (redraw) {
    EditDisplay::NewDisplay();
    EditDisplay::PlaceCursor();
  }
  ShowScrollBars(EditState::Console, toFront);
}

// Redraws a buffer that need not be the current one. It borrows the EditState variables for the
// time of the drawing, then stores the result and loads the current buffer again.
void UpdateBuffer(TextBuffer buffer, bool toEnd) {
  if (buffer == nullptr) return;
  SaveEditState();
  TextBuffer current = EditState::EditBuffer;
  const bool messageShown = EditState::MessageActive;
  EditState::MessageActive = false;
  LoadState(buffer);
  ANSITerm::SetSize(EditState::Console);
  if (toEnd) EditState::FirstLine = std::max(1, LineCount() - EditState::WindowHeight + 1);
  EditDisplay::NewDisplay();
  // The message belongs to the current buffer, so it is drawn again only when that buffer's own
  // window was redrawn.
  if (messageShown && buffer == current) {
    EditDisplay::Message(Strings::CStr(EditState::MessageText, sizeof EditState::MessageText));
  }
  EditDisplay::PlaceCursor();
  // At this point `buffer` is the current one, so this stores its new window size and first line
  // before the switch back.
  SaveEditState();
  if (current != nullptr) {
    LoadState(current);
    if (buffer == current) EditState::MessageActive = messageShown;
  } else {
    EditState::EditBuffer = nullptr;
  }
}

void ActivateWindow(ToolkitWindows::WindowRef window, bool active) {
  TextBuffer buffer = BufferOfWindow(window);
  if (buffer == nullptr) return;
  ANSITerm::Terminal* term = ANSITerm::TerminalOf(window);
  ANSITerm::CursorHide(term);
  if (active) {
    if (EditState::MessageActive && buffer == EditState::EditBuffer) {
      EditDisplay::Message(Strings::CStr(EditState::MessageText, sizeof EditState::MessageText));
    }
    ScrollBars::Update(term);
  } else {
    Mouse::SetArrowCursor();
  }
  ShowScrollBars(term, active);
}

bool BringToFront(ToolkitWindows::WindowRef window) {
  TextBuffer buffer = BufferOfWindow(window);
  if (buffer == nullptr) return false;
  // The cursor is hidden on the old terminal first, because SetupBuffer replaces Console.
  ANSITerm::CursorHide(EditState::Console);
  SetupBuffer(buffer, false, false, true);
  return true;
}

bool UpdateMacWindow(ToolkitWindows::WindowRef window) {
  TextBuffer buffer = BufferOfWindow(window);
  if (buffer == nullptr) return false;
  UpdateBuffer(buffer, false);
  return true;
}

void ZoomBufferWindow(TextBuffer buffer, bool out) {
  BufferWindowState s;
  GetBufferState(buffer, s);
  if (!DescribesOpenWindow(s)) return;
  // Setting the live variable is enough, as SaveBufferState stores the live values of the current
  // buffer after the zoom.
  if (buffer == EditState::EditBuffer) EditState::FirstColumn = 0;
  if (out) {
    ModWindow::ZoomOut(s.window);
  } else {
    ModWindow::ZoomIn(s.window);
  }
  // the answer only says whether the buffer has a window
  (void)SaveBufferState(buffer);
}

int32_t BufferKind(Strings::CStr name) {
  if (Strings::Equal(name, "Command")) return 1;
  if (Strings::Equal(name, "List")) return 2;
  return 0;
}

// ---------------------------------------------------------------------------
// Text operations.

void GetSelectRange(int32_t& line1, int32_t& column1, int32_t& line2, int32_t& column2) {
  // Orders anchor and cursor without looking at SelectActive, which is the caller's to check. The
  // second position is exclusive: with the anchor at (5,3) and the cursor at (2,7) the range runs
  // from (2,7) up to, but not including, (5,3).
  const int32_t al = EditState::SelectLine, ac = EditState::SelectColumn;
  const int32_t cl = EditState::CursorLine, cc = EditState::CursorColumn;
  const bool cursorFirst = cl < al || (cl == al && cc < ac);
  if (cursorFirst) {
    line1 = cl, column1 = cc, line2 = al, column2 = ac;
  } else {
    line1 = al, column1 = ac, line2 = cl, column2 = cc;
  }
}

void BufferWrite(TextBuffer target, int32_t line1, int32_t column1, int32_t line2, int32_t column2) {
  if (target == nullptr) return;
  char text[kMaxLine + 1];
  for (int32_t line = line1; line <= line2; ++line) {
    const int32_t n = ReadLine(line, text);
    const int32_t from = line == line1 ? std::max(column1, 1) : 1;
    const int32_t to = line == line2 ? std::min(column2 - 1, n) : n;  // inclusive
    if (to >= from) {
      BufferText::AppendChars(target, text + from - 1, to - from + 1);
    } else {
      BufferText::AppendChars(target, "", 0);
    }
  }
}

namespace {

// Replaces the text of `line` (count + 1: nothing, appending) from `column`
// on with `prefix` + source lines + suffix; joined lines longer than 256
// characters go on in a further line so that no text is lost. The source
// lines are given by `get(i, out)` for i in 1..n. endLine/endColumn: behind
// the last source line's text. FALSE when the buffer refused the new lines
// (nothing changed).
template <typename GetLine>
bool Splice(int32_t line, int32_t column, int32_t n, GetLine get, int32_t& endLine, int32_t& endColumn) {
  TextBuffer tb = EditState::EditBuffer;
  const int32_t count = BufferText::RecordCount(tb);
  char current[kMaxLine + 1] = {};
  int32_t length = 0;
  // The line is copied up front: its record is overwritten by the first piece, while the text
  // behind the column is written only with the last source line.
  if (line <= count) length = ReadLine(line, current);
  column = std::max(1, std::min(column, length + 1));
  const int32_t beforeLen = column - 1;
  const int32_t afterLen = length - beforeLen;

  // Lengths of the joined lines and the number of pieces they become.
  char src[kMaxLine + 1];
  // A first pass only counts the pieces, so that all lines can be inserted at once and a refusal
  // comes before any text has changed. Splitting "abcdef" at column 4 with the sources "X" and "Y"
  // gives "abcX" and "Ydef", which are 2 pieces.
  int32_t pieces = 0;
  for (int32_t i = 1; i <= n; ++i) {
    get(i, src);
    int32_t joined = static_cast<int32_t>(std::strlen(src));
    if (i == 1) joined += beforeLen;
    if (i == n) joined += afterLen;
    pieces += PieceCount(joined);
  }
  // An existing line supplies the record for the first piece, so one line fewer is needed. Behind
  // the last line each piece is a new record, appended by WriteLine.
  const int32_t extra = line <= count ? pieces - 1 : pieces;
  const int32_t maximum = BufferText::GetMaxRecords(tb);
  // Room at a line maximum is the caller's (MakeRoom): the buffer would
  // otherwise drop lines above and shift every position.
  if (maximum > 0 && static_cast<int64_t>(count) + extra > maximum) return false;
  if (line <= count && extra > 0 && !BufferText::Insert(tb, line + 1, extra)) return false;
  // A joined line is at most 768 characters (the text before and after the
  // cursor and a source line); it is written as pieces of 256.
  char joined[3 * kMaxLine + 1];
  int32_t out = line;
  for (int32_t i = 1; i <= n; ++i) {
    get(i, src);
    int32_t j = 0;
    if (i == 1) {
      std::memcpy(joined, current, static_cast<size_t>(beforeLen));
      j = beforeLen;
    }
    const int32_t srcLen = static_cast<int32_t>(std::strlen(src));
    std::memcpy(joined + j, src, static_cast<size_t>(srcLen));
    j += srcLen;
    const int32_t endOfSource = j;
    if (i == n) {
      std::memcpy(joined + j, current + beforeLen, static_cast<size_t>(afterLen));
      j += afterLen;
      // The end of the source text: in the piece that holds the character
      // after it, or behind the last piece.
      const int32_t piece = endOfSource < j ? endOfSource / kMaxLine : (j == 0 ? 0 : (j - 1) / kMaxLine);
      // `out` still names the first piece of this source line here. With 250 characters before, a
      // source of 6 and 4 after, the source ends at 256 of 260 and the position is column 1 of the
      // second piece. With nothing after it, the position is column 257 of the first.
      endLine = out + piece;
      endColumn = endOfSource - piece * kMaxLine + 1;
    }
    int32_t pos = 0;
    // The body runs at least once, so an empty joined line is written too.
    do {
      const int32_t take = std::min(kMaxLine, j - pos);
      if (!WriteLine(out, joined + pos, take)) EditDisplay::Message("Out of memory: line not stored");
      ++out;
      pos += take;
    } while (pos < j);
  }
  return true;
}

}  // namespace

int32_t MakeRoom(int32_t lines) {
  TextBuffer tb = EditState::EditBuffer;
  const int32_t count = BufferText::RecordCount(tb);
  const int32_t maximum = BufferText::GetMaxRecords(tb);
  if (lines <= 0 || maximum <= 0 || static_cast<int64_t>(count) + lines <= maximum) return 0;
  const int32_t drop = std::min(lines, count);
  BufferText::Remove(tb, 1, drop);
  auto shift = [drop](int32_t& line, int32_t& column) {
    if (line <= drop) {
      line = 1;
      column = 1;
    } else {
      line -= drop;
    }
  };
  shift(EditState::CursorLine, EditState::CursorColumn);
  EditState::DesiredColumn = EditState::CursorColumn;
  shift(EditState::SelectLine, EditState::SelectColumn);
  EditState::FirstLine = std::max(1, EditState::FirstLine - drop);
  return drop;
}

bool BufferRead(TextBuffer source) {
  const int32_t n = BufferText::RecordCount(source);
  // An empty source counts as success and leaves the cursor where it was.
  if (n == 0 || EditState::EditBuffer == nullptr) return true;
  int32_t endLine = EditState::CursorLine, endColumn = EditState::CursorColumn;
  auto get = [source](int32_t i, char (&out)[kMaxLine + 1]) {
    BufferText::Get(source, i, Strings::Str(out, kMaxLine));
    out[kMaxLine] = 0;
  };
  // The cursor moves only on success, and then to the position behind the inserted text, so a
  // caller that kept the old position knows the inserted range. A buffer near its line limit needs
  // MakeRoom first.
  if (!Splice(EditState::CursorLine, EditState::CursorColumn, n, get, endLine, endColumn)) return false;
  EditState::CursorLine = endLine;
  EditState::CursorColumn = endColumn;
  EditState::DesiredColumn = endColumn;
  return true;
}

void InsertString(int32_t count, Strings::CStr text, int32_t& line, int32_t& column) {
  line = EditState::CursorLine;
  column = EditState::CursorColumn;
  if (EditState::EditBuffer == nullptr) return;
  const int32_t t = Strings::Length(text);
  if (t <= 0 || count <= 0) return;
  char current[kMaxLine + 1] = {};
  const int32_t lineCount = LineCount();
  const int32_t length = line <= lineCount ? ReadLine(line, current) : 0;
  // Only whole copies that still fit into 256 characters are inserted. In a line of 250 characters
  // a text of 4 fits once, even if 3 copies are wanted; if none fits, nothing changes and the
  // cursor position is returned.
  const int32_t copies = std::min(count, (kMaxLine - length) / t);
  if (copies <= 0) return;
  const int32_t at = std::max(1, std::min(column, length + 1)) - 1;
  char result[kMaxLine + 1];
  std::memcpy(result, current, static_cast<size_t>(at));
  int32_t j = at;
  for (int32_t i = 0; i < copies; ++i, j += t) std::memcpy(result + j, text.p, static_cast<size_t>(t));
  std::memcpy(result + j, current + at, static_cast<size_t>(length - at));
  // With the cursor behind the last line the text becomes a new last line.
  if (!WriteLine(line > lineCount ? lineCount + 1 : line, result, length + copies * t)) return;
  column = at + 1 + copies * t;
}

void InsertLine(int32_t count, Strings::CStr text, int32_t& line, int32_t& column) {
  line = EditState::CursorLine;
  column = EditState::CursorColumn;
  if (EditState::EditBuffer == nullptr || count <= 0) return;
  char piece[kMaxLine + 1];
  Strings::Assign(piece, text);
  // count copies of the text, each ended by a line end, then the text that
  // stood behind the cursor on its own line.
  auto get = [&piece, count](int32_t i, char (&out)[kMaxLine + 1]) {
    if (i <= count) {
      std::memcpy(out, piece, sizeof piece);
    } else {
      out[0] = 0;
    }
  };
  int32_t endLine = line, endColumn = column;
  // At the end of the text (the cursor behind the last line) nothing stands
  // behind the cursor: the copies become whole lines and the cursor stays
  // at the end, so each line end typed there adds exactly one line.
  const bool atEnd = line > LineCount();
  // The last, empty source line takes up the text behind the cursor. With the cursor at column 4
  // of "abcdef", two copies of "x" give "abcx", "x" and "def", and the position returned is the
  // start of "def". If Splice refuses, the cursor position is returned.
  if (!Splice(line, column, atEnd ? count : count + 1, get, endLine, endColumn)) return;
  line = atEnd ? LineCount() + 1 : endLine;
  column = 1;
}

bool AtString(Strings::CStr text) {
  const int32_t t = Strings::Length(text);
  if (t == 0) return false;
  char current[kMaxLine + 1];
  const int32_t n = ReadLine(EditState::CursorLine, current);
  const int32_t at = EditState::CursorColumn - 1;
  // The text must lie wholly within the cursor's line. The comparison is by exact characters, so
  // case matters.
  if (at < 0 || at + t > n) return false;
  return std::memcmp(current + at, text.p, static_cast<size_t>(t)) == 0;
}

bool FindString(Strings::CStr text) {
  const int32_t t = Strings::Length(text);
  if (t == 0 || EditState::EditBuffer == nullptr) return false;
  const int32_t count = LineCount();
  char current[kMaxLine + 1];
  auto matchAt = [&](int32_t n, int32_t at) {
    return at >= 0 && at + t <= n && std::memcmp(current + at, text.p, static_cast<size_t>(t)) == 0;
  };
  if (EditState::Forward) {
    for (int32_t line = EditState::CursorLine; line <= count; ++line) {
      const int32_t n = ReadLine(line, current);
      // CursorColumn is 1-based, so as a 0-based index it already names the next character. With
      // the cursor at column 5 the search begins at column 6, and repeating it does not find the
      // match under the cursor again.
      const int32_t from = line == EditState::CursorLine ? EditState::CursorColumn : 0;  // 0-based: after the cursor
      for (int32_t at = std::max(from, 0); at + t <= n; ++at) {
        if (matchAt(n, at)) {
          EditDisplay::MoveCursor(line, at + 1);
          return true;
        }
      }
    }
    return false;
  }
  // From the position behind the last line the search begins with the whole last line.
  for (int32_t line = std::min(EditState::CursorLine, count); line >= 1; --line) {
    int32_t n = ReadLine(line, current);
    // A match must end before the cursor. With the cursor at column 5 and a text of 2 characters,
    // the first place tried is column 3, covering columns 3 and 4.
    if (line == EditState::CursorLine) n = std::min(n, EditState::CursorColumn - 1);
    for (int32_t at = n - t; at >= 0; --at) {
      if (matchAt(n, at)) {
        EditDisplay::MoveCursor(line, at + 1);
        return true;
      }
    }
  }
  return false;
}

void CharsForward(int32_t count, int32_t& line, int32_t& column) {
  line = EditState::CursorLine;
  column = EditState::CursorColumn;
  const int32_t lines = LineCount();
  for (int32_t i = 0; i < count; ++i) {
    if (line > lines) break;
    // A line end counts as one character. The walk stops behind the last character of the last
    // line and does not go on to the position after it.
    if (column <= LineLength(line)) {
      ++column;
    } else if (line < lines) {
      ++line;
      column = 1;
    } else {
      break;
    }
  }
}

void CharsBackward(int32_t count, int32_t& line, int32_t& column) {
  line = EditState::CursorLine;
  column = EditState::CursorColumn;
  for (int32_t i = 0; i < count; ++i) {
    // The step from column 1 lands behind the last character of the line above, which undoes a
    // forward step over a line end.
    if (column > 1) {
      --column;
    } else if (line > 1) {
      --line;
      column = LineLength(line) + 1;
    } else {
      break;
    }
  }
}

void WordsForward(int32_t count, int32_t& line, int32_t& column, int32_t& start) {
  line = EditState::CursorLine;
  column = EditState::CursorColumn;
  start = column;
  const int32_t lines = LineCount();
  char text[kMaxLine + 1];
  for (int32_t i = 0; i < count; ++i) {
    if (line > lines) break;
    const int32_t n = ReadLine(line, text);
    // Crossing a line end is a step of its own. `start` is the column where the last step began;
    // after such a crossing it refers to the line just left.
    if (column > n) {
      if (line >= lines) {
        column = n + 1;
        break;
      }
      start = column;
      ++line;
      column = 1;
      continue;
    }
    // One step passes the rest of the word and the spaces behind it: in "ab  cd" it goes from
    // column 1 to 5. Beginning on a space, it passes only the spaces.
    start = column;
    while (column <= n && text[column - 1] != ' ') ++column;
    while (column <= n && text[column - 1] == ' ') ++column;
  }
}

void WordsBackward(int32_t count, int32_t& line, int32_t& column, int32_t& end) {
  line = EditState::CursorLine;
  column = EditState::CursorColumn;
  end = column;
  char text[kMaxLine + 1];
  const int32_t lines = LineCount();
  if (line > lines && line > 1 && count > 0) {
    // From the end of the text the first step reaches the last line's end.
    line = lines;
    column = LineLength(line) + 1;
    end = column;
    --count;
  }
  for (int32_t i = 0; i < count; ++i) {
    // As in WordsForward, a line end takes a step of its own. Here `end` becomes the column behind
    // the text of the line reached.
    if (column <= 1) {
      if (line <= 1) {
        column = 1;
        break;
      }
      --line;
      column = LineLength(line) + 1;
      end = column;
      continue;
    }
    ReadLine(line, text);
    // Spaces before the cursor are passed first and then the word, so in "ab  cd" the step from
    // column 5 ends at column 1 with `end` 5.
    end = column;
    while (column > 1 && text[column - 2] == ' ') --column;
    while (column > 1 && text[column - 2] != ' ') --column;
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so modules that initialize one another do not go round in circles.
  done = true;
  ANSITerm::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  EditState::ModuleInit();
  EditDisplay::ModuleInit();
  Graphics::ModuleInit();
  ModWindow::ModuleInit();
  Mouse::ModuleInit();
  ScrollBars::ModuleInit();
  Shell::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace EditUtility
