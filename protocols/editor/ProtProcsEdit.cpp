// ProtProcs: the fields of events that need more than a stored value (see
// ProtProcs.h).
#include <algorithm>
#include <cstring>
#include <string>

#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "protocols/ProtBase.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "numerics/equations/ParserDialog.h"
#include "numerics/equations/ParserProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "protocols/editor/ProtProcs.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "protocols/ProtMacros.h"
#include "protocols/editor/ProtDialog.h"
#include "records/StimBase.h"
#include "hooks/RunControl.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "hooks/WindowTargets.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "protocols/editor/ProtFill.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

namespace {

// The key a piece of break-key text names: a key in the macro notation, or
// a single typed character; no key (code 0) otherwise.
ProtBase::ProtocolKey PieceToKey(const std::string& piece) {
  ProtBase::ProtocolKey key{0, 0};
  uint8_t modifiers = 0;
  bool any = false, front = false, recognised = false;
  MacrosTools::DecodeKey(Strings::CStr::Of(piece), 0, key.Code, key.Char, modifiers, any, front, recognised);
  if (key.Code < 2 || key.Code > 47) key = ProtBase::ProtocolKey{0, 0};
  if (key.Code == 0 && piece.size() == 1) key = ProtBase::ProtocolKey{DialogTypes::KeyCharacter, static_cast<uint8_t>(piece[0])};
  return key;
}

// The key's short name ("esc", "F5", "a") when that reads back as the same
// key; else its macro name ("CursorUp", "PageDown", "Numeric1"), whose short
// names ("up", "p-down", "nu 1") name no key and would be lost on reading.
std::string BreakKeyName(const ProtBase::ProtocolKey& key) {
  char name[40] = {};
  if (ModDialogUt::KeyToString(key.Code, static_cast<char>(key.Char), 0, Strings::Str(name, sizeof name))) {
    const std::string shortName = name;
    const ProtBase::ProtocolKey back = PieceToKey(shortName);
    if (!shortName.empty() && shortName.find_first_of(",\" ") == std::string::npos && back.Code == key.Code &&
        back.Char == key.Char)
      return shortName;
  }
  char macro[40] = {};
  MacrosTools::AppendKey(key.Code, key.Char, 0, false, true, false, macro);
  return macro;
}

}  // namespace

// The text is cut at commas; each piece (blanks around it ignored) names a
// key in the macro notation or is a single typed character. The text is
// rewritten from the keys found, in the form the protocol file keeps.
void BreakKeyNameToKeys(ProtBase::SequenceParams& params) {
  using ProtBase::MaxBreakKeys;
  using ProtBase::ProtocolKey;
  const Strings::Str text(params.BreakKeyText);
  ProtocolKey* keys = params.BreakKeys;
  for (int32_t i = 0; i < MaxBreakKeys; ++i) keys[i] = ProtocolKey{0, 0};
  const std::string source = Strings::ToStd(text);
  int32_t found = 0;
  size_t start = 0;
  while (start <= source.size() && found < MaxBreakKeys) {
    size_t end = source.find(',', start);
    if (end == std::string::npos) end = source.size();
    std::string piece = source.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (!piece.empty()) {
      const ProtocolKey key = PieceToKey(piece);
      if (key.Code != 0) keys[found++] = key;
    }
    start = end + 1;
  }
  std::string rebuilt;
  for (int32_t i = 0; i < found; ++i) {
    if (i > 0) rebuilt += ",";
    rebuilt += BreakKeyName(keys[i]);
  }
  Strings::AssignStd(text, rebuilt);
}

void FileActionChanged(ProtBase::FileParams& file, int32_t action) {
  bool* flags[4] = {&file.FileNewGroup, &file.FileNewExperiment, &file.FileUpdate, &file.FileStatus};
  if (action < 0 || action > 3 || !*flags[action]) return;
  for (int32_t i = 0; i < 4; ++i) {
    if (i != action) *flags[i] = false;
  }
}

void CheckIfOperator(uint8_t source, uint8_t& op) {
  using namespace ProtBase;
  if (source <= SourceValue || (source >= SourceIcon && source <= SourceLastSweep)) return;
  if (source >= SourceBatchComm && source <= SourceSeriesName) {
    if (op > 1) op = 0;  // "contains" and "contains not" only
  } else if (source <= SourceFalse) {
    op = 0;
  }
}

