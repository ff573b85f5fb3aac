#include "config/window/SetupHardware.h"

#include <algorithm>

#include <string>

#include "hooks/SettingsCalls.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupDialogFill.h"
#include "config/window/SetupScaling.h"
#include "config/window/SetupTraces.h"
#include "records/StimBase.h"
#include "stimulus/PgfFill.h"
#include "ui/dialogs/DialogUt.h"
#include "amplifier/control/Amplifier.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SetupHardware {

HardwareCalls AmplifierHardware() {
  return HardwareCalls{Amplifier::ShutdownHardware,  Amplifier::InitializeHardware, Amplifier::SetInterface,
                       Amplifier::CheckADBoard,      Amplifier::AmplifierToChar,    Amplifier::CharToAmplifier,
                       Amplifier::ChangeAmplifier,   Amplifier::CheckTestTrigMode,  Amplifier::SetElect3};
}
HardwareCalls Hardware = AmplifierHardware();

namespace {

using DialogTypes::DialogItem;
using Strings::CStr;
using Strings::Str;

// Items of the Hardware pane and of the General pane's batch communication.
enum : int32_t {
  kBatchComm = 18,
  kBatchLogging = 19,
  kBatchAddresses = 20,
  kBatchTarget = 21,
  kAmplifier = 26,
  kCompCtrl = 49,
  kElec3Mode = 50,
  kAmplVisible = 50,  // + board number 1..8
  kADBoard = 27,
  kBoardType = 28,
  kDemoMode = 29,
  kProbeSel = 59,
  kMultiChannels = 61,
  kVmembOut = 63,
  kTestTrig = 65,
  kCurrentIn = 67,
  kVoltageIn = 69,
  kAutoFilter = 47,
  kZapOncell = 48,
  kSolMode = 145,
  kAdcScale = 147,
  kDacScale = 244,
  kVCScale = 71,
  kCCScale = 73,
  kVoltInScale = 75,
};

// Test-trigger list values: DA-0..7 at 0..7, "off" at 9, Dig-0..15 from 11.
constexpr uint8_t kTriggerOff = 9, kFirstBit = 11;

Setup::SettingsRecord& S() { return Setup::Settings; }
DialogTypes::DialogRecord& D() { return SetupDialog::Dialog; }
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }
// A completed choice: not while a list is browsed or a value dragged, and not
// a pop-up list released outside its entries (which leaves the value as it was
// and must not be read as the same choice made again).
bool Completed() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  return mode != 1 && mode != 2;
}
bool InterfaceOpen() { return Vrl::Status() != 0; }
// The hardware is brought up again only outside the analysis edition and
// while the interface was open.
bool Running() { return !StimBase::State.AnalysisEdition && InterfaceOpen(); }

// Own values of the list items.
uint8_t boardChoice = 0, boardNumber = 0, amplifierCode = 0, triggerEntry = 0, probeEntry = 0, channelsEntry = 0;
bool demoMode = false;

void SetNewADBoard() {
  if (!Completed()) return;
  const uint8_t previous = S().ADBoard, previousNumber = S().ADBoardNo;
  const uint8_t choice = boardChoice;
  if (choice == previous) return;
  uint8_t number = previousNumber;
  bool pci = false, usb = false;
  SetupDialog::GetBusTypes(choice, number, pci, usb);
  bool running = Running();
  Hardware.ShutdownHardware();
  S().ADBoard = choice;
  S().ADBoardNo = number;
  // The program leaves its no-interface mode with the new choice (the model
  // 800's start-up and the I/O Control window ask for it).
  StimBase::State.NoBoard = choice == VrlBase::kNoBoard;
  Hardware.SetInterface();
  char name[40];
  Amplifier::ToInterfaceName(choice, Str(name, sizeof name));
  const std::string shown = Strings::ToStd(CStr(name, sizeof name));
  if (running) running = Alert::YesNo(CStr::Of("Initialize the " + shown + " ?"), true);
  if (running && !Hardware.CheckADBoard()) {
    Alert::Beep();
    std::string text = "The selected " + shown + " failed to initialize.";
    text += Alert::LF;
    text += "Please make sure that the selection is correct and the board and cables properly installed:";
    if (Alert::Choice(CStr::Of(text), "Continue", "Cancel", "", 2) != 1) {
      S().ADBoard = previous;
      S().ADBoardNo = previousNumber;
      StimBase::State.NoBoard = previous == VrlBase::kNoBoard;
      boardChoice = previous;
      Hardware.ShutdownHardware();
      UpdateBoardList();
      ModDialog::Update(D());
      return;
    }
  }
  Hardware.InitializeHardware(running, true);
  // The new interface brings its own channel counts.
  UpdateQ9Lists(false);
  ModDialog::Update(D());
}
void UpdateADBoard() { boardChoice = S().ADBoard; }

