// SolChanger: see SolChanger.h.
#include "lab/solutions/SolChanger.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "files/MarkerDialog.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermIO.h"

namespace SolChanger {

using namespace DialogTypes;

// Every entry drives nothing until the configuration says otherwise.
SolChangerSettings Settings = [] {
  // Value-initialisation leaves Kind at 0, which IsDac takes for DA channel 0, so each entry needs
  // KindOff written explicitly.
  SolChangerSettings s{};
  for (SolChangerEntry& e : s.Entry) e.Kind = KindOff;
  return s;
}();
// Counts "Off" as well: 9 means "Off" and solutions 1 to 8.
int32_t ActiveSolutions = 9;
DialogRecord Dialog{};

namespace {

// Window items; i = 0..16 is the entry.
enum : int32_t {
  // Each per-entry block takes 17 consecutive numbers, so kSet covers 3..19 and kSolIndex starts
  // at 20. FillProcs assigns items to the panes as number ranges, so an item's place in this list
  // also decides its pane: 3..55 go to "Control", 56..124 to "Configure", and 125..142 lie outside
  // both. kLast must stay the highest number because it sizes Items.
  kControl = 1,
  kConfigure = 2,
  kSet = 3,
  kSolIndex = 20,
  kSolList = 37,
  kSolIndexH = 54,
  kSolListH = 55,
  kDacKind = 56,
  kDacVolt = 73,
  kDigValue = 90,
  kInternal = 107,
  kSolutionCount = 124,
  kSolutionH = 125,
  kWindowSwitch = 142,
  kLast = 142,
};
constexpr int16_t kWidth = 374;

bool initialized = false;
ItemVector Items[kLast + 1] = {};
bool setOn[Entries] = {};
int32_t gSelected = -1;  // the entry whose outputs are in force
// Byte copies that the list items are bound to; KindProc and InternalProc carry them over to the
// table, whose fields have other types.
uint8_t kindEntry[Entries] = {};
uint8_t listEntry[Entries] = {};
uint8_t internalEntry[Entries] = {};
int32_t listRecord[Entries] = {};
uint8_t countEntry = 0;
uint8_t switchEntry = 0;  // the window-switch list's choice

using S = SolChangerSettings;
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(S, "SolChanger_Solutions", StoredSolutions, Int32),
    SETUP_LOOP(Entries),
    SETUP_MEMBER(S, "SolChanger_Kind", Entry, Kind, Int8),
    SETUP_MEMBER(S, "SolChanger_Volt", Entry, Volt, Real),
    SETUP_MEMBER(S, "SolChanger_Digital", Entry, Digital, Int16),
    SETUP_MEMBER(S, "SolChanger_Internal", Entry, Internal, Bool),
    SETUP_MEMBER(S, "SolChanger_SolIndex", Entry, SolIndex, Int32),
    SETUP_END,
};

// Also guards array indexing: DoSetSolution uses a kind that passes this test as an index into its
// eight-element channel table, and a negative kind from the configuration fails here.
bool IsDac(int8_t kind) { return kind >= 0 && kind <= KindLastDac; }
bool IsBit(int8_t kind) { return kind >= KindFirstBit && kind <= KindLastBit; }
// ShowRows, Redraw and the menu refill ask this first and return without effect while there is no
// window, so their callers need no check.
bool Built() { return Dialog.open && Items[kSolutionCount] != nullptr; }
DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }

// A count outside 1..17 falls back to 9, so the 0 that InitModule stores gives "Off" and eight
// solutions, and 18 gives 9 too.
int32_t CountOf(int32_t stored) { return stored >= 1 && stored <= Entries ? stored : 9; }

void FillItem(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
              int width, int height) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

// Rows are 16 apart: row 0 ends at 46, row 8 at 174. With nine entries the window is 16 * 9 + 49 =
// 193 high, which leaves 19 below the last row. A changed pitch must be followed in SetCount and
// Initialize.
int RowBottom(int32_t i) { return 46 + 16 * i; }

