// PgfProcs: see PgfProcs.h.
#include "stimulus/PgfProcs.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "hooks/SettingsCalls.h"
#include "base/LongMath.h"
#include "display/oscilloscope/Display.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "base/IOFiles.h"
#include "numerics/equations/ParserProcs.h"
#include "numerics/equations/TraceMath.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "hooks/ChirpCalls.h"
#include "hooks/RunControl.h"
#include "hooks/TraceListCalls.h"
#include "hooks/LockInCalls.h"
#include "hooks/OnlineCalls.h"
#include "hooks/PhotometryCalls.h"
#include "hooks/ReplayRoute.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace PgfProcs {

namespace {

using DialogTypes::DialogItem;

// Channel numbers run from 1 to this limit. TooManyChannels and SetOrCreateChannel both test the
// count before a channel is made, so a sequence of 32 channels refuses the 33rd.
constexpr int32_t kMaxChannels = 32;
// Values of a channel's DacKind. SetDac derives them from the list entry and DacEntry turns them
// back into one, so a change here has to be carried through both.
constexpr uint8_t kDacOff = 0, kDacAnalog = 1, kDacWord = 2, kDacBit = 3;
// Values of a channel's AdcKind. GetTraceIndex relies on the order, since it counts the kinds from
// kAdcAnalog to kAdcVirtual as traces; a new kind has to stay inside that range to be counted.
constexpr uint8_t kAdcOff = 0, kAdcAnalog = 1, kAdcWord = 2, kAdcBit = 3, kAdcVirtual = 4;

// ---- small helpers ----

DialogItem* It(int32_t item) {
  // Nil while the dialog has no items. Handlers can run then too, so the callers test the result
  // before they use it.
  if (PgfDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(PgfDialog::Dialog, item);
}

// The item of the running event or, without one, the item last selected. Refuse sets the latter to
// 0, so after a refusal this can return 0, which is no row or column of the tables.
int32_t ActiveItem() {
  const int32_t item = ModDialog::GetActiveItem(PgfDialog::Dialog);
  return item != 0 ? item : ModDialog::LastSelectedItem;
}

// The list entry or number an item holds, limited to the int32 range. A missing item gives -1,
// which the list handlers treat as no known entry.
int32_t ItemEntry(int32_t item) {
  const DialogItem* it = It(item);
  return it != nullptr ? LongMath::ToInt32Sat(DialogTypes::ValueAsReal(*it)) : -1;
}

// The set of marked entries of a toggle list, bit k for entry k. A missing item or a list without
// such a set counts as nothing marked.
uint16_t ItemMarks(int32_t item) {
  const DialogItem* it = It(item);
  if (it == nullptr || it->part.list.toggleSet == nullptr) return 0;
  return *it->part.list.toggleSet;
}

// While an entry is still being chosen (or a drag still runs).
bool Choosing() { return ModDialog::GetSelectionMode() == 1; }
// The final choice: not while choosing, and not a list left without one.
bool Final() {
  // Mode 1 is a choice still going on and mode 2 a list left without one. Handlers that create,
  // delete or ask questions test this, so that they act once on the finished choice and not on the
  // way to it.
  const uint8_t mode = ModDialog::GetSelectionMode();
  return mode != 1 && mode != 2;
}

// Besides undoing an entry, this is how a handler learns the old value of a field the dialog has
// already overwritten: it keeps the new value, restores, reads the field again and then stores
// what it decides on. DoSetStimID and SetNoLeaks work this way.
void Restore() { ModDialog::RestoreLastValue(PgfDialog::Dialog); }

// A refusal: the previous value back, and the refresh not told of the item.
void Refuse() {
  Restore();
  ModDialog::LastSelectedItem = 0;
}

// In this mode the dialog shows a recorded sequence and not one of the pool, so the pool handlers
// leave the pool's position alone and GetCurrentTree gives no tree.
bool Replay() { return StimBase::State.ShowReplaySeq; }

void Redraw(int32_t item) {
  if (PgfDialog::Dialog.open && It(item) != nullptr) ModDialog::UpdateItem(PgfDialog::Dialog, item);
}

int32_t PoolCount() { return PgfBase::PgfPoolRoot != nullptr ? Tree::Entries(PgfBase::PgfPoolRoot) : 0; }

// Sequence numbers start at 1. A number outside the pool gives nil instead of reaching the tree,
// and SetPoolSequence uses that answer to tell choosing a sequence from creating one.
StimulationRecord* PoolSequence(int32_t n) {
  if (n < 1 || n > PoolCount()) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
}

ChannelRecord* ChannelAt(StimulationRecord* sequence, int32_t n) {
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

// Segment numbers start at 1. Nil stands for an empty column as well as for a missing channel, so
// callers can pass index - 1 or one past the end without a test of their own.
StimSegmentRecord* SegmentAt(ChannelRecord* channel, int32_t n) {
  if (channel == nullptr || n < 1 || n > Tree::Entries(channel)) return nullptr;
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}

// The column (1..6) of a segment-table item, its segment number, and the
// segment shown there (nil in an empty column).
int32_t ColumnOf(int32_t item) { return (item - 32) / 14; }
// Each column takes 14 item numbers, the first column starting at item 46. Item 60 gives (60 - 32)
// / 14 = column 2, and with a scroll offset of 5 that column shows segment 7.
int32_t ColumnSegmentIndex(int32_t item) { return PgfBase::SegScrollOffset + ColumnOf(item); }

// This function shares its name with the Alert namespace. That works because a name in front of
// "::" is looked up among namespaces and types only, so Alert::OK still finds the namespace.
void Alert(const std::string& text) { Alert::OK(Strings::CStr::Of(text)); }
void AlertLine(const std::string& text) { TermIO::WriteAlertLine(Strings::CStr::Of(text)); }

}  // namespace

// ==== names =================================================================

StimulationRecord* DoFindSequence(Strings::CStr name, const StimulationRecord* except) {
  // As long as the names the sequences are given in this module: 31 characters and the closing
  // zero.
  char wanted[32] = {};
  // A longer name is no sequence's: cut, it would find the sequence that has
  // its first characters.
  if (Strings::Length(name) >= static_cast<int32_t>(sizeof wanted)) return nullptr;
  Strings::Assign(wanted, name);
  for (int32_t i = 1; i <= PoolCount(); ++i) {
    StimulationRecord* sequence = PoolSequence(i);
    // The except argument lets a sequence be compared with all the others without finding itself,
    // as ActivateChecks needs for its test of uniqueness.
    if (sequence != except && Strings::Equal(sequence->EntryName, wanted)) return sequence;
  }
  return nullptr;
}

StimulationRecord* FindSequence(Strings::CStr name) { return DoFindSequence(name, nullptr); }

// Blanks inside a name belong to it ("IV 1"); only those around it go.
void TrimName(Strings::Str text) {
  Strings::TrimLeading(text, ' ');
  Strings::TrimTrailing(text, ' ');
}

// Trims the caller's buffer in place, even when the name is then refused, so a name of blanks
// alone counts as empty. The search leaves no sequence out: a sequence's own present name is
// "taken" too, and a caller that allows an unchanged name has to test for that first, as
// DoEntryName does.
bool ValidName(Strings::Str name) {
  TrimName(name);
  if (Strings::Length(name) == 0) {
    Alert::OK("Empty Name String !");
    return false;
  }
  if (FindSequence(name) != nullptr) {
    Alert::OK("Name already taken !");
    return false;
  }
  return true;
}

// The buffer brings in the proposed name and takes back the trimmed one. Cancelling and a refused
// name both give FALSE and clear the last selected item, so callers need not tell them apart;
// ValidName has already said what was wrong.
bool NewSequenceName(Strings::CStr prompt, Strings::Str name) {
  if (!Alert::EditString(prompt, name) || !ValidName(name)) {
    ModDialog::LastSelectedItem = 0;
    return false;
  }
  return true;
}

// Builds a sequence with one channel and one segment at the end of the pool. The name is taken as
// it stands, so asking for it and testing it is the caller's part. Nil means that nothing was
// added.
StimulationRecord* CreateSequence(Strings::CStr name) {
  if (PgfBase::PgfPoolRoot == nullptr) return nullptr;
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  auto* sequence = static_cast<StimulationRecord*>(Tree::Create(tree, PgfBase::PgfPoolRoot));
  if (sequence == nullptr) return nullptr;
  // The sequence is filled before the segment, because the segment's default duration depends on
  // the sequence's sample interval.
  PgfPool::FillDefaultStimulation(sequence, name);
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(tree, sequence));
  auto* segment = channel != nullptr ? static_cast<StimSegmentRecord*>(Tree::Create(tree, channel)) : nullptr;
  // A failure at the channel also leaves the segment nil, so this one test covers both. The
  // sequence goes again, as the rest of the code expects a sequence to have a channel and a
  // channel to have a segment.
  if (segment == nullptr) {
    Tree::Delete(tree, sequence);
    return nullptr;
  }
  PgfPool::FillDefaultChannel(channel);
  PgfPool::FillDefaultStimSegment(sequence, segment);
  return sequence;
}

// ==== pool files ============================================================

bool ChangeFiles(bool forStore) {
  // Refused before the file dialog opens, for loading and storing alike.
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("File cannot be opened while acquiring! ");
    return false;
  }
  char path[256] = {};
  // The dialog works on a copy. The settings change only at the end, so a cancel or a refusal
  // leaves the configured file name as it was.
  Strings::Assign(path, Setup::Settings.PgfFile);
  if (!FileIO::SelectFile(path, "PGF file", ".pgf", forStore ? 0 : 3, false)) return false;
  if (forStore) {
    char data[256] = {};
    // A pool file must not share its base name with a data file. For a chosen "cell.pgf" the name
    // "cell.dat" is compared with the open data file and then looked up on disk, and either match
    // refuses the store.
    FileIO::WithExtension(path, ".dat", data);
    int32_t length = 0;
    if (Strings::EqualCap(data, StimBase::State.DataFile.DataFileName)) {
      Alert::Beep();
      Alert::OK("This name is used by the current data file!");
      return false;
    }
    if (IOFiles::Lookup(data, length)) {
      Alert::Beep();
      Alert::OK("There is already a data file with that name!");
      return false;
    }
    // The name is rebuilt from the tested one, so whatever extension the user typed, the pool is
    // stored as ".pgf" under the base name that was checked.
    FileIO::WithExtension(data, ".pgf", path);
  }
  Strings::Assign(Setup::Settings.PgfFile, path);
  // The remote link's folders follow the file the user chose.
  SettingsCalls::RemoteFoldersChanged();
  return true;
}

void DoLoad() {
  char kept[256] = {};
  // Kept before ChangeFiles, which overwrites the setting before it is known whether the file
  // loads.
  Strings::Assign(kept, Setup::Settings.PgfFile);
  bool ok = ChangeFiles(false);
  bool saved = false;
  // Has to be paired with the restore at the end. For that reason the failure branches below do
  // not return early but clear ok and run on.
  DialogUt::BlockAsyncUpdates(saved);
  if (ok && !PgfPool::Load()) {
    // The pool loaded before stays, and so do its file name and the remote
    // link's folders.
    if (PgfBase::PgfPoolTree != nullptr) {
      Strings::Assign(Setup::Settings.PgfFile, kept);
      SettingsCalls::RemoteFoldersChanged();
    } else if (!PgfPool::GenDefPool()) {
      Alert::OK("Default PGF-pool could not be created!");
    } else {
      FileIO::PgfReadOnly();
    }
    ok = false;
  }
  // False after a cancel as well as after a failed load. In both cases the pool was not replaced
  // from the chosen file, so checks and title are left alone.
  if (ok) {
    ActivateChecks(false, true);
    // ActivateChecks writes its result to CheckingEnabled, so a second pass runs only when the
    // first one left the checks off.
    if (!PgfBase::CheckingEnabled) ActivateChecks(false, true);
    PgfBase::SetTitle();
  }
  DialogUt::RestoreAsyncUpdates(saved);
}

void DoSave() {
  (void)SequenceWithoutErrors();  // always TRUE: it only re-runs the checks, which say what is wrong
  for (int32_t i = 1; i <= PoolCount(); ++i) {
    // The flag is kept per sequence, so a sequence that is not shown can stop the store as well.
    // This runs before the file dialog, so the configured name does not change for a pool that
    // cannot be stored.
    if (!PoolSequence(i)->Checking) {
      Alert::OK("Cannot store PGF-file: Some sequences are invalid!");
      return;
    }
  }
  // a pool it could not store is said in its own alert; the title shows the state either way
  if (ChangeFiles(true)) (void)PgfPool::Save();
  PgfBase::SetTitle();
}

// menu item: a file that does not load is said in its own alert; the pool is kept
void DoMerge() { (void)PgfPool::Merge(); }

