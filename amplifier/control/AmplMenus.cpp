// AmplMenus: see AmplMenus.h.
#include "amplifier/control/AmplMenus.h"

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "amplifier/control/QorInitCalls.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "amplifier/control/SivrCalls.h"
#include "remote/TvnComm.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"

namespace AmplMenus {

namespace {

constexpr int32_t kGainItem = 138;

bool Sivr() { return Amplifier::AmplifierKind == Amplifier::kSivr; }

void Bind(int32_t item, ModMenus::ItemProc proc) {
  if (item != 0) ModMenus::SetItemProc(Qor9Menus::Qor9Menu, item, proc);
}

// menu item: the user's cancel or a start-up failure the step said itself
void ReInitialize() { (void)AmplInit::ReInitializeHardware(); }

void RedrawWindow() {
  if (Q9Window::WindowExists) ModDialog::Update(Qor9Base::Dialog);
}

}  // namespace

void SetTestDovurTitle() {
  char name[80] = {};
  QorInitCalls::SetAmplifierName(name);
  if (StimBase::State.AnalysisEdition) return;
  if (Q9Window::WindowExists) ModDialog::SetTitle(Qor9Base::Dialog, name);
  if (Sivr()) {
    SivrCalls::UpdateSerialNo();
    return;
  }
  if (Qor9Menus::Qor9Menu == 0 || Qor9Menus::iInitQor9 == 0) return;
  char text[80] = {};
  Strings::Assign(text, "Initialize ");
  if (Amplifier::AmplifierKind == Amplifier::kQor9) {
    Strings::Concat(text, StimBase::State.AmplifierName);
  } else {
    char board[32] = {};
    VrlBase::ToInterfaceName(static_cast<VrlBase::BoardType>(Setup::Settings.ADBoard), board);
    Strings::Concat(text, board);
  }
  ModMenus::SetItemText(Qor9Menus::Qor9Menu, 0, StimBase::State.AmplifierName);  // the menu's title
  ModMenus::SetItemText(Qor9Menus::Qor9Menu, Qor9Menus::iInitQor9, text);
  if (Qor9Menus::iSerialNo != 0) {
    char info[80] = {};
    Qor9Menus::GetVersionInfo(info);
    ModMenus::SetItemText(Qor9Menus::Qor9Menu, Qor9Menus::iSerialNo, info);
  }
}

void InstallMenu() {
  SetTestDovurTitle();
  Qor9Base::BackgroundEnabled = Setup::Settings.BackgroundEnabled;
  if (StimBase::State.AnalysisEdition) return;
  if (Sivr()) {
    SivrCalls::InstallMenu(true);
    return;
  }
  const bool full = !StimBase::AmplOnly;
  Qor9Menus::Install(Strings::CStr::Of(Q9Base::Title), Q9Base::AmplKind, true, full, full, full, true,
                     Setup::Settings.ADBoard != 4, StimBase::AmplOnly);
  if (Qor9Menus::Qor9Menu != 0) {
    QorInitCalls::AddCalibrationMenu();
    Bind(Qor9Menus::iCFastRange, &ToggleCFastRange);
    Bind(Qor9Menus::iVrefX2, &ToggleVrefX2);
    Bind(Qor9Menus::iAutoRsComp, &SetAutoRsComp);
    Bind(Qor9Menus::iDovurInterval, &SetDovurInterval);
    Bind(Qor9Menus::iBatchControl, &ToggleBatchControl);
    Bind(Qor9Menus::iBackground, &ToggleBackground);
    if (Qor9Menus::iCalibMenu != 0) ModMenus::EnableItem(Qor9Menus::Qor9Menu, Qor9Menus::iCalibMenu, true);
    if (Qor9Menus::iInitQor9 != 0) {
      Bind(Qor9Menus::iInitQor9, &ReInitialize);
      ModMenus::EnableItem(Qor9Menus::Qor9Menu, Qor9Menus::iInitQor9, true);
    }
  }
  Update();
}

void Update() {
  if (Sivr()) {
    SivrCalls::UpdateMenu();
  } else {
    Qor9Menus::UpdateMenu();
  }
}

void Shutdown() {
  // The calibration submenu goes first, with its handle: deleting the
  // amplifier menu would delete it too, and leave its owner a handle that a
  // later menu may be given.
  QorInitCalls::RemoveCalibrationMenu();
  if (Sivr()) {
    SivrCalls::ShutdownMenu();
  } else {
    Qor9Menus::Shutdown();
  }
}

void ToggleBatchControl() {
  int8_t& kind = Setup::Settings.BatchCommKind;
  kind = kind == 0 ? 1 : 0;
  TvnComm::Activate();
}

void ToggleBackground() {
  Qor9Base::BackgroundEnabled = !Qor9Base::BackgroundEnabled;
  Setup::Settings.BackgroundEnabled = Qor9Base::BackgroundEnabled;
  Update();
}

void SetRmembDelay() { Qor9Menus::SetRmembDelay(); }

void SetDovurInterval() {
  double& interval = AmplSettings::Section.TestDovurInt;
  interval = Alert::Fixed("Min. Test Dovur Interval [s]:", interval, 3);
  if (interval < 0) interval = 0.3;
}

void CheckGainRange() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (!(s.CFastHigh || s.VrefX2) || s.Range != 2) return;
  if (DialogTypes::DialogItem* gain = DialogTypes::ItemOf(Qor9Base::Dialog, kGainItem)) (void)DialogTypes::StoreReal(*gain, 14);  // a whole number into the item's own value: it cannot be refused
  Q9Window::StepGain(false);
  TermIO::WriteAlertLine("No high gain range in extended C-fast mode!");
}

