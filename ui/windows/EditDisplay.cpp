/*
 * Keeps the terminal's picture of the edited text in step with the buffer and the cursor. The
 * shared state is in EditState: FirstLine and FirstColumn place the window, CursorLine and
 * CursorColumn the cursor. Text rows are drawn through Redraw, which ends by placing the cursor;
 * DoMoveCursor decides whether a move needs a few rows or the whole window. Insert must be called
 * after the buffer has taken the new text, whereas Delete changes the buffer itself. A message may
 * cover the last text row, so clearing it draws that row again. InputKey takes its keys from the
 * terminal or from a recorded trace.
 */
#include "ui/windows/EditDisplay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/BufferText.h"
#include "base/Decode.h"
#include "ui/windows/Shell.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ScrollBars.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditKeys.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Editor.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace EditDisplay {

namespace {

using EditState::kMaxLine;
constexpr int32_t kHighlight = 1;
constexpr int32_t kNormal = 0;
constexpr uint8_t kFirstMouseCode = 48;
constexpr int32_t kLargeFont = 14;

ANSITerm::Terminal* Term() { return EditState::Console; }

// At least one row, so that the window arithmetic below never works with an empty window.
int32_t Rows() { return std::max(EditState::WindowHeight, 1); }

// Text position order.
bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// A count of zero or less writes nothing; Redraw relies on this for the empty pieces around a
// selection.
void WriteChars(const char* p, int32_t n) {
  if (n > 0) ANSITerm::Write(Term(), Strings::CStr(p, n));
}

// Keeps a position within the text: line 1 .. count + 1, column 1 .. the
// line's length + 1 (1 on the end-of-text line).
void ClampPosition(int32_t& line, int32_t& column) {
  const int32_t count = EditUtility::LineCount();
  line = std::max(1, std::min(line, count + 1));
  const int32_t maxColumn = line > count ? 1 : EditUtility::LineLength(line) + 1;
  column = std::max(1, std::min(column, maxColumn));
}

// The first line that DoMoveCursor gives for a cursor line.
int32_t NewFirstLine(int32_t line, int32_t band) {
  const int32_t n = EditUtility::LineCount();
  const int32_t h = Rows();
  const int32_t first = EditState::FirstLine;
  int32_t result = first;
  if (n <= h || line <= band) {
    result = 1;
  } else if (line > n - band) {
    result = n - h + 1;
  } else if (line < first + band) {
    result = line - band;
  } else if (line >= first + h - band) {
    result = line - h + band + 1;
  }
  return std::max(result, 1);
}

// Does the terminal have no message strip of its own (the message then
// covers the last text row)?
bool MessageOnLastRow() {
  ANSITerm::Terminal* term = Term();
  if (term == nullptr) return false;
  if (!term->hasScrollBars) return true;
  return term->graphicsWindow != nullptr && term->graphicsWindow->fontSize > kLargeFont;
}

// Draws one text row fully (used for the message row and scrolled rows).
void DrawRow(int32_t row) {
  const int32_t line = EditState::FirstLine + row - 1;
  if (line <= EditUtility::LineCount()) {
    // The end position is exclusive, so column 1 of the next line covers the whole row, its blank
    // rest included.
    Redraw(line, 1, line + 1, 1);
  } else {
    ANSITerm::CUP(Term(), row, 1);
    ANSITerm::ELe(Term());
  }
}

// The text may have at most 256 characters, because the local copy holds 257 bytes. A text wider
// than the window ends in a bar: at width 80, 100 characters become 78 and the bar.
void WriteMessage(const char* text) {
  ANSITerm::Terminal* term = Term();
  ANSITerm::StartMessage(term);
  ANSITerm::SGR(term, kHighlight);
  const int32_t w = EditState::WindowWidth;
  int32_t n = static_cast<int32_t>(std::strlen(text));
  char shown[257];
  std::memcpy(shown, text, static_cast<size_t>(n) + 1);
  if (w > 0 && n > w) {
    n = std::max(w - 1, 1);
    shown[n - 1] = '|';
    shown[n] = 0;
  }
  WriteChars(shown, n);
  ANSITerm::EndMessage(term);
}

}  // namespace

