/*
 * Carries out the editor's key commands on the text of EditState::EditBuffer: moving, selecting,
 * deleting, inserting, searching, cut and paste, and the help window. A command usually limits its
 * count with Steps or Times, lets EditUtility work out a target position from the cursor, and
 * hands that position to EditDisplay, which moves the cursor or updates the window. Cursor,
 * selection, direction, search string and the last deleted texts are shared through EditState.
 * Commands that can be undone store their record before the text changes; moves, searches and
 * several others clear it instead.
 */
#include "ui/windows/EditKeys.h"

#include <algorithm>
#include <cstring>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUndo.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace EditKeys {

namespace {

using EditState::kMaxLine;

// Repeated insertions stop here; a count typed after GOLD may be any
// 32-bit number, and no command needs more.
constexpr int32_t kMaxRepeat = 100000;

constexpr uint8_t kReturnChar = 13;
constexpr uint8_t kCharKey = 2;
constexpr uint8_t kEnterKey = 17;
constexpr uint8_t kKeypad4 = 11;
constexpr uint8_t kKeypad5 = 12;

// A repeat count of at least 1 and at most kMaxRepeat.
int32_t Times(int32_t n) { return std::max(1, std::min(n, kMaxRepeat)); }

// A move count: at least 1 and no more than the text has positions.
int32_t Steps(int32_t n) {
  // The product is formed in 64 bits because a long text times the line width may not fit in 32.
  // The result still fits an int32_t, since it is never above n except when raised to 1.
  const int64_t positions = (static_cast<int64_t>(EditUtility::LineCount()) + 1) * (kMaxLine + 1);
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(n, positions)));
}

bool HasBuffer() { return EditState::EditBuffer != nullptr; }

// Strict text order: the line decides first, then the column, so (3, 9) is before (4, 1). Equal
// positions give false, which lets callers use it to detect an empty range.
bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// Gives 1 for a text without lines, so that a move always has a valid line to go to.
int32_t LastLine() { return std::max(EditUtility::LineCount(), 1); }

void Msg(const char* text) { EditDisplay::Message(Strings::CStr::Z(text)); }

void MsgWithName(const char* text, const char* name) {
  char message[300];
  Strings::Assign(message, Strings::CStr::Z(text));
  Strings::Concat(message, Strings::CStr::Z(name));
  EditDisplay::Message(message);
}

// Applies an insertion that left the cursor behind the new text: the
// display is told from the old cursor.
void ShowInsertion(int32_t oldLine, int32_t oldColumn, int32_t line, int32_t column, bool dropped) {
  // When lines were dropped from the top, the old cursor no longer names the same place and every
  // row may show other text. The cursor is therefore set straight to the end of the insertion and
  // the whole window is drawn again.
  if (dropped) {
    EditState::CursorLine = line;
    EditState::CursorColumn = column;
    EditState::DesiredColumn = column;
    EditDisplay::NewDisplay();
    EditDisplay::InsertionPoint();
    return;
  }
  // EditDisplay::Insert takes the cursor as the start of the new text and its arguments as the
  // end, so the cursor has to go back to where the insertion began before the call.
  EditState::CursorLine = oldLine;
  EditState::CursorColumn = oldColumn;
  EditDisplay::Insert(line, column);
}

// Inserts count copies of a text into the cursor line.
void InsertText(int32_t count, Strings::CStr text) {
  int32_t line, column;
  // The cursor is noted before the insertion because ShowInsertion needs the place where the new
  // text starts.
  const int32_t oldLine = EditState::CursorLine, oldColumn = EditState::CursorColumn;
  EditUtility::InsertString(count, text, line, column);
  ShowInsertion(oldLine, oldColumn, line, column, false);
}

// Room for new lines in a buffer at its maximum line count: its first
// lines go, and the pending undo record's start moves up with the text.
int32_t MakeRoom(int32_t lines) {
  const int32_t dropped = EditUtility::MakeRoom(lines);
  EditUndo::LinesDropped(dropped);
  return dropped;
}

// Inserts count copies of a text, each followed by a line end.
void InsertLines(int32_t count, Strings::CStr text) {
  count = Times(count);
  // Room is made before the cursor is noted and the text goes in, so the noted start belongs to
  // the text as it stands after any dropping.
  const bool dropped = MakeRoom(count) > 0;
  const int32_t oldLine = EditState::CursorLine, oldColumn = EditState::CursorColumn;
  int32_t line, column;
  EditUtility::InsertLine(count, text, line, column);
  ShowInsertion(oldLine, oldColumn, line, column, dropped);
}

// Inserts a text buffer's text n times at the cursor.
void InsertBuffer(BufferText::TextBuffer source, int32_t n) {
  n = Times(n);
  const int32_t lines = BufferText::RecordCount(source);
  if (lines == 0) return;
  bool dropped = false;
  const int32_t oldLine = EditState::CursorLine, oldColumn = EditState::CursorColumn;
  for (int32_t i = 0; i < n; ++i) {
    // The source's first line joins the cursor line, so a source of 3 lines adds only 2 lines per
    // copy. Room is made again for each copy, and one drop in any round is enough to call for a
    // full redraw.
    if (MakeRoom(lines - 1) > 0) dropped = true;
    if (!EditUtility::BufferRead(source)) break;
  }
  // The cursor now stands behind the last copy and serves as the end of the insertion. After a
  // drop the old start is meaningless, so the current cursor is passed in its place.
  ShowInsertion(dropped ? EditState::CursorLine : oldLine, dropped ? EditState::CursorColumn : oldColumn,
                EditState::CursorLine, EditState::CursorColumn, dropped);
}

// Deletes from the cursor to a position, recording the removed text for
// undo (after the cursor: forward; before it: backward).
void DeleteTo(int32_t line, int32_t column) {
  if (line == EditState::CursorLine && column == EditState::CursorColumn) return;
  // StoreRange gets its two positions in text order, so the cursor is the range's end for a
  // backward deletion and its start for a forward one. The record must be stored before
  // EditDisplay::Delete, while the text is still there to be copied.
  if (Before(line, column, EditState::CursorLine, EditState::CursorColumn)) {
    EditUndo::StoreRange(EditUndo::kDeleteBackward, line, column, EditState::CursorLine, EditState::CursorColumn);
  } else {
    EditUndo::StoreRange(EditUndo::kDeleteForward, EditState::CursorLine, EditState::CursorColumn, line, column);
  }
  EditDisplay::Delete(line, column);
}

