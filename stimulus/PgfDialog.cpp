// PgfDialog: see PgfDialog.h.
#include "stimulus/PgfDialog.h"

#include <cmath>
#include <string>
#include <utility>

#include "amplifier/control/Amplifier.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RunControl.h"
#include "hooks/TraceListCalls.h"
#include "hooks/OnlineCalls.h"
#include "hooks/WindowTargets.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfIcons.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace PgfDialog {

// Runs the PGF-Editor window: it sets the window up, decides which items may be used, and brings
// the display up to date after an edit. Initialize builds the items, attaches their procedures and
// installs Refresh as the redraw that PgfBase calls. A click is first put to CheckModification,
// whose TRUE means refused; after the edit AfterFilterEvent hands over to UpdateIfNeeded, which
// picks the refresh from ModDialog::LastSelectedItem. The sequence shown is either one of the pool
// or, while StimBase::State.ShowReplaySeq is set, the template of the open data file, and
// GetCurrentSequence makes that choice for the code here. Initialize needs a pool with at least
// one sequence.
DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};

namespace {

// The parameter panels, as their modules installed them (constant-initialised:
// installing from a static initialiser is safe).
PanelProcs panels[PanelKinds]{};

using namespace DialogTypes;

// Channel rows count from 1 and take 14 items each, so row 1 starts at 235 and row 4 ends at 290.
// IsChannelRowItem does the reverse and must be changed together with this.
int32_t RowItem(int32_t row, int32_t j) { return 221 + 14 * row + j; }
// Segment columns also take 14 items each, counted from 1: column 1 starts at 46, and item j = 3
// of column 2 is 63.
int32_t ColumnItem(int32_t column, int32_t j) { return 32 + 14 * column + j; }

// Nil before the window has items and for a number whose item was not filled in, so callers test
// the result instead of assuming the item exists.
DialogItem* It(int32_t item) {
  if (Dialog.items == nullptr) return nullptr;
  DialogItem* it = ItemOf(Dialog, item);
  return it != nullptr && it->kind != KindNotKnown ? it : nullptr;
}

bool Replay() { return StimBase::State.ShowReplaySeq; }
bool ConfigurationLocked() { return StimBase::State.SetupReadOnly || StimBase::State.UserActionsDisabled; }

// Passes the item's present value pointer back in, so attaching procedures leaves an existing
// binding as it was.
void Proc(int32_t item, NoArgProc proc, NoArgProc update = nullptr) {
  DialogItem* it = It(item);
  if (it == nullptr) return;
  ModDialogUt::FillProcField(Dialog, item, it->value, proc, update);
}

// Only list items have these fields, so other kinds are left untouched. A list without a toggle
// set gets its own storage, since SetCondBreak reads through that pointer.
void Flags(int32_t item, int16_t firstToggle, uint8_t firstMarkable) {
  DialogItem* it = It(item);
  if (it == nullptr || (it->kind != KindList && it->kind != KindFramedList)) return;
  it->part.list.firstToggle = firstToggle;
  it->part.list.firstMarkable = firstMarkable;
  if (it->part.list.toggleSet == nullptr) it->part.list.toggleSet = &it->part.list.ownToggleSet;
}

void ShowFullViewItems() { PgfFill::ShowViewItems(true, false, false, true); }
void ShowCondensedViewItems() { PgfFill::ShowViewItems(false, true, false, true); }
void ShowCartoonViewItems() { PgfFill::ShowViewItems(false, false, true, true); }
void PictMode() { PgfBase::UpdateCartoon(); }
void DrawPicture() { PgfBase::UpdateCartoon(); }
void SetAutoSample();
void EditAnalysis() {
  StimulationRecord* sequence = GetCurrentSequence();
  if (sequence == nullptr) return;
  (void)PgfProcs::AllowToSwitch();  // it re-runs the checks, which say what is wrong; the window goes on either way
  if (OnlineCalls::ShowAnalysis(sequence->AnalName)) return;
  const std::string text = "Analysis \"" + Strings::ToStd(sequence->AnalName) + "\" not found.";
  Alert::OK(Strings::CStr::Of(text.substr(0, 79)));
}
// The chosen entry is read as a real and saturated to the integer range, so an extreme value
// cannot overflow the conversion.
void SwitchToWindow() {
  if (const DialogItem* it = It(PgfFill::kWindowSwitch)) {
    WindowTargets::ListSwitch(LongMath::ToInt32Sat(DialogTypes::ValueAsReal(*it)));
  }
}

// The value kinds of the items the refresh binds to record fields.
void FillValueKinds() {
  // Items that do not exist are skipped, and kinds not listed keep the value kind they already
  // have.
  for (int32_t n = 1; n <= PgfFill::kLastItem; ++n) {
    DialogItem* it = It(n);
    if (it == nullptr) continue;
    switch (it->kind) {
      case KindList:
      case KindFramedList: it->valueKind = ValueByte; break;
      case KindSwitch:
      case KindRadioButton:
      case KindCheckBox: it->valueKind = ValueBool; break;
      case KindEditText: it->valueKind = ValueText; break;
      default: break;
    }
  }
}

void FillProcs() {
  // Must come first: it gives a value kind by item kind alone, and items 301 and 307 replace
  // theirs with a byte further down.
  FillValueKinds();
  Proc(1, &ShowFullViewItems);
  Proc(2, &ShowCondensedViewItems);
  Proc(3, &ShowCartoonViewItems);
  if (DialogItem* it = It(4)) it->updateProc = &DrawPicture;
  // The six sequence switches are the odd items 5 to 15; they share one procedure.
  for (int32_t k = 0; k < 6; ++k) Proc(5 + 2 * k, &PgfProcs::DoSetPoolSequence);
  Proc(18, &PgfProcs::DoLeftSeqScroll);
  Proc(19, &PgfProcs::DoRightSeqScroll);
  Proc(20, &PgfProcs::DoBeginSeqScroll);
  Proc(21, &PgfProcs::DoEndSeqScroll);
  Proc(22, &PgfProcs::DoLoad);
  Proc(23, &PgfProcs::DoSave);
  Proc(24, &PgfProcs::DoMerge);
  Proc(26, &PgfProcs::DoEntryName);
  Proc(27, &DoList);
  Proc(28, &PgfProcs::DoCopySequence);
  Proc(29, &PgfProcs::DoMoveSequence);
  Proc(30, &PgfProcs::DoNewSequence);
  Proc(31, &PgfProcs::DoDeleteSequence);
  // The six visible columns share their procedures. Offsets 2 and 9 both go to SetVoltage, and 3
  // and 10 both to SetDuration, so these procedures serve two items per column.
  for (int32_t c = 1; c <= 6; ++c) {
    Proc(ColumnItem(c, 0), &PgfProcs::DoCheckStore);
    Proc(ColumnItem(c, 1), &PgfProcs::DoInsertDelete);
    Proc(ColumnItem(c, 2), &PgfProcs::SetVoltage);
    Proc(ColumnItem(c, 9), &PgfProcs::SetVoltage);
    Proc(ColumnItem(c, 3), &PgfProcs::SetDuration);
    Proc(ColumnItem(c, 10), &PgfProcs::SetDuration);
    Proc(ColumnItem(c, 8), &PgfProcs::SetScanRate);
    Proc(ColumnItem(c, 4), &PgfProcs::DoSetVIncMode);
    Flags(ColumnItem(c, 4), 8, 0);
    Proc(ColumnItem(c, 6), &PgfProcs::DoSetTIncMode);
    Flags(ColumnItem(c, 6), 7, 0);
  }
  Proc(130, &PgfProcs::DoLeftSegScroll);
  Proc(131, &PgfProcs::DoRightSegScroll);
  Proc(132, &PgfProcs::DoBeginSegScroll);
  Proc(133, &PgfProcs::DoEndSegScroll);
  Proc(135, &PgfProcs::DoExecute);
  // The parameter panels of the lock-in waves, the chirp and photometry.
  Proc(137, panels[LockInPanel].Open);
  // The panel procedures are copied into the items here, so a panel has to be installed with
  // SetPanelProcs before Initialize for its buttons to work.
  Proc(138, panels[LockInPanel].OpenSecond);
  Proc(139, panels[PhotometryPanel].Open);
  Proc(140, panels[ChirpPanel].Open);
  Proc(141, panels[PhotometryPanel].OpenSecond);
  Proc(136, &PgfProcs::EnableChecks, &PgfProcs::UpdateChecks);
  if (DialogItem* it = It(136)) it->value = &PgfBase::CheckingEnabled;
  Proc(142, &SetAutoSample);
  Proc(143, &PgfProcs::CheckIfSampleMultiple);
  if (DialogItem* it = It(143)) it->drawProc = &PgfIcons::DrawSampleInterval;
  if (DialogItem* it = It(160)) it->drawProc = &PgfIcons::DrawFilterFactor;
  for (int32_t item : {291, 294, 297}) {
    if (DialogItem* it = It(item)) it->drawProc = &PgfIcons::DrawTime;
  }
  Proc(147, &EditAnalysis);
  Proc(148, &PgfProcs::DoAnalName);
  Proc(153, &PgfProcs::DoStartWait);
  Flags(153, 4, 0);
  Proc(154, &PgfProcs::ToggleScanRate);
  Proc(155, &PgfProcs::CheckSweepInterval);
  Proc(159, &SetCondBreak);
  Flags(159, 1, 0);
  Proc(162, &PgfProcs::CheckTimeSegments);
  Proc(174, &PgfProcs::SetLeakComp);
  Proc(182, &PgfProcs::SetNoLeaks);
  Proc(187, &PgfProcs::SetStartSeg);
  Proc(189, &PgfProcs::SetStartTime);
  Proc(192, &SetAutoRange);
  for (int32_t item = 193; item <= 212; ++item) Proc(item, &DoCheckParam);
  Proc(216, &PgfProcs::DoSetChn, &PgfProcs::UpdateActiveChannel);
  Proc(217, &PgfProcs::DoPageUpChnScroll);
  Proc(218, &PgfProcs::DoUpChnScroll);
  Proc(219, &PgfProcs::DoDownChnScroll);
  Proc(220, &PgfProcs::DoPageDownChnScroll);
  // The paging buttons of the sequences, segments and channels draw arrows.
  const std::pair<int32_t, DialogTypes::ItemProc> arrows[] = {
      {20, &DialogUt::LeftArrow},  {18, &DialogUt::LeftArrow},   {19, &DialogUt::RightArrow},
      {21, &DialogUt::RightArrow}, {132, &DialogUt::LeftArrow},  {130, &DialogUt::LeftArrow},
      {131, &DialogUt::RightArrow}, {133, &DialogUt::RightArrow}, {217, &DialogUt::UpArrow},
      {218, &DialogUt::UpArrow},   {219, &DialogUt::DownArrow},  {220, &DialogUt::DownArrow},
  };
  for (const auto& [item, draw] : arrows) {
    if (DialogItem* it = It(item)) it->drawProc = draw;
  }
  // An update procedure takes no argument and so cannot be told its row; each of the four rows
  // therefore gets a function of its own, row r using entry r - 1.
  static constexpr NoArgProc kDacUpdates[4] = {&PgfProcs::UpdateDac1, &PgfProcs::UpdateDac2, &PgfProcs::UpdateDac3,
                                               &PgfProcs::UpdateDac4};
  static constexpr NoArgProc kAdcUpdates[4] = {&PgfProcs::UpdateAdc1, &PgfProcs::UpdateAdc2, &PgfProcs::UpdateAdc3,
                                               &PgfProcs::UpdateAdc4};
  for (int32_t r = 1; r <= 4; ++r) {
    Proc(RowItem(r, 0), &PgfProcs::DoSetPoolChn);
    Proc(RowItem(r, 1), &PgfProcs::SetDac, kDacUpdates[r - 1]);
    Proc(RowItem(r, 2), &PgfProcs::SetAdc, kAdcUpdates[r - 1]);
    Proc(RowItem(r, 5), &PgfProcs::DoSetCompMode);
    Flags(RowItem(r, 5), 2, 1);
    Proc(RowItem(r, 9), &PgfProcs::DoSetLink);
    Proc(RowItem(r, 12), &PgfProcs::DoSetStimID);
    if (DialogItem* it = It(RowItem(r, 12))) it->drawProc = &PgfIcons::DrawStimToDacID;
    Flags(RowItem(r, 12), static_cast<int16_t>(PgfFill::StimIDItemsOffset), 1);
    Proc(RowItem(r, 13), &PgfProcs::DoSetLeakOn);
  }
  Proc(301, &PictMode);
  if (DialogItem* it = It(301)) {
    it->value = &Setup::Settings.PgfPictMode;
    it->valueKind = ValueByte;
  }
  if (DialogItem* it = It(307)) {
    it->value = &Setup::Settings.WindowSwitch[80];
    it->valueKind = ValueByte;
    it->executeAlways = true;
  }
  Proc(307, &SwitchToWindow);
}

// Adapter for the dialog's item check; TRUE refuses the item, as in CheckModification.
bool ItemCheck(int32_t item) { return CheckModification(item); }

// The sample-interval item flashes when the amplifier chose an interval.
void BlinkSampleInt() {
  // The inverted item stays for 0.1 s, during which the main thread waits; the redraw afterwards
  // restores its normal look.
  if (!Dialog.open || It(143) == nullptr) return;
  ModDialog::InvertItem(Dialog, 143);
  RealTime::WaitSeconds(0.1);
  ModDialog::UpdateItem(Dialog, 143);
}

// On success the checks are switched on again for the new interval, and the flash is left out
// while a macro runs so that it is not delayed. On failure the message filled in by the amplifier
// is shown and the checks stay as they were.
void SetAutoSample() {
  char message[256] = {};
  if (Amplifier::SetAutoSample(GetCurrentSequence(), message)) {
    if (!StimBase::State.MacroRunning) BlinkSampleInt();
    PgfProcs::EnableChecks();
  } else {
    Alert::OK(message);
  }
}

// The editor's copy: the picture in the cartoon view, else the listing.
void ToClipboard() {
  // TRUE ends the copy here, before either the listing or the picture is produced.
  if (CopyToClipboard::OptionCopyDialog()) return;
  StimulationRecord* sequence = GetCurrentSequence();
  if (sequence == nullptr) return;
  if (Setup::Settings.PgfViewKind != 1) {
    PgfPool::ShowStimulation(sequence, true);
    return;
  }
  DialogItem* picture = It(4);
  if (picture == nullptr || picture->part.window.graphics == nullptr) return;
  char name[256] = {};
  CopyToClipboard::DefaultName(name);
  Strings::Concat(name, "_");
  Strings::Concat(name, sequence->EntryName);
  bool saved = false;
  // The picture's own graphics are redirected while the cartoon is drawn once more. ResetOutput
  // must follow a successful SetOutput, with the same saved flag, or later drawing would not
  // return to the window.
  if (CopyToClipboard::SetOutput(picture->part.window.graphics, saved, name)) {
    PgfBase::UpdateCartoon();
    CopyToClipboard::ResetOutput(picture->part.window.graphics, saved);
  }
}

// Does at most one thing per event: a pending full redraw goes first, then the follow-up of an
// edit, and only then the blink that goes with disabled checks. An edit waiting behind a redraw is
// dropped, because Refresh clears LastSelectedItem.
void AfterFilterEvent(uint8_t& code, uint8_t&, uint8_t&) {
  if (PgfBase::NeedsRedraw) {
    PgfBase::UpdateEverything(true);
    // Cleared after the call because UpdateEverything sets the flag itself when no refresh is
    // installed; otherwise the redraw would be tried again at each event.
    PgfBase::NeedsRedraw = false;
  } else if (Dialog.active && !Dialog.done && code >= 2 && code <= 49) {
    UpdateIfNeeded();
  } else if (!PgfBase::CheckingEnabled && !Replay() && !StimBase::State.PoolReadOnly) {
    PgfProcs::DoBlink();
  }
}

bool HideDialog(int32_t) {
  (void)PgfProcs::AllowToSwitch();  // it re-runs the checks, which say what is wrong; the window goes on either way
  CloseDialog();
  return true;
}

bool BroadcastCall(int32_t message) {
  switch (message) {
    case 1: ModDialog::Update(Dialog); break;
    case 2:
      if (Dialog.open) {
        PgfFill::CustomColors();
        ModDialog::Update(Dialog);
        // Binds the items to the current sequence again after the colours have been replaced,
        // since the binding also gives the active-parameter colour.
        PgfBase::InitPGFMenu(GetCurrentSequence());
      }
      break;
    case 3:
      if (Dialog.open) {
        DialogUt::SetFont(Dialog, nullptr);
        ModDialog::Update(Dialog);
      }
      break;
    case 5:
    case 6:
      if (DialogItem* it = It(PgfFill::kWindowSwitch)) {
        DialogUt::MoveHideIcon(*it, message == 5);
        if (message == 5) {
          ModDialog::UpdateItem(Dialog, PgfFill::kWindowSwitch);
        } else {
          ModDialog::Update(Dialog);
        }
      }
      break;
    case 7:
      // Updates the enabled state before the redraw, because SetReadOnly draws nothing itself.
      SetReadOnly();
      ModDialog::Update(Dialog);
      break;
    default: break;
  }
  return true;
}

// The whole refresh of the open window from the current sequence.
void Refresh(bool check) {
  // A full refresh covers what a pending edit would have asked for, so UpdateIfNeeded must not act
  // on that item again.
  ModDialog::LastSelectedItem = 0;
  PgfBase::FirstCheck = true;
  PgfBase::NeedsRedraw = false;
  // The bindings and figures are renewed even when the window is closed, and without a redraw of
  // the sequence row, as the update below draws the whole window once.
  PgfBase::InitAll(GetCurrentSequence(), false, check);
  if (Dialog.open) {
    ModDialog::Update(Dialog);
    PgfBase::SetTitle();
  }
}

// Inverse of RowItem: item 250 gives row (250 - 221) / 14 = 2 and j = 250 - 221 - 28 = 1. On
// FALSE, row and j are left as the caller set them.
bool IsChannelRowItem(int32_t item, int32_t& row, int32_t& j) {
  if (item < 235 || item > 290) return false;
  row = (item - 221) / 14;
  j = item - 221 - 14 * row;
  return true;
}

// Returns TRUE, which means refused, so that CheckModification can write the reason and return in
// one statement.
bool Refuse(const char* message) {
  TermIO::WriteAlertLine(Strings::CStr::Z(message));
  return true;
}

// The DA units of amplifier-scaled outputs follow the recording mode.
void CheckDacUnits() {
  StimulationRecord* sequence = GetCurrentSequence();
  if (sequence == nullptr) return;
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(sequence, n));
    if ((channel->StimToDacFlags & CheckStim::kApplyStimScale) == 0 || channel->DacKind != 1 ||
        channel->DacChannel != Setup::Settings.HoldOut) {
      continue;
    }
    // Only a unit that starts with V or A is changed, and only its first letter: in mode 2 "V"
    // becomes "A", in the others "A" becomes "V". A unit with a prefix, such as "mV", stays as it
    // is.
    if (channel->AmplMode == 2 && channel->DacUnit[0] == 'V') channel->DacUnit[0] = 'A';
    if (channel->AmplMode != 2 && channel->DacUnit[0] == 'A') channel->DacUnit[0] = 'V';
  }
}

}  // namespace

