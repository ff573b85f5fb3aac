// Qor800Debug: see Qor800Debug.h.
#include "amplifier/others/Qor800Debug.h"

#include <cstring>

#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800_USB.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace Qor800Debug {

// This is an alias, not a copy, so what InitModule and Initialize assign here lands directly in
// the flag of Qor8Calls.
bool& DebugOn = Qor8Calls::DebugOn;
char FirmwareVersion[80] = {};

namespace {

using namespace DialogTypes;

// The window whose pane is bound (set by FillProcFields).
DialogRecord* gDialog = nullptr;
// The command field's text, the send delay shown (s) and the switch.
char gCommand[80] = {};
// Only the pane's copy of the delay; the driver learns of a change through SetSendDelay.
double gSendDelay = 0;
bool gConnected = false;

constexpr uint8_t kLeft = 0, kCentre = 1;

void Define(DialogRecord& d, int32_t item, uint8_t kind, const char* name, bool macro, const char* title,
            int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t baseline, uint8_t align) {
  const auto white = static_cast<int16_t>(0xFFFF);
  ModDialogUt::FillItemField(d, item, kind, Strings::CStr::Z(name), macro, Strings::CStr::Z(title),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height), 3, static_cast<int16_t>(baseline), 10, 0, align, false,
                             white, white, white);
}

// Gives nullptr when no window is bound, the window is closed or the item was never defined.
// Callers rely on a non-null result before they dereference gDialog.
DialogItem* Bound(int32_t item) {
  if (gDialog == nullptr || !gDialog->open) return nullptr;
  DialogItem* it = ItemOf(*gDialog, item);
  return it != nullptr && it->kind != KindNotKnown ? it : nullptr;
}

// The value travels as an untyped pointer, so valueKind must match the variable behind it;
// gSendDelay, a double, goes with ValueReal.
void Bind(DialogRecord& d, int32_t item, void* value, uint8_t valueKind, NoArgProc execute,
          NoArgProc update = nullptr) {
  ModDialogUt::FillProcField(d, item, value, execute, update);
  if (DialogItem* it = ItemOf(d, item); it != nullptr && it->kind != KindNotKnown) it->valueKind = valueKind;
}

}  // namespace

void InitModule() {
  std::memset(FirmwareVersion, 0, sizeof FirmwareVersion);
  std::memset(gCommand, 0, sizeof gCommand);
  gSendDelay = 0;
  gConnected = false;
  DebugOn = false;
  // Until FillProcFields binds a window again, Bound returns nullptr and nothing is redrawn.
  gDialog = nullptr;
}

void Initialize() {
  if (StimBase::State.GlpMode) return;
  DebugOn = StimBase::State.AmplifierKind == 2 &&
            (ModDialog::WriteAllDialogs || TellTaleFile::Exists("Q800Debug.On"));
}

void CreateMenuLists(DialogRecord& d) {
  if (!DebugOn) return;
  ModDialogUt::CreateMenuList(d, 274, "");
  // The order of the entries matters: item 274 is bound to WriteDebug as a number, and SetDebug
  // tests that number.
  for (const char* entry : {"Debug Write: None", "Debug Write: Changes", "Debug Write: All"})
    ModDialogUt::AddListItem(d, 274, Strings::CStr::Z(entry));
}

