// OnlineEntries: see OnlineEntries.h.
#include "analysis/OnlineEntries.h"

#include "base/Bytes.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "hooks/OnlineCalls.h"
#include "records/StimBase.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModColorPicker.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineEntries {

DialogTypes::DialogRecord Dialog{};
OnlineEntryRecord* TheEntryPtr = nullptr;

namespace {

using DialogTypes::DialogItem;

bool initialized = false;
DialogTypes::ItemVector Items[11] = {};
// The items' values while the dialog is open.
uint8_t type = 0;
int16_t size = 3;
bool traceColor = true, connect = true;
uint16_t color[3] = {};

void Text(int32_t item, uint8_t kind, const char* name, const char* text, int16_t left, int16_t bottom,
          int16_t width, int16_t height) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text), left, bottom,
                             width, height);
}

void FillDialog() {
  Text(kDone, DialogTypes::KindButton, "Done", "Done", 165, 173, 80, 18);
  Text(kCancel, DialogTypes::KindButton, "Cancel", "Cancel", 35, 173, 80, 18);
  Text(kType, DialogTypes::KindList, "Type", "", 75, 20, 56, 14);
  Text(4, DialogTypes::KindText, "TypeH", "Type", 10, 20, 64, 14);
  Text(kColor, DialogTypes::KindButton, "Color", "Set Color", 10, 72, 121, 14);
  Text(kSize, DialogTypes::KindDrag, "Size", "Marker Size", 75, 36, 56, 14);
  ModDialogUt::FillDragField(Dialog, kSize, "", 1, DialogTypes::ValueInt16, 4, 0, 1, 1, 20, 1, false, 0);
  Text(7, DialogTypes::KindText, "SizeH", "Size", 10, 36, 64, 14);
  Text(kTraceColor, DialogTypes::KindCheckBox, "TraceColor", "Same Color as Trace", 10, 88, 121, 14);
  Text(kConnect, DialogTypes::KindCheckBox, "Connect", "", 75, 52, 14, 14);
  Text(10, DialogTypes::KindText, "ConnectH", "Connect", 10, 52, 121, 14);
}

void CreateLists() {
  ModDialogUt::CreateMenuList(Dialog, kType, "");
  for (const char* e : {"Point", "Plus", "Star", "Diamond", "Cross", "Square"}) {
    ModDialogUt::AddListItem(Dialog, kType, Strings::CStr::Z(e));
  }
}

// The analysis may not be changed: its file opens read-only, or the
// program's state holds the analysis read-only.
bool ReadOnly() { return FileIO::OnlineIsReadOnly || StimBase::State.MethodsReadOnly; }

void HandleDone() {
  Dialog.cancelled = false;
  // A read-only analysis keeps its entries whatever the items show.
  if (TheEntryPtr != nullptr && !ReadOnly()) {
    TheEntryPtr->MarkerType = type;
    TheEntryPtr->MarkerSize = size;
    TheEntryPtr->Connect = connect;
    TheEntryPtr->TraceColor = traceColor;
    for (int32_t c = 0; c < 3; ++c) TheEntryPtr->Color[c] = color[c];
  }
  if (OnlineBase::OnlineMethod != nullptr) OnlineBase::OnlineMethod->Expanded = false;
  // The clones of the further amplifiers' graphs take the entry's marker.
  OnlineCalls::Expand();
  ModDialog::Hide(Dialog);
  OnlineCalls::RedrawWindow();
  // The entry belongs to the active graph: it is drawn again at once with
  // its new marker, not only when the next sweep comes in.
  OnlineCalls::RedrawActiveGraph();
}

void HandleCancel() {
  Dialog.cancelled = true;
  ModDialog::Hide(Dialog);
  OnlineCalls::RedrawWindow();
}

// The button shows the entry's colour; the text on it is drawn inverted on
// a dark colour.
void ShowColor() {
  DialogItem* it = ItemOf(Dialog, kColor);
  if (it == nullptr) return;
  it->backColor = DialogTypes::RGBColor{color[0], color[1], color[2]};
  DialogUt::SetInvertFlag(*it);
}

// "Set Color": the colour picker at the dialog, starting from the button's
// colour.
void SetColor() {
  DialogItem* it = ItemOf(Dialog, kColor);
  if (it == nullptr) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(Dialog, top, left, height, width);
  ModColorPicker::GetColor(it->backColor, left, top);
  color[0] = it->backColor.red;
  color[1] = it->backColor.green;
  color[2] = it->backColor.blue;
  DialogUt::SetInvertFlag(*it);
  ModDialog::UpdateItem(Dialog, kColor);
}

bool CloseProc(int32_t) {
  HandleCancel();
  return true;
}

// 1 redraw; 2 the configured dialog colours, 3 the configured dialog font
// again, each then redrawn.
bool BroadcastCall(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, 0, nullptr); }

// Whether an item may act: not hidden or disabled, and, unless it ends the
// dialog, not in a read-only analysis.
bool MayExecute(int32_t item) {
  DialogItem* it = ItemOf(Dialog, item);
  if (it == nullptr || !it->visible || !it->enabled) return false;
  if (item == kDone || item == kCancel) return true;
  if (ReadOnly()) {
    TermIO::WriteAlertLine("Cannot modify read-only analysis.");
    return false;
  }
  // The quit question and the analysis editor read the program's flag.
  OnlineBase::AnalysisModified = true;
  StimBase::State.MethodsModified = true;
  return true;
}

void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &HandleCancel, nullptr);
  ModDialogUt::FillProcField(Dialog, kType, &type, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kColor, nullptr, &SetColor, nullptr);
  ModDialogUt::FillProcField(Dialog, kSize, &size, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kTraceColor, &traceColor, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kConnect, &connect, nullptr, nullptr);
  ModDialogUt::SetCommandKey(Dialog, kDone, DialogTypes::KeyCharacter, 13, 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, DialogTypes::KeyCharacter, 27, 0, false, true);
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, Dialog.activateProc, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc,
                      &CloseProc, &BroadcastCall, &MayExecute);
}

}  // namespace

bool InitDialog() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  const int16_t fontSize = s.DialogFontSize > 0 ? s.DialogFontSize : 9;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, false, "Marker Properties", "OnlineEntries", s.DialogFont,
                                     fontSize, 10, 60, 60 + 180, 280, 180, 900) ||
      !ModDialog::Initialize(Dialog, 0, &FillDialog, &CreateLists, false, true, false, false, false,
                             "OnlineEntries")) {
    Alert::OK("OnlineEntries: setup failed");
    return false;
  }
  FillProcs();
  return true;
}

void SetEntryProperties(OnlineEntryRecord* entry) {
  if (entry == nullptr || !InitDialog()) return;
  TheEntryPtr = entry;
  type = entry->MarkerType;
  size = entry->MarkerSize;
  connect = entry->Connect;
  traceColor = entry->TraceColor;
  for (int32_t c = 0; c < 3; ++c) color[c] = entry->Color[c];
  ShowColor();
  ModDialog::Show(Dialog);
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::OK("OnlineEntries: BringToFront failed");
    return;
  }
  ModDialog::Update(Dialog);
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  TheEntryPtr = nullptr;
}

void MethodGoing(const OnlineMethodRecord* method) {
  if (TheEntryPtr == nullptr) return;
  if (method == nullptr || Bytes::Within(TheEntryPtr, method, sizeof(OnlineMethodRecord))) Shutdown();
}

void InitModule() {
  ModDialogUt::ClearRecord(Dialog);
  TheEntryPtr = nullptr;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace OnlineEntries
