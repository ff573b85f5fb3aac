/*
 * Lets the user choose which source feeds each of the 32 displayed traces and which AD and DA
 * channels serve the amplifier. Dialog items are bound to the settings record or to small
 * variables here, so an item's procedure finds the new value already stored. MayUse and
 * CheckModification gate the trace edits, SetupDialog::TcModeModified marks them, and the copies
 * made by SaveAssignments take them back; those copies must therefore be made before the first
 * edit. CheckTraceKinds settles duplicates and the restart before the window is left. Channel
 * changes reset the old channel in both the settings and the digitizer record.
 */
#include "config/window/SetupTraces.h"

#include <algorithm>
#include <string>

#include "amplifier/control/Amplifier.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupHardware.h"
#include "acquisition/interface/VrlBase.h"
#include "files/FileIO.h"
#include "analysis/editor/OnlineDialog.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SetupTraces {

namespace {
bool No() { return false; }
// Holds a callable function at all times: SetQuitCheck replaces a null argument by No, so
// VerifyShutdown calls through it without a test.
bool (*quitCheck)() = &No;

bool DataFileOpen() { return StimBase::State.DataFile.DataFileRec.isOpen; }
bool DataFileWritable() { return DataFileOpen() && StimBase::State.DataFile.Writable; }
void CloseDataFile() { FileIO::DoClose(); }
bool AnalysisModified() { return StimBase::State.MethodsModified; }
void ReloadAnalysis() {
  // The user has discarded the changes: a file that cannot be read again is
  // reported by the load, and the changes stay unsaved as asked.
  (void)OnlineDialog::Load(false);
  // Cleared whatever the load returned; otherwise CheckModification would put the same question
  // again at the next trace edit.
  StimBase::State.MethodsModified = false;
}
// Looks up quitCheck at the moment of the call, so Gate, which was filled at startup, follows a
// check that SetQuitCheck installs later.
bool VerifyShutdown() { return quitCheck(); }
}  // namespace

GateCalls DefaultGate() {
  return GateCalls{&DataFileOpen, &CloseDataFile, &AnalysisModified, &ReloadAnalysis, &VerifyShutdown,
                   &DataFileWritable};
}
GateCalls Gate = DefaultGate();

void SetQuitCheck(bool (*verifyShutdown)()) { quitCheck = verifyShutdown != nullptr ? verifyShutdown : &No; }

namespace {

using DialogTypes::DialogItem;
using Strings::CStr;
using Strings::Str;

enum : int32_t {
  kHoldOut = 63,
  kCurrentIn = 67,
  kVoltageIn = 69,
  kShowSol = 145,
  kAdcBoxes = 247,
  kAdcLabels = 248,
  kShowAdc = 249,
  kShowDacs = 250,
  kShowDigIn = 251,
  kShowDigOut = 252,
  kShownValues = 253,
  kNameIndex = 254,
  kValueName = 255,
  kUndo = 377,
  kReset = 378,
};
// Each trace takes three item numbers: trace 1 has its kind list at 280 and its enumerator list at
// 281, trace 32 has them at 373 and 374. MayUse inverts this formula, so the two must change
// together.
int32_t KindItem(int32_t trace) { return 3 * trace + 277; }

Setup::SettingsRecord& S() { return Setup::Settings; }
DialogTypes::DialogRecord& D() { return SetupDialog::Dialog; }
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }
// A completed choice: not while a list is browsed, and not a pop-up list
// released outside its entries.
bool Completed() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  return mode != 1 && mode != 2;
}
bool Chart() { return StimBase::ProgramKind == StimBase::KindChart; }

// Trace 0 is stored apart from the table, so trace n sits at index n - 1. The number is not
// checked here; callers pass 0 up to TraceEntries - 1.
Setup::TraceCountEntry& Entry(int32_t trace) { return trace == 0 ? S().Tc0 : S().TcTable[trace - 1]; }

// Copies for taking edits back: SaveAssignments fills them, UndoTraceAssignments restores all of
// them and MayUse a single trace. Until the first save they hold kind 0 and enumerator 0.
uint8_t savedKind[Setup::TraceEntries] = {};
int16_t savedEnumerator[Setup::TraceEntries] = {};
// Own values of the I/O items.
uint8_t currentIn = 0, voltageIn = 0, holdOut = 0, shownValuesEntry = 0, nameIndex = 0;
bool showAdc = false;