void SetNewBoardType() {
  if (!Completed() || boardNumber == S().ADBoardNo) return;
  const bool running = Running();
  Hardware.ShutdownHardware();
  S().ADBoardNo = boardNumber;
  Hardware.InitializeHardware(running, true);
  ModDialog::Update(D());
}
void UpdateBoardType() { boardNumber = S().ADBoardNo; }

// Leaving Demo Mode brings the hardware up; entering it shuts the open
// interface down once the user agrees.
void ApplyDemoMode() {
  if (!demoMode) {
    Hardware.InitializeHardware(true, true);
  } else if (InterfaceOpen() && Alert::YesNo("Are you sure you want to switch to Demo Mode ?", false)) {
    Hardware.ShutdownHardware();
  }
}
void SetHWDemoMode() { ApplyDemoMode(); }
void UpdateHWDemoMode() { demoMode = !InterfaceOpen(); }

void UpdateAmplifier();
void SetAmplifier() {
  if (!Completed()) return;
  uint8_t choice = S().ActiveAmpl;
  char letter = S().AmplVersion;
  const DialogItem* it = DialogTypes::ItemOf(D(), kAmplifier);
  const bool isList = it != nullptr && it->kind == DialogTypes::KindList;
  if (isList) Hardware.CharToAmplifier(amplifierCode, choice, letter);
  if (choice == S().ActiveAmpl && letter == S().AmplVersion) {
    ApplyDemoMode();
  } else {
    // The recorded data would no longer match the amplifier that made them.
    if (SetupTraces::Gate.DataFileWritable()) {
      Alert::OK("Amplifier cannot be changed while a data file is open for writing!");
      UpdateAmplifier();
      ModDialog::UpdateItem(D(), kAmplifier);
      return;
    }
    bool pci = false, usb = false;
    SetupDialog::GetBusTypes(S().ADBoard, S().ADBoardNo, pci, usb);
    if (StimBase::ProgramKind <= 1 && (choice == 5 || choice == 6)) S().AmplVersion = letter;
    Hardware.ChangeAmplifier(choice);
    Amplifier::ActiveAmplToAmplKind();
    // The change rebuilds the amplifier window itself.
    SetupDialog::RecreateAmplDial = false;
  }
  SetupDialogFill::UpdateQorLists();
  UpdateQ9Lists(false);
  SetupScaling::ShowHideScalingIcons(false);
  SetupScaling::UpdateLookups();
  IOControls::ResetDacs();
  DoActivate();
  SetupTraces::UpdateTraceKindLists();
  ModDialog::Update(D());
}
void UpdateAmplifier() {
  const DialogItem* it = DialogTypes::ItemOf(D(), kAmplifier);
  if (it != nullptr && it->kind == DialogTypes::KindList) amplifierCode = Hardware.AmplifierToChar();
}

void SetTrigger() {
  if (Dragging()) return;
  Setup::SettingsRecord& s = S();
  if (triggerEntry == kTriggerOff) {
    s.TestTrigMode = 0;
    s.TestTrigChannel = 0;
  } else if (triggerEntry >= kFirstBit) {
    s.TestTrigMode = 3;
    s.TestTrigChannel = 0;
    s.TestTrigBit = static_cast<int16_t>(triggerEntry - kFirstBit);
  } else {
    s.TestTrigMode = 1;
    s.TestTrigChannel = triggerEntry;
  }
  CheckTrigger();
  // The lists name the trigger's output "Trig-out".
  UpdateQ9Lists(true);
}
void UpdateTrigger() {
  const Setup::SettingsRecord& s = S();
  if (s.TestTrigMode == 0) {
    triggerEntry = kTriggerOff;
  } else if (s.TestTrigMode == 3) {
    triggerEntry = static_cast<uint8_t>(s.TestTrigBit + kFirstBit);
  } else {
    triggerEntry = static_cast<uint8_t>(s.TestTrigChannel);
  }
}

