// WindowSwitch: see WindowSwitch.h.
#include "shell/WindowSwitch.h"
#include "hooks/WindowTargets.h"

#include "photometry/Photometry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpDialog.h"
#include "electrochem/MethodDialog.h"
#include "lockin/LockIn.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/MarkerDialog.h"
#include "numerics/equations/Calculator.h"
#include "records/StimBase.h"
#include "replay/ShowVivero.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/editor/OnlineDialog.h"
#include "program/Ulmaro.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "protocols/editor/ProtDialog.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "lab/probes/ProbeSelector.h"
#include "lab/solutions/SolChanger.h"
#include "lab/solutions/SolFile.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace WindowSwitch {

// Keeps a table of named jump targets and routes menu items, list rows, function keys and names to
// one parameterless procedure per entry. DefineTargets fills the table through Define and
// SetSwitchProc, AppendSwitchMenu then turns it into menu items, and AssignFunctionKeys relabels
// those items from StimBase's FunctionKeys. An entry's index links these parts: it gives the menu
// item's offset, the list row and the function-key slot, so the order of definition matters.
// Procedures that raise a window ask AllowToSwitch first, and ModuleInit has to run before targets
// are defined because it clears the table.
SwitchTarget SwitchList[kTargets] = {};
int32_t& FirstSwitchItem = WindowTargets::FirstSwitchItem;

namespace {

using DialogTypes::DialogRecord;
using DialogTypes::NoArgProc;

constexpr uint8_t kFirstFunctionKeyCode = 25;  // F1
constexpr uint8_t kLastFunctionKeyCode = 39;   // F15
constexpr uint8_t kHandled = 1;

bool Valid(int32_t n) { return n >= 0 && n < kTargets; }
// A non-empty name is the sole mark of a used entry. Loops of the form "for n = 0; Defined(n)" end
// at the first gap, and the Valid test also ends them at 32 when the table is full.
bool Defined(int32_t n) { return Valid(n) && SwitchList[n].name[0] != 0; }

// The generic switching procedure bound to each index.
template <int32_t N>
void SwitchTo() {
  SwitchToTarget(N);
}
// A NoArgProc carries no argument, so the index has to be part of the procedure itself. The pack
// 0..31 expands to SwitchTo<0> to SwitchTo<31>, which puts the procedure for entry n at
// kGeneric[n]; the array follows kTargets if that changes.
template <int32_t... N>
constexpr std::array<NoArgProc, sizeof...(N)> MakeGeneric(std::integer_sequence<int32_t, N...>) {
  return {&SwitchTo<N>...};
}
constexpr std::array<NoArgProc, kTargets> kGeneric = MakeGeneric(std::make_integer_sequence<int32_t, kTargets>{});

bool Busy() { return StimBase::State.ProtocolRunning || StimBase::State.Acquiring; }

// The Windows-menu text of entry n with its function key, or its plain name
// when it has none.
void FunctionKeyText(int32_t n, Strings::Str text) {
  Strings::Assign(text, SwitchList[n].name);
  const int32_t key = StimBase::State.FunctionKeys[n];
  // Key 0 means that no function key is assigned and leaves the plain name. Key 5 on "Markers"
  // gives "Markers  (F5)".
  if (key == 0) return;
  char suffix[16] = {};
  std::snprintf(suffix, sizeof suffix, "  (F%d)", static_cast<int>(key));
  Strings::Concat(text, suffix);
}

bool HasCommandKey(int32_t item) {
  // Starts at 0 so that an item counts as having no command key unless the call stores one.
  char key = 0;
  ModMenus::GetCommandKey(MainMenus::MainMenu, item, key);
  return key != 0;
}

// Rewrites the Windows-menu item of entry n, when the menu exists.
void RelabelItem(int32_t n) {
  // Before AppendSwitchMenu has run there is no item to rewrite; a name changed that early still
  // reaches the menu, since the items are built from SwitchList.
  if (FirstSwitchItem < 1 || MainMenus::MainMenu == 0) return;
  const int32_t item = FirstSwitchItem + n;
  char text[ModMenus::kNameLength] = {};
  if (HasCommandKey(item)) {
    Strings::Assign(text, SwitchList[n].name);
  } else {
    FunctionKeyText(n, text);
  }
  ModMenus::SetItemText(MainMenus::MainMenu, item, text);
}

// only raises the stimulus editor; a refused switch leaves the windows as they are
void PgfToFront() { (void)ToPGF(); }

// Defines the next entry.
void Define(int32_t& count, const char* name, DialogRecord* data, NoArgProc proc) {
  // The count is the index of the entry being written and moves on only while it is in range. Once
  // it reaches 32, SetSwitchProc ignores further entries and the count stays at 32.
  SetSwitchProc(count, Strings::CStr::Z(name), data, proc);
  if (Valid(count)) ++count;
}

}  // namespace

