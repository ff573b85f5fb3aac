// TreeDialog: see TreeDialog.h.
#include "replay/TreeDialog.h"

#include <algorithm>
#include <cmath>

#include "base/IOBase.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/OsciDialog.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TreeUtil.h"

namespace TreeDialog {

using namespace DialogTypes;

// Runs the Replay window: a tree view of the data file with buttons, level lists and scroll arrows
// around it. Clicks and scroll steps end in InterpretEvent, which moves the selection through
// ProcessTreeSelection, then shows the data or refreshes the statistics, and marks nodes. The
// selection lives in the shared tree handle (SelectAnchor, Target), and its flags ViewRedraw and
// ViewReset ask for a new view or a restored selection at the next reset. Initialize must build
// the dialog before the view, and the view must be closed before the dialog is shut down.
DialogRecord Dialog;
// Indexed directly by item number up to kItems, hence the extra entry. An entry can be nil before
// the dialog has been filled, so code reachable that early tests it.
DialogTypes::ItemVector ItemVector[kItems + 1];
// Item numbers of scroll clicks that arrived during a replay. EventStackIndex is both their count
// and the next free slot.
int32_t EventStack[kStackSize] = {};
int32_t EventStackIndex = 0;

namespace {

// The numbering matters: HandleScrollEvent treats the range from kCodeLeft to kCodeEnd as moves
// that do not repeat while the button is held.
constexpr int32_t kCodeClick = 1, kCodeDouble = 2, kCodeUp = 3, kCodeDown = 4, kCodeLeft = 5, kCodeRight = 6,
                  kCodeHome = 7, kCodeEnd = 8, kCodePageUp = 9, kCodePageDown = 10, kCodeRedraw = 11;

// The list choices before the user's change (the framework writes the
// settings before it calls the procedures).
uint8_t OldLow = 0, OldHigh = 4;

TreeHandle& H() { return StimBase::State.DataFile; }
Setup::SettingsRecord& S() { return Setup::Settings; }
// The window's view. The handle holds it too (relatives are looked up only
// while it has one); the handle forgets it when its trees are made anew
// (opening a file), and gets it back then, to be rebuilt.
TreeUtil::TreeView* OwnView = nullptr;
TreeUtil::TreeView*& View() { return OwnView; }
// The open flag alone is not enough, since callers go on to use the root.
bool FileOpen() { return H().DataFileRec.isOpen && H().ViveroRoot != nullptr; }

// The tree view's label of a node; the root names the data file without
// its folder and extension.
void Label(void* node, int32_t level, const void* data, Strings::Str name, Strings::Str number, bool& attention) {
  // The data pointer must be the TreeHandle that InitTreeHandle passes with this function. The
  // general labelling runs first, and just a non-empty root name is then shortened.
  TreeTools::IconDovur(node, level, static_cast<const TreeHandle*>(data), name, number, attention);
  if (level != 0 || node == nullptr || data == nullptr || Strings::Length(name) == 0) return;
  char file[256] = {};
  IOBase::ExtractNameFromPath(Strings::CStr(name), file);
  IOBase::StripExtension(file);
  // If stripping leaves nothing, the name from the general labelling stays.
  if (file[0] != 0) Strings::Assign(name, file);
}

// Nil until the tree item exists, and callers have to check for it.
Graphics::GraphicsWindow* TreeArea() {
  DialogItem* it = ItemVector[kTreeSelect];
  return it != nullptr ? it->part.window.graphics : nullptr;
}

// Does nothing while the dialog is closed, so code that changes settings may call it at any time.
void Redraw(int32_t item) {
  if (Dialog.open) ModDialog::UpdateItem(Dialog, item);
}

// The screen-scaled size of a scroll button.
int16_t ScaledButton() { return static_cast<int16_t>(std::lround(14.0 / (MacEnv::ScreenFactor > 0 ? MacEnv::ScreenFactor : 1.0))); }

// The y given here is the lower edge of the item, not its top. The captions pass macro as false.
void FillItem(int32_t item, uint8_t kind, const char* name, const char* text, int16_t x, int16_t y, int16_t w,
              int16_t h, bool macro = true) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), macro, Strings::CStr::Z(text), x, y, w, h);
}