namespace {

// Sets the position only. The redraw comes from the callers, which call UpdateEverything
// afterwards; calling that first would show the old channel position.
void FirstChannelAndRefresh() {
  PgfBase::ActiveChnIndex = 1;
  PgfBase::ChnScrollOffset = 0;
  PgfBase::OldChnScrollOffset = 0;
}

}  // namespace

// The channel position, the dialog and the run control are refreshed whatever DoLoad did, so a
// cancelled file dialog also goes back to the first channel.
void DoLoadAndUpdate() {
  DoLoad();
  FirstChannelAndRefresh();
  PgfBase::UpdateEverything(false);
  RunControl::UpdatePGFPool();
}

// Loads the file already named in the settings, without a file dialog. An empty reply means
// success and gives TRUE. With "error_pgf_invalid" the new pool is loaded and stays, although the
// answer is FALSE; with "error_file_not_loaded" it was not loaded.
bool LoadNew(Strings::Str reply) {
  Strings::Clear(reply);
  bool saved = false;
  DialogUt::BlockAsyncUpdates(saved);
  if (PgfPool::Load()) {
    // Not interactive, since the outcome is reported through the reply.
    ActivateChecks(false, false);
    if (!PgfBase::CheckingEnabled) Strings::Assign(reply, "error_pgf_invalid");
  } else {
    // The load kept the pool there was; only without one is the default
    // pool made, so that a failed remote load never discards the user's.
    Strings::Assign(reply, "error_file_not_loaded");
    // only memory can fail it; the reply already says the load failed
    if (PgfBase::PgfPoolRoot == nullptr || Tree::Entries(PgfBase::PgfPoolRoot) == 0) (void)PgfPool::GenDefPool();
  }
  FirstChannelAndRefresh();
  PgfBase::SetTitle();
  PgfBase::UpdateEverything(false);
  RunControl::UpdatePGFPool();
  DialogUt::RestoreAsyncUpdates(saved);
  return Strings::Length(reply) == 0;
}

// ==== checks ================================================================

Tree::TreeDescriptor* GetCurrentTree() { return Replay() ? nullptr : PgfBase::PgfPoolTree; }

// Runs the checks on the sequence shown and leaves the outcome in CheckingEnabled, which callers
// read as the result. Without a current sequence the flag keeps its value, so it then says nothing
// about a check just made.
void ActivateChecks(bool interactive, bool firstCheck) {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  // Uniqueness is tested only for a sequence whose own Checking flag is off. A name found twice
  // ends here with the checks off, before the stimulus itself is looked at.
  if (!sequence->Checking && DoFindSequence(sequence->EntryName, sequence) != nullptr) {
    Alert(std::string("Stimulus name \"") + Strings::ToStd(sequence->EntryName) + "\" is not unique!");
    PgfBase::CheckingEnabled = false;
    return;
  }
  bool first = firstCheck;
  // The tree passed on is nil in replay mode, as the sequence shown then does not belong to the
  // pool.
  PgfBase::CheckingEnabled = CheckStim::Check(GetCurrentTree(), sequence, first, interactive, false);
  if (PgfBase::CheckingEnabled) {
    bool ask = true;
    // it repairs or reports what it finds; the check flag is set above
    (void)CheckStim::CheckSampleInterval(sequence, interactive, ask, PgfBase::NeedsRedraw);
  }
}

// Called before the user leaves a sequence or stores the pool. With the checks on, only the leak
// test runs; with them off, all checks run once more and report what they find.
bool SequenceWithoutErrors() {
  // only its clearing of leak pulses without a DA output is wanted; the answer is a query
  if (StimulationRecord* sequence = PgfDialog::GetCurrentSequence()) (void)CheckStim::CheckForLeak(sequence, true);
  if (!PgfBase::CheckingEnabled) {
    ActivateChecks(false, true);
    // Switched on again whatever ActivateChecks just found, so the flag says nothing about the
    // outcome after this call. The state of a single sequence is in its Checking flag, which is
    // what DoSave reads.
    PgfBase::CheckingEnabled = true;
  }
  return true;
}

bool AllowToSwitch() {
  // Nothing is checked in replay mode, from program status 5 upwards, or while the dialog is not
  // active.
  if (Replay() || StimBase::State.ProgramStatus >= 5 || !PgfDialog::Dialog.active) return true;
  return SequenceWithoutErrors();
}

// Reads the flag as it stands: with the checks off nothing happens. With them on an interactive
// check follows, which can switch the flag off again.
void EnableChecks() {
  if (PgfBase::CheckingEnabled) ActivateChecks(true, true);
}

void UpdateChecks() {
  DialogItem* it = It(136);
  if (it == nullptr) return;
  const char* title = nullptr;
  if (Replay() || StimBase::State.PoolReadOnly) {
    title = "Read only";
    // Nothing can be edited in this state, so the item shows a fixed text and the flag stays on.
    PgfBase::CheckingEnabled = true;
  } else {
    StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
    // The sequence's own flag overrules the global one, so going to a sequence marked invalid
    // turns the display to "NOT Checking". The opposite does not happen here: a valid sequence
    // does not switch the checks on.
    if (sequence != nullptr && !sequence->Checking) PgfBase::CheckingEnabled = false;
    title = PgfBase::CheckingEnabled ? "Checking" : "NOT Checking";
  }
  Strings::Assign(it->text, Strings::CStr::Z(title));
}

void DoBlink() {
  DialogItem* it = It(136);
  if (it == nullptr || !PgfDialog::Dialog.open) return;
  // The next blink time lives in the item's own value slot (the item's
  // value is the checking flag).
  double next = 0;
  // Copied bytewise, because the slot is raw storage and not a double object. Reading it through a
  // double pointer could break the alignment and aliasing rules of the language.
  std::memcpy(&next, it->ownValue, sizeof next);
  const double now = RealTime::ElapsedSeconds();
  if (now < next) return;
  ModDialog::InvertItem(PgfDialog::Dialog, 136);
  // The item is inverted at most once in half a second, so a full on and off takes at least one
  // second. Inverted at 10.2 s, it is left alone until 10.7 s however often this is called.
  next = now + 0.5;
  std::memcpy(it->ownValue, &next, sizeof next);
}

// ==== sequences =============================================================

void DoScroll(int32_t& position, int32_t& offset, int32_t count, int32_t pageSize, int32_t step, bool roomForNew,
              int32_t direction) {
  // The number of the active entry in the whole list. The page may move below while this number
  // stays, so the same entry remains active as long as it is still in view.
  int32_t absolute = offset + position;
  // Used for lists that keep a free row for a new entry: at most pageSize - 1 rows are then
  // filled. It is capped by the count, so the limit below comes out as 0 for a list that fits.
  int32_t lastFree = pageSize - 1;
  if (count < 1) count = 1;
  if (lastFree > count) lastFree = count;
  if (step > count) step = count;
  // 0 goes back by a step, 1 forward, 2 to the start and 3 to the end. Any other value moves
  // nothing and only brings offset and position into range, which DoMoveSequence uses with 5.
  switch (direction) {
    case 0: offset -= step; break;
    case 1: offset += step; break;
    case 2:
      offset = 0;
      absolute = 1;
      break;
    case 3:
      offset = count;
      absolute = count;
      break;
    default: break;
  }
  // Going two or more entries past the start makes the first entry active, while an overshoot of
  // one only stops the page there. From offset 3 a step of 5 gives -2 and so entry 1; from offset
  // 4 it gives -1 and the active entry stays.
  if (offset <= -2) {
    offset = 0;
    absolute = 1;
  } else if (offset == -1) {
    offset = 0;
  } else {
    // The largest offset allowed. Eight sequences on pages of 6 give 8 - 6 = 2. Six channels on
    // pages of 4 with room for a new one give 6 - 3 = 3, so rows 1 to 3 show channels 4 to 6 and
    // row 4 stays empty.
    const int32_t limit = roomForNew ? count - lastFree : count - pageSize;
    if (limit <= 0) {
      offset = 0;
    } else if (offset > limit) {
      offset = limit;
    }
  }
  // An entry that has left the page is replaced by the nearest row. Offset 0 and position 2, moved
  // forward by 5 in a long list, gives 2 - 5 = -3 and so row 1, which makes entry 6 the active
  // one.
  position = absolute - offset;
  if (position < 1) position = 1;
  if (position > pageSize) position = pageSize;
}

void TryScrollSeq(int32_t direction) {
  if (Replay()) return;
  // Pages of 6 with steps of 5, so neighbouring pages share one sequence.
  DoScroll(PgfBase::ActiveSeqIndex, PgfBase::SeqScrollOffset, PoolCount(), 6, 5, false, direction);
}

void TryScrollSeg(int32_t direction) {
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  const int32_t n = channel != nullptr ? Tree::Entries(channel) : 0;
  const int32_t old = PgfBase::SegScrollOffset;
  int32_t& offset = PgfBase::SegScrollOffset;
  switch (direction) {
    case 0: offset = offset - 5 < 0 ? 0 : offset - 5; break;
    case 1:
      // The last page shows five segments and one empty column, in which the next segment can be
      // entered. With 8 segments a step from offset 0 is cut from 5 to 3, and the columns show
      // segments 4 to 8 and the empty place 9. Up to five segments need no scrolling.
      if (n >= 6) offset = offset + 5 > n - 5 ? n - 5 : offset + 5;
      break;
    case 2: offset = 0; break;
    case 3:
      if (n >= 6) offset = n - 5;
      break;
    default: break;
  }
  if (offset == old || PgfDialog::Dialog.items == nullptr) return;
  // Numbers the six columns anew and redraws just the number and the first item of each. The
  // number is part of the item's text and does not follow the offset by itself.
  for (int32_t c = 1; c <= 6; ++c) {
    if (DialogItem* it = It(45 + 14 * c)) {
      Strings::Assign(it->text, Strings::CStr::Of(std::to_string(c + offset)));
    }
    Redraw(45 + 14 * c);
    Redraw(32 + 14 * c);
  }
}

void CheckScrollOffset(int32_t n) {
  const int32_t before = PgfBase::ActiveSeqIndex;
  if (n <= PgfBase::SeqScrollOffset || n > PgfBase::SeqScrollOffset + 6) {
    // Goes to the page that holds n, in whole pages of 6. Sequence 14 gives (13 / 6) * 6 = 12 and
    // so row 2. A sequence already in view leaves the page where it is.
    PgfBase::SeqScrollOffset = n >= 1 ? ((n - 1) / 6) * 6 : 0;
  }
  PgfBase::ActiveSeqIndex = n - PgfBase::SeqScrollOffset;
  if (PgfBase::ActiveSeqIndex != before) {
    PgfBase::ActiveChnIndex = 1;
    PgfBase::ChnScrollOffset = 0;
  }
}

// Makes sequence n the current one, or appends a new one when n has no sequence and create is set.
// A new sequence goes to the end of the pool whatever n was. In replay mode nothing happens and
// the answer is TRUE.
bool SetPoolSequence(int32_t n, bool checkOld, bool create) {
  if (Replay()) return true;
  // Comes before the index changes, because the checks look at the sequence that is current at
  // that moment, and it is the one being left that should be checked.
  if (checkOld) (void)SequenceWithoutErrors();  // always TRUE: it only re-runs the checks, which say what is wrong
  if (PoolSequence(n) != nullptr) {
    CheckScrollOffset(n);
    return true;
  }
  if (!create) return false;
  char name[32] = {};
  // Only a proposal. With 7 sequences it is "Sequence-8"; if that name exists already, it is
  // refused when the user confirms it unchanged.
  Strings::Assign(name, Strings::CStr::Of("Sequence-" + std::to_string(PoolCount() + 1)));
  // Tested before the name is asked for, so that nobody types a name for a sequence that cannot be
  // made.
  if (StimBase::State.PoolReadOnly) {
    TermIO::WriteAlertLine("Cannot modify a read-only pgf-template.");
    Refuse();
    return false;
  }
  if (!NewSequenceName("New Entry-Name", name)) {
    Refuse();
    return false;
  }
  StimulationRecord* sequence = CreateSequence(name);
  if (sequence == nullptr) {
    Refuse();
    Alert::OK("Creating new Sequence failed");
    return false;
  }
  StimBase::State.PoolModified = true;
  PgfBase::InitSeqMenu(sequence, false);
  // A new sequence is the last one, so scrolling to the end brings it into view and makes it the
  // current one.
  TryScrollSeq(3);
  return true;
}