// The settings can also be changed while the window is not built; then there is nothing to draw.
void Redraw() {
  if (D().open) ModDialog::UpdateValues(D());
}

// Taking the field as an array reference lets the compiler supply its size, so the assignment
// knows the capacity; a plain pointer would not compile here.
template <size_t N>
void Name(char (&field)[N], const std::string& text) {
  Strings::Assign(Str(field, N), CStr::Of(text));
}

// The AD input n is a plain input again.
void PlainChannel(Digitizer::DigitizerChannel& c, const std::string& name) {
  Name(c.Name, name);
  Name(c.Unit, "V");
  c.Factor = 1.0;
  c.Offset = 0.0;
}
// Resets the input in two places, the settings' descriptor and the digitizer's channel, because
// both carry name, unit and scaling. The range test matters because ChangeChannel passes the
// stored field, which may hold a number outside the inputs.
void ReleaseAdc(int32_t n) {
  if (n < 0 || n >= Setup::AdcChannels) return;
  Setup::ParamDescriptor& p = S().AdcTheo[n];
  const std::string name = "Adc" + std::to_string(n);
  Name(p.Name, name);
  Name(p.Unit, "V");
  p.DefaultValue = p.Value = p.Factor = 1.0;
  p.Offset = 0.0;
  p.Text[0] = 0;
  PlainChannel(Digitizer::IO.Adc[n], name);
}
void ReleaseDac(int32_t n) {
  if (n < 0 || n >= Setup::DacChannels) return;
  Setup::DacDescriptor& d = S().DacTheo[n];
  const std::string name = "Dac" + std::to_string(n);
  Name(d.Name, name);
  Name(d.Unit, "V");
  d.Factor = 1.0;
  d.Offset = 0.0;
  PlainChannel(Digitizer::IO.Dac[n], name);
  // The window's working factor follows: applying the edited factors on
  // leaving or saving must not bring the stimulus factor back.
  SetupDialogBase::DacFactors[n] = 1.0;
}

// Common path of the three channel choices. The old channel is released while `field` still names
// it, then the new number is stored, and SetTheoParameters runs last so that it sees the new
// assignment. Choosing the present channel succeeds without touching any scaling, and an
// out-of-range channel changes nothing.
bool ChangeChannel(int16_t& field, int32_t channel, int32_t channels, bool adc) {
  if (channel < 0 || channel >= channels) return false;
  if (channel == field) return true;
  if (adc) ReleaseAdc(field);
  else ReleaseDac(field);
  field = static_cast<int16_t>(channel);
  if (!adc) SetupHardware::CheckTrigger();
  SetupHardware::SetTheoParameters();
  return true;
}

// Marks the AD input that `source` names; FALSE (and the input in `used`)
// when it is marked already.
bool AdcIsFree(uint8_t source, bool (&marks)[Setup::AdcChannels], int32_t& used) {
  // A source number beyond the AD inputs occupies none of them, so it counts as free and leaves
  // the marks alone.
  if (source >= Setup::AdcChannels) return true;
  if (marks[source]) {
    used = source;
    return false;
  }
  marks[source] = true;
  return true;
}