StimulationRecord* GetCurrentSequence() {
  // In replay the pool position is ignored, and the result is nil when the data file has no
  // template selected. Callers have to expect nil in both cases.
  if (Replay()) return StimBase::State.DataFile.Stimulation;
  // Both parts form a position counted from 1: offset 6 with index 2 is the eighth sequence of the
  // pool.
  const int32_t n = PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex;
  if (PgfBase::PgfPoolRoot == nullptr || n < 1 || n > Tree::Entries(PgfBase::PgfPoolRoot)) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
}

ChannelRecord* GetCurrentChannel() {
  StimulationRecord* sequence = GetCurrentSequence();
  const int32_t n = PgfBase::ActiveChnIndex;
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

StimulationRecord* FindSequence(Strings::CStr name) { return PgfProcs::FindSequence(name); }

// Works on the pool even during replay. A name beginning with an underscore also gives nil, so a
// caller that walks through the pool must not take nil for its end.
StimulationRecord* GetIndexedSequence(int32_t n) {
  if (PgfBase::PgfPoolRoot == nullptr || n < 1 || n > Tree::Entries(PgfBase::PgfPoolRoot)) return nullptr;
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
  return sequence->EntryName[0] == '_' ? nullptr : sequence;
}

void UpdateWindow() { PgfBase::UpdateCartoon(); }

void UpdateReplay(bool force) {
  if (!Replay() || !Dialog.open || !Dialog.visible) return;
  // The comparison is by record address; a template changed in place looks the same here and needs
  // force.
  if (force || PgfBase::CurrentReplaySeq != StimBase::State.DataFile.Stimulation) PgfBase::UpdateEverything(false);
}

void UpdatePgfParams() {
  if (!Dialog.open) return;
  for (int32_t item = 212; item >= 193; --item) ModDialog::UpdateItem(Dialog, item);
}

// Tells the user why there is nothing to edit. In replay a missing data file is tested before a
// missing template, so that the message names the first thing to do.
bool AllowToActivate() {
  if (!Replay()) {
    if (GetCurrentSequence() != nullptr) return true;
    Alert::OK("The Stimulation Tree is empty!");
    return false;
  }
  if (StimBase::State.DataFile.ViveroRoot == nullptr) {
    Alert::OK("No data file is open!");
    return false;
  }
  if (GetCurrentSequence() != nullptr) return true;
  Alert::OK("You must select a target in the data tree first!");
  return false;
}

namespace {

// The items a replayed template hides.
void ForPoolItems(void (*proc)(int32_t item, bool flag), bool flag) {
  // Items 26 and 27, the name and the listing, are left out on purpose of the ranges: they stay in
  // view for a replayed template.
  for (int32_t item : {142, 136, 135, 154}) proc(item, flag);
  for (int32_t item = 21; item >= 5; --item) proc(item, flag);
  for (int32_t item = 25; item >= 22; --item) proc(item, flag);
  for (int32_t item = 31; item >= 28; --item) proc(item, flag);
  for (int32_t item = 212; item >= 193; --item) proc(item, flag);
}

void HideShow(int32_t item, bool visible) { PgfBase::ShowItem(item, visible); }
// The flag is ignored; it is there only to fit the procedure type of ForPoolItems.
void RedrawItem(int32_t item, bool) {
  if (It(item) != nullptr) ModDialog::UpdateItem(Dialog, item);
}

}  // namespace

namespace {

// The editor comes back from one of its parameter panels: the panel's flag
// is cleared (the first one set, in this order) and TRUE.
bool BackFromPanel() {
  for (const PanelProcs& panel : panels) {
    if (panel.InPgfExtension != nullptr && *panel.InPgfExtension) {
      *panel.InPgfExtension = false;
      return true;
    }
  }
  return false;
}

// Leaves the flag set, unlike BackFromPanel: Deactivate only asks, and the next Activate clears
// it.
bool InPanel() {
  for (const PanelProcs& panel : panels) {
    if (panel.InPgfExtension != nullptr && *panel.InPgfExtension) return true;
  }
  return false;
}

}  // namespace

void Activate() {
  // Coming back from a panel continues the same editing session, so only the checks item and the
  // picture are redrawn and the full set-up below is skipped.
  if (BackFromPanel()) {
    if (It(136) != nullptr && Dialog.open) ModDialog::UpdateItem(Dialog, 136);
    PgfBase::UpdateCartoon();
    return;
  }
  if (!AllowToActivate()) {
    CloseDialog();
    // The user is left on the Oscilloscope, not on whatever lay below.
    DialogTypes::DialogRecord* scope = TraceListCalls::OsciWindow();
    if (scope != nullptr && scope->open && scope->visible) (void)ModDialog::BringToFront(*scope);  // only raises a window: it cannot fail
    return;
  }
  PgfBase::SetTitle();
  PgfBase::CheckingEnabled = true;
  // Done before the refresh, so the window is filled with the set of items that belongs to a pool
  // or a replayed template.
  ForPoolItems(&HideShow, !Replay());
  const ChannelRecord* channel = GetCurrentChannel();
  // In replay items 167 and 169 can go no further than the segments the channel really has; in the
  // pool, or when no channel is found, the limit is 16000.
  const double most = Replay() && channel != nullptr ? Tree::Entries(channel) : 16000;
  for (int32_t item : {167, 169}) {
    if (DialogItem* it = It(item)) it->max = most;
  }
  PgfBase::UpdateEverything(false);
  if (!Replay() && Dialog.open) ForPoolItems(&RedrawItem, true);
  CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, false, nullptr);
}