void DoSetPoolSequence() {
  // Each of the six places on the page takes two item numbers, starting at 5. Item 9 gives k = 2,
  // and with a scroll offset of 6 that is sequence 9.
  const int32_t k = (ActiveItem() - 5) / 2;
  if (k < 0 || k > 5) return;
  // a refusal is said by its own alert, or is the user's cancel; the current sequence stays
  (void)SetPoolSequence(PgfBase::SeqScrollOffset + k + 1, true, true);
  RunControl::UpdatePGFPool();
}

void DoLeftSeqScroll() { TryScrollSeq(0); }
void DoRightSeqScroll() { TryScrollSeq(1); }
void DoBeginSeqScroll() { TryScrollSeq(2); }
void DoEndSeqScroll() { TryScrollSeq(3); }
void DoLeftSegScroll() { TryScrollSeg(0); }
void DoRightSegScroll() { TryScrollSeg(1); }
void DoBeginSegScroll() { TryScrollSeg(2); }
void DoEndSegScroll() { TryScrollSeg(3); }

void DoNewSequence() {
  // a refusal is said by its own alert, or is the user's cancel; the current sequence stays
  (void)SetPoolSequence(PoolCount() + 1, true, true);
  RunControl::UpdatePGFPool();
}

void DoCopySequence() {
  (void)SequenceWithoutErrors();  // always TRUE: it only re-runs the checks, which say what is wrong
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr || PgfBase::PgfPoolRoot == nullptr) return;
  const int32_t count = PoolCount();
  char name[32] = {};
  // The proposal joins the old name and the new position: "IV" copied into a pool of 4 becomes
  // "IV-5". The name is settled before the tree is touched, so a cancel leaves the pool unchanged.
  Strings::Assign(name, Strings::CStr::Of(Strings::ToStd(sequence->EntryName) + "-" + std::to_string(count + 1)));
  if (!NewSequenceName("New Entry-Name", name)) return;
  StimulationRecord* copy = nullptr;
  if (Tree::Copy(PgfBase::PgfPoolTree, sequence, PgfBase::PgfPoolRoot, count + 1)) copy = PoolSequence(count + 1);
  if (copy == nullptr) {
    Alert::OK("Copying of Sequence failed");
    return;
  }
  // The copy arrives with the name of its source, so until this line two sequences have the same
  // name.
  Strings::Assign(copy->EntryName, name);
  StimBase::State.PoolModified = true;
  PgfBase::InitSeqMenu(copy, false);
  CheckScrollOffset(count + 1);
  TryScrollSeq(3);
  RunControl::UpdatePGFPool();
}

void DoMoveSequence() {
  (void)SequenceWithoutErrors();  // always TRUE: it only re-runs the checks, which say what is wrong
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr || Replay()) return;
  // Here `to` counts places in the pool while the original is still in it. A sequence is moved by
  // copying it to its new place and then deleting the original.
  const int32_t from = Tree::GetEntry(sequence);
  const int32_t last = PoolCount() + 1;
  int32_t to = Alert::Number("Position to which to move:", from);
  if (to < 1) to = 1;
  // Moving towards the end needs one place more, because the original still takes up one in front.
  // Moving 2 to 4 inserts at 5; when the original goes, the copy falls back to 4.
  if (to > from) ++to;
  if (to > last) to = last;
  if (to == from) {
    ModDialog::LastSelectedItem = 0;
    return;
  }
  if (!Tree::Copy(PgfBase::PgfPoolTree, sequence, PgfBase::PgfPoolRoot, to)) {
    Alert::OK("Moving of sequence failed !");
    return;
  }
  // Deleted through the record and not by its number, which is one higher by now if the copy went
  // in front of it.
  PgfBase::DeleteRecord(sequence);
  StimBase::State.PoolModified = true;
  // Undoes the addition above: the original is gone, so this is the final place of the copy.
  if (to > from) --to;
  CheckScrollOffset(to);
  TryScrollSeq(5);
  PgfBase::UpdateAll();
  RunControl::UpdatePGFPool();
}

void DoDeleteSequence() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr || Replay()) return;
  if (!Alert::YesNo("Really Delete this sequence ?", true)) return;
  // The number in the whole pool, taken before the deletion changes the count.
  const int32_t n = PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex;
  if (PoolCount() == 1) {
    // The pool never becomes empty: a default sequence takes the place of
    // the last one, which is deleted only when that worked.
    Alert::OK("The last sequence cannot be entirely removed.");
    if (CreateSequence("New") != nullptr) PgfBase::DeleteRecord(sequence);
  } else {
    PgfBase::DeleteRecord(sequence);
    // Normally the next sequence moves into the freed place and becomes the current one. Only when
    // the last sequence was deleted is there nothing to follow, and the position goes back by one.
    if (n > PoolCount()) --PgfBase::ActiveSeqIndex;
  }
  StimBase::State.PoolModified = true;
  ActivateChecks(false, true);
  Redraw(136);
  PgfBase::InitAll(PgfDialog::GetCurrentSequence(), true, false);
  PgfBase::UpdateCartoon();
  RunControl::UpdatePGFPool();
}

void DoEntryName() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  DialogItem* it = It(26);
  if (sequence == nullptr || it == nullptr) return;
  char text[80] = {};
  Strings::Assign(text, it->text);
  TrimName(text);
  // The entry holds what the field shows, up to the length of a name: check
  // the name as it will be kept.
  char name[32] = {};
  Strings::Assign(name, text);
  // The comparison with the present name comes before ValidName, which would otherwise report the
  // sequence's own name as taken. An empty or unchanged name is thus refused without an alert.
  if (Strings::Length(name) > 0 && !Strings::Equal(name, sequence->EntryName) && ValidName(name)) {
    Strings::Assign(sequence->EntryName, name);
    Strings::Assign(it->text, sequence->EntryName);
    RunControl::UpdatePGFPool();
  } else {
    Refuse();
  }
}

void DoAnalName() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  DialogItem* it = It(148);
  if (sequence == nullptr || it == nullptr) return;
  char text[80] = {};
  Strings::Assign(text, it->text);
  TrimName(text);
  // Stored before it is looked up: an analysis that does not exist yet is accepted with a warning.
  // An empty name means no analysis and is not looked up.
  Strings::Assign(sequence->AnalName, text);
  const bool named = Strings::Length(sequence->AnalName) > 0;
  if (named && !OnlineCalls::AnalysisFound(sequence->AnalName)) {
    AlertLine("Analysis \"" + Strings::ToStd(sequence->AnalName) + "\" not found in Analysis Tree!");
  }
  PgfBase::SetItem(148, nullptr, named);
}

void DoStartWait() {
  if (Choosing()) return;
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  const uint16_t marks = ItemMarks(153);
  // The field is the opposite of the mark: entry 0 marked means that continuous redraw is on.
  sequence->NoContinuousRedraw = (marks & 1u) == 0;
  if (sequence->NoContinuousRedraw && CheckStim::ContinuousSegmentInSequence(sequence)) {
    sequence->NoContinuousRedraw = false;
    TermIO::WriteAlertLine("Continuous redraw always active for continuous segments!");
  }
  // Without probes the marks for the template kind are not read, and the stored kind stays as it
  // is.
  if (Setup::Settings.Probes <= 0) return;
  // With both marks set, the stored kind tells which one was there before. If series (2) was
  // stored, the new mark is sweeps and the kind becomes 1; otherwise it becomes 2. With no mark
  // left it is 0.
  const bool sweeps = (marks & (1u << 2)) != 0;
  const bool series = (marks & (1u << 3)) != 0;
  // Both marked: the one marked last wins.
  uint8_t kind = sweeps && series ? (sequence->HtTemplate == 2 ? 1 : 2) : series ? 2 : sweeps ? 1 : 0;
  if (kind > 0 && Tree::Entries(sequence) > 1) {
    Alert::Beep();
    Alert::OK("A HT-Template cannot have more than one channel!");
    kind = 0;
  }
  sequence->HtTemplate = kind;
  // Reset whenever the template kind is set, even if the kind did not change.
  sequence->HtExpanded = false;
}

// Starts the sequence shown. The run control gets the current pool first and then the number of
// the sequence in that pool, so the update has to come before the start.
bool ExecuteSequence() {
  if (!AllowToSwitch()) return false;
  RunControl::UpdatePGFPool();
  // The sweeps show in the Oscilloscope: when it is shown but hidden behind
  // other windows, it comes to the front.
  DialogTypes::DialogRecord* scope = TraceListCalls::OsciWindow();
  // Item 0 stands for the window as a whole here. A window that is closed, hidden or packed is
  // left as the user has it, and one in full view is not raised.
  if (scope != nullptr && scope->open && scope->visible && !scope->packed && !ModDialog::ItemFullyVisible(*scope, 0)) {
    (void)ModDialog::BringToFront(*scope);  // only raises a window: it cannot fail
    ModDialog::Update(*scope);
  }
  return RunControl::ExecSequence(PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex);
}

void DoExecute() { (void)ExecuteSequence(); }  // menu item: the checks and the run say why a sequence does not start

void CopyToPool(StimulationRecord* sequence) {
  if (sequence == nullptr || PgfBase::PgfPoolRoot == nullptr) return;
  char name[32] = {};
  Strings::Assign(name, sequence->EntryName);
  // Asked for before anything is copied, so a cancel leaves the pool and the replay mode as they
  // were.
  if (!NewSequenceName("Name this entry", name)) return;
  const int32_t count = PoolCount();
  StimulationRecord* copy = nullptr;
  if (Tree::Copy(PgfBase::PgfPoolTree, sequence, PgfBase::PgfPoolRoot, count + 1)) copy = PoolSequence(count + 1);
  if (copy == nullptr) {
    Alert::OK("Copying of sequence to PGF-pool failed !");
    return;
  }
  PgfPool::CollapseProbeSequence(copy, true, false);
  const bool wasReplay = Replay();
  // Replay mode has to end before the scrolling below, since TryScrollSeq returns at once in that
  // mode and the new entry would not become the current one.
  StimBase::State.ShowReplaySeq = false;
  StimBase::State.PoolModified = true;
  copy->Checking = true;
  // The copy brought along the name of the recorded sequence; it gets the one the user confirmed.
  Strings::Assign(copy->EntryName, name);
  DoEndSeqScroll();
  PgfBase::InitAll(copy, true, true);
  PgfBase::UpdateAll();
  if (wasReplay) PgfDialog::Activate();
}

// ==== segments ==============================================================

namespace {

// A channel without its own segment times shares the segment layout with the other channels of
// that kind. Inserting and deleting therefore has to touch the same segment number in all of them,
// while a channel with its own times is changed alone.
bool OwnTiming(const ChannelRecord* channel) { return channel->OwnSegTime; }

// Clears the duration together with the scan rate, so neither is derived from the other yet. A
// factor of 1 and an increment of 0 leave the values the same from sweep to sweep.
void ScanRateFromDuration(StimSegmentRecord* segment) {
  segment->Duration = 0;
  segment->DeltaTFactor = 1;
  segment->DeltaTIncrement = 0;
  segment->ScanRate = 0;
}

// Unlike ScanRateFromDuration this keeps the duration, which a continuous segment still needs.
void ClearScanFactors(StimSegmentRecord* segment) {
  segment->DeltaTFactor = 1;
  segment->DeltaTIncrement = 0;
  segment->ScanRate = 0;
}

// The defaults a channel gets with its first sine, square or chirp segment
// (a value that is not a number is left alone).
void ChannelDefaultsFor(ChannelRecord* channel, const StimSegmentRecord* segment) {
  if (channel == nullptr || segment == nullptr) return;
  switch (segment->SegmentClass) {
    case Stim::Sine:
      // A cycle of zero or less shows that the channel has no sine settings yet. Once they exist,
      // further sine segments leave them alone. The first cycle is as long as the segment, so a
      // segment of 0.01 s holds just one.
      if (channel->SineCycle <= 0) {
        channel->SineCycle = segment->Duration;
        channel->SineKind = 0;
        channel->SineAmplitude = 0.01;
        channel->SineAmplSource = 0;
      }
      break;
    case Stim::Square:
      if (channel->SquareCycle <= 0) {
        channel->SquareCycle = segment->Duration;
        channel->SquareKind = 0;
        channel->SquarePosAmplitude = 0.01;
        channel->SquareNegAmplitude = 0;
        channel->SquareStep = 0;
        channel->SquareDurFactor = 0;
        channel->SquarePosSource = 0;
        channel->SquareNegSource = 0;
      }
      break;
    case Stim::Chirp:
      // The chirp has no cycle to test, so its amplitude shows whether settings exist.
      if (channel->ChirpAmplitude <= 0) {
        channel->ChirpAmplitude = 0.01;
        channel->ChirpSkip = 0;
        channel->ChirpKind = 0;
        channel->ChirpAmplSource = 0;
      }
      break;
    default: break;
  }
}

// The potential a segment reaches: the channel's holding value when the source is 1, otherwise the
// segment's own voltage.
double Level(const StimSegmentRecord* segment, const ChannelRecord* channel) {
  return segment->VoltageSource == 1 ? channel->Holding : segment->Voltage;
}

using SegmentProc = void (*)(StimSegmentRecord* segment, ChannelRecord* channel, double& previous);

// Visits the segments of the channel that is active in the dialog; the sequence is only tested for
// nil. The order matters, because `previous` passes the level of one segment to the next and
// starts from the holding value. A procedure used here has to update it for every segment class,
// or the ramp that follows is computed from a wrong start.
void ForAllSegmentsDo(StimulationRecord* sequence, SegmentProc proc) {
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr) return;
  double previous = channel->Holding;
  for (int32_t i = 1; i <= Tree::Entries(channel); ++i) proc(SegmentAt(channel, i), channel, previous);
}