void PlaceCursor() {
  ANSITerm::Terminal* term = Term();
  // The position display gives way to an active message, which would otherwise be overwritten at
  // each cursor move.
  if (EditState::ShowLineNumbers && !EditState::MessageActive) {
    char text[40] = "line: ";
    Decode::Integer(EditState::CursorLine, text, 0);
    Strings::Concat(text, ";  column: ");
    Decode::Integer(EditState::CursorColumn, text, 0);
    WriteMessage(text);
  }
  const int32_t row = EditState::CursorLine - EditState::FirstLine + 1;
  int32_t column = EditState::CursorColumn - EditState::FirstColumn;
  // FirstColumn counts the columns scrolled off to the left, so text column 25 with FirstColumn 20
  // is window column 5. A cursor beyond the right edge is held at the last window column.
  if (EditState::CursorColumn > EditState::FirstColumn + EditState::WindowWidth) column = EditState::WindowWidth;
  ANSITerm::CUP(term, row, column);
}

// Draws the text from (line1, column1) up to but not including (line2, column2), clipped to the
// window. It uses FirstLine as it stands, so a caller that moves the window sets it first. An
// empty range or one outside the window only places the cursor.
void Redraw(int32_t line1, int32_t column1, int32_t line2, int32_t column2) {
  if (EditState::FirstColumn < 0) EditState::FirstColumn = 0;
  const int32_t r = EditState::FirstColumn + EditState::WindowWidth;
  const int32_t h = Rows();
  const int32_t first = EditState::FirstLine;
  const int32_t lastRow = first + h - 1;
  if (column2 > r + 1) column2 = r + 1;
  // A start beyond the right edge has nothing visible on its own line, so drawing begins with the
  // next one.
  if (column1 > r) {
    ++line1;
    column1 = 1;
  }
  if (line1 < first) {
    line1 = first;
    column1 = 1;
  }
  if (line1 > lastRow || line2 < first || !Before(line1, column1, line2, column2)) {
    PlaceCursor();
    return;
  }
  if (line2 > lastRow) {
    // The line just below the window, column 1, is the exclusive end that still includes the whole
    // last row.
    line2 = first + h;
    column2 = 1;
  }
  int32_t s1 = 0, sc1 = 0, s2 = 0, sc2 = 0;
  bool highlight = false;
  if (EditState::SelectActive) {
    EditUtility::GetSelectRange(s1, sc1, s2, sc2);
    highlight = Before(s1, sc1, line2, column2) && Before(line1, column1, s2, sc2);
    // The selection is cut to the range being drawn, so the loop compares each line with one pair
    // of ends only.
    if (highlight && Before(s1, sc1, line1, column1)) s1 = line1, sc1 = column1;
    if (highlight && Before(line2, column2, s2, sc2)) s2 = line2, sc2 = column2;
  }
  ANSITerm::Terminal* term = Term();
  const int32_t count = EditUtility::LineCount();
  char text[kMaxLine + 1];
  for (int32_t line = line1; line <= line2; ++line) {
    const bool last = line == line2;
    if (last && line > lastRow) break;
    const int32_t row = line - first + 1;
    const int32_t from = line == line1 ? std::max(column1, 1) : 1;
    if (line > count) {
      // Rows past the end of the text are empty.
      if (!last) {
        ANSITerm::CUP(term, row, from - EditState::FirstColumn);
        ANSITerm::ELe(term);
      }
      continue;
    }
    int32_t n = EditUtility::ReadLine(line, text);
    if (n > r && r > 0) {
      n = r;
      // The bar in the last visible column shows that the line goes on: at width 80 and
      // FirstColumn 0, a line of 100 characters shows 79 and the bar.
      text[r - 1] = '|';
    }
    const int32_t to = last ? std::min(column2, n + 1) : n + 1;  // exclusive
    if (to <= from && last) break;
    ANSITerm::CUP(term, row, from - EditState::FirstColumn);
    // Columns of this line inside the selection: [hs, he).
    int32_t hs = to, he = to;
    // Without a selection on this line hs and he both stay at `to`, and the first write below puts
    // out everything. With columns 4 to 6 of a 10-character line selected, hs is 4 and he is 7:
    // three characters go out plain, three highlighted and four plain.
    if (highlight && line >= s1 && line <= s2) {
      hs = line == s1 ? std::max(sc1, from) : from;
      he = line == s2 ? std::min(sc2, to) : to;
      hs = std::min(hs, r + 1);
      he = std::min(he, r + 1);
      if (he < hs) he = hs;
    }
    WriteChars(text + from - 1, hs - from);
    if (he > hs) {
      ANSITerm::SGR(term, kHighlight);
      WriteChars(text + hs - 1, he - hs);
      // A selected line end shows as one highlighted blank.
      if (!last && he == to && line < s2 && n - EditState::FirstColumn < EditState::WindowWidth) WriteChars(" ", 1);
      ANSITerm::SGR(term, kNormal);
    }
    WriteChars(text + he - 1, to - he);
    // On the last line the range ends at column2, and what stands beyond it must stay. A line that
    // fills the window has no rest to clear.
    if (!last && n - EditState::FirstColumn < EditState::WindowWidth) ANSITerm::ELe(term);
  }
  ANSITerm::SGR(term, kNormal);
  PlaceCursor();
}