void Deactivate() {
  // Opening a parameter panel also deactivates the editor, but the edit is not finished then, so
  // neither the checks nor the pool update run.
  if (InPanel()) return;
  if (Dialog.active) (void)PgfProcs::AllowToSwitch();  // it re-runs the checks, which say what is wrong; the window goes on either way
  if (!Replay()) RunControl::UpdatePGFPool();
}

// TRUE refuses the item, FALSE allows it. The order matters: a running acquisition is tested
// first, then items with rules of their own, and what remains is treated as an edit of the
// template, refused in replay or for a read-only pool. A hidden, disabled or unknown item is
// refused without a message.
bool CheckModification(int32_t item) {
  DialogItem* it = item == 0 ? nullptr : It(item);
  if (it == nullptr || !it->executable || !it->visible || !it->enabled) return true;
  const auto& state = StimBase::State;
  int32_t row = 0;
  int32_t j = 0;
  const bool rowItem = IsChannelRowItem(item, row, j);
  StimulationRecord* sequence = GetCurrentSequence();
  const int32_t channels = sequence != nullptr ? Tree::Entries(sequence) : 0;
  if (state.Acquiring || state.ProtocolRunning) {
    // During acquisition only items that change the view stay usable. A channel row counts only if
    // it holds a channel: with offset 4 and 6 channels, row 2 is allowed and row 3 (channel 7) is
    // not.
    const bool allowed = (item >= 1 && item <= 3) || item == 27 || (item >= 130 && item <= 133) || item == 147 ||
                         (item >= 216 && item <= 220) || item == 301 || item == 307 ||
                         (rowItem && (j == 0 || j == 9) && PgfBase::ChnScrollOffset + row <= channels);
    return allowed ? false : Refuse("Cannot modify pgf-templates: still executing or acquiring... ");
  }
  switch (item) {
    case 1: case 2: case 3: case 27: case 130: case 131: case 132: case 133: case 135: case 137: case 138:
    case 139: case 140: case 141: case 147: case 148: case 154: case 167: case 169: case 216: case 217:
    case 218: case 219: case 220: case 301: case 307:
      return false;
    case 22:
      return ConfigurationLocked() ? Refuse("Cannot load new pgf-template: Configuration is locked.") : false;
    case 23:
      if (ConfigurationLocked()) return Refuse("Cannot save pgf-template: Configuration is locked.");
      return state.PoolReadOnly ? Refuse("Cannot save a read-only pgf-template.") : false;
    case 24:
      if (ConfigurationLocked()) return Refuse("Cannot merge pgf-template: Configuration is locked.");
      return state.PoolReadOnly ? Refuse("Cannot modify a read-only pgf-template.") : false;
    case 30:
      return ConfigurationLocked() ? Refuse("Cannot create new pgf-template: Configuration is locked.") : false;
    default:
      break;
  }
  if ((item >= 5 && item <= 21) || item == 171) {
    return Replay() ? Refuse("Cannot modify a stored pgf-template.") : false;
  }
  if (rowItem && (j == 0 || j == 5 || j == 9)) {
    // A row beyond the last channel would need a new channel, which a replayed or read-only
    // template cannot take; it is refused silently.
    if (PgfBase::ChnScrollOffset + row > channels && (Replay() || state.PoolReadOnly)) return true;
    if (!Replay()) StimBase::State.PoolModified = true;
    return false;
  }
  if (Replay()) return Refuse("Cannot modify a stored pgf-template.");
  if (state.PoolReadOnly) return Refuse("Cannot modify a read-only pgf-template.");
  // Set as soon as permission is given, so the pool counts as modified even if the value ends up
  // the same.
  StimBase::State.PoolModified = true;
  return false;
}