void SegScanRateToDuration(StimSegmentRecord* segment, ChannelRecord* channel, double& previous) {
  if (segment->DurationSource == 1) segment->DurationSource = 0;
  const double level = Level(segment, channel);
  if (segment->SegmentClass == Stim::Ramp) {
    // A ramp takes the change of level divided by its rate: from -0.08 to 0.02 at 0.5 per second
    // is 0.2 s. A rate of 0 gives a duration of 0 instead of a division by zero.
    segment->Duration = segment->ScanRate == 0 ? 0 : (level - previous) / segment->ScanRate;
    // A rate with the wrong sign gives a negative time, so both signs are turned. From 0.02 to
    // -0.08 at 0.5 gives -0.2 s, which becomes 0.2 s at -0.5.
    if (segment->Duration < 0) {
      segment->Duration = -segment->Duration;
      segment->ScanRate = -segment->ScanRate;
    }
  }
  previous = level;
}

void SegDurationToScanRate(StimSegmentRecord* segment, ChannelRecord* channel, double& previous) {
  if (segment->DurationSource == 1) segment->DurationSource = 0;
  const double level = Level(segment, channel);
  // The inverse of SegScanRateToDuration: 0.1 in 0.2 s gives 0.5 per second, negative for a
  // falling ramp. The test for a positive duration also guards the division.
  if (segment->SegmentClass == Stim::Ramp && segment->Duration > 0) {
    segment->ScanRate = (level - previous) / segment->Duration;
  } else {
    segment->ScanRate = 0;
  }
  previous = level;
}

void SegScanRateOff(StimSegmentRecord* segment, ChannelRecord* channel, double& previous) {
  segment->ScanRate = 1.0;
  if (segment->SegmentClass == Stim::Ramp) segment->DeltaTIncrement = 0;
  previous = Level(segment, channel);
}

// The rule while scan rates are in use: a segment that is not a ramp has no rate.
void CheckScanRateSegment(StimSegmentRecord* segment, ChannelRecord* channel, double& previous) {
  if (segment->SegmentClass != Stim::Ramp) segment->ScanRate = 0;
  previous = Level(segment, channel);
}

void CheckDurationSegment(StimSegmentRecord* segment, ChannelRecord* channel, double& previous) {
  // A duration factor of 0 would make the segment vanish when multiplied, so it becomes the
  // neutral 1.
  if (segment->DeltaTFactor == 0) segment->DeltaTFactor = 1;
  previous = Level(segment, channel);
}

// What AddaptScanRate last showed, kept so that it asks for a full redraw only when the mode
// changes.
bool lastScanRates = false;

}  // namespace

bool AllowContinuousSegment(ChannelRecord* channel, int32_t index) {
  if (channel == nullptr) return false;
  const int32_t count = Tree::Entries(channel);
  // Asked for each affected channel with the number the segment has or will get. A number below
  // the count has segments after it and is refused; one past the end is allowed, as that segment
  // is being appended.
  if (index < count) {
    Restore();
    Alert::OK("Continuous segment must be last one!");
    return false;
  }
  // With something in front of the continuous segment nothing more is needed. Everything below
  // concerns a channel that consists of this segment alone.
  if (index > 1) return true;
  auto* sequence = static_cast<StimulationRecord*>(Tree::GetParent(channel));
  if (channel->DacKind != kDacOff) {
    if (sequence != nullptr && Tree::Entries(sequence) > 1) {
      Restore();
      Alert::OK("No stimulation possible in a template with only continuous segment!");
      return false;
    }
    // A lone continuous segment cannot stimulate. In a sequence with one channel the output is
    // therefore switched off, while with several channels the segment is refused above.
    channel->DacKind = kDacOff;
  }
  StimSegmentRecord* first = SegmentAt(channel, 1);
  if (first != nullptr && sequence != nullptr && first->Duration < StimDecode::DefPageWidth(sequence)) {
    // A segment shorter than the page is extended to 250 million samples, but to no more than a
    // day. At 5 microseconds this gives 1250 s; at 1 ms it would be 250000 s and the limit of
    // 86400 s applies.
    const double longest = 2.5e8 * sequence->SampleInterval;
    first->Duration = longest < 86400.00000000001 ? longest : 86400.00000000001;
  }
  return true;
}

// Nil is refused silently, as an empty column has nothing to duplicate. Only a continuous segment
// gets the alert.
bool AllowDuplicate(const StimSegmentRecord* segment) {
  if (segment == nullptr) return false;
  if (segment->SegmentClass == Stim::Continuous) {
    Alert::Beep();
    Alert::OK("There cannot be more than one continuous segment !");
    return false;
  }
  return true;
}

bool InsertSegmentInChannel(StimulationRecord* sequence, ChannelRecord* channel, int32_t index, bool copy,
                            uint8_t segmentClass) {
  // An index within the channel inserts in front of that segment, a larger one appends. With copy
  // the new segment repeats the one at the index or, when appending, the last one; without it the
  // defaults are used.
  if (segmentClass == Stim::Continuous && !AllowContinuousSegment(channel, index)) return false;
  const int32_t count = Tree::Entries(channel);
  if (const StimSegmentRecord* before = SegmentAt(channel, index - 1);
      before != nullptr && before->SegmentClass == Stim::Continuous) {
    Alert::Beep();
    Alert::OK("Cannot append a segment after a continuous segment!");
    return false;
  }
  const bool inFront = index >= 1 && index <= count;
  const StimSegmentRecord* source = inFront ? SegmentAt(channel, index) : (copy ? SegmentAt(channel, count) : nullptr);
  StimSegmentRecord kept{};
  // Taken by value before the tree changes: inserting moves the source one place on, so the index
  // then belongs to the new segment.
  if (source != nullptr) kept = *source;
  auto* segment = static_cast<StimSegmentRecord*>(inFront ? Tree::Insert(PgfBase::PgfPoolTree, channel, index)
                                                          : Tree::Create(PgfBase::PgfPoolTree, channel));
  if (segment == nullptr) return false;
  if (copy && source != nullptr) {
    *segment = kept;
  } else {
    PgfPool::FillDefaultStimSegment(sequence, segment);
    // Callers pass 7 when they ask for no particular class, and the class from the defaults then
    // stays.
    if (segmentClass < 7) segment->SegmentClass = segmentClass;
  }
  // A ramp put in front of a segment of a scan-rate sequence takes its
  // duration from its scan rate.
  if (segmentClass == Stim::Ramp && !copy && inFront && sequence->UseScanRates && index >= 2) {
    ScanRateFromDuration(segment);
  }
  // it adapts the chirp and says what it could not; the segment is in place either way
  if (segmentClass == Stim::Chirp) (void)ChirpCalls::CheckChannel(sequence, channel, true);
  return true;
}

bool InsertSegmentInSequence(StimulationRecord* sequence, ChannelRecord* channel, int32_t index, bool copy,
                             uint8_t segmentClass) {
  if (sequence == nullptr || channel == nullptr) return false;
  // A channel with its own times gets the segment alone. Otherwise every channel that shares the
  // timing gets one at the same number, so that their segments keep matching.
  if (OwnTiming(channel)) {
    if (!InsertSegmentInChannel(sequence, channel, index, copy, segmentClass)) return false;
  } else {
    for (int32_t n = Tree::Entries(sequence); n >= 1; --n) {
      ChannelRecord* other = ChannelAt(sequence, n);
      if (OwnTiming(other)) continue;
      // The other channels only need a segment to fill the time and get a constant one. A
      // continuous segment is the exception: it has to be continuous in all of them.
      const uint8_t k = other == channel || segmentClass == Stim::Continuous ? segmentClass : uint8_t{Stim::Constant};
      if (!InsertSegmentInChannel(sequence, other, index, copy, k)) return false;
    }
  }
  // With the checks off, TRUE means that the segments were inserted. With them on, the answer is
  // that of the check, so FALSE does not mean that nothing was inserted.
  if (!PgfBase::CheckingEnabled) return true;
  return CheckStim::Check(GetCurrentTree(), sequence, PgfBase::FirstCheck, true, false);
}

void DeleteSegmentFromChannel(ChannelRecord* channel, int32_t index) {
  if (StimSegmentRecord* segment = SegmentAt(channel, index)) PgfBase::DeleteRecord(segment);
}

bool DeleteSegmentFromSequence(StimulationRecord* sequence, ChannelRecord* channel, StimSegmentRecord* segment) {
  if (sequence == nullptr || channel == nullptr || segment == nullptr) return false;
  // The channel that supplies the times can be another one than the channel shown. Both have to
  // keep at least one segment, or a stimulus without any timing would be left.
  ChannelRecord* source = StimDecode::GetChannelTimeSource(channel);
  if (source == nullptr || Tree::Entries(source) <= 1 || Tree::Entries(channel) <= 1) {
    Alert::OK("You cannot delete all segments of a Stimulus channel!");
    return false;
  }
  // Read before the first deletion. The loop below deletes this very record when it reaches its
  // channel, and after that only the number may be used.
  const int32_t n = Tree::GetEntry(segment);
  if (OwnTiming(channel)) {
    DeleteSegmentFromChannel(channel, n);
  } else {
    for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
      ChannelRecord* other = ChannelAt(sequence, i);
      if (!OwnTiming(other)) DeleteSegmentFromChannel(other, n);
    }
  }
  if (!PgfBase::CheckingEnabled) return true;
  bool first = false;
  return CheckStim::Check(GetCurrentTree(), sequence, first, true, false);
}

bool InsertSegmentByIndex(ChannelRecord* channel, int32_t at, int32_t from) {
  const StimSegmentRecord* source = SegmentAt(channel, from);
  if (source == nullptr) {
    Alert::OK("Error finding Segment");
    return false;
  }
  // Copied before the insert, which shifts the source by one place when the new segment goes in
  // front of it.
  const StimSegmentRecord kept = *source;
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Insert(PgfBase::PgfPoolTree, channel, at));
  if (segment == nullptr) {
    Alert::OK("Error creating Segment");
    return false;
  }
  *segment = kept;
  return true;
}

void InsertMultipleSegsInSequence(StimulationRecord* sequence, ChannelRecord* channel, int32_t index) {
  int32_t k = 0;
  int32_t m = 0;
  if (!InputDialog::Two("Consecutive Segments to duplicate:", "     How many", &k, InputDialog::KindInt32,
                        "     How often", &m, InputDialog::KindInt32) ||
      k <= 0 || m <= 0) {
    return;
  }
  // Multiplied in 64 bits, since two large entries could overflow an int32 and slip past the
  // question.
  if (static_cast<int64_t>(k) * m > 100 &&
      !Alert::YesNo("Are you sure you want to insert more than 100 segments?", false)) {
    return;
  }
  // Number of the last segment in the block, computed in 64 bits and cut to the int32 range.
  // Testing the first and the last segment is enough, because numbers have no gaps.
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(int64_t{index} + k - 1, INT32_MAX));
  if (SegmentAt(channel, index) == nullptr || SegmentAt(channel, last) == nullptr) {
    Alert::OK("You cannot duplicate non-existent Segments");
    return;
  }
  // Each pass inserts at the block's start a copy of the segment at `last`. As every insert shifts
  // the block by one, `last` then holds the segment before it. For A B at 1 and 2: copying 2 gives
  // B A B, copying 2 again gives A B A B. The order is kept without moving either index.
  for (int32_t time = 0; time < m; ++time) {
    for (int32_t j = 0; j < k; ++j) {
      bool ok = true;
      if (OwnTiming(channel)) {
        ok = InsertSegmentByIndex(channel, index, last);
      } else {
        for (int32_t n = Tree::Entries(sequence); n >= 1 && ok; --n) {
          ChannelRecord* other = ChannelAt(sequence, n);
          if (!OwnTiming(other)) ok = InsertSegmentByIndex(other, index, last);
        }
      }
      if (!ok) {
        PgfBase::CheckingEnabled = false;
        return;
      }
    }
  }
}