// The fields of the two panes share the same space in a row; "Set" and the output list, for
// example, both start at 78. The pane ranges given in FillProcs keep them apart.
void FillDialog() {
  FillItem(kControl, KindPane, "Control", "Control", 2, 16, 80, 14);
  FillItem(kConfigure, KindPane, "Configure", "Configure", 82, 16, 80, 14);
  FillItem(kSolIndexH, KindText, "SolIndexH", "Index", 112, 30, 50, 14);
  FillItem(kSolListH, KindText, "SolListH", "Solution", 166, 30, 100, 14);
  FillItem(kSolutionCount, KindList, "SolutionCount", "", 200, 30, 120, 14);
  // Item names count from 1 while the titles count from 0: entry 0 is item "Set1" in the row
  // titled "Off", entry 1 is "Set2" in the row "Solution 1".
  for (int32_t i = 0; i < Entries; ++i) {
    const std::string r = std::to_string(i + 1);
    const int y = RowBottom(i);
    FillItem(kSolutionH + i, KindText, "SolutionH" + r, i == 0 ? "Off" : "Solution " + std::to_string(i), 4, y, 70, 14);
    FillItem(kSet + i, KindRadioButton, "Set" + r, "Set", 78, y, 30, 14);
    FillItem(kSolIndex + i, KindDrag, "SolIndex" + r, "", 112, y, 50, 14);
    FillItem(kSolList + i, KindList, "SolList" + r, "", 166, y, 200, 14);
    FillItem(kDacKind + i, KindList, "DacKind" + r, "", 78, y, 100, 14);
    FillItem(kDacVolt + i, KindDrag, "DacVolt" + r, "", 182, y, 70, 14);
    FillItem(kDigValue + i, KindDrag, "DigValue" + r, "", 182, y, 70, 14);
    // For a potentiostat these items stay unfilled, which is why CreateMenus and FillProcs test
    // for the list before they use it.
    if (StimBase::ProgramKind != StimBase::KindPotentiostat)
      FillItem(kInternal + i, KindList, "Internal" + r, "", 256, y, 114, 14);
  }
  // Shown (mirrored into the window) at the right of the top row, clear of
  // the pane buttons on its left.
  FillItem(kWindowSwitch, KindList, "WindowSwitch", "", -370, 16, 160, 14);
}

void CreateMenus() {
  for (int32_t i = 0; i < Entries; ++i) {
    DialogUt::DacList(Dialog, kDacKind + i, true, true, true, true, false);
    DialogUt::UpdateDacMenu(Dialog, kDacKind + i, false, false, false, true, true, false);
    ModDialogUt::CreateMenuList(Dialog, kSolList + i, "");
    // Placeholder texts; the solution lists are refilled by UpdateSolutionMenus once the dialog is
    // initialised.
    for (int32_t e = 0; e < 31; ++e) ModDialogUt::AddListItem(Dialog, kSolList + i, "...");
    if (It(kInternal + i) != nullptr && It(kInternal + i)->kind == KindList) {
      ModDialogUt::CreateMenuList(Dialog, kInternal + i, "");
      // The order matters: position 0 is external and position 1 internal, as FillProcs and
      // InternalProc code the flag.
      ModDialogUt::AddListItem(Dialog, kInternal + i, "External Solution");
      ModDialogUt::AddListItem(Dialog, kInternal + i, "Internal Solution");
    }
  }
  // Position p stands for p + 1 solutions, which with "Off" makes p + 2 entries; SetCount and
  // ShowCount convert with that 2. The last position, 15, gives 17, the size of the table.
  ModDialogUt::CreateMenuList(Dialog, kSolutionCount, "");
  ModDialogUt::AddListItem(Dialog, kSolutionCount, "1 Solution");
  for (int32_t n = 2; n <= 16; ++n)
    ModDialogUt::AddListItem(Dialog, kSolutionCount, Strings::CStr::Of(std::to_string(n) + " Solutions"));
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

// Which rows and which of their fields show.
void ShowRows() {
  if (!Built()) return;
  for (int32_t i = 0; i < Entries; ++i) {
    // Rows at or beyond the count are hidden but keep their table values. Row 0 shows no solution
    // fields, since selecting "Off" leaves the solution numbers alone.
    const bool row = i < ActiveSolutions;
    const int8_t kind = Settings.Entry[i].Kind;
    const auto show = [&](int32_t item, bool on) {
      if (DialogItem* it = It(item)) it->visible = on;
    };
    show(kSolutionH + i, row);
    show(kSet + i, row);
    show(kSolIndex + i, row && i > 0);
    show(kSolList + i, row && i > 0);
    show(kInternal + i, row && i > 0);
    show(kDacKind + i, row);
    // The two value fields share one place in the row, so at most one may show: volts for a DA
    // channel, the number for the whole word, neither for a single bit or for off.
    show(kDacVolt + i, row && IsDac(kind));
    show(kDigValue + i, row && kind == KindWord);
  }
}

void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}

