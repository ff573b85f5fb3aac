// ProbeSelector: the "Probe Selectors" window (see ProbeSelector.h). One row
// per amplifier board, one column per selector position; the item numbers
// follow from the board and position, so layouts and macros find them.
#include <algorithm>
#include <string>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "lab/probes/ProbeSelector.h"
#include "protocols/ProtMacros.h"
#include "records/StimBase.h"
#include "hooks/WindowTargets.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"

namespace ProbeSelector {

using namespace DialogTypes;

// Builds and runs the "Probe Selectors" window and holds the check box flags which the probe model
// reads. Initialize copies the board and position counts, FillDialog lays out the items for them,
// and FillProcs binds each item to a variable and a handler. Items of one kind share a handler, so
// MayExecute notes the item number and the handler works out board and position from it. Handlers
// change the flags or call the model's switching procedures, which come back through
// ShowProbeSwitches and UpdateColumns to refresh the display. The position flags are derived from
// the probe flags and recomputed after each change.
bool ProbeBox[kMaxAmplifiers][kMaxPositions] = {};
bool AmplifierBox[kMaxAmplifiers] = {};
bool PositionBox[kMaxPositions] = {};

namespace {

// Item numbers; a = 1..8 the board, p = 1..16 the position.
constexpr int32_t kAllActive = 1, kAllDeactivate = 2;
// Every board gets a block of 16 numbers, however many positions exist: (1, 1) is item 3 and (8,
// 16) is item 130, just before the first column box at 131.
constexpr int32_t ProbeBoxItem(int32_t a, int32_t p) { return 16 * (a - 1) + p + 2; }
constexpr int32_t ColumnBoxItem(int32_t p) { return 130 + p; }
constexpr int32_t QorBoxItem(int32_t a) { return 146 + a; }
constexpr int32_t kQorText = 155;
// Same scheme as the probe boxes, running from 163 to 290; the column switches follow from 291.
constexpr int32_t ProbeSwitchItem(int32_t a, int32_t p) { return 16 * (a - 1) + p + 162; }
constexpr int32_t ColumnSwitchItem(int32_t p) { return 290 + p; }
constexpr int32_t kColumnNext = 307, kActiveColumn = 308, kActiveColumnH = 309;
constexpr int32_t kForAllDoIt = 310, kForAllText = 311, kForAllTextH = 312;
constexpr int32_t kTargetParamList = 313, kTargetParamH = 314;
// Steps by 16 per board, from 315 for board 1 to 427 for board 8; the headings start at 443.
constexpr int32_t ParamItem(int32_t a) { return 16 * a + 299; }
constexpr int32_t ParamHItem(int32_t a) { return 16 * a + 427; }
constexpr int32_t kWindowSwitch = 571;

// One entry more than kItems, so that the highest item number, 571, is itself a valid index.
ItemVector Items[kItems + 1] = {};
// What the switches show, not where the selectors stand: ShowProbeSwitches writes it after each
// switch.
bool probeSwitch[kMaxAmplifiers][kMaxPositions] = {};
bool columnSwitch[kMaxPositions] = {};
// 80 characters and the terminating zero; FillProcs gives the edit field the same limit of 80.
char forAllText[81] = {};
// The chosen list row, counted from 0; TargetParam is one higher.
uint8_t targetEntry = 0;
uint8_t switchEntry = 0;
// Parameter items are bound here first. SetTargetParams then points them into the stimulus pool;
// without a pool, or beyond its rows, they stay on these values.
double spareParam[kMaxAmplifiers] = {};
// The item being executed (the framework asks mayExecute with it just
// before it runs the item's procedure).
int32_t executing = 0;

int32_t A() { return ActiveAmplifiers; }
int32_t S() { return ActiveSelectors; }
// An item the window defines (nil for one it leaves out).
DialogItem* It(int32_t item) {
  if (!WindowExists()) return nullptr;
  DialogItem* it = ItemOf(Dialog, item);
  return it != nullptr && it->kind != KindNotKnown ? it : nullptr;
}
// Items the window leaves out are skipped, so callers can loop over boards and positions without
// asking which items exist.
void Redraw(int32_t item) {
  if (It(item) != nullptr) ModDialog::UpdateItem(Dialog, item);
}
void RedrawAll() {
  if (WindowExists()) ModDialog::Update(Dialog);
}

RGBColor Colour(const Setup::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }

void Fill(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
          int width) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             14);
}
void Show(int32_t item, bool on) {
  if (DialogItem* it = It(item)) it->visible = on;
}
// The position always takes two digits, which keeps item names unambiguous: board 3, position 7
// gives "307", as in "ActProbe307".
std::string Digits(int32_t a, int32_t p) { return std::to_string(a) + std::to_string(p / 10) + std::to_string(p % 10); }

