// The Edit menu; see EditMenus.h.
#include "ui/windows/EditMenus.h"

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Encode.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/DialogUtils.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditKeys.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUndo.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Printer.h"
#include "ui/windows/ScrapUtil.h"

namespace EditMenus {

namespace {

// Key codes of the keypad editor.
constexpr uint8_t kChar = 2, kKeypad4 = 11, kKeypad5 = 12, kKeypadEnter = 17, kKeypadPoint = 20,
                  kGold = 21, kKeypadEquals = 22, kKeypadSlash = 23, kHome = 40, kEnd = 41, kBackspace = 46;

// Kept apart from the menu item, so a text set before the menu exists is not lost: CreateAndAppend
// puts it into item 1 later.
char gUndoText[33] = {};

// Callers store the key this prefix applies to directly afterwards; nothing may be recorded
// between the two.
void Gold() { StoreMacroCommand(kGold, 0); }

// DoUndo, DoCut and DoCopy record their macro entries before asking this, so a macro can be
// learned even with no text to edit.
bool HasBuffer() { return EditState::EditBuffer != nullptr && EditState::Console != nullptr; }

// The reset keys are recorded only when a selection was really dropped, so the learned keys match
// what happened.
void ConditionalReset() {
  if (!EditState::SelectActive) return;
  Gold();
  StoreMacroCommand(kKeypadPoint, 0);
  EditKeys::Reset(1);
}

void SetForward() {
  // Bit 2 of KeyDown, read when the item is chosen, means backward. A direction key is recorded
  // only on a change: going from forward to backward stores kKeypad5, staying forward stores
  // nothing.
  const bool forward = (ANSITerm::KeyDown() & 2) == 0;
  if (forward != EditState::Forward) StoreMacroCommand(forward ? kKeypad4 : kKeypad5, 0);
  EditState::Forward = forward;
  EditState::MessageActive = false;
}

void NoSearchString() { EditDisplay::Message("No search string"); }

// Strict order: equal positions give false. ReplaceSame relies on this to accept a match that
// starts exactly where the inserted text ends.
bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// The next occurrence from the cursor; TRUE when the cursor now stands on one.
bool FindNextOccurrence() {
  // FindNext returns nothing, so success is read from the cursor: it must have moved and must
  // stand on the search text. A search that comes back to its starting place therefore counts as
  // not found.
  const int32_t line = EditState::CursorLine, column = EditState::CursorColumn;
  EditKeys::FindNext(1);
  const bool moved = line != EditState::CursorLine || column != EditState::CursorColumn;
  return moved && EditUtility::AtString(EditState::SearchString);
}

// Makes the paste buffer hold only the replacement and hands it to the clipboard.
bool SetPasteText(Strings::CStr replacement) {
  // The old buffer is deleted rather than emptied, so none of its lines remain behind the
  // replacement. If the new one cannot be created, the old contents are already gone and the
  // caller must stop.
  Buffer::NamedBuffer old = Buffer::Lookup(ScrapUtil::kPasteBufferName);
  if (old != nullptr) Buffer::Delete(old);
  BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  if (paste == nullptr) return false;
  BufferText::Append(paste, replacement);
  ScrapUtil::PutPasteBuffer();
  return true;
}

}  // namespace

void StoreMacroCommand(uint8_t keyCode, uint8_t character) {
  // Once the trace is full, further entries are dropped silently, which keeps TraceEntry from
  // passing kMaxTrace.
  if (EditState::TraceState != EditState::kTraceLearning || EditState::TraceEntry >= EditState::kMaxTrace) return;
  EditState::TraceStep& step = EditState::TraceData[EditState::TraceEntry++];
  step.modifiers = 0;
  step.keyCode = keyCode;
  step.character = character;
}

void SetUndoText(Strings::CStr text) {
  Strings::Assign(gUndoText, text);
  if (ModMenus::EditMenu != 0) ModMenus::SetItemText(ModMenus::EditMenu, 1, text);
}

const char* UndoText() { return gUndoText; }

void CreateAndAppend() {
  // A reference, so CreateMenu fills ModMenus::EditMenu itself. Nonzero means the menu already
  // exists and a second call does nothing; it is still zero after a failed creation.
  int32_t& menu = ModMenus::EditMenu;
  if (menu != 0) return;
  ModMenus::CreateMenu(menu, "Edit");
  if (menu == 0) return;
  const char* items[] = {"Undo",  "-",          "Cut",   "Copy",       "Paste",
                         "Clear", "Select All", "-",     "Find...",    "Find Same",
                         "Find Selection...", "Replace...", "Replace Same"};
  for (const char* item : items) ModMenus::AppendItem(menu, Strings::CStr::Z(item));
  ModMenus::SetCommandKey(menu, 1, 'Z');
  ModMenus::SetCommandKey(menu, 3, 'X');
  ModMenus::SetCommandKey(menu, 4, 'C');
  ModMenus::SetCommandKey(menu, 5, 'V');
  ModMenus::CheckItem(menu, 1, false);
  ModMenus::AppendMenu(menu);
  const ModMenus::ItemProc procs[] = {&DoUndo,  nullptr,      &DoCut,     &DoCopy,          &DoPaste,
                                      &DoClear, &DoSelectAll, nullptr,    &DoFind,          &DoFindSame,
                                      &DoFindSelect, &DoReplace, &DoReplaceSame};
  // procs runs parallel to items, and item numbers start at 1: index 8, DoFind, belongs to item 9,
  // "Find...". Separators have a null entry. A new item must be added to both arrays, and the
  // bound and the command key numbers adjusted.
  for (int32_t i = 0; i < 13; ++i) {
    if (procs[i] != nullptr) ModMenus::SetItemProc(menu, i + 1, procs[i]);
  }
  if (gUndoText[0] != 0) ModMenus::SetItemText(menu, 1, gUndoText);
  ModMenus::AdjustMenus(true);
}

void DoUndo() {
  Gold();
  StoreMacroCommand(kChar, '!');
  if (HasBuffer()) EditKeys::Undo(1);
}

void DoCut() {
  // While a line is being edited the line editor takes the command, and nothing is recorded for
  // the macro.
  if (LineEditor::Editting) {
    LineEditor::DoCut();
    return;
  }
  Gold();
  StoreMacroCommand(kChar, '@');
  if (HasBuffer()) EditKeys::CutToPaste(1);
}

void DoCopy() {
  if (LineEditor::Editting) {
    LineEditor::DoCopy();
    return;
  }
  Gold();
  StoreMacroCommand(kChar, '#');
  if (HasBuffer()) EditKeys::CopyToPaste(1);
}

void DoPaste() {
  if (LineEditor::Editting) {
    LineEditor::DoPaste();
    return;
  }
  // Tested before anything is recorded, so a paste refused because the front window is no terminal
  // leaves no entry in the macro.
  ToolkitWindows::WindowRef front = ToolkitWindows::FrontWindow();
  if (front == nullptr || !ANSITerm::IsTerminal(reinterpret_cast<const void*>(ToolkitWindows::GetWRefCon(front))))
    return;
  Gold();
  StoreMacroCommand(kChar, '$');
  if (HasBuffer()) EditKeys::CutThenPaste(1);
}

void DoClear() {
  StoreMacroCommand(kBackspace, 0);
  if (HasBuffer()) EditUndo::DeleteSelection();
}

void DoSelectAll() {
  StoreMacroCommand(kHome, 0);
  StoreMacroCommand(kKeypadPoint, 0);
  StoreMacroCommand(kEnd, 0);
  if (!HasBuffer()) return;
  const int32_t last = BufferText::RecordCount(EditState::EditBuffer);
  if (last < 1) return;
  EditState::SelectActive = true;
  EditState::SelectLine = 1;
  EditState::SelectColumn = 1;
  EditState::CursorLine = last;
  EditState::CursorColumn = BufferText::RecordLength(EditState::EditBuffer, last) + 1;
  EditDisplay::NewDisplay();
  EditKeys::Bottom(1);
}

int16_t FindReplaceDialog(Strings::Str search, Strings::Str replacement, int16_t templateId, bool replace,
                          bool& lineSearch) {
  // An unattended run (a macro playing the item) has nobody to answer the
  // dialog: it counts as cancelled.
  if (Alert::Unattended) return 2;
  ToolkitDialogs::DialogRef d = ToolkitDialogs::GetNewDialog(templateId, ToolkitWindows::InFront);
  if (d == nullptr) {
    Alert::OK("Fatal Error: out of memory for Find dialog!");
    return 0;
  }
  // Paired with FromTextEditScrap after the loop. Each way out of the loop is a break, so the
  // scrap is handed back and the dialog disposed of on cancel too.
  DialogUtils::ToTextEditScrap();
  // A local copy that clicks on item 4 flip; EditState::Forward is written only on acceptance, so
  // Cancel keeps the old direction.
  bool backward = !EditState::Forward;
  ToolkitDialogs::SetDialogItemValue(d, 4, backward ? 1 : 0);
  if (!replace) {
    ToolkitDialogs::SetDialogItemValue(d, 5, lineSearch ? 1 : 0);
    ToolkitDialogs::SetDialogItemText(d, 6, lineSearch ? "Line to Find:" : "Find:");
  }
  char text[257] = {};
  Strings::Assign(text, search);
  ToolkitDialogs::SetDialogItemText(d, 7, text);
  if (replace) {
    Strings::Assign(text, replacement);
    ToolkitDialogs::SetDialogItemText(d, 9, text);
  }
  ToolkitDialogs::SelectDialogItemText(d, 7, 0, 32767);
  ToolkitDialogs::SetDialogDefaultItem(d, 1);
  ToolkitDialogs::SetDialogCancelItem(d, 2);
  ToolkitWindows::ShowWindow(ToolkitDialogs::GetDialogWindow(d));
  int16_t hit = 0;
  for (;;) {
    ToolkitDialogs::ModalDialog(DialogUtils::FilterUPP, hit);
    if (hit == 4) {
      backward = !backward;
      ToolkitDialogs::SetDialogItemValue(d, 4, backward ? 1 : 0);
      continue;
    }
    if (hit == 5 && !replace) {
      lineSearch = !lineSearch;
      ToolkitDialogs::SetDialogItemValue(d, 5, lineSearch ? 1 : 0);
      ToolkitDialogs::SetDialogItemText(d, 6, lineSearch ? "Line to Find:" : "Find:");
      continue;
    }
    // Items 10 and 11 accept only in the Replace dialog. A hit that matches no branch just goes
    // round the loop again.
    if (hit == 1 || (replace && (hit == 10 || hit == 11))) {
      const std::string typed = ToolkitDialogs::GetDialogItemString(d, 7);
      if (lineSearch && !replace) {
        int32_t number = 0;
        // A line number must convert with result -1 and be at least 1. Typing 0 beeps, selects the
        // text again and keeps the dialog open.
        if (Encode::Integer(Strings::CStr::Of(typed), number) != -1 || number < 1) {
          Alert::Beep();
          ToolkitDialogs::SelectDialogItemText(d, 7, 0, 32767);
          continue;
        }
      }
      EditState::Forward = !backward;
      Strings::AssignStd(search, typed);
      if (replace) Strings::AssignStd(replacement, ToolkitDialogs::GetDialogItemString(d, 9));
      break;
    }
    if (hit == 2) break;
  }
  DialogUtils::FromTextEditScrap();
  ToolkitWindows::HideWindow(ToolkitDialogs::GetDialogWindow(d));
  ToolkitDialogs::DisposeDialog(d);
  return hit;
}

void DoFind() {
  char search[257] = {};
  Strings::Assign(search, EditState::SearchString);
  // A copy, because the dialog flips it at each click, before it is known whether the user
  // accepts.
  bool lineSearch = EditState::DoSearchLine;
  char unused[2] = {};
  if (FindReplaceDialog(search, unused, kFindDialog, false, lineSearch) != 1) return;
  Strings::Assign(EditState::SearchString, search);
  // An empty text has already replaced the old search string here, but nothing is recorded and no
  // search starts.
  if (search[0] == 0) return;
  ConditionalReset();
  // Compared before the shared flag is overwritten below. The mode character is recorded only on a
  // change, ahead of the search keys: switching to line search stores 29, switching back stores
  // 28.
  if (lineSearch != EditState::DoSearchLine) StoreMacroCommand(kChar, lineSearch ? 29 : 28);
  EditState::DoSearchLine = lineSearch;
  Gold();
  StoreMacroCommand(kKeypadSlash, 0);
  // The text is recorded one character per entry and closed by 13: searching for "ab" stores the
  // prefix, kKeypadSlash, a, b and 13.
  for (const char* p = search; *p != 0; ++p) StoreMacroCommand(kChar, static_cast<uint8_t>(*p));
  StoreMacroCommand(kChar, 13);
  if (HasBuffer()) EditKeys::FindNext(1);
}

void DoFindSame() {
  if (EditState::SearchString[0] == 0) {
    NoSearchString();
    return;
  }
  ConditionalReset();
  // No Gold here, unlike DoFind: the plain key repeats the search without asking for a text.
  StoreMacroCommand(kKeypadSlash, 0);
  if (HasBuffer()) EditKeys::FindNext(1);
}

void DoFindSelect() {
  SetForward();
  Gold();
  StoreMacroCommand(kKeypadEquals, 0);
  if (HasBuffer()) EditKeys::FindSelection(1);
}

void DoReplace() {
  SetForward();
  char search[257] = {};
  Strings::Assign(search, EditState::SearchString);
  char replacement[257] = {};
  // Only the first line of the paste buffer is offered as the replacement; without a paste buffer
  // the field starts empty.
  if (BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer()) BufferText::Get(paste, 1, replacement);
  bool lineSearch = false;
  const int16_t hit = FindReplaceDialog(search, replacement, kReplaceDialog, true, lineSearch);
  if (hit != 1 && hit != 10 && hit != 11) return;
  Strings::Assign(EditState::SearchString, search);
  if (search[0] == 0) {
    NoSearchString();
    return;
  }
  if (HasBuffer()) EditKeys::Reset(1);
  EditState::SelectActive = false;
  EditState::DoSearchLine = false;
  if (!SetPasteText(replacement)) return;
  if (!HasBuffer()) return;
  // Item 11 only searches, but the paste buffer already holds the replacement, so a later Replace
  // Same inserts it.
  if (hit == 11) {
    EditKeys::FindNext(1);
  } else {
    ReplaceSame(hit == 10);
  }
}

void DoReplaceSame() {
  if (EditState::SearchString[0] == 0) {
    NoSearchString();
    return;
  }
  SetForward();
  ConditionalReset();
  Gold();
  StoreMacroCommand(kKeypadEnter, 0);
  if (HasBuffer()) ReplaceSame(false);
}

void ReplaceSame(bool all) {
  if (!HasBuffer()) return;
  if (EditState::SearchString[0] == 0) {
    NoSearchString();
    return;
  }
  const int32_t length = Strings::Length(EditState::SearchString);
  // Away from an occurrence, a single replace only moves the cursor to the next one and changes
  // nothing; the following call replaces it. With all, replacing starts at once.
  if (!EditUtility::AtString(EditState::SearchString)) {
    if (!FindNextOccurrence() || !all) return;
  }
  const int32_t limit = BufferText::RecordCount(EditState::EditBuffer) * 256 + 1024;  // a guard, never reached
  for (int32_t done = 0; done < limit; ++done) {
    const int32_t line = EditState::CursorLine, column = EditState::CursorColumn;
    // Delete the occurrence and insert the paste buffer in its place.
    EditState::SelectActive = true;
    // The selection's far end is exclusive: a match of length 3 at column 5 is selected from 5 to
    // 8, with the cursor at its start.
    EditState::SelectLine = line;
    EditState::SelectColumn = column + length;
    EditUndo::DeleteSelection();
    EditState::SelectActive = false;
    // Set again so that the paste goes in at the start of the match, wherever the deletion left
    // the cursor.
    EditState::CursorLine = line;
    EditState::CursorColumn = column;
    EditKeys::Paste(1);
    const int32_t endLine = EditState::CursorLine, endColumn = EditState::CursorColumn;
    // Going forward the cursor stays behind the inserted text; going backward it returns to its
    // start, so the search continues away from the insertion in both directions.
    if (!EditState::Forward) {
      EditState::CursorLine = line;
      EditState::CursorColumn = column;
    }
    if (!all) {
      // a text not found is said in the message line by the search
      if (!EditUtility::AtString(EditState::SearchString)) (void)FindNextOccurrence();
      return;
    }
    // The next occurrence must lie outside the text just inserted: after it
    // going forward, before its start going backward.
    bool found = EditState::Forward && EditUtility::AtString(EditState::SearchString);
    // The test above catches a match directly behind the insertion, as when replacing each a in
    // "aa". FindNextOccurrence would miss it, since it needs the cursor to move.
    if (!found) found = FindNextOccurrence();
    if (!found) return;
    const bool outside = EditState::Forward
                             ? !Before(EditState::CursorLine, EditState::CursorColumn, endLine, endColumn)
                             : Before(EditState::CursorLine, EditState::CursorColumn, line, column);
    if (!outside) return;
  }
}

void ZoomIn() {
  if (EditState::EditBuffer != nullptr) EditUtility::ZoomBufferWindow(EditState::EditBuffer, false);
}

void ZoomOut() {
  if (EditState::EditBuffer != nullptr) EditUtility::ZoomBufferWindow(EditState::EditBuffer, true);
}

void DoPageSetup() { Printer::PageSetupDialog(); }

// the answer only says whether the dialog was confirmed; nothing changes on Cancel
void DoPageMargins() { (void)Printer::SetMargins(); }

void DoPrint() {
  // With the program's alerts off (a remote command or a protocol plays the
  // item) nobody is there to answer the print and margins dialogs: the text
  // is printed without them, with the stored page settings and margins, as
  // the program's other prints without alerts are. An unattended run counts
  // the dialogs as cancelled instead and prints nothing (Printer).
  const bool quiet = !Alert::Unattended && Printer::PrintsQuietly();
  if (!(quiet ? Printer::NewQuietJob() : Printer::NewJob())) return;
  // The margins dialog appears only when the job is not quiet and no margins are set. Cancelling
  // it, or having no buffer, skips the printing but still closes the job.
  if ((quiet || Printer::MarginsSet || Printer::SetMargins()) && EditState::EditBuffer != nullptr) {
    const int32_t font = Printer::Defaults.TextFont, size = Printer::Defaults.TextSize;
    if (EditState::SelectActive) {
      int32_t l1 = EditState::SelectLine, c1 = EditState::SelectColumn;
      int32_t l2 = EditState::CursorLine, c2 = EditState::CursorColumn;
      // The cursor may lie before the selection's start. With the start at 5,4 and the cursor at
      // 2,1 the ends are swapped, so the range runs from 2,1 to 5,4.
      if (Before(l2, c2, l1, c1)) {
        std::swap(l1, l2);
        std::swap(c1, c2);
      }
      // a failed print has been said; the job ends below either way
      (void)Printer::PrintRange(EditState::EditBuffer, l1, c1, l2, c2, font, size);
    } else {
      // a failed print has been said; the job ends below either way
      (void)Printer::PrintBuffer(EditState::EditBuffer, font, size);
    }
  }
  (void)Printer::CloseJob();  // PrintBuffer ended the job and reported a failure
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that leads back here returns at once instead of recursing.
  done = true;
  Alert::ModuleInit();
  ANSITerm::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  DialogUtils::ModuleInit();
  EditDisplay::ModuleInit();
  EditKeys::ModuleInit();
  EditState::ModuleInit();
  EditUndo::ModuleInit();
  EditUtility::ModuleInit();
  LineEditor::ModuleInit();
  ModMenus::ModuleInit();
  Printer::ModuleInit();
  ScrapUtil::ModuleInit();
}

}  // namespace EditMenus