// ---- item procedures of the event fields ----

namespace {

DialogTypes::DialogItem* Field(int32_t n) {
  if (ProtDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(ProtDialog::Dialog, n);
}

void RedrawField(int32_t n) {
  if (ProtDialog::Dialog.open && Field(n) != nullptr) ModDialog::UpdateItem(ProtDialog::Dialog, n);
}

bool Choosing() { return ModDialog::GetSelectionMode() == 1; }

ProtBase::EventRecord* CurrentOf(uint8_t kind) {
  ProtBase::EventRecord* e = ProtBase::Event;
  return e != nullptr && e->Kind == kind ? e : nullptr;
}

// An operation selector changed to `chosen`: the framework has stored the
// choice into the event already and kept the previous one. The title text of
// the input operation is set once and kept while the input stays chosen; it
// goes when another operation is chosen.
void OperationChanged(uint8_t& selector, char* text, int32_t capacity, uint8_t chosen, uint8_t input) {
  ModDialog::RestoreLastValue(ProtDialog::Dialog);
  const uint8_t previous = selector;
  if (chosen == input) {
    if (previous != input) {
      selector = input;
      Strings::Assign(Strings::Str(text, capacity), "-- title --");
    }
    return;
  }
  if (previous == input) text[0] = 0;
  selector = chosen;
}

void FileAction(int32_t action) {
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::File)) {
    ProtBase::FileParams before = e->Params.File;
    FileActionChanged(e->Params.File, action);
    const bool* was[4] = {&before.FileNewGroup, &before.FileNewExperiment, &before.FileUpdate, &before.FileStatus};
    const bool* now[4] = {&e->Params.File.FileNewGroup, &e->Params.File.FileNewExperiment, &e->Params.File.FileUpdate,
                          &e->Params.File.FileStatus};
    const int32_t items[4] = {270, 271, 276, 278};
    for (int32_t i = 0; i < 4; ++i) {
      if (i != action && *was[i] != *now[i]) RedrawField(items[i]);
    }
  }
  ProtDialog::UpdateEvents(true);
}

}  // namespace

void SetDacOp() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::SetDAC)) {
    ProtBase::DacParams& d = e->Params.Dac;
    OperationChanged(d.DacOperation, d.DacText, ProtBase::ItemTextSize, d.DacOperation,
                     ProtBase::DacOperations.input);
  }
  ProtDialog::UpdateEvents(true);
}

void SetValOp1() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::Value)) {
    ProtBase::ValueParams& v = e->Params.Value;
    OperationChanged(v.ValueOperation, v.ValueText, ProtBase::ItemTextSize, v.ValueOperation,
                     ProtBase::ValueOperations.input);
    if (v.ValueOperation != ProtBase::ValueOperations.input) {
      char message[80] = {};
      if (!ProtMacros::CheckGetValue(v, message)) Alert::OK(message);
    }
  }
  ProtDialog::UpdateEvents(true);
}

void SetValText1() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::Value)) {
    char message[80] = {};
    if (!ProtMacros::CheckGetValue(e->Params.Value, message)) Alert::OK(message);
  }
  ProtDialog::UpdateEvents(true);
}

void SetValOp2() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::Value)) {
    char message[80] = {};
    if (!ProtMacros::CheckCopyValue(e->Params.Value, message)) e->Params.Value.CopyItemText[0] = 0;
  }
  ProtDialog::UpdateEvents(true);
}

void SetValText2() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::Value)) {
    char message[80] = {};
    if (!ProtMacros::CheckCopyValue(e->Params.Value, message)) Alert::OK(message);
  }
  ProtDialog::UpdateEvents(true);
}

void DoNewGroup() { FileAction(0); }
void DoNewExperiment() { FileAction(1); }
void DoFileUpdate() { FileAction(2); }
void DoFileStatus() { FileAction(3); }
void DoCloseFile() { ProtDialog::UpdateEvents(true); }

void SetDigWord() {
  if (Choosing()) return;
  RedrawField(123);
  ProtDialog::UpdateEvents(true);
}