void SetSelector() {
  if (!Completed()) return;
  S().Probes = static_cast<int16_t>(probeEntry <= 1 ? 0 : probeEntry - 1);
  SetupDialog::RestartMessage = true;
}
void UpdateSelector() { probeEntry = static_cast<uint8_t>(S().Probes <= 0 ? 0 : S().Probes + 1); }

void SetMultiChannels() {
  if (!Completed()) return;
  S().MultiChannels = channelsEntry;
  SetupDialog::RestartMessage = true;
}
void UpdateMultiChannels() { channelsEntry = static_cast<uint8_t>(S().MultiChannels < 0 ? 0 : S().MultiChannels); }

// The "Batch Communication" list: three mode entries (values 0..2), a
// separator and two check entries whose marks are the flag word (1 "Synchronize
// Files", 2 "Polling"). Choosing a check entry leaves the value and flips its
// flag.
constexpr int16_t kFirstCommToggle = 5;  // entry of "Synchronize Files", from 1
uint8_t commEntry = 0;
uint16_t commFlags = 0;

void UpdateCommMode() {
  const Setup::SettingsRecord& s = S();
  commEntry = static_cast<uint8_t>(s.BatchCommKind >= 0 && s.BatchCommKind <= 2 ? s.BatchCommKind : 0);
  commFlags = static_cast<uint16_t>((s.BatchCommSync ? 1 : 0) | (s.BatchCommPolling ? 2 : 0));
}

void ToggleCommMode() {
  if (!Completed()) return;
  Setup::SettingsRecord& s = S();
  if (s.ImagingKind != 0) {
    Alert::OK("Imaging must be turned off before changing Batch Communication!");
    UpdateCommMode();
    ModDialog::UpdateItem(D(), kBatchComm);
    return;
  }
  const uint8_t mode = commEntry;
  const uint16_t flags = commFlags;
  bool& active = StimBase::State.RemoteActive;
  const bool wasActive = active;
  active = false;
  UpdateCommMode();  // the previous value
  const int8_t kindBefore = s.BatchCommKind;
  if (flags == commFlags) {
    (void)SetCommMode(mode, s.BatchCommSync, s.BatchCommPolling);  // a refused switch is said with its alert
  } else if (s.BatchCommKind != 0) {
    Alert::OK("Batch Communication must be turned off before changing properties!");
  } else {
    s.BatchCommSync = (flags & 1) != 0;
    s.BatchCommPolling = (flags & 2) != 0;
  }
  // A new mode has opened or closed the link, which set the flag itself.
  if (s.BatchCommKind == kindBefore) active = wasActive;
  UpdateCommMode();
  ModDialog::Update(D());
}

// Connections and target change only while batch communication is off;
// without polling there is one connection to the sender. The target never
// names a receiver beyond the connections.
void ChangeCommConections() {
  if (!Completed()) return;
  Setup::SettingsRecord& s = S();
  if (s.BatchCommKind != 0) {
    Alert::OK("Batch Communication must be turned off before changing properties!");
    ModDialog::RestoreLastValue(D());
    return;
  }
  if (!s.BatchCommPolling) s.BatchCommAddresses = s.BatchCommTarget = 0;
  if (s.BatchCommTarget > s.BatchCommAddresses + 1) s.BatchCommTarget = static_cast<uint8_t>(s.BatchCommAddresses + 1);
  ModDialog::Update(D());
}
void UpdateBatchCommAddr() {
  if (DialogItem* it = DialogTypes::ItemOf(D(), kBatchAddresses)) it->enabled = S().BatchCommPolling;
}
void UpdateBatchCommTrgt() {
  if (DialogItem* it = DialogTypes::ItemOf(D(), kBatchTarget))
    it->enabled = S().BatchCommPolling && S().BatchCommAddresses != 0;
}

