// ControlDialog: the Control window's sequence and protocol rows, the fixed
// protocol buttons, protocol starts by number and name, non-blocking
// protocols and the macro files appended as protocols (see ControlDialog.h).
#include <algorithm>
#include <string>

#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/IOBytes.h"
#include "config/Setup.h"
#include "protocols/ProtMacros.h"
#include "protocols/ProtRun.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/TermIO.h"

namespace ControlDialog {

using namespace DialogTypes;
using ProtBase::EventRecord;
using ProtBase::ProtocolRecord;

namespace {

// The shown values of the rows' switches and index fields.
bool pgLit[RowButtons] = {};
bool prLit[RowButtons] = {};
// The elements of these arrays are the values behind the switches: `FillPoolProcs` stores their
// addresses in the dialog items, so they have to keep their place for as long as the window
// exists. Slot k of the fixed buttons uses element k - 1.
bool fixedLit[MaxFixedProtocols] = {};
// Pool numbers counted from 1, not positions within the visible page. While a number is being
// dragged the field's own value stands; otherwise the update procedures overwrite it with scroll
// offset plus active index.
int32_t pgfIndexShown = 1;
int32_t protIndexShown = 1;

DialogItem* It(int32_t n) { return ItemOf(Dialog, n); }
// FALSE without a window and for an item of unknown kind. The helpers below test this before they
// follow the item pointer, which lets callers name items that the current layout does not have.
bool Defined(int32_t n) {
  const DialogItem* item = Built() ? It(n) : nullptr;
  return item != nullptr && item->kind != KindNotKnown;
}
void Redraw(int32_t n) {
  if (Defined(n)) ModDialog::UpdateItem(Dialog, n);
}
// Changes the stored text and draws nothing; a caller that wants the change on screen follows it
// with `Redraw`.
void SetTitle(int32_t n, Strings::CStr text) {
  if (Defined(n)) Strings::Assign(It(n)->text, text);
}
void SetNumber(int32_t n, int32_t value) {
  char digits[16] = {};
  Decode::Integer(value, digits, 0);
  SetTitle(n, digits);
}

// The clamp keeps a setting outside 0 .. 39 from running past `fixedLit` and past the slot table
// in `UpdateProtocolPool`.
int32_t FixedCount() { return std::clamp<int32_t>(Setup::Settings.FixedProtocols, 0, MaxFixedProtocols); }

// The item the user operated.
int32_t ActiveItem() {
  const int32_t item = ModDialog::GetActiveItem(Dialog);
  return item != 0 ? item : ModDialog::LastSelectedItem;
}

void Refuse() { ModDialog::RestoreLastValue(Dialog); }

// Without a pool the count is 0, so loops over the protocols do not run and `PoolProtocol` answers
// null for every number.
int32_t ProtocolCount() {
  return ProtBase::ProtocolRoot != nullptr ? Tree::Entries(ProtBase::ProtocolRoot) : 0;
}
// Numbers count from 1. The pointer refers to the record in the tree, so writing through it (as
// the slot code does with `Position`) changes the pool itself.
ProtocolRecord* PoolProtocol(int32_t n) {
  if (n < 1 || n > ProtocolCount()) return nullptr;
  return static_cast<ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
}

std::string Quoted(Strings::CStr text) {
  std::string quoted(1, '"');
  quoted += Strings::ToStd(text);
  quoted += '"';
  return quoted;
}

// ---- starting from the window -------------------------------------------------

// The refusals of a series start while something runs; TRUE when refused.
bool SeriesRefused() {
  // The alert line is written here, so callers add no message of their own. When a protocol runs
  // and acquires at the same time, the protocol message is the one given.
  if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot start a Series while executing a protocol!");
    return true;
  }
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot start a Series while acquiring one!");
    return true;
  }
  return false;
}