void DrawDisplay() {
  const int32_t first = EditState::FirstLine;
  Redraw(first, 1, first + Rows(), 1);
  // Rows past the end of the text.
  const int32_t count = EditUtility::LineCount();
  for (int32_t row = std::max(1, count - first + 2); row <= Rows(); ++row) {
    ANSITerm::CUP(Term(), row, 1);
    ANSITerm::ELe(Term());
  }
  PlaceCursor();
  ScrollBars::Update(Term());
}

void NewDisplay() {
  ANSITerm::Terminal* term = Term();
  ANSITerm::SGR(term, kNormal);
  ANSITerm::EDc(term);
  const int32_t first = EditState::FirstLine;
  Redraw(first, 1, first + Rows(), 1);
  // The whole display was erased, so an active message has to be written again. The cursor is then
  // left to the callers, which place it themselves.
  if (EditState::MessageActive) WriteMessage(EditState::MessageText);
  ModWindow::Validate(EditState::Window);
}

// Moves the cursor to the nearest valid position and scrolls as little as `band` allows.
// DesiredColumn becomes the column reached, so a caller that wants to keep the old one must
// restore it. The scroll bars are updated only when DrawDisplay runs; InsertionPoint updates them
// in every case.
void DoMoveCursor(int32_t line, int32_t column, int32_t band) {
  if (column <= 0) column = 1;
  ClampPosition(line, column);
  const int32_t newFirst = NewFirstLine(line, band);
  const int32_t oldLine = EditState::CursorLine, oldColumn = EditState::CursorColumn;
  EditState::CursorLine = line;
  EditState::CursorColumn = column;
  EditState::DesiredColumn = column;
  EditState::Scrolled = false;
  const int32_t w = std::max(EditState::WindowWidth, 1);
  if (column <= EditState::FirstColumn || column > EditState::FirstColumn + w) {
    // A cursor left of the window comes to the first window column, one to the right of it to the
    // last: at width 80 and FirstColumn 0, column 81 gives FirstColumn 1. As every row shifts, the
    // whole display is drawn.
    EditState::FirstColumn = column <= EditState::FirstColumn ? column - 1 : column - w;
    EditState::FirstLine = newFirst;
    NewDisplay();
    PlaceCursor();
    return;
  }
  const int32_t h = Rows();
  const int32_t d = newFirst - EditState::FirstLine;
  // Drawing only the uncovered rows needs old rows that stay visible and an old cursor line inside
  // the new window.
  if (std::abs(d) >= h || oldLine < newFirst || oldLine > newFirst + h - 1) {
    EditState::FirstLine = newFirst;
    DrawDisplay();
    return;
  }
  // The text between the old and the new cursor changes its highlighting. It is drawn while
  // FirstLine still matches the rows on the screen; lines outside that window are clipped here and
  // drawn with the uncovered rows below.
  if (EditState::SelectActive) {
    if (Before(oldLine, oldColumn, line, column)) {
      Redraw(oldLine, oldColumn, line, column);
    } else {
      Redraw(line, column, oldLine, oldColumn);
    }
  }
  ANSITerm::Terminal* term = Term();
  if (d < 0) {
    EditState::FirstLine = newFirst;
    ANSITerm::CUP(term, 1, 1);
    ANSITerm::IL(term, -d);
    for (int32_t row = 1; row <= -d; ++row) DrawRow(row);
  } else if (d > 0) {
    EditState::FirstLine = newFirst;
    ANSITerm::CUP(term, 1, 1);
    ANSITerm::DL(term, d);
    // Only the d rows uncovered at the bottom are drawn: with 20 rows and d = 2, rows 19 and 20.
    for (int32_t row = h - d + 1; row <= h; ++row) DrawRow(row);
  }
  PlaceCursor();
}