// The stimulus and voltage-monitor scales. A scale of 0 would make the
// stimulus output's factor (1 / scale) infinite: it is refused and the
// previous value kept.
double vcShown = 0, ccShown = 0, vmonShown = 0;
bool RefuseZero(double value) {
  if (value != 0.0) return false;
  Alert::OK("A scale factor of 0 is not allowed!");
  return true;
}
void ApplyStimScales() {
  Setup::SettingsRecord& s = S();
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) s.CCStimScale = s.VmonInScale = s.VCStimScale;
  SetupHardware::SetTheoParameters();
  ModDialog::UpdateValues(D());
}
void SetStimScale() {
  if (Dragging()) return;
  if (RefuseZero(vcShown) || RefuseZero(vmonShown)) {
    vcShown = S().VCStimScale;
    vmonShown = S().VmonInScale;
    ModDialog::UpdateValues(D());
    return;
  }
  S().VCStimScale = vcShown;
  S().VmonInScale = vmonShown;
  ApplyStimScales();
}
void UpdateStimScale() {
  vcShown = S().VCStimScale;
  vmonShown = S().VmonInScale;
}
void SetCCStimScale() {
  if (Dragging()) return;
  if (RefuseZero(ccShown)) {
    ccShown = S().CCStimScale;
    ModDialog::UpdateValues(D());
    return;
  }
  S().CCStimScale = ccShown;
  ApplyStimScales();
}
// Shown with the amplifier's current-clamp scaler (1 for every kind but the
// model-9/10 line, for which the item is not editable).
void UpdateCCStimScale() { ccShown = S().CCStimScale * Amplifier::CCStimScaler(); }

void Number(int32_t item, double* value, DialogTypes::NoArgProc proc, DialogTypes::NoArgProc update, const char* unit,
            double scale) {
  if (DialogTypes::ItemOf(D(), item) == nullptr || DialogTypes::ItemOf(D(), item)->kind == DialogTypes::KindNotKnown)
    return;
  ModDialogUt::FillProcField(D(), item, value, proc, update);
  ModDialogUt::FillDragField(D(), item, CStr::Z(unit), 1, DialogTypes::ValueReal, 10, 3, 0.01, -1, 1, scale, false, 0);
}

void List(int32_t item, void* value, DialogTypes::NoArgProc proc, DialogTypes::NoArgProc update) {
  if (DialogTypes::ItemOf(D(), item) != nullptr) ModDialogUt::FillProcField(D(), item, value, proc, update);
}

}  // namespace

void UpdateBoardList() {
  bool pci = false, usb = false;
  SetupDialog::GetBusTypes(S().ADBoard, S().ADBoardNo, pci, usb);
  DialogItem* it = DialogTypes::ItemOf(D(), kBoardType);
  if (it == nullptr || it->part.list.entries == nullptr) return;
  for (int32_t k = 0; k < 6 && k < it->part.list.entryCount; ++k) it->part.list.entries[k].enabled = k > 2 ? usb : pci;
}

void DoActivate() {
  UpdateHWDemoMode();
  SetupTraces::LimitAdcBoxes();
}

namespace {

void Enable(int32_t item, bool on) {
  if (DialogItem* it = DialogTypes::ItemOf(D(), item)) it->enabled = on;
}
void Show(int32_t item, bool on, bool redraw) {
  DialogItem* it = DialogTypes::ItemOf(D(), item);
  if (it == nullptr || it->visible == on) return;
  it->visible = on;
  if (redraw && D().open) ModDialog::UpdateItem(D(), item);
}
// A list item and its title (the item after it).
void EnableWithTitle(int32_t item, bool on) {
  Enable(item, on);
  Enable(item + 1, on);
}
bool Defined(int32_t item) {
  const DialogItem* it = DialogTypes::ItemOf(D(), item);
  return it != nullptr && it->kind == DialogTypes::KindList && it->part.list.entries != nullptr;
}
// Entries beyond the interface's channels are disabled, not removed: the
// entries after them (the default source, the trigger's "off" and digital
// bits) keep their values, and a second pass changes nothing.
void LimitChannels(int32_t item, int32_t firstEntry, int32_t entries, int32_t present) {
  for (int32_t e = std::max(present, 0); e < entries; ++e)
    ModDialogUt::EnableItemInList(D(), item, static_cast<int16_t>(firstEntry + e), false);
}
void DacList(int32_t item, bool trigger, bool stimulusDacs, bool redraw) {
  if (!Defined(item)) return;
  DialogUt::UpdateDacMenu(D(), item, false, false, trigger, trigger, false, false);
  LimitChannels(item, 1, Setup::DacChannels, VrlBase::NumberDacChannels);
  if (stimulusDacs) Amplifier::DisableStimDACsInList(D(), item);
  if (redraw && D().open) ModDialog::UpdateItem(D(), item);
}
void AdcList(int32_t item, bool disableAmplifier, bool redraw) {
  if (!Defined(item)) return;
  DialogUt::UpdateAdcMenu(D(), item, false, false, disableAmplifier);
  LimitChannels(item, 1, Setup::AdcChannels, VrlBase::NumberAdcChannels);
  if (redraw && D().open) ModDialog::UpdateItem(D(), item);
}

}  // namespace