// Protocol index + offset of the pool as a blocking protocol.
bool BlockingStart(int32_t index, int32_t offset, Strings::Str message) {
  // The message is emptied first, so text in it after the call belongs to a refusal of this call.
  Strings::Clear(message);
  if (StimBase::AmplOnly) {
    Strings::Assign(message, "Executing protocols not supported.");
    return false;
  }
  if (StimBase::State.Acquiring) {
    Strings::Assign(message, "Cannot execute a new protocol while acquiring!");
    return false;
  }
  if (StimBase::State.ProtocolRunning) {
    Strings::Assign(message, "Cannot execute a new protocol while executing one!");
    return false;
  }
  // The protocol wanted is number index + offset. A row switch passes its place on the page and
  // the scroll offset, say 3 and 6 for protocol 9; the index field and the lookups by name pass 9
  // and 0.
  ProtProcs::SetProtocolByIndex(index, offset);
  // The pool must hold the protocol asked for: an empty pool leaves the
  // editor's position as it was, and there is nothing to start.
  ProtocolRecord* wanted = PoolProtocol(index + offset);
  // Selecting may leave another protocol current, and starting that one would run the wrong
  // commands. So the number must exist, its record must be the current one and the position must
  // add up to it. Asking for 9 in a pool of 8 ends here, because `PoolProtocol(9)` is null.
  if (wanted == nullptr || ProtBase::Protocol != wanted ||
      ProtBase::ActiveProtIndex + ProtBase::ProtScrollOffset != index + offset) {
    Strings::Assign(message, "Protocol not found.");
    return false;
  }
  // Refreshed before the start, so that the row and the fixed buttons already show the new
  // selection when the protocol begins.
  UpdateProtocolPool(true);
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  // TRUE says that the protocol was selected and handed to `StartProtocol`; it carries nothing
  // about how the run went.
  return true;
}

void StartFromWindow(int32_t index, int32_t offset) {
  char message[128] = {};
  if (!BlockingStart(index, offset, message)) {
    TermIO::WriteAlertLine(message);
    Refuse();
  }
}

// ---- item procedures ------------------------------------------------------------

void DoSequenceButton() {
  const int32_t item = ActiveItem();
  if (item < kPgFirst || item >= kPgFirst + 2 * RowButtons) return;
  // Switches and number labels alternate, so two item numbers make one place in the row. With item
  // 21 and scroll offset 6, (21 - 17) / 2 + 1 is 3 and the sequence is number 9.
  const int32_t n = PgfBase::SeqScrollOffset + (item - kPgFirst) / 2 + 1;
  // FALSE means that no sequence was chosen. Filling the row again sets the lit switch from the
  // active index, so the switch clicked does not stay lit for a sequence that is not current.
  if (!ExecSequence(n)) {
    Refuse();
    FillSequenceRow(true);
  }
}

// The index fields take a number by a drag or typed in (a double click
// opens them for typing; Return starts the number typed, also the one
// shown). Nothing starts during a drag, only at its release; and a press
// released without moving the pointer changed nothing and starts nothing:
// so the first click of that double click, however the clicks reach the
// window, does not start the sequence or protocol shown.
bool IndexNotEntered() {
  return ModDialog::GetSelectionMode() == 1 || ModDialogDrag::EndingWithoutMotion();
}

void DoSequenceIndex() {
  if (IndexNotEntered()) return;
  if (SeriesRefused()) {
    Refuse();
    return;
  }
  // Done before the lookup, so that the sequence is fetched after the replay display has been
  // dealt with.
  PgfDialog::CloseIfShowReplay();
  const int32_t n = pgfIndexShown;
  StimulationRecord* sequence = PgfDialog::GetIndexedSequence(n);
  if (sequence != nullptr) {
    // Brings the row to the chosen sequence before the series starts. It does nothing when that
    // sequence is already the current one; the start below follows in both cases.
    UpdateSeqPool(sequence);
    (void)ProtRun::StartSeq(sequence, false, true);  // StartSeq says why a series cannot start
  } else {
    TermIO::WriteAlertLine(Strings::CStr::Of("Sequence[" + std::to_string(n) + "] not found."));
  }
}

void ShowSequenceIndex() {
  // Outside a drag the field follows the pool position: offset 6 and active index 3 show 9. During
  // a drag the update is skipped, as it would replace the number the user is just setting.
  if (ModDialog::GetSelectionMode() != 1) pgfIndexShown = PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex;
}