// Sorts the last used item by how far its effect reaches. A new item of the editor has to be added
// to one of these groups, or the display will not follow its change.
void UpdateIfNeeded() {
  const int32_t item = ModDialog::LastSelectedItem;
  // Runs before the groups below, where 157 also leads to UpdateAll, so the corrected units are
  // shown in the same refresh.
  if (item == 157) CheckDacUnits();
  if ((item >= 5 && item <= 22) || (item >= 28 && item <= 31)) {
    // Another sequence may have fewer channels, so the view goes back to the first one; a merge
    // (item 24) keeps the channel position.
    PgfBase::ActiveChnIndex = 1;
    PgfBase::ChnScrollOffset = 0;
    PgfBase::OldChnScrollOffset = 0;
    PgfBase::UpdateEverything(false);
  } else if (item == 24) {
    PgfBase::UpdateEverything(false);
  } else if (item == 26 || item == 142 || item == 148 || item == 150 || item == 151 || item == 157 || item == 162 ||
             item == 171 || item == 172 || item == 174 || item == 175 || item == 178 || item == 184 || item == 186 ||
             (item >= 192 && item <= 212)) {
    // Makes the once-only amplitude warnings due again, as these items can change the conditions
    // for the whole sequence.
    PgfBase::FirstCheck = true;
    PgfBase::UpdateAll();
  } else if ((item >= 33 && item <= 133) || item == 143 || item == 145 || (item >= 153 && item <= 155) ||
             (item >= 158 && item <= 160) || item == 167 || item == 169 || item == 182 || item == 187 ||
             item == 189 || item == 191 || (item >= 216 && item <= 220) || (item >= 222 && item <= 290)) {
    // Has to come before UpdateAll, so that the refresh already works with the output that belongs
    // to the edited item.
    PgfProcs::SetRelevantDac(item);
    PgfBase::UpdateAll();
  }
  // Also reached for items in none of the groups; without it the next event would repeat the
  // refresh.
  ModDialog::LastSelectedItem = 0;
}

