/*
 * Switches the optional devices of the Hardware pane on and off. Serial, sound, SECM, lock-in and
 * spectroscopy items write straight into Setup::Settings, so their handlers already see the new
 * state. Photometry and imaging use local copies, which lets their handlers compare the wish with
 * the running state and shut the old device down first. Neither starts while the other is on.
 * Handlers that open a device's configuration first leave this window through DoBeforeDone and go
 * on only when it returns true.
 */
#include "config/window/SetupDevices.h"

#include "base/RealTime.h"
#include "hooks/SettingsCalls.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupHardware.h"
#include "config/SetupProcs.h"
#include "electrochem/chirp/Chirp.h"
#include "lockin/LockIn.h"
#include "hooks/MenuBar.h"
#include "photometry/Photometry.h"
#include "protocols/editor/ProtFill.h"
#include "electrochem/scan/SECMProcs.h"
#include "lab/serial/SerialDialog.h"
#include "stimulus/PgfFill.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SetupDevices {

void (*Wait)(double seconds) = &RealTime::Wait;

namespace {

using DialogTypes::DialogItem;

enum : int32_t {
  kConfSerial = 30,
  kSerialIO = 31,
  kSerialTitle = 32,
  kSound = 33,
  kMirelt = 35,
  kImaging = 37,
  kPallix = 39,
  kPhoto = 41,
  kLockIn = 43,
  kChirp = 45,
};

// The links are closed this long before batch communication is offered again.
constexpr double kLinkPause = 2.0;

Setup::SettingsRecord& S() { return Setup::Settings; }
DialogTypes::DialogRecord& D() { return SetupDialog::Dialog; }
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }
// A completed choice: not while a list is browsed, and not a pop-up list
// released outside its entries.
bool Completed() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  return mode != 1 && mode != 2;
}

// Own values of the photometry, imaging and Pallix lists.
uint8_t photoEntry = 0, imagingEntry = 0;
bool pallixShown = false;

// Leaves the window, then opens the serial port's configuration.
void ConfigureSerial() {
  if (!Completed()) return;
  if (SetupDialog::DoBeforeDone()) SerialDialog::Configure();
}

void OpenSerialPort() {
  // SerialOn already holds the new choice here; the port's configuration follows only when
  // SwitchPort returns true.
  if (!Completed()) return;
  if (SerialDialog::SwitchPort()) ConfigureSerial();
}

void OpenSound() {
  if (Completed()) SetupProcs::OpenSound();
}

void SetSECM() {
  if (!Completed()) return;
  if (S().SECM) {
    SECMProcs::Activate();
  } else {
    SECMProcs::Deactivate();
  }
  if (D().open) ModDialog::UpdateItem(D(), kMirelt);
}

void ConfigLockIn() {
  if (!Completed()) return;
  Setup::SettingsRecord& s = S();
  // A failed start takes the setting back to off. The next test is therefore not an else: it reads
  // the corrected value and hides the lock-in.
  if (s.LockInOn && !LockIn::Initialize(true)) {
    Alert::Beep();
    Alert::OK("LockIn could not be activated: allocation error!");
    s.LockInOn = false;
  }
  if (!s.LockInOn) {
    LockIn::Hide();
  } else if (SetupDialog::DoBeforeDone()) {
    LockIn::Configure();
  }
  // Run on each path, also after a failed start, so that the stimulus, protocol and menu entries
  // match the final state.
  PgfFill::UpdateLockIn();
  ProtFill::UpdateEventLists();
  MenuBar::Update();
}

void ConfigChirp() {
  if (!Completed()) return;
  Setup::SettingsRecord& s = S();
  // Works as ConfigLockIn does, but switching off shuts the module down and does not just hide it.
  if (s.SpectroscopyOn && !Chirp::Initialize()) {
    Alert::Beep();
    Alert::OK("Spectroscopy could not be activated: allocation error!");
    s.SpectroscopyOn = false;
  }
  if (!s.SpectroscopyOn) {
    Chirp::Shutdown();
  } else if (SetupDialog::DoBeforeDone()) {
    Chirp::Configure();
  }
  PgfFill::UpdateChirp();
  MenuBar::Update();
}

void SetPhoto() {
  if (Dragging() || photoEntry == S().PhotoKind) return;
  // Kept apart because PhotoKind is 0 after the deactivation, and an UpdatePhoto in between would
  // copy that 0 into photoEntry.
  const uint8_t kind = photoEntry;
  DeactivatePhotoAndImaging();
  S().PhotoKind = kind;
  photoEntry = kind;
  if (kind != 0 && SetupDialog::DoBeforeDone()) Photometry::Configure();
  ProtFill::UpdateEventLists();
}
void UpdatePhoto() { photoEntry = S().PhotoKind; }