void FillDialog() {
  // Sizes are in unscaled units here, while FillWindowAndScrollFields works in screen pixels. At a
  // screen factor of 2 the button size is 7, at 1.25 it is 11.
  const int16_t W = S().TreeWidth, Hh = S().TreeHeight, s = ScaledButton();
  // With a height of 300 and buttons of 14, the lower edge is 285 and the height 249, so the tree
  // starts at 36, just below the rows of controls.
  FillItem(kTreeSelect, KindGWindow, "TreeSelect", "", 0, static_cast<int16_t>(Hh - s - 1),
           static_cast<int16_t>(W - s - 1), static_cast<int16_t>(Hh - s - 37));
  FillItem(kShowIt, KindButton, "ShowIt", "Show", 2, 33, 52, 14);
  FillItem(kMarkIt, KindButton, "MarkIt", "Mark", 57, 33, 44, 14);
  FillItem(kUnmarkIt, KindButton, "UnmarkIt", "Unmark", 104, 33, 48, 14);
  FillItem(kShowChildren, KindButton, "ShowChildren", "", 156, 32, 13, 12);
  FillItem(kHideChildren, KindButton, "HideChildren", "", 175, 32, 13, 12);
  FillItem(kNameString, KindEditText, "NameString", "", 238, 32, 120, 12);
  FillItem(kMarkByName, KindButton, "MarkByName", "Mark All", 193, 33, 44, 14);
  FillItem(kText, KindButton, "Text", "Text", 2, 16, 52, 14);
  FillItem(kLabel, KindButton, "Label", "Label", 57, 16, 44, 14);
  FillItem(kLowShow, KindList, "LowShow", "", 140, 15, 44, 12);
  FillItem(kHighShow, KindList, "HighShow", "", 208, 15, 44, 12);
  FillItem(kTracing, KindList, "Tracing", "", 302, 15, 44, 12);
  FillItem(kVisible, KindList, "Visible", "", 396, 15, 44, 12);
  FillItem(kApplyVisible, KindButton, "ApplyVisible", "apply", 441, 16, 36, 14);
  FillItem(kRate, KindDrag, "Rate", "", 428, 32, 44, 12);
  FillItem(17, KindText, "LowShowH", "show", 106, 17, 33, 15, false);
  FillItem(18, KindText, "HighShowH", "to", 186, 17, 22, 15, false);
  FillItem(19, KindText, "TracingH", "tracing", 256, 17, 46, 15, false);
  FillItem(20, KindText, "VisibleH", "visible", 350, 17, 46, 15, false);
  FillItem(21, KindText, "RateH", "repeat rate", 362, 34, 66, 15, false);
  for (int32_t caption = 17; caption <= 21; ++caption) {
    if (ItemVector[caption] != nullptr) ItemVector[caption]->alignment = 1;  // centred
  }
  // The arrows lie 1 unit apart: two at the bottom left of the resize box, three at the top of the
  // right column and three at its end. The offsets must agree with FillWindowAndScrollFields.
  const struct {
    int32_t item;
    const char* name;
    int16_t x, y;
  } scroll[] = {
      {kScrollLeft, "ScrollLeft", static_cast<int16_t>(W - 3 * s - 2), Hh},
      {kScrollRight, "ScrollRight", static_cast<int16_t>(W - 2 * s - 1), Hh},
      {kScrollHome, "ScrollHome", static_cast<int16_t>(W - s), static_cast<int16_t>(s + 36)},
      {kScrollPageUp, "ScrollPageUp", static_cast<int16_t>(W - s), static_cast<int16_t>(2 * s + 37)},
      {kScrollUp, "ScrollUp", static_cast<int16_t>(W - s), static_cast<int16_t>(3 * s + 38)},
      {kScrollDown, "ScrollDown", static_cast<int16_t>(W - s), static_cast<int16_t>(Hh - 3 * s - 3)},
      {kScrollPageDown, "ScrollPageDown", static_cast<int16_t>(W - s), static_cast<int16_t>(Hh - 2 * s - 2)},
      {kScrollEnd, "ScrollEnd", static_cast<int16_t>(W - s), static_cast<int16_t>(Hh - s - 1)},
  };
  for (const auto& b : scroll) FillItem(b.item, KindUser, b.name, "", b.x, b.y, s, s);
  FillItem(kResizeRect, KindUser, "ResizeRectDown", "", static_cast<int16_t>(W - s), Hh, s, s, false);
  // Lies far to the left of the window's visible area.
  FillItem(kWindowSwitch, KindList, "WindowSwitch", "", -600, 15, 120, 12);
}

