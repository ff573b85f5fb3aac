/*
 * Builds the configuration window, ties its items to the settings record and carries out what the
 * edits call for. FillProcs gives each item a field, a procedure or both; several of these
 * procedures only raise a flag, and DoBeforeDone works the flags off when the window is left.
 * Activate is its counterpart: it disables the menus, clears the rebuild flags and loads the
 * working DA factors, while DoBeforeDone puts the factors into effect and enables the menus again.
 * Settings shown in another form pass through small mirror variables with a set and an update
 * procedure. Changes that need a restart go through AskRestart, which backs up the settings file,
 * stores and ends the program.
 */
#include "config/window/SetupDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/FileIO.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/OnlineRun.h"
#include "protocols/editor/ProtFill.h"
#include "hooks/MenuBar.h"
#include "hooks/RunControl.h"
#include "hooks/WindowTargets.h"
#include "stimulus/PgfFill.h"
#include "base/Decode.h"
#include "base/IOFiles.h"
#include "base/TellTaleFile.h"
#include "ui/windows/MacEnv.h"
#include "config/window/LineColors.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "ui/dialogs/ButtonColors.h"
#include "ui/dialogs/FontsDialog.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/ModMenus.h"
#include "config/Setup.h"
#include "config/window/SetupDevices.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupDialogFill.h"
#include "config/window/SetupDialogFiles.h"
#include "config/window/SetupHardware.h"
#include "config/window/SetupScaling.h"
#include "config/window/SetupTraces.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SetupDialog {

// The number ranges split by bus: a PCI-only board keeps 0 to 2, a USB-only board 3 to 5, and a
// board with both accepts 0 to 5. So board 3 with number 1 comes back as 3, and board 2 with
// number 4 as 0.
void GetBusTypes(int32_t board, uint8_t& boardNo, bool& pci, bool& usb) {
  pci = board == 0 || board == 1 || board == 2;
  usb = board == 0 || board == 1 || board == 3;
  if (pci && usb) {
    if (boardNo > 5) boardNo = 3;
  } else if (pci) {
    if (boardNo >= 3) boardNo = 0;
  } else if (boardNo > 5 || boardNo < 3) {
    boardNo = 3;
  }
}

void BoardText(Strings::Str text, int32_t n, bool usb) {
  Strings::Clear(text);
  // The list counts from 1, so n = 0 on USB with ADBoard 1 reads "1. USB-18 Card". For other board
  // kinds Assign replaces the number written here, which leaves the bare bus name.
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

// A second name for the shared record, not a copy: what the other modules of the window change in
// it is seen here at once.
DialogTypes::DialogRecord& Dialog = SetupDialogBase::Dialog;

// Activate leaves this flag alone, unlike the rebuild flags below, because a setting that waits
// for a restart still waits when the window is opened again.
bool RestartMessage = false;
bool RecreateIODialog = false;
bool RecreateAmplDial = false;
bool RecreateCtrlDialog = false;
bool ReloadLookupTables = false;
bool TcModeModified = false;
bool NewExpNumber = false;
bool MenuStateIsValid = false;

namespace {

using namespace DialogTypes;
using Strings::CStr;
using Strings::Str;

// Holds meaning only while MenuStateIsValid is true, between DisableAllMenus and EnableAllMenus.
int32_t oldMenuState = 0;
// Own values of items that show a settings field in another form.
int16_t noteDigits = 0;
int32_t maxFileBytes = 0;
uint8_t fixedProtocolsEntry = 0;
uint8_t amplProtocolsEntry = 0;
// The stimulus traces the program was started with.
uint8_t startedStimTraces = 0;

Setup::SettingsRecord& S() { return Setup::Settings; }
// Procedures that check, allocate or ask for a restart return early while this holds, so they act
// on the final value and not on those passed on the way.
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }
// A completed choice: not while a list is browsed, and not a pop-up list
// released outside its entries.
bool Completed() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  return mode != 1 && mode != 2;
}

void SetRestartMessage() { RestartMessage = true; }
void SetRecreateAmplDial() { RecreateAmplDial = true; }
void SetRecreateCtrlDialog() { RecreateCtrlDialog = true; }
void SetExpNumber() { NewExpNumber = true; }

constexpr int32_t kWindowScale = 5;