// Rows are 15 pixels apart, below whatever lies above them. With several positions and boards both
// the button row and the column row come first, so board 1 ends at 46; with one board it ends at
// 31, and with one position at 16.
int32_t RowBottom(int32_t a) { return (S() > 1 ? (A() > 1 ? 31 : 16) : 1) + 15 * a; }
// A column is 96 pixels wide: a box of 14, then a switch that starts at 16 and is 76 wide, which
// leaves 4 before the next column.
int32_t ColumnLeft(int32_t p) { return 73 + 96 * (p - 1); }

// Defines only the items this configuration needs; the others stay undefined, and It answers nil
// for them. Values and procedures are attached later by FillProcs.
void FillDialog() {
  int32_t width = 0, height = 0;
  WindowSize(A(), S(), width, height);
  const bool params = A() > 1 || S() > 1;
  if (S() > 1) {
    Fill(kActiveColumnH, KindText, "ActiveColumnH", "Position", 4, 16, 56);
    Fill(kActiveColumn, KindDrag, "ActiveColumn", "Position", 62, 16, 30);
    Fill(kColumnNext, KindButton, "ColumnNext", "Next Position", 96, 16, 96);
    Fill(kAllActive, KindButton, "AllActive", "Activate All", 196, 16, 96);
    Fill(kAllDeactivate, KindButton, "AllDeactivate", "Deactivate All", 296, 16, 96);
    for (int32_t p = 1; p <= S(); ++p) {
      const std::string n = std::to_string(p);
      Fill(ColumnBoxItem(p), KindCheckBox, "ActColumn" + n, "", ColumnLeft(p), 31, 14);
      Fill(ColumnSwitchItem(p), KindSwitch, "SetColumn" + n, "Set " + n, ColumnLeft(p) + 16, 31, 76);
    }
  }
  if (A() == 1) Fill(kQorText, KindText, "Qor1", "QOR ", 14, RowBottom(1), 56);
  for (int32_t a = 1; a <= A(); ++a) {
    const int32_t y = RowBottom(a);
    Fill(QorBoxItem(a), KindCheckBox, "Qor" + std::to_string(a), "QOR " + std::to_string(a), 14, y, 56);
    if (params) {
      Fill(ParamHItem(a), KindText, "ParamH" + std::to_string(a), std::to_string(a), 2, y, 12);
      Fill(ParamItem(a), KindDrag, "Param" + std::to_string(a), "", 14, y, 56);
    }
    for (int32_t p = 1; p <= S(); ++p) {
      Fill(ProbeBoxItem(a, p), KindCheckBox, "ActProbe" + Digits(a, p), "", ColumnLeft(p), y, 14);
      // The number shown is the probe index as StateToAmplIndex counts it: with 2 boards, board 2
      // at position 3 is probe 6. Both must change together.
      Fill(ProbeSwitchItem(a, p), KindSwitch, "SetProbe" + Digits(a, p),
           "Probe " + std::to_string((p - 1) * A() + a), ColumnLeft(p) + 16, y, 76);
    }
  }
  const int32_t bottom = height - 5;
  Fill(kForAllTextH, KindText, "ForAllTextH", "For All Do", 4, bottom, 64);
  Fill(kForAllText, KindEditText, "ForAllText", "", 70, bottom, 110);
  Fill(kForAllDoIt, KindButton, "ForAllDoIt", "Do It", 184, bottom, 40);
  if (params) {
    Fill(kTargetParamH, KindText, "TargetParamH", "Target Pgf Param.", 228, bottom, 110);
    Fill(kTargetParamList, KindList, "TargetParamList", "", 340, bottom, 50);
  }
  // Shown (mirrored into the window), the list ends at the right of the top
  // row, clear of the items there, which would take its clicks: up to 160
  // pixels wide where the row leaves room.
  const int32_t listWidth = std::min(160, width - 4 - (S() > 1 ? 396 : 168));
  Fill(kWindowSwitch, KindList, "WindowSwitch", "", -(width - 4), 16, listWidth);
}