void CreateMenuLists() {
  for (int32_t item : {kLowShow, kHighShow, kTracing, kVisible}) {
    ModDialogUt::CreateMenuList(Dialog, item, "");
    // The list order equals the tree levels, so the settings hold 0 for "Root" up to 4 for "Trace"
    // and can be compared with Tree::GetLevel.
    for (const char* level : {"Root", "Group", "Series", "Sweep", "Trace"}) {
      ModDialogUt::AddListItem(Dialog, item, Strings::CStr::Z(level));
    }
  }
  ModDialogUt::EnableItemInList(Dialog, kVisible, 1, false);  // entries count from 1: "Root"
  // The scroll buttons and the resize box start hidden, and ShowScrollItems reveals them once a
  // file is open. The loop needs their item numbers to be consecutive.
  for (int32_t item = kScrollLeft; item <= kResizeRect; ++item) {
    if (ItemVector[item] != nullptr) ItemVector[item]->visible = false;
  }
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

// drawing only; the display reports a sweep it cannot read
void ShowProc() { (void)TreeProcs::ShowTarget(); }
// The relatives are brought in line with the target before its children are marked.
void MarkProc() {
  TreeTools::GetRelatives(H(), H().Target);
  TreeTools::MarkAllChildren(H(), H().Target, true);
}
void UnmarkProc() {
  TreeTools::GetRelatives(H(), H().Target);
  TreeTools::UnmarkAllChildren(H(), H().Target, true);
}
void ShowChildrenProc() { TreeTools::ShowChildren(H(), true); }
void HideChildrenProc() { TreeTools::HideChildren(H(), true); }
void MarkByNameProc() { TreeProcs::MarkByName(); }
void TextProc() { TreeProcs::TreeText(); }
void LabelProc() { TreeProcs::TreeLabel(0); }
// The setting already holds the new choice at this point, so the remembered one is passed for the
// comparison in SetLowLimit.
void LowProc() { SetLowLimit(OldLow); }
void HighProc() { SetHighLimit(OldHigh); }
// While the choice is still being made the value is left alone; afterwards it is forced between
// the levels shown.
void TracingProc() {
  if (!ModDialog::SelectingFromList()) CheckTracing(false);
}

// The window-switch list: its choice is the window's entry of the table.
constexpr int32_t kWindowSwitchEntry = 82;
// FillProcs binds the list to this same table entry, so both places must use the constant.
void SwitchToWindow() { WindowTargets::ListSwitch(S().WindowSwitch[kWindowSwitchEntry]); }

uint8_t ActiveModifiers() {
  uint8_t code = 0, character = 0, modifiers = 0;
  ModDialog::GetActiveKey(code, character, modifiers);
  return modifiers;
}

// One procedure per scroll button: the item is known without asking the
// framework which one is active.
template <int32_t Item>
void ScrollProc() {
  DoScroll(Item, ActiveModifiers());
}

void SelectProc() {
  uint8_t code = 0, character = 0, modifiers = 0;
  ModDialog::GetActiveKey(code, character, modifiers);
  int32_t selection = 0;
  // In a macro there is no mouse event to read, so the current target is processed again without a
  // click, and a click's marking does not take place.
  if (StimBase::State.MacroRunning) {
    selection = kCodeRedraw;
  } else if (code == KeyMouse) {
    selection = kCodeClick;
  } else if (code == KeyDoubleMouse) {
    selection = kCodeDouble;
  }
  // the answer only says whether the event was one of the tree's
  if (selection != 0) (void)InterpretEvent(selection, modifiers);
}

void ShowChildrenIcon(int32_t item) {
  ModDialog::DrawNewText(item, 0);
  ModDialogIcons::SimpleFrame(item);
  ModDialogIcons::ShowIcon(item);
}
void HideChildrenIcon(int32_t item) {
  ModDialog::DrawNewText(item, 0);
  ModDialogIcons::SimpleFrame(item);
  ModDialogIcons::HideIcon(item);
}

// Must run after FillDialog has made the items: the entries of ItemVector are used here without a
// nil test.
void FillProcs() {
  Setup::SettingsRecord& s = S();
  ModDialogUt::FillProcField(Dialog, kTreeSelect, nullptr, &SelectProc, nullptr);
  ItemVector[kTreeSelect]->executable = true;
  ModDialogUt::FillProcField(Dialog, kShowIt, nullptr, &ShowProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kMarkIt, nullptr, &MarkProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kUnmarkIt, nullptr, &UnmarkProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kShowChildren, nullptr, &ShowChildrenProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kHideChildren, nullptr, &HideChildrenProc, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kNameString, TreeProcs::LabelToMark, 31);
  ModDialogUt::FillProcField(Dialog, kMarkByName, nullptr, &MarkByNameProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kText, nullptr, &TextProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kLabel, nullptr, &LabelProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kLowShow, &s.LowShow, &LowProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kHighShow, &s.HighShow, &HighProc, nullptr);
  ModDialogUt::FillProcField(Dialog, kTracing, &s.Tracing, &TracingProc, nullptr);
  // Has no procedure: a new choice takes effect when "apply" is pressed.
  ModDialogUt::FillProcField(Dialog, kVisible, &s.ShowLevel, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kApplyVisible, nullptr, &ApplyVisible, nullptr);
  // Five places for "0.050" and the unit.
  ModDialogUt::FillDragField(Dialog, kRate, " s", 1, ValueReal, 7, 3, 0.001, 0.01, 1.0, 1.0, false, 0);
  // The drag field set up above gives the format; this call binds the value, which
  // HandleScrollEvent reads as seconds between repeated steps.
  ModDialogUt::FillProcField(Dialog, kRate, &s.ScrollRate, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kWindowSwitch, &s.WindowSwitch[kWindowSwitchEntry], &SwitchToWindow, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollLeft, nullptr, &ScrollProc<kScrollLeft>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollRight, nullptr, &ScrollProc<kScrollRight>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollHome, nullptr, &ScrollProc<kScrollHome>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollPageUp, nullptr, &ScrollProc<kScrollPageUp>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollUp, nullptr, &ScrollProc<kScrollUp>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollDown, nullptr, &ScrollProc<kScrollDown>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollPageDown, nullptr, &ScrollProc<kScrollPageDown>, nullptr);
  ModDialogUt::FillProcField(Dialog, kScrollEnd, nullptr, &ScrollProc<kScrollEnd>, nullptr);
  // The scroll buttons draw as arrows pointing where they move.
  ItemVector[kScrollLeft]->drawProc = &DialogUt::LeftArrow;
  ItemVector[kScrollRight]->drawProc = &DialogUt::RightArrow;
  for (int32_t item : {kScrollHome, kScrollPageUp, kScrollUp}) ItemVector[item]->drawProc = &DialogUt::UpArrow;
  for (int32_t item : {kScrollDown, kScrollPageDown, kScrollEnd}) ItemVector[item]->drawProc = &DialogUt::DownArrow;
  // The children buttons are framed arrows: shown children, hidden children.
  ItemVector[kShowChildren]->drawProc = &ShowChildrenIcon;
  ItemVector[kHideChildren]->drawProc = &HideChildrenIcon;
  ItemVector[kResizeRect]->drawProc = &ModDialogIcons::SimpleFrame;
}

// Creates the tree view on the tree area; the levels it can show become
// "LowShow" and "HighShow".
[[nodiscard]] bool InitTreeHandle() {
  Setup::SettingsRecord& s = S();
  // A range that is reversed or too deep is replaced as a whole: 3 to 1 becomes 0 to 4. Past this
  // test both limits lie within 0 to 4.
  if (s.HighShow < s.LowShow || s.HighShow > 4) {
    s.LowShow = 0;
    s.HighShow = 4;
  }
  Graphics::GraphicsWindow* area = TreeArea();
  if (area == nullptr) return false;
  ModDialogUt::SetFont(area, s.TreeFont, s.TreeFontSize, 0);
  const RGBColor background = ItemVector[kTreeSelect]->backColor;
  auto colour = [](const Setup::RGB& c) { return RGBColor{c.red, c.green, c.blue}; };
  if (!TreeUtil::Initialize(View(), s.LowShow, s.HighShow, area, &Label, &H(), colour(s.TreeIconRGB),
                            colour(s.TreeSelectRGB), colour(s.TreeLineRGB), background)) {
    return false;
  }
  // The view may settle on other levels than it was asked for. The settings and their lists take
  // over what it really shows.
  const auto low = static_cast<uint8_t>(TreeUtil::GetLeftLevel(View()));
  const auto high = static_cast<uint8_t>(TreeUtil::GetRightLevel(View()));
  if (low != s.LowShow) {
    s.LowShow = low;
    Redraw(kLowShow);
  }
  if (high != s.HighShow) {
    s.HighShow = high;
    Redraw(kHighShow);
  }
  // LowProc and HighProc compare against these values, so they must follow the corrected settings,
  // or a later choice would be judged against an outdated level.
  OldLow = s.LowShow;
  OldHigh = s.HighShow;
  // "Tracing" stays between the levels shown (a settings file or a view
  // narrower than asked may have put it outside).
  CheckTracing(true);
  H().TreeView = OwnView;
  return true;
}

// The handle gets its view back after its trees were made anew (the
// selection and the relatives need one, shown or not).
void EnsureView() {
  // The view counts as present just when the handle points to it. A view that exists but was
  // forgotten by the handle is made anew.
  if (!Dialog.open || (OwnView != nullptr && H().TreeView == OwnView)) return;
  // Both requests go up before the attempt, so the selection is restored afterwards, and a failed
  // attempt leaves them standing for the next reset.
  H().ViewRedraw = true;
  H().ViewReset = true;
  // a view that cannot be made now is made at the next redraw: the handle keeps no view till then
  (void)InitTreeHandle();
}

void DoResetTreeWindow(bool clear) {
  TreeHandle& h = H();
  // Comes before the visibility test: a hidden window needs its view too, because the relatives
  // depend on it.
  EnsureView();
  TreeTools::GetRelatives(h, h.Target);
  if (!Dialog.open || !Dialog.visible) return;
  if (clear && FileOpen() && TreeArea() != nullptr) Graphics::ClearWindow(TreeArea());
  if (h.ViewRedraw || View() == nullptr || h.TreeView != View()) {
    // For a packed window the request stays up, so the view is built again on the next call after
    // it is unpacked. Otherwise it is cleared before the attempt.
    h.ViewRedraw = Dialog.packed;
    h.ViewReset = true;
    if (!InitTreeHandle()) return;
  }
  // Without an anchor or a target there is nothing to restore, and the request stays pending.
  if (h.ViewReset && h.SelectAnchor != nullptr && h.Target != nullptr) {
    h.ViewReset = false;
    if (FileOpen()) {
      // A node above the first level shown cannot be selected, so the selection goes down through
      // first children. With LowShow 2 and the root selected it ends at the first series of the
      // first group, or earlier where a node has no entries.
      while (Tree::GetLevel(h.SelectAnchor) < S().LowShow && Tree::Entries(h.SelectAnchor) > 0) {
        h.SelectAnchor = Tree::Get(h.SelectAnchor, 1);
        h.Target = h.SelectAnchor;
      }
    }
    ResetSelection();
  }
  // The selection may have moved above, so the relatives are looked up again.
  TreeTools::GetRelatives(h, h.Target);
}

// Restarts a pending selection; FALSE without a view or without groups.
bool DoResetTree() {
  // Unlike DoResetTreeWindow this works whether or not the window is visible, which lets moves be
  // made while it is hidden.
  TreeHandle& h = H();
  EnsureView();
  if (View() == nullptr) return false;
  if (h.ViewReset) {
    h.ViewReset = false;
    if (FileOpen()) ResetSelection();
  }
  return h.ViveroRoot != nullptr && Tree::Entries(h.ViveroRoot) > 0;
}

// One move of the tree view; changed tells whether the selection moved.
bool ProcessTreeSelection(int32_t code, uint8_t modifiers, bool& changed) {
  changed = false;
  if (!DoResetTree()) return false;
  // TRUE here means that nothing went wrong, not that anything was selected. Callers that need a
  // node must look at the target.
  if (code == 0 || !FileOpen()) return true;
  const bool shift = (modifiers & ModShift) != 0, control = (modifiers & ModControl) != 0;
  // Clicks and moves to the left expand just with Shift and Control together; the codes in the
  // next test expand regardless of the modifiers.
  bool expand = shift && control;
  if (code == kCodeUp || code == kCodeDown || code == kCodeRight || code == kCodeHome || code == kCodeEnd ||
      code == kCodePageUp || code == kCodePageDown) {
    expand = true;
  }
  TreeHandle& h = H();
  changed = TreeUtil::Process(View(), h.SelectAnchor, h.Target, code, expand, shift, control);
  Dialog.updatePending = true;
  // The target can be nil after the move, and GetRelatives must not be reached with that.
  if (h.Target == nullptr) {
    TermIO::WriteAlertLine("error in Tree selection");
    return false;
  }
  TreeTools::GetRelatives(h, h.Target);
  // The levels run from 0 for the root to 4 for a trace; anything beyond points to a damaged tree.
  if (h.TargetLevel >= 5) {
    TermIO::WriteAlertLine("Strange Level in Vivero Tree encountered");
    return false;
  }
  return true;
}

// TRUE says that the step was processed; the target may still be where it was. SetLevel therefore
// compares levels after each move.
bool Move(int32_t code) {
  bool changed = false;
  return ProcessTreeSelection(code, 0, changed);
}

// Moves right while below low and left while above high, at most 5 moves.
void SetLevel(int32_t low, int32_t high) {
  for (int32_t i = 0; i < 5; ++i) {
    if (H().Target == nullptr) return;
    const int32_t level = Tree::GetLevel(H().Target);
    if (level < low) {
      if (!Move(kCodeRight) || Tree::GetLevel(H().Target) == level) return;
    } else if (level > high) {
      if (!Move(kCodeLeft) || Tree::GetLevel(H().Target) == level) return;
    } else {
      return;
    }
  }
}

void UpdateTargetAndItems() {
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  // The statistics get the nodes down to the target's level and nil below it. A sweep passes no
  // trace although one may be known, and the root updates no statistics.
  switch (h.TargetLevel) {
    case 1: OsciDialog::UpdateStatistics(h.Group, nullptr, nullptr, nullptr, 0); break;
    case 2: OsciDialog::UpdateStatistics(h.Group, h.Series, nullptr, nullptr, 0); break;
    case 3:
    case 4:
      OsciDialog::UpdateStatistics(h.Group, h.Series, h.Sweep, h.TargetLevel == 4 ? h.Trace : nullptr,
                                   h.Series != nullptr ? h.Series->NumberSweeps : 0);
      break;
    default: break;
  }
  TreeProcs::UpdateParameters();
  UpdateTextButtons(h.TargetLevel);
}

// The button is still held: a release already queued ends the press.
bool Held() { return ToolkitEvents::StillDown(); }

// Shift takes precedence when both keys are held; without either key the marks stay as they are.
void SetMarkOfTarget(void* target, uint8_t modifiers) {
  if ((modifiers & ModShift) != 0) {
    TreeTools::MarkAllChildren(H(), target, true);
  } else if ((modifiers & ModControl) != 0) {
    TreeTools::UnmarkAllChildren(H(), target, true);
  }
}

// Marks or unmarks a node passed by a scroll step (by the modifiers).
void MarkPassed(void* node, uint8_t modifiers) {
  // The sister lookups of the scroll loop give nil at the ends of a branch.
  if (node == nullptr) return;
  if ((modifiers & ModShift) != 0) {
    TreeTools::MarkAllChildren(H(), node, true);
  } else if ((modifiers & ModControl) != 0) {
    TreeTools::UnmarkAllChildren(H(), node, true);
  }
}

void ShowScrollItems() {
  if (!Dialog.open) return;
  const bool show = FileOpen();
  // The dialog is updated just when an item really changed, because this runs at each activation.
  bool changed = false;
  for (int32_t item = kScrollLeft; item <= kResizeRect; ++item) {
    DialogItem* it = ItemVector[item];
    if (it != nullptr && it->visible != show) {
      it->visible = show;
      changed = true;
    }
  }
  if (changed) ModDialog::Update(Dialog);
}

// Covers the tree, "Show" and the eight scroll buttons; other items are let through. TRUE means
// that the request was refused with a message.
bool HelpProc(int32_t item) {
  if (item != kTreeSelect && item != kShowIt && (item < kScrollLeft || item > kScrollEnd)) return false;
  const StimBase::StateRecord& st = StimBase::State;
  if (st.ProgramStatus == StimBase::StatusWait) {
    TermIO::WriteAlertLine("## Cannot start a new process while waiting... ## ");
    return true;
  }
  // A running macro is exempt from this test, but not from the waiting test above.
  if (st.Acquiring && !st.MacroRunning) {
    TermIO::WriteAlertLine("## Cannot select while acquiring... ## ");
    return true;
  }
  return false;
}

// The smallest window: the level lists' width, and the scroll column with
// the tree area's first row above it.
constexpr int32_t kMinimumWidth = 124;
// Gives 121 at a screen factor of 1. Initialize, ResizeProc and FillWindowAndScrollFields all rest
// on the same height, so the 85 has to change in each place together.
int32_t MinimumHeight() { return static_cast<int32_t>(std::lround(36.0 * MacEnv::ScreenFactor)) + 85; }

void ResizeProc() {
  // A packed window is low on purpose and must not be enlarged to the minimum.
  if (Dialog.packed) return;
  // A window lower than its scroll column would cut the buttons off: it
  // keeps the height that holds them.
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(Dialog, top, left, height, width);
  if (height < MinimumHeight() || width < kMinimumWidth) {
    // The window is resized and its stored position refreshed before the fields are laid out,
    // because the layout reads the size back from the window.
    ToolkitWindows::SizeWindow(Dialog.macWindow, static_cast<int16_t>(std::max(width, kMinimumWidth)),
                               static_cast<int16_t>(std::max(height, MinimumHeight())), true);
    ModDialogUt::UpdateWindowPosition(Dialog);
  }
  FillWindowAndScrollFields();
  // Asks for the view to be built once more at the next reset, after the layout has changed.
  if (View() != nullptr) H().ViewRedraw = true;
  ModDialog::Update(Dialog);
}

void Activate() {
  CopyToClipboard::SetCopyPasteProcs(true, &TreeProcs::ToClipboard, false, nullptr);
  ShowScrollItems();
}

// Before every event of the window: a new size lays the items out again;
// stacked scroll clicks run once the replay is over.
void BeforeEvent(uint8_t& code, uint8_t&, uint8_t&) {
  if (code == KeyResized) ResizeProc();
  RunStackedScroll();
}

void PrepareUpdate() {
  // Set before the call so that the selection is restored although nobody asked for a reset.
  H().ViewReset = true;
  DoResetTreeWindow(false);
}

// Closing just hides the window. The dialog and its view stay, so ShowWindow can bring it back
// without another Initialize.
bool HideDialog(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

bool Broadcast(int32_t message) {
  // always TRUE: the broadcast is answered
  (void)DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, nullptr);
  if (message == 3) {
    // The fonts changed: the view is made anew in "TreeFont", so that its
    // rows take the new size.
    if (View() != nullptr) H().ViewRedraw = true;
    TreeProcs::UpdateTreeWindow();
  }
  return true;
}

}  // namespace

