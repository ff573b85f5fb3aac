// EditKeys: the keypad editor's commands.
//
// Each command works on the current edit buffer (EditState) with a repeat
// count n, changes the text through EditUtility, redraws through
// EditDisplay and records what can be undone through EditUndo. Counts below
// 1 act as 1 (the moves, deletions and insertions repeat at least once) and
// every position a command computes is kept within the text. Problems are
// one-line messages in the edit window. Main thread only.
#pragma once

#include <cstdint>

namespace EditKeys {

// Moves.
void SetForward(int32_t n);
void SetBackwards(int32_t n);
void Char(int32_t n);
void Word(int32_t n);
void EOL(int32_t n);
void ToNextLine(int32_t n);
void Section(int32_t n);
void Top(int32_t n);
void Bottom(int32_t n);
void MoveToBOL(int32_t n);
void ArrowUp(int32_t n);
void ArrowDown(int32_t n);
void ArrowLeft(int32_t n);
void ArrowRight(int32_t n);
void MoveUp(int32_t n);
void MoveDown(int32_t n);
void MoveLeft(int32_t n);
void MoveRight(int32_t n);
// Cursor to the line at min(desired column, line length + 1, first column +
// window width); the desired column stays.
void MoveUpOrDown(int32_t line);
// Cursor to a window cell (mouse), the row limited to 0 .. height + 1.
void Position(int32_t row, int32_t column);

// Selection.
void Select(int32_t n);
void Reset(int32_t n);

// Deleting and undeleting.
void DeleteChar(int32_t n);
void Rubout(int32_t n);
void DeleteWord(int32_t n);
void DeletePrevWord(int32_t n);
void DeleteLine(int32_t n);
void DeleteEOL(int32_t n);
void DeleteBOL(int32_t n);
void UndeleteChar(int32_t n);
void UndeleteWord(int32_t n);
void UndeleteLine(int32_t n);

// Inserting.
void InsertCharacter(char character, int32_t n);
void Return(int32_t n);
void OpenLine(int32_t n);
void SpecialInsert(int32_t n);
void HorizontalTab(int32_t n);
void ChangeCase(int32_t n);

// Search and replace.
void Find(int32_t n);
void FindNext(int32_t n);
void FindSelection(int32_t n);
void Replace(int32_t n);
void Substitute(int32_t n);

// The paste buffer "Edit.Paste" and named buffers.
void Cut(int32_t n);
void Append(int32_t n);
void Paste(int32_t n);
void CutToPaste(int32_t n);
void CopyToPaste(int32_t n);
void CutThenPaste(int32_t n);
void Clear(int32_t n);
void Read(int32_t n);
void Write(int32_t n);

// Display, undo and help.
void Rewrite(int32_t n);
void Undo(int32_t n);
void Help(int32_t n);
// The number of blanks TAB inserts at the cursor with count n in the given
// mode (exposed for tests).
int32_t TabBlanks(int32_t n, bool fixed);

void ModuleInit();

}  // namespace EditKeys