void CreateMenus() {
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
  const DialogItem* list = ItemOf(Dialog, kTargetParamList);
  // The parameter list is missing when there is only one board with one position. Its ten entries
  // get plain names here, which UpdateParamLabels replaces with those of the pool once there is
  // one.
  if (list != nullptr && list->kind == KindList) {
    ModDialogUt::CreateMenuList(Dialog, kTargetParamList, "");
    for (int32_t i = 1; i <= 10; ++i)
      ModDialogUt::AddListItem(Dialog, kTargetParamList, Strings::CStr::Of("p-" + std::to_string(i)));
  }
}

// A position counts as active as soon as one board has its probe there active. SetNextPosition and
// NextActivePos rely on this flag, so it must be recomputed whenever a probe flag changes.
void UpdateColumnFlag(int32_t p) {
  bool any = false;
  for (int32_t a = 1; a <= A(); ++a) any = any || ProbeBox[a - 1][p - 1];
  PositionBox[p - 1] = any;
  Redraw(ColumnBoxItem(p));
}

// Enabling and greying the row of board a, then its probe boxes set to v
// (as far as the board is active).
void SetOneQorActive(int32_t a, bool v) {
  // A single board has no visible box, so its row is always enabled.
  const bool c = A() > 1 ? AmplifierBox[a - 1] : true;
  const Setup::SettingsRecord& s = Setup::Settings;
  const RGBColor on = Colour(s.SwitchOnRGB), off = Colour(s.SwitchOffRGB);
  // Halfway between the on and off colours, channel by channel: 60000 and 20000 give 40000.
  const RGBColor grey{static_cast<uint16_t>((on.red + off.red) / 2), static_cast<uint16_t>((on.green + off.green) / 2),
                      static_cast<uint16_t>((on.blue + off.blue) / 2)};
  for (int32_t p = 1; p <= S(); ++p) {
    ProbeBox[a - 1][p - 1] = v;
    if (DialogItem* box = It(ProbeBoxItem(a, p))) box->enabled = c;
    if (DialogItem* sw = It(ProbeSwitchItem(a, p))) {
      sw->enabled = c;
      HighColor(*sw) = c ? on : grey;
    }
  }
  for (int32_t p = 1; p <= S(); ++p) {
    // An inactive board never keeps an active probe, whatever v says. The column's flag is
    // recomputed after this assignment because it reads it.
    ProbeBox[a - 1][p - 1] = v && AmplifierFlag(a);
    UpdateColumnFlag(p);
    Redraw(ProbeBoxItem(a, p));
    Redraw(ProbeSwitchItem(a, p));
  }
}

// An inactive board is passed FALSE even when everything is activated. The position flags set
// first are only provisional, since SetOneQorActive recomputes them from the probe flags.
void SetAllActiveFlags(bool v) {
  for (int32_t p = 1; p <= S(); ++p) PositionBox[p - 1] = v;
  for (int32_t a = 1; a <= A(); ++a) SetOneQorActive(a, AmplifierFlag(a) ? v : false);
  RedrawAll();
}