// On a series the button reads "Comment", elsewhere "Text". It is enabled for levels 0 to 2, and
// "Label" for each level but the root. The nil test allows calls before the dialog exists.
void UpdateTextButtons(int32_t level) {
  DialogItem* text = ItemVector[kText];
  DialogItem* label = ItemVector[kLabel];
  if (text == nullptr || label == nullptr) return;
  Strings::Assign(Strings::Str(text->text), Strings::CStr::Z(level == 2 ? "Comment" : "Text"));
  text->enabled = level <= 2;
  label->enabled = level != 0;
  Redraw(kText);
  Redraw(kLabel);
}

// Lays out the tree area and the scroll buttons from the window's real size; the controls in the
// top rows are not touched.
void FillWindowAndScrollFields() {
  if (!Dialog.open || Dialog.window == nullptr) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(Dialog, top, left, height, width);
  // The height of the control rows grows with the screen factor, while the buttons stay 14 pixels
  // with a gap of 1.
  const auto t = static_cast<int16_t>(std::lround(36.0 * MacEnv::ScreenFactor));
  const auto W = static_cast<int16_t>(width);
  const auto Hh = static_cast<int16_t>(std::max<int32_t>(height, t + 85));
  // Writes the rectangle in the order top, left, bottom, right, which differs from the x, y,
  // width, height of FillItem.
  auto place = [](int32_t item, int16_t rTop, int16_t rLeft, int16_t rBottom, int16_t rRight) {
    DialogItem* it = ItemVector[item];
    if (it == nullptr) return;
    it->rect = {rTop, rLeft, rBottom, rRight};
  };
  // In a window 300 wide the tree takes 0 to 285 and the scroll column 286 to 300.
  place(kTreeSelect, t, 0, static_cast<int16_t>(Hh - 15), static_cast<int16_t>(W - 15));
  place(kScrollLeft, static_cast<int16_t>(Hh - 14), static_cast<int16_t>(W - 44), Hh, static_cast<int16_t>(W - 30));
  place(kScrollRight, static_cast<int16_t>(Hh - 14), static_cast<int16_t>(W - 29), Hh, static_cast<int16_t>(W - 15));
  place(kScrollHome, t, static_cast<int16_t>(W - 14), static_cast<int16_t>(t + 14), W);
  place(kScrollPageUp, static_cast<int16_t>(t + 15), static_cast<int16_t>(W - 14), static_cast<int16_t>(t + 29), W);
  place(kScrollUp, static_cast<int16_t>(t + 30), static_cast<int16_t>(W - 14), static_cast<int16_t>(t + 44), W);
  place(kScrollDown, static_cast<int16_t>(Hh - 59), static_cast<int16_t>(W - 14), static_cast<int16_t>(Hh - 45), W);
  place(kScrollPageDown, static_cast<int16_t>(Hh - 44), static_cast<int16_t>(W - 14), static_cast<int16_t>(Hh - 30),
        W);
  place(kScrollEnd, static_cast<int16_t>(Hh - 29), static_cast<int16_t>(W - 14), static_cast<int16_t>(Hh - 15), W);
  place(kResizeRect, static_cast<int16_t>(Hh - 14), static_cast<int16_t>(W - 14), Hh, W);
  // Has to follow the placing, since the tree area's own window is made from the new rectangle.
  ModDialogUt::CreateItemWindow(Dialog, kTreeSelect);
  // The view draws into the tree area made anew.
  if (OwnView != nullptr) {
    H().ViewReset = true;
    // a view that cannot be made now is made at the next redraw: the handle keeps no view till then
    (void)InitTreeHandle();
  }
}