// Text of a line from a column to its end.
void LineFrom(int32_t line, int32_t column, char (&out)[kMaxLine + 1]) {
  char text[kMaxLine + 1];
  const int32_t n = EditUtility::ReadLine(line, text);
  column = std::max(column, 1);
  // Columns count from 1. For a line "abcdef" and column 4, n is 6 and the length 6 - 3 = 3,
  // giving "def"; a column behind the line's end gives an empty text.
  const int32_t len = std::max(0, n - (column - 1));
  std::memcpy(out, text + column - 1, static_cast<size_t>(len));
  out[len] = 0;
}

// The part of a line in [from, to).
void LinePart(int32_t line, int32_t from, int32_t to, char (&out)[kMaxLine + 1]) {
  char text[kMaxLine + 1];
  const int32_t n = EditUtility::ReadLine(line, text);
  from = std::max(from, 1);
  // The end is exclusive and is cut to one behind the last character. From "abcdef", the range [3,
  // 5) gives "cd" and [5, 99) becomes [5, 7), giving "ef"; a reversed range gives an empty text.
  to = std::min(to, n + 1);
  const int32_t len = std::max(0, to - from);
  std::memcpy(out, text + from - 1, static_cast<size_t>(len));
  out[len] = 0;
}

// A new paste buffer holding the selected text; nil when it cannot be made.
BufferText::TextBuffer SelectionToNewPaste() {
  // The selection itself is left active and the text unchanged; callers that cut call
  // RemoveSelection afterwards.
  BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  if (paste == nullptr) return nullptr;
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  EditUtility::BufferWrite(paste, l1, c1, l2, c2);
  return paste;
}

// Removes the selected text (the selection goes off).
void RemoveSelection() {
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  // The range has to be read before the selection goes off, and the redraw then shows it without
  // highlight. The cursor is set to the range's end so that Delete works backward to its start,
  // whichever end the cursor was on. No undo record is stored here; that is up to the caller.
  EditState::SelectActive = false;
  EditDisplay::Redraw(l1, c1, l2, c2);
  EditState::CursorLine = l2;
  EditState::CursorColumn = c2;
  EditDisplay::Delete(l1, c1);
}

// Accepts one signed decimal number with blanks around it, and nothing else: " -42 " gives -42,
// while "12a", "-" and an empty text give false and leave value untouched.
bool WholeInteger(const char* text, int32_t& value) {
  int32_t i = 0;
  while (text[i] == ' ') ++i;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  if (text[i] < '0' || text[i] > '9') return false;
  int64_t v = 0;
  while (text[i] >= '0' && text[i] <= '9') {
    // The value sticks at INT32_MAX instead of overflowing. Because v never exceeds that limit,
    // the 64-bit product and sum always have room, however many digits follow.
    v = std::min<int64_t>(v * 10 + (text[i++] - '0'), INT32_MAX);
  }
  while (text[i] == ' ') ++i;
  if (text[i] != 0) return false;
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// Asks for a buffer name; FALSE (with the message shown where one is due)
// when there is none to use.
bool AskBufferName(const char* prompt, char (&name)[64]) {
  name[0] = 0;
  uint8_t code = 0, ch = 0, mods = 0;
  if (!EditDisplay::InquireText(Strings::CStr::Z(prompt), name, code, ch, mods)) return false;
  // Only the RETURN character or the ENTER key confirms the name. Another key gives the message,
  // while an ended inquiry or an empty name gives false silently.
  if (!((code == kCharKey && ch == kReturnChar) || code == kEnterKey)) {
    Msg("Name must be terminated with RETURN or ENTER");
    return false;
  }
  return name[0] != 0;
}

// A buffer name the buffer directory refused (a part longer than a buffer
// name holds) rather than one it could not find or make.
constexpr const char* kNameTooLong = "Buffer name too long: ";
bool NameRefused() { return Buffer::Error[0] != 0; }

BufferText::TextBuffer FetchPaste() { return ScrapUtil::GetPasteBuffer(); }

}  // namespace

// ---------------------------------------------------------------------------
// Moves.

void SetForward(int32_t) { EditState::Forward = true; }
// The direction lasts until another command changes it, and the count is ignored. Char, Word, EOL,
// ToNextLine, Section, ChangeCase and FindSelection follow it; the arrow commands do not.
void SetBackwards(int32_t) { EditState::Forward = false; }

void Char(int32_t n) {
  EditUndo::ClearUndo();
  int32_t line, column;
  if (EditState::Forward) {
    EditUtility::CharsForward(Steps(n), line, column);
  } else {
    EditUtility::CharsBackward(Steps(n), line, column);
  }
  EditDisplay::MoveCursor(line, column);
}

// The third position value, which the delete commands use to find the word's text, is not needed
// for a move.
void Word(int32_t n) {
  EditUndo::ClearUndo();
  int32_t line, column, other;
  if (EditState::Forward) {
    EditUtility::WordsForward(Steps(n), line, column, other);
  } else {
    EditUtility::WordsBackward(Steps(n), line, column, other);
  }
  EditDisplay::MoveCursor(line, column);
}

void EOL(int32_t n) {
  EditUndo::ClearUndo();
  n = Steps(n);
  const int32_t cl = std::min(EditState::CursorLine, LastLine());
  if (EditState::Forward) {
    const bool atEnd = EditState::CursorColumn > EditUtility::LineLength(cl) || EditState::CursorLine > cl;
    const int32_t target = std::min<int64_t>(static_cast<int64_t>(cl) + (atEnd ? n : n - 1), LastLine());
    EditDisplay::MoveCursor(target, EditUtility::LineLength(target) + 1);
  } else if (EditState::CursorLine <= 1) {
    // Going backward there is no earlier line end to reach from the first line, so the cursor goes
    // to the start of the text.
    EditDisplay::MoveCursor(1, 1);
  } else {
    const int32_t target = std::max(EditState::CursorLine - n, 1);
    EditDisplay::MoveCursor(target, EditUtility::LineLength(target) + 1);
  }
}