// The scroll procedure moves the pool's offset or active index; the row keeps no copy of them and
// has to be filled again afterwards to show the new page.
void SequencePage(void (*scroll)()) {
  PgfDialog::CloseIfShowReplay();
  scroll();
  FillSequenceRow(true);
}
void DoPgfBegin() { SequencePage(&PgfProcs::DoBeginSeqScroll); }
void DoPgfPageLeft() { SequencePage(&PgfProcs::DoLeftSeqScroll); }
void DoPgfPageRight() { SequencePage(&PgfProcs::DoRightSeqScroll); }
void DoPgfEnd() { SequencePage(&PgfProcs::DoEndSeqScroll); }

void DoProtocolButton() {
  const int32_t item = ActiveItem();
  if (item < kPrFirst || item >= kPrFirst + 2 * RowButtons) return;
  // The place on the page, 1 .. 6, from the same item arithmetic as in the sequence row. Here it
  // stays separate from the scroll offset, because `BlockingStart` takes the two apart.
  const int32_t k = (item - kPrFirst) / 2 + 1;
  if (PoolProtocol(ProtBase::ProtScrollOffset + k) != nullptr) {
    StartFromWindow(k, ProtBase::ProtScrollOffset);
  } else {
    // A switch without a protocol behind it is put back without a message.
    Refuse();
  }
  // Runs after a start and after a refusal alike: the lit switch is computed from the active
  // index, not from the click.
  UpdateProtocolPool(true);
}

void DoProtocolIndex() {
  if (IndexNotEntered()) return;
  // The field holds a number of the whole pool, hence the offset 0. Numbers beyond the pool are
  // turned down in `BlockingStart`.
  StartFromWindow(protIndexShown, 0);
}

void ShowProtocolIndex() {
  if (ModDialog::GetSelectionMode() != 1) protIndexShown = ProtBase::ProtScrollOffset + ProtBase::ActiveProtIndex;
}

void ProtocolPage(void (*scroll)()) {
  scroll();
  UpdateProtocolPool(true);
}
void DoProtBegin() { ProtocolPage(&ProtProcs::DoBeginProtScroll); }
void DoProtPageLeft() { ProtocolPage(&ProtProcs::DoLeftProtScroll); }
void DoProtPageRight() { ProtocolPage(&ProtProcs::DoRightProtScroll); }
void DoProtEnd() { ProtocolPage(&ProtProcs::DoEndProtScroll); }

void DoFixedButton() {
  const int32_t item = ActiveItem();
  const int32_t slot = item - kFixedFirst + 1;
  if (slot < 1 || slot > FixedCount() || !Defined(item)) return;
  // The title is copied because a successful `BlockingStart` refreshes the protocol pool, which
  // clears and rewrites the titles of the fixed buttons. The comparison after the start needs the
  // name that was clicked.
  char name[ProtBase::NameSize] = {};
  Strings::Assign(name, It(item)->text);
  if (name[0] != 0) {
    int32_t index = 0;
    if (ProtProcs::FindProtocolByName(name, index, 2)) {
      char message[128] = {};
      if (!BlockingStart(index, 0, message)) TermIO::WriteAlertLine(message);
    }
  }
  // The click's own value is replaced by the real state: lit when the current protocol has the
  // name of this button. An empty slot, an unknown name or a refused start of another protocol
  // leaves it dark.
  fixedLit[slot - 1] =
      name[0] != 0 && ProtBase::Protocol != nullptr && Strings::Equal(ProtBase::Protocol->Name, name);
  Redraw(item);
}

void Bind(int32_t item, void* value, uint8_t valueKind, NoArgProc execute, NoArgProc update) {
  if (!Defined(item)) return;
  ModDialogUt::FillProcField(Dialog, item, value, execute, update);
  // Items bound without a value, such as the paging buttons, keep the value kind they have; the
  // kind passed for them has no effect.
  if (value != nullptr) It(item)->valueKind = valueKind;
}

void BindIndex(int32_t item, int32_t* value, NoArgProc execute, NoArgProc update) {
  if (!Defined(item)) return;
  Bind(item, value, ValueInt32, execute, update);
  ModDialogUt::FillDragField(Dialog, item, "", 0, ValueInt32, 4, 0, 1, 1, 2147483647, 1, false, 0);
  It(item)->executeOnEntry = true;
}

}  // namespace