void MoveCursor(int32_t line, int32_t column) { DoMoveCursor(line, column, EditState::WindowBandSize); }

void InsertionPoint() {
  // Moving the cursor to its own position brings the window back to it after scrolling and clears
  // Scrolled.
  DoMoveCursor(EditState::CursorLine, EditState::CursorColumn, EditState::WindowBandSize);
  ScrollBars::Update(Term());
}

// Follows an insertion at the cursor that ended at (line, column). The old cursor position is
// still in EditState and marks where the new text starts.
void Insert(int32_t line, int32_t column) {
  const int32_t d = EditState::CursorLine, e = EditState::CursorColumn;
  const int32_t k = line - d;
  if (EditState::SelectLine > d) {
    EditState::SelectLine += k;
  } else if (EditState::SelectLine == d && EditState::SelectColumn > e) {
    // An anchor behind the cursor on the same line keeps its distance from the inserted text:
    // cursor (5,3), anchor (5,10) and an end at (6,4) give the anchor (6,11).
    EditState::SelectLine = line;
    EditState::SelectColumn += column - e;
  }
  EditState::CursorLine = line;
  EditState::CursorColumn = column;
  EditState::DesiredColumn = column;
  if (k > 0) {
    const int32_t h = Rows();
    const int32_t first = EditState::FirstLine;
    const int32_t c = d - first + 1;
    const int32_t oldCount = EditUtility::LineCount() - k;
    const int32_t lastRowLine = first + h - 1;
    const int32_t middle = first + h / 2;
    int32_t room = 0;
    if (lastRowLine > oldCount) {
      room = std::min(lastRowLine - oldCount, k);
    } else if (d < middle) {
      room = std::min(middle - d, k);
    }
    const int32_t scroll = k - room;
    if (scroll > 0 || c < 1 || c > h) {
      EditState::FirstLine += scroll;
      DrawDisplay();
    } else {
      // When the new lines reach the bottom of the window, Redraw covers all rows below the cursor
      // and nothing needs to be shifted.
      if (room < h - c) {
        ANSITerm::CUP(Term(), c + 1, 1);
        ANSITerm::IL(Term(), room);
      }
      Redraw(d, e, line + 1, 1);
    }
  } else {
    Redraw(d, e, line + 1, 1);
  }
  InsertionPoint();
}

namespace {

// Writes a joined line, splitting it into two lines when it passes 256
// characters so that nothing is lost.
void WriteJoined(int32_t line, const char* text, int32_t length) {
  if (length <= kMaxLine) {
    if (!EditUtility::WriteLine(line, text, length)) Message("Out of memory: line not stored");
    return;
  }
  // A line inside the text needs a new line after it; at the end of the
  // text both pieces are appended.
  if (line <= EditUtility::LineCount() && !BufferText::Insert(EditState::EditBuffer, line + 1, 1)) {
    // No memory for the rest: the first piece is kept, and the loss said.
    (void)EditUtility::WriteLine(line, text, kMaxLine);  // the message below covers it as well
    Message("Out of memory: line not stored");
    return;
  }
  // The first piece is full and the second takes the rest: kMaxLine + 10 characters leave 10 for
  // the next line. A failed first write skips the second.
  if (!EditUtility::WriteLine(line, text, kMaxLine) ||
      !EditUtility::WriteLine(line + 1, text + kMaxLine, length - kMaxLine)) {
    Message("Out of memory: line not stored");
  }
}

}  // namespace