// Imaging speaks to the imaging application as the batch-communication
// sender, polling in the common folder, without logging to the Notebook.
void SetImaging() {
  Setup::SettingsRecord& s = S();
  if (Dragging() || static_cast<int32_t>(imagingEntry) == s.ImagingKind) return;
  const uint8_t kind = imagingEntry;
  DeactivatePhotoAndImaging();
  // Off until the link is up: if SetCommMode fails, list and setting both stay at 0.
  imagingEntry = 0;
  if (kind != 0) {
    // Path and polling are set before SetCommMode opens the link, so that it starts with them.
    Strings::Assign(Strings::Str(s.BatchCommPath, sizeof s.BatchCommPath),
                    Strings::CStr(s.CommonPath, sizeof s.CommonPath));
    s.BatchCommPolling = true;
    if (SetupHardware::SetCommMode(2, s.BatchCommSync, true)) {
      s.ImagingKind = static_cast<int8_t>(kind);
      imagingEntry = kind;
      s.BatchCommNoWrite = true;
      SettingsCalls::SetBatchWriteToTermIO(false);
      // The kind stays set even if the window cannot be left or ImagingStart fails; only the
      // configuration is then not opened.
      if (SetupDialog::DoBeforeDone() && Photometry::ImagingStart(false)) Photometry::Configure();
    }
  }
  ProtFill::UpdateEventLists();
}
// ImagingKind is signed and the list entry is not: -1 would become 255, so negative kinds are
// shown as 0.
void UpdateImaging() { imagingEntry = static_cast<uint8_t>(S().ImagingKind > 0 ? S().ImagingKind : 0); }

void SetPallix() {}
void UpdatePallix() { pallixShown = S().Pallix; }

void Bind(int32_t item, void* value, DialogTypes::NoArgProc proc, DialogTypes::NoArgProc update) {
  // Items 37 and 39 are not laid out but keep their lists and values.
  if (DialogTypes::ItemOf(D(), item) != nullptr) ModDialogUt::FillProcField(D(), item, value, proc, update);
}

}  // namespace

void UpdateSerial() {
  DialogItem* button = DialogTypes::ItemOf(D(), kConfSerial);
  if (button == nullptr || button->kind == DialogTypes::KindNotKnown) return;
  const bool on = S().SerialOn != 0;
  if (button->enabled == on) return;
  // Stored even while the window is closed, so it opens with the right state; only the redraw
  // needs an open window.
  button->enabled = on;
  if (!D().open) return;
  for (int32_t item : {kSerialTitle, kSerialIO, kConfSerial}) ModDialog::UpdateItem(D(), item);
}

void DeactivatePhoto() {
  if (S().PhotoKind == 0) return;
  Photometry::Deactivate();
  S().PhotoKind = 0;
}

void DeactivateImaging() {
  Setup::SettingsRecord& s = S();
  // Returning here also saves the two-second pause when imaging is already off.
  if (s.ImagingKind == 0) return;
  Photometry::Deactivate();
  (void)SetupHardware::SetCommMode(0, s.BatchCommSync, s.BatchCommPolling);  // switching off never fails
  Wait(kLinkPause);
  SetupHardware::EnableBatchCommMode(true);
  // Cleared last, so the kind still says imaging is on while the link closes and the pause runs.
  s.ImagingKind = 0;
}

void DeactivatePallix() {
  Setup::SettingsRecord& s = S();
  if (!s.Pallix) return;
  (void)SetupHardware::SetCommMode(0, false, s.BatchCommPolling);  // switching off never fails
  Wait(kLinkPause);
  SetupHardware::EnableBatchCommMode(true);
  s.Pallix = false;
}

void DeactivatePhotoAndImaging() {
  DeactivateImaging();
  DeactivatePhoto();
  // The two calls above return early when their kind is 0, so this one reaches photometry in that
  // case too. With a device on it runs a second time, which Deactivate has to tolerate.
  Photometry::Deactivate();
}

void FillProcs() {
  Setup::SettingsRecord& s = S();
  Bind(kSerialIO, &s.SerialOn, &OpenSerialPort, nullptr);
  Bind(kConfSerial, nullptr, &ConfigureSerial, nullptr);
  Bind(kSound, &s.SoundMode, &OpenSound, nullptr);
  Bind(kMirelt, &s.SECM, &SetSECM, nullptr);
  Bind(kLockIn, &s.LockInOn, &ConfigLockIn, nullptr);
  Bind(kChirp, &s.SpectroscopyOn, &ConfigChirp, nullptr);
  Bind(kPhoto, &photoEntry, &SetPhoto, &UpdatePhoto);
  Bind(kImaging, &imagingEntry, &SetImaging, &UpdateImaging);
  Bind(kPallix, &pallixShown, &SetPallix, &UpdatePallix);
  // Loads the local copies from the settings, so the lists show the stored kinds and SetPhoto and
  // SetImaging compare against a true starting value.
  UpdatePhoto();
  UpdateImaging();
  UpdatePallix();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  SetupDialog::ModuleInit();
  SetupHardware::ModuleInit();
  SetupProcs::ModuleInit();
}

}  // namespace SetupDevices