// Reflects only the configuration lock, not a read-only pool, which CheckModification refuses with
// a message. The caller redraws.
void SetReadOnly() {
  if (!Dialog.open) return;
  for (int32_t item : {22, 24, 23, 28, 29, 31}) {
    if (DialogItem* it = It(item)) it->enabled = !ConfigurationLocked();
  }
}

void DoList() {
  if (StimulationRecord* sequence = GetCurrentSequence()) PgfPool::ShowStimulation(sequence, false);
}

void SetCondBreak() {
  if (ModDialog::GetSelectionMode() == 1) return;
  DialogItem* it = It(159);
  StimulationRecord* sequence = GetCurrentSequence();
  ChannelRecord* channel = GetCurrentChannel();
  if (it == nullptr || sequence == nullptr || channel == nullptr || it->part.list.toggleSet == nullptr) return;
  // Keeps the set as it is after the click, because RestoreLastValue puts the earlier one back in
  // the same place. The XOR of both then shows which toggle was clicked: 0001 before and 0101 now
  // give 0100, hence BreakMode 2.
  const uint16_t now = *it->part.list.toggleSet;
  ModDialog::RestoreLastValue(Dialog);
  const uint16_t changed = static_cast<uint16_t>(now ^ *it->part.list.toggleSet);
  if ((changed & (1u << 5)) != 0) {
    sequence->BreakOnNext = (now & (1u << 5)) != 0;
  } else if ((changed & 3u) != 0) {
    // The clicked toggle selects the mode whether it went on or off, so clicking the present mode
    // again keeps it; bits 0 to 3 stand for modes 0 to 3 and exclude one another. Bit 5 is
    // independent and follows its new state.
    channel->BreakMode = (changed & 1u) != 0 ? 0 : 1;
  } else if ((changed & 12u) != 0) {
    channel->BreakMode = (changed & 4u) != 0 ? 2 : 3;
  }
}

