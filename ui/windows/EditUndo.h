// EditUndo: the editor's single-level undo, whose own undo is again
// possible.
//
// Commands record what they are about to change; the record lives in the
// text buffer "Edit.Undo1" and belongs to one edit buffer. Consecutive
// typing accumulates in one record, and so do consecutive deletions; any
// other recorded action, and every command that forgets the record, ends
// the accumulation. Undoing puts the record's text back (selected) and
// keeps what it took out, so that a second undo returns to the state
// before the first. The Edit menu's first item shows what can be undone.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/BufferText.h"
#include "base/Strings.h"

namespace EditUndo {

// Undo kinds (UndoMode values and requests to the storing procedures).
enum : uint8_t {
  kNothing = 0,
  kTyping = 1,
  kPaste = 2,
  kCopy = 3,
  kCut = 4,
  kClear = 5,
  kCaseForward = 6,
  kCaseSelection = 7,
  kCaseBackward = 8,
  kDelete = 9,
  kDeleteBackward = 10,  // request: text removed before the cursor
  kDeleteForward = 11,   // request: text removed after the cursor
  kLastUndo = 12,
};

inline constexpr char kRecordName[] = "Edit.Undo1";
inline constexpr char kScratchName[] = "Edit.Undo2";

extern uint8_t UndoMode;
extern BufferText::TextBuffer UndoOwner;
extern int32_t UndoStartLine, UndoStartColumn;

// Start position (1, 1), no owner, mode 0.
void Initialize();
// Forgets the record (mode 0).
void ClearUndo();
// Prepares the record before a command changes the text: typing, paste,
// selection deletion, copy, cut, clear; any other kind forgets it.
void Store(uint8_t kind);
// Change case (6 to 8): records the range's text. Deletion (10, 11): adds
// the text between the two positions to the deletion record.
void StoreRange(uint8_t kind, int32_t line1, int32_t column1, int32_t line2, int32_t column2);
// Deletion (10, 11): adds a removed piece: the text, a line end (lineEnd) or
// the text with a line end (wholeLine: text first for 10, line end first
// for 11).
void StoreString(uint8_t kind, Strings::CStr text, bool lineEnd, bool wholeLine);
// Deletes the selection as an undoable deletion.
void DeleteSelection();
// Performs the pending undo.
void DoUndo();
// The first `count` lines of the current buffer were dropped (a buffer at
// its maximum line count making room): the record's start position moves
// up with the text, to (1, 1) when it lay in the dropped lines.
void LinesDropped(int32_t count);
// The Edit menu text of a mode.
const char* MenuText(uint8_t mode);

void ModuleInit();

}  // namespace EditUndo
