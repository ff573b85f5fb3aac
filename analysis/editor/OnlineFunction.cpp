// OnlineFunction: see OnlineFunction.h.
#include "analysis/editor/OnlineFunction.h"

#include <string>
#include <vector>

#include "analysis/editor/OnlineProcs.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineFunction {

using namespace DialogTypes;

// The dialog's record and item array are kept for the program's run. Closing only hides the
// window, so target, not this record, tells whether a function is being edited.
DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
// Whole-record copy taken by SetFunctionKind. It serves Cancel and also a return to the original
// kind while the dialog is still up.
OnlineFunctionRecord OldFunction{};
// Decides whether Cancel also deletes the function after restoring it.
bool IsNewFunction = false;

namespace {

bool initialized = false;
// The function and method the dialog was opened for (nil while closed).
OnlineFunctionRecord* target = nullptr;
// Kept beside target because OnTarget requires both the function and its method to be the active
// ones.
OnlineMethodRecord* targetMethod = nullptr;

bool PatchClamp() {
  return StimBase::ProgramKind == StimBase::KindAcquisition || StimBase::ProgramKind == StimBase::KindAnalysis;
}

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }

// One titled block of radio buttons. kinds holds kind numbers, not item numbers, in their order
// from top to bottom.
struct Group {
  int32_t titleItem;
  const char* titleName;
  const char* title;
  std::vector<int32_t> kinds;
};

// The columns: each a list of groups, one empty row between two groups.
std::vector<std::vector<Group>> Columns() {
  const Group timing{119, "Timing", "Timing", {0, 52, 1, 2, 24, 3}};
  const Group stim{120, "XSegment", "Stim. Properties", {4, 5, 54, 26, 6}};
  const Group measure{121, "YAnalysis", "Measurements",
                      {7, 8, 9, 53, 103, 104, 14, 76, 75, 77, 79, 99, 10, 12, 11, 15, 16, 66, 13, 102, 105, 98}};
  const Group lockIn{124, "LockIn", "LockIn", {21, 22, 23, 67, 68, 107}};
  const Group ap{122, "APAnalysis", "AP Analysis", {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95}};
  const Group traceParam{123, "TraceParam", "Trace Param.", {83, 17, 18, 57, 58, 59, 55, 56, 62, 71, 63, 72, 106}};
  const Group sweepParam{125, "SweepParams", "Sweep Param.",
                         {60, 61, 64, 19, 20, 108, 109, 110, 111, 112, 113, 114, 115}};
  const Group math{128, "Math", "Math", {27, 28, 29, 30, 31, 32, 65, 33, 34, 35, 73, 36, 37, 38, 74}};
  const Group trace{129, "TraceH", "Trace", {39, 78, 40, 41, 42, 43, 44, 45, 46, 70, 47, 25}};
  const Group spectra{127, "Spectra", "Power Spectra", {48, 49}};
  const Group histo{130, "HistoH", "Histogram", {50, 51}};
  const Group mirelt{131, "SECMH", "Mirelt", {80, 81, 82, 96, 97, 100, 101}};
  std::vector<Group> last{spectra, histo};
  if (Setup::Settings.SECM) last.push_back(mirelt);
  // Seven columns here, six otherwise: without these program kinds the AP group is left out and
  // lockIn moves on top of the parameter groups. GetDialogWidth tests the same condition, so
  // change both together.
  if (PatchClamp()) {
    return {{timing, stim}, {measure}, {lockIn, ap}, {traceParam, sweepParam}, {math}, {trace}, last};
  }
  return {{timing, stim}, {measure}, {lockIn, traceParam, sweepParam}, {math}, {trace}, last};
}

void Define(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
            int width, int height) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

void FillDialog() {
  const int32_t width = GetDialogWidth(), height = GetDialogHeight();
  Define(kDone, KindButton, "DoneSc", "Done", width - 124, height - 9, 108, 18);
  Define(kCancel, KindButton, "CancelSc", "Cancel", width - 242, height - 9, 108, 18);
  int32_t x = 4;
  for (const std::vector<Group>& column : Columns()) {
    int32_t row = 0;
    for (const Group& group : column) {
      // The gap applies from the second group on. If all six timing kinds have buttons, they end
      // at row 6, row stands at 7 and the skip makes it 8, so the next title lies at 17 + 16 * 8 =
      // 145.
      if (row > 0) ++row;
      Define(group.titleItem, KindText, group.titleName, group.title, x, 17 + 16 * row, 112, 14);
      if (DialogItem* it = It(group.titleItem)) {
        it->style = 1;
        it->textLeft = 4;
      }
      ++row;
      for (int32_t kind : group.kinds) {
        // A kind without a button takes no row, so the ones below close up. Its item stays
        // undefined, and the later loops pass over it by testing for KindRadioButton.
        if (!OnlineBase::KindHasButton(kind)) continue;
        char label[80] = {};
        OnlineBase::KindButton(kind, label);
        Define(ItemOfKind(kind), KindRadioButton, OnlineBase::KindItemName(kind), label, x, 17 + 16 * row, 112, 14);
        ++row;
      }
    }
    x += 118;
  }
  DialogUt::SetColors(Dialog, nullptr);
}