void SetSwitchProc(int32_t n, Strings::CStr name, DialogRecord* data, NoArgProc proc) {
  if (!Valid(n)) return;
  SwitchTarget& target = SwitchList[n];
  Strings::Assign(target.name, name);
  target.data = data;
  // ToTarget is recognised by its address and replaced by the generic procedure of this index, as
  // is a null pointer. Entries set here therefore have a callable proc, which ListSwitch and
  // ExecFunctionKey rely on when they call it without a test.
  target.proc = proc == &ToTarget || proc == nullptr ? kGeneric[static_cast<size_t>(n)] : proc;
}

void ChangeItemText(int32_t n, Strings::CStr text) {
  if (!Valid(n)) return;
  Strings::Assign(SwitchList[n].name, text);
  RelabelItem(n);
}

void AppendSwitchMenu() {
  const int32_t menu = MainMenus::MainMenu;
  if (menu == 0) return;
  // Must be taken before the first append: with 7 items already in the menu, entry 0 becomes item
  // 8 and entry 3 item 11.
  FirstSwitchItem = ModMenus::CountItems(menu) + 1;
  // Room for the longest name with the longest function-key suffix.
  int32_t width = 0;
  for (int32_t n = 0; Defined(n); ++n) {
    // The sizeof counts the terminating zero, hence the -1: the suffix takes 7 characters. A
    // longest name of 17 characters gives a width of 24, and the loop below pads names with spaces
    // up to 22.
    width = std::max(width, Strings::Length(SwitchList[n].name) + static_cast<int32_t>(sizeof "  (F12)") - 1);
  }
  for (int32_t n = 0; Defined(n); ++n) {
    char text[ModMenus::kNameLength] = {};
    Strings::Assign(text, SwitchList[n].name);
    for (int32_t length = Strings::Length(text); length < width - 2 && length < ModMenus::kNameLength - 1; ++length) {
      Strings::Concat(text, " ");
    }
    ModMenus::AppendItem(menu, text);
    // The item just appended is the last one, so the item count is its number.
    ModMenus::SetItemProc(menu, ModMenus::CountItems(menu), SwitchList[n].proc);
  }
}

void AssignFunctionKeys() {
  for (int32_t n = 0; Defined(n); ++n) RelabelItem(n);
}

void CreateMenuList(DialogRecord& dialog, int32_t item) {
  ModDialogUt::CreateMenuList(dialog, item, "");
  // Rows are added in table order without skipping, so a row number equals the entry index that
  // ListSwitch expects. A row needs at most 10 + 32 characters, which fits the buffer.
  for (int32_t n = 0; Defined(n); ++n) {
    char row[64] = "Switch to ";
    Strings::Concat(row, SwitchList[n].name);
    ModDialogUt::AddListItem(dialog, item, row);
  }
}

void ListSwitch(int32_t row) {
  const uint8_t mode = ModDialog::GetSelectionMode();
  if (mode == 1 || mode == 2) return;  // still choosing, or cancelled
  if (Defined(row)) SwitchList[row].proc();
}

bool ExecFunctionKey(uint8_t& code) {
  if (code < kFirstFunctionKeyCode || code > kLastFunctionKeyCode) return false;
  // Code 25 gives key 1 and code 39 gives key 15.
  const int32_t key = code - (kFirstFunctionKeyCode - 1);
  for (int32_t n = 0; n < kTargets; ++n) {
    if (!Defined(n) || StimBase::State.FunctionKeys[n] != key) continue;
    // The key counts as consumed once an entry matches, even if its procedure then refuses to
    // switch.
    code = kHandled;
    SwitchList[n].proc();
    return true;
  }
  return false;
}

int32_t StringToTarget(Strings::CStr text) {
  for (int32_t n = 0; n < kTargets; ++n) {
    if (Strings::EqualCap(text, SwitchList[n].name)) return n;
  }
  // 0 is also the index of the first entry, so the caller cannot tell "no match" from a match
  // there.
  return 0;
}

void AppendTarget(int32_t n, Strings::Str text) {
  if (Valid(n)) Strings::Concat(text, SwitchList[n].name);
}

bool AllowToSwitch() {
  if (TermWindow::InPollLoop) return true;
  // PgfProcs is asked only when no front-only dialog is in front.
  return !ModDialog::IsFrontOnly() && PgfProcs::AllowToSwitch();
}