void SetDigBits() {
  RedrawField(125);
  ProtDialog::UpdateEvents(true);
}

void CheckDigNumber() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::SetOneDig)) {
    const int32_t highest = StimBase::State.MaxDigitalOut;
    if (highest >= 0 && e->Params.Dig.DigBit > highest) e->Params.Dig.DigBit = static_cast<uint8_t>(highest);
  }
  ProtDialog::UpdateEvents(true);
}

void SetAnyKey() {
  const DialogTypes::DialogItem* any = Field(65);
  const bool on = any != nullptr && any->value != nullptr && *static_cast<const bool*>(any->value);
  if (DialogTypes::DialogItem* key = Field(64)) key->enabled = !on;
  for (int32_t n : {67, 66, 65, 64, 48}) RedrawField(n);
  ProtDialog::UpdateEvents(true);
}

namespace {

constexpr int32_t kIfRSource = 285;

ProtBase::EventRecord* CurrentCondition() {
  ProtBase::EventRecord* e = ProtBase::Event;
  return e != nullptr && (e->Kind == ProtBase::If || e->Kind == ProtBase::Elsif) ? e : nullptr;
}

// The right source the right channel list was last named for (0xFF: not
// yet named; the left list keeps its own in the source list's own value).
uint8_t rightListSource = 0xFF;

// The analysis functions defined, counted from 1 until the first gap.
int32_t AnalysisFunctions() {
  constexpr int32_t kLimit = 1024;  // far above any analysis method
  int32_t n = 0;
  OnlineFunctionRecord* f = nullptr;
  while (n < kLimit && OnlineFill::GetFunction(n + 1, f) && f != nullptr) ++n;
  return n;
}

// Names and enables the entries of a condition's channel list for its
// source, and corrects the operator the source cannot use.
void CheckIfSource(uint8_t source, uint8_t& op, int32_t item) {
  using namespace ProtBase;
  DialogTypes::DialogRecord& d = ProtDialog::Dialog;
  if (Field(item) == nullptr) return;
  const int32_t m = ProtFill::MaxIfChanM1();
  const int32_t max = MaxChannelSelection(source);
  for (int32_t entry = 1; entry <= m + 1; ++entry) ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(entry), true);
  auto name = [&](int32_t channel, const std::string& text) {
    ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(channel + 1), Strings::CStr::Of(text));
  };
  switch (source) {
    case SourceAD:
      UpdateAdcMenu(item);
      break;
    case SourceDig:
      for (int32_t i = 0; i <= max; ++i) name(i, "Dig-" + std::to_string(i));
      break;
    case SourceAmplParam:
      for (int32_t i = 0; i <= max; ++i) {
        char text[40] = {};
        Amplifier::ParamMenuName(i, text);
        name(i, text);
      }
      break;
    case SourceAnalysis:
      for (int32_t i = 0; i <= max; ++i) name(i, "Function " + std::to_string(i + 1));
      break;
    case SourceValue:
      for (int32_t i = 0; i <= max && i < Setup::UserValues; ++i) {
        const char* text = Setup::Settings.ValueName[i];
        name(i, std::string(text, strnlen(text, 31)));
      }
      break;
    default:
      break;
  }
  CheckIfOperator(source, op);
  for (int32_t i = std::max(max, -1) + 1; i <= m; ++i) name(i, "  ");
  RedrawField(item);
  RedrawField(ProtFill::kIfOp);
  RedrawField(ProtFill::kList);
}

}  // namespace

int32_t MaxChannelSelection(uint8_t source) {
  using namespace ProtBase;
  const int32_t m = ProtFill::MaxIfChanM1();
  int32_t max = m;
  switch (source) {
    case SourceAD: max = 15; break;
    case SourceDig: max = StimBase::State.MaxDigitalIn; break;
    case SourceAmplParam: max = Amplifier::MaxParamsM1(); break;
    case SourceAnalysis: max = AnalysisFunctions() - 1; break;
    case SourceValue: max = Setup::Settings.ShownListValues - 1; break;
    default: break;
  }
  return std::min(max, m);
}

void UpdateAdcMenu(int32_t item) {
  if (Field(item) == nullptr) return;
  DialogUt::UpdateAdcMenu(ProtDialog::Dialog, item, false, false, false);
}