// Removes the text between the cursor and (line, column), whichever comes first; the cursor ends
// at the earlier of the two. Equal positions change nothing.
void Delete(int32_t line, int32_t column) {
  InsertionPoint();
  ClampPosition(line, column);
  int32_t pl = EditState::CursorLine, pc = EditState::CursorColumn;
  int32_t ql = line, qc = column;
  if (pl == ql && pc == qc) return;
  if (Before(ql, qc, pl, pc)) {
    std::swap(pl, ql);
    std::swap(pc, qc);
  }
  EditState::CursorLine = pl;
  EditState::CursorColumn = pc;
  EditState::DesiredColumn = pc;
  const int32_t removed = ql - pl;
  // The selection anchor follows the text.
  int32_t& al = EditState::SelectLine;
  int32_t& ac = EditState::SelectColumn;
  // An anchor behind the deleted text moves up with it, one inside it falls back to its start.
  // Deleting (3,5) to (4,3) takes an anchor at (4,8) to (3,10).
  if (al > ql) {
    al -= removed;
  } else if (al == ql && ac >= qc) {
    al = pl;
    ac = pc + (ac - qc);
  } else if (!Before(al, ac, pl, pc)) {
    al = pl;
    ac = pc;
  }
  // The text.
  const int32_t oldCount = EditUtility::LineCount();
  char head[kMaxLine + 1];
  char tail[kMaxLine + 1];
  const int32_t headLen = std::min(EditUtility::ReadLine(pl, head), pc - 1);
  char joined[2 * kMaxLine + 1];
  std::memcpy(joined, head, static_cast<size_t>(headLen));
  int32_t joinedLen = headLen;
  // The end-of-text line has no characters, so a deletion up to it keeps only the head.
  if (ql <= oldCount) {
    const int32_t tailLen = EditUtility::ReadLine(ql, tail);
    if (qc - 1 < tailLen) {
      std::memcpy(joined + joinedLen, tail + qc - 1, static_cast<size_t>(tailLen - (qc - 1)));
      joinedLen += tailLen - (qc - 1);
    }
  }
  // Both ends were read beforehand because this takes out lines pl to ql - 1. The former line ql
  // is then line pl and is overwritten with the joined text.
  BufferText::Remove(EditState::EditBuffer, pl, removed);
  WriteJoined(pl, joined, joinedLen);
  // The window keeps the deletion point near its middle.
  const int32_t h = Rows();
  if (removed > 0) {
    const int32_t first = EditState::FirstLine;
    const int32_t m = first + h - 1;
    const int32_t below = std::max(0, oldCount - m);
    const int32_t mid = first + h / 2 - 1;
    int32_t up = ql > mid ? std::min({ql - mid, removed, below}) : 0;
    int32_t down = removed - up;
    if (down > first - 1) {
      down = first - 1;
      up = removed - down;
    }
    EditState::FirstLine = first - down;
    DrawDisplay();
  } else {
    Redraw(pl, pc, pl + 1, 1);
  }
  InsertionPoint();
}

// Scrolls the window without moving the cursor, which may end up outside it; Scrolled records this
// until the next DoMoveCursor.
void SetPosition(int32_t first) {
  const int32_t n = EditUtility::LineCount();
  const int32_t h = Rows();
  first = std::min(first, n + 1 - h);
  first = std::max(first, 1);
  const int32_t moved = first - EditState::FirstLine;
  EditState::FirstLine = first;
  EditState::Scrolled = true;
  ANSITerm::Terminal* term = Term();
  if (moved == 1) {
    ANSITerm::CUP(term, 1, 1);
    ANSITerm::DL(term, 1);
    DrawRow(h);
  } else if (moved == -1) {
    ANSITerm::CUP(term, 1, 1);
    ANSITerm::IL(term, 1);
    DrawRow(1);
  } else if (moved != 0) {
    NewDisplay();
  }
  PlaceCursor();
  if (moved != 0) ScrollBars::Update(term);
}

void Scroll(int32_t keyCode) {
  const int32_t h = Rows(), b = EditState::WindowBandSize;
  switch (keyCode) {
    case 3: SetPosition(EditState::FirstLine - 1); break;
    case 4: SetPosition(EditState::FirstLine + 1); break;
    // A page keeps `b` lines of the old one in view: with 20 rows and a band of 3 it moves 17
    // lines. SetPosition holds the result within the text.
    case 42: SetPosition(EditState::FirstLine + b - h); break;
    case 43: SetPosition(EditState::FirstLine + h - b); break;
    default: break;
  }
}

// Goes to a neighbouring line and back, downwards near the top of the text. DoMoveCursor
// overwrites DesiredColumn, so the wanted column is put back before the return move and again
// after it.
void ResetCursorPosition() {
  const int32_t line = EditState::CursorLine;
  const int32_t desired = EditState::DesiredColumn;
  if (line <= EditState::WindowBandSize) {
    EditKeys::MoveUpOrDown(line + 1);
  } else {
    EditKeys::MoveUpOrDown(line - 1);
  }
  EditState::DesiredColumn = desired;
  EditKeys::MoveUpOrDown(line);
  EditState::DesiredColumn = desired;
  ScrollBars::Update(Term());
}