// Dialog procedures.
void TraceKindChosen() {
  if (!Completed()) return;
  UpdateTraceKindLists();
  Redraw();
}
void SetCurrentIn() {
  if (!Dragging()) (void)ChangeCurrentIn(currentIn);  // the list gives a channel of the range
}
// The list works on a byte, so the stored 16-bit channel is clamped into the list's range before
// it is shown; the setting itself stays as it is.
void UpdateCurrentIn() { currentIn = static_cast<uint8_t>(std::clamp<int>(S().CurrentIn, 0, 15)); }
void SetVoltageIn() {
  if (!Dragging()) (void)ChangeVoltageIn(voltageIn);  // the list gives a channel of the range
}
void UpdateVoltageIn() { voltageIn = static_cast<uint8_t>(std::clamp<int>(S().VoltageIn, 0, 15)); }
void SetHoldOut() {
  if (!Dragging()) (void)ChangeHoldOut(holdOut);  // the list gives a channel of the range
}
void UpdateHoldOut() { holdOut = static_cast<uint8_t>(std::clamp<int>(S().HoldOut, 0, 7)); }
// While the list is browsed the setting follows the entry under the mouse, and the request to
// rebuild the I/O dialog waits for the completed choice. An entry stands for four values: entry 3
// gives 12, which UpdateShownValues divides back to 3.
void ShownValuesChosen() {
  if (Completed()) SetShownValues(shownValuesEntry);
  else S().ShownValues = static_cast<int16_t>(std::min<int32_t>(shownValuesEntry, 8) * 4);
}
void UpdateShownValues() { shownValuesEntry = static_cast<uint8_t>(S().ShownValues / 4); }
// One edit field serves all value names: it is pointed at the buffer of the entry nameIndex
// selects and must be bound again whenever that index changes.
void BindValueName() {
  if (DialogItem* it = DialogTypes::ItemOf(D(), kValueName); it != nullptr && nameIndex < Setup::UserValues) {
    ModDialogUt::FillEdittextField(D(), kValueName, S().ValueName[nameIndex], 31);
  }
}
void NameIndexChosen() {
  if (Dragging()) return;
  BindValueName();
  Redraw();
}
void ValueNameEdited() {
  if (Completed()) SetValueName(nameIndex);
}

void SetRecreateIOControls() { SetupDialog::RecreateIODialog = true; }
void SetAdcChans() {
  SetupDialog::RecreateIODialog = true;
  Redraw();
}
void ShowAdcChosen() { SetShowAdc(showAdc); }
void UpdateAdc() { showAdc = S().ShowAdcs != 0; }

// Items that the dialog does not contain are skipped, so FillProcs can list them all without
// testing each.
void Bind(int32_t item, void* value, DialogTypes::NoArgProc proc, DialogTypes::NoArgProc update) {
  if (DialogTypes::ItemOf(D(), item) != nullptr) ModDialogUt::FillProcField(D(), item, value, proc, update);
}

}  // namespace

// For kind 1 the count follows the hardware: 3 boards with 2 probes give 2 * 3 * 2 = 12, and fewer
// than 2 probes count as one. The final limit of 32 matches the rows of the enumerator lists, so 4
// boards with 8 probes give 32 instead of 64.
int32_t SourceCount(uint8_t kind) {
  const Setup::SettingsRecord& s = S();
  int32_t count = 0;
  switch (kind) {
    case 0: case 3: case 5: count = 32; break;
    case 1:
      if (s.ActiveAmpl == 0) count = 4;
      else count = 2 * std::max<int32_t>(s.AmplBoards, 0) * (s.Probes >= 2 ? s.Probes : 1);
      break;
    case 2: count = 16; break;
    case 4: count = 17; break;
    case 6: count = 14; break;
    case 7: count = 8; break;
    case 8: count = 5; break;
    case 9: count = 30; break;
    case 10: case 11: count = Chart() ? 0 : 4; break;
    default: count = 0; break;
  }
  return std::min(count, 32);
}

uint8_t KindOf(int32_t trace) { return Entry(trace).Kind; }
int16_t EnumeratorOf(int32_t trace) { return Entry(trace).Enumerator; }
void SetAssignment(int32_t trace, uint8_t kind, int16_t enumerator) {
  Entry(trace).Kind = kind;
  Entry(trace).Enumerator = enumerator;
}

void SaveAssignments() {
  for (int32_t i = 0; i < Setup::TraceEntries; ++i) {
    savedKind[i] = Entry(i).Kind;
    savedEnumerator[i] = Entry(i).Enumerator;
  }
}