// The window scaling factor is typed into a small dialog, never dragged: a
// change made by the click itself is undone first. A changed factor needs a
// restart.
void SetWindScale() {
  Setup::SettingsRecord& s = S();
  // The last value may belong to another item, and restoring it then would undo an unrelated edit.
  if (Dialog.lastValue.item == kWindowScale) ModDialog::RestoreLastValue(Dialog);
  const double before = s.WindowScaling;
  char number[32] = {};
  Decode::Fixed(MacEnv::WinToMacScaling, Str(number, sizeof number), 6, 3);
  const std::string title = "Window Scaling Factor (default=" + Strings::ToStd(CStr(number, sizeof number)) + "):";
  // The dialog works on a local copy, so Cancel leaves the setting as it was.
  double value = before;
  if (!InputDialog::One(CStr::Z(title.c_str()), "Scale Factor (0=inactive)", &value, InputDialog::KindReal64)) return;
  // Clamping comes before the comparison: an entry beyond a limit that is already set counts as no
  // change and asks for no restart.
  value = std::clamp(value, SetupProcs::kMinWindowScaling, SetupProcs::kMaxWindowScaling);
  if (value == before) return;
  s.WindowScaling = value;
  RestartMessage = true;
  ModDialog::UpdateItem(Dialog, kWindowScale);
}

// The question of a change that needs a restart: on Yes the previous file
// is kept, the configuration stored and the program ended.
void AskRestart(const char* what, bool defaults, bool resetWindows) {
  char text[256];
  Str t(text, sizeof text);
  // The three parts are joined without separators, so `what` must end in a space before the
  // program name.
  Strings::Assign(t, CStr::Z(what));
  Strings::Concat(t, CStr(StimBase::ProgramName, sizeof StimBase::ProgramName));
  Strings::Concat(t, " now:");
  if (!Alert::YesNo(t, false)) return;
  // Shutdown saves nothing: a modified pool, protocols, analysis or solution
  // base is offered for saving first, and Cancel keeps the program running
  // with the settings file untouched.
  if (!MenuBar::SaveModifiedFiles()) return;
  if (!PrepareToStoreSettings(defaults)) return;
  // The DA factors edited in the window are stored with the rest, as the
  // Save button stores them: the program ends before leaving the window
  // would apply them.
  if (!defaults) SetupDialogFill::ActivateDacFactors();
  if (!SetupProcs::StoreSettings(defaults, resetWindows)) return;
  // With this status set, a later DoBeforeDone skips the trace check and the follow-up work; it
  // only hides the window and enables the menus.
  StimBase::State.ProgramStatus = StimBase::StatusQuit;
  MacEnv::Terminate();
}

void ShowRestartMessage() { AskRestart("To activate the new setting(s), you have to re-start ", false, false); }

// Changes of the acquisition limits need a restart, unless they are back
// at the values the program was started with.
void CheckLimits(int32_t edited, int32_t inEffect) {
  // The comparison is with the running program, not with the previous edit: with 20000 in effect,
  // going from 30000 back to 20000 runs no check and raises no flag.
  if (Dragging() || edited == inEffect) return;
  SetupProcs::CheckMaxStimAndSampePoints(true);
  RestartMessage = true;
  ModDialog::UpdateValues(Dialog);
}
void SetSamplePoints() { CheckLimits(S().NextMaxSamplePoints, StimBase::State.MaxSamplePoints); }
void SetStimPoints() { CheckLimits(S().NextMaxStimPoints, StimBase::State.MaxStimPoints); }
// MaxStimTraces is edited in place and so cannot tell what the program started with; Build keeps
// that value in startedStimTraces.
void SetStimTraces() { CheckLimits(S().MaxStimTraces, startedStimTraces); }

// The stored NotebookDigits is a width that includes these extra characters, while the window
// shows digits alone: 8 shown digits are stored as 14 with ScientUnits and as 11 without. Both
// conversions must use the same allowance.
int16_t NonDigitCharacters() { return S().ScientUnits ? 6 : 3; }
void SetNotebookDigits() { S().NotebookDigits = static_cast<int16_t>(noteDigits + NonDigitCharacters()); }
void UpdateNotebookDigits() { noteDigits = static_cast<int16_t>(S().NotebookDigits - NonDigitCharacters()); }
void SetFileSize() { S().MaxFileBytes = maxFileBytes; }
void UpdateFileSize() { maxFileBytes = S().MaxFileBytes; }