void CreateMenuLists() {}

// Expects the wanted kind to be in f->Kind already, and brings the rest of the record into line
// with it.
void ActivateSelection(bool final) {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr) return;
  // Going back to the original kind recovers its settings instead of defaults. With a saved kind
  // of 7, choosing 8 fills defaults, and choosing 7 again copies the saved record back.
  if (f->Kind == OldFunction.Kind) {
    *f = OldFunction;
  } else {
    (void)OnlineProcs::FillDefaultFunction(f, f->Kind);  // a function record in hand: only a nil one is refused
  }
  if (OnlineBase::OnlineMethod != nullptr) OnlineBase::OnlineMethod->Expanded = false;
  OnlineProcs::ReturnFromFunctionKind(final);
  OnlineProcs::Expand();
}

void UpdateDialog() {
  const OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  // 0 matches no item in the loop, so without an active function every radio button is cleared.
  const int32_t chosen = f != nullptr ? ItemOfKind(f->Kind) : 0;
  for (int32_t item = 3; item <= 118; ++item) {
    DialogItem* it = It(item);
    if (it == nullptr || it->kind != KindRadioButton) continue;
    const uint8_t value = item == chosen ? 1 : 0;
    // Redraws just the buttons whose state changed, plus the chosen one even when it was set
    // before.
    if (it->ownValue[0] != value || item == chosen) {
      it->ownValue[0] = value;
      ModDialog::UpdateItem(Dialog, item);
    }
  }
  ModDialog::Update(Dialog);
}

// Common end of every way out. It clears the target and hides the window but leaves the function's
// record alone, so callers restore or apply before calling it.
void Finish(bool cancelled) {
  target = nullptr;
  targetMethod = nullptr;
  Dialog.done = true;
  Dialog.cancelled = cancelled;
  ModDialog::Hide(Dialog);
}

// The dialog's function is still the active one.
bool OnTarget() {
  return target != nullptr && target == OnlineBase::OnlineFunction && targetMethod == OnlineBase::OnlineMethod;
}

void HandleDone() {
  if (OnTarget()) ActivateSelection(true);
  Finish(false);
}

void HandleCancel() {
  // Remembered now because Finish clears target, after which OnTarget would be false and a new
  // function would not be deleted.
  const bool onTarget = OnTarget();
  if (onTarget) {
    *OnlineBase::OnlineFunction = OldFunction;
    // The kinds are equal after the restore, so this keeps the saved settings and lets OnlineProcs
    // follow the change.
    ActivateSelection(true);
  }
  Finish(true);
  // Deleting comes after Finish, when target is already nil, so a FunctionDeleted call for this
  // function would find nothing left to close.
  if (onTarget && IsNewFunction) OnlineProcs::DoDeleteFunction();
}

void UpdateFunctionKind() {
  // If another function has become active, this closes the dialog and the test below then stops
  // the click from changing that function.
  CheckTarget();
  if (!OnTarget()) return;
  const int32_t item = ModDialog::GetActiveItem(Dialog);
  if (item < 3 || item > 118) return;
  // Items 3 to 118 stand for kinds 0 to 115, so item 10 gives kind 7.
  OnlineBase::OnlineFunction->Kind = static_cast<uint8_t>(item - 3);
  ActivateSelection(false);
  UpdateDialog();
}

// Closing the window counts as Cancel, including the deletion of a new function.
bool CloseProc(int32_t) {
  HandleCancel();
  return true;
}

// TRUE blocks the item.
bool CheckModification(int32_t item) {
  DialogItem* it = It(item);
  if (it == nullptr || !it->executable || !it->visible || !it->enabled) return true;
  // Done, Cancel and the group titles pass without the read-only test and without marking anything
  // as modified.
  if (item <= 2 || item > 118) return false;
  if (FileIO::OnlineIsReadOnly || StimBase::State.MethodsReadOnly) {
    TermIO::WriteAlertLine("Cannot modify read-only analysis.");
    return true;
  }
  // Set before the button's procedure runs, even if the kind already in use is clicked again.
  StimBase::State.MethodsModified = true;
  OnlineBase::AnalysisModified = true;
  return false;
}