// Works on the items of the existing window, so it has to run again after the window is rebuilt.
// Items that the layout lacks are skipped one by one.
void FillPoolProcs() {
  for (int32_t k = 0; k < RowButtons; ++k) {
    Bind(kPgFirst + 2 * k, &pgLit[k], ValueBool, &DoSequenceButton, nullptr);
    Bind(kPrFirst + 2 * k, &prLit[k], ValueBool, &DoProtocolButton, nullptr);
  }
  BindIndex(kPgfIndex, &pgfIndexShown, &DoSequenceIndex, &ShowSequenceIndex);
  BindIndex(kProtIndex, &protIndexShown, &DoProtocolIndex, &ShowProtocolIndex);
  Bind(kPgfBegin, nullptr, ValueBool, &DoPgfBegin, nullptr);
  Bind(kPgfPageLeft, nullptr, ValueBool, &DoPgfPageLeft, nullptr);
  Bind(kPgfPageRight, nullptr, ValueBool, &DoPgfPageRight, nullptr);
  Bind(kPgfEnd, nullptr, ValueBool, &DoPgfEnd, nullptr);
  Bind(kProtBegin, nullptr, ValueBool, &DoProtBegin, nullptr);
  Bind(kProtPageLeft, nullptr, ValueBool, &DoProtPageLeft, nullptr);
  Bind(kProtPageRight, nullptr, ValueBool, &DoProtPageRight, nullptr);
  Bind(kProtEnd, nullptr, ValueBool, &DoProtEnd, nullptr);
  for (int32_t item : {kPgfBegin, kPgfPageLeft, kProtBegin, kProtPageLeft}) {
    if (Defined(item)) It(item)->drawProc = &DialogUt::LeftArrow;
  }
  for (int32_t item : {kPgfPageRight, kPgfEnd, kProtPageRight, kProtEnd}) {
    if (Defined(item)) It(item)->drawProc = &DialogUt::RightArrow;
  }
  // Buttons above the configured count get no procedure here, and `DoFixedButton` tests the same
  // limit again.
  for (int32_t k = 0; k < FixedCount(); ++k) {
    Bind(kFixedFirst + k, &fixedLit[k], ValueBool, &DoFixedButton, nullptr);
  }
  Bind(kFixedAssign, nullptr, ValueBool, &AssignProtocol, nullptr);
}

// ---- sequence row ----------------------------------------------------------------------

void FillSequenceRow(bool draw) {
  if (!Built()) return;
  // The first switch stands for the row: a layout without it has no sequence row to fill, but the
  // views and the list below are still brought up to date.
  if (Defined(kPgFirst)) {
    const bool analysis = StimBase::State.AnalysisEdition;
    for (int32_t k = 1; k <= RowButtons; ++k) {
      const int32_t n = PgfBase::SeqScrollOffset + k;
      const StimulationRecord* sequence = PgfDialog::GetIndexedSequence(n);
      const int32_t button = kPgFirst + 2 * (k - 1);
      SetTitle(button, sequence != nullptr ? Strings::CStr(sequence->EntryName) : Strings::CStr(""));
      // An empty place stays enabled, a sequence whose `Checking` is false is disabled, and the
      // analysis edition disables the whole row.
      It(button)->enabled = !analysis && (sequence == nullptr || sequence->Checking);
      // `ActiveSeqIndex` counts within the page. With offset 6 and active index 3 the third switch
      // is lit and its label reads 9.
      pgLit[k - 1] = k == PgfBase::ActiveSeqIndex;
      SetNumber(button + 1, n);
      if (draw) {
        Redraw(button);
        Redraw(button + 1);
      }
    }
  }
  if (draw) {
    PgfBase::UpdateAll();
    Redraw(kPgfIndex);
  }
  // Refreshed also when nothing is drawn, so this list does not depend on `draw`.
  ProtFill::UpdatePgfList();
}

void UpdatePGFPool() { FillSequenceRow(true); }

