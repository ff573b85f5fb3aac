/*
 * Connects the program's amplifier settings with the amplifier core: it starts the interface and
 * amplifier, copies settings in before the core runs and results back afterwards, and derives
 * names and gain list entries from them. Nearly every decision depends on the amplifier kind in
 * the program state, where kind 0 takes the full hardware path and the others mostly set fixed
 * values. The life check may correct the active amplifier choice, so finishing the initialization
 * has to follow it. Other code reaches these functions through a table of procedures that the
 * module start installs.
 */
#include "amplifier/others/QorInit.h"

#include <algorithm>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Init.h"
#include "records/StimBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/QorInitCalls.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/others/Qor800Debug.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "amplifier/control/ShowAmplifierCalls.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"

namespace QorInit {

namespace {
bool gInitialized = false;

// Item number of the gain list in Qor9Base::Dialog; ActivateGainMenu verifies that the item really
// is a list before using it.
constexpr int32_t kGainItem = 138;

Setup::SettingsRecord& Cfg() { return Setup::Settings; }
}  // namespace

// The version letter matters only for choices 5 and 6, and so does the suffix: choice 5 with a
// letter of kind 3 gives "Tol8_Remote", while choice 4 gives "QOR9" with or without suffix. A
// choice outside 0 to 9 gives "Undefined".
void ToAmplifierName(int32_t choice, char letter, bool suffix, Strings::Str text) {
  const char* name = "Undefined";
  switch (choice) {
    case 0: name = "Sivr90"; break;
    case 1: name = "QOR10_USB"; break;
    case 2: name = "QOR10_Plus"; break;
    case 3: name = "QOR10"; break;
    case 4: name = "QOR9"; break;
    case 5:
    case 6: {
      uint8_t k = Q9Base::Qor8Kind(letter);
      name = k == 2 ? "QOR800" : k == 3 ? "Tol8" : "QOR8";
      break;
    }
    case 7: name = "QOR7"; break;
    case 8: name = "Axon200B"; break;
    case 9: name = "Amplifier"; break;
    default: break;
  }
  Strings::Assign(text, Strings::CStr::Z(name));
  if (suffix && choice == 5) Strings::Concat(text, "_Remote");
  if (suffix && choice == 6) Strings::Concat(text, "_Local");
}

// Two forms are produced: the short name goes into the program state and Q9Base::Title, the
// display name into the argument. Choice 4 stores "QOR9" and returns "QOR9 Amplifier". Choice 9 is
// already called "Amplifier" and gets nothing appended.
void SetAmplifierName(Strings::Str text) {
  int32_t choice = Cfg().ActiveAmpl;
  char name[32] = {};
  ToAmplifierName(choice, Setup::Settings.AmplVersion, false, name);
  Strings::Assign(StimBase::State.AmplifierName, name);
  Strings::Assign(Q9Base::Title, name);
  if (choice == 8) {
    Strings::Assign(text, "Axon-200B Amplifier");
    return;
  }
  Strings::Assign(text, name);
  if (choice == 5) Strings::Concat(text, " Remote");
  else if (choice == 6) Strings::Concat(text, " Local");
  else if ((choice >= 0 && choice <= 4) || choice == 7) Strings::Concat(text, " Amplifier");
}

// Outside current clamp all three sections start enabled; in current clamp the high one is off and
// exactly one of low and middle is on. With kind 0, a CCGain of 2 or 3 selects low, other values
// select middle. FALSE means that no rule exists for this kind in current clamp, and the caller
// then leaves the list as it is.
bool GainListEnables(bool& low, bool& middle, bool& high) {
  low = middle = high = true;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (s.Mode == Q9Types::kCurrentClamp) {
    high = false;
    switch (StimBase::State.AmplifierKind) {
      case 0: low = s.CCGain == 2 || s.CCGain == 3; break;
      case 2: low = Qor8::IsLowGainRange(); break;
      case 1: low = Q9Base::Qor8Kind(Setup::Settings.AmplVersion) == 0 ? false : Qor8::IsLowGainRange(); break;
      default: return false;
    }
    middle = !low;
  }
  // Applies in every mode: either setting takes the high section away even when the mode would
  // allow it.
  if (s.CFastHigh || s.VrefX2) high = false;
  return true;
}

void ActivateGainMenu() {
  DialogTypes::DialogRecord& d = Qor9Base::Dialog;
  if (!d.open) return;
  DialogTypes::DialogItem* item = DialogTypes::ItemOf(d, kGainItem);
  if (item == nullptr || (item->kind != DialogTypes::KindList && item->kind != DialogTypes::KindFramedList)) return;
  int32_t count = item->part.list.entryCount;
  if (item->part.list.entries == nullptr || count <= 0) return;
  bool low = true, middle = true, high = true;
  if (!GainListEnables(low, middle, high)) return;
  for (int32_t e = 1; e <= count; ++e) {
    // Entries 7 and 14 lie between the sections and keep their state. Without this test, 7 would
    // be switched with the middle section and 14 with the high one. The sections are thus 1 to 6,
    // 8 to 13, and 15 upwards.
    if (e == 7 || e == 14) continue;
    bool on = e <= 6 ? low : e <= 13 ? middle : high;
    ModDialogUt::EnableItemInList(d, kGainItem, static_cast<int16_t>(e), on);
  }
}

// ---- start-up and shutdown

void SetDeviceNumber() { Strings::Assign(Q9Base::DeviceNumber, AmplSettings::Section.DeviceNumber); }

void GetDeviceNumber() {
  // With a status of 0 or below, the device number in the settings stays untouched, so a start
  // without a running interface does not overwrite it.
  if (Vrl::Status() > 0) Strings::Assign(AmplSettings::Section.DeviceNumber, Q9Base::DeviceNumber);
}

void InitializeAndCheckForLife(int32_t kind, bool offerExit, bool& skipAmplifier, bool& exitProgram) {
  SetDeviceNumber();
  skipAmplifier = exitProgram = false;
  // Sending is off by default and is switched on again only in the branch for kind 0.
  Q9Set::SendToHardware = false;
  if (Setup::Settings.ADBoard > 3) {
    exitProgram = true;
    TermIO::WriteAlertLine("unknown AD-board.");
    return;
  }
  switch (StimBase::State.AmplifierKind) {
    case 3:
      skipAmplifier = true;
      Q9Base::AmplKind = Q9Types::kTwoElectrode;
      break;
    case 0: {
      if (Cfg().Probes > 1) {
        Q9Base::MaxSelectors = Cfg().Probes;
        Q9Base::SelectorVersion = static_cast<uint8_t>(AmplSettings::Section.SelectorVersion);
      }
      Q9Set::SendToHardware = true;
      Qor9Init::InitializeAndCheckForLife(kind, false, true, true, offerExit, skipAmplifier, exitProgram);
      // The choice in the settings follows the kind held by Q9Base after the check, so a
      // configured choice of 3 becomes 1 when the kind is kModel10Usb. Any kind not listed counts
      // as choice 4.
      switch (Q9Base::AmplKind) {
        case Q9Types::kModel10Usb: Cfg().ActiveAmpl = 1; break;
        case Q9Types::kModel10Plus: Cfg().ActiveAmpl = 2; break;
        case Q9Types::kModel10: Cfg().ActiveAmpl = 3; break;
        default: Cfg().ActiveAmpl = 4; break;
      }
      break;
    }
    default: break;
  }
  GetDeviceNumber();
  if (!skipAmplifier) BravikQor9::ResetQor9();
}

void SetPreviousQorProperties() {
  Setup::SettingsRecord& c = Cfg();
  // Stored identity data are used only if they were saved for the same amplifier kind; otherwise
  // the current values stay.
  if (Q9Types::State.AmplKind == AmplSettings::Section.QorKind) {
    Strings::Assign(Q9Base::DeviceNumber, AmplSettings::Section.DeviceNumber);
    if (Q9Types::State.AmplKind >= 2) {
      Strings::Assign(Q9Base::SerialNumber, AmplSettings::Section.SerialNumber1);
      Strings::Assign(Q9Base::SerialNumber1, AmplSettings::Section.SerialNumber1);
      Strings::Assign(Q9Base::SerialNumber2, AmplSettings::Section.SerialNumber2);
    } else {
      // For kinds below 2 the same two settings fields carry EEPROM versions instead of serial
      // numbers, so their meaning depends on the stored kind.
      Strings::Assign(Q9Base::ExtEEPROMVersion1, AmplSettings::Section.SerialNumber1);
      Strings::Assign(Q9Base::ExtEEPROMVersion2, AmplSettings::Section.SerialNumber2);
    }
    if (AmplSettings::Section.SerialNumber2[0] != 0) {
      VrlBase::NumberDacChannels = 8;
      VrlBase::NumberAdcChannels = 16;
    }
  }
  if (c.Probes > 1) {
    Q9Base::SelectorVersion = static_cast<uint8_t>(AmplSettings::Section.SelectorVersion);
    // Limited to 16: a setting of 20 probes gives 16 selectors.
    Q9Base::MaxSelectors = std::min<int32_t>(c.Probes, 16);
  }
}

void FinishInitialization() {
  Setup::SettingsRecord& c = Cfg();
  Q9Set::SendToHardware = false;
  switch (StimBase::State.AmplifierKind) {
    case 0: {
      Q9Set::SendToHardware = true;
      if (Vrl::Status() == 0) {
        // Reached when the interface status is 0, so the properties come from the settings,
        // provided these were stored before and the amplifier choice has not changed since.
        if (!c.Header.NeverStored && c.ActiveAmpl == c.OldAmpl) SetPreviousQorProperties();
        // Boards left for the first amplifier: 6 boards with 2 on the second give 4, which sets
        // Qor10Quadro, while 5 with 2 give 3 and leave it unchanged.
        int32_t first = c.AmplBoards - c.AmplBoard2;
        Qor9Init::FinishInitialization(true, Setup::Settings.AmplVersion, first, c.AmplBoard2);
        if (first >= 4) Setup::Settings.Qor10Quadro = true;
      }
      if (Q9Base::EmulateQor9N && (c.ActiveAmpl == 3 || c.ActiveAmpl == 1)) {
        if (Q9Types::Q9StateRecord* board1 = Q9Select::GetStateAdr(1)) {
          board1->ImonAdc = 4;
          board1->VmonAdc = 3;
          board1->StimDac = 2;
        }
      }
      // For kind 0 version and board count flow from the core into the settings, hence after the
      // core's own finish. Kinds 1 and 2 below go the other way and copy the configured version
      // into the core.
      Setup::Settings.AmplVersion = Q9Base::BoardVersion;
      c.AmplBoards = static_cast<int16_t>(Q9Base::Q9Boards);
      // the program state names the multi-board unit twice: both say the same
      StimBase::State.MultiBoard = StimBase::State.MultiAmplifier = Q9Base::IsQor9N;
      if (Q9Base::MaxSelectors > 0) {
        // The probe count may not exceed the selectors: 6 probes with 4 selectors become 4.
        // Without a selector, at most 1 remains.
        if (c.Probes > Q9Base::MaxSelectors) c.Probes = static_cast<int16_t>(Q9Base::MaxSelectors);
        AmplSettings::Section.SelectorVersion = static_cast<char>(Q9Base::SelectorVersion);
      } else {
        if (c.Probes > 1) c.Probes = 1;
        AmplSettings::Section.SelectorVersion = 0;
      }
      // Uses the board count just taken over from the core, so it must stay after that assignment.
      AmplInit::RaiseStimTraces(c.AmplBoards);
      break;
    }
    case 1:
    case 2:
      c.AmplBoards = 1;
      // one amplifier: the multi-board flags of a unit used before go
      StimBase::State.MultiBoard = StimBase::State.MultiAmplifier = false;
      Q9Base::IsQor9N = Q9Types::State.IsQor9N = false;
      Q9Base::BoardVersion = Q9Types::State.BoardVersion = Setup::Settings.AmplVersion;
      break;
    case 4:
      Setup::Settings.AmplVersion = 0;
      c.AmplBoards = 1;
      StimBase::State.MultiBoard = StimBase::State.MultiAmplifier = false;
      Q9Base::IsQor9N = Q9Types::State.IsQor9N = false;
      break;
    default: break;
  }
  char display[64];
  // Called for the names it stores; the display text is discarded. It runs after the switch
  // because the version letter, which decides between the names of choices 5 and 6, may have
  // changed there.
  SetAmplifierName(display);
  // The calibration menu's items follow the interface and the amplifier
  // just initialised.
  Q9CalibMenu::UpdateVersionMenu();
}

void InitializeInterface(int32_t kind, int32_t interfaceKind, bool ask, Strings::CStr button1, bool& skipAmplifier,
                         bool& exitProgram) {
  SetDeviceNumber();
  Qor9Init::InitializeInterface(kind, interfaceKind, true, ask, button1, skipAmplifier, exitProgram);
  GetDeviceNumber();
}

void Check_Mdk88_Firmware(bool& skipAmplifier, bool& exitProgram) {
  Qor9Init::Check_Mdk88_Firmware(skipAmplifier, exitProgram);
}

void InitModules() {
  Qor9Base::ModuleInit();
  ModDialogUt::ClearRecord(Qor9Base::Dialog);
  Qor9Init::InitAllModules();
  Qor9Debug::InitModule();
  Qor800Debug::InitModule();
  Q9CalibMenu::InitTesterModules();
}

void ShutdownHardware() {
  Qor9Init::Shutdown();
  // Cleared only after the core's shutdown, which therefore still runs with the sending flag as it
  // was.
  Q9Set::SendToHardware = false;
}

void ShutdownModules() {
  Q9CalibMenu::ShutdownTesterModules();
  Qor9Init::Shutdown();
}

// ---- calibration menu and "List State"

void AutoCalibration() {
  Q9CalibMenu::Qor10Calibration();
  Qor9n::Resync(true);
}

void TestAll() {
  Q9CalibMenu::TestAll();
  Qor9n::Resync(true);
}

void AddCalibrationMenu() {
  if (StimBase::State.AmplifierKind != 0) return;
  Q9CalibMenu::Install(true, &AmplInit::Sync_GUI_ToAmplifier, &Q9CalibMenu::Mdk88_WriteFirmware);
  // Set after Install, because the menu must exist first. The two wrappers add a Resync after the
  // calibration or test has finished.
  ModMenus::SetItemProc(Q9CalibMenu::Menu, 1, &AutoCalibration);
  ModMenus::SetItemProc(Q9CalibMenu::Menu, 2, &TestAll);
  if (StimBase::ProgramKind == 1) ModMenus::EnableMenu(Q9CalibMenu::Menu, false);  // the analysis edition
}

void RemoveCalibrationMenu() { Q9CalibMenu::RemoveMenu(); }

void ListState() {
  Qor9Debug::ListState();
  Qor800Debug::ListState();
  ShowAmplifierCalls::ListState();
}

void InstallQorInitCalls() {
  // The designated initializers must follow the declaration order of Procs, so a new entry belongs
  // at the matching place.
  QorInitCalls::SetProcs(QorInitCalls::Procs{
      .ToAmplifierName = ToAmplifierName,
      .SetAmplifierName = SetAmplifierName,
      .ActivateGainMenu = ActivateGainMenu,
      .InitializeInterface = InitializeInterface,
      .InitializeAndCheckForLife = InitializeAndCheckForLife,
      .FinishInitialization = FinishInitialization,
      .ShutdownHardware = ShutdownHardware,
      .AddCalibrationMenu = AddCalibrationMenu,
      .RemoveCalibrationMenu = RemoveCalibrationMenu,
      .ListState = ListState,
      .InitModules = InitModules,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the other modules start, so a call that comes back here during their start returns
  // at once.
  gInitialized = true;
  InstallQorInitCalls();
  Q9Base::ModuleInit();
  Qor9Init::ModuleInit();
  TermIO::ModuleInit();
  ModMenus::ModuleInit();
}

}  // namespace QorInit