// A text that does not run is reported by ExecuteMacroText in the Notebook.
void ExecuteForAllText() { (void)ProtMacros::ExecuteMacroText(Strings::CStr::Of(forAllText)); }

// The board and position of the item being executed.
void Decode(int32_t item, int32_t first, int32_t& a, int32_t& p) {
  // Takes the item number relative to the first of its block: probe switch 181 lies 18 after item
  // 163, which gives board 18 / 16 + 1 = 2 and position 18 % 16 + 1 = 3.
  a = (item - first) / 16 + 1;
  p = (item - first) % 16 + 1;
}

// Takes the box's value back if its board is inactive, then brings the position's flag in line.
void ProbeBoxProc() {
  int32_t a = 0, p = 0;
  Decode(executing, ProbeBoxItem(1, 1), a, p);
  ProbeBox[a - 1][p - 1] = ProbeBox[a - 1][p - 1] && AmplifierFlag(a);
  UpdateColumnFlag(p);
}
// The model counts boards and positions from 0 here, the items from 1. SetOnePosition also redraws
// the row, which turns off the switch of the position left behind.
void ProbeSwitchProc() {
  int32_t a = 0, p = 0;
  Decode(executing, ProbeSwitchItem(1, 1), a, p);
  SetOnePosition(a - 1, p - 1, true);
}
// Switching a board on activates all its positions; a choice of single probes made earlier is not
// brought back.
void QorBoxProc() {
  const int32_t a = executing - QorBoxItem(1) + 1;
  SetOneQorActive(a, AmplifierBox[a - 1]);
}
// Carries the column's box over to every board whose probe box is enabled.
void ColumnBoxProc() {
  const int32_t p = executing - ColumnBoxItem(1) + 1;
  for (int32_t a = 1; a <= A(); ++a) {
    const DialogItem* box = It(ProbeBoxItem(a, p));
    ProbeBox[a - 1][p - 1] = PositionBox[p - 1] && box != nullptr && box->enabled;
    ProbeBox[a - 1][p - 1] = ProbeBox[a - 1][p - 1] && AmplifierFlag(a);
    Redraw(ProbeBoxItem(a, p));
  }
  // Recomputes the box just clicked from the probes, so it goes off again if no active board could
  // take it.
  UpdateColumnFlag(p);
}
void ColumnSwitchProc() {
  const int32_t p = executing - ColumnSwitchItem(1) + 1;
  // Boards are not sent to a position without an active probe; the switch is put back instead.
  if (PositionFlag(p)) {
    DoSetColumn(p - 1, true);
  } else {
    ModDialog::RestoreLastValue(Dialog);
  }
}
void AllActiveProc() { SetAllActiveFlags(true); }
void AllDeactivateProc() { SetAllActiveFlags(false); }
void NextPositionProc() { SetNextPosition(); }
// The item is bound to ActiveColumn itself, which therefore already holds the number entered when
// this runs.
void ActiveColumnProc() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // Takes the entered position or the next active one above it: with 3 entered and only 4 active,
  // the boards go to 4. A number beyond the positions present finds none, so the former value is
  // restored.
  const int32_t n = NextActivePos(ActiveColumn - 1);
  if (n < S()) {
    DoSetColumn(n, true);
  } else {
    ModDialog::RestoreLastValue(Dialog);
  }
}
// Only warns: the text stays in the field, and ForAllDoItProc will still try to run it.
void ForAllTextProc() {
  if (forAllText[0] != 0 && !ProtMacros::CheckMacroText(Strings::CStr::Of(forAllText)))
    Alert::OK(" ## Error: target item not found ## ");
}
// Runs the text as a macro at every active probe; an empty text does nothing, so no board is
// switched.
void ForAllDoItProc() {
  if (forAllText[0] != 0) ForAllDo(&ExecuteForAllText);
}
void WindowSwitchProc() { WindowTargets::ListSwitch(switchEntry); }
// Changes which pool parameter the board fields edit, then binds them afresh.
void TargetParamProc() {
  if (ModDialog::GetSelectionMode() == 1) return;
  TargetParam = targetEntry + 1;
  SetTargetParams();
}
// The field writes into the pool directly, so all that remains is to update the stimulus dialog.
void ParamProc() { PgfDialog::UpdatePgfParams(); }