bool ExecSequence(int32_t n) {
  if (SeriesRefused()) return false;
  PgfDialog::CloseIfShowReplay();
  // The position is noted before the selection changes it. The row is filled in any case, but
  // drawn just when the page or the active place has moved.
  const int32_t offset = PgfBase::SeqScrollOffset;
  const int32_t active = PgfBase::ActiveSeqIndex;
  if (!PgfProcs::SetPoolSequence(n, false, false)) return false;
  FillSequenceRow(offset != PgfBase::SeqScrollOffset || active != PgfBase::ActiveSeqIndex);
  // the series was chosen: StartSeq says why it cannot start
  (void)ProtRun::StartSeq(PgfDialog::GetCurrentSequence(), false, true);
  // TRUE means that the sequence was made current, even if `StartSeq` then declined.
  // `DoSequenceButton` relies on this and restores the old value only when nothing was chosen.
  return true;
}

void UpdateSeqPool(const StimulationRecord* sequence) {
  if (sequence == nullptr || PgfBase::PgfPoolRoot == nullptr || sequence == PgfDialog::GetCurrentSequence()) return;
  // A sequence can belong to another tree; its entry number would then say nothing about a place
  // in the pool.
  if (Tree::GetParent(sequence) != PgfBase::PgfPoolRoot) return;
  PgfProcs::CheckScrollOffset(Tree::GetEntry(sequence));
  FillSequenceRow(true);
}

void DoBeginSeqScroll() { SequencePage(&PgfProcs::DoBeginSeqScroll); }

// ---- protocol row and fixed protocols ----------------------------------------------------

void UpdateProtocolPool(bool draw) {
  if (!Built()) return;
  if (Defined(kPrFirst)) {
    for (int32_t k = 1; k <= RowButtons; ++k) {
      const int32_t n = ProtBase::ProtScrollOffset + k;
      const ProtocolRecord* p = PoolProtocol(n);
      const int32_t button = kPrFirst + 2 * (k - 1);
      // "Prot-1" appears as a placeholder in the first place when the pool is empty; other places
      // without a protocol stay blank.
      SetTitle(button, p != nullptr ? Strings::CStr(p->Name) : Strings::CStr::Z(n == 1 ? "Prot-1" : ""));
      prLit[k - 1] = k == ProtBase::ActiveProtIndex;
      SetNumber(button + 1, n);
      if (draw) {
        Redraw(button);
        Redraw(button + 1);
      }
    }
    if (draw) Redraw(kProtIndex);
  }
  // Slots are settled in two passes. Take three slots and protocols A, B, C, D with positions 2,
  // 2, 0 and 7: A keeps 2, B and D are reset to 0; then B gets 1 and C gets 3, while D finds no
  // slot and stays at 0 without a button.
  const int32_t fixed = FixedCount();
  // Indexed by slot number from 1; element 0 is unused. The pointers refer to records the pool
  // owns.
  ProtocolRecord* slots[MaxFixedProtocols + 1] = {};
  for (int32_t k = 1; k <= fixed; ++k) {
    // Cleared first, so a slot that no protocol takes any more does not keep an old name.
    SetTitle(kFixedFirst + k - 1, "");
    fixedLit[k - 1] = false;
  }
  const int32_t count = ProtocolCount();
  // Protocols keep the slots they hold, the first in pool order winning.
  for (int32_t i = 1; i <= count; ++i) {
    ProtocolRecord* p = PoolProtocol(i);
    if (p->Position >= 1 && p->Position <= fixed && slots[p->Position] == nullptr) {
      slots[p->Position] = p;
    } else {
      p->Position = 0;
    }
  }
  // The others fill the empty slots in pool order.
  int32_t free = 1;
  // `free` only moves forward, which is enough because no slot is given up during this pass.
  for (int32_t i = 1; i <= count; ++i) {
    ProtocolRecord* p = PoolProtocol(i);
    // After the first pass a position other than 0 is a valid slot held by this very protocol.
    if (p->Position != 0) continue;
    while (free <= fixed && slots[free] != nullptr) ++free;
    if (free > fixed) break;
    slots[free] = p;
    p->Position = free;
  }
  for (int32_t k = 1; k <= fixed; ++k) {
    if (slots[k] == nullptr) continue;
    SetTitle(kFixedFirst + k - 1, slots[k]->Name);
    // Compares records, not names, so the lit button is the one of the current protocol itself.
    fixedLit[k - 1] = slots[k] == ProtBase::Protocol;
  }
  if (draw) {
    for (int32_t k = 1; k <= fixed; ++k) Redraw(kFixedFirst + k - 1);
  }
}