// The dialog's procedures take no arguments, so the entry number is a template parameter and each
// row gets its own instance. SetProcs and its siblings collect the instances into arrays indexed
// by entry.
template <int32_t I>
void SetProc() {
  DoSetSolution(I);
}
template <int32_t I>
void KindProc() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // The kind decides which value field the row has, so the rows are worked out again. The outputs
  // themselves stay as they are until an entry is next selected.
  Settings.Entry[I].Kind = static_cast<int8_t>(kindEntry[I]);
  ShowRows();
  Redraw();
}
template <int32_t I>
void IndexProc() {
  // undefined allowed: always TRUE
  (void)IOControls::SolutionIndexToList(Dialog, kSolList + I, Settings.Entry[I].SolIndex, listRecord[I], true, false);
}
template <int32_t I>
void ListProc() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // a refusal is said in the Notebook and the list shows the current one again
  (void)IOControls::SolutionListToIndex(Dialog, kSolList + I, kSolIndex + I, Settings.Entry[I].SolIndex, listRecord[I]);
}
template <int32_t I>
void InternalProc() {
  Settings.Entry[I].Internal = internalEntry[I] == 1;
}

using ProcArray = std::array<NoArgProc, Entries>;
template <int32_t... N>
constexpr ProcArray SetProcs(std::integer_sequence<int32_t, N...>) { return {&SetProc<N>...}; }
template <int32_t... N>
constexpr ProcArray KindProcs(std::integer_sequence<int32_t, N...>) { return {&KindProc<N>...}; }
template <int32_t... N>
constexpr ProcArray IndexProcs(std::integer_sequence<int32_t, N...>) { return {&IndexProc<N>...}; }
template <int32_t... N>
constexpr ProcArray ListProcs(std::integer_sequence<int32_t, N...>) { return {&ListProc<N>...}; }
template <int32_t... N>
constexpr ProcArray InternalProcs(std::integer_sequence<int32_t, N...>) { return {&InternalProc<N>...}; }
using Seq = std::make_integer_sequence<int32_t, Entries>;

void SetCount() {
  if (ModDialog::GetSelectionMode() == 1) return;
  const int32_t count = countEntry + 2;
  // Stored before the early return, so a choice equal to the present count still replaces a stored
  // 0 or another value that had fallen back to 9.
  Settings.StoredSolutions = count;
  if (count == ActiveSolutions) return;
  ActiveSolutions = count;
  if (Dialog.window != nullptr) {
    ModWindow::WindowParameters p;
    ModWindow::GetWindowParameters(Dialog.window, p);
    // The top left corner stays and the height follows the count: "4 Solutions" gives count 5 and
    // a height of 129. Initialize uses the same formula.
    p.bottom = static_cast<int16_t>(p.top + 16 * count + 49);
    p.right = static_cast<int16_t>(p.left + kWidth);
    ModWindow::SetWindowParameters(Dialog.window, p);
  }
  ShowRows();
  Redraw();
}

// The inverse of SetCount. A count of 1 would give -1 and wrap to 255 in the byte, hence the lower
// bound.
void ShowCount() { countEntry = static_cast<uint8_t>(std::max(0, ActiveSolutions - 2)); }

void ControlPane() {
  ModDialog::SetActivePane(Dialog, kControl);
  Redraw();
}
void ConfigurePane() {
  ModDialog::SetActivePane(Dialog, kConfigure);
  Redraw();
}

void SwitchToWindow() { WindowTargets::ListSwitch(switchEntry); }

