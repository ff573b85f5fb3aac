// ProtDialog: the window, its item procedures, the check before an item
// runs, and macro recording (see ProtDialog.h).
#include "protocols/editor/ProtDialog.h"

#include <algorithm>
#include <string>
#include <utility>

#include "amplifier/control/AmplInit.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtFile.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "stimulus/PgfDialog.h"
#include "records/Tree.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/TermIO.h"

namespace ProtDialog {

using DialogTypes::DialogItem;
using DialogTypes::NoArgProc;

// The one record behind the window. The procedures below reach its items through It and test
// Dialog.open before drawing, so they can be called while no window exists.
DialogTypes::DialogRecord Dialog = {};

namespace {

// Gives nil until the item array exists. Callers test the result, which turns a call made too
// early into no action instead of an access through nil.
DialogItem* It(int32_t n) {
  if (Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(Dialog, n);
}

// Draws only in an open window, so procedures that change editor state can call it at any time,
// also before Initialize or after Shutdown.
void Redraw(int32_t n) {
  if (Dialog.open && It(n) != nullptr) ModDialog::UpdateItem(Dialog, n);
}

// Binds procedures to an item without binding a variable: the value pointer handed on is nil.
// Items that edit a variable go through ProcAndPointer.
void Proc(int32_t item, NoArgProc execute, NoArgProc update = nullptr) {
  if (It(item) == nullptr) return;
  ModDialogUt::FillProcField(Dialog, item, nullptr, execute, update);
}

// The item works directly on the variable at `value`, so that variable has to outlive the window;
// the callers below pass globals and entries of Setup::Settings.
void ProcAndPointer(int32_t item, void* value, NoArgProc execute, NoArgProc update = nullptr) {
  if (It(item) == nullptr) return;
  ModDialogUt::FillProcField(Dialog, item, value, execute, update);
}

// The number of the first item serves as the pane's number and as its owner. For {49, 61}, items
// 49 to 61 form pane 49, owned by item 49.
void SetPane(int32_t first, int32_t last) {
  if (It(first) == nullptr) return;
  const auto pane = static_cast<int16_t>(first);
  ModDialogUt::SetPaneRange(Dialog, pane, first, last);
  ModDialogUt::SetPaneOwner(Dialog, pane, first);
}

void ListUpdate() { UpdateEventList(); }

// "Events" shows the current event's number of the protocol's count.
void EventCountUpdate() {
  if (DialogItem* count = It(ProtFill::kEvent)) ProtRun::UpdateEvent(Strings::Str(count->text));
}

// For a multi-check item the `digits` field holds the number of boxes. Other kinds use that field
// differently, so they are left alone, and the count is held within 0 to 16.
void SetBoxCount(int32_t item, int32_t count) {
  DialogItem* it = It(item);
  if (it == nullptr || it->kind != DialogTypes::KindMultiCheck) return;
  it->digits = static_cast<int16_t>(std::clamp<int32_t>(count, 0, 16));
}

// The oscilloscope's trace rows split the shown traces 16 and the rest; the
// analysis rows have a box per graph. The rows' numbers above them are
// labels, counted from 1 as the traces and graphs are.
void SetBoxRows() {
  // A negative setting counts as no traces. With 20 shown traces, rows 261 and 259 get 16 boxes
  // and row 260 gets the other 4; with 10 they get 10, 10 and 0.
  const int32_t shown = std::max<int32_t>(Setup::Settings.ShownTraces, 0);
  SetBoxCount(261, std::min<int32_t>(shown, 16));
  SetBoxCount(259, std::min<int32_t>(shown, 16));
  SetBoxCount(260, shown > 16 ? shown - 16 : 0);
  for (int32_t item : {208, 206, 207}) SetBoxCount(item, 16);
  for (int32_t item : {261, 208}) {
    DialogItem* label = It(item);
    if (label == nullptr || label->kind != DialogTypes::KindMultiCheck) continue;
    // A label row must not react to clicks: CheckModification refuses an item that is not
    // executable.
    label->executable = false;
    label->drawProc = &ModDialogIcons::MultiCheckLabel;
    label->part.box.firstLabel = 1;
  }
}

// The scroll column and the protocol row draw their arrows; the list's up
// buttons go towards higher event numbers, further down the list.
void SetArrows() {
  const std::pair<int32_t, DialogTypes::ItemProc> arrows[] = {
      {448, &DialogUt::UpArrow},    {450, &DialogUt::UpArrow},   {451, &DialogUt::UpArrow},
      {447, &DialogUt::DownArrow},  {449, &DialogUt::DownArrow}, {452, &DialogUt::DownArrow},
      {453, &ModDialogIcons::SimpleFrame},
      {ProtFill::kProtBegin, &DialogUt::LeftArrow},      {ProtFill::kProtPageLeft, &DialogUt::LeftArrow},
      {ProtFill::kProtPageRight, &DialogUt::RightArrow}, {ProtFill::kProtEnd, &DialogUt::RightArrow},
  };
  // Runs after the items exist; a number without an item is skipped, so one table serves whatever
  // layout is present.
  for (const auto& [item, draw] : arrows) {
    if (DialogItem* it = It(item)) it->drawProc = draw;
  }
}

// Needs the items that ModDialog::Initialize has set up. Called earlier, It would give nil and the
// bindings would be skipped without any message.
void FillProcs() {
  // The default for the whole range, set first on purpose: the later calls for single items inside
  // it, such as 66 or 122, put their own procedure over this one. Moved further down, this loop
  // would undo them.
  for (int32_t item = 46; item <= 445; ++item) Proc(item, &UpdateEventInList);
  Proc(ProtFill::kSkip, &HandleSkip);
  Proc(66, &UpdateEventAndList);
  Proc(ProtFill::kList, &ProtProcs::MouseInEventList, &ListUpdate);
  if (DialogItem* list = It(ProtFill::kList)) {
    list->executable = true;
    // The list shows the shared text buffer directly, so what is written to ProtocolSheet appears
    // at the next drawing without a copy.
    list->value = ProtocolSheet;
    // 10242 - 2 gives 10240, which stays inside the buffer and fits the 16-bit length field.
    list->length = static_cast<int16_t>(SheetSize - 2);
    list->drawProc = &DrawEventList;
  }
  Proc(ProtFill::kLoad, &ProtProcs::DoLoad);
  Proc(ProtFill::kMerge, &ProtProcs::DoMerge);
  Proc(ProtFill::kName, &ProtProcs::DoName);
  Proc(ProtFill::kSave, &DoSave);
  Proc(ProtFill::kDelete, &ProtProcs::DoDelete);
  Proc(ProtFill::kNew, &ProtProcs::DoNew);
  Proc(ProtFill::kCopy, &ProtProcs::DoCopy);
  Proc(ProtFill::kMoveEvents, &ProtProcs::DoMove);
  Proc(ProtFill::kToEnd, &ProtProcs::DoToEnd);
  Proc(ProtFill::kStep, &ProtProcs::DoStep);
  // The procedure names run against the arrows set in SetArrows: 447 draws a down arrow and calls
  // DoUp, 448 draws an up arrow and calls DoDown. Keep both tables in step when changing either.
  Proc(447, &ProtProcs::DoUp);
  Proc(448, &ProtProcs::DoDown);
  Proc(449, &ProtProcs::DoUpPage);
  Proc(450, &ProtProcs::DoDownPage);
  Proc(451, &ProtProcs::DoHome);
  Proc(452, &ProtProcs::DoEnd);
  // Display only: there is no execute procedure, and the text is made anew by the update
  // procedure.
  Proc(ProtFill::kEvent, nullptr, &EventCountUpdate);
  Proc(ProtFill::kDuplEvent, &ProtProcs::DoDuplEvent);
  Proc(ProtFill::kDelEvent, &ProtProcs::DoDeleteEvent);
  Proc(ProtFill::kMoveEvent, &ProtProcs::DoMoveEvent);
  Proc(ProtFill::kInsertAfter, &ProtProcs::DoAppend);
  Proc(ProtFill::kInsertBefore, &ProtProcs::DoInsertBefore);
  Proc(ProtFill::kRecordMacro, &SetMacroRecordMode, &UpdateMacroRecordMode);
  Proc(ProtFill::kToggleRelative, &ToggleRelative, &UpdateRelativeMode);
  // Bound to the same flag that IsRelativeMode reads, so a change through this item is seen by the
  // macro recorder at once.
  ProcAndPointer(ProtFill::kRelative, &ModDialogTools::RelativeChange, nullptr);
  ProcAndPointer(ProtFill::kWriteEvents, &Setup::Settings.WriteEvents, nullptr);
  Proc(122, &DoHighLow);
  Proc(120, &ProtProcs::CheckDigNumber);
  Proc(270, &ProtProcs::DoNewGroup);
  Proc(271, &ProtProcs::DoNewExperiment);
  Proc(276, &ProtProcs::DoFileUpdate);
  Proc(277, &ProtProcs::DoCloseFile);
  Proc(278, &ProtProcs::DoFileStatus);
  Proc(125, &ProtProcs::SetDigWord);
  Proc(123, &ProtProcs::SetDigBits);
  Proc(112, &ProtProcs::SetDacOp);
  Proc(166, &ProtProcs::SetValOp1);
  Proc(168, &ProtProcs::SetValText1);
  Proc(167, &ProtProcs::SetValOp2);
  Proc(169, &ProtProcs::SetValText2);
  Proc(189, &ProtProcs::SetMacroText);
  Proc(176, &ProtProcs::DoEditProt, &ListUpdate);
  Proc(54, &ProtProcs::DoEditPgf);
  Proc(56, &ProtProcs::DoPGFBreakKey);
  Proc(53, &ProtProcs::DoPgfList);
  Proc(ProtFill::kChainList, &ProtProcs::DoProtList);
  Proc(282, &ProtProcs::DoIfLSource);
  Proc(ProtFill::kIfLChannel, &ProtProcs::DoIfLChannel);
  Proc(ProtFill::kIfRChannel, &ProtProcs::DoIfRChannel);
  Proc(201, &ProtProcs::DoEditOnline);
  Proc(204, &ProtProcs::SetOnline);
  Proc(212, &ProtProcs::SetPgfOp);
  // The window-switch list keeps its choice in the configuration's entry of
  // the editor's ID-name "B".
  ProcAndPointer(ProtFill::kWindowSwitch, &Setup::Settings.WindowSwitch[static_cast<uint8_t>('B')], &ProtProcs::SwitchToWindow);
  if (DialogItem* windowSwitch = It(ProtFill::kWindowSwitch)) windowSwitch->valueKind = DialogTypes::ValueByte;
  Proc(285, &ProtProcs::DoIfRSource, &ProtProcs::UpdateIfRSource);
  Proc(65, &ProtProcs::SetAnyKey);
  Proc(177, &ProtProcs::FindProtocol);
  Proc(280, &UpdateEventAndList);
  Proc(145, &UpdateEventAndList);
  Proc(90, &SetAmplMode);
  Proc(81, &UpdateEventAndList);
  Proc(79, &UpdateEventAndList);
  Proc(302, &SetTraceCount, &UpdateTraceCount);
  Proc(309, &UpdateEventAndList);
  Proc(216, &SetDigFilter);
  Proc(327, &UpdateEventAndList);
  Proc(104, &UpdateEventAndList);
  Proc(118, &ProtProcs::SetDacDoEdit);
  Proc(161, &ProtProcs::DoEdit);
  Proc(301, &ProtProcs::DoEditEquation);
  Proc(430, &ProtProcs::DoSetEventMode);
  Proc(445, &ProtProcs::DoSetThScanDir);
  // The method panes: the ranges first, the single items over them.
  for (int32_t item = 344; item <= 360; ++item) Proc(item, &SqCheckInput);
  Proc(350, &SqCheckWaveFrequence, &SqUpdateWaveFrequence);
  Proc(351, &SqCheckPotIncrement, &SqUpdatePotIncrement);
  Proc(352, &SqCheckSampleLeft);
  Proc(353, &SqCheckSampleRight);
  Proc(363, &SqSetCycles);
  Proc(365, nullptr, &SqUpdateTotLength);
  for (int32_t item : {343, 340, 337}) Proc(item, &SqCheckCursorLeft);
  for (int32_t item : {341, 338}) Proc(item, &SqCheckCursorRight);
  Proc(378, &OcpCheckInput);
  for (int32_t item = 380; item <= 393; ++item) Proc(item, &CvCheckInput);
  // 393 and 392 were already set by the range above; they are set again to add CvEnableItems as
  // the update procedure. 398 lies outside that range and gets both procedures here.
  for (int32_t item : {398, 393, 392}) Proc(item, &CvCheckInput, &CvEnableItems);
  Proc(397, nullptr, &CvUpdateTotLength);
  // Item 413 lies in this range and gets its own pair just below, so the order of the two
  // statements matters.
  for (int32_t item = 411; item <= 419; ++item) Proc(item, &EisCheckInput);
  Proc(413, &EisSetFreqPerDecade, &EisUpdateFreqPerDecade);
  Proc(422, nullptr, &EisUpdateTotLength);
  Proc(ProtFill::kProtIndex, &ProtProcs::DoSetProtIndex, &ProtProcs::UpdateProtIndex);
  Proc(ProtFill::kProtBegin, &ProtProcs::DoBeginProtScroll);
  Proc(ProtFill::kProtPageLeft, &ProtProcs::DoLeftProtScroll);
  Proc(ProtFill::kProtPageRight, &ProtProcs::DoRightProtScroll);
  Proc(ProtFill::kProtEnd, &ProtProcs::DoEndProtScroll);
  // The even items 4, 6, 8, 10, 12 and 14 share one procedure.
  for (int32_t k = 4; k <= 14; k += 2) Proc(k, &ProtProcs::DoSetProtocolPool);
  if (DialogItem* bitsLabel = It(124)) {
    bitsLabel->executable = false;
    bitsLabel->drawProc = &ModDialogIcons::MultiCheckLabel;
  }
  SetBoxRows();
  SetArrows();
  // The "Running ..." cover starts hidden, or it would lie over the event pane before any protocol
  // has run.
  if (DialogItem* run = It(ProtFill::kRunBack)) run->visible = false;
  // Stays disabled until SetMacroRecordMode finds a recording active, since ToggleRelative does
  // nothing without one.
  if (DialogItem* toggle = It(ProtFill::kToggleRelative)) toggle->enabled = false;
  ProtFill::UpdatePgfList();
  ProtFill::UpdateProtocolList();
  ProtFill::FillWaitKeyProcs();

  // First and last item of each pane. The ranges do not overlap, so an item belongs to one pane at
  // most. A pane may be a single item, as {214, 214}, and numbers between ranges, such as 157 to
  // 159, get no pane here.
  const int32_t panes[][2] = {{49, 61},   {62, 69},   {70, 77},   {78, 90},   {91, 99},   {100, 110}, {111, 119},
                              {120, 122}, {123, 127}, {128, 129}, {130, 136}, {137, 138}, {139, 140}, {141, 142},
                              {143, 149}, {150, 156}, {160, 169}, {171, 173}, {174, 178}, {179, 182}, {183, 188},
                              {189, 190}, {191, 200}, {201, 209}, {210, 213}, {214, 214}, {255, 267}, {268, 269},
                              {270, 279}, {280, 299}, {300, 314}, {315, 327}, {328, 332}, {337, 376}, {377, 379},
                              {380, 410}, {411, 429}};
  for (const auto& p : panes) SetPane(p[0], p[1]);
  // CheckModification, HideDialog and BroadcastCall have the same signature, so the compiler would
  // not notice if two of them changed places in this positional list.
  ModDialog::SetProcs(Dialog, &CheckModification, &ProtFill::ResizeProc, &ProtProcs::Activate, nullptr, nullptr, nullptr, nullptr,
                      nullptr, &HideDialog, &BroadcastCall, nullptr);
}

// Handed to DialogUt::SetFont by BroadcastCall, because the event list has font settings separate
// from those of the rest of the window.
void SetListFont() {
  DialogItem* list = It(ProtFill::kList);
  if (list == nullptr) return;
  list->font = Setup::Settings.ProtListFont;
  list->size = Setup::Settings.ProtListFontSize;
  // Line spacing is 1.3 times the font size in whole numbers: size 10 gives 13, size 9 gives 117 /
  // 10 = 11.
  list->lineSpacing = static_cast<int16_t>(list->size * 13 / 10);
  // Comes last because the list has to be laid out with the new font and spacing.
  ProtFill::ResizeProc(ProtFill::kList);
}

}  // namespace

// ---- life cycle ----

void InitModules() {
  // The flag is cleared here and Initialize can only raise it, so this has to run before the
  // window is made.
  StimBase::State.ProtReadOnly = false;
  ModDialogUt::ClearRecord(Dialog);
  // Called directly, although ProtTree::ModuleInit also runs it once: VersionNumber follows
  // MacEnv::CombinedNames and has to be worked out again when that has been settled.
  ProtTree::InitModule();
  ProtFile::InitModule();
  ProtRun::InitModule();
  ProtProcs::InitEvents();
  ProtProcs::InvalidateLast();
}

// Prepares the record, creates the window, then installs procedures and fills lists, and draws at
// the end. Either of the first two steps can fail; it then alerts and returns before any item is
// touched.
bool Initialize() {
  // A read-only setup makes the protocols read-only too; the OR keeps a flag that is already set.
  StimBase::State.ProtReadOnly = StimBase::State.ProtReadOnly || StimBase::State.SetupReadOnly;
  const Setup::SettingsRecord& s = Setup::Settings;
  // A stored font size of 0 or less becomes 10. The vertical position handed on is the top plus
  // the height: a top of 50 and a height of 400 give 450.
  if (!ModDialogUt::InitializeRecord(Dialog, ProtBase::ItemVector, true, true, "Protocol Editor", "Protocol",
                                     s.DialogFont, s.DialogFontSize > 0 ? s.DialogFontSize : 10,
                                     static_cast<int16_t>(ProtFill::kLastItem), s.ProtLeft,
                                     static_cast<int16_t>(s.ProtTop + s.ProtHeight), s.ProtWidth, s.ProtHeight, 900)) {
    Alert::OK("Cannot setup Protocol Dialog");
    return false;
  }
  // The ID-name "B" is also the index of the window-switch entry in FillProcs and the name
  // OwnMacroName gives without combined names, so the three have to agree.
  if (!ModDialog::Initialize(Dialog, 0, &ProtFill::FillDialog, &ProtFill::CreateMenuLists, true, true, s.ProtShow,
                             s.ProtShow, false, "B")) {
    Alert::OK("Cannot initialize Protocol Dialog");
    return false;
  }
  ModDialogUt::SetMaxZoom(Dialog, 53, 50, 620, 460, true, true);
  // Has to precede the updates below, which rely on the installed procedures, values and panes.
  FillProcs();
  ProtFill::FillDragFields();
  ProtFill::UpdateEventLists();
  ShowIfResult();
  ShowRepeatStatus();
  ProtProcs::SetProtocolPool(false);
  // Passes false because the whole window is drawn by ModDialog::Update further down.
  UpdateEvents(false);
  UpdateMacroRecordMode();
  ModDialogUt::CheckAllValues(Dialog);
  EnableQor9Items();
  ModDialog::Update(Dialog);
  // Stores the size the window really has, taken from the rectangle of item 0, in place of the
  // size that was asked for.
  if (DialogItem* frame = It(0)) {
    Setup::Settings.ProtWidth = static_cast<int16_t>(frame->rect.right - frame->rect.left);
    Setup::Settings.ProtHeight = static_cast<int16_t>(frame->rect.bottom - frame->rect.top);
  }
  ModDialog::StoreAndAlert(Dialog, "Protocol");
  return true;
}

// The order matters: the editor is told that the pool is going while its events still exist, then
// the tree is released, then the window, and the editor state is reset last.
void Shutdown() {
  ProtProcs::PoolGoing();
  if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
  // The root lay in the released tree. CheckModification and AppendEvent test this pointer before
  // they set Modified, so it must not keep the old address.
  ProtBase::ProtocolRoot = nullptr;
  // Initialize may have failed or never run, in which case there is no window to shut down.
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  ProtProcs::InitEvents();
}

bool Load(bool ask, bool useDefault) { return ProtProcs::Load(ask, useDefault); }
bool Save() { return ProtProcs::Save(); }
void DoSave() { (void)Save(); }  // every failure is reported by the save itself

bool HideDialog(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

// The tests are ordered: an item that cannot act, a running protocol, items that change nothing, a
// read-only pool, and only then the Modified mark. As the run test precedes the list of harmless
// items, scrolling with 447 to 453 is refused during a run as well.
bool CheckModification(int32_t item) {
  const DialogItem* it = It(item);
  // Refused without a message, as the item is a label, hidden or disabled.
  if (it == nullptr || !it->executable || !it->visible || !it->enabled) return true;
  if (StimBase::State.ProtocolRunning) {
    if (item == ProtFill::kStep || item == ProtFill::kWriteEvents || item == ProtFill::kRelative ||
        item == ProtFill::kLastItem) {
      // Returns before the Modified mark, so using these items during a run does not mark the pool
      // as changed.
      return false;
    }
    TermIO::WriteAlertLine("Cannot run: protocol is already executing. ");
    return true;
  }
  // Items that change nothing in the pool.
  if (item == 1 || (item >= 3 && item <= 24) || item == 26 || item == 34 || item == 40 || item == 41 || item == 54 ||
      item == 176 || item == 201 || (item >= 447 && item <= 453) || item == 458) {
    // Leaving here keeps these items usable in a read-only pool and leaves Modified as it was.
    return false;
  }
  if (StimBase::State.ProtReadOnly) {
    TermIO::WriteAlertLine("Cannot modify read-only protocol.");
    return true;
  }
  // Set before the item's own procedure runs, so the pool counts as modified even if the user then
  // enters the same value or cancels.
  if (ProtBase::ProtocolRoot != nullptr) ProtBase::ProtocolRoot->Modified = true;
  return false;
}

bool BroadcastCall(int32_t message) {
  // A closed window still answers TRUE, as does a message without a case of its own, such as 4.
  if (!Dialog.open) return true;
  switch (message) {
    case 1: ModDialog::Update(Dialog); break;
    case 2: ProtFill::ResetColors(); break;
    case 3:
      // SetListFont goes along as the callback so that the event list gets its own font, not the
      // one of the dialog.
      DialogUt::SetFont(Dialog, &SetListFont);
      ModDialog::Update(Dialog);
      break;
    case 5:
      // Messages 5 and 6 are a pair that differ in the flag for MoveHideIcon; 5 redraws just that
      // item, 6 the whole window.
      if (DialogItem* it = It(ProtFill::kLastItem)) DialogUt::MoveHideIcon(*it, true);
      Redraw(ProtFill::kLastItem);
      break;
    case 6:
      if (DialogItem* it = It(ProtFill::kLastItem)) DialogUt::MoveHideIcon(*it, false);
      ModDialog::Update(Dialog);
      break;
    default: break;
  }
  return true;
}

void EnableQor9Items() {
  // AmplInit calls this through EnableProtocolItems, which can happen while the editor has no
  // window.
  if (!Dialog.open) return;
  if (DialogItem* board = It(80)) board->visible = StimBase::State.MultiBoard;
  // List entries count from 1: with AmplBoards at 2, entries 1 and 2 of item 80 are enabled. The
  // probes in item 78 work the same way.
  for (int32_t i = 1; i <= Setup::Settings.AmplBoards; ++i) ModDialogUt::EnableItemInList(Dialog, 80, i, true);
  for (int32_t i = 1; i <= Setup::Settings.Probes; ++i) ModDialogUt::EnableItemInList(Dialog, 78, i, true);
  ProtProcs::CheckMaxDigBits();
  Redraw(ProtFill::kInsertAfter);
  Redraw(ProtFill::kInsertBefore);
  Redraw(80);
}

// ---- macros and text events ----

bool AppendEvent(uint8_t kind, Strings::CStr text, bool newEvent) {
  using namespace ProtBase;
  // An empty command counts as done and adds nothing; an empty comment goes on and becomes an
  // event.
  if (kind == Command && Strings::Length(text) == 0) return true;
  if (kind != Comment && kind != Beep && kind != Command) {
    Alert::OK("This event kind is not implemented.");
    return false;
  }
  // A cut macro line would run another command: an over-long macro text is
  // refused, not stored cut. A comment is stored cut to the field, and a
  // Beep keeps no text at all.
  if (kind == Command && Strings::Length(text) > TextSize - 1) {
    // The notice quotes the first 40 characters, enough to recognise the refused line.
    TermIO::WriteAlertLine(Strings::CStr::Of("Text longer than " + std::to_string(TextSize - 1) +
                                             " characters not appended: " + Strings::ToStd(text).substr(0, 40) +
                                             "..."));
    return false;
  }
  EventRecord* target = nullptr;
  const EventRecord* current = ProtProcs::EventAt(CurrentEvent);
  // An empty current command is filled rather than left as a blank line before a new one. It needs
  // both kinds to be Command; a comment or Beep is inserted as a new event.
  if (!newEvent && current != nullptr && current->Kind == Command && kind == Command &&
      current->Params.Text.Text1[0] == 0) {
    target = ProtProcs::EventAt(CurrentEvent);
  } else {
    int32_t position = 0;
    bool wasEmpty = false;
    // InsertItem runs only when InsertionAllowed agrees, so a refusal leaves the protocol as it
    // was.
    if (!ProtProcs::InsertionAllowed(kind, true) || !ProtProcs::InsertItem(kind, true, position, wasEmpty)) {
      return false;
    }
    // InsertItem reports a position one above the new event: 5 means that the new event is number
    // 4.
    target = ProtProcs::EventAt(position - 1);
  }
  // Text1 may be written only in an event of the expected kind, because Params holds other fields
  // for other kinds.
  if (target == nullptr || target->Kind != kind) return false;
  if (kind == Command || kind == Comment) {
    if (ProtocolRoot != nullptr) ProtocolRoot->Modified = true;
    Strings::Assign(target->Params.Text.Text1, text);
  }
  UpdateEvents(true);
  return true;
}

namespace {
// The recorder names a window as macro lines do: by its dialog name with
// combined names, else by its ID-name.
const char* OwnMacroName() { return MacEnv::CombinedNames ? Dialog.name : Dialog.idName; }
}  // namespace

bool IsRelativeMode() { return ModDialogTools::RelativeChange || ModDialogTools::WasRelativeChange; }

// Starts or stops recording according to the switch. In the two refused cases the recorder is not
// touched, and the relative toggle is still brought into line below.
void SetMacroRecordMode() {
  if (StimBase::State.ProtReadOnly) {
    TermIO::WriteAlertLine("Cannot modify read-only protocol.");
  } else if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot record a macro while executing a protocol !");
  } else {
    const DialogItem* it = It(ProtFill::kRecordMacro);
    // The switch's own value is the wanted state; a missing item or value means off.
    const bool on = it != nullptr && it->value != nullptr && *static_cast<const bool*>(it->value);
    // AddMacroText receives the recorded steps, and IsRecording recognises this editor by that
    // same address, so both places have to name one procedure.
    MacrosTools::SetRecordMode(on, &AddMacroText, &ResetMacroRecordMode, &UpdateRelative,
                               Strings::CStr(OwnMacroName(), 80), ProtFill::kRecordMacro);
  }
  // Follows the recorder's actual state, not `on`, since the request may have been refused above.
  if (DialogItem* toggle = It(ProtFill::kToggleRelative)) toggle->enabled = ModDialog::RecordingActive;
  Redraw(ProtFill::kToggleRelative);
}

void UpdateMacroRecordMode() {
  if (!Dialog.open) return;
  DialogItem* it = It(ProtFill::kRecordMacro);
  if (it == nullptr) return;
  // The recorder's state overrides the switch, so a click that was refused does not leave it
  // showing the wrong state.
  if (it->value != nullptr) *static_cast<bool*>(it->value) = ModDialog::RecordingActive;
  Strings::Assign(it->text, ModDialog::RecordingActive ? Strings::CStr("Stop Recording") : Strings::CStr("Record Macros"));
}

void ResetMacroRecordMode() {
  UpdateMacroRecordMode();
  Redraw(ProtFill::kRecordMacro);
  Redraw(ProtFill::kToggleRelative);
}

// Ends a recording from outside the switch. The reset comes after SetRecordMode because it shows
// RecordingActive, which has to be off by then.
void StopMacroRecordMode() {
  if (!ModDialog::RecordingActive) return;
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", -1);
  TermIO::WriteLine("Recording macros aborted. ");
  ResetMacroRecordMode();
}

// Turns a recorded step into a Command event. TRUE means that AppendEvent accepted the line; a
// step without text, or one that is refused, gives FALSE.
bool AddMacroText(DialogTypes::MacroItem& step) {
  if (!ModDialog::RecordingActive) return false;
  // A click on this window's own relative toggle is a step too and needs special treatment; the
  // name is compared in the form used for macro lines.
  const bool relativeSwitch =
      Strings::Equal(Strings::CStr(step.name), Strings::CStr(OwnMacroName(), 80)) && step.item == ProtFill::kToggleRelative;
  if (relativeSwitch) {
    // With relative mode off there is nothing to record for the toggle.
    if (!IsRelativeMode()) return false;
    // Recorded as kRelative because the toggle could not be replayed: ToggleRelative acts only
    // while recording, and CheckModification lets kRelative through during a run but not the
    // toggle.
    step.item = ProtFill::kRelative;
  }
  char text[256] = {};
  bool result = false;
  if (MacrosTools::MacroItemToText(step, text) && text[0] != 0) {
    TermIO::WriteLine(text);
    std::string line = text;
    // Leading blanks are dropped for the event, though the Notebook line keeps them: "  abc" is
    // stored as "abc". Text of blanks alone becomes empty, which AppendEvent accepts without
    // adding an event.
    line.erase(0, line.find_first_not_of(' '));
    // A step the protocol cannot take is refused by AppendEvent with its own
    // Notebook line; it is not counted as recorded.
    result = AppendEvent(ProtBase::Command, Strings::CStr::Of(line), false);
  }
  // Both flags are cleared, even if the step was refused, because IsRelativeMode stays TRUE while
  // either is set.
  if (relativeSwitch && IsRelativeMode()) {
    ModDialogTools::RelativeChange = false;
    ModDialogTools::WasRelativeChange = false;
  }
  return result;
}

// Flips the first flag and clears the second, so that after switching off no leftover keeps
// IsRelativeMode TRUE.
void ToggleRelative() {
  if (!ModDialog::RecordingActive) return;
  ModDialogTools::RelativeChange = !ModDialogTools::RelativeChange;
  ModDialogTools::WasRelativeChange = false;
}

void UpdateRelativeMode() {
  DialogItem* it = It(ProtFill::kToggleRelative);
  if (it != nullptr && it->value != nullptr) *static_cast<bool*>(it->value) = IsRelativeMode();
}

// Redraws only when the shown value differs from the actual mode. The value is not stored here;
// UpdateRelativeMode, the item's update procedure, does that.
void UpdateRelative() {
  if (!Dialog.open) return;
  DialogItem* it = It(ProtFill::kToggleRelative);
  if (it == nullptr || it->value == nullptr) return;
  if (*static_cast<const bool*>(it->value) != IsRelativeMode()) {
    it->enabled = ModDialog::RecordingActive;
    Redraw(ProtFill::kToggleRelative);
  }
}

// RecordingActive alone would also be TRUE for a recording that sends its steps elsewhere, hence
// the comparison of the receiving procedure.
bool IsRecording() { return ModDialog::RecordingActive && MacrosTools::RecordNotifyProc == &AddMacroText; }

int32_t MacroBlinks = 0;

// Counts before the window test, so the counter goes on even while the window is closed.
void InvertMacroRecord() {
  ++MacroBlinks;
  if (Dialog.open && It(ProtFill::kRecordMacro) != nullptr) ModDialog::InvertItem(Dialog, ProtFill::kRecordMacro);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so an initialisation chain that leads back here returns at once
  // instead of recursing.
  done = true;
  ProtProcs::ModuleInit();
  ProtFill::ModuleInit();
  // A start-up or change of amplifier brings the boards, probes and digital
  // bits of the event lists up to date.
  AmplInit::EnableProtocolItems = &EnableQor9Items;
  // A pool parameter renamed in the template editor renames the SetPgf
  // pane's parameter entry.
  PgfDialog::SetParamNamesProc(&ProtFill::UpdatePgfParamList);
}

}  // namespace ProtDialog