void DoCheckStore() {
  if (!Final()) return;
  const int32_t item = ActiveItem();
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr) return;
  const int32_t index = ColumnSegmentIndex(item);
  // An entry into an existing segment needs nothing here. The rest deals with a value typed into
  // an empty column.
  if (SegmentAt(channel, index) != nullptr) return;
  Restore();
  // Only the column right after the last segment creates one, since segment numbers have no gaps.
  // Anything entered further right is just taken back.
  if (index != Tree::Entries(channel) + 1) return;
  // Scrolling follows a successful insert, so that with many segments an empty column comes into
  // view again.
  if (InsertSegmentInSequence(sequence, channel, index, false, 7)) TryScrollSeg(1);
}

void DoInsertDelete() {
  if (!Final()) return;
  const int32_t item = ActiveItem();
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr) return;
  const int32_t n = ColumnSegmentIndex(item);
  StimSegmentRecord* segment = SegmentAt(channel, n);
  // Entries 0 to 6 are segment classes, from 7 on they are commands: 7 insert, 8 duplicate, 9
  // delete, 10 duplicate several, 11 delete several.
  const int32_t v = ItemEntry(item);
  if (segment != nullptr && v >= 0 && v < 7) {
    if (v == Stim::Continuous && !AllowContinuousSegment(channel, n)) return;
    // A continuous segment has to be continuous in all channels that share the timing, so the
    // class is set at the same number in each of them.
    if (v == Stim::Continuous && !OwnTiming(channel)) {
      for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
        ChannelRecord* other = ChannelAt(sequence, i);
        StimSegmentRecord* same = OwnTiming(other) ? nullptr : SegmentAt(other, n);
        if (same == nullptr) continue;
        same->SegmentClass = Stim::Continuous;
        if (sequence->UseScanRates) ClearScanFactors(same);
      }
    } else {
      if (sequence->UseScanRates) {
        if (v == Stim::Continuous) {
          ClearScanFactors(segment);
        } else if (v == Stim::Ramp && n > 1) {
          // The list has already written the new class into the segment. Restoring brings the old
          // one back, so the next line can tell a segment that becomes a ramp, which loses its
          // duration, from one that was a ramp already.
          Restore();
          if (segment->SegmentClass != Stim::Ramp) ScanRateFromDuration(segment);
          segment->SegmentClass = Stim::Ramp;
        }
      }
      // it adapts the chirp and says what it could not; the segment is in place either way
      if (v == Stim::Chirp) (void)ChirpCalls::CheckChannel(sequence, channel, true);
    }
  } else {
    // A command is not a class, so the segment gets its class back before the command is carried
    // out.
    Restore();
    switch (v) {
      // a refusal is said by the insert or by the check after it
      case 7: (void)InsertSegmentInSequence(sequence, channel, n, false, 7); break;
      case 8:
        // a refusal is said by the insert or by the check after it
        if (AllowDuplicate(segment)) (void)InsertSegmentInSequence(sequence, channel, n, true, 7);
        break;
      case 9:
        // a refusal is said by the delete or by the check after it
        if (segment != nullptr) (void)DeleteSegmentFromSequence(sequence, channel, segment);
        break;
      case 10:
        if (AllowDuplicate(segment)) InsertMultipleSegsInSequence(sequence, channel, n);
        break;
      case 11:
        if (segment != nullptr) {
          int32_t count = 0;
          if (InputDialog::One("Segments to delete:", "    How many", &count, InputDialog::KindInt32)) {
            // The segment at n is looked up anew each time, because after a deletion the next one
            // has moved there. The loop ends when the count is used up, when no segment is left at
            // n or when a deletion is refused.
            while (count > 0 && SegmentAt(channel, n) != nullptr &&
                   DeleteSegmentFromSequence(sequence, channel, SegmentAt(channel, n))) {
              --count;
            }
          }
        }
        break;
      default:
        // a refusal is said by the insert or by the check after it
        if (v >= 0 && v < 6) (void)InsertSegmentInSequence(sequence, channel, n, false, static_cast<uint8_t>(v));
        break;
    }
    // The command may have deleted the segment, so the old pointer is not used again; the last
    // segment of the channel takes its place.
    segment = SegmentAt(channel, Tree::Entries(channel));
  }
  ChannelDefaultsFor(channel, segment);
}

// Splits a stored mode into the list entry and its mark, 1 for linear and 2 for logarithmic. Modes
// 5 to 9 are the logarithmic forms of 0 to 4, so 7 gives entry 2 with mark 2. Modes 10 and 11 are
// the two forms of entry 5, and an unknown mode shows as 0.
void IncModeToChar(int32_t mode, int32_t& entry, uint16_t& marks) {
  if (mode >= 0 && mode <= 4) {
    entry = mode;
    marks = 1;
  } else if (mode >= 5 && mode <= 9) {
    entry = mode - 5;
    marks = 2;
  } else if (mode == 10 || mode == 11) {
    entry = 5;
    marks = mode == 10 ? 1 : 2;
  } else {
    entry = 0;
    marks = 1;
  }
}

// Finds out what the user changed by comparing the list with the way the stored mode would show.
// IncModeToChar and this function have to agree on the numbering.
int32_t IncModeFromList(int32_t mode, int32_t entry, uint16_t marks) {
  int32_t shown = 0;
  uint16_t shownMarks = 0;
  IncModeToChar(mode, shown, shownMarks);
  // A new entry takes its form from the logarithmic mark: entry 3 gives mode 3 or 8, entry 5 gives
  // 10 or 11, entry 0 gives 0 or 5.
  if (entry != shown) {
    const bool linear = (marks & 2u) == 0;
    if (entry >= 1 && entry <= 4) return linear ? entry : entry + 5;
    if (entry == 5) return linear ? 10 : 11;
    return linear ? 0 : 5;
  }
  if (marks == shownMarks) return mode;
  // Both marks can be set, because the new one joins the old. Only a logarithmic mark that was not
  // shown before counts as a change to it. Mode 2 with both marks becomes 7, and mode 7 with both
  // marks goes back to 2.
  const bool logarithmic = (marks & 2u) != 0 && (shownMarks & 2u) == 0;
  if (logarithmic) {
    if (mode >= 0 && mode <= 4) return mode + 5;
    if (mode == 10) return 11;
  } else {
    if (mode >= 5 && mode <= 9) return mode - 5;
    if (mode == 11) return 10;
  }
  return mode;
}

namespace {

void DoSetIncMode(bool duration) {
  if (Choosing()) return;
  const int32_t item = ActiveItem();
  StimSegmentRecord* segment = SegmentAt(PgfDialog::GetCurrentChannel(), ColumnSegmentIndex(item));
  if (segment == nullptr) return;
  // A reference, so the assignment below changes the increment mode of the duration or of the
  // voltage in the segment itself.
  uint8_t& mode = duration ? segment->DurationIncMode : segment->VoltageIncMode;
  mode = static_cast<uint8_t>(IncModeFromList(mode, ItemEntry(item), ItemMarks(item)));
}

}  // namespace

void DoSetVIncMode() { DoSetIncMode(false); }
void DoSetTIncMode() { DoSetIncMode(true); }

void CheckStimulus(StimulationRecord* sequence) {
  if (sequence == nullptr) return;
  // Applies the rule of the mode in use to the channel active in the dialog, not to all channels
  // of the sequence.
  ForAllSegmentsDo(sequence, sequence->UseScanRates ? &CheckScanRateSegment : &CheckDurationSegment);
}

namespace {

// One conversion over the active channel's segments, then the rule of the
// scan-rate or duration mode.
void ConvertSegments(SegmentProc proc) {
  if (Choosing()) return;
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  ForAllSegmentsDo(sequence, proc);
  CheckStimulus(sequence);
}

}  // namespace

void ScanRateToDuration() { ConvertSegments(&SegScanRateToDuration); }
void DurationToScanRate() { ConvertSegments(&SegDurationToScanRate); }

// A changed level makes a ramp longer or shorter: the scan rate is what the user set, so it stays
// and the duration is computed anew. Without scan rates nothing depends on the level here.
void SetVoltage() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence != nullptr && sequence->UseScanRates) ScanRateToDuration();
}

void SetScanRate() { SetVoltage(); }

// The opposite of SetVoltage: after a changed duration the duration stays and the scan rate is
// computed from it.
void SetDuration() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence != nullptr && sequence->UseScanRates) DurationToScanRate();
}

void ToggleScanRate() {
  if (Choosing()) return;
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  // With scan rates in use, the rates are derived from the existing durations, so the stimulus
  // keeps its shape. Otherwise the durations stay and the rates are reset.
  if (sequence->UseScanRates) {
    DurationToScanRate();
  } else {
    ForAllSegmentsDo(sequence, &SegScanRateOff);
  }
}

void AddaptScanRate(bool scanRates, bool redraw) {
  if (DialogItem* it = It(39)) {
    std::string title = scanRates ? "Scan-fact./incr." : "t-fact./incr.";
    if (!scanRates && StimBase::ProgramKind <= StimBase::KindAnalysis) title += " [ms]";
    Strings::Assign(it->text, Strings::CStr::Of(title));
  }
  PgfBase::ShowItem(40, scanRates);
  // Item 8 of each of the six segment columns belongs to the scan rate and is shown or hidden
  // together with its label, item 40.
  for (int32_t c = 1; c <= 6; ++c) PgfBase::ShowItem(32 + 14 * c + 8, scanRates);
  if (redraw && scanRates != lastScanRates) PgfBase::NeedsRedraw = true;
  lastScanRates = scanRates;
}

// ==== channels ==============================================================

int32_t RowChannel(int32_t item) { return (item - 221) / 14 + PgfBase::ChnScrollOffset; }

bool TooManyChannels(int32_t count) {
  if (count < kMaxChannels) return false;
  Alert(std::string("Cannot create more than ") + std::to_string(kMaxChannels) + " channels!");
  return true;
}

ChannelRecord* CreateChannel(StimulationRecord* sequence) {
  const int32_t count = Tree::Entries(sequence);
  // A sequence without channels has nothing to copy from, so its first channel is filled from the
  // defaults. Later channels start as a copy of the last one and bring its segments along, so the
  // timing matches from the start.
  if (count == 0) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, sequence));
    if (channel == nullptr) {
      Alert::OK("Creating the first channel failed");
      Restore();
      return nullptr;
    }
    PgfPool::FillDefaultChannel(channel);
    return channel;
  }
  if (TooManyChannels(count)) return nullptr;
  if (!Tree::Copy(PgfBase::PgfPoolTree, Tree::Get(sequence, count), sequence, count + 1)) {
    Alert::OK("Copying channel failed");
    return nullptr;
  }
  ChannelRecord* channel = ChannelAt(sequence, count + 1);
  if (channel == nullptr) {
    Alert::OK("New channel is NIL");
    return nullptr;
  }
  // From here on everything that ties the copy to its source's input and output is reset: the
  // output is off, so no two channels drive the same one, and leak settings and build instruction
  // do not carry over.
  Strings::Assign(channel->AdcUnit, "V");
  channel->AdcKind = kAdcAnalog;
  channel->AdcChannel = 0;
  Strings::Assign(channel->DacUnit, "V");
  channel->DacKind = kDacOff;
  channel->DacChannel = 0;
  channel->DacBit = 0;
  channel->ZeroSegment = 0;
  channel->StimToDacFlags = 0;
  channel->LeakStoreMode = 0;
  channel->LeakDovurOn = false;
  Strings::Clear(channel->BuildInstruction);
  // The second channel gets the configured voltage input and is linked to channel 1. Later ones
  // keep input 0 and the link copied from the channel before.
  if (count + 1 == 2) {
    channel->AdcChannel = Setup::Settings.VoltageIn;
    channel->LinkedChannel = 1;
  }
  return channel;
}

