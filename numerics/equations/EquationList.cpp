/*
 * Connects the equation list of a dialog, the equations file and the clipboard with the lines held
 * in Parser::EquationsHandle. CreateList builds the list, FillNames refreshes it from the store,
 * and ChosenName turns a picked entry back into a name without its "@". Store puts the "@" back,
 * changes the lines through Parser and then saves, so memory is updated before the file. Both
 * choosers hand SetupProcs::EquationsFile to the file selector before they load or save.
 */
#include "numerics/equations/EquationList.h"

#include "base/BufferText.h"
#include "numerics/equations/Parser.h"
#include "ui/windows/ScrapUtil.h"
#include "config/SetupProcs.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"

namespace EquationList {

void CreateList(DialogTypes::DialogRecord& dialog, int32_t item) {
  ModDialogUt::CreateMenuList(dialog, item, "");
  ModDialogUt::AddListItem(dialog, item, "Select Equation");
  for (int32_t n = 0; n < NameEntries; ++n) ModDialogUt::AddListItem(dialog, item, NotAvailable);
}

void FillNames(DialogTypes::DialogRecord& dialog, int32_t item) {
  if (!dialog.open) return;
  // All entries are reset first: the loop below writes just as many as the store has names, and
  // older names would otherwise stay behind them.
  for (int16_t n = 2; n <= NameEntries + 1; ++n) ModDialogUt::ChangeListText(dialog, item, n, NotAvailable);
  if (Parser::EquationsHandle == nullptr) return;
  int16_t entry = 2;
  const int32_t lines = BufferText::RecordCount(Parser::EquationsHandle);
  for (int32_t line = 1; line <= lines && entry <= NameEntries + 1; ++line) {
    char text[1024] = {};
    BufferText::Get(Parser::EquationsHandle, line, text);
    if (text[0] != '@') continue;
    char name[81] = {};
    int32_t k = 0;
    // The zero-filled array supplies the terminator. "@gauss 2*PI" gives "gauss"; a bare "@" gives
    // an empty name, which still takes up an entry and is turned down by ChosenName.
    for (int32_t i = 1; text[i] != 0 && text[i] != ' ' && text[i] != '\t' && text[i] != ';' && k < 80; ++i) {
      name[k++] = text[i];
    }
    ModDialogUt::ChangeListText(dialog, item, entry++, name);
  }
}

bool ChosenName(DialogTypes::DialogRecord& dialog, int32_t item, int16_t entry, Strings::Str name) {
  Strings::Clear(name);
  if (entry <= 1 || !dialog.open) return false;
  ModDialogUt::GetListText(dialog, item, entry, name);
  return name.p[0] != 0 && !Strings::EqualCap(name, NotAvailable);
}

bool ChooseAndLoad() {
  return FileSelect::Select(SetupProcs::EquationsFile, "*.txt", 3, "Select existing Equations file:") &&
         SetupProcs::LoadEquations();
}

bool ChooseAndSave(Strings::CStr allocationError) {
  // A new file: a folder and a name (the folder chooser alone would name
  // a folder that is then written as the file).
  if (!FileSelect::Select(SetupProcs::EquationsFile, "*.txt", FileSelect::kSave, "Select new Equations file:")) {
    return false;
  }
  // Saving may come before anything was loaded. The empty buffer made here then stays as the store
  // for later calls of Store.
  if (Parser::EquationsHandle == nullptr) {
    Parser::EquationsHandle = Buffer::Create("ParserEquations", Buffer::OrgText);
    if (Parser::EquationsHandle == nullptr) {
      Alert::OK(allocationError);
      return false;
    }
  }
  return SetupProcs::SaveEquations();
}

bool Store(Strings::CStr name, Strings::CStr expression, Strings::CStr params) {
  char label[84] = "@";
  Strings::Concat(label, name);
  const bool withParams = Strings::Length(params) > 0;
  bool stored = (withParams ? Parser::ReplaceEquationAndParams(label, expression, params)
                            : Parser::ReplaceEquation(label, expression)) > 0;
  // Without a store the question is skipped and the result is false, because there is no buffer to
  // append to.
  if (!stored && Parser::EquationsHandle != nullptr && Alert::YesNo("Equation not found. Save as new entry?", true)) {
    if (withParams) {
      Parser::AppendEquationAndParams(label, expression, params);
    } else {
      Parser::AppendEquation(label, expression);
    }
    stored = true;
  }
  // A file that cannot be written is reported by the save; the list holds the equation.
  if (stored) (void)SetupProcs::SaveEquations();
  return stored;
}

void PutOnClipboard(Strings::CStr line) {
  BufferText::TextBuffer paste = ScrapUtil::NewPasteBuffer();
  if (paste == nullptr) return;
  BufferText::Append(paste, line);
  ScrapUtil::PutPasteBuffer();
}

bool FirstClipboardLine(Strings::Str line) {
  BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
  if (paste == nullptr || BufferText::RecordCount(paste) < 1) return false;
  BufferText::Get(paste, 1, line);
  return true;
}

}  // namespace EquationList