void UpdateTraceKindLists() {
  for (int32_t i = 1; i <= Traces; ++i) {
    Setup::TraceCountEntry& e = Entry(i);
    const int32_t count = SourceCount(e.Kind);
    // With kind 7 there are 8 sources, so a leftover enumerator 12 becomes 7. A kind without
    // sources skips this step, since count - 1 would be negative.
    if (count > 0 && e.Enumerator >= count) e.Enumerator = static_cast<int16_t>(count - 1);
    if (e.Enumerator < 0) e.Enumerator = 0;
    const int32_t item = KindItem(i) + 1;
    // The clamping above also applies with the window closed; the lists below exist in the open
    // dialog alone.
    if (!D().open || DialogTypes::ItemOf(D(), item) == nullptr) continue;
    // All 32 rows are rewritten each time, because the previous kind may have had more sources.
    // Row n stands for enumerator n - 1, and rows past the count are blanked and disabled.
    for (int32_t n = 1; n <= Traces; ++n) {
      char text[33];
      Str t(text, sizeof text);
      bool enabled = n <= count;
      if (enabled) {
        DialogUt::TcKind_to_String(e.Kind, n - 1, t);
        if (e.Kind == 2 && Amplifier::IsAmplifierChannel(n - 1)) enabled = false;
      } else {
        Strings::Assign(t, CStr::Of(std::string(15, ' ')));
      }
      ModDialogUt::ChangeListText(D(), item, static_cast<int16_t>(n), t);
      ModDialogUt::EnableItemInList(D(), item, static_cast<int16_t>(n), enabled);
    }
    // A value that selects a disabled entry falls back to the first.
    if (!ModDialogUt::ItemEnabled(D(), item, static_cast<int16_t>(e.Enumerator + 1))) e.Enumerator = 0;
  }
}

// Counts pairs, not traces: three shown traces with the same kind and enumerator give 3 pairs.
// Traces beyond ShownTraces are left out, and with 0 or 1 shown the result is 0.
int32_t DuplicatePairs() {
  const int32_t shown = std::clamp<int32_t>(S().ShownTraces, 0, Traces);
  int32_t pairs = 0;
  for (int32_t j = 1; j < shown; ++j)
    for (int32_t k = j + 1; k <= shown; ++k)
      if (Entry(j).Kind == Entry(k).Kind && Entry(j).Enumerator == Entry(k).Enumerator) ++pairs;
  return pairs;
}

// Works in two stages. Duplicates can be kept, undone or left for the user to resolve, which
// refuses to leave. Assignments that are still modified then need a restart, so the window may be
// left only if the program is really quitting.
bool CheckTraceKinds() {
  if (SetupDialog::TcModeModified) {
    const int32_t pairs = DuplicatePairs();
    if (pairs > 0) {
      const std::string text = std::string("Trace Properties") + Alert::LF + Alert::LF + "There are " +
                               std::to_string(pairs) + " duplicated trace assignment(s):";
      const int32_t answer = Alert::Choice(CStr::Of(text), "Keep", "Undo", "Resolve", 3);
      if (answer == 2) UndoTraceAssignments();
      else if (answer != 1) return false;
    }
  }
  // The flag is read again because Undo in the first question clears it; in that case nothing is
  // left to activate and no restart is needed.
  if (!SetupDialog::TcModeModified) return true;
  const std::string text = std::string("Trace Assignments") + Alert::LF + Alert::LF +
                           "To activate the new trace assignments" + Alert::LF + "you must store the configuation and" +
                           Alert::LF + "re-start " +
                           Strings::ToStd(CStr(StimBase::ProgramName, sizeof StimBase::ProgramName));
  const int32_t answer = Alert::Choice(CStr::Of(text), "Undo", "Restart", "", 2);
  if (answer == 2) return Gate.VerifyShutdown() && StimBase::State.ProgramStatus == StimBase::StatusQuit;
  if (answer == 1) UndoTraceAssignments();
  return false;
}

// Both questions are asked before anything is done, so a Cancel at the second one leaves the data
// file open as well. Only with both agreed is the file closed and the analysis reloaded.
bool CheckModification() {
  if (Gate.DataFileOpen() &&
      Alert::Choice("Trace assignments cannot be changed while a data file is open!", "Close Data File", "Cancel", "",
                    2) != 1)
    return false;
  if (Gate.AnalysisModified() &&
      Alert::Choice("Trace assignments cannot be changed while the analysis file is modified!", "Delete Changes",
                    "Cancel", "", 2) != 1)
    return false;
  if (Gate.DataFileOpen()) Gate.CloseDataFile();
  if (Gate.AnalysisModified()) Gate.ReloadAnalysis();
  SetupDialog::TcModeModified = true;
  return true;
}

