/*
 * Builds and closes the configuration window and works out bus types and display names for
 * acquisition boards. The window's record belongs to SetupDialogBase, and its open flag decides
 * whether Build and Shutdown have work to do. Position and font are taken from Setup::Settings
 * while building.
 */
#include "config/SetupDialog.h"

#include "base/Decode.h"
#include "config/Setup.h"
#include "config/SetupDialogBase.h"
#include "config/SetupDialogFill.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SetupDialog {

// Board numbers 0..2 mean PCI and 3..5 USB; one that doesn't fit the board type is reset to the
// first that does. Board 2 with boardNo 4 gives 0, board 3 with boardNo 1 gives 3.
void GetBusTypes(int32_t board, uint8_t& boardNo, bool& pci, bool& usb) {
  pci = board == 0 || board == 1 || board == 2;
  usb = board == 0 || board == 1 || board == 3;
  if (pci && usb) {
    if (boardNo > 5) boardNo = 3;
  } else if (pci) {
    if (boardNo >= 3) boardNo = 0;
  } else if (boardNo > 5 || boardNo < 3) {
    // Also reached with neither bus, so "no board" (4) still leaves a number in 3..5.
    boardNo = 3;
  }
}

// n counts from 0: n 0 with board 1 on USB gives "1. USB-18 Card".
void BoardText(Strings::Str text, int32_t n, bool usb) {
  Strings::Clear(text);
  Decode::Integer(n + 1, text, 0);
  const uint8_t board = Setup::Settings.ADBoard;
  if (usb) {
    if (board == 1) Strings::Concat(text, ". USB-18 Card");
    else if (board == 0) Strings::Concat(text, ". USB-16 Card");
    else Strings::Assign(text, "USB");
  } else {
    if (board == 2) Strings::Concat(text, ". PCI-1600 board");
    else if (board == 1) Strings::Concat(text, ". PCI-18 board");
    else if (board == 0) Strings::Concat(text, ". PCI-16 board");
    else Strings::Assign(text, "PCI");
  }
}

DialogTypes::DialogRecord& Dialog = SetupDialogBase::Dialog;

namespace {

// Builds the window once; FALSE without a message.
bool Build() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  const auto top = static_cast<int16_t>(s.SetupTop);
  if (!ModDialogUt::InitializeRecord(Dialog, SetupDialogBase::ItemVector, true, true, "Configuration",
                                     "Configuration", s.DialogFont, s.DialogFontSize,
                                     static_cast<int16_t>(SetupDialogBase::LastItem), s.SetupLeft,
                                     static_cast<int16_t>(top + 498), 664, 498, 900) ||
      !SetupDialogFill::InitDialog())
    return false;
  SetupDialogFill::EnableSerial();
  ModDialogUt::CheckAllValues(Dialog);
  return true;
}

constexpr const char* kCannotInitialize = "Cannot initialize Configuration Dialog";

}  // namespace

bool Initialize() {
  if (Build()) return true;
  Alert::OK(Strings::CStr::Z(kCannotInitialize));
  return false;
}

// Passes Build, not Initialize, because Build shows no alert itself and the message goes along
// separately.
void Select() { DialogUt::SelectDialog(Dialog, &Build, kCannotInitialize); }

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  SetupDialogBase::ModuleInit();
}

}  // namespace SetupDialog