// Runs after the window has been created, because It finds no item before that. Every probe, board
// and position starts active, and the switches show position 1, to which Initialize then really
// moves the boards.
void FillProcs() {
  for (int32_t a = 1; a <= A(); ++a) {
    AmplifierBox[a - 1] = true;
    ModDialogUt::FillProcField(Dialog, QorBoxItem(a), &AmplifierBox[a - 1], &QorBoxProc, nullptr);
    for (int32_t p = 1; p <= S(); ++p) {
      ProbeBox[a - 1][p - 1] = true;
      probeSwitch[a - 1][p - 1] = p == 1;
      ModDialogUt::FillProcField(Dialog, ProbeBoxItem(a, p), &ProbeBox[a - 1][p - 1], &ProbeBoxProc, nullptr);
      ModDialogUt::FillProcField(Dialog, ProbeSwitchItem(a, p), &probeSwitch[a - 1][p - 1], &ProbeSwitchProc,
                                 nullptr);
    }
    if (It(ParamItem(a)) != nullptr) {
      ModDialogUt::FillProcField(Dialog, ParamItem(a), &spareParam[a - 1], &ParamProc, nullptr);
      ModDialogUt::FillDragField(Dialog, ParamItem(a), "", 3, ValueReal, 9, 7, 0.001, -3.402823466385288e38,
                                 3.402823466385288e38, 1, false, 0);
    }
  }
  // The flag is set even with a single position, which has no box, because the search for active
  // positions reads it.
  for (int32_t p = 1; p <= S(); ++p) {
    PositionBox[p - 1] = true;
    if (S() > 1) {
      ModDialogUt::FillProcField(Dialog, ColumnBoxItem(p), &PositionBox[p - 1], &ColumnBoxProc, nullptr);
      ModDialogUt::FillProcField(Dialog, ColumnSwitchItem(p), &columnSwitch[p - 1], &ColumnSwitchProc, nullptr);
    }
  }
  if (S() > 1) {
    ModDialogUt::FillProcField(Dialog, kAllActive, nullptr, &AllActiveProc, nullptr);
    ModDialogUt::FillProcField(Dialog, kAllDeactivate, nullptr, &AllDeactivateProc, nullptr);
    ModDialogUt::FillProcField(Dialog, kColumnNext, nullptr, &NextPositionProc, nullptr);
    // Bound to the model's own variable, so the field shows each change that UpdateColumns
    // redraws.
    ModDialogUt::FillProcField(Dialog, kActiveColumn, &ActiveColumn, &ActiveColumnProc, nullptr);
    ModDialogUt::FillDragField(Dialog, kActiveColumn, "", 0, ValueInt32, 2, 2, 1, 1, 16, 1, false, 0);
  }
  ModDialogUt::FillEdittextField(Dialog, kForAllText, forAllText, 80);
  ModDialogUt::FillProcField(Dialog, kForAllText, forAllText, &ForAllTextProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kForAllDoIt, nullptr, &ForAllDoItProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kWindowSwitch, &switchEntry, &WindowSwitchProc, nullptr);
  if (It(kTargetParamList) != nullptr)
    ModDialogUt::FillProcField(Dialog, kTargetParamList, &targetEntry, &TargetParamProc, nullptr);
  // What shows: the board boxes with several boards, the position boxes
  // and switches with several positions and boards, the probe boxes with
  // several positions.
  for (int32_t a = 1; a <= A(); ++a) {
    Show(QorBoxItem(a), A() > 1);
    for (int32_t p = 1; p <= S(); ++p) Show(ProbeBoxItem(a, p), S() > 1);
  }
  for (int32_t p = 1; p <= S(); ++p) {
    Show(ColumnBoxItem(p), S() > 1 && A() > 1);
    Show(ColumnSwitchItem(p), S() > 1 && A() > 1);
  }
}