// With y = 100 the first row sits at 100, the list at 121, the check box at 142 and the switch at
// 205, and y leaves as 253. With the pane off y is untouched, so no gap is left for it.
void FillDialog(DialogRecord& d, int32_t x, int32_t& y) {
  if (!DebugOn) return;
  Define(d, 273, KindText, "Q800_SendH", false, "Send to QOR800", x, y, 88, 16, 12, kLeft);
  Define(d, 272, KindEditText, "Q800_Send", true, "", x + 90, y, 120, 16, 12, kLeft);
  Define(d, 274, KindList, "Q800_DebugWrite", true, "Debug Write", x, y + 21, 160, 16, 12, kCentre);
  Define(d, 275, KindCheckBox, "Q800_ShowAlerts", true, "Show Alerts", x, y + 42, 160, 16, 12, kLeft);
  Define(d, 278, KindText, "Q800_SendDelayH", false, "Send Delay", x, y + 66, 80, 20, 14, kLeft);
  Define(d, 277, KindDrag, "Q800_SendDelay", true, "", x + 80, y + 63, 80, 16, 12, kCentre);
  Define(d, 280, KindText, "Q800_FirmwareItemH", false, "Firmware", x, y + 87, 80, 20, 14, kLeft);
  Define(d, 279, KindFramedText, "Q800_Firmware", false, "", x + 80, y + 84, 80, 16, 12, kCentre);
  Define(d, 276, KindSwitch, "Q800_Connect", true, "Connect", x, y + 105, 160, 16, 12, kCentre);
  y += 153;
}

void FillProcFields(DialogRecord& d) {
  if (!DebugOn || !d.open) return;
  // Only the address is kept, so the record must outlive the binding; a later call for another
  // open window replaces it.
  gDialog = &d;
  // The limit of 79 leaves room for the zero byte in the 80-byte buffer.
  ModDialogUt::FillEdittextField(d, 272, gCommand, 79);
  ModDialogUt::FillProcField(d, 272, gCommand, &SendToQor800, nullptr);
  Bind(d, 274, &Qor800Ampl::WriteDebug, ValueByte, &SetDebug);
  Bind(d, 275, &Qor800Ampl::ShowAlerts, ValueBool, nullptr);
  Bind(d, 277, &gSendDelay, ValueReal, &SetSendDelay, &UpdateSendDelay);
  ModDialogUt::FillDragField(d, 277, " ms", 1, ValueReal, 8, 0, 0.001, 0.001, 1, 1000, false, 0);
  ModDialogUt::FillEdittextField(d, 279, FirmwareVersion, 79);
  Bind(d, 276, &gConnected, ValueBool, &ConnectToAmpl);
  // Replaces the 0 from InitModule, so the pane starts with the delay the driver really uses.
  gSendDelay = Qor800Ampl::GetSendDelay();
}

// The text is stored even while the pane is off, so a pane bound later finds it. Clearing first
// and copying at most 79 characters keeps it terminated, and nullptr leaves it empty.
void UpdateFirmwareVersion(const char* text) {
  std::memset(FirmwareVersion, 0, sizeof FirmwareVersion);
  if (text != nullptr) std::strncpy(FirmwareVersion, text, sizeof FirmwareVersion - 1);
  if (DebugOn && Bound(279) != nullptr) ModDialog::UpdateItem(*gDialog, 279);
}

void ListState() {}

void SendToQor800() {
  if (!DebugOn) return;
  Qor800Ampl::Send(gCommand);
}

void SetDebug() {
  if (!DebugOn) return;
  // Only the value 2 turns on the echo in the USB link; any other choice turns it off there.
  Qor800_USB::SetDebug(Qor800Ampl::WriteDebug == 2);
}

void SetSendDelay() {
  if (!DebugOn || ModDialog::GetSelectionMode() != 3) return;
  Qor800Ampl::SetSendDelay(gSendDelay);
}

// Refreshes the pane's copy from the driver, except in selection mode 1, where gSendDelay is left
// alone.
void UpdateSendDelay() {
  if (!DebugOn || ModDialog::GetSelectionMode() == 1) return;
  gSendDelay = Qor800Ampl::GetSendDelay();
}

void ConnectToAmpl() {
  if (!DebugOn) return;
  // The outcome overwrites the variable bound to the switch, so the redraw below shows whether the
  // connection succeeded, not what was clicked.
  gConnected = Qor800Ampl::Initialize(Setup::Settings.ActiveAmpl == 5, "Cancel", "");
  if (Bound(276) != nullptr) ModDialog::UpdateItem(*gDialog, 276);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a nested call returns at once. InitModule is not run from here.
  done = true;
  ModDialogUt::ModuleInit();
  ModDialog::ModuleInit();
  TellTaleFile::ModuleInit();
}

}  // namespace Qor800Debug