void CheckIfLSource() {
  ProtBase::EventRecord* e = CurrentCondition();
  if (e == nullptr) return;
  CheckIfSource(e->Params.If.LeftSource, e->Params.If.IfOperator, ProtFill::kIfLChannel);
  if (DialogTypes::DialogItem* list = Field(ProtFill::kIfLSource)) {
    const int32_t built = e->Params.If.LeftSource;
    std::memcpy(list->ownValue, &built, sizeof built);
  }
}

void CheckIfRSource() {
  ProtBase::EventRecord* e = CurrentCondition();
  if (e == nullptr) return;
  uint8_t scratch = 0;  // the right side has no operator of its own
  CheckIfSource(e->Params.If.RightSource, scratch, ProtFill::kIfRChannel);
  rightListSource = e->Params.If.RightSource;
}

void CheckIfLists(bool force) {
  ProtBase::EventRecord* e = CurrentCondition();
  if (e == nullptr) return;
  int32_t leftBuilt = -1;
  if (const DialogTypes::DialogItem* list = Field(ProtFill::kIfLSource)) {
    std::memcpy(&leftBuilt, list->ownValue, sizeof leftBuilt);
  }
  // Freshly built lists (own value -1) are named for neither side.
  const bool fresh = leftBuilt < 0;
  if (force || leftBuilt != e->Params.If.LeftSource) CheckIfLSource();
  if (force || fresh || rightListSource != e->Params.If.RightSource) CheckIfRSource();
}

void DoIfLSource() {
  if (Choosing()) return;
  if (CurrentCondition() != nullptr) CheckIfLSource();
  ProtDialog::UpdateEvents(true);
}

void DoIfLChannel() {
  if (Choosing()) return;
  if (CurrentCondition() != nullptr) ProtDialog::UpdateEvents(true);
}

void DoIfRChannel() { DoIfLChannel(); }

// The right-source list has no entries for the sources 6 to 16: its
// entries 6 and 7 stand for the sources 17 and 18.
void UpdateIfRSource() {
  DialogTypes::DialogItem* it = Field(kIfRSource);
  const ProtBase::EventRecord* e = CurrentCondition();
  if (it == nullptr || e == nullptr) return;
  const uint8_t source = e->Params.If.RightSource;
  (void)DialogTypes::StoreReal(*it, source == 18 ? 7 : source == 17 ? 6 : source);  // a whole number into the item's own value: it cannot be refused
}

void DoIfRSource() {
  if (Choosing()) return;
  DialogTypes::DialogItem* it = Field(kIfRSource);
  if (ProtBase::EventRecord* e = CurrentCondition(); e != nullptr && it != nullptr) {
    const auto entry = static_cast<int32_t>(DialogTypes::ValueAsReal(*it));
    e->Params.If.RightSource = static_cast<uint8_t>(entry == 7 ? 18 : entry == 6 ? 17 : entry);
  }
  CheckIfRSource();
  ProtDialog::UpdateEvents(true);
}

void CheckMaxDigBits() {
  const int32_t highest = std::clamp<int32_t>(StimBase::State.MaxDigitalOut, 0, 15);
  if (Field(120) != nullptr) {
    for (int32_t line = 0; line <= 15; ++line) {
      const std::string text = line <= highest ? "Dig-" + std::to_string(line) : std::string();
      ModDialogUt::ChangeListText(ProtDialog::Dialog, 120, static_cast<int16_t>(line + 1), Strings::CStr::Of(text));
    }
  }
  for (int32_t item : {123, 124}) {
    if (DialogTypes::DialogItem* bits = Field(item)) bits->digits = static_cast<int16_t>(highest + 1);
  }
}

void DoEditOnline() {
  ProtBase::EventRecord* e = CurrentOf(ProtBase::Analysis);
  if (e == nullptr) return;
  const Strings::CStr name(e->Params.Analysis.AnalysisMethodName);
  if (Strings::Length(name) == 0) {
    Alert::OK("Analysis name is undefined.");
    return;
  }
  // The analysis window selects the method when it knows it and comes forward.
  if (OnlineDialog::ShowAnalysis(name)) return;
  const std::string text = "Analysis \"" + Strings::ToStd(name) + "\" not found.";
  Alert::OK(Strings::CStr::Of(text.substr(0, 79)));
}