// Permits every item; it is here to note the number, without which the shared handlers could not
// tell which board and position they serve.
bool MayExecute(int32_t item) {
  executing = item;
  return true;
}

// Only hides the window and clears no flags, so the choice of active probes outlasts closing it.
bool Close(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

// The place of the window as it is now; the stored one stays while there
// is no window (no probe selectors configured).
void StorePlace() {
  if (!WindowExists()) return;
  AmplSettings::SectionRecord& s = AmplSettings::Section;
  SetupProcs::ScaleDialogPos(&Dialog, true, &s.ProbeSelLeft, &s.ProbeSelTop,
                             &s.ProbeSelWidth, &s.ProbeSelHeight, &s.ProbeSelShow);
}

}  // namespace

// With 4 boards and 4 positions the size is 457 by 121; with 4 boards and one position, 254 by 86.
// Two or three positions get the width of four, which the row of buttons, ending at 392, needs.
void WindowSize(int32_t amplifiers, int32_t positions, int32_t& width, int32_t& height) {
  width = positions <= 1 ? 254 : positions <= 3 ? 457 : 96 * positions + 73;
  if (amplifiers <= 1) {
    height = positions < 2 ? 41 : 61;
  } else {
    height = 15 * amplifiers + 61 - (positions < 2 ? 35 : 0);
  }
}

// The amplifier is 0-based and the position 1-based. With position 0 all switches of the row go
// off.
void ShowProbeSwitches(int32_t amplifier, int32_t position) {
  if (amplifier < 0 || amplifier >= kMaxAmplifiers) return;
  for (int32_t i = 1; i <= S(); ++i) {
    probeSwitch[amplifier][i - 1] = position == -1 || i == position;
    Redraw(ProbeSwitchItem(amplifier + 1, i));
  }
}

bool ProbeSwitchOn(int32_t amplifier, int32_t position) {
  if (amplifier < 1 || amplifier > kMaxAmplifiers || position < 1 || position > kMaxPositions) return false;
  return probeSwitch[amplifier - 1][position - 1];
}

bool ColumnSwitchOn(int32_t position) {
  return position >= 1 && position <= kMaxPositions && columnSwitch[position - 1];
}

// Resets variables only and redraws nothing, so it can run without a window: InitModule calls it
// at start-up, Initialize before the items are bound, Shutdown after the window is gone.
void ClearWindowState() {
  for (auto& row : ProbeBox) std::fill(std::begin(row), std::end(row), false);
  for (auto& row : probeSwitch) std::fill(std::begin(row), std::end(row), false);
  std::fill(std::begin(AmplifierBox), std::end(AmplifierBox), false);
  std::fill(std::begin(PositionBox), std::end(PositionBox), false);
  std::fill(std::begin(columnSwitch), std::end(columnSwitch), false);
  std::fill(std::begin(spareParam), std::end(spareParam), 0.0);
  forAllText[0] = 0;
  targetEntry = 0;
  executing = 0;
}