// Makes channel n active and scrolls it into view, first creating it when allowed. A refused
// creation returns the channel that was active before, so a caller that wants to write to a new
// channel has to look at `created` and not only at the result.
ChannelRecord* SetOrCreateChannel(int32_t n, StimulationRecord* sequence, bool& created, bool create, bool noAdc) {
  created = false;
  if (sequence == nullptr) return nullptr;
  if (Replay()) create = false;
  const int32_t count = Tree::Entries(sequence);
  if (n > count && create) {
    // Refusals keep the active channel: only the creation is refused.
    if (count >= kMaxChannels) {
      AlertLine("Number of channels is limited to " + std::to_string(kMaxChannels));
      Restore();
      return PgfDialog::GetCurrentChannel();
    }
    if (StimBase::State.PoolReadOnly) {
      TermIO::WriteAlertLine("Cannot modify a read-only pgf-template.");
      Restore();
      return PgfDialog::GetCurrentChannel();
    }
    ChannelRecord* channel = CreateChannel(sequence);
    if (channel == nullptr) {
      Alert::OK("Create channel failed");
      Restore();
      return PgfDialog::GetCurrentChannel();
    }
    created = true;
    if (noAdc) channel->AdcKind = kAdcOff;
    // A new channel goes to the end, so a request further out still ends at the number right after
    // the old count.
    n = count + 1;
  }
  const int32_t last = Tree::Entries(sequence);
  if (last == 0) return nullptr;
  if (n > last) n = last;
  if (n < 1) n = 1;
  PgfBase::ActiveChnIndex = n;
  // Above the page the channel is placed in the second row, with its predecessor visible: channel
  // 4 at offset 5 gives offset 2. Below the page it comes into the last row: channel 7 at offset 0
  // gives offset 3.
  if (n <= PgfBase::ChnScrollOffset) PgfBase::ChnScrollOffset = n - 2 < 0 ? 0 : n - 2;
  if (n > PgfBase::ChnScrollOffset + 4) PgfBase::ChnScrollOffset = n - 4;
  return ChannelAt(sequence, n);
}

// After TRUE the record is gone and must not be read through the pointer any more. The last
// channel of a sequence is refused with an alert.
bool DeletedChannel(ChannelRecord*& channel) {
  if (channel == nullptr) return false;
  auto* sequence = static_cast<StimulationRecord*>(Tree::GetParent(channel));
  if (sequence == nullptr) return false;
  if (Tree::Entries(sequence) > 1) {
    PgfBase::DeleteRecord(channel);
    return true;
  }
  Alert::OK("Cannot delete the last channel of a sequence !");
  return false;
}

bool DacNotUsed(StimulationRecord* sequence, ChannelRecord* channel, uint8_t mode, int32_t dacChannel,
                int32_t /*dacBit*/, bool verbose) {
  // Switching an output off cannot collide with anything.
  if (mode == kDacOff) return true;
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    const ChannelRecord* other = ChannelAt(sequence, n);
    // The channel is not compared with itself, so choosing its present output again is allowed.
    if (other == channel) continue;
    std::string message;
    // The digital word covers all the bits, so a word and a single bit exclude each other in both
    // directions, and so do two words. Analog outputs collide only on the same number.
    if (other->DacKind == kDacBit && mode == kDacWord) {
      message = "Cannot use all digital ports: Dig-" + std::to_string(other->DacBit) + " is already used!";
    } else if (other->DacKind == kDacWord && (mode == kDacWord || mode == kDacBit)) {
      message = "Digital port is already used.";
    } else if (other->DacKind == kDacAnalog && mode == kDacAnalog && other->DacChannel == dacChannel) {
      message = "DA-" + std::to_string(dacChannel) + " is already used!";
    } else {
      continue;
    }
    if (verbose) Alert(message);
    return false;
  }
  return true;
}

// Turns the stored output into its list entry; SetDac does the reverse and has to use the same
// numbers. Bit 3 is entry 16, and an analog number outside 0 to 7 shows as entry 30.
int32_t DacEntry(const ChannelRecord* channel) {
  switch (channel->DacKind) {
    case kDacOff: return 9;
    case kDacWord: return 11;
    case kDacBit: return channel->DacBit + 13;
    default: return channel->DacChannel >= 0 && channel->DacChannel < 8 ? channel->DacChannel : 30;
  }
}

int32_t AdcEntry(const ChannelRecord* channel) {
  // In the program kinds above KindAnalysis the photometry and imaging entries stand six places
  // earlier in the list.
  const int32_t shift = StimBase::ProgramKind > StimBase::KindAnalysis ? 6 : 0;
  // These two kinds are asked for first, because their place in the list follows from PhotoChannel
  // and not from the input kind tested below.
  if (PhotometryCalls::IsPhotoChannel(channel)) return channel->PhotoChannel + 63 - shift;
  if (PhotometryCalls::IsImagingChannel(channel)) return channel->PhotoChannel + 53 - shift;
  switch (channel->AdcKind) {
    case kAdcOff: return 17;
    case kAdcAnalog: return channel->AdcChannel;
    case kAdcWord: return 21;
    case kAdcBit: return channel->AdcChannel + 23;
    case kAdcVirtual: {
      if (ChirpCalls::IsChirpChannel(channel)) return channel->AdcChannel + 19;
      if (!LockInCalls::IsLockInChannel(channel)) return 19;
      // The list shows the lock-in traces in another order than their numbers. Trace number 10
      // stands at position 4 and so at entry 53. kLockInKinds holds the same order for the way
      // back and has to be changed together with this table.
      static constexpr int16_t kOrder[14] = {7, 11, 4, 5, 10, 12, 13, 14, 1, 2, 3, 6, 8, 9};
      int32_t position = 0;
      for (int32_t i = 0; i < 14; ++i) {
        if (kOrder[i] == channel->AdcChannel) position = i;
      }
      if (shift != 0 && position > 7) position = 0;
      return 49 + position;
    }
    default: return 0;
  }
}

namespace {

// Has to stay equal to the table in AdcEntry: SetAdc looks up code 53 at index 4 and stores 10,
// and AdcEntry finds 10 at position 4 and shows 53 again.
constexpr int16_t kLockInKinds[14] = {7, 11, 4, 5, 10, 12, 13, 14, 1, 2, 3, 6, 8, 9};

// The shared start of the DA and AD lists: creates the channel of the empty
// row after the last channel; TRUE when the user asks to delete the row's
// channel (both lists "off").
bool CheckIfChnOn(int32_t item, StimulationRecord*& sequence, ChannelRecord*& channel, int32_t& n, bool& created,
                  bool adList) {
  created = false;
  sequence = PgfDialog::GetCurrentSequence();
  n = RowChannel(item);
  channel = ChannelAt(sequence, n);
  if (sequence == nullptr) return false;
  // First item of the row; the DA list is the next one and the AD list the one after it.
  const int32_t rowItem = 221 + 14 * (n - PgfBase::ChnScrollOffset);
  if (channel == nullptr) {
    channel = SetOrCreateChannel(n, sequence, created, true, !adList);
    // A refused creation hands back the active channel. It is dropped here, or the callers would
    // store the new input or output in a channel the user did not touch.
    if (!created) channel = nullptr;
    return false;
  }
  // Entry 17 is "off" in the AD list and 9 in the DA list. The values of the two items are read,
  // not the record, which does not have the new choice yet.
  if (ItemEntry(rowItem + 2) == 17 && ItemEntry(rowItem + 1) == 9) {
    if (n == 1) {
      Alert::OK("You cannot delete the first channel");
      Restore();
      ModDialog::LastSelectedItem = rowItem;
      return false;
    }
    return true;
  }
  return false;
}

void DeleteRowChannel(StimulationRecord* sequence, ChannelRecord*& channel, int32_t n) {
  if (DeletedChannel(channel)) {
    // The numbers after the deleted channel move down by one. When the active channel was the
    // deleted one or a later one, the channel before the gap becomes active.
    if (PgfBase::ActiveChnIndex >= n) {
      bool created = false;
      (void)SetOrCreateChannel(n - 1, sequence, created, false, true);
    }
    // The row now shows another channel: the refresh after the event must
    // not make that one active.
    ModDialog::LastSelectedItem = 0;
    PgfBase::NeedsRedraw = true;
  } else {
    Alert::OK("Deleting the channel failed");
  }
}

void UpdateDac(int32_t row) {
  if (Choosing()) return;
  ChannelRecord* channel = ChannelAt(PgfDialog::GetCurrentSequence(), PgfBase::ChnScrollOffset + row);
  DialogItem* it = It(221 + 14 * row + 1);
  if (channel == nullptr || it == nullptr) return;
  // An output is stored in three fields and no single one holds the list entry. The item is
  // therefore pointed at its own slot and gets the computed entry there, so the store cannot
  // overwrite a field of the record.
  it->value = it->ownValue;
  (void)DialogTypes::StoreReal(*it, DacEntry(channel));  // a whole number into the item's own value: it cannot be refused
}

void UpdateAdc(int32_t row) {
  if (Choosing()) return;
  ChannelRecord* channel = ChannelAt(PgfDialog::GetCurrentSequence(), PgfBase::ChnScrollOffset + row);
  DialogItem* it = It(221 + 14 * row + 2);
  if (channel == nullptr || it == nullptr) return;
  it->value = it->ownValue;
  (void)DialogTypes::StoreReal(*it, AdcEntry(channel));  // a whole number into the item's own value: it cannot be refused
}

}  // namespace

void UpdateDac1() { UpdateDac(1); }
void UpdateDac2() { UpdateDac(2); }
void UpdateDac3() { UpdateDac(3); }
void UpdateDac4() { UpdateDac(4); }
void UpdateAdc1() { UpdateAdc(1); }
void UpdateAdc2() { UpdateAdc(2); }
void UpdateAdc3() { UpdateAdc(3); }
void UpdateAdc4() { UpdateAdc(4); }

void CheckSampleInterval(StimulationRecord* sequence, bool redraw) {
  // The interval item is redrawn only when something was corrected and the caller wants it;
  // handlers that pass FALSE leave the display to others.
  if (sequence != nullptr && CheckStim::CorrectSampleInterval(sequence) && redraw) Redraw(143);
}

void CheckActiveChannel() {
  if (Choosing()) return;
  // A channel with neither input nor output cannot stay active, so the index goes down until it
  // meets one in use. Channel 1 is accepted in any case, which ends the loop.
  while (PgfBase::ActiveChnIndex > 1) {
    const ChannelRecord* channel = PgfDialog::GetCurrentChannel();
    if (channel != nullptr && (channel->DacKind != kDacOff || channel->AdcKind != kAdcOff)) break;
    --PgfBase::ActiveChnIndex;
  }
}

void DoSetPoolChn() {
  bool created = false;
  (void)SetOrCreateChannel(RowChannel(ActiveItem()), PgfDialog::GetCurrentSequence(), created, false, true);
}

void SetDac() {
  if (!Final()) return;
  const int32_t item = ActiveItem();
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t n = 0;
  bool created = false;
  const bool remove = CheckIfChnOn(item, sequence, channel, n, created, false);
  if (sequence == nullptr) return;
  if (channel != nullptr) {
    // Read after CheckIfChnOn, which may have put the previous entry back when it refused to
    // delete the first channel.
    const int32_t entry = ItemEntry(item);
    uint8_t mode = kDacOff;
    int32_t dac = 0;
    int32_t bit = 0;
    bool known = true;
    if (entry >= 0 && entry <= 7) {
      mode = kDacAnalog;
      dac = entry;
    } else if (entry == 11) {
      mode = kDacWord;
    } else if (entry >= 13 && entry <= 28) {
      mode = kDacBit;
      bit = entry - 13;
    } else if (entry == 30) {
      mode = kDacAnalog;
      // Entry 30 stands for an analog output outside the eight numbered ones. Stored as number 10,
      // it comes back as entry 30 through DacEntry.
      dac = 10;
    } else if (entry != 9) {
      known = false;
    }
    // The three fields are stored together or not at all: an unknown entry or an output in use
    // leaves the channel as it was.
    if (known && DacNotUsed(sequence, channel, mode, dac, bit, true)) {
      channel->DacKind = mode;
      channel->DacChannel = static_cast<int16_t>(dac);
      channel->DacBit = static_cast<int16_t>(bit);
    }
  }
  // Deletion comes after the settings are stored, because from then on the channel pointer is no
  // longer valid.
  if (remove) DeleteRowChannel(sequence, channel, n);
  CheckSampleInterval(sequence, true);
  CheckActiveChannel();
  Redraw(222);
}