void ToNextLine(int32_t n) {
  EditUndo::ClearUndo();
  n = Steps(n);
  if (EditState::Forward) {
    const int64_t target = static_cast<int64_t>(EditState::CursorLine) + n;
    // When there are fewer than n lines below, the cursor goes to the end of the text rather than
    // to the start of the last line.
    if (target > EditUtility::LineCount()) {
      EditDisplay::MoveCursor(LastLine(), EditUtility::LineLength(LastLine()) + 1);
    } else {
      EditDisplay::MoveCursor(static_cast<int32_t>(target), 1);
    }
  } else {
    // From inside a line, the first step only reaches that line's own start. From (8, 4) with n =
    // 1, back is 0 and the cursor goes to (8, 1); from (8, 1) it goes to (7, 1).
    const int32_t back = EditState::CursorColumn > 1 ? n - 1 : n;
    EditDisplay::MoveCursor(std::max(EditState::CursorLine - back, 1), 1);
  }
}

void Section(int32_t n) {
  EditUndo::ClearUndo();
  // One section is the window height less the scroll margin, so some lines stay in view: 24 rows
  // with a margin of 3 move 21 lines. The lower limit of 1 keeps the command moving in a very low
  // window.
  const int64_t lines =
      static_cast<int64_t>(Steps(n)) * std::max(EditState::WindowHeight - EditState::WindowBandSize, 1);
  int64_t target = EditState::Forward ? EditState::CursorLine + lines : EditState::CursorLine - lines;
  target = std::max<int64_t>(1, std::min<int64_t>(target, LastLine()));
  const int32_t line = static_cast<int32_t>(target);
  // The desired column is put back after the move, so passing through a short line does not lose
  // the column the user started from.
  const int32_t desired = EditState::DesiredColumn;
  EditDisplay::MoveCursor(line, std::min(desired, EditUtility::LineLength(line) + 1));
  EditState::DesiredColumn = desired;
}

void Top(int32_t) {
  EditUndo::ClearUndo();
  EditDisplay::MoveCursor(1, 1);
}

void Bottom(int32_t) {
  EditUndo::ClearUndo();
  EditDisplay::MoveCursor(LastLine(), EditUtility::LineLength(LastLine()) + 1);
}

void MoveToBOL(int32_t) {
  EditUndo::ClearUndo();
  EditDisplay::MoveCursor(EditState::CursorLine, 1);
}

void MoveUpOrDown(int32_t line) {
  const int32_t count = EditUtility::LineCount();
  // The line one behind the text is allowed here; it counts as empty, so the cursor lands in its
  // column 1.
  line = std::max(1, std::min(line, count + 1));
  const int32_t desired = EditState::DesiredColumn;
  const int32_t length = line > count ? 0 : EditUtility::LineLength(line);
  // The column is the smallest of the desired one, the line's end and the window's right edge, so
  // that a vertical move need not scroll sideways. With 40 desired, a line of 10 characters gives
  // column 11, and a following line of 60 gives 40 again because the desired column is restored
  // below.
  const int32_t column =
      std::min({desired, length + 1, EditState::FirstColumn + std::max(EditState::WindowWidth, 1)});
  EditDisplay::MoveCursor(line, column);
  EditState::DesiredColumn = desired;
}

void ArrowUp(int32_t n) {
  EditUndo::ClearUndo();
  MoveUpOrDown(std::max(EditState::CursorLine - Steps(n), 1));
}

void ArrowDown(int32_t n) {
  EditUndo::ClearUndo();
  // The sum is taken in 64 bits and limited to the last line before it is narrowed, so a huge
  // count cannot overflow.
  const int64_t target = static_cast<int64_t>(EditState::CursorLine) + Steps(n);
  MoveUpOrDown(static_cast<int32_t>(std::min<int64_t>(target, LastLine())));
}

void ArrowLeft(int32_t n) {
  EditUndo::ClearUndo();
  int32_t line, column;
  EditUtility::CharsBackward(Steps(n), line, column);
  EditDisplay::MoveCursor(line, column);
}

void ArrowRight(int32_t n) {
  EditUndo::ClearUndo();
  int32_t line, column;
  EditUtility::CharsForward(Steps(n), line, column);
  EditDisplay::MoveCursor(line, column);
}

void MoveUp(int32_t n) {
  // The selection is dropped first, which is what sets this apart from ArrowUp; there, an active
  // selection follows the cursor.
  Reset(1);
  ArrowUp(n);
}

void MoveDown(int32_t n) {
  Reset(1);
  ArrowDown(n);
}

void MoveLeft(int32_t n) {
  EditUndo::ClearUndo();
  n = Steps(n);
  if (EditState::SelectActive) {
    int32_t l1, c1, l2, c2;
    // The first step only collapses the selection to its start, and the other n - 1 steps move on
    // from there. The range must be read before Reset switches the selection off.
    EditUtility::GetSelectRange(l1, c1, l2, c2);
    Reset(1);
    EditDisplay::MoveCursor(l1, c1);
    if (n > 1) ArrowLeft(n - 1);
    return;
  }
  ArrowLeft(n);
}

void MoveRight(int32_t n) {
  EditUndo::ClearUndo();
  n = Steps(n);
  if (EditState::SelectActive) {
    int32_t l1, c1, l2, c2;
    EditUtility::GetSelectRange(l1, c1, l2, c2);
    Reset(1);
    // Mirror image of MoveLeft: the first step goes to the selection's end, so n = 3 ends two
    // characters behind it.
    EditDisplay::MoveCursor(l2, c2);
    if (n > 1) ArrowRight(n - 1);
    return;
  }
  ArrowRight(n);
}

void Position(int32_t row, int32_t column) {
  EditUndo::ClearUndo();
  row = std::max(0, std::min(row, EditState::WindowHeight + 1));
  const int32_t count = EditUtility::LineCount();
  int32_t line = EditState::FirstLine + row - 1;
  line = std::max(1, std::min(line, std::max(count, 1)));
  const int32_t length = line > count ? 0 : EditUtility::LineLength(line);
  column = std::max(1, std::min(column + EditState::FirstColumn, length + 1));
  // A scroll margin of 0 keeps the window still when the position is in one of its outer rows.
  EditDisplay::DoMoveCursor(line, column, 0);
}