// The framework asks whether an item may run, the reverse of what CheckModification returns.
bool MayExecute(int32_t item) { return !CheckModification(item); }

bool BroadcastCall(int32_t message) {
  if (!Dialog.open) return true;
  switch (message) {
    case 1: ModDialog::Update(Dialog); break;
    case 2:
      DialogUt::SetColors(Dialog, nullptr);
      ModDialog::Update(Dialog);
      break;
    case 3:
      DialogUt::SetFont(Dialog, nullptr);
      ModDialog::Update(Dialog);
      break;
    default: break;
  }
  return true;
}

// Needs the items already defined, since it attaches the handler by looking at each item's kind.
void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &HandleCancel, nullptr);
  for (int32_t item = 3; item <= 118; ++item) {
    DialogItem* it = It(item);
    if (it != nullptr && it->kind == KindRadioButton) {
      ModDialogUt::FillProcField(Dialog, item, nullptr, &UpdateFunctionKind, nullptr);
    }
  }
  ModDialogUt::SetCommandKey(Dialog, kDone, KeyCharacter, 13, 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, KeyCharacter, 27, 0, false, true);
}

}  // namespace

// The last column starts at 4 + 118 * (columns - 1) and is 112 wide. Seven columns end at 824 and
// six at 706, which leaves 13 at the right in both cases.
int32_t GetDialogWidth() { return PatchClamp() ? 837 : 719; }
int32_t GetDialogHeight() { return 492; }

bool InitDialog() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  const int16_t width = static_cast<int16_t>(GetDialogWidth()), height = static_cast<int16_t>(GetDialogHeight());
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, true, true, "Function Type", "OnlineFunction", s.DialogFont,
                                     s.DialogFontSize, kItems, 24, static_cast<int16_t>(64 + height), width, height,
                                     900) ||
      !ModDialog::Initialize(Dialog, 1, &FillDialog, &CreateMenuLists, true, true, false, false, true, "")) {
    Alert::OK("OnlineFunctions: setup failed");
    return false;
  }
  FillProcs();
  // Passes the record's present procedures back unchanged and replaces only the last three.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, Dialog.activateProc, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc,
                      &CloseProc, &BroadcastCall, &MayExecute);
  ModDialog::StoreAndAlert(Dialog, "OnlineFunction.dia");
  return true;
}

void SetFunctionKind(bool isNew) {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr) return;
  // A dialog still open for another function ends as "Cancel" first.
  if (target != nullptr && target != f) CheckTarget();
  // Saved before the dialog can change anything. target is set only once InitDialog succeeds, so
  // after a failed setup IsOpen stays false.
  OldFunction = *f;
  IsNewFunction = isNew;
  if (!InitDialog()) return;
  target = f;
  targetMethod = OnlineBase::OnlineMethod;
  for (int32_t p = 0; p < 10; ++p) {
    // The ten user parameters lie in two runs: p 0 and 1 are items 22 and 23 (kinds 19 and 20), p
    // 2 to 9 are items 111 to 118 (kinds 108 to 115). Labels are renewed at each opening, as
    // InitDialog returns early for an open dialog.
    DialogItem* it = It(p < 2 ? 22 + p : 111 + (p - 2));
    if (it == nullptr || it->kind != KindRadioButton) continue;
    const Setup::ParamDescriptor& d = p < 9 ? Setup::Settings.UserParam[p] : Setup::Settings.UserParam10;
    // An empty name falls back to a numbered label, so p = 2 shows User_Param3.
    if (d.Name[0] != 0) Strings::Assign(Strings::Str(it->text), Strings::CStr(d.Name));
    else Strings::AssignStd(Strings::Str(it->text), "User_Param" + std::to_string(p + 1));
  }
  ModDialog::Show(Dialog);
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::OK("OnlineFunctions: BringToFront failed");
    return;
  }
  UpdateDialog();
}

void CheckTarget() {
  if (target == nullptr || OnTarget()) return;
  // The function the dialog was opened for is no longer the active one:
  // nothing of the active function is touched.
  Finish(true);
}

bool IsOpen() { return target != nullptr; }

// Compares the pointer without reading through it, and restores nothing into the deleted record.
void FunctionDeleted(const OnlineFunctionRecord* function) {
  if (target != nullptr && function == target) Finish(true);
}

void Shutdown() {
  target = nullptr;
  targetMethod = nullptr;
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void InitModule() {
  ModDialogUt::ClearRecord(Dialog);
  target = nullptr;
  targetMethod = nullptr;
}

void ModuleInit() {
  if (initialized) return;
  // Set before the calls below, so a module that calls back here returns at once.
  initialized = true;
  OnlineBase::ModuleInit();
  OnlineProcs::ModuleInit();
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  DialogUt::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace OnlineFunction