void SetAdc() {
  if (!Final()) return;
  const int32_t item = ActiveItem();
  const int32_t entry = ItemEntry(item);
  // The menu entry is turned into a common code first, so the ranges below do not depend on how
  // the menu is arranged.
  const uint8_t code = DialogUt::MenuSelectionToAdcList(static_cast<uint8_t>(entry < 0 ? 0 : entry));
  const auto& s = Setup::Settings;
  // A trace kind the configuration does not offer is refused before
  // anything is stored.
  const char* refusal = nullptr;
  if (code >= 40 && code <= 47 && !s.SpectroscopyOn) refusal = "\"Spectroscopy\" is not active in the Configuration!";
  if (code >= 49 && code <= 62 && !s.LockInOn) refusal = "\"LockIn\" is not active in the Configuration!";
  if (code >= 64 && code <= 68 && s.PhotoKind == 0 && s.ImagingKind <= 0) {
    refusal = "No Photometry/Imaging device has been specified in the Configuration!";
  }
  if (refusal != nullptr) {
    Alert::OK(Strings::CStr::Z(refusal));
    Restore();
    return;
  }
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t n = 0;
  bool created = false;
  bool remove = CheckIfChnOn(item, sequence, channel, n, created, true);
  if (sequence == nullptr) return;
  if (channel != nullptr) {
    // Serves two purposes: it brings the channel back when the new kind is refused, and it shows
    // at the end whether the input really changed.
    const ChannelRecord before = *channel;
    bool photoAccepted = false;
    bool refused = false;
    if (code <= 15) {
      channel->AdcKind = kAdcAnalog;
      channel->AdcChannel = code;
    } else if (code == 17) {
      channel->AdcKind = kAdcOff;
      channel->AdcChannel = 0;
      channel->CompressionMode = 0;
      channel->LeakStoreMode = 0;
      channel->LeakDovurOn = false;
    } else if (code == 19) {
      channel->AdcKind = kAdcVirtual;
      channel->AdcChannel = 0;
      channel->CompressionMode = CheckStim::kStoreReal;
      channel->CompressionSkip = 0;
      channel->CompressionOffset = 0;
      channel->LeakStoreMode = 0;
    } else if (code == 21) {
      channel->AdcKind = kAdcWord;
      channel->AdcChannel = 0;
      channel->CompressionMode = 0;
      channel->LeakStoreMode = 0;
    } else if (code >= 23 && code <= 38) {
      channel->AdcKind = kAdcBit;
      channel->AdcChannel = static_cast<int16_t>(code - 23);
      channel->CompressionMode = 0;
      channel->LeakStoreMode = 0;
    } else if ((code >= 40 && code <= 47) || (code >= 49 && code <= 62)) {
      const bool chirp = code <= 47;
      channel->AdcKind = kAdcVirtual;
      // The reverse of AdcEntry: a spectroscopy trace is its code less 19, so code 40 is stored as
      // 21, and a lock-in trace comes from the table.
      channel->AdcChannel = chirp ? static_cast<int16_t>(code - 19) : kLockInKinds[code - 49];
      channel->CompressionMode = CheckStim::kStoreReal;
      channel->LeakStoreMode = 0;
      Strings::Clear(channel->BuildInstruction);
      const bool checking = PgfBase::CheckingEnabled && created;
      char message[256] = {};
      const bool valid = chirp ? ChirpCalls::ValidChirpChannel(sequence, channel, checking, message, sizeof message)
                               : LockInCalls::ValidLockInChannel(sequence, channel, checking);
      if (!valid && PgfBase::CheckingEnabled) {
        if (chirp && message[0] != 0) Alert::OK(message);
        // A refused trace kind is not kept: a channel made for it goes
        // again, an existing one keeps what it was.
        if (created) {
          remove = true;
        } else {
          *channel = before;
          Restore();
          refused = true;
        }
      }
    } else if (code >= 64 && code <= 68) {
      photoAccepted = PhotometryCalls::SetPhotoChannel(sequence, channel, code - 63, PgfBase::CheckingEnabled);
      // A photometry trace that was not accepted leaves the channel as a plain virtual trace,
      // without an input number.
      if (!photoAccepted) {
        channel->AdcKind = kAdcVirtual;
        channel->AdcChannel = 0;
      }
    }
    if (!refused) {
      // The channel has left photometry or imaging, so the compression and the build instruction
      // made for it go as well. A channel just accepted for it keeps them.
      if (!photoAccepted && channel->PhotoChannel > 0) {
        channel->PhotoChannel = 0;
        channel->CompressionFactor = 1;
        channel->CompressionSkip = 0;
        channel->CompressionOffset = 0;
        Strings::Clear(channel->BuildInstruction);
        channel->CompressionMode = channel->AdcKind == kAdcVirtual ? CheckStim::kStoreReal : 0;
      }
      const int32_t count = Tree::Entries(sequence);
      // A link has to name an existing channel, so it is brought into the range from 1 to the
      // channel count.
      if (channel->LinkedChannel < 1) channel->LinkedChannel = 1;
      if (channel->LinkedChannel > count) channel->LinkedChannel = count;
      if (channel->AdcKind == kAdcWord || channel->AdcKind == kAdcBit) {
        Strings::Clear(channel->AdcUnit);
      } else if (channel->AdcKind == kAdcAnalog) {
        char text[80] = {};
        ModDialogUt::GetListText(PgfDialog::Dialog, item, static_cast<int16_t>(channel->AdcChannel + 1), text);
        if (text[0] == 'I') Strings::Assign(channel->AdcUnit, "A");
        if (text[0] == 'V') Strings::Assign(channel->AdcUnit, "V");
      }
      // The zero segment is dropped when the kind of input changes or, apart from analog inputs,
      // when the number does. Going from one analog input to another keeps it.
      if (channel->AdcKind != before.AdcKind ||
          (channel->AdcKind != kAdcAnalog && channel->AdcChannel != before.AdcChannel)) {
        channel->ZeroSegment = 0;
      }
    }
  }
  if (remove) DeleteRowChannel(sequence, channel, n);
  CheckSampleInterval(sequence, true);
  CheckActiveChannel();
  Redraw(223);
}

void TryScrollChn(int32_t direction) {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  // The place of the active channel in the visible rows, not its number.
  int32_t position = PgfBase::ActiveChnIndex - PgfBase::ChnScrollOffset;
  // Pages of 4 with steps of 3. Outside replay mode a free row is kept, in which the DA and AD
  // lists can create a channel. With 6 channels the end is offset 3 and row 3, so channel 6
  // becomes active above an empty row.
  DoScroll(position, PgfBase::ChnScrollOffset, Tree::Entries(sequence), 4, 3, !Replay(), direction);
  bool created = false;
  (void)SetOrCreateChannel(position + PgfBase::ChnScrollOffset, sequence, created, false, true);
}

void DoPageUpChnScroll() { TryScrollChn(2); }
void DoUpChnScroll() { TryScrollChn(0); }
void DoDownChnScroll() { TryScrollChn(1); }
void DoPageDownChnScroll() { TryScrollChn(3); }

void DoSetChn() {
  DialogItem* it = It(216);
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (it == nullptr || sequence == nullptr) return;
  const int32_t count = Tree::Entries(sequence);
  const int32_t v = LongMath::ToInt32Sat(DialogTypes::ValueAsReal(*it));
  if (Choosing()) {
    // While the number is still being changed it is only held at the channel count; the active
    // channel follows with the final choice.
    if (v > count) (void)DialogTypes::StoreReal(*it, count);  // a whole number into the item's own value: it cannot be refused
    return;
  }
  if (v > count) {
    TryScrollChn(3);
  } else {
    bool created = false;
    (void)SetOrCreateChannel(v, sequence, created, false, true);
  }
}

void UpdateActiveChannel() {
  if (Choosing()) return;
  if (DialogItem* it = It(216)) (void)DialogTypes::StoreReal(*it, PgfBase::ActiveChnIndex);  // a whole number into the item's own value: it cannot be refused
}

void SetRelevantDac(int32_t item) {
  if (Choosing() || item < 235 || item > 293) return;
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  const int32_t n = RowChannel(item);
  ChannelRecord* channel = ChannelAt(sequence, n);
  if (channel == nullptr) return;
  const int32_t j = item - 221 - 14 * (n - PgfBase::ChnScrollOffset);
  if (j > 13) return;
  const int32_t count = Tree::Entries(sequence);
  int32_t target = 0;
  // These fields of a row belong to the recording side, so the channel it is linked to becomes the
  // active one. The fields in the next branch belong to the output and select the row's own
  // channel.
  if (j == 2 || j == 4 || j == 7 || j == 8 || j == 9) {
    if (channel->LinkedChannel < 1) channel->LinkedChannel = 1;
    if (channel->LinkedChannel > count) channel->LinkedChannel = count;
    target = channel->LinkedChannel;
  } else if (j == 1 || j == 10 || j == 12 || j == 13) {
    target = n;
  } else {
    return;
  }
  // Both sides are channel numbers.
  const int32_t reference = PgfBase::ActiveChnIndex;
  // A channel more than three away from the active one is not selected, so the rows do not jump to
  // a distant part of the list.
  if (target == reference || target < 1 || target > count || std::abs(target - reference) > 3) return;
  bool created = false;
  (void)SetOrCreateChannel(target, sequence, created, false, true);
}

void DoSetStimID() {
  if (Choosing()) return;
  const int32_t item = ActiveItem();
  ChannelRecord* channel = ChannelAt(PgfDialog::GetCurrentSequence(), RowChannel(item));
  if (channel == nullptr) return;
  // The list has already written the marks into the record. They are kept here, and after the
  // restore the same field gives the old flags, so the marks just added can be told from those
  // already there.
  const uint16_t chosen = channel->StimToDacFlags;
  Restore();
  const uint16_t old = channel->StimToDacFlags;
  uint16_t set = chosen;
  const uint16_t newly = static_cast<uint16_t>(chosen & ~old);
  using namespace CheckStim;
  auto clear = [&set](uint16_t bits) { set = static_cast<uint16_t>(set & ~bits); };
  if ((set & kCameraTrigger) != 0) clear(kWavelength);
  // Some flags exclude each other, and the one just added wins. If DA scaling was set and the user
  // adds the stimulus scale, the latter is new and DA scaling goes.
  if ((newly & kApplyStimScale) != 0) {
    if (StimBase::ProgramKind == StimBase::KindChart) clear(kApplyStimScale);
    clear(kDaScaling | kWavelength);
  } else if ((newly & kDaScaling) != 0) {
    clear(kApplyStimScale | kWavelength);
  } else if ((newly & kLockIn) != 0) {
    clear(kWavelength | kSpectroscopy);
  } else if ((newly & kWavelength) != 0) {
    clear(kApplyStimScale | kDaScaling | kLockIn | kSpectroscopy);
  } else if ((newly & kSpectroscopy) != 0) {
    clear(kLockIn | kWavelength);
  }
  if (set != chosen) clear(kReserved);
  channel->StimToDacFlags = set;
  const bool first = Tree::GetEntry(channel) == 1;
  // The first channel is left out here and below, so it keeps its timing setting as it is.
  if ((set & kCameraTrigger) != 0 && !first) channel->OwnSegTime = true;
  if ((set & kWavelength) != 0) {
    channel->LeakDovurOn = false;
    Strings::Assign(channel->DacUnit, "nm");
    if (!first) channel->OwnSegTime = true;
  }
}

void DoSetCompMode() {
  if (Choosing()) return;
  const int32_t item = ActiveItem();
  if (Replay()) {
    Restore();
    return;
  }
  ChannelRecord* channel = ChannelAt(PgfDialog::GetCurrentSequence(), RowChannel(item));
  if (channel == nullptr) return;
  const uint16_t marks = ItemMarks(item);
  auto bit = [marks](int32_t k) { return (marks & (1u << k)) != 0; };
  // Marks 6, 7, 11, 13 and 14 act as commands. The pairs 0 and 1, and 3 and 4, are switches: both
  // marked together flips the setting, one alone changes nothing.
  if (bit(6)) {
    channel->CompressionSkip = Alert::Number("Points to skip:", channel->CompressionSkip);
  } else if (bit(7)) {
    channel->CompressionOffset = Alert::Number("Compression Offset:", channel->CompressionOffset);
  } else if (bit(11)) {
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->CompressionMode = channel->AdcKind == kAdcVirtual ? CheckStim::kStoreReal : 0;
  } else if (bit(13) || bit(14)) {
    EditTraceMath(channel);
  } else if (bit(0) && bit(1)) {
    if ((channel->CompressionMode & CheckStim::kMean) != 0) {
      channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode & ~CheckStim::kMean);
    } else if (channel->AdcKind == kAdcWord || channel->AdcKind == kAdcBit) {
      TermIO::WriteAlertLine(" ## Cannot compute mean for digital inputs! ## ");
    } else {
      channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode | CheckStim::kMean);
    }
  } else if (bit(3) && bit(4)) {
    channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode ^ CheckStim::kStoreReal);
  }
  // Brings the values back into range after any of the commands: the skip lies from 0 to the
  // factor less 1, and the offset goes no lower than the negative skip. With a factor of 10, a
  // skip of 12 becomes 9 and an offset of -20 then becomes -9. The skip comes first, as the offset
  // depends on it.
  if (channel->CompressionSkip < 0) channel->CompressionSkip = 0;
  if (channel->CompressionSkip >= channel->CompressionFactor) {
    channel->CompressionSkip = channel->CompressionFactor - 1 < 0 ? 0 : channel->CompressionFactor - 1;
    TermIO::WriteAlertLine(" ## Skip must be < Compression! ## ");
  }
  if (channel->CompressionOffset < -channel->CompressionSkip) {
    channel->CompressionOffset = -channel->CompressionSkip;
    TermIO::WriteAlertLine(" ## Offset must be >= -Skip! ## ");
  }
  // Mark 9 is not a command but the state itself, so the filter flag follows it at each change of
  // the list.
  if (bit(9)) {
    channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode | CheckStim::kDigitalFilter);
  } else {
    channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode & ~CheckStim::kDigitalFilter);
  }
}