// ---------------------------------------------------------------------------
// Selection.

void Select(int32_t) {
  EditUndo::ClearUndo();
  if (EditState::SelectActive) {
    Msg("Select range already active.");
    return;
  }
  // Only the fixed end is stored. The other end is the cursor, so later moves grow or shrink the
  // selection.
  EditState::SelectLine = EditState::CursorLine;
  EditState::SelectColumn = EditState::CursorColumn;
  EditState::SelectActive = true;
}

void Reset(int32_t) {
  EditUndo::ClearUndo();
  if (!EditState::SelectActive) return;
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  EditState::SelectActive = false;
  // The flag is already off, so the rows are drawn without highlight. The range runs to the start
  // of the line behind the selection, which covers the whole of its last line.
  EditDisplay::Redraw(l1, c1, l2 + 1, 1);
}

// ---------------------------------------------------------------------------
// Deleting.

void DeleteChar(int32_t n) {
  if (!HasBuffer()) return;
  int32_t line, column;
  EditUtility::CharsForward(Steps(n), line, column);
  if (line == EditState::CursorLine && column == EditState::CursorColumn) return;
  // Only the last character passed over is kept for UndeleteChar: deleting 3 from "abc" keeps "c".
  // Arriving at column 1 of a later line means that this last one was a line end, which is kept as
  // a flag with an empty text.
  if (column == 1 && line > EditState::CursorLine) {
    EditState::DeletedChar[0] = 0;
    EditState::DeletedCharCR = true;
  } else {
    EditState::DeletedChar[0] = EditUtility::CharAt(line, column - 1);
    EditState::DeletedChar[1] = 0;
    EditState::DeletedCharCR = false;
  }
  DeleteTo(line, column);
}

void Rubout(int32_t n) {
  if (!HasBuffer()) return;
  int32_t line, column;
  EditUtility::CharsBackward(Steps(n), line, column);
  if (line == EditState::CursorLine && column == EditState::CursorColumn) return;
  // The position reached is that of the farthest deleted character, and this is the one kept:
  // rubbing out "abc" keeps "a". A column behind the line's text means that a line end was removed
  // there.
  if (column > EditUtility::LineLength(line)) {
    EditState::DeletedChar[0] = 0;
    EditState::DeletedCharCR = true;
  } else {
    EditState::DeletedChar[0] = EditUtility::CharAt(line, column);
    EditState::DeletedChar[1] = 0;
    EditState::DeletedCharCR = false;
  }
  DeleteTo(line, column);
}

void DeleteWord(int32_t n) {
  if (!HasBuffer()) return;
  int32_t line, column, start;
  EditUtility::WordsForward(Steps(n), line, column, start);
  if (line == EditState::CursorLine && column == EditState::CursorColumn) return;
  // As in DeleteChar, stopping at the start of a later line means the last step crossed a line
  // end. Otherwise start tells where the last word began, and only that word is kept.
  if (column == 1 && line > EditState::CursorLine) {
    EditState::DeletedWord[0] = 0;
    EditState::DeletedWordCR = true;
  } else {
    LinePart(line, start, column, EditState::DeletedWord);
    EditState::DeletedWordCR = false;
  }
  DeleteTo(line, column);
}

void DeletePrevWord(int32_t n) {
  if (!HasBuffer()) return;
  int32_t line, column, end;
  EditUtility::WordsBackward(Steps(n), line, column, end);
  if (line == EditState::CursorLine && column == EditState::CursorColumn) return;
  // An empty range between the position reached and the word's end means the last step went over a
  // line end instead of a word.
  if (end == column) {
    EditState::DeletedWord[0] = 0;
    EditState::DeletedWordCR = true;
  } else {
    LinePart(line, column, end, EditState::DeletedWord);
    EditState::DeletedWordCR = false;
  }
  DeleteTo(line, column);
}

void DeleteLine(int32_t n) {
  if (!HasBuffer()) return;
  const int32_t count = EditUtility::LineCount();
  const int32_t cl = EditState::CursorLine;
  // Behind the last line there is nothing to delete, and the previously deleted line stays
  // available.
  if (cl > count) return;
  const int64_t target = static_cast<int64_t>(cl) + Steps(n);
  int32_t line, column;
  // With too few lines left, the deletion stops at the end of the text and the kept line has no
  // line end of its own.
  if (target > count) {
    line = count;
    column = EditUtility::LineLength(count) + 1;
    LineFrom(line, line == cl ? EditState::CursorColumn : 1, EditState::DeletedLine);
    EditState::DeletedLineCR = false;
  } else {
    line = static_cast<int32_t>(target);
    column = 1;
    LineFrom(line - 1, line - 1 == cl ? EditState::CursorColumn : 1, EditState::DeletedLine);
    EditState::DeletedLineCR = true;
  }
  DeleteTo(line, column);
}

void DeleteEOL(int32_t n) {
  if (!HasBuffer()) return;
  const int32_t count = EditUtility::LineCount();
  int32_t line = EditState::CursorLine, column = EditState::CursorColumn;
  if (line > count) return;
  bool crossed = false;
  // Each step either runs to the line's end or, when already there, crosses to the next line, and
  // crossed remembers which the last step did. From column 3 of a 10-character line, n = 1 stops
  // at column 11, n = 2 at column 1 of the next line, and n = 3 at that line's end.
  for (int32_t i = Steps(n); i > 0; --i) {
    const int32_t length = EditUtility::LineLength(line);
    if (column <= length) {
      column = length + 1;
      crossed = false;
    } else if (line < count) {
      ++line;
      column = 1;
      crossed = true;
    } else {
      break;
    }
  }
  if (crossed) {
    EditState::DeletedLine[0] = 0;
    EditState::DeletedLineCR = true;
  } else {
    // The last step ended at a line's end, so the kept text is that line's part: from the cursor
    // when it is the cursor's line, otherwise from its start.
    LineFrom(line, line == EditState::CursorLine ? EditState::CursorColumn : 1, EditState::DeletedLine);
    EditState::DeletedLineCR = false;
  }
  DeleteTo(line, column);
}