bool Initialize() {
  TreeHandle& h = H();
  // The trees come first because the view is later attached to the same handle.
  if (h.ViveroTree == nullptr && !TreeTools::CreateTrees(h)) return false;
  Setup::SettingsRecord& s = S();
  // Stored sizes are raised to the minimum before the dialog is filled, since FillDialog computes
  // its positions from them.
  if (s.TreeWidth <= kMinimumWidth) s.TreeWidth = kMinimumWidth;
  if (s.TreeHeight < MinimumHeight()) s.TreeHeight = static_cast<int16_t>(MinimumHeight());
  // A repeated call goes no further than the trees and the sizes.
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  // The vertical position handed over is TreeTop plus TreeHeight, the lower edge as in FillDialog:
  // top 100 and height 300 give 400.
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, "Replay", "Replay", s.DialogFont,
                                     s.DialogFontSize, kItems, s.TreeLeft,
                                     static_cast<int16_t>(s.TreeTop + s.TreeHeight), s.TreeWidth, s.TreeHeight,
                                     900)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 0, &FillDialog, &CreateMenuLists, false, true, false, s.TreeShow, false,
                             "R")) {
    return false;
  }
  // Works just once the dialog is open, and it must come before InitTreeHandle, which needs the
  // tree area made here. No view exists yet, so none is built at this point.
  FillWindowAndScrollFields();
  ModDialogUt::SetMaxZoom(Dialog, 0, 0, 440, 0, true, false);
  FillProcs();
  // The handlers this window does not replace are passed back unchanged from the record.
  ModDialog::SetProcs(Dialog, &HelpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc, &BeforeEvent,
                      Dialog.notProcessedFilter, Dialog.afterFilter, &PrepareUpdate, &HideDialog, &Broadcast,
                      Dialog.mayExecuteProc);
  Dialog.resizable = true;
  ModDialogUt::CheckAllValues(Dialog);
  ModDialog::Update(Dialog);
  ModDialog::StoreAndAlert(Dialog, "Replay");
  return InitTreeHandle();
}