void AssignProtocol() {
  const int32_t fixed = FixedCount();
  const std::string range = std::to_string(fixed);
  const int32_t k = Alert::Number(Strings::CStr::Of("Index of Fixed Protocol [1.." + range + "]:"), 0);
  if (k < 1 || k > fixed) return;
  char name[ProtBase::NameSize] = {};
  // The editor opens with the name the slot shows now, which is empty for a free slot.
  if (Defined(kFixedFirst + k - 1)) Strings::Assign(name, It(kFixedFirst + k - 1)->text);
  if (!Alert::EditString(Strings::CStr::Of("Name of Fixed Protocol [" + std::to_string(k) + "]:"), name)) return;
  int32_t index = 0;
  if (!ProtProcs::FindProtocolByName(name, index, 2)) return;
  ProtocolRecord* found = PoolProtocol(index);
  if (found == nullptr || found->Position == k) return;
  // The old holder must give up the slot before the refresh, where the first in pool order wins:
  // an earlier protocol still at k would push `found` out again. With two slots, A at 1 and B at
  // 2, assigning B to 1 resets A, and the refresh moves A to the vacated 2, if no other protocol
  // without a slot precedes it.
  for (int32_t i = 1; i <= ProtocolCount(); ++i) {
    if (PoolProtocol(i)->Position == k) PoolProtocol(i)->Position = 0;
  }
  found->Position = k;
  // The positions are part of the protocol records, so the pool is marked as changed.
  ProtBase::ProtocolRoot->Modified = true;
  UpdateProtocolPool(true);
}

// ---- running protocols -----------------------------------------------------------------------

bool ExecProtocol(int32_t n, Strings::Str message) { return BlockingStart(n, 0, message); }

bool RunProtocolbyName(Strings::CStr name) {
  if (Strings::Length(name) == 0) return true;
  int32_t index = 0;
  // An unknown name gives FALSE with no alert from here; a refused start below does show its
  // reason.
  if (!ProtProcs::FindProtocolByName(name, index, 1)) return false;
  char message[128] = {};
  if (!ExecProtocol(index, message)) {
    Alert::OK(message);
    return false;
  }
  return true;
}

bool IsNonblockingProtocol(const ProtocolRecord* protocol) {
  // No protocol, a protocol without events and one whose blocking events are all inactive count as
  // non-blocking, since nothing in them would block.
  if (protocol == nullptr) return true;
  for (int32_t i = 1; i <= Tree::Entries(protocol); ++i) {
    const auto* e = static_cast<const EventRecord*>(Tree::Get(protocol, i));
    if (!e->Inactive && ProtRun::IsBlockingEvent(e)) return false;
  }
  return true;
}

bool RunNonblockingProtocol(ProtocolRecord* protocol, Strings::CStr text, bool flag, Strings::Str message) {
  if (protocol == nullptr) return true;
  // Only the protocol current in the editor moves the editor's position: to the event that failed,
  // or to the end after a full run.
  const bool shown = protocol == ProtBase::Protocol;
  for (int32_t i = 1; i <= Tree::Entries(protocol); ++i) {
    auto* e = static_cast<EventRecord*>(Tree::Get(protocol, i));
    if (e->Inactive) continue;
    // Events run in order and the first failure ends the run. What earlier events did is not
    // undone.
    if (!ProtRun::Process_NonBlocking_Event(protocol, e, text, flag, message)) {
      if (shown) ProtProcs::DoScroll(i);
      return false;
    }
  }
  if (shown) ProtProcs::DoEnd();
  return true;
}