void DeleteBOL(int32_t n) {
  if (!HasBuffer()) return;
  int32_t line = (EditState::CursorColumn > 1 || EditState::CursorLine == 1) ? EditState::CursorLine
                                                                              : EditState::CursorLine - 1;
  line = std::max(1, line - (Steps(n) - 1));
  if (line == EditState::CursorLine) {
    LinePart(line, 1, EditState::CursorColumn, EditState::DeletedLine);
    EditState::DeletedLineCR = false;
  } else {
    // Once the deletion crosses lines, the topmost line is the one kept, together with its line
    // end.
    LineFrom(line, 1, EditState::DeletedLine);
    EditState::DeletedLineCR = true;
  }
  DeleteTo(line, 1);
}

// ---------------------------------------------------------------------------
// Undeleting and inserting.

namespace {

void Undelete(const char* text, bool lineEnd, int32_t n) {
  if (!HasBuffer()) return;
  // The record must be opened before the insertion changes the text. A kept line end makes each
  // copy a line of its own; without it the copies go side by side into the cursor line, and an
  // empty text inserts nothing.
  EditUndo::Store(EditUndo::kTyping);
  if (lineEnd) {
    InsertLines(n, Strings::CStr::Z(text));
  } else if (text[0] != 0) {
    InsertText(Times(n), Strings::CStr::Z(text));
  }
}

}  // namespace

void UndeleteChar(int32_t n) { Undelete(EditState::DeletedChar, EditState::DeletedCharCR, n); }
void UndeleteWord(int32_t n) { Undelete(EditState::DeletedWord, EditState::DeletedWordCR, n); }
void UndeleteLine(int32_t n) { Undelete(EditState::DeletedLine, EditState::DeletedLineCR, n); }

void InsertCharacter(char character, int32_t n) {
  if (!HasBuffer()) return;
  EditUndo::Store(EditUndo::kTyping);
  const char text[2] = {character, 0};
  InsertText(Times(n), text);
  EditDisplay::InsertionPoint();
}

void Return(int32_t n) {
  if (!HasBuffer()) return;
  EditUndo::Store(EditUndo::kTyping);
  // An empty text followed by a line end splits the line at the cursor n times.
  InsertLines(n, "");
  EditDisplay::InsertionPoint();
}

void OpenLine(int32_t n) {
  if (!HasBuffer()) return;
  EditUndo::Store(EditUndo::kTyping);
  const int32_t count = EditUtility::LineCount();
  // The cursor is noted because, unlike after Return, it has to end up in front of the new lines.
  const int32_t line = EditState::CursorLine, column = EditState::CursorColumn;
  InsertLines(n, "");
  // Lines dropped at the maximum moved the text up.
  const int32_t shift = count + Times(n) - EditUtility::LineCount();
  EditDisplay::MoveCursor(std::max(line - shift, 1), line - shift >= 1 ? column : 1);
}

void SpecialInsert(int32_t n) {
  // The count is the character code here, brought into 0 to 255. The % operator keeps the sign, so
  // 256 is added and the remainder taken again: 321 gives 65 and -1 gives 255. Zero is refused
  // because it would end the text to insert.
  const int32_t code = ((n % 256) + 256) % 256;
  if (code == 0) {
    Msg("Illegal character value for Special Insert.");
    return;
  }
  InsertCharacter(static_cast<char>(code), 1);
}

int32_t TabBlanks(int32_t n, bool fixed) {
  const int32_t interval = std::max(EditState::TabInterval, 1);
  const int32_t column = EditState::CursorColumn;
  const int32_t length =
      EditState::CursorLine <= EditUtility::LineCount() ? EditUtility::LineLength(EditState::CursorLine) : 0;
  // Blanks to the count-th tab stop. With interval 8 and column 3 the first stop needs 8 - 2 = 6
  // blanks, reaching column 9, and a count of 3 needs 6 + 16 = 22. Only whole intervals that still
  // fit in the line are added, and 0 means that not even the first stop fits.
  auto fixedCount = [&](int32_t count) {
    const int32_t first = interval - (column - 1) % interval;
    if (length + first > kMaxLine) return 0;
    const int32_t further = std::min(std::max(count, 1) - 1, (kMaxLine - length - first) / interval);
    return first + further * interval;
  };
  if (fixed) return fixedCount(n);
  const int32_t above = EditState::CursorLine - 1;
  // Aligned tabs go under the next word of the line above: the rest of the current word is
  // skipped, then the blanks behind it. With "ab  cd" above and the cursor in column 1, the scan
  // stops at column 5 and gives 4 blanks. Without such a word, one fixed tab is used.
  if (above >= 1 && above <= EditUtility::LineCount() && EditUtility::LineLength(above) > 1) {
    char text[kMaxLine + 1];
    const int32_t n2 = EditUtility::ReadLine(above, text);
    int32_t c = column;
    while (c <= n2 && text[c - 1] != ' ') ++c;
    while (c <= n2 && text[c - 1] == ' ') ++c;
    if (c <= n2) return std::max(0, std::min(c - column, kMaxLine - length));
  }
  return fixedCount(1);
}

void HorizontalTab(int32_t n) {
  if (!HasBuffer()) return;
  const int32_t blanks = TabBlanks(n, EditState::FixHorizontalTab);
  // A full line leaves before the undo record is stored, so a tab that does nothing does not
  // replace the record.
  if (blanks <= 0) return;
  EditUndo::Store(EditUndo::kTyping);
  InsertText(blanks, " ");
  EditDisplay::InsertionPoint();
}