// Number of the trace a channel records, counting the channels with an input up to and including
// it. With input, none, input, the third channel is trace 2. A channel that does not belong to the
// sequence gives 0.
int32_t GetTraceIndex(StimulationRecord* sequence, const ChannelRecord* channel) {
  int32_t index = 0;
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    const ChannelRecord* other = ChannelAt(sequence, n);
    if (other->AdcKind >= kAdcAnalog && other->AdcKind <= kAdcVirtual) ++index;
    if (other == channel) return index;
  }
  return 0;
}

void EditTraceMath(ChannelRecord* channel) {
  if (Replay() || channel == nullptr) return;
  auto* sequence = static_cast<StimulationRecord*>(Tree::GetParent(channel));
  const int32_t index = GetTraceIndex(sequence, channel);
  if (index < 1) return;
  char text[TraceMath::TextCapacity] = {};
  Strings::Assign(text, channel->BuildInstruction);
  // Repeats until the text is accepted or the user gives up. The text is kept between the rounds,
  // so an error can be corrected without typing everything again.
  for (;;) {
    if (!Alert::EditBigString("Build Instructions for Trace:", text, true)) return;
    TrimName(text);
    char error[256] = {};
    if (text[0] != 0 &&
        TraceMath::Compute(text, &ParserProcs::OnlineVivero_TraceCountToDataAdr, index, nullptr, true, error)) {
      // Only the syntax of the options is tested here (no trace).
      if (error[0] == 0) (void)TraceMath::GetYRange(nullptr, text, error);
      // only the syntax check matters here: a fault is in error
      if (error[0] == 0) (void)TraceMath::CopyYRange(nullptr, text, error);
      // only the syntax check matters here: a fault is in error
      if (error[0] == 0) (void)TraceMath::GetName(nullptr, text, error);
      if (error[0] == 0) (void)TraceMath::GetTraceID(text, error);
      // only the syntax check matters here: a fault is in error
      if (error[0] == 0) (void)TraceMath::IsParametric(nullptr, text, error);
    } else if (text[0] != 0 && error[0] == 0) {
      Strings::Assign(error, "Invalid build instruction");
    }
    // An empty text skips all tests and arrives here without an error, which is how an instruction
    // is removed. The record changes at this point only, so cancelling leaves the old instruction.
    if (error[0] == 0) {
      Strings::Assign(channel->BuildInstruction, text);
      return;
    }
    if (Alert::Choice(error, "Repeat", "", "Cancel", 1) == 3) return;
  }
}

void DoSetLeakOn() {
  // Done first because it can make the linked channel active, and the leak settings below go to
  // whichever channel is active then.
  SetRelevantDac(ActiveItem());
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr) return;
  if (channel->LeakDovurOn) {
    channel->LeakStoreMode = 1;
    // The first use of leak pulses sets up four of a quarter size, which add up to the full pulse.
    // A digital output has no quarter level, so its size is 1. A number already set is kept
    // together with its size.
    if (sequence->NumberLeaks <= 0) {
      sequence->NumberLeaks = 4;
      channel->LeakSize = channel->DacKind == kDacWord || channel->DacKind == kDacBit ? 1.0 : 0.25;
    }
  } else {
    channel->LeakStoreMode = 0;
  }
  CheckStim::SetDigitalLeaks(sequence, channel->LeakDovurOn, true);
}

int32_t GetTraceID(StimulationRecord* sequence, int32_t n) {
  const ChannelRecord* channel = ChannelAt(sequence, n);
  if (channel == nullptr) return 0;
  char error[256] = {};
  // An ID in the channel's own instruction comes first. Failing that, the trace position is used
  // when the recorded trace names no channel, and then the sweep is searched for the trace this
  // channel recorded. 0 means that none was found.
  int32_t id = TraceMath::GetTraceID(channel->BuildInstruction, error);
  const TreeDefs::TreeHandle& target = StimBase::State.DataFile;
  if (id == 0 && target.Trace != nullptr && target.Trace->SourceChannel == 0 &&
      target.Trace->RecordedChannel == 0) {
    id = GetTraceIndex(sequence, channel);
  }
  if (id == 0 && target.Sweep != nullptr) {
    for (int32_t t = 1; t <= Tree::Entries(target.Sweep); ++t) {
      const auto* trace = static_cast<const TraceRecord*>(Tree::Get(target.Sweep, t));
      // The recording channel counts when it is set, otherwise the source channel stands in for
      // it.
      const int32_t recordedBy = trace->RecordedChannel != 0 ? trace->RecordedChannel : trace->SourceChannel;
      if (recordedBy == n) return trace->TraceID;
    }
  }
  return id;
}

void DoSetLink() {
  // Outside replay-template mode the field edits the template's link
  // through its value pointer alone.
  if (!Replay() || !Final()) return;
  const int32_t item = ActiveItem();
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  const int32_t row = (item - 221) / 14;
  const int32_t link = ItemEntry(item);
  const int32_t id = GetTraceID(sequence, PgfBase::ChnScrollOffset + row);
  if (id <= 0) return;
  // Refused before the data is touched: the link has to name a channel of the sequence shown.
  if (link < 1 || link > Tree::Entries(sequence)) {
    Restore();
    return;
  }
  TreeDefs::TreeHandle& target = StimBase::State.DataFile;
  if (target.Series != nullptr) {
    // The link is changed in every sweep of the series that has this trace, not only in the one
    // displayed, so the series stays consistent.
    for (int32_t w = 1; w <= Tree::Entries(target.Series); ++w) {
      TraceRecord* trace = nullptr;
      if (Display::TraceIDToTrace(Tree::Get(target.Series, w), id, trace) && trace != nullptr)
        trace->DAChannel = link;
    }
  }
  ReplayRoute::Target(target.Root, target.Group, target.Series, target.Sweep, target.Trace, target.TargetLevel);
}

void UpdateAllStimID() {
  // The same field in each of the four visible rows, 14 items apart.
  for (int32_t item : {247, 261, 275, 289}) Redraw(item);
}

// ==== timing and leak settings ==============================================

// The field holds intervals up to the longest a template takes and sets one
// typed above it to that limit: the limit is said, so that no other interval
// than the one typed is taken without a word.
void SayIfTypedAboveTheLimit(const StimulationRecord* sequence) {
  const DialogItem* it = It(143);
  // Only an interval just typed into this field matters, so the text below really is what the user
  // entered for it.
  if (it == nullptr || ModDialogTools::ActiveItem != 143 || !ModDialogTools::ConversionOK) return;
  if (!(sequence->SampleInterval >= it->max)) return;
  double typed = 0;
  const double unlimited = std::numeric_limits<double>::infinity();
  // The typed text is read once more without limits, since the record holds only the value cut to
  // the maximum. The small margin keeps a number equal to the limit from being reported because of
  // rounding.
  if (!ModDialogUt::CheckNumber(Strings::CStr(ModDialogTools::InputString), -unlimited, unlimited, it->scale, typed,
                                true, false) ||
      !(typed > 1.00001 * it->max)) {
    return;
  }
  char text[256] = {};
  double minimum = 0;
  const int32_t inputs = CheckStim::Sweeps::GetChannelInfo(const_cast<StimulationRecord*>(sequence), false, minimum);
  CheckStim::SampleIntervalTooLongText(inputs, text);
  Alert::OK(text);
}

void CheckIfSampleMultiple() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr || Replay() || !Final()) return;
  // Comes before the correction, which may change the interval; the test for the limit needs it as
  // the field stored it.
  SayIfTypedAboveTheLimit(sequence);
  CheckSampleInterval(sequence, false);
}

void CheckSweepInterval() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  // The sample interval is corrected first, as the test below compares the sweep interval with it.
  if (!Replay() && Final()) CheckSampleInterval(sequence, false);
  // A sweep interval shorter than one sample counts as zero and is left alone, and with a single
  // sweep the interval does not matter.
  if (sequence->NumberSweeps > 1 && sequence->SweepInterval >= sequence->SampleInterval) {
    const double minimum = StimDecode::MinSweepInterval(sequence);
    if (sequence->SweepInterval < minimum) {
      sequence->SweepInterval = minimum;
      Alert::OK("Sweep Interval must be at least sweep duration (or zero).");
    }
  }
}

void SetStartSeg() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  // Without a start segment there is no start time either. SetStartTime works the other way round:
  // a time above a microsecond without a segment sets segment 1.
  if (sequence == nullptr || sequence->DataStartSegment > 0) return;
  sequence->DataStartSegment = 0;
  sequence->DataStartTime = 0;
}

void SetStartTime() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence != nullptr && sequence->DataStartSegment == 0 && sequence->DataStartTime > 1e-6) {
    sequence->DataStartSegment = 1;
  }
}

void CheckTimeSegments() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence != nullptr && PgfBase::CheckingEnabled) {
    // the timing is aligned where it can be; the checks say what is wrong
    (void)CheckStim::SyncTimeSegments(GetCurrentTree(), sequence, false);
  }
}

void SetNoLeaks() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  const int32_t entered = sequence->NumberLeaks;
  // The field has already overwritten the number. Restoring shows the old one, and the entered one
  // is put back at once.
  Restore();
  const int32_t old = sequence->NumberLeaks;
  sequence->NumberLeaks = entered;
  // Only a change from some leak pulses to none clears the channels. Any other entry leaves their
  // leak settings alone.
  if (entered != 0 || old <= 0) return;
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    ChannelRecord* channel = ChannelAt(sequence, n);
    channel->LeakDovurOn = false;
    channel->LeakStoreMode = 0;
  }
}

void SetLeakComp() {
  if (!Final()) return;
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr || sequence->LeakCompMode != 1) return;
  // How many samples of 5 microseconds fit into the present interval: 20 microseconds gives 4.
  // With a factor of 1 or less the interval is already short enough and nothing has to change.
  const int32_t factor = LongMath::ToInt32Sat(std::round(sequence->SampleInterval / 5e-6));
  if (factor <= 1 || StimBase::State.TestDacAvailable) return;
  bool first = false;
  if (!CheckStim::Check(GetCurrentTree(), sequence, first, true, false)) {
    Restore();
    return;
  }
  // Each analog or word output counts once and all digital-bit outputs
  // together once; inputs alike, virtual traces not at all.
  int32_t outputs = 0;
  int32_t inputs = 0;
  bool bitOutputs = false;
  bool bitInputs = false;
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    const ChannelRecord* channel = ChannelAt(sequence, n);
    if (channel->DacKind == kDacAnalog || channel->DacKind == kDacWord) ++outputs;
    if (channel->DacKind == kDacBit) bitOutputs = true;
    if (channel->AdcKind == kAdcAnalog || channel->AdcKind == kAdcWord) ++inputs;
    if (channel->AdcKind == kAdcBit) bitInputs = true;
  }
  outputs += bitOutputs ? 1 : 0;
  inputs += bitInputs ? 1 : 0;
  if (outputs > 1 || inputs > 2) {
    Alert::OK("Hardware leak allows only 1 input and 2 output channels.");
    Restore();
    return;
  }
  const double old = sequence->SampleInterval;
  // Set on trial, because the nearest possible interval is asked for the sequence as a whole. If
  // it differs from 5 microseconds by more than half a microsecond, the old interval and the old
  // mode come back.
  sequence->SampleInterval = 5e-6;
  if (std::fabs(CheckStim::Sweeps::NearestSampleInterval(sequence) - 5e-6) > 5.000000000000001e-7) {
    Alert::OK("Hardware leak: 5\xB5s sampling interval could not be set.");
    sequence->SampleInterval = old;
    Restore();
    return;
  }
  // Sampling faster by the factor is made up for by compressing more: 20 microseconds with
  // compression 1 becomes 5 microseconds with compression 4, so the stored points keep their
  // spacing. Skip and offset count samples and grow alike; the product stops at the int32 limits.
  auto scaled = [factor](int32_t value) { return LongMath::ToInt32Sat(static_cast<double>(value) * factor); };
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    ChannelRecord* channel = ChannelAt(sequence, n);
    if (channel->AdcKind == kAdcOff) continue;
    channel->CompressionFactor = scaled(channel->CompressionFactor);
    channel->CompressionSkip = scaled(channel->CompressionSkip);
    channel->CompressionOffset = scaled(channel->CompressionOffset);
  }
}

void ModuleInit() {}

}  // namespace PgfProcs