void ToggleCFastRange() {
  Qor9Menus::ToggleCFastRange();
  if (Q9Window::WindowExists) Q9Window::EnableItemsNow(Qor9Base::Dialog);
  CheckGainRange();
  RedrawWindow();
  Update();
}

void ToggleVrefX2() {
  if (!Q9Types::State.VrefX2) ToggleCFastRange();
  Qor9Menus::ToggleVrefX2();
  AmplInit::UpdateQor9Settings();
  // The stimulus output's scaling follows the range's own scale, so that the
  // holding goes out as the same potential at the cell.
  AmplGain::UpdateAdcAndDacValues();
  // The panel kept its settings: the window shows them as they are and keeps
  // its recording mode (taking the window back to On Cell, as after a reset
  // of the panel, would turn a whole-cell holding round at the cell).
  if (Q9Window::WindowExists) Q9Window::EnableItemsNow(Qor9Base::Dialog);
  Amplifier::SetVHold();
  RedrawWindow();
}

void SetAutoRsComp() {
  AmplSettings::SectionRecord& s = AmplSettings::Section;
  double overshoot = 100 * s.RsCompOvershoot;
  double backoff = 100 * s.RsCompBackoff;
  double timeout = Q9Base::TimeoutRsComp;
  if (!InputDialog::Three("Auto Rs-Comp Settings:", "Overshoot Threshold [%]:", &overshoot, InputDialog::KindReal64,
                          "Backoff from Crossing [%]:", &backoff, InputDialog::KindReal64,
                          "Timeout [s] (min=1s, def=8s)", &timeout, InputDialog::KindReal64))
    return;
  s.RsCompOvershoot = 0.01 * overshoot;
  s.RsCompBackoff = 0.01 * backoff;
  Q9Base::TimeoutRsComp = timeout < 1 ? 1 : timeout;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Amplifier::ModuleInit();
  AmplInit::ModuleInit();
  AmplSettings::ModuleInit();
  Q9Base::ModuleInit();
  Qor9Base::ModuleInit();
  Qor9Menus::ModuleInit();
  QorInitCalls::ModuleInit();
  Setup::ModuleInit();
  StimBase::ModuleInit();
  Alert::ModuleInit();
  InputDialog::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace AmplMenus