void ChangeCase(int32_t n) {
  if (!HasBuffer()) return;
  int32_t l1, c1, l2, c2;
  int32_t cursorLine = EditState::CursorLine, cursorColumn = EditState::CursorColumn;
  uint8_t kind;
  // The range comes from the selection, else from the search string when it stands at the cursor,
  // else from n characters in the current direction. The kind given to the undo record follows the
  // same choice.
  if (EditState::SelectActive) {
    EditUtility::GetSelectRange(l1, c1, l2, c2);
    kind = Before(EditState::SelectLine, EditState::SelectColumn, cursorLine, cursorColumn) ? EditUndo::kCaseForward
                                                                                           : EditUndo::kCaseSelection;
    EditState::SelectActive = false;
  } else if (EditUtility::AtString(EditState::SearchString)) {
    l1 = l2 = cursorLine;
    c1 = cursorColumn;
    c2 = cursorColumn + Strings::Length(EditState::SearchString);
    kind = EditUndo::kCaseSelection;
  } else if (EditState::Forward) {
    l1 = cursorLine;
    c1 = cursorColumn;
    EditUtility::CharsForward(Steps(n), l2, c2);
    cursorLine = l2;
    cursorColumn = c2;
    kind = EditUndo::kCaseForward;
  } else {
    // Going backward, the range includes the character at the cursor and the n - 1 before it. From
    // column 5 with n = 3 it covers columns 3 to 5, and the cursor ends in column 2, ready for a
    // repeat.
    EditUtility::CharsBackward(Steps(n) - 1, l1, c1);
    EditUtility::CharsForward(1, l2, c2);
    // One character before the range's start.
    const int32_t sl = EditState::CursorLine, sc = EditState::CursorColumn;
    // CharsBackward counts from the editor's cursor, so the cursor is moved to the range's start
    // for this call only and put back right after.
    EditState::CursorLine = l1;
    EditState::CursorColumn = c1;
    EditUtility::CharsBackward(1, cursorLine, cursorColumn);
    EditState::CursorLine = sl;
    EditState::CursorColumn = sc;
    kind = EditUndo::kCaseBackward;
  }
  if (!Before(l1, c1, l2, c2)) return;
  // The record is taken while the range still has its old case.
  EditUndo::StoreRange(kind, l1, c1, l2, c2);
  const char first = EditUtility::CharAt(l1, c1);
  // The first character decides for the whole range, so letters are not swapped one by one: "Hello
  // World" becomes "hello world" and "hELLO" becomes "HELLO". If it is not a letter from A to Z in
  // either case, nothing changes.
  const bool toLower = first >= 'A' && first <= 'Z';
  const bool toUpper = first >= 'a' && first <= 'z';
  if (toLower || toUpper) {
    char text[kMaxLine + 1];
    for (int32_t line = l1; line <= l2; ++line) {
      const int32_t len = EditUtility::ReadLine(line, text);
      const int32_t from = line == l1 ? c1 : 1;
      // The range's end is exclusive. When c2 is 1 the last line gives to = 0, and nothing in it
      // is touched.
      const int32_t to = line == l2 ? std::min(c2 - 1, len) : len;
      bool changed = false;
      for (int32_t c = from; c <= to; ++c) {
        char& ch = text[c - 1];
        // Capital and small letters are 32 apart in ASCII, as with 65 and 97 for A. Other
        // characters, accented letters included, stay as they are.
        if (toLower && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32), changed = true;
        if (toUpper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32), changed = true;
      }
      if (changed && !EditUtility::WriteLine(line, text, len)) Msg("Out of memory: line not stored");
    }
  }
  EditDisplay::Redraw(l1, c1, l2 + 1, 1);
  EditDisplay::MoveCursor(cursorLine, cursorColumn);
}

// ---------------------------------------------------------------------------
// Search and replace.

void Find(int32_t n) {
  char text[257];
  // The inquiry edits a copy that starts with the previous string, so leaving it early or with an
  // empty text keeps the old search string.
  Strings::Assign(text, EditState::SearchString);
  uint8_t code = 0, ch = 0, mods = 0;
  if (!EditDisplay::InquireText("Find: ", text, code, ch, mods)) return;
  if (text[0] == 0) return;
  Strings::Assign(EditState::SearchString, text);
  // The key that ended the input can also set the direction, which then stays in force for later
  // commands.
  if (code == kKeypad5) EditState::Forward = false;
  if (code == kKeypad4) EditState::Forward = true;
  FindNext(n);
}

void FindNext(int32_t n) {
  if (EditState::SearchString[0] == 0) {
    Msg("No search string");
    return;
  }
  if (EditState::DoSearchLine) {
    int32_t value = 0;
    if (WholeInteger(EditState::SearchString, value) && value > 0) {
      EditDisplay::MoveCursor(std::min(value, LastLine()), 1);
    } else {
      Msg("False line number");
    }
    EditUndo::ClearUndo();
    return;
  }
  n = Steps(n);
  int32_t found = 0;
  while (found < n && EditUtility::FindString(EditState::SearchString)) ++found;
  if (found < n) {
    Msg("Search string not found");
    // A failed search also stops a macro that is being played, so its remaining steps do not act
    // at the wrong place.
    if (EditState::TraceState == EditState::kTracePlaying) EditState::TraceState = EditState::kTraceIdle;
  }
  EditUndo::ClearUndo();
}

void FindSelection(int32_t n) {
  EditUndo::ClearUndo();
  if (!EditState::SelectActive || !HasBuffer()) {
    Msg("No select active ");
    return;
  }
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  char text[kMaxLine + 1];
  // A search string is limited to one line, so only the first line's part of a longer selection is
  // used. The large end column is cut to the line's length by LinePart.
  LinePart(l1, c1, l1 == l2 ? c2 : kMaxLine + 1, text);
  if (text[0] == 0) {
    Msg("Selection is empty");
    return;
  }
  Strings::Assign(EditState::SearchString, text);
  Reset(1);
  // The search starts from the selection's far end in the current direction, so that it does not
  // simply find the selected text again.
  if (EditState::Forward) {
    EditDisplay::MoveCursor(l2, c2);
  } else {
    EditDisplay::MoveCursor(l1, c1);
  }
  // The selected text must be searched for as text even when it looks like a number, so
  // line-number mode is off for this one search and restored afterwards.
  const bool lineSearch = EditState::DoSearchLine;
  EditState::DoSearchLine = false;
  FindNext(n);
  EditState::DoSearchLine = lineSearch;
}

void Replace(int32_t n) {
  EditUndo::ClearUndo();
  if (!HasBuffer()) return;
  n = Times(n);
  // With a selection, the count repeats the inserted paste text: the selection goes once and n
  // copies take its place.
  if (EditState::SelectActive) {
    RemoveSelection();
    BufferText::TextBuffer paste = FetchPaste();
    if (paste != nullptr) InsertBuffer(paste, n);
    return;
  }
  const int32_t length = Strings::Length(EditState::SearchString);
  // Without a selection, the count repeats the replacement itself, as long as the search string
  // stands at the cursor after the previous insertion. Without a paste buffer the found text is
  // still deleted.
  for (int32_t i = 0; i < n && EditUtility::AtString(EditState::SearchString); ++i) {
    EditDisplay::Delete(EditState::CursorLine, EditState::CursorColumn + length);
    BufferText::TextBuffer paste = FetchPaste();
    if (paste != nullptr) InsertBuffer(paste, 1);
  }
}