void SwitchToTarget(int32_t n) {
  if (!Valid(n)) return;
  const SwitchTarget& target = SwitchList[n];
  // Entries defined without a window, such as the Notebook, need a procedure of their own, because
  // this one would only report them as not activated.
  if (target.data == nullptr || !target.data->open) {
    char message[96] = "The Window \"";
    Strings::Concat(message, target.name);
    Strings::Concat(message, "\" is not yet activated!");
    if (Busy()) {
      TermIO::WriteAlertLine(message);
    } else {
      Alert::Beep();
      Alert::OK(message);
    }
    return;
  }
  if (AllowToSwitch()) (void)ModDialog::BringToFront(*target.data);  // only raises a window: it cannot fail
}

namespace {

bool WindowToFront(DialogRecord& dialog) { return AllowToSwitch() && ModDialog::BringToFront(dialog); }

// Leaves or enters the editor's replay-template mode, keeping the pool view
// of its own mode in the "Old" copies meanwhile.
bool PgfMode(bool replay) {
  // Both questions come before any change, so a refusal leaves the editor's mode and the saved
  // view untouched.
  if (!PgfDialog::AllowToActivate() || !AllowToSwitch()) return false;
  StimBase::StateRecord& state = StimBase::State;
  // The view is saved only on a real change of mode. Without this test a second ToReplayPGF would
  // overwrite the saved pool view with the replay view's position.
  if (state.ShowReplaySeq != replay) {
    // Deactivated while the flag still names the old mode; the flag changes only afterwards.
    PgfDialog::Deactivate();
    state.ShowReplaySeq = replay;
    if (replay) {
      PgfBase::CurrentReplaySeq = state.DataFile.Stimulation;
      // The exchange saves and resets in one step: an offset of 4 goes into the old copy and the
      // replay view starts at 0. Offsets start at 0, the active indices at 1.
      PgfBase::OldSeqScrollOffset = std::exchange(PgfBase::SeqScrollOffset, 0);
      PgfBase::OldChnScrollOffset = std::exchange(PgfBase::ChnScrollOffset, 0);
      PgfBase::OldActiveSeqIndex = std::exchange(PgfBase::ActiveSeqIndex, 1);
      PgfBase::OldActiveChnIndex = std::exchange(PgfBase::ActiveChnIndex, 1);
    } else {
      // Only the pool view comes back; the replay view's own position is dropped, so the next
      // replay starts at the top again.
      PgfBase::SeqScrollOffset = PgfBase::OldSeqScrollOffset;
      PgfBase::ChnScrollOffset = PgfBase::OldChnScrollOffset;
      PgfBase::ActiveSeqIndex = PgfBase::OldActiveSeqIndex;
      PgfBase::ActiveChnIndex = PgfBase::OldActiveChnIndex;
    }
    // An editor that is already active is activated again in its new mode to match the Deactivate
    // above. FALSE here does not mean that the change of mode was refused.
    if (ModDialogLoop::ActiveDialogPtr == &PgfDialog::Dialog) {
      PgfDialog::Activate();
      return false;
    }
  }
  return ModDialog::BringToFront(PgfDialog::Dialog);
}

}  // namespace

bool ToOsci() { return WindowToFront(OsciDialog::Dialog); }
bool ToProtocol() { return WindowToFront(ProtDialog::Dialog); }
bool ToControl() { return WindowToFront(ControlDialog::Dialog); }
bool ToPGF() { return PgfMode(false); }
bool ToReplayPGF() { return PgfMode(true); }

void ToSetup() {
  if (StimBase::State.SetupReadOnly) {
    TermIO::WriteAlertLine("Cannot open Configuration Window: Configuration is locked.");
    return;
  }
  if (Busy()) {
    // Stopping may end what kept the program busy, so Busy is asked again and only what still runs
    // blocks the window.
    Amplifier::StopTestDovur();
    if (Busy()) {
      TermIO::WriteAlertLine("Cannot open Configuration Window: still executing or acquiring... ");
      return;
    }
  }
  // only raises the window; a refused switch leaves the windows as they are
  (void)WindowToFront(SetupDialog::Dialog);
}

void ToNotebook() {
  if (AllowToSwitch()) TermWindow::DoOpen();
}

void DeactivateNotebook() { TermWindow::MoveToEnd(); }

// Only the address matters: SetSwitchProc swaps it for the generic procedure, so the table does
// not hold this function.
void ToTarget() {}