bool Initialize() {
  // Having no probes configured counts as success, and so does a window already there, so repeated
  // calls keep the flags as they are.
  if (Setup::Settings.Probes < 1 || WindowExists()) return true;
  // Clamped to the sizes of the flag arrays, because the loops over boards and positions index
  // them without further checks. Later changes of the settings have no effect until the window is
  // made again.
  ActiveAmplifiers = std::clamp<int32_t>(Setup::Settings.AmplBoards, 1, kMaxAmplifiers);
  ActiveSelectors = std::clamp<int32_t>(Setup::Settings.Probes, 1, kMaxPositions);
  int32_t width = 0, height = 0;
  WindowSize(A(), S(), width, height);
  AmplSettings::SectionRecord& s = AmplSettings::Section;
  // The stored size is replaced only when the number of positions differs from the one it was
  // stored for. The stored place is kept, unless both coordinates are 0, which counts as never
  // placed.
  if (s.ProbeSelProbes != S()) {
    if (s.ProbeSelLeft == 0 && s.ProbeSelTop == 0) {
      s.ProbeSelLeft = 64;
      s.ProbeSelTop = 10;
    }
    s.ProbeSelWidth = static_cast<int16_t>(width);
    s.ProbeSelHeight = static_cast<int16_t>(height);
    s.ProbeSelProbes = static_cast<int16_t>(S());
  }
  ClearWindowState();
  const Setup::SettingsRecord& c = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, true, "Probe Selectors", "ProbeSelector", c.DialogFont,
                                     c.DialogFontSize, kItems, s.ProbeSelLeft,
                                     static_cast<int16_t>(s.ProbeSelTop + s.ProbeSelHeight), s.ProbeSelWidth,
                                     s.ProbeSelHeight, 0)) {
    Alert::OK("Cannot setup Probe Selector Dialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false,
                             "ProbeSelector")) {
    Alert::OK("Cannot initialize Probe Selector Dialog");
    return false;
  }
  ModDialogUt::SetMaxZoom(Dialog, s.ProbeSelLeft, s.ProbeSelTop, static_cast<int16_t>(width),
                          static_cast<int16_t>(height), false, false);
  FillProcs();
  // Hands the procedures already in the record back unchanged and replaces just the modification
  // check, the closing, the broadcast and the permission to execute.
  ModDialog::SetProcs(Dialog, &CheckModification, Dialog.itemProc, Dialog.activateProc, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &Close,
                      &BroadcastCall, &MayExecute);
  UpdateParamLabels();
  SetTargetParams();
  // Brings all boards to position 1 and ActiveColumn from 0 to 1. It follows FillProcs because the
  // switches it redraws must be bound by then.
  DoSetColumn(0, true);
  // Comes after the switching, so that the board marked red is the one selected in the end.
  UpdateActiveAmplifier();
  EnableParams();
  ModDialog::StoreAndAlert(Dialog, "ProbeSelector");
  return true;
}

// ActiveAmplifiers and ActiveSelectors keep their values; the next Initialize copies them anew.
void Shutdown() {
  ModDialog::Shutdown(Dialog);
  ClearWindowState();
}

// The count goes up only when a target was defined, so the targets that follow are numbered
// without a gap.
void AddWindowSelection(int32_t& count) {
  if (Setup::Settings.Probes <= 0) return;
  WindowTargets::SetSwitchProc(count, "Probe Selector", &Dialog, &WindowTargets::ToTarget);
  ++count;
}

// The board in State is 0-based, the rows are 1-based. The other boards get the configured item
// colour back, which removes the mark from the one active before.
void UpdateActiveAmplifier() {
  if (Setup::Settings.Probes <= 0) return;
  const RGBColor item = Colour(Setup::Settings.HardRGB);
  for (int32_t a = 1; a <= A(); ++a) {
    if (DialogItem* it = It(QorBoxItem(a))) {
      it->backColor = a - 1 == Q9Types::State.Board ? Graphics::Red : item;
      Redraw(QorBoxItem(a));
    }
  }
}

// At most one column switch is on, and none while ActiveColumn is 0.
void UpdateColumns() {
  for (int32_t p = 1; p <= S(); ++p) {
    columnSwitch[p - 1] = p == ActiveColumn;
    Redraw(ColumnSwitchItem(p));
  }
  Redraw(kActiveColumn);
}