namespace {
// Optional hook called after a parameter was checked; nil until one is installed.
DialogTypes::NoArgProc paramNamesProc = nullptr;
}  // namespace

void SetParamNamesProc(DialogTypes::NoArgProc proc) { paramNamesProc = proc; }

void DoCheckParam() {
  if (PgfBase::PgfPoolRoot == nullptr) return;
  // Invalid numbers in row 0 become 0 before the lists, the names hook and the probe parameters
  // read them. The loop goes by reference, so the pool itself is corrected.
  for (double& value : PgfBase::PgfPoolRoot->ParamValues[0]) {
    if (!LongMath::IsValidNumber(value)) value = 0;
  }
  PgfFill::UpdateParamLists();
  if (paramNamesProc != nullptr) paramNamesProc();
  PgfPool::UpdateProbeParams();
}

void SetAutoRange() {
  StimulationRecord* sequence = GetCurrentSequence();
  if (sequence == nullptr || sequence->HtTemplate == 0 || ModDialog::GetSelectionMode() == 1) return;
  // The limit lies slightly below 1 s so that rounding does not refuse a true 1.0: 0.9999995
  // passes, 0.999 is refused and switches the option off again.
  if (sequence->SampleInterval <= 0.999999) {
    Alert::OK("Sample Interval must be >= 1.0s for Auto Current Range!");
    sequence->HtTemplate = 0;
    return;
  }
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(sequence, n));
    // Adds the bit and keeps the other compression flags. Switching the option off does not remove
    // it, since the method returns early when HtTemplate is 0.
    channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode | CheckStim::kStoreReal);
  }
}