// The view pointer is dropped without closing the view, so this is meant for the start, before
// Initialize has made one.
void InitModule() {
  TreeUtil::InitModule();
  OwnView = nullptr;
  ModDialogUt::ClearRecord(Dialog);
  EventStackIndex = 0;
  OldLow = 0;
  OldHigh = 4;
}

namespace {
void CloseView() {
  // The handle's pointer is cleared first, and just if it is this window's view; otherwise it
  // would keep pointing to a closed view.
  if (OwnView != nullptr && H().TreeView == OwnView) H().TreeView = nullptr;
  if (OwnView != nullptr) TreeUtil::Close(OwnView);
  OwnView = nullptr;
}
}  // namespace

void Shutdown() {
  // The view draws into the dialog's tree area and is therefore closed while the dialog still
  // exists.
  CloseView();
  ModDialog::Shutdown(Dialog);
  TreeUtil::Shutdown();
}

void ShowWindow() {
  if (!Dialog.open || !FileOpen()) return;
  ModDialog::Show(Dialog);
}

void BringToFront() {
  if (Dialog.open) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
}

// Just reveals the scroll buttons; the view is attached again by EnsureView at the next reset or
// move.
void FileOpenedOrMerged() { ShowScrollItems(); }

// The file must already count as closed when this is called, or the scroll buttons would stay
// visible.
void FileClosed() {
  ShowScrollItems();
  CloseView();
}

