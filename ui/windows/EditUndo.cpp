/*
 * Keeps one pending undo step: its kind, the buffer it belongs to, a start position and a record
 * buffer holding the text to put back. Store, StoreRange and StoreString fill the record and set
 * the kind. DoUndo moves the text between the start position and the cursor into a scratch buffer,
 * reads the record in at that place and then renames the scratch buffer to be the new record,
 * which is how an undo can itself be undone. Copy, cut and clear work by renaming the paste buffer
 * instead of copying text.
 */
#include "ui/windows/EditUndo.h"

#include <algorithm>
#include <cstring>

#include "base/Buffer.h"
#include "ui/windows/EditMenus.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"

namespace EditUndo {

uint8_t UndoMode = kNothing;
BufferText::TextBuffer UndoOwner = nullptr;
int32_t UndoStartLine = 1, UndoStartColumn = 1;

namespace {

using BufferText::TextBuffer;

// Record lines may grow past 256 characters when removed pieces of joined
// lines accumulate; they are handled up to this length.
constexpr int32_t kRecordLine = 1024;

bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// Menu text and mode change together, and only when the mode differs, so a run of typing updates
// the menu once. Assigning UndoMode directly leaves the menu as it was.
void SetMode(uint8_t mode) {
  if (mode == UndoMode) return;
  EditMenus::SetUndoText(Strings::CStr::Z(MenuText(mode)));
  UndoMode = mode;
}

TextBuffer Record() { return Buffer::Lookup(kRecordName); }

TextBuffer NewText(const char* name) { return Buffer::Create(Strings::CStr::Z(name), Buffer::OrgText); }

void DeleteNamed(const char* name) {
  Buffer::NamedBuffer b = Buffer::Lookup(Strings::CStr::Z(name));
  if (b != nullptr) Buffer::Delete(b);
}

void RenameNamed(const char* from, const char* to) {
  Buffer::NamedBuffer b = Buffer::Lookup(Strings::CStr::Z(from));
  if (b != nullptr) Buffer::Rename(b, Strings::CStr::Z(to));
}

// Returns the number of characters delivered, at most 1024. Callers join lines by this count and
// not by the terminator.
int32_t GetRecordLine(TextBuffer tb, int32_t line, char (&text)[kRecordLine + 1]) {
  BufferText::Get(tb, line, Strings::Str(text, kRecordLine));
  text[kRecordLine] = 0;
  return std::min(BufferText::RecordLength(tb, line), kRecordLine);
}

void PutRecordLine(TextBuffer tb, int32_t line, const char* text, int32_t length) {
  char copy[kRecordLine + 1];
  length = std::max(0, std::min(length, kRecordLine));
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  // The record holds the line; only an exhausted buffer fails, and the line
  // then keeps its earlier text.
  (void)BufferText::Replace(tb, line, Strings::CStr(copy, kRecordLine + 1));
}

// Adds a removed text, given as k lines (joined by line ends), to the
// deletion record: at its end for text removed after the cursor, at its
// front for text removed before it.
template <typename GetPiece>
void AddToRecord(uint8_t kind, int32_t k, GetPiece get) {
  EditDisplay::InsertionPoint();
  TextBuffer record = Record();
  // A deletion joins the existing record only if the last recorded action was a deletion in this
  // same buffer and the record has a line to join to. A selection deleted through Store(kDelete)
  // satisfies this too, so deletions that follow it add to its text.
  if (!(UndoMode == kDelete && UndoOwner == EditState::EditBuffer && record != nullptr &&
        BufferText::RecordCount(record) > 0)) {
    record = NewText(kRecordName);
    if (record == nullptr) return;
    // The first piece is joined to an existing line, so a new record starts with one empty line.
    // If that line cannot be made, owner and mode keep their earlier values.
    BufferText::Append(record, "");
    if (BufferText::RecordCount(record) != 1) return;
    UndoOwner = EditState::EditBuffer;
    SetMode(kDelete);
  }
  if (k <= 0) return;
  char piece[kRecordLine + 1];
  char line[kRecordLine + 1];
  char joined[2 * kRecordLine + 1];
  if (kind == kDeleteForward) {
    // Text removed after the cursor follows what is already recorded: piece 1 continues the last
    // record line and the other pieces become lines of their own. With "ab" recorded, removing a
    // line end and then "cd" gives the pieces "" and "cd", and the record becomes "ab", "cd".
    const int32_t last = BufferText::RecordCount(record);
    const int32_t n = GetRecordLine(record, last, line);
    get(1, piece);
    const int32_t p = static_cast<int32_t>(std::strlen(piece));
    std::memcpy(joined, line, static_cast<size_t>(n));
    std::memcpy(joined + n, piece, static_cast<size_t>(p));
    PutRecordLine(record, last, joined, n + p);
    for (int32_t i = 2; i <= k; ++i) {
      get(i, piece);
      BufferText::Append(record, Strings::CStr(piece, kRecordLine + 1));
    }
  } else {
    const int32_t n = GetRecordLine(record, 1, line);
    get(k, piece);
    const int32_t p = static_cast<int32_t>(std::strlen(piece));
    std::memcpy(joined, piece, static_cast<size_t>(p));
    std::memcpy(joined + p, line, static_cast<size_t>(n));
    PutRecordLine(record, 1, joined, n + p);
    if (k > 1 && BufferText::Insert(record, 1, k - 1)) {
      for (int32_t i = 1; i < k; ++i) {
        get(i, piece);
        PutRecordLine(record, i, piece, static_cast<int32_t>(std::strlen(piece)));
      }
    }
  }
}

}  // namespace

const char* MenuText(uint8_t mode) {
  switch (mode) {
    case kTyping: return "Undo Typing";
    case kPaste: return "Undo Paste";
    case kCopy: return "Undo Copy";
    case kCut: return "Undo Cut";
    case kClear: return "Undo Clear";
    case kCaseForward:
    case kCaseSelection:
    case kCaseBackward: return "Undo Change Case";
    case kDelete: return "Undo Delete";
    case kLastUndo: return "Undo last Undo";
    default: return "Can't Undo";
  }
}

// Sets the mode without going through SetMode, so the menu is not touched.
void Initialize() {
  UndoStartLine = 1;
  UndoStartColumn = 1;
  UndoOwner = nullptr;
  UndoMode = kNothing;
}

// Only the mode is reset. The record buffer and its owner stay, but with kNothing neither DoUndo
// nor the accumulation of deletions uses them.
void ClearUndo() { SetMode(kNothing); }

void Store(uint8_t kind) {
  EditDisplay::InsertionPoint();
  switch (kind) {
    case kTyping:
    case kPaste:
    case kDelete: {
      // Typing extends the running record only while the last action was typing in the same
      // buffer. The start position then stays where the run began, so one undo takes out the whole
      // run.
      const bool continues = kind == kTyping && UndoMode == kTyping && UndoOwner == EditState::EditBuffer &&
                             Record() != nullptr;
      TextBuffer record = Record();
      if (!continues) {
        record = NewText(kRecordName);
        if (record == nullptr) return;
        UndoStartLine = EditState::CursorLine;
        UndoStartColumn = EditState::CursorColumn;
      }
      if (EditState::SelectActive) {
        int32_t l1, c1, l2, c2;
        EditUtility::GetSelectRange(l1, c1, l2, c2);
        // The selected text must be recorded before it is deleted. For typing and paste this makes
        // undo bring back the text that was replaced. The start position is read again afterwards,
        // from where the deletion left the cursor.
        EditUtility::BufferWrite(record, l1, c1, l2, c2);
        EditState::SelectActive = false;
        EditDisplay::MoveCursor(l2, c2);
        EditDisplay::Delete(l1, c1);
        UndoStartLine = EditState::CursorLine;
        UndoStartColumn = EditState::CursorColumn;
      } else if (kind == kPaste) {
        UndoStartLine = EditState::CursorLine;
        UndoStartColumn = EditState::CursorColumn;
      }
      UndoOwner = EditState::EditBuffer;
      SetMode(kind);
      break;
    }
    case kCopy:
    case kCut:
    case kClear:
      UndoOwner = EditState::EditBuffer;
      // The old record has to go first to free its name. The present paste buffer then becomes the
      // record, so this must run before the command fills a new paste buffer.
      DeleteNamed(kRecordName);
      RenameNamed(ScrapUtil::kPasteBufferName, kRecordName);
      SetMode(kind);
      break;
    default:
      ClearUndo();
      break;
  }
}

void StoreRange(uint8_t kind, int32_t line1, int32_t column1, int32_t line2, int32_t column2) {
  EditDisplay::InsertionPoint();
  // The two positions may come in either order; from here on the first is the earlier one.
  if (Before(line2, column2, line1, column1)) {
    std::swap(line1, line2);
    std::swap(column1, column2);
  }
  if (kind >= kCaseForward && kind <= kCaseBackward) {
    TextBuffer record = NewText(kRecordName);
    if (record == nullptr) return;
    EditUtility::BufferWrite(record, line1, column1, line2, column2);
    UndoOwner = EditState::EditBuffer;
    SetMode(kind);
    // Only one end of the range is kept, and DoUndo takes the cursor as the other. A forward
    // change keeps the front end; the other two kinds keep the back end.
    if (kind == kCaseForward) {
      UndoStartLine = line1;
      UndoStartColumn = column1;
    } else {
      UndoStartLine = line2;
      UndoStartColumn = column2;
    }
    return;
  }
  if (kind != kDeleteBackward && kind != kDeleteForward) return;
  const int32_t count = EditUtility::LineCount();
  auto get = [&](int32_t i, char (&out)[kRecordLine + 1]) {
    const int32_t line = line1 + i - 1;
    char text[EditState::kMaxLine + 1] = {};
    const int32_t n = line <= count ? EditUtility::ReadLine(line, text) : 0;
    const int32_t from = line == line1 ? std::max(column1, 1) : 1;
    const int32_t to = line == line2 ? std::min(column2 - 1, n) : n;
    int32_t len = 0;
    if (to >= from) {
      len = to - from + 1;
      std::memcpy(out, text + from - 1, static_cast<size_t>(len));
    }
    out[len] = 0;
  };
  AddToRecord(kind, line2 - line1 + 1, get);
}

void StoreString(uint8_t kind, Strings::CStr text, bool lineEnd, bool wholeLine) {
  if (kind != kDeleteBackward && kind != kDeleteForward) return;
  char piece[EditState::kMaxLine + 1];
  Strings::Assign(piece, text);
  // The removed text as lines: the text, a line end, or both in the order
  // they stood.
  int32_t k = 1;
  int32_t textIndex = 1;
  // Two pieces stand for one line end between them. A whole line removed backward is text, then
  // "", and forward it is "", then text. For a bare line end textIndex 0 matches no piece, so both
  // are empty. wholeLine takes precedence over lineEnd.
  if (wholeLine) {
    k = 2;
    textIndex = kind == kDeleteBackward ? 1 : 2;
  } else if (lineEnd) {
    k = 2;
    textIndex = 0;
  }
  auto get = [&](int32_t i, char (&out)[kRecordLine + 1]) {
    if (i == textIndex) {
      Strings::Assign(out, piece);
    } else {
      out[0] = 0;
    }
  };
  AddToRecord(kind, k, get);
}

void DeleteSelection() {
  if (!EditState::SelectActive) return;
  // An active selection of no length has nothing to delete, so it is switched off and the pending
  // undo forgotten.
  if (EditState::SelectLine == EditState::CursorLine && EditState::SelectColumn == EditState::CursorColumn) {
    EditState::SelectActive = false;
    ClearUndo();
    return;
  }
  Store(kDelete);
}

void DoUndo() {
  EditDisplay::InsertionPoint();
  // The start position means something only in the buffer it was recorded in, so in another buffer
  // the undo is dropped.
  if (UndoOwner != EditState::EditBuffer || EditState::EditBuffer == nullptr) {
    ClearUndo();
    return;
  }
  bool takeOut = false;
  switch (UndoMode) {
    case kTyping:
    case kPaste:
      if (EditState::SelectActive) {
        ClearUndo();
        return;
      }
      // The inserted text is taken to reach from the start position to the cursor. With the cursor
      // at or before the start nothing is taken out and the record is only put back.
      takeOut = Before(UndoStartLine, UndoStartColumn, EditState::CursorLine, EditState::CursorColumn);
      break;
    case kCopy:
    case kClear:
      // Swaps the paste buffer and the record in three renames through the scratch name. The edit
      // text itself is not changed.
      RenameNamed(ScrapUtil::kPasteBufferName, kScratchName);
      RenameNamed(kRecordName, ScrapUtil::kPasteBufferName);
      RenameNamed(kScratchName, kRecordName);
      ClearUndo();
      return;
    case kCut: {
      ClearUndo();
      TextBuffer paste = Buffer::Lookup(ScrapUtil::kPasteBufferName);
      // A buffer that filled up since the cut gives up its first lines, as
      // for any insertion, before the text goes back.
      if (paste != nullptr) EditUtility::MakeRoom(BufferText::RecordCount(paste) - 1);
      // The anchor is set after MakeRoom, which may have moved the cursor up, and before
      // BufferRead, which moves it behind the restored text. The restored text is thus selected.
      EditState::SelectLine = EditState::CursorLine;
      EditState::SelectColumn = EditState::CursorColumn;
      EditState::SelectActive = true;
      if (paste != nullptr) {
        if (!EditUtility::BufferRead(paste)) EditDisplay::Message("Text could not be restored");
        EditDisplay::DrawDisplay();
        EditDisplay::InsertionPoint();
      }
      DeleteNamed(kRecordName);
      RenameNamed(ScrapUtil::kPasteBufferName, kRecordName);
      return;
    }
    case kCaseForward:
    case kCaseSelection:
    case kCaseBackward: {
      if (UndoMode == kCaseBackward) {
        int32_t l, c;
        EditUtility::CharsForward(1, l, c);
        EditState::CursorLine = l;
        EditState::CursorColumn = c;
      }
      int32_t l1 = UndoStartLine, c1 = UndoStartColumn, l2 = EditState::CursorLine, c2 = EditState::CursorColumn;
      if (Before(l2, c2, l1, c1)) {
        std::swap(l1, l2);
        std::swap(c1, c2);
      }
      UndoStartLine = l1;
      UndoStartColumn = c1;
      // The cursor is put at the later end, since the removal below runs from the cursor back to
      // the start position.
      EditState::CursorLine = l2;
      EditState::CursorColumn = c2;
      takeOut = Before(l1, c1, l2, c2);
      break;
    }
    case kDelete:
      // A deletion left nothing in the text to take out. The scratch buffer stays empty, and the
      // record goes in at the cursor.
      UndoStartLine = EditState::CursorLine;
      UndoStartColumn = EditState::CursorColumn;
      break;
    case kLastUndo:
      if (EditState::SelectActive &&
          (EditState::SelectLine != EditState::CursorLine || EditState::SelectColumn != EditState::CursorColumn)) {
        // The previous undo left its restored text selected, so the selection is what must come
        // out again.
        int32_t l1, c1, l2, c2;
        EditUtility::GetSelectRange(l1, c1, l2, c2);
        UndoStartLine = l1;
        UndoStartColumn = c1;
        EditState::CursorLine = l2;
        EditState::CursorColumn = c2;
        takeOut = true;
      } else {
        UndoStartLine = EditState::CursorLine;
        UndoStartColumn = EditState::CursorColumn;
      }
      break;
    default:
      ClearUndo();
      return;
  }
  EditState::SelectActive = false;
  TextBuffer scratch = NewText(kScratchName);
  if (scratch == nullptr) {
    ClearUndo();
    return;
  }
  if (takeOut) {
    EditUtility::BufferWrite(scratch, UndoStartLine, UndoStartColumn, EditState::CursorLine,
                             EditState::CursorColumn);
    EditDisplay::Delete(UndoStartLine, UndoStartColumn);
  }
  UndoStartLine = EditState::CursorLine;
  UndoStartColumn = EditState::CursorColumn;
  TextBuffer record = Record();
  if (record != nullptr) {
    const int32_t lines = BufferText::RecordCount(record);
    if (lines > 1) {
      // Putting back n record lines adds n - 1 line ends, hence the room asked for. If lines were
      // dropped the cursor has moved, and the start position must follow it.
      const int32_t dropped = EditUtility::MakeRoom(lines - 1);
      if (dropped > 0) {
        UndoStartLine = EditState::CursorLine;
        UndoStartColumn = EditState::CursorColumn;
      }
    }
    if (!EditUtility::BufferRead(record)) EditDisplay::Message("Text could not be restored");
    // The record is deleted after its text is read and before the rename, which needs the name
    // free.
    Buffer::Delete(record);
  }
  RenameNamed(kScratchName, kRecordName);
  SetMode(kLastUndo);
  EditState::SelectLine = UndoStartLine;
  EditState::SelectColumn = UndoStartColumn;
  EditState::SelectActive =
      UndoStartLine != EditState::CursorLine || UndoStartColumn != EditState::CursorColumn;
  EditDisplay::DrawDisplay();
  EditDisplay::InsertionPoint();
}

void LinesDropped(int32_t count) {
  if (count <= 0 || UndoOwner != EditState::EditBuffer) return;
  if (UndoStartLine <= count) {
    UndoStartLine = 1;
    UndoStartColumn = 1;
  } else {
    UndoStartLine -= count;
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module whose own initialization leads back here returns at
  // once.
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  EditDisplay::ModuleInit();
  EditMenus::ModuleInit();
  EditState::ModuleInit();
  EditUtility::ModuleInit();
  ScrapUtil::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace EditUndo