void CheckFilterFactor() {
  // Values between 0 and 1 must pass during a drag: the item moves in steps of 0.01, and snapping
  // each step would pull it back to 0.
  if (Dragging()) return;
  double& f = S().TestFilterFactor;
  // Leaves 0 or a factor of at least 1: 0.3 becomes 0, 0.7 becomes 1, and 2.5 stays.
  if (f < 1.0) f = f < 0.5 ? 0.0 : 1.0;
}

void SetFixedProtocols() {
  if (!Completed()) return;
  // The list entry counts groups of eight and the setting is one less than the total: entry 2 is
  // stored as 15, entry 0 as -1.
  const auto value = static_cast<int16_t>(fixedProtocolsEntry * 8 - 1);
  // Compared before the setting is overwritten, so choosing the same entry again does not rebuild
  // the Control window.
  if (value != S().FixedProtocols) RecreateCtrlDialog = true;
  S().FixedProtocols = value;
}
// The inverse of SetFixedProtocols: 15 gives entry 2 and -1 gives entry 0. A setting between two
// entries is rounded down, so 12 shows as entry 1. The lower bound keeps a negative number from
// wrapping in the unsigned byte.
void UpdateFixedProtocols() { fixedProtocolsEntry = static_cast<uint8_t>(std::max(0, (S().FixedProtocols + 1) / 8)); }
void SetAmplProtocols() {
  if (!Completed()) return;
  // Here an entry stands for four protocols with no offset: entry 3 is stored as 12, and
  // UpdateAmplProtocols divides it back to 3.
  const auto value = static_cast<int16_t>(amplProtocolsEntry * 4);
  if (value != S().AmplProtocols) RecreateAmplDial = true;
  S().AmplProtocols = value;
}
void UpdateAmplProtocols() { amplProtocolsEntry = static_cast<uint8_t>(std::max(0, S().AmplProtocols / 4)); }

// The analysis matrix: the counts reach the configuration only through the
// analysis, which allocates the matrix for them.
int32_t onlineSweeps = 0, onlineResults = 0;
void UpdateOnlineSizes() {
  onlineSweeps = S().OnlineSweeps;
  onlineResults = S().OnlineResults;
}
void ReallocOnline() {
  if (Dragging()) return;
  // The requested counts are copied out first, because UpdateOnlineSizes puts the counts in effect
  // back into the mirrors. A refused request therefore ends with the old counts shown.
  const int32_t sweeps = onlineSweeps, results = onlineResults;
  UpdateOnlineSizes();
  if (sweeps != S().OnlineSweeps || results != S().OnlineResults) {
    // The matrix must hold at least as many sweeps as may be redrawn: with OnlineMaxSwp at 500 a
    // request for 256 sweeps is refused before anything is reallocated.
    if (sweeps < S().OnlineMaxSwp) {
      Alert::OK("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
    } else if (OnlineRun::ReallocateMatrix(sweeps, results)) {
      OnlineDialog::SetMatrixLimits();
    } else {
      Alert::OK("Analysis buffer could not be re-allocated!");
    }
  }
  // Read again, since a successful reallocation changes the counts in the settings.
  UpdateOnlineSizes();
  for (int32_t item : {386, 384, 385})
    if (Dialog.open && ItemOf(Dialog, item) != nullptr) ModDialog::UpdateItem(Dialog, item);
}

void CheckOnlineMaxSwp() {
  // The same rule as in ReallocOnline, seen from the other side; equal counts are allowed. This
  // item edits the setting directly, so a refused value is undone through the dialog's last value.
  if (S().OnlineSweeps < S().OnlineMaxSwp) {
    Alert::OK("\"Max. Sweep Redrawn\" must be =< \"Analysis Sweeps\"");
    ModDialog::RestoreLastValue(Dialog);
  }
}

void Activate() {
  // A second activation of an active window would replace the edited DA factors with the stored
  // ones and drop the pending rebuild flags.
  if (Dialog.active) return;
  // Done on each activation and not only when the window is built, because a data file opened from
  // a hidden folder since then changes what the data path item may show.
  SetupDialogFiles::DefinePathProcs();
  Amplifier::StopTestDovur();
  DisableAllMenus();
  SetupHardware::DoActivate();
  // The window edits these working copies; the edits reach the configuration through
  // ActivateDacFactors, on leaving or on a store.
  for (int32_t i = 0; i < 8; ++i) SetupDialogBase::DacFactors[i] = S().DacTheo[i].Factor;
  SetupDialogBase::DacTheoChanged = false;
  SetupScaling::UpdateDacScaling();
  RecreateIODialog = RecreateAmplDial = RecreateCtrlDialog = ReloadLookupTables = TcModeModified = false;
  SetupTraces::SaveAssignments();
  SetupTraces::UpdateTraceKindLists();
  SetupDevices::UpdateSerial();
}

// The trace-assignment items (280 .. 378) pass the gate first.
bool MayExecute(int32_t item) { return item < 280 || item > 378 || SetupTraces::MayUse(item); }

bool HideDialog(int32_t) { return DoBeforeDone(); }

// Escape leaves the window like its close box.
void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t&) {
  // DoBeforeDone stands last in the condition because it hides the window: other keys must end the
  // test before it is called.
  if (code != 2 || character != 27 || !DoBeforeDone()) return;
  if (OsciDialog::Dialog.open) (void)ModDialog::BringToFront(OsciDialog::Dialog);  // only raises a window: it cannot fail
}