void ScaleDialogPos(bool capture) {
  Setup::SettingsRecord& s = S();
  // Without the window its stored place stays as the file has it: only its
  // shown flag is captured (as not shown).
  if (!Dialog.open && !capture) return;
  SetupProcs::ScaleDialogPos(Dialog.open ? &Dialog : nullptr, capture, &s.TreeLeft, &s.TreeTop, &s.TreeWidth,
                             &s.TreeHeight, &s.TreeShow);
}

void ResetSelection() {
  TreeHandle& h = H();
  // A missing view is no error: the anchor and the target stay in the handle until a view is there
  // to select them.
  if (View() == nullptr) return;
  // the answer only says whether the target was drawn; the top node is selected otherwise
  (void)TreeUtil::InitSelect(View(), h.SelectAnchor, h.Target);
  Dialog.updatePending = true;
}

void ResetTreeWindow() {
  H().ViewReset = true;
  DoResetTreeWindow(true);
}

// Makes a node the selection, with anchor and target together. A nil node leaves the old selection
// in place.
void NewSelection(void* node, bool keepLevel) {
  if (node == nullptr) return;
  const int32_t level = Tree::GetLevel(node);
  // Without keepLevel the old selection is first walked to the new node's level. With it the walk
  // comes after the jump, and corrects the level if the reset went down to the first level shown.
  if (!keepLevel) SetLevel(level, level);
  TreeHandle& h = H();
  h.SelectAnchor = node;
  h.Target = node;
  h.ViewReset = true;
  DoResetTreeWindow(keepLevel);
  if (keepLevel) SetLevel(level, level);
  TreeTools::GetRelatives(h, h.Target);
}

// The level is counted along and not read back, so the caller must pass the target's true level.
// From a group (1) with "Tracing" at 3 it makes two moves, ending earlier if one fails.
void MoveRight(int32_t level) {
  while (level < S().Tracing && Move(kCodeRight)) ++level;
}

void MoveLeft(int32_t level) {
  while (level < S().Tracing && Move(kCodeLeft)) ++level;
}

// Lets the selection follow a node of the tree. The node counts as new when it differs from the
// selection's relative at that level; for a level outside 1 to 4 it is taken as unchanged.
void MoveSelection(void* parent, void* node, int32_t level, bool follow) {
  TreeHandle& h = H();
  void* current = nullptr;
  switch (level) {
    case 1: current = h.Group; break;
    case 2: current = h.Series; break;
    case 3: current = h.Sweep; break;
    case 4: current = h.Trace; break;
    default: current = node; break;
  }
  const bool different = current != node;
  if (follow && different && level == h.TargetLevel && level <= S().Tracing) {
    // If the parent shows its children, the new node is reached by a step down. If not, the
    // selection climbs to the nearest ancestor that does show them, one move to the left per
    // level.
    if (parent != nullptr && Tree::GetShowChildren(parent)) {
      // a move past the end leaves the target where it is
      (void)Move(kCodeDown);
    } else {
      void* up = parent;
      while (up != nullptr && !Tree::GetShowChildren(up)) {
        if (!Move(kCodeLeft)) break;
        up = Tree::GetParent(up);
      }
    }
  }
  // Runs whether or not the selection followed, so it ends as deep as "Tracing" where the moves
  // succeed.
  MoveRight(h.TargetLevel);
}

bool InterpretEvent(int32_t code, uint8_t modifiers) {
  // No code means no work, and comes before the refusals so that no message is written.
  if (code == 0) return true;
  if (TreeProcs::Replaying) {
    TermIO::WriteAlertLine("Cannot replay while replaying... ");
    return false;
  }
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot replay while acquiring... ");
    return false;
  }
  bool changed = false;
  if (!ProcessTreeSelection(code, modifiers, changed)) return false;
  // A double click shows any level. Otherwise "AutoShow" must be on and the target deep enough:
  // with "Tracing" at 3 a sweep is shown, a series is not.
  const bool show = code == kCodeDouble || (S().AutoShow && H().TargetLevel >= S().Tracing);
  // Moves to the left, to the ends or by pages and plain clicks fall through to the last branch,
  // which refreshes the statistics without showing data.
  if (show && (code == kCodeDouble || code == kCodeDown || code == kCodeRight || code == kCodeRedraw)) {
    if (!TreeProcs::ShowAndAnalyze(true, true)) return false;
    UpdateTargetAndItems();
  } else if (show && code == kCodeUp) {
    if (!TreeProcs::ShowAndAnalyze(true, false)) return false;
  } else {
    UpdateTargetAndItems();
  }
  // Marking by modifiers belongs to clicks here; scroll steps mark the nodes they pass in
  // HandleScrollEvent.
  if (code == kCodeClick) {
    const bool shift = (modifiers & ModShift) != 0, control = (modifiers & ModControl) != 0;
    if ((modifiers & ModOption) != 0) {
      TreeTools::SetMarkFromLast(H(), true, shift, control);
    } else {
      SetMarkOfTarget(H().Target, modifiers);
    }
  }
  return true;
}