bool RunNonblockingProtocolbyName(Strings::CStr name, Strings::CStr text, bool flag, Strings::Str message) {
  if (Strings::Length(name) == 0) return true;
  int32_t index = 0;
  ProtocolRecord* p = ProtProcs::FindProtocolByName(name, index, 1) ? PoolProtocol(index) : nullptr;
  if (p == nullptr) {
    // Both refusals begin with the caller's text, so the message tells where the call came from.
    Strings::Assign(message, text);
    Strings::Concat(message, Strings::CStr::Of("Protocol not found: " + Quoted(name) + "."));
    return false;
  }
  // Tested for the whole protocol before its first event, so that a blocking event further down
  // cannot leave it half executed.
  if (!IsNonblockingProtocol(p)) {
    Strings::Assign(message, text);
    Strings::Concat(message, Strings::CStr::Of("Not a \"Non-blocking\" protocol: " + Quoted(name) + "."));
    return false;
  }
  return RunNonblockingProtocol(p, text, flag, message);
}

// ---- macro files ---------------------------------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The protocol name of a macro header line; FALSE (after an alert) when
// the line cannot be read.
bool HeaderName(const char* line, Strings::Str name) {
  // Header lines carry their index from the third character on, which is also where
  // `ReadMacroFile` looks for a digit. From "  3: Test ; note" the 3 is read, the colon and blanks
  // are skipped, the text ends at the semicolon and loses its trailing blank: "Test". The index
  // must be readable but is not used further; protocols follow in file order.
  int32_t pos = 2;
  int32_t index = 0;
  if (!EncodeNext::Integer(Strings::CStr::Z(line), pos, index)) {
    Alert::OK("Error converting macro index!");
    return false;
  }
  while (line[pos] == ' ' || line[pos] == ':' || line[pos] == '\t') ++pos;
  std::string text;
  while (line[pos] != 0 && line[pos] != ';') text += line[pos++];
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // A longer name is cut, leaving one character for the terminating zero.
  Strings::Assign(name, Strings::CStr::Of(text.substr(0, ProtBase::NameSize - 1)));
  if (Strings::Length(name) == 0) {
    Alert::OK("Macro name is empty!");
    return false;
  }
  return true;
}

// Makes the name unique with a last digit 1 .. 9; FALSE (after an alert)
// when none of them is.
bool UniqueName(Strings::Str name) {
  if (ProtProcs::NameIsUnique(name, nullptr)) return true;
  // Leaves room for the digit and the terminating zero. Each try starts from this same base: with
  // "Test" and "Test1" taken the result is "Test2", not "Test12".
  std::string base = Strings::ToStd(name).substr(0, ProtBase::NameSize - 2);
  for (char digit = '1'; digit <= '9'; ++digit) {
    Strings::Assign(name, Strings::CStr::Of(base + digit));
    if (ProtBase::ProtocolRoot != nullptr) ProtBase::ProtocolRoot->Modified = true;
    if (ProtProcs::NameIsUnique(name, nullptr)) return true;
  }
  Alert::OK("Name generation failed!");
  return false;
}

// One event line; FALSE (after an alert) when the event cannot be made.
bool AppendLine(char (&line)[256], bool convert, int32_t& incorrect) {
  // A line remains a command unless a case below changes it. The replacement of names, the length
  // limit and the macro check concern commands alone.
  uint8_t kind = ProtBase::Command;
  if (std::string(line).find("Bell", 1) != std::string::npos) {
    kind = ProtBase::Beep;
  } else if (line[0] == ';') {
    kind = ProtBase::Comment;
  } else if (convert) {
    // Done before the length test, because the converted line is what would be stored.
    MacrosTools::ReplaceNameByID(line);
  }
  // A macro line longer than an event text is not stored cut (it would run
  // another command): the editor refuses it with its own Notebook line, and
  // the file goes on with the next line.
  if (kind == ProtBase::Command && Strings::Length(Strings::CStr(line)) > ProtBase::TextSize - 1) {
    (void)ProtDialog::AppendEvent(kind, Strings::CStr(line), true);  // refused, with its Notebook line
    // The line is skipped, not counted as incorrect, and reading continues.
    return true;
  }
  EventRecord* e = ProtDialog::AppendEvent(kind, Strings::CStr(line), true) ? ProtBase::Event : nullptr;
  // The kind is compared as well, so that the text below is read from an event of the kind asked
  // for.
  if (e == nullptr || e->Kind != kind) {
    Alert::OK("New event could not be allocated.");
    return false;
  }
  // A command whose target is not found is kept in the protocol, marked with a leading "#", and
  // counted for the final alert. Reading goes on, so one bad line does not cost the rest of the
  // file.
  if (kind == ProtBase::Command && !ProtMacros::CheckMacroText(e->Params.Text.Text1)) {
    char marked[ProtBase::TextSize] = "#";
    Strings::Concat(marked, e->Params.Text.Text1);
    Strings::Assign(e->Params.Text.Text1, marked);
    ++incorrect;
    const ProtocolRecord* p = ProtBase::Protocol;
    TermIO::WriteLine(Strings::CStr::Of(" ## Error in protocol " + Strings::ToStd(p->Name) + "[" +
                                        std::to_string(Tree::GetEntry(e)) + "]: target item not found: \"" +
                                        std::string(line) + "\". ## "));
  }
  return true;
}

}  // namespace