void Message(Strings::CStr text) {
  // While this is set, PlaceCursor leaves the message alone and NewDisplay writes it again.
  EditState::MessageActive = true;
  Strings::Assign(EditState::MessageText, text);
  WriteMessage(EditState::MessageText);
}

void MessageClear() {
  if (!EditState::MessageActive) return;
  // Cleared before the row is restored, so that PlaceCursor can show the line and column again.
  EditState::MessageActive = false;
  RestoreLastLine();
}

void RestoreLastLine() {
  ANSITerm::ClearMessage(Term());
  if (MessageOnLastRow()) DrawRow(Rows());
  PlaceCursor();
}

// Edits `text` behind the prompt in the message area. TRUE when a key code below kFirstMouseCode
// ended the entry; otherwise FALSE, and the event is handed back to the terminal to be read again.
bool InquireText(Strings::CStr prompt, Strings::Str text, uint8_t& keyCode, uint8_t& character,
                 uint8_t& modifiers) {
  ANSITerm::Terminal* term = Term();
  ANSITerm::StartMessage(term);
  ANSITerm::SGR(term, kHighlight);
  const int32_t promptLen = Strings::Length(prompt);
  WriteChars(prompt.p, promptLen);
  ANSITerm::Update(term);
  const int32_t saved = LineEditor::DisplayLength;
  // The field gets what the prompt leaves of the width, at least 2 columns: 70 for a prompt of 10
  // in a window of 80. The setting is shared by all users of LineEditor and is therefore restored
  // afterwards.
  LineEditor::DisplayLength = std::max(EditState::WindowWidth - promptLen, 2);
  LineEditor::ReadEditorString(text);
  LineEditor::DisplayLength = saved;
  keyCode = LineEditor::LastKeyCode;
  character = LineEditor::LastKeyChar;
  modifiers = LineEditor::LastModifiers;
  ANSITerm::EndMessage(term);
  RestoreLastLine();
  if (keyCode < kFirstMouseCode) return true;
  ANSIBase::LastKeyCode = keyCode;
  ANSIBase::LastCharacter = character;
  ANSIBase::LastModifiers = modifiers;
  ANSITerm::ReadAgain(term);
  return false;
}

bool InputKey(uint8_t& keyCode, uint8_t& character, uint8_t& modifiers) {
  Editor::SetCursor();
  // A playing trace supplies the keys without the terminal being read. At its end the state
  // becomes idle and this call returns FALSE without a key; the next call reads the terminal.
  if (EditState::TraceState == EditState::kTracePlaying) {
    if (EditState::TraceEntry >= 0 && EditState::TraceEntry < EditState::TraceLimit) {
      const EditState::TraceStep& step = EditState::TraceData[EditState::TraceEntry++];
      keyCode = step.keyCode;
      character = step.character;
      modifiers = step.modifiers;
      return true;
    }
    EditState::TraceState = EditState::kTraceIdle;
    return false;
  }
  if (!ANSITerm::NextEvent(Term(), keyCode, character, modifiers)) return false;
  // Only codes below kFirstMouseCode are recorded. Once the trace is full, keys are still returned
  // but no longer stored.
  if (EditState::TraceState == EditState::kTraceLearning && keyCode < kFirstMouseCode &&
      EditState::TraceEntry >= 0 && EditState::TraceEntry < EditState::kMaxTrace) {
    EditState::TraceStep& step = EditState::TraceData[EditState::TraceEntry++];
    step.keyCode = keyCode;
    step.character = character;
    step.modifiers = modifiers;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module whose own initialisation leads back here returns at
  // once.
  done = true;
  ANSIBase::ModuleInit();
  ANSITerm::ModuleInit();
  BufferText::ModuleInit();
  Decode::ModuleInit();
  EditKeys::ModuleInit();
  Editor::ModuleInit();
  EditState::ModuleInit();
  EditUtility::ModuleInit();
  LineEditor::ModuleInit();
  ModWindow::ModuleInit();
  ScrollBars::ModuleInit();
  Shell::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace EditDisplay