void FillProcs() {
  static constexpr ProcArray sets = SetProcs(Seq{});
  static constexpr ProcArray kinds = KindProcs(Seq{});
  static constexpr ProcArray indices = IndexProcs(Seq{});
  static constexpr ProcArray lists = ListProcs(Seq{});
  static constexpr ProcArray internals = InternalProcs(Seq{});
  ModDialogUt::FillProcField(Dialog, kControl, nullptr, &ControlPane, nullptr);
  ModDialogUt::FillProcField(Dialog, kConfigure, nullptr, &ConfigurePane, nullptr);
  for (int32_t i = 0; i < Entries; ++i) {
    SolChangerEntry& e = Settings.Entry[i];
    // Kind and Internal are edited through byte copies taken here, while SolIndex, Volt and
    // Digital are bound by address below. The dialog thus refers straight into Settings, and the
    // table must stay in place as long as the dialog exists.
    kindEntry[i] = static_cast<uint8_t>(e.Kind);
    internalEntry[i] = e.Internal ? 1 : 0;
    ModDialogUt::FillProcField(Dialog, kSet + i, &setOn[i], sets[static_cast<size_t>(i)], nullptr);
    ModDialogUt::FillProcField(Dialog, kSolIndex + i, &e.SolIndex, indices[static_cast<size_t>(i)], nullptr);
    ModDialogUt::FillDragField(Dialog, kSolIndex + i, "", 0, ValueInt32, 9, 9, 1, -2147483648.000001, 2147483647, 1,
                               false, 0);
    ModDialogUt::FillProcField(Dialog, kSolList + i, &listEntry[i], lists[static_cast<size_t>(i)], nullptr);
    ModDialogUt::FillProcField(Dialog, kDacKind + i, &kindEntry[i], kinds[static_cast<size_t>(i)], nullptr);
    ModDialogUt::FillProcField(Dialog, kDacVolt + i, &e.Volt, nullptr, nullptr);
    ModDialogUt::FillDragField(Dialog, kDacVolt + i, " V", 1, ValueReal, 9, 3, 0.001, -10.24, 10.24, 1, false, 0);
    ModDialogUt::FillProcField(Dialog, kDigValue + i, &e.Digital, nullptr, nullptr);
    // The whole output word: 16 lines, shown 0..65535 (the record keeps its
    // bits in a 16-bit field).
    ModDialogUt::FillDragField(Dialog, kDigValue + i, "", 0, ValueWord16, 6, 6, 1, 0, 65535, 1, false, 0);
    if (It(kInternal + i) != nullptr && It(kInternal + i)->kind == KindList)
      ModDialogUt::FillProcField(Dialog, kInternal + i, &internalEntry[i], internals[static_cast<size_t>(i)], nullptr);
  }
  ModDialogUt::FillProcField(Dialog, kSolutionCount, &countEntry, &SetCount, &ShowCount);
  ModDialogUt::FillProcField(Dialog, kWindowSwitch, &switchEntry, &SwitchToWindow, nullptr);
  ShowCount();
  ModDialogUt::SetPaneOwner(Dialog, 1, kControl);
  ModDialogUt::SetPaneOwner(Dialog, 2, kConfigure);
  ModDialogUt::SetPaneRange(Dialog, 1, kSet, kSolListH);
  ModDialogUt::SetPaneRange(Dialog, 2, kDacKind, kSolutionCount);
}

bool Close(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

bool Broadcast(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, &ResetColors); }

}  // namespace

bool ProcessSettings(bool /*toDisk*/) {
  return SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, &Settings);
}

// Works in a fixed order: buttons, release of the other entries, the chosen output, then the
// solution number. The release has to precede the chosen output because entries may share a bit:
// with bit 3 used by entries 2 and 5, selecting 5 clears the bit for entry 2 and then sets it
// again.
void DoSetSolution(int32_t n) {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot change solutions while acquiring a Series!");
    // A clicked "Set" has turned its button on already: the buttons go back
    // to the entry whose outputs are in force.
    for (int32_t i = 0; i < ActiveSolutions; ++i) {
      // Buttons that are right already are not redrawn. Before a first selection gSelected is -1,
      // so all of them go off.
      if (setOn[i] == (i == gSelected)) continue;
      setOn[i] = i == gSelected;
      if (Built()) ModDialog::UpdateItem(Dialog, kSet + i);
    }
    return;
  }
  // ExecuteEvent tests the upper limit alone, so a negative number from a protocol is stopped here
  // before it indexes the table.
  if (n < 0 || n >= Entries) return;
  gSelected = n;
  for (int32_t i = 0; i < ActiveSolutions; ++i) {
    setOn[i] = i == n;
    if (Built()) ModDialog::UpdateItem(Dialog, kSet + i);
  }
  // The DA channels that keep their voltage: the selected entry's and those
  // released once already.
  bool kept[8] = {};
  const SolChangerEntry& chosen = Settings.Entry[n];
  // Marked beforehand so that the chosen channel goes from its old voltage to the new one without
  // a step to 0 V. Example: entries 1 and 2 use DA 2, entry 3 uses DA 4. Selecting 1 sets DA 4 to
  // 0 V, passes over DA 2 in the loop and then writes entry 1's voltage to it.
  if (IsDac(chosen.Kind)) kept[chosen.Kind] = true;
  for (int32_t i = 0; i < ActiveSolutions; ++i) {
    if (i == n) continue;
    const int8_t kind = Settings.Entry[i].Kind;
    if (IsBit(kind)) {
      // Kind 13 is bit 0 and kind 28 is bit 15.
      IOControls::SetDig(kind - KindFirstBit, false);
    } else if (IsDac(kind) && !kept[kind]) {
      kept[kind] = true;
      IOControls::SetDac(kind, 0.0);
    }
    // Off, the digital word, "Clear all" and the separators release nothing.
  }
  if (IsDac(chosen.Kind)) {
    IOControls::SetDac(chosen.Kind, chosen.Volt);
  } else if (chosen.Kind == KindWord) {
    // Digital is signed: 40000 is held as -25536, and the cast gives 40000 back instead of a
    // negative number.
    IOControls::SetDigs(static_cast<uint16_t>(chosen.Digital));
  } else if (IsBit(chosen.Kind)) {
    IOControls::SetDig(chosen.Kind - KindFirstBit, true);
  }
  // "Off" drives its outputs but leaves the present solution numbers as they were.
  if (n > 0) {
    if (chosen.Internal) {
      Setup::Settings.IntSols[0] = chosen.SolIndex;
    } else {
      Setup::Settings.ExtSols[0] = chosen.SolIndex;
    }
    IOControls::UpdateSolutions(false, false);
  }
}