constexpr int32_t kWindowSwitch = 395;

// The window-switch list: the window is left first, then the chosen window
// comes forward.
void SwitchToWindow() {
  if (!Completed()) return;
  const int32_t entry = S().WindowSwitch[83];
  const bool frontOnly = Dialog.frontOnly;
  // Cleared for the time of the switch and put back afterwards, also when DoBeforeDone refuses and
  // this window stays.
  Dialog.frontOnly = false;
  if (DoBeforeDone()) WindowTargets::ListSwitch(entry);
  Dialog.frontOnly = frontOnly;
}

void ShowWindowSwitch(bool show) {
  if (DialogItem* it = ItemOf(Dialog, kWindowSwitch)) DialogUt::MoveHideIcon(*it, show);
}

bool BroadcastCall(int32_t code) {
  // The result is true in every case, for codes that are ignored as well as for a window not yet
  // built.
  if (!Dialog.open) return true;
  switch (code) {
    case 5:
      ShowWindowSwitch(true);
      ModDialog::UpdateItem(Dialog, kWindowSwitch);
      break;
    case 6:
      ShowWindowSwitch(false);
      ModDialog::Update(Dialog);
      break;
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

void Number(int32_t item, void* value, NoArgProc proc, NoArgProc update, const char* unit, uint8_t kind,
            double step, double min, double max) {
  // The void pointer carries no type, so `kind` must match the variable behind it, as ValueInt16
  // matches noteDigits; a wrong kind would read and write the wrong number of bytes.
  ModDialogUt::FillProcField(Dialog, item, value, proc, update);
  const bool real = kind == ValueReal;
  ModDialogUt::FillDragField(Dialog, item, CStr::Z(unit), real ? 1 : 0, kind, 10, real ? 3 : 0, step, min, max, 1,
                             false, 0);
}

void Box(int32_t item, bool* value, NoArgProc proc = nullptr) { ModDialogUt::FillProcField(Dialog, item, value, proc, nullptr); }

// The array size is deduced from the field, and N - 1 leaves room for the closing null: a 64-byte
// field takes 63 characters.
template <size_t N>
void Text(int32_t item, char (&field)[N], NoArgProc proc = nullptr) {
  ModDialogUt::FillProcField(Dialog, item, nullptr, proc, nullptr);
  ModDialogUt::FillEdittextField(Dialog, item, field, static_cast<int16_t>(N - 1));
}

// The items of the General, Files, Display and Misc. panes and the buttons.
void FillProcs() {
  Setup::SettingsRecord& s = S();
  ModDialog::SetProcs(Dialog, &ModDialogUt::ReturnFALSE, &ModDialogUt::NoItem, &Activate, &ModDialogUt::NoProc,
                      &ModDialogUt::NoKey, &EventNotProcessed, &ModDialogUt::NoKey, &ModDialogUt::NoProc, &HideDialog,
                      &BroadcastCall, &MayExecute);
  ModDialogUt::FillProcField(Dialog, 1, nullptr, &StoreSettings, nullptr);
  ModDialogUt::FillProcField(Dialog, 2, nullptr, &StoreAsSettings, nullptr);
  ModDialogUt::FillProcField(Dialog, 3, nullptr, &DefWindowPos, nullptr);
  ModDialogUt::FillProcField(Dialog, 4, nullptr, &DefaultSettings, nullptr);
  if (ItemOf(Dialog, kWindowSwitch) != nullptr)
    ModDialogUt::FillProcField(Dialog, kWindowSwitch, &s.WindowSwitch[83], &SwitchToWindow, nullptr);
  // The hardware choice is made only where there is hardware; the serial
  // port is configured only while it is on.
  for (int32_t item : {26, 27, 28})
    if (DialogItem* it = ItemOf(Dialog, item)) it->enabled = StimBase::ProgramKind != 1;
  if (DialogItem* it = ItemOf(Dialog, 30)) it->enabled = s.SerialOn != 0;
  // General.
  Number(12, &s.ShownTraces, &SetRestartMessage, nullptr, "", ValueInt16, 1, 4, 32);
  Number(14, &s.ShownListValues, &SetRestartMessage, nullptr, "", ValueInt16, 1, 4, 32);
  Number(10, &s.NextMaxSamplePoints, &SetSamplePoints, nullptr, "", ValueInt32, 1, 16382, 100000000.1);
  Number(8, &s.NextMaxStimPoints, &SetStimPoints, nullptr, "", ValueInt32, 1, 16382, 100000000.1);
  Number(7, &s.MaxStimTraces, &SetStimTraces, nullptr, "", ValueByte, 1, 2, 9);
  Number(kWindowScale, &s.WindowScaling, &SetWindScale, nullptr, " x", ValueReal, 0.1, SetupProcs::kMinWindowScaling,
         SetupProcs::kMaxWindowScaling);
  Number(16, &s.MinWaitTime, nullptr, nullptr, " s", ValueReal, 0.001, 0.001, 1);
  Text(23, s.Username);
  // Files.
  Box(104, &s.VerifyExit);
  Box(107, &s.StoreOnExit);
  Box(105, &s.BreakStore);
  Box(106, &s.AskForData);
  Box(108, &s.UseBundle);
  // These modules attach procedures to their own items in the same window record, so an item
  // number must be filled in one place only.
  SetupDialogFiles::FillProcs();
  SetupHardware::FillProcs();
  SetupScaling::FillProcs();
  SetupTraces::FillProcs();
  SetupDevices::FillProcs();
  Number(115, &s.NextExpNumber, &SetExpNumber, nullptr, "", ValueInt32, 1, 1, 1000000);
  // The upper limit is the largest value an int32_t can hold. The item edits the mirror
  // maxFileBytes, and SetFileSize passes the result on.
  Number(117, &maxFileBytes, &SetFileSize, &UpdateFileSize, " B", ValueInt32, 1000, 1000000, 2147483647);
  // Display.
  ModDialogUt::FillProcField(Dialog, 122, nullptr, &FontsDialog::Select, nullptr);
  ModDialogUt::FillProcField(Dialog, 120, nullptr, &ButtonColors::Select, nullptr);
  ModDialogUt::FillProcField(Dialog, 121, nullptr, &LineColors::Select, nullptr);
  Box(123, &s.WipeAtStart);
  // The range 3 to 24 applies to the digits shown; the stored width is larger by
  // NonDigitCharacters and reaches 30 with ScientUnits.
  Number(136, &noteDigits, &SetNotebookDigits, &UpdateNotebookDigits, "", ValueInt16, 1, 3, 24);
  Number(135, &s.TimerDigits, nullptr, nullptr, "", ValueInt16, 1, 8, 12);
  Number(138, &s.GridXdigits, nullptr, nullptr, "", ValueInt16, 1, 6, 10);
  Number(139, &s.GridYdigits, nullptr, nullptr, "", ValueInt16, 1, 6, 10);
  Number(141, &s.GraphdX, nullptr, nullptr, "", ValueReal, 0.001, 0.001, 1);
  Number(142, &s.GraphdY, nullptr, nullptr, "", ValueReal, 0.001, 0.001, 1);
  // The flag defers the rebuild of the Control window until this one is left, so several changes
  // cost a single rebuild.
  Box(126, &s.HideCtrlPGF, &SetRecreateCtrlDialog);
  Box(127, &s.HideCtrlProt, &SetRecreateCtrlDialog);
  ModDialogUt::FillProcField(Dialog, 125, &fixedProtocolsEntry, &SetFixedProtocols, &UpdateFixedProtocols);
  ModDialogUt::FillProcField(Dialog, 124, &amplProtocolsEntry, &SetAmplProtocols, &UpdateAmplProtocols);
  // Unlike its neighbours this option raises the restart flag, not a rebuild flag.
  Box(131, &s.ShowPgfLeaks, &SetRestartMessage);
  Box(128, &s.ShowAmplState);
  Box(129, &s.ShowCapTrack, &SetRecreateAmplDial);
  Box(130, &s.ShowCSlow2, &SetRecreateAmplDial);
  Box(132, &s.HideCompItems, &SetRecreateAmplDial);
  Box(133, &s.HideChargeItems, &SetRecreateAmplDial);
  Box(134, &s.HideDensityItems, &SetRecreateAmplDial);
  // Misc.
  Box(380, &s.OnlineExtend);
  Number(382, &s.OnlineMaxSwp, &CheckOnlineMaxSwp, nullptr, "", ValueInt32, 1, 1, 10000);
  // Item 384 stands for 385 as well: where its kind is not known, neither matrix count gets a
  // field or a procedure.
  if (ItemOf(Dialog, 384) != nullptr && ItemOf(Dialog, 384)->kind != KindNotKnown) {
    Number(384, &onlineSweeps, &ReallocOnline, &UpdateOnlineSizes, "", ValueInt32, 256, 256, 102400);
    Number(385, &onlineResults, &ReallocOnline, &UpdateOnlineSizes, "", ValueInt32, 1, 8, 1024);
  }
  Number(387, &s.ScrollRate, nullptr, nullptr, " s", ValueReal, 0.05, 0.05, 1);
  Box(389, &s.CompressVectors);
  Box(390, &s.IncludeAnaHeaders);
  Box(391, &s.ClearComment);
  Box(392, &s.TestScalingEnabled);
  Number(393, &s.TestFilterFactor, &CheckFilterFactor, nullptr, "", ValueReal, 0.01, 0, 100);
}

}  // namespace

void DisableAllMenus() {
  // A second call would save the already disabled menus as the old state, and enabling could then
  // no longer bring back the real one.
  if (MenuStateIsValid) return;
  MenuStateIsValid = true;
  ModMenus::DisableAll(oldMenuState, true, true);
}

void EnableAllMenus() {
  // Without a saved state there is nothing to put back, as when the window is left without having
  // been activated.
  if (!MenuStateIsValid) return;
  MenuStateIsValid = false;
  ModMenus::ReEnableAll(oldMenuState, true);
}

LeavingCalls DefaultLeaving() {
  // The order must follow the members of LeavingCalls. Three of them have the same type, so the
  // compiler would not notice if two were swapped.
  return LeavingCalls{Amplifier::ResetSettings, IOControls::Recreate, Amplifier::Recreate, RunControl::Recreate};
}

LeavingCalls Leaving = DefaultLeaving();

bool DoBeforeDone() {
  // A failed trace check keeps the window open with its flags untouched. When the program is
  // quitting the check is skipped, so it cannot hold up the end.
  if (StimBase::State.ProgramStatus != StimBase::StatusQuit && !SetupTraces::CheckTraceKinds()) return false;
  ModDialog::Hide(Dialog);
  if (StimBase::State.ProgramStatus != StimBase::StatusQuit) {
    // On No the flag stays set and the other changes below are still carried out.
    if (RestartMessage) ShowRestartMessage();
    // The edited DA factors take effect before the amplifier is reset and before any window is
    // rebuilt.
    SetupDialogFill::ActivateDacFactors();
    Leaving.ResetAmplifier();
    IOControls::ClearOld();
    OsciDialog::ConfigureTrace();
    PgfFill::UpdateQ9Lists(true);
    ProtFill::UpdateValueList();
    SetupScaling::LoadTablesIfNeeded();
    if (NewExpNumber) {
      // This flag and the rebuild flags below are cleared before their work starts, so a call that
      // led back here would not repeat it.
      NewExpNumber = false;
      FileIO::SetNewExpNumber();
    }
    if (RecreateIODialog) {
      RecreateIODialog = false;
      Leaving.RecreateIOControls();
    }
    if (RecreateAmplDial) {
      RecreateAmplDial = false;
      Leaving.RecreateAmplifier();
    }
    if (RecreateCtrlDialog) {
      RecreateCtrlDialog = false;
      Leaving.RecreateControl();
    }
  }
  // Runs on quitting too, so the menus disabled by Activate do not stay disabled.
  EnableAllMenus();
  return true;
}

bool ExitDialog() { return DoBeforeDone(); }

void SetTitle() {
  if (!Dialog.open) return;
  constexpr int32_t kShown = 48, kName = 38;
  const std::string path = Strings::ToStd(CStr(StimBase::SettingsFile, sizeof StimBase::SettingsFile));
  std::string title = "Configuration:  ";
  // The limit counts the path alone, without the 16 characters of the prefix.
  if (static_cast<int32_t>(path.size()) <= kShown) {
    title += path;
  } else {
    const size_t slash = path.find_last_of("/:\\");
    const size_t dot = path.rfind('.');
    // A dot counts as the start of an extension only after the last separator: "lab.old/setup"
    // keeps its full length, while "lab/setup.set" loses ".set".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    if (static_cast<int32_t>(stem.size()) <= kShown) {
      title += stem;
    } else {
      const size_t cut = stem.find_last_of("/:\\");
      std::string folder = cut == std::string::npos ? std::string() : stem.substr(0, cut + 1);
      const std::string name = cut == std::string::npos ? stem : stem.substr(cut + 1);
      const auto nameLength = static_cast<int32_t>(name.size());
      // A name of more than 38 characters is shown without its folder, and so is one whose folder
      // is a lone separator.
      if (nameLength <= kName && folder.size() > 1) {
        // The folder is cut only when it exceeds the remaining room by more than 6 characters,
        // since the cut itself adds 4. With a name of 20 the room is 28: a folder of 34 stays
        // whole, and one of 60 becomes its first 28 characters, "..." and the separator.
        if (kShown - nameLength < static_cast<int32_t>(folder.size()) - 6) {
          const char separator = folder.back();
          folder = folder.substr(0, static_cast<size_t>(kShown - nameLength)) + "..." + separator;
        }
        title += folder;
      }
      title += name;
    }
  }
  // Needed for long names, which are not shortened above: a name of 70 characters gives 86 with
  // the prefix and loses its last 6.
  if (title.size() > 80) title.resize(80);
  ModDialog::SetTitle(Dialog, CStr::Of(title));
}