// The pool counts its names from 0, the list its rows from 1. Without a pool the list keeps its
// present texts.
void UpdateParamLabels() {
  Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  if (root == nullptr || Setup::Settings.Probes <= 0 || It(kTargetParamList) == nullptr) return;
  for (int16_t i = 0; i < 10; ++i)
    ModDialogUt::ChangeListText(Dialog, kTargetParamList, static_cast<int16_t>(i + 1), root->ParamNames[i]);
}

// Points each board's field straight at its cell in the pool, so an edit changes the pool without
// copying: TargetParam 3 gives column 2 of the board's row. The pointers hold only for this pool
// root, so this must run again when the root is replaced; boards beyond ParamRows are left alone.
void SetTargetParams() {
  Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  if (root == nullptr || Setup::Settings.Probes <= 0) return;
  const int32_t param = std::clamp(TargetParam, 1, Stim::ParamsPerRow) - 1;
  for (int32_t a = 1; a <= std::min(A(), Stim::ParamRows); ++a)
    if (DialogItem* it = It(ParamItem(a))) it->value = &root->ParamValues[a - 1][param];
  RedrawAll();
}

void EnableParams() {
  for (int32_t a = 1; a <= A(); ++a)
    if (DialogItem* it = It(ParamItem(a))) it->enabled = true;
  RedrawAll();
}

namespace {

// The window's own colours over the configured ones: the active board in
// red, the switches of inactive boards greyed.
void OwnColours() {
  // Takes the greying from each switch's enabled flag, which SetOneQorActive set, so inactive
  // boards stay grey when the configured colours change.
  const Setup::SettingsRecord& s = Setup::Settings;
  const RGBColor on = Colour(s.SwitchOnRGB), off = Colour(s.SwitchOffRGB);
  const RGBColor grey{static_cast<uint16_t>((on.red + off.red) / 2), static_cast<uint16_t>((on.green + off.green) / 2),
                      static_cast<uint16_t>((on.blue + off.blue) / 2)};
  for (int32_t a = 1; a <= A(); ++a)
    for (int32_t p = 1; p <= S(); ++p)
      if (DialogItem* sw = It(ProbeSwitchItem(a, p))) HighColor(*sw) = sw->enabled ? on : grey;
  UpdateActiveAmplifier();
}

}  // namespace

void ResetColors() {
  if (!WindowExists()) return;
  DialogUt::SetColors(Dialog, &OwnColours);
  RedrawAll();
}

bool CheckModification(int32_t item) {
  const DialogItem* it = It(item);
  // Also refuses items hidden or greyed by the layout, so a macro cannot reach a board that is
  // switched off.
  if (it == nullptr || !it->visible || !it->enabled) return true;
  // Boxes and the two activation buttons lie up to 161 and stay usable during acquisition, as does
  // the window list: item 147, a board box, passes. Item 163, the first probe switch, is refused
  // then, and so are the parameter and "For All" items.
  if ((item >= 1 && item <= 161) || item == kWindowSwitch) return false;
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine(" ## Cannot set Probe Selector while acquiring. ## ");
    return true;
  }
  return false;
}

bool BroadcastCall(int32_t message) {
  return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, &OwnColours);
}

// The place as read from the settings is the place for a screen factor of
// 1, and stays so: creating the window scales it for the present screen
// once and storing takes the factor out again, as for every other window.
// Scaling it here as well would put the window at the factor squared and
// walk it across the screen at every start. While the window exists its
// place is its own.
void GetDialogPos() {}

// Registered with the amplifier settings, which store the window's place.
void RegisterPlace() {
  // The settings may ask for the place at any time, with or without a window; StorePlace therefore
  // checks that it exists.
  AmplInit::GetProbeSelPlace = &StorePlace;
  AmplInit::ScaleProbeSelPlace = &GetDialogPos;
}

}  // namespace ProbeSelector
