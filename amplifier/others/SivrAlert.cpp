/*
 * Builds one hidden dialog and raises it on demand with three mode buttons and a check box.
 * SetupDialog fills the record, creates the window through FillDialog and then binds the
 * procedures, while Show takes the default button from the clamp's present mode before it brings
 * the window forward. Each mode button hides the alert and then hands control to SivrDialog, which
 * may call Hide again; that second call returns at once when the window is no longer visible. The
 * check box writes straight into ShowAlert, which both Show and DoCheck read.
 */
#include "amplifier/others/SivrAlert.h"

#include "amplifier/others/SivrDialog.h"
#include "config/Setup.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SivrAlert {

using namespace DialogTypes;

DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kText3 + 1] = {};
bool ShowAlert = true;

namespace {

bool Initialized = false;
constexpr int16_t kWidth = 380, kHeight = 185;

void TextLine(int32_t item, const char* name, const char* text, int16_t bottom) {
  const auto white = static_cast<int16_t>(0xFFFF);
  // The text is 370 wide: the window's 380 less a margin of 5 on each side.
  ModDialogUt::FillItemField(Dialog, item, KindText, Strings::CStr::Z(name), false, Strings::CStr::Z(text), 5, bottom,
                             static_cast<int16_t>(kWidth - 2 * 5), 36, 3, 24, 18, 0, 1, false, white, white, white);
}

void FillDialog() {
  TextLine(kText1, "Text1", "Open feedback loop detected.", 48);
  TextLine(kText2, "Text2", "To continue, insert pipettes into bath and", 74);
  TextLine(kText3, "Text3", "choose clamp mode:", 100);
  ModDialogUt::FillTextField(Dialog, kShowAlert, KindCheckBox, "ShowAlert", true, "Show Alert", 55, 148, 80, 18);
  ModDialogUt::FillTextField(Dialog, kTune, KindButton, "TuneMode", true, "Tune", 55, 174, 80, 18);
  ModDialogUt::FillTextField(Dialog, kClamp, KindButton, "ClampMode", true, "Clamp", 150, 174, 80, 18);
  ModDialogUt::FillTextField(Dialog, kOff, KindButton, "OffMode", true, "Off", 245, 174, 80, 18);
}

void SetTuneMode() {
  Hide();
  SivrDialog::SetTuneMode();
}

void SetClampMode() {
  Hide();
  SivrDialog::SetClampMode();
}

void SetOffMode() {
  Hide();
  SivrDialog::SetClampOff();
}

// The button of the clamp's present mode answers Return and is drawn as
// the default; the others get no key.
void SetFrameProperty() {
  // With neither Tune nor Clamp in force the clamp is off, so Off becomes the default button.
  const int32_t preferred = SivrDialog::GetTuneMode() ? kTune : SivrDialog::GetClampMode() ? kClamp : kOff;
  for (int32_t item : {kTune, kClamp, kOff}) {
    DialogItem* it = ItemOf(Dialog, item);
    if (it == nullptr) continue;
    // The mode may have changed since the last showing, so a key given to another button then has
    // to be cleared first.
    it->keyChar = 0;
    it->keyCode = 0;
    it->highlighted = item == preferred;
    if (item == preferred) ModDialogUt::SetCommandKey(Dialog, item, KeyCharacter, 13, 0, true, true);
  }
}

}  // namespace

bool SetupDialog() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "Sivr90 Clamp Control", "SivrAlert",
                                     s.DialogFont, s.DialogFontSize, kText3, 80, 80 + kHeight, kWidth, kHeight, 0)) {
    return false;
  }
  // Made hidden and behind the other windows: only an open loop the clamp
  // window detects shows it (Show brings it to the front).
  if (!ModDialog::Initialize(Dialog, 3, &FillDialog, nullptr, false, false, false, false, false, "SivrAlert")) {
    return false;
  }
  ModDialogUt::FillProcField(Dialog, kTune, nullptr, &SetTuneMode, nullptr);
  ModDialogUt::FillProcField(Dialog, kClamp, nullptr, &SetClampMode, nullptr);
  ModDialogUt::FillProcField(Dialog, kOff, nullptr, &SetOffMode, nullptr);
  ModDialogUt::FillProcField(Dialog, kShowAlert, &ShowAlert, nullptr, nullptr);
  // The item points at a C++ bool, so its value kind must say so before the dialog reads or writes
  // it.
  if (DialogItem* it = ItemOf(Dialog, kShowAlert)) it->valueKind = ValueBool;
  if (ModDialog::WriteAllDialogs) ModDialog::StoreAndAlert(Dialog, "SivrAlert");
  return true;
}

void Show() {
  // A cleared box is tested first, so in that case the window is not even created.
  if (!ShowAlert || !SetupDialog()) return;
  SetFrameProperty();
  Dialog.done = false;
  Dialog.cancelled = false;
  (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  ModDialog::ForceUpdate(Dialog);
  Alert::Beep();
}

void Hide() {
  if (!Dialog.open || !Dialog.visible) return;
  Dialog.done = true;
  Dialog.cancelled = false;
  ModDialog::Hide(Dialog);
}

bool DoCheck() { return ShowAlert; }

bool InFront() {
  DialogRecord* front = nullptr;
  return Dialog.open && Dialog.visible && ModDialog::FrontDialog(front) && front == &Dialog;
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void InitModule() {
  ShowAlert = true;
  // An open window still needs its record, so the record is cleared only when no window hangs on
  // it.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {
  if (Initialized) return;
  // Set before the calls below, so that a module calling back here finds the work done.
  Initialized = true;
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  SivrDialog::ModuleInit();
}

}  // namespace SivrAlert