bool MayUse(int32_t item) {
  // Browsing a list (mode 1) executes its item at every entry the mouse
  // passes, and a list left without a choice (mode 2) executes it once more
  // after the framework put the list back: the trace items act on a
  // completed choice only, so neither needs the gate, which would ask the
  // user again and again within one choice (and could close the data file
  // while the user only looked at the entries).
  const uint8_t mode = ModDialog::GetSelectionMode();
  if (mode == 1 || mode == 2) return false;
  if (CheckModification()) return true;
  // The framework stored the choice before asking: the trace gets back the
  // assignment it had when the window was activated (with a data file open
  // or the analysis modified nothing can have changed it since).
  const int32_t trace = (item - 277) / 3;
  // Undo (377) and reset (378) both give (item - 277) / 3 = 33, which is past the last trace, so a
  // refusal there restores nothing.
  if (trace >= 1 && trace <= Traces) {
    Entry(trace).Kind = savedKind[trace];
    Entry(trace).Enumerator = savedEnumerator[trace];
    UpdateTraceKindLists();
    Redraw();
  }
  return false;
}

void UndoTraceAssignments() {
  for (int32_t i = 0; i < Setup::TraceEntries; ++i) {
    Entry(i).Kind = savedKind[i];
    Entry(i).Enumerator = savedEnumerator[i];
  }
  // Cleared before the lists are rebuilt; CheckTraceKinds relies on this to let the window go
  // after an undo.
  SetupDialog::TcModeModified = false;
  UpdateTraceKindLists();
  Redraw();
}

// Gives trace n kind 0 with enumerator n - 1, so trace 32 gets 31, the last of the 32 sources of
// that kind. Trace 0 keeps its assignment, and the saved copies stay, so an undo can still follow.
void ResetTraceAssignments() {
  bool allZero = true;
  for (int32_t i = 0; i < Traces; ++i) allZero = allZero && Entry(i).Kind == 0 && Entry(i).Enumerator == 0;
  if (allZero) return;
  for (int32_t i = 1; i <= Traces; ++i) SetAssignment(i, 0, static_cast<int16_t>(i - 1));
  SetupDialog::TcModeModified = true;
  UpdateTraceKindLists();
  Redraw();
}

bool ChangeCurrentIn(int32_t adc) { return ChangeChannel(S().CurrentIn, adc, Setup::AdcChannels, true); }
bool ChangeVoltageIn(int32_t adc) { return ChangeChannel(S().VoltageIn, adc, Setup::AdcChannels, true); }
bool ChangeHoldOut(int32_t dac) { return ChangeChannel(S().HoldOut, dac, Setup::DacChannels, false); }

// Walks through the recorded parameters and then the AD inputs, marking each input used. It stops
// at the first clash so that `used` still names that input in the alert.
bool SourceAdcIsFree() {
  Setup::SettingsRecord& s = S();
  bool marks[Setup::AdcChannels] = {};
  int32_t used = -1;
  const Setup::ParamDescriptor* params[] = {
      &s.PipettePressure, &s.SealResistance, &s.PipetteResistance, &s.RMSNoise,     &s.Temperature,
      &s.RsValue,         &s.GLeak,          &s.RSeries,           &s.CSlow,        &s.LockInExtPhase,
      &s.UserParam[0],    &s.UserParam[1],   &s.UserParam[2],      &s.UserParam[3], &s.UserParam[4],
      &s.UserParam[5],    &s.UserParam[6],   &s.UserParam[7],      &s.UserParam[8], &s.UserParam10,
      &s.CellPotential,   &s.Bandwidth,      &s.IGain};
  bool free = true;
  for (const Setup::ParamDescriptor* p : params)
    if (free) free = AdcIsFree(p->Source, marks, used);
  for (int32_t i = 0; free && i < Setup::AdcChannels; ++i) {
    const uint8_t source = s.AdcTheo[i].Source;
    if (source >= Setup::AdcChannels) continue;
    // An input computed from another one occupies both: if input 3 has source 5, then 3 and 5 are
    // marked, and a parameter that already reads 5 makes the check fail.
    free = AdcIsFree(static_cast<uint8_t>(i), marks, used) && AdcIsFree(source, marks, used);
  }
  if (free) return true;
  Alert::Beep();
  Alert::OK(CStr::Of("AD-" + std::to_string(used) + " is already used!"));
  return false;
}