void UpdateQ9Lists(bool redraw) {
  const uint8_t kind = Amplifier::AmplifierKind;
  const bool notQ9 = kind != 0 && kind != 3;
  if (Hardware.SetElect3 != nullptr) Hardware.SetElect3();
  if (StimBase::ProgramKind > 1) {
    for (int32_t item : {kVoltInScale, kCurrentIn, kVoltageIn, kVCScale, kCCScale}) Enable(item, notQ9);
  } else {
    Enable(kCurrentIn, !StimBase::State.MultiBoard);
    Enable(kVoltageIn, !StimBase::State.MultiBoard);
    Enable(kAutoFilter, kind != 4);
    Enable(kVCScale, kind == 1 || kind == 4);
    Enable(kCCScale, kind == 4);
    Enable(kVoltInScale, kind == 1 || kind == 4);
  }
  Enable(kVmembOut, notQ9);
  DacList(kTestTrig, true, false, redraw);
  DacList(kVmembOut, false, false, redraw);
  DacList(kDacScale, false, true, redraw);
  AdcList(kAdcScale, true, redraw);
  AdcList(kCurrentIn, false, redraw);
  AdcList(kVoltageIn, false, redraw);
  // The parameter rows' sources; the first two user parameters may take an
  // amplifier monitor.
  for (int32_t row = 148; row <= 240; row += 4) AdcList(row + 1, row != 192 && row != 196, redraw);
  UpdateBoardList();
  if (StimBase::ProgramKind <= 1) {
    if (Defined(kSolMode)) ModDialogUt::EnableItemInList(D(), kSolMode, 3, StimBase::State.MultiBoard);
    Enable(kZapOncell, kind != 3);
    Enable(kCompCtrl, kind == 3);
    Enable(kElec3Mode, kind == 0);
    // The two boxes share one place and one setting: only the amplifier's
    // own is shown there (a greyed box drawn over the other seemed to
    // toggle when the one beneath it was clicked).
    Show(kCompCtrl, kind == 3, redraw);
    Show(kElec3Mode, kind != 3, redraw);
    EnableWithTitle(kProbeSel, kind == 0);
    EnableWithTitle(kMultiChannels, kind == 0);
  }
  PgfFill::UpdateQ9Lists(redraw);
}

void EnableBatchCommMode(bool enable) {
  Enable(kBatchComm, enable);
  if (D().open) ModDialog::UpdateItem(D(), kBatchComm);
}

void CheckTrigger() {
  if (Hardware.CheckTestTrigMode()) return;
  Alert::OK("Conflicting Test Trigger settings. Trigger disabled.");
  UpdateQ9Lists(true);
}

void SetAmplVisible() {
  if (Dragging()) return;
  Setup::SettingsRecord& s = S();
  const int32_t boards = std::clamp<int32_t>(s.AmplBoards, 1, 8);
  bool any = false;
  for (int32_t n = 0; n < boards; ++n) any = any || s.Ampl_Visible[n];
  if (!any) {
    Alert::OK("At least one amplifier must be visible!");
    s.Ampl_Visible[0] = true;
  }
  SetupDialog::RestartMessage = true;
  if (D().open) ModDialog::UpdateValues(D());
}

void SetElec3Mode() {
  Setup::SettingsRecord& s = S();
  const bool ok = Hardware.SetElect3 == nullptr || Hardware.SetElect3();
  if (Amplifier::AmplifierKind != 3 && s.Elec3Mode && !ok) {
    Alert::OK("This Qor10 version does not support the 3-electrode mode.");
    s.Elec3Mode = false;
  }
  SetupTraces::UpdateTraceKindLists();
  SetupDialog::RecreateAmplDial = true;
  if (D().open) ModDialog::UpdateValues(D());
}