void SetOnline() {
  if (Choosing()) return;
  // The pane shows the method's name and edit button only in the mode that
  // names a method, and the event's line says the mode: both follow now.
  ProtDialog::UpdateEvents(true);
  const ProtBase::EventRecord* e = CurrentOf(ProtBase::Analysis);
  const bool method = e != nullptr && e->Params.Analysis.AnalysisSelection == 1;
  for (int32_t item = 201; item <= 203; ++item) {
    if (DialogTypes::DialogItem* it = Field(item)) it->enabled = method;
  }
  for (int32_t item = 204; item >= 201; --item) RedrawField(item);
}

void SetPgfOp() {
  if (Choosing()) return;
  ProtDialog::UpdateEvents(true);
}

void SwitchToWindow() {
  if (DialogTypes::DialogItem* it = Field(ProtFill::kWindowSwitch)) {
    WindowTargets::ListSwitch(DialogTypes::ValueAsByte(*it));
  }
}

void DoPGFBreakKey() {
  if (ModDialog::GetSelectionMode() != 3) return;
  ProtBase::EventRecord* e = ProtBase::Event;
  if (e == nullptr || (e->Kind != ProtBase::Series && e->Kind != ProtBase::Sweep)) return;
  BreakKeyNameToKeys(e->Params.Sequence);
  RedrawField(1);
}

void ParserDoneProc() { ProtDialog::UpdateEvents(true); }

namespace {

// The equation editor on an event's text, or the input title asked for.
void EditSource(uint8_t operation, const ProtBase::OperationTable& table, char* text, int32_t capacity,
                const char* title) {
  if (operation == table.equation) {
    ParserDialog::Edit(Strings::CStr::Z(title), Strings::Str(text, capacity), "", 0.0, nullptr,
                       &ParserProcs::ParserExtension, &ParserDoneProc, false);
  } else if (operation == table.input) {
    // Cancel leaves the text as it was; the events are shown again either way
    (void)Alert::EditBigString("Input Text:", Strings::Str(text, capacity), false);
    ProtDialog::UpdateEvents(true);
  }
}

}  // namespace

void SetDacDoEdit() {
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::SetDAC)) {
    ProtBase::DacParams& d = e->Params.Dac;
    EditSource(d.DacOperation, ProtBase::DacOperations, d.DacText, ProtBase::ItemTextSize,
               "\"SetDac\" Event Equation:");
  }
}

void DoEdit() {
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::Value)) {
    ProtBase::ValueParams& v = e->Params.Value;
    EditSource(v.ValueOperation, ProtBase::ValueOperations, v.ValueText, ProtBase::ItemTextSize,
               "\"SetValue\" Event Equation:");
  }
}

void DoEditEquation() {
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::TraceBuffer)) {
    ParserDialog::Edit("\"TraceBuffer\" Event Equation:",
                       Strings::Str(e->Params.TraceBuffer.TBufEquation, sizeof e->Params.TraceBuffer.TBufEquation), "",
                       0.0, nullptr, &ParserProcs::ParserExtension, &ParserDoneProc, false);
  }
}

void DoSetEventMode() {
  if (Choosing()) return;
  ProtBase::EventRecord* e = CurrentOf(ProtBase::ThalesEIS);
  const DialogTypes::DialogItem* it = Field(430);
  if (e == nullptr || it == nullptr || it->value == nullptr) return;
  e->Params.ThalesEis.ThEis_EventMode = static_cast<uint8_t>(DialogTypes::ValueAsReal(*it));
  ProtDialog::UpdateEvents(true);
}

void DoSetThScanDir() {
  if (Choosing()) return;
  ProtBase::EventRecord* e = CurrentOf(ProtBase::ThalesEIS);
  const DialogTypes::DialogItem* it = Field(445);
  if (e == nullptr || it == nullptr || it->value == nullptr) return;
  e->Params.ThalesEis.ThEis_Dir = static_cast<uint8_t>(DialogTypes::ValueAsReal(*it));
  ProtDialog::UpdateEvents(true);
}