void SetShowAdc(bool all) {
  // Sets or clears all 16 bits at once. UpdateAdc reads the field the other way round: a single
  // set bit is enough to show the box as checked.
  S().ShowAdcs = all ? 0xFFFF : 0;
  SetupDialog::RecreateIODialog = true;
  Redraw();
}

void SetValueName(int32_t entry) {
  if (entry < 0 || entry >= Setup::UserValues) return;
  char* name = S().ValueName[entry];
  if (name[0] == 0) Name(S().ValueName[entry], "Value-" + std::to_string(entry + 1));
  SetupDialog::RecreateIODialog = true;
}

// Clamps before multiplying, so the stored number is a multiple of 4 and stays within the value
// names that exist.
void SetShownValues(int32_t entry) {
  S().ShownValues = static_cast<int16_t>(std::clamp<int32_t>(entry, 0, Setup::UserValues / 4) * 4);
  SetupDialog::RecreateIODialog = true;
}

void LimitAdcBoxes() {
  const auto boxes = static_cast<int16_t>(std::clamp<int32_t>(VrlBase::NumberAdcChannels, 0, Setup::AdcChannels));
  for (int32_t item : {int32_t{kAdcBoxes}, int32_t{kAdcLabels}}) {
    DialogItem* it = DialogTypes::ItemOf(D(), item);
    // The kind is tested first because `digits` is used here as the number of boxes of a
    // multi-check item. An unchanged number returns early and spares the redraw.
    if (it == nullptr || it->kind != DialogTypes::KindMultiCheck || it->digits == boxes) continue;
    it->digits = boxes;
    if (D().open) ModDialog::UpdateItem(D(), item);
  }
}

// Hands the dialog addresses inside the settings record and of the variables above, so these must
// stay where they are while the dialog exists.
void FillProcs() {
  for (int32_t i = 1; i <= Traces; ++i) {
    Setup::TraceCountEntry& e = Entry(i);
    Bind(KindItem(i), &e.Kind, &TraceKindChosen, nullptr);
    // The enumerator list shows the low byte of the enumerator.
    Bind(KindItem(i) + 1, &e.Enumerator, nullptr, nullptr);
  }
  Bind(kUndo, nullptr, &UndoTraceAssignments, nullptr);
  Bind(kReset, nullptr, &ResetTraceAssignments, nullptr);
  Bind(kCurrentIn, &currentIn, &SetCurrentIn, &UpdateCurrentIn);
  Bind(kVoltageIn, &voltageIn, &SetVoltageIn, &UpdateVoltageIn);
  Bind(kHoldOut, &holdOut, &SetHoldOut, &UpdateHoldOut);
  Bind(kShownValues, &shownValuesEntry, &ShownValuesChosen, &UpdateShownValues);
  Bind(kNameIndex, &nameIndex, &NameIndexChosen, nullptr);
  Bind(kValueName, nullptr, &ValueNameEdited, nullptr);
  Bind(kAdcBoxes, &S().ShowAdcs, &SetAdcChans, nullptr);
  // The row under the AD boxes only numbers them.
  if (DialogItem* it = DialogTypes::ItemOf(D(), kAdcLabels); it != nullptr && it->kind == DialogTypes::KindMultiCheck) {
    it->drawProc = &ModDialogIcons::MultiCheckLabel;
    it->executable = false;
  }
  Bind(kShowAdc, &showAdc, &ShowAdcChosen, &UpdateAdc);
  Bind(kShowDigIn, &S().ShowDigIn, &SetRecreateIOControls, nullptr);
  Bind(kShowDigOut, &S().ShowDigOut, &SetRecreateIOControls, nullptr);
  Bind(kShowDacs, &S().ShowDacs, &SetRecreateIOControls, nullptr);
  Bind(kShowSol, &S().ShowSol, &SetRecreateIOControls, nullptr);
  BindValueName();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialized, so a call that comes back here meanwhile returns
  // at once.
  done = true;
  Setup::ModuleInit();
  SetupDialog::ModuleInit();
  SetupHardware::ModuleInit();
}

}  // namespace SetupTraces