int32_t ReadMacroFile(Strings::CStr path) {
  IOBase::ByteFile file;
  char line[256] = {};
  bool convert = false;
  if (!MacrosTools::LoadMacroHeader(path, MacrosTools::MacrosVersion, true, true, line, convert, file)) return 0;
  int32_t incorrect = 0;
  bool stopped = false;
  for (;;) {
    // Set anew on every pass, since `ReadLine` changes it: the room for text goes in, leaving the
    // last byte of the buffer for the zero, and the length read comes out.
    int32_t count = 255;
    // Without clearing, a line of one character would leave the previous line's third character in
    // place, and the header test below could take it for an index.
    std::fill(std::begin(line), std::end(line), '\0');
    if (!IOBytes::ReadLine(file, count, line)) break;
    line[std::clamp<int32_t>(count, 0, 255)] = 0;
    if (line[0] == 0) continue;
    // The semicolon test keeps a comment such as ";12" from being taken for a header because of
    // its third character.
    if (IsDigit(line[2]) && line[0] != ';') {
      char name[ProtBase::NameSize] = {};
      // The name is settled before a protocol is allocated, so a bad header does not leave an
      // unnamed protocol in the pool.
      if (!HeaderName(line, name) || !UniqueName(name)) {
        stopped = true;
        break;
      }
      if (!ProtProcs::AllocateProtocol()) {
        Alert::OK("New protocol could not be allocated.");
        stopped = true;
        break;
      }
      // The new protocol is now the current one, and the event lines that follow are appended to
      // it until the next header.
      Strings::Assign(ProtBase::Protocol->Name, name);
      ProtProcs::ScrollProtocol(3, 0, 0);
    } else if (!AppendLine(line, convert, incorrect)) {
      stopped = true;
      break;
    }
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  // After a stop the count is dropped, but the protocols and events already appended stay in the
  // pool.
  return stopped ? 0 : incorrect;
}

void AppendMacros() {
  const StimBase::StateRecord& s = StimBase::State;
  if (s.ProtReadOnly) {
    TermIO::WriteAlertLine("Protocols file is read-only.");
    return;
  }
  if (s.Acquiring) {
    TermIO::WriteAlertLine("Cannot create a new protocol while acquiring!");
    return;
  }
  if (s.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot create a new protocol while executing one!");
    return;
  }
  if (!FileSelect::Select(MacroFile, "*.mac", FileSelect::kOpen, "Macros File to append:")) return;
  // The return value 0 covers a clean read, an unreadable header and a stop. The two refreshes
  // below therefore run regardless, as a stopped read may have added protocols too.
  const int32_t incorrect = ReadMacroFile(MacroFile);
  ProtDialog::UpdateEvents(true);
  UpdateProtocolPool(true);
  if (incorrect >= 1) {
    Alert::OK(Strings::CStr::Of("There are " + std::to_string(incorrect) +
                                " incorrect macros (now marked with \"#\")."));
  }
}

}  // namespace ControlDialog