void SetMacroText() {
  if (Choosing()) return;
  if (ProtBase::EventRecord* e = CurrentOf(ProtBase::Command)) {
    if (!ProtMacros::CheckMacroText(e->Params.Text.Text1)) {
      Alert::OK(" ## Error: target item not found ## ");
      ModDialog::RestoreLastValue(ProtDialog::Dialog);
    }
  }
  ProtDialog::UpdateEvents(true);
}

namespace {

// The entry chosen in a picker list when its list action ends; above 32
// (the list's "Index ..." entry) the index is asked for. 0: nothing chosen.
int32_t ChosenEntry(int32_t item, const char* prompt) {
  if (ModDialog::GetSelectionMode() != 3) return 0;
  DialogTypes::DialogItem* it = Field(item);
  if (it == nullptr || ProtBase::Event == nullptr) return 0;
  auto n = static_cast<int32_t>(DialogTypes::ValueAsReal(*it));
  if (n > 32) n = Alert::Number(Strings::CStr::Z(prompt), 0);
  return n;
}

// The picker goes back to its title entry.
void ResetPicker(int32_t item) {
  if (Choosing()) return;
  if (DialogTypes::DialogItem* it = Field(item)) {
    (void)DialogTypes::StoreReal(*it, 0);  // a whole number into the item's own value: it cannot be refused
    RedrawField(item);
  }
}

}  // namespace

void DoPgfList() {
  const int32_t n = ChosenEntry(53, "Index of PGF-template to select:");
  if (n > 0) {
    ProtBase::EventRecord* e = ProtBase::Event;
    if (const Stim::StimulationRecord* sequence = PgfDialog::GetIndexedSequence(n)) {
      Strings::Assign(Strings::Str(e->Params.Sequence.SequenceName, ProtBase::NameSize),
                      Strings::CStr(sequence->EntryName));
      RedrawField(51);
      ProtDialog::UpdateEvents(true);
    } else {
      TermIO::WriteAlertLine(Strings::CStr::Of("Sequence-" + std::to_string(n) + " not found."));
    }
  }
  ResetPicker(53);
}

void DoProtList() {
  const int32_t n = ChosenEntry(ProtFill::kChainList, "Index of Protocole to select:");
  if (n > 0) {
    ProtBase::EventRecord* e = ProtBase::Event;
    if (const ProtBase::ProtocolRecord* p = ProtocolAt(n)) {
      if (ProtBase::Protocol != nullptr && std::string(p->Name) == ProtBase::Protocol->Name) {
        Alert::Beep();
        Alert::OK("A Protocol cannot chain to itself.");
      } else {
        Strings::Assign(Strings::Str(e->Params.Text.Text1, ProtBase::TextSize), Strings::CStr(p->Name));
        RedrawField(177);
        ProtDialog::UpdateEvents(true);
      }
    } else {
      TermIO::WriteAlertLine(Strings::CStr::Of("Protocol-" + std::to_string(n) + " not found."));
    }
  }
  ResetPicker(ProtFill::kChainList);
}

void DoEditProt() {
  ProtBase::EventRecord* e = CurrentOf(ProtBase::Chain);
  if (e == nullptr) return;
  int32_t position = 0;
  if (!FindProtocolByName(e->Params.Text.Text1, position, 2)) return;
  ProtBase::CurrentEvent = 0;
  ActivateProtocol(ProtocolAt(position));
  DoScroll(0);
}

void DoEditPgf() {
  ProtBase::EventRecord* e = ProtBase::Event;
  if (e == nullptr || (e->Kind != ProtBase::Series && e->Kind != ProtBase::Sweep)) return;
  const char* name = e->Params.Sequence.SequenceName;
  if (name[0] == 0) {
    Alert::OK("PGF-sequence not defined!");
    return;
  }
  StimulationRecord* sequence = PgfProcs::FindSequence(Strings::CStr(e->Params.Sequence.SequenceName));
  if (sequence == nullptr) {
    Alert::OK(Strings::CStr::Of("PGF-sequence not found: " + std::string(name)));
    return;
  }
  RunControl::UpdateSeqPool(sequence);
  // only raises the stimulus editor; a refused switch leaves the windows as they are
  (void)WindowTargets::ToPGF();
}

}  // namespace ProtProcs