void Substitute(int32_t n) {
  EditUndo::ClearUndo();
  if (!EditUtility::AtString(EditState::SearchString)) return;
  n = Times(n);
  for (int32_t i = 0; i < n; ++i) {
    Replace(1);
    // The next match may follow directly at the cursor, so that is checked before searching on.
    // After the last round the cursor is left on the next match if there is one.
    if (!EditUtility::AtString(EditState::SearchString) && !EditUtility::FindString(EditState::SearchString)) break;
  }
}

// ---------------------------------------------------------------------------
// The paste buffer and named buffers.

void Cut(int32_t) {
  EditUndo::ClearUndo();
  if (!EditState::SelectActive) {
    Msg("No select active");
    return;
  }
  // The copy is made first; if it fails, the selection stays in the text.
  if (SelectionToNewPaste() == nullptr) return;
  ScrapUtil::PutPasteBuffer();
  RemoveSelection();
}

void Append(int32_t) {
  EditUndo::ClearUndo();
  if (!EditState::SelectActive) {
    Msg("No select range");
    return;
  }
  // Enter is used here where SelectionToNewPaste makes a new buffer, so that the selection is
  // added to the paste text.
  BufferText::TextBuffer paste = Buffer::Enter(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  if (paste == nullptr) return;
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  EditUtility::BufferWrite(paste, l1, c1, l2, c2);
  ScrapUtil::PutPasteBuffer();
  RemoveSelection();
}

void Paste(int32_t n) {
  EditUndo::ClearUndo();
  if (!HasBuffer()) return;
  BufferText::TextBuffer paste = FetchPaste();
  if (paste != nullptr) InsertBuffer(paste, n);
}

void CutToPaste(int32_t) {
  if (!EditState::SelectActive) {
    Msg("No select active");
    return;
  }
  // Differs from Cut in storing an undo record instead of clearing it. The record comes before the
  // selection and the text change.
  EditUndo::Store(EditUndo::kCut);
  if (SelectionToNewPaste() == nullptr) return;
  RemoveSelection();
  ScrapUtil::PutPasteBuffer();
}

void CopyToPaste(int32_t) {
  if (!EditState::SelectActive) {
    Msg("No select active");
    return;
  }
  // The text and the selection stay as they are; only the paste buffer is replaced.
  EditUndo::Store(EditUndo::kCopy);
  if (SelectionToNewPaste() == nullptr) return;
  ScrapUtil::PutPasteBuffer();
}

void CutThenPaste(int32_t n) {
  if (!HasBuffer()) return;
  // Inserts the paste text n times as Paste does, but stores an undo record where Paste clears it.
  // It removes no text, not even an active selection.
  EditUndo::Store(EditUndo::kPaste);
  BufferText::TextBuffer paste = FetchPaste();
  if (paste != nullptr) InsertBuffer(paste, n);
}

void Clear(int32_t) {
  EditUndo::Store(EditUndo::kClear);
  // The paste text is held both in the named buffer and in the scrap, so both are cleared.
  Buffer::NamedBuffer paste = Buffer::Lookup(ScrapUtil::kPasteBufferName);
  if (paste != nullptr) Buffer::Delete(paste);
  ScrapUtil::ClearScrap();
  Msg("Paste buffer cleared.");
}

void Read(int32_t n) {
  if (!HasBuffer()) return;
  char name[64];
  if (!AskBufferName("Read from buffer: ", name)) return;
  BufferText::TextBuffer source = Buffer::Lookup(name);
  // The edit buffer itself is refused as a source, since it would change while being read. The
  // undo record is stored only once the source is accepted.
  if (source == nullptr || Buffer::GetOrganization(source) != Buffer::OrgText || source == EditState::EditBuffer) {
    MsgWithName(NameRefused() ? kNameTooLong : "Could not open buffer: ", name);
    return;
  }
  EditUndo::Store(EditUndo::kTyping);
  InsertBuffer(source, n);
}

void Write(int32_t n) {
  EditUndo::ClearUndo();
  // Anchor and cursor at the same place count as no selection, so no buffer name is asked for and
  // no buffer is made.
  if (!EditState::SelectActive ||
      (EditState::SelectLine == EditState::CursorLine && EditState::SelectColumn == EditState::CursorColumn)) {
    Msg("No select range");
    return;
  }
  char name[64];
  if (!AskBufferName("Write to buffer: ", name)) return;
  BufferText::TextBuffer target = Buffer::Enter(name, Buffer::OrgText);
  if (target == nullptr || target == EditState::EditBuffer) {
    MsgWithName(NameRefused() ? kNameTooLong : "Could not create buffer: ", name);
    return;
  }
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  // The range is read once and written n times; the edit buffer was ruled out as target, so the
  // range stays valid throughout.
  for (int32_t i = Times(n); i > 0; --i) EditUtility::BufferWrite(target, l1, c1, l2, c2);
  EditState::SelectActive = false;
  EditDisplay::DrawDisplay();
}

// ---------------------------------------------------------------------------
// Display, undo and help.

void Rewrite(int32_t) {
  EditDisplay::NewDisplay();
  EditDisplay::PlaceCursor();
}

void Undo(int32_t) { EditUndo::DoUndo(); }

namespace {

const char* const kHelpLines[] = {
    "Editor Key Assignments:                   +--------+--------+--------+--------+",
    "                                          |        |  help  | fndnxt |  del l |",
    "Control/H  Beginning of line              |  gold  |        |        |        |",
    "Control/J  Delete previous word           |        | FndSel |  FIND  |  UND L |",
    "Control/U  Delete to beginning of line    +--------+--------+--------+--------+",
    "Control/W  Rewrite screen                 |  back  | section| append |  del w |",
    "                                          |        |        |        |        |",
    "GOLD C     Clear paste buffer             | no gold|  ----  | REPLACE|  UND W |",
    "GOLD D     Delete buffer                  +--------+--------+--------+--------+",
    "GOLD E     Set edit buffer                | advance| backup |   cut  |  del c |",
    "GOLD F     Find                           |        |        |        |        |",
    "GOLD L     Learn macro                    | BOTTOM |   TOP  |  PASTE |  UND C |",
    "GOLD M     toggle: one / Multi windows    +--------+--------+--------+--------+",
    "GOLD R     Read from a buffer             |  word  |   eol  |  char  |  enter |",
    "GOLD S     Stop learning macro            |        |        |        |        |",
    "GOLD T     Toggle: fix / align TAB        |CHNGCASE| DEL EOL| SPECINS|        |",
    "GOLD W     Write to a buffer              +-----------------+--------+        +",
    "GOLD X     Execute macro                  |      line       | select |        |",
    "F1         Paste line                     |                 |        |        |",
    "F2         Cut line                       |    OPEN LINE    |  RESET |  SUBS  |",
    "F3         Copy line                      +-----------------+--------+--------+",
    "  ",
    "Mouse:     single  click   position cursor and remove text selection",
    "           double  click   select word",
    "           triple  click   select line",
    "           shift + click   expand text selection",
    "           drag            expand text selection",
    "           click or drag   in first or last line will scroll screen up or down.",
};

constexpr int32_t kHelpLineCount = static_cast<int32_t>(sizeof kHelpLines / sizeof kHelpLines[0]);

void DrawHelp(ANSITerm::Terminal* term) {
  ANSITerm::SetSize(term);
  ANSITerm::SGR(term, 0);
  ANSITerm::EDc(term);
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(term, rows, columns);
  // Lines that do not fit in the window are left out rather than scrolling the first ones away.
  for (int32_t i = 0; i < kHelpLineCount && i < rows; ++i) {
    ANSITerm::CUP(term, i + 1, 2);
    ANSITerm::Write(term, Strings::CStr::Z(kHelpLines[i]));
  }
  // Row 16 holds the TAB toggle line, which starts in column 2. Its word "fix" begins 19
  // characters in, at column 21, and "align" 25 in, at column 27, so the active setting is written
  // over its own word in bold capitals.
  if (rows >= 16) {
    ANSITerm::SGR(term, 1);
    if (EditState::FixHorizontalTab) {
      ANSITerm::CUP(term, 16, 21);
      ANSITerm::Write(term, "FIX");
    } else {
      ANSITerm::CUP(term, 16, 27);
      ANSITerm::Write(term, "ALIGN");
    }
    ANSITerm::SGR(term, 0);
  }
  // While the message line is drawn, EditState describes the help window instead of the edit
  // window; both values are put back before returning.
  const int32_t width = EditState::WindowWidth;
  EditState::WindowWidth = columns;
  ANSITerm::Terminal* saved = EditState::Console;
  EditState::Console = term;
  ANSITerm::StartMessage(term);
  ANSITerm::SGR(term, 1);
  ANSITerm::Write(term, " Strike any key or click the mouse to continue... ");
  ANSITerm::EndMessage(term);
  EditState::Console = saved;
  EditState::WindowWidth = width;
  ANSITerm::Update(term);
}

}  // namespace

void Help(int32_t) {
  ANSITerm::CursorHide(EditState::Console);
  EditDisplay::MessageClear();
  EditUtility::SaveEditState();
  // The oversized rectangle is clipped to the active screen and so becomes its bounds. The window
  // is then placed slightly inside the top left corner and made at most 576 by 424, less on a
  // small screen.
  ToolkitTypes::Rect r{-32000, -32000, 32000, 32000};
  ModWindow::ClipToActiveScreen(r);
  ModWindow::WindowParameters p;
  p.top = static_cast<int16_t>(r.top + 10);
  p.left = static_cast<int16_t>(r.left + 12);
  p.bottom = static_cast<int16_t>(std::min<int32_t>(r.bottom, p.top + 424));
  p.right = static_cast<int16_t>(std::min<int32_t>(r.right, p.left + 576));
  p.fontNumber = 22;
  p.fontSize = 10;
  Graphics::GraphicsWindow* window = ModWindow::Create(0, p, 1, "Editor Key Assignment", true, true, true);
  if (window == nullptr) return;
  ANSITerm::Terminal* term = ANSITerm::Create(false, window);
  if (term == nullptr) {
    ModWindow::Remove(window);
    return;
  }
  ToolkitWindows::SetWRefCon(ModWindow::GetMacWindow(window), reinterpret_cast<intptr_t>(term));
  ANSITerm::Terminal* savedConsole = EditState::Console;
  // The window sizes are saved along with the console because they belong to the edit window and
  // must be the same again once the help is closed.
  const int32_t height = EditState::WindowHeight, width = EditState::WindowWidth, band = EditState::WindowBandSize;
  const int32_t shape = Mouse::GetCursorShape();
  Mouse::SetArrowCursor();
  EditState::Console = term;
  DrawHelp(term);
  for (;;) {
    uint8_t code = 0, ch = 0, mods = 0;
    if (!ANSITerm::NextEvent(term, code, ch, mods)) {
      // Nothing more can come on the headless backend.
      if (ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0) break;
      continue;
    }
    // These codes do not close the help, and code 54 draws it again. Any other code ends the loop
    // and is used up here, so the key does not also act as an editor command.
    if (code == 0 || code == 1 || code == 52 || code == 53) continue;
    if (code == 54) {
      DrawHelp(term);
      continue;
    }
    break;
  }
  Mouse::SetCursorShape(shape);
  // The editor's console is back in place before the help terminal is closed, so no later drawing
  // goes to a closed one. The terminal is closed before the window it was created in is removed.
  EditState::Console = savedConsole;
  EditState::WindowHeight = height;
  EditState::WindowWidth = width;
  EditState::WindowBandSize = band;
  ANSITerm::Close(term);
  ModWindow::Remove(window);
  EditUtility::SetupBuffer(EditState::EditBuffer, true, false, true);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // The flag is set before the other modules are initialised, so a call that comes back here
  // during that time returns at once instead of recursing.
  done = true;
  ANSITerm::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  EditDisplay::ModuleInit();
  EditState::ModuleInit();
  EditUndo::ModuleInit();
  EditUtility::ModuleInit();
  ModWindow::ModuleInit();
  Mouse::ModuleInit();
  ScrapUtil::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace EditKeys