void CloseDialog() {
  // The panels are cancelled even if the editor is not open, and before it is hidden; a panel that
  // was not installed has no DoCancel.
  for (const PanelProcs& panel : panels) {
    if (panel.DoCancel != nullptr) panel.DoCancel();
  }
  if (Dialog.open) ModDialog::Hide(Dialog);
}

void CloseIfShowReplay() {
  if (!Replay()) return;
  // Cleared before closing, so that code run by the closing already sees the pool sequence and not
  // the replayed one.
  StimBase::State.ShowReplaySeq = false;
  CloseDialog();
}

bool Initialize() {
  if (Dialog.open) return true;
  if (PgfBase::PgfPoolRoot == nullptr || Tree::Entries(PgfBase::PgfPoolRoot) == 0) {
    Alert::OK("The Stimulation Tree is empty!");
    return false;
  }
  const auto& s = Setup::Settings;
  // A font size that is zero or negative in the settings falls back to 9.
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 9;
  const int32_t height = PgfFill::DialogHeight();
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "PGF-Editor", "PgfEditor", s.DialogFont, size,
                                     kItems, s.PgfLeft, static_cast<int16_t>(s.PgfTop + height),
                                     static_cast<int16_t>(PgfFill::DialogWidth()), static_cast<int16_t>(height),
                                     900)) {
    Alert::OK("Cannot setup PgfDialog");
    return false;
  }
  // Shown (and in front) only when the configuration shows it.
  if (!ModDialog::Initialize(Dialog, 1, &PgfFill::FillDialog, &PgfFill::CreateMenuLists, false, true, s.PgfShow,
                             s.PgfShow, false, "PgfEditor")) {
    Alert::OK("Cannot initialize PgfDialog");
    return false;
  }
  PgfFill::StoreItemPos();
  const uint8_t view = s.PgfViewKind;
  // View 1 is the cartoon and 2 the condensed view; 0 and values above 2 give the full view, so an
  // unknown setting still shows a usable window.
  PgfFill::ShowViewItems(view == 0 || view > 2, view == 2, view == 1, false);
  ModDialog::StoreAndAlert(Dialog, "PgfEditor");
  FillProcs();
  PgfFill::FillDragFields();
  SetReadOnly();
  ModDialog::SetProcs(Dialog, &ItemCheck, nullptr, &Activate, &Deactivate, nullptr, nullptr, &AfterFilterEvent,
                      nullptr, &HideDialog, &BroadcastCall, nullptr);
  // From here on PgfBase::UpdateEverything reaches this window, so it must come after the items
  // have their procedures and drag fields.
  PgfBase::SetRefresh(&Refresh);
  // The new items show their first titles, not those the last window showed.
  PgfBase::ForgetAmplModeText();
  // The first fill runs without checks, so opening the window raises no warnings about the
  // templates.
  Refresh(false);
  return true;
}

void Shutdown() {
  // Taken out first, even if the window is not open, so that a later UpdateEverything only sets
  // NeedsRedraw and does not draw into a window that is gone.
  PgfBase::SetRefresh(nullptr);
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void InitModule() { ModDialogUt::ClearRecord(Dialog); }

void InitModules() {
  PgfBase::InitModule();
  InitModule();
}

// An unknown kind is ignored. The record is copied, but InPgfExtension stays a pointer to the
// panel's own flag, which must therefore outlive the editor.
void SetPanelProcs(PanelKind kind, const PanelProcs& procs) {
  if (kind >= 0 && kind < PanelKinds) panels[kind] = procs;
}

void ModuleInit() {}

}  // namespace PgfDialog