// The running index n is shared with the Ulmaro and Photometry calls, which take it too. An
// optional entry shifts the indices of those after it, and with them the FunctionKeys slots they
// use. Old entries are not cleared here; that is InitModule's work.
int32_t DefineTargets() {
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  const bool noBoard = StimBase::State.NoBoard;
  const Setup::SettingsRecord& s = Setup::Settings;
  int32_t n = 0;
  if (!amplOnly) {
    Define(n, "Control Window", &ControlDialog::Dialog, &ToTarget);
    Define(n, "Configuration", &SetupDialog::Dialog, &ToSetup);
    Ulmaro::AddFitConfig(n);
  }
  if (!amplOnly || (kind == 0 && !noBoard)) Define(n, "Oscilloscope", &OsciDialog::Dialog, &ToTarget);
  // The pointer's present value goes into the table, so Amplifier::DialogPtr has to be set before
  // the targets are defined.
  if (kind == 0) Define(n, "Amplifier", Amplifier::DialogPtr, &ToTarget);
  if (kind == 2) Define(n, "Potentiostat", Amplifier::DialogPtr, &ToTarget);
  if (!amplOnly) {
    // The Replay window comes to the front with the views of its selected
    // target brought up to date.
    Define(n, "Replay", nullptr, &TreeProcs::BringToFront);
    Define(n, "Protocol Editor", &ProtDialog::Dialog, &ToTarget);
    // PgfToFront goes through ToPGF, so choosing this entry also takes the editor out of replay
    // mode when switching is allowed.
    Define(n, "Dovur Generator", &PgfDialog::Dialog, &PgfToFront);
    Define(n, "Analysis", &OnlineDialog::Dialog, &ToTarget);
    if (s.MultiChannels <= 1) {
      Define(n, "Analysis Window 1", &OnlineGraphs::GraphDialog1, &ToTarget);
      Define(n, "Analysis Window 2", &OnlineGraphs::GraphDialog2, &ToTarget);
    } else {
      Define(n, "Analysis Window", &OnlineGraphs::GraphDialog1, &ToTarget);
    }
    Define(n, "Parameters", &ShowVivero::Dialog, &ToTarget);
  }
  if (!noBoard) Define(n, "I/O Control", &IOControls::Dialog, &ToTarget);
  // The photometry window in every edition that acquires: photometry or
  // imaging switched on later in the Configuration window is reached here,
  // and while neither is on the entry says so.
  if (!amplOnly && !StimBase::State.AnalysisEdition) Photometry::AddWindow(n);
  if (!amplOnly) {
    Define(n, "LockIn", &LockIn::Dialog, &LockIn::Configure);
    Define(n, "Spectroscopy", &ChirpDialog::Dialog, &Chirp::Configure);
    Define(n, "Solution Base", nullptr, &SolFile::Edit);
    if (kind != 1) Define(n, "Solution Changer", &SolChanger::Dialog, &SolChanger::ToFront);
    Define(n, "Markers", &MarkerDialog::Dialog, &ToTarget);
    Define(n, "Protocol Methods", &MethodDialog::Dialog, &MethodDialog::ToFront);
    Define(n, "Calculator", &Calculator::Dialog, &ToTarget);
  }
  Define(n, "Notebook", nullptr, &ToNotebook);
  if (!amplOnly) Ulmaro::AddTraceFit(n);
  if (s.Probes > 0) Define(n, "Probe Selector", &ProbeSelector::Dialog, &ToTarget);
  return n;
}

void InitModule() {
  // Free entries get their generic procedure as well, so proc is not null even before an entry is
  // defined.
  for (int32_t n = 0; n < kTargets; ++n) SwitchList[n] = SwitchTarget{{}, kGeneric[static_cast<size_t>(n)], nullptr};
  FirstSwitchItem = 0;
}

void InstallWindowTargets() {
  WindowTargets::SetProcs(WindowTargets::Procs{
      .CreateMenuList = CreateMenuList,
      .ListSwitch = ListSwitch,
      .AllowToSwitch = AllowToSwitch,
      .ToOsci = ToOsci,
      .ToPGF = ToPGF,
      .SetSwitchProc = SetSwitchProc,
      .ToTarget = ToTarget,
      .ChangeItemText = ChangeItemText,
      .AppendTarget = AppendTarget,
      .StringToTarget = StringToTarget,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialised, so a call that comes back here during that work
  // returns at once. Later calls do not reach InitModule and so leave the defined targets in
  // place.
  done = true;
  InstallWindowTargets();
  StimBase::ModuleInit();
  ModDialog::ModuleInit();
  ModMenus::ModuleInit();
  TermWindow::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace WindowSwitch