bool PrepareToStoreSettings(bool defaults) {
  // The file that is about to be written is the one kept: defaults (and every
  // store under "StoreDef.On") go to the program's own file in the common
  // folder, other stores to the settings file in use.
  std::string name;
  if (defaults || TellTaleFile::Exists("StoreDef.On")) {
    name = Strings::ToStd(CStr(S().CommonPath, sizeof S().CommonPath)) +
           Strings::ToStd(CStr(StimBase::ProgramName, sizeof StimBase::ProgramName)) + ".set";
  } else {
    name = Strings::ToStd(CStr(StimBase::SettingsFile, sizeof StimBase::SettingsFile));
  }
  int32_t length = 0;
  // With no file of that name there is nothing to back up, which counts as success.
  if (!IOFiles::Lookup(CStr::Of(name), length)) return true;
  const size_t slash = name.find_last_of("/:\\");
  const size_t dot = name.rfind('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
  for (int32_t n = 100; n <= 199; ++n) {
    // Counting from 100 and dropping the first digit keeps the leading zero: 100 gives ".s00" and
    // 107 gives ".s07".
    const std::string backup = stem + ".s" + std::to_string(n).substr(1);
    if (IOFiles::Lookup(CStr::Of(backup), length)) continue;  // taken: the next one
    // A copy, not a rename: when the store that follows fails, the settings
    // file is still there for the next start.
    if (IOFiles::Copy(CStr::Of(name), CStr::Of(backup))) return true;
    // A failed copy ends the search; the next number is not tried, and AskRestart then neither
    // stores nor ends the program.
    Alert::IOError("renaming Configuration file");
    return false;
  }
  // Reached when all hundred backup names are taken. No older backup is overwritten, and
  // AskRestart stops before its store.
  Alert::OK("New Configuration not saved. Could not rename old Configuration file.");
  return false;
}

namespace {

// Stores once the trace assignments have passed their check.
bool StoreChecked() {
  // The DA factors edited in the window are what is saved.
  SetupDialogFill::ActivateDacFactors();
  const bool stored = SetupProcs::StoreSettings(false, false);
  // The title is set whatever the result, because StoreAsSettings may have put a new name into
  // SettingsFile.
  SetTitle();
  ModDialog::Update(Dialog);
  return stored;
}

}  // namespace

void StoreSettings() {
  if (SetupTraces::CheckTraceKinds()) (void)StoreChecked();  // a store that fails is reported by the store
}

void StoreAsSettings() {
  // The new name is taken only for a store that may happen, and kept only
  // when the file could be written: else the settings stay with the file
  // they came from.
  if (!SetupTraces::CheckTraceKinds()) return;
  char previous[sizeof StimBase::SettingsFile];
  // The selector writes into SettingsFile itself, so the old name has to be saved before it opens.
  std::memcpy(previous, StimBase::SettingsFile, sizeof previous);
  if (!FileSelect::Select(Str(StimBase::SettingsFile, sizeof StimBase::SettingsFile), "*.set", FileSelect::kSave,
                          "Configuration file"))
    return;
  if (StoreChecked()) return;
  std::memcpy(StimBase::SettingsFile, previous, sizeof previous);
  // StoreChecked has already put the new name into the title, so the title has to follow the
  // restored name.
  SetTitle();
}

void DefWindowPos() { AskRestart("To reset the positions of all windows, you have to re-start ", false, true); }

void DefaultSettings() {
  AskRestart("To set all settings back to their default value, you have to re-start ", true, false);
}

void InitModule() {
  RestartMessage = RecreateIODialog = RecreateAmplDial = RecreateCtrlDialog = false;
  ReloadLookupTables = NewExpNumber = MenuStateIsValid = false;
  SetupDialogBase::SelectedAdcTheo = 0;
  SetupDialogBase::SelectedDacTheo = 0;
  SetupDialogBase::DacTheoChanged = false;
  // The record of an open window is in use and must not be cleared.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
  ButtonColors::InitModule();
  LineColors::InitModule();
  FontsDialog::InitModule();
}

namespace {

constexpr const char* kCannotSetup = "Cannot setup Configuration Dialog";
constexpr const char* kCannotInitialize = "Cannot initialize Configuration Dialog";
// Build sets this text before each step that can fail, so it must be read right after a failed
// Build.
const char* buildFailure = kCannotInitialize;

// Builds the window once; FALSE without a message (the reason in
// buildFailure).
bool Build() {
  // Lets Initialize and Select call this at any time: a window already built keeps its items and
  // edits.
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  // The scaling rows start on the channels a model-9 amplifier's monitor
  // does not occupy.
  SetupDialogBase::SelectedAdcTheo = 0;
  SetupDialogBase::SelectedDacTheo = 0;
  if (StimBase::ProgramKind < 2 && s.ActiveAmpl == 4) {
    SetupDialogBase::SelectedAdcTheo = 1;
    if (StimBase::State.MultiBoard) SetupDialogBase::SelectedDacTheo = 3;
  }
  const auto top = static_cast<int16_t>(s.SetupTop);
  buildFailure = kCannotSetup;
  // The height 498 is passed by itself and is also part of top + 498, so both must change
  // together.
  if (!ModDialogUt::InitializeRecord(Dialog, SetupDialogBase::ItemVector, true, true, "Configuration",
                                     "Configuration", s.DialogFont, s.DialogFontSize,
                                     static_cast<int16_t>(SetupDialogBase::LastItem), s.SetupLeft,
                                     static_cast<int16_t>(top + 498), 664, 498, 900))
    return false;
  buildFailure = kCannotInitialize;
  if (!SetupDialogFill::InitDialog()) return false;
  // Taken before the items can be edited, because SetStimTraces later compares edits with it.
  startedStimTraces = s.MaxStimTraces;
  // Must follow InitDialog: procedures and ranges are attached to items that have to be set up by
  // then.
  FillProcs();
  SetupDialogFill::EnableSerial();
  ModDialogUt::CheckAllValues(Dialog);
  SetTitle();
  return true;
}

}  // namespace

bool Initialize() {
  if (Build()) return true;
  Alert::OK(Strings::CStr::Z(buildFailure));
  return false;
}

// Build shows no alert of its own, so SelectDialog is given the failure text along with it.
void Select() { DialogUt::SelectDialog(Dialog, &Build, kCannotInitialize); }

void Shutdown() {
  ButtonColors::Shutdown();
  LineColors::Shutdown();
  FontsDialog::Shutdown();
  // The window may never have been built, and then there is no dialog to shut down.
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module that calls back into this function returns at
  // once and does not recurse.
  done = true;
  Setup::ModuleInit();
  SetupDialogBase::ModuleInit();
}

}  // namespace SetupDialog