void HandleScrollEvent(int32_t item, uint8_t modifiers) {
  // The early returns stand before the updates are blocked, so the block is always lifted at the
  // end. For the same reason the loop below is left with break.
  if (TreeProcs::Replaying || !FileOpen() || View() == nullptr) return;
  if (item < kScrollLeft || item > kScrollEnd) return;
  bool saved = false;
  DialogUt::BlockAsyncUpdates(saved);
  // Indexed by the item's distance from kScrollLeft, so the order must match the item numbers.
  static constexpr int32_t kCodes[] = {kCodeLeft, kCodeRight, kCodeHome, kCodePageUp,
                                       kCodeUp,   kCodeDown,  kCodePageDown, kCodeEnd};
  const int32_t code = kCodes[item - kScrollLeft];
  const bool forward = item >= kScrollDown;
  for (;;) {
    const bool held = Held();
    // The time is taken before the step, so showing the data counts towards the repeat interval:
    // with a rate of 0.05 s and a step of 0.03 s, 0.02 s of waiting remain.
    const double deadline = held ? RealTime::GetTime() + S().ScrollRate : 0.0;
    if (Dialog.open) ModDialog::SetInverted(item, true);
    const bool moved = InterpretEvent(code, modifiers);
    // After a step down the node just left is the previous sister, after a step up the next one.
    // Marking follows the move because the target is the reference.
    if (moved && code == kCodeDown) MarkPassed(Tree::LastSister(H().Target), modifiers);
    if (moved && code == kCodeUp) MarkPassed(Tree::NextSister(H().Target), modifiers);
    if (Dialog.open) ModDialog::SetInverted(item, false);
    // Left, right, home and end act once per press; up, down and the page moves go on while the
    // button is held.
    if (!moved || (code >= kCodeLeft && code <= kCodeEnd)) break;
    // polled for the events it handles; the hold ends by itself
    while (Held() && RealTime::GetTime() < deadline) (void)RunControl::Aborted();
    // Tested again after the wait: a release during the interval ends the scroll without a further
    // step.
    if (!Held()) break;
    // A held button stops at the last sister in its direction and does not run on into the next
    // branch.
    void* next = forward ? Tree::NextSister(H().Target) : Tree::LastSister(H().Target);
    if (next == nullptr) break;
  }
  Redraw(item);
  DialogUt::RestoreAsyncUpdates(saved);
}

// During a replay the click is stored and run later by RunStackedScroll. Just the item is kept,
// not the modifiers, and clicks beyond the stack's size are dropped.
void DoScroll(int32_t item, uint8_t modifiers) {
  if (!TreeProcs::Replaying) {
    HandleScrollEvent(item, modifiers);
    return;
  }
  if (EventStackIndex < kStackSize) EventStack[EventStackIndex++] = item;
}

void RunStackedScroll() {
  if (EventStackIndex == 0 || TreeProcs::Replaying) return;
  const uint8_t status = StimBase::State.ProgramStatus;
  // In these two states the stored clicks are kept for a later call.
  if (status == StimBase::StatusWait || status == StimBase::StatusNext) return;
  // After a stop the pending clicks are discarded instead of being carried out.
  if (status >= StimBase::StatusStop) {
    EventStackIndex = 0;
    return;
  }
  // One click is run per call, the latest first, and without modifiers, so it marks nothing. It is
  // taken off before it runs, so a nested call cannot run it again.
  const int32_t item = EventStack[--EventStackIndex];
  HandleScrollEvent(item, 0);
}

// Needs LowShow not above HighShow, which the callers settle first. With levels 1 to 3 shown, a
// value of 4 becomes 3 and 0 becomes 1.
void CheckTracing(bool redraw) {
  Setup::SettingsRecord& s = S();
  const uint8_t old = s.Tracing;
  if (s.Tracing < s.LowShow) s.Tracing = s.LowShow;
  if (s.Tracing > s.HighShow) s.Tracing = s.HighShow;
  if (redraw && old != s.Tracing) Redraw(kTracing);
}

void SetLowLimit(int32_t oldLevel) {
  if (ModDialog::SelectingFromList()) return;
  Setup::SettingsRecord& s = S();
  if (s.LowShow == oldLevel) return;
  // The limit just chosen wins and pushes the other along: choosing 3 while the upper limit is 2
  // gives 3 to 3.
  if (s.HighShow < s.LowShow) {
    s.HighShow = s.LowShow;
    Redraw(kHighShow);
  }
  // Remembered before the reset, since building the view may correct the settings and then stores
  // the values again.
  OldLow = s.LowShow;
  OldHigh = s.HighShow;
  // New levels need a new view, and the new view needs its selection back, hence both requests
  // before the reset.
  H().ViewRedraw = true;
  H().ViewReset = true;
  CheckTracing(true);
  DoResetTreeWindow(true);
}

void SetHighLimit(int32_t oldLevel) {
  if (ModDialog::SelectingFromList()) return;
  Setup::SettingsRecord& s = S();
  if (s.HighShow == oldLevel) return;
  // The mirror image of SetLowLimit: choosing 1 as the upper limit while the lower one is 2 gives
  // 1 to 1.
  if (s.LowShow > s.HighShow) {
    s.LowShow = s.HighShow;
    Redraw(kLowShow);
  }
  OldLow = s.LowShow;
  OldHigh = s.HighShow;
  H().ViewRedraw = true;
  H().ViewReset = true;
  CheckTracing(true);
  DoResetTreeWindow(true);
}

// Sets the open state of each group, series and sweep from the "Visible" level. A node shows its
// children when the chosen level is deeper than its own: at 3 groups and series are open and
// sweeps closed, at 1 the groups are closed too. The root is left alone.
void ApplyVisible() {
  void* root = H().ViveroRoot;
  if (root == nullptr) return;
  const int32_t depth = S().ShowLevel;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    Tree::SetShowChildren(group, depth > 1);
    for (int32_t se = 1; se <= Tree::Entries(group); ++se) {
      void* series = Tree::Get(group, se);
      Tree::SetShowChildren(series, depth > 2);
      for (int32_t sw = 1; sw <= Tree::Entries(series); ++sw) Tree::SetShowChildren(Tree::Get(series, sw), depth > 3);
    }
  }
  // The window is updated once after the whole tree is set, not per node.
  TreeProcs::UpdateTreeWindow();
}

void ModuleInit() {
  static bool done = false;
  // A second call must not reach InitModule, which would forget a live view and the stored clicks.
  if (done) return;
  done = true;
  TreeTools::ModuleInit();
  TreeUtil::ModuleInit();
  ModDialog::ModuleInit();
  // Last, because it already uses the tree view and dialog modules initialised above.
  InitModule();
}

}  // namespace TreeDialog