bool SetCommMode(int32_t kind, bool sync, bool polling) {
  Setup::SettingsRecord& s = S();
  if ((kind == 1 && s.BatchCommKind == 2) || (kind == 2 && s.BatchCommKind == 1)) {
    Alert::OK("Batch Communication must be turned off before switching mode!");
    return false;
  }
  if (kind != 1 && kind != 2) kind = 0;
  const bool changed = s.BatchCommKind != kind;
  s.BatchCommKind = static_cast<int8_t>(kind);
  s.BatchCommSync = sync;
  s.BatchCommPolling = polling;
  if (changed) SettingsCalls::ActivateRemote();
  return true;
}

void ToggleLogging() { SettingsCalls::SetBatchWriteToTermIO(!S().BatchCommNoWrite); }

void FillProcs() {
  Setup::SettingsRecord& s = S();
  List(kBatchComm, &commEntry, &ToggleCommMode, &UpdateCommMode);
  if (DialogItem* it = DialogTypes::ItemOf(D(), kBatchComm); it != nullptr && it->kind == DialogTypes::KindList) {
    it->part.list.firstToggle = kFirstCommToggle;
    it->part.list.toggleSet = &commFlags;
  }
  List(kBatchLogging, &s.BatchCommNoWrite, &ToggleLogging, nullptr);
  for (int32_t n = 1; n <= 8; ++n) List(kAmplVisible + n, &s.Ampl_Visible[n - 1], &SetAmplVisible, nullptr);
  List(kCompCtrl, &s.Elec3Mode, &SetElec3Mode, nullptr);
  List(kElec3Mode, &s.Elec3Mode, &SetElec3Mode, nullptr);
  List(kADBoard, &boardChoice, &SetNewADBoard, &UpdateADBoard);
  List(kBoardType, &boardNumber, &SetNewBoardType, &UpdateBoardType);
  List(kAmplifier, &amplifierCode, &SetAmplifier, &UpdateAmplifier);
  List(kDemoMode, &demoMode, &SetHWDemoMode, &UpdateHWDemoMode);
  List(kTestTrig, &triggerEntry, &SetTrigger, &UpdateTrigger);
  List(kProbeSel, &probeEntry, &SetSelector, &UpdateSelector);
  List(kMultiChannels, &channelsEntry, &SetMultiChannels, &UpdateMultiChannels);
  List(kBatchAddresses, &s.BatchCommAddresses, &ChangeCommConections, &UpdateBatchCommAddr);
  List(kBatchTarget, &s.BatchCommTarget, &ChangeCommConections, &UpdateBatchCommTrgt);
  Number(kVCScale, &vcShown, &SetStimScale, &UpdateStimScale, "", 1);
  Number(kVoltInScale, &vmonShown, &SetStimScale, &UpdateStimScale, "", 1);
  Number(kCCScale, &ccShown, &SetCCStimScale, &UpdateCCStimScale, " A/mV", 0.001);
  UpdateBoardList();
}

namespace {
template <size_t N>
void Name(char (&field)[N], const char* text) {
  Strings::Assign(Str(field, N), CStr::Z(text));
}
}  // namespace

void SetTheoParameters() {
  Setup::SettingsRecord& s = S();
  if (s.VoltageIn >= 0 && s.VoltageIn < Setup::AdcChannels) {
    Setup::ParamDescriptor& v = s.AdcTheo[s.VoltageIn];
    Name(v.Name, "VoltageIn");
    Name(v.Unit, "V");
    v.DefaultValue = v.Value = s.VmonInScale;
    v.Factor = 1.0;
    v.Offset = 0.0;
    v.Text[0] = 0;
  }
  if (s.CurrentIn >= 0 && s.CurrentIn < Setup::AdcChannels) {
    Setup::ParamDescriptor& c = s.AdcTheo[s.CurrentIn];
    Name(c.Name, "CurrentIn");
    Name(c.Unit, "A");
    c.DefaultValue = c.Value = 1.000000000000001e-9;
    c.Factor = 1.0;
    c.Offset = 0.0;
    c.Text[0] = 0;
  }
  if (s.HoldOut >= 0 && s.HoldOut < Setup::DacChannels && s.VCStimScale != 0.0) {
    Setup::DacDescriptor& h = s.DacTheo[s.HoldOut];
    Name(h.Name, "Stim-out");
    Name(h.Unit, "V");
    h.Factor = 1.0 / s.VCStimScale;
    h.Offset = 0.0;
  }
  Amplifier::UpdateAdcAndDacValues();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  SetupDialog::ModuleInit();
  Amplifier::ModuleInit();
}

}  // namespace SetupHardware