void ExecuteEvent(const ProtBase::SolChangerParams& params, Strings::Str error) {
  if (!Dialog.open) return;
  const int32_t n = params.SolChangerSolution;
  // Tested before the marker, so an event for an entry out of use leaves no marker either.
  if (n >= ActiveSolutions) return;
  // Placed ahead of the switch, so the marker's time is taken just before the outputs change.
  if (params.SolChangerSetMarker) {
    int32_t index = 0;
    // A marker not added leaves its reason in `error`, which the protocol
    // run writes to the Notebook.
    (void)MarkerDialog::AddMarker(1, 0, RealTime::GetTime(), params.SolChangerMarker, index, error);
  }
  DoSetSolution(n);
}

void UpdateSolutionMenus() {
  if (!Built()) return;
  for (int32_t i = 1; i < ActiveSolutions; ++i)
    listRecord[i] = IOControls::UpdateSolutionMenu(Dialog, kSolList + i, Settings.Entry[i].SolIndex);
}

void ToFront() {
  if (!Dialog.open && !Initialize()) return;
  if (Setup::Settings.SolBaseOn) {
    (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  } else {
    Alert::Beep();
    Alert::OK("\"Solution Base\" must be activated in the Configuration Window previously!");
  }
}

void ResetColors() {
  if (Built()) ModDialog::Update(Dialog);
}

bool Initialize() {
  // A repeated call returns here and disturbs neither the selection nor the outputs.
  if (Dialog.open) return true;
  ActiveSolutions = CountOf(Settings.StoredSolutions);
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  // A stored coordinate of 0 counts as not set and becomes 100.
  const int16_t left = s.SolChangerLeft != 0 ? s.SolChangerLeft : 100;
  const int16_t top = s.SolChangerTop != 0 ? s.SolChangerTop : 100;
  const auto height = static_cast<int16_t>(16 * ActiveSolutions + 49);
  // The record is given the bottom edge, not the top: with top 100 and nine entries that is 100 +
  // 193 = 293.
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, true, "Solution Changer", "SolChanger", s.DialogFont,
                                     s.DialogFontSize, kLast, left, static_cast<int16_t>(top + height), kWidth, height,
                                     0)) {
    Alert::OK("Cannot setup Solution Changer Dialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false, "SolChanger")) {
    Alert::OK("Cannot initialize Solution Changer Dialog");
    return false;
  }
  // Needs the items that FillDialog and CreateMenus, handed to ModDialog::Initialize above, set
  // up.
  FillProcs();
  // Hands the procedures already in the record back unchanged and puts in two of its own, Close
  // and Broadcast.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, Dialog.activateProc, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &Close,
                      &Broadcast, Dialog.mayExecuteProc);
  ShowRows();
  ModDialog::SetActivePane(Dialog, kControl);
  ModDialog::StoreAndAlert(Dialog, "SolChanger");
  UpdateSolutionMenus();
  // Starts from a known state: with "Off" selected, the DA channels and single bits named by the
  // other entries in use are released. This writes to the interface, so it belongs after the
  // configuration has been read.
  DoSetSolution(0);
  return true;
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void InitModule() {
  ModDialogUt::ClearRecord(Dialog);
  Settings = SolChangerSettings{};
  for (SolChangerEntry& e : Settings.Entry) e.Kind = KindOff;
  ActiveSolutions = 9;
  // 0 lies outside the valid counts, so Initialize falls back to 9 unless the configuration brings
  // a count.
  Settings.StoredSolutions = 0;
  for (bool& on : setOn) on = false;
  gSelected = -1;
}

void ModuleInit() {
  if (initialized) return;
  // Set before the calls below, so that a module calling back returns at once.
  initialized = true;
  IOControls::ModuleInit();
  MarkerDialog::ModuleInit();
  InitModule();
}

}  // namespace SolChanger
