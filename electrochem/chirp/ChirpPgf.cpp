// ChirpPgf: see ChirpPgf.h.
#include "electrochem/chirp/ChirpPgf.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "electrochem/chirp/Chirp.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ChirpPgf {

using namespace DialogTypes;

// Edits the chirp fields of one DA channel in place. PgfExtension opens the pane: it saves the
// sequence, then points the dialog items at the channel's own fields, so an edit is already in the
// record when the item's procedure runs. Before that, ScanItems can refuse the item; afterwards
// the procedure derives the dependent values, and most of them end in DoValidate, which checks the
// channel and sequence and may adapt them. Done and closing the window keep the edits, while
// Cancel writes the saved records back. TheSequence, TheDASource, SegmentPoints and CheckingOn are
// shared by all these steps and are set at opening.
DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
bool InPgfExtension = false;
Stim::StimulationRecord* TheSequence = nullptr;
Stim::ChannelRecord* TheDASource = nullptr;
// Length in sample points of the chirp segment found at opening; 0 when the sample interval or the
// duration gives no usable number.
int32_t SegmentPoints = 0;
ChirpParams OldChirpParams{};
bool ShowingReplaySeq = false;
double BlinkTime = 0.0;
bool CheckingOn = false;

namespace {

bool initialized = false;
// What the items show while no channel is bound.
double spare[4] = {};
int32_t spareInt = 0;
uint8_t spareBytes[3] = {};
// The mode the pane showed last (the list writes the new one into the
// channel before its procedure runs).
uint8_t shownMode = 0;

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
// Also asks for the last item, so that nothing is drawn while the item table is still incomplete.
bool Built() { return Dialog.open && It(kItems) != nullptr; }

void FillItem(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             14);
}

void FillDialog() {
  FillItem(kDone, KindButton, "ChirpDone", "Done", 190, 20, 60);
  FillItem(kCancel, KindButton, "ChirpCancel", "Cancel", 120, 20, 60);
  FillItem(kChecking, KindSwitch, "SineCheck", "Checking", 8, 20, 80);
  FillItem(kMode, KindList, "ChirpMode", "", 8, 40, 160);
  FillItem(kStartFreqH, KindText, "ChirpStartFreqH", "Start Frequency", 8, 60, 120);
  FillItem(kStartFreq, KindDrag, "ChirpStartFreq", "", 130, 60, 110);
  // Takes the same place as kStartFreq. SetChirpMode makes exactly one of the two visible: the
  // editable item, or this one in Spectroscopy mode. The end frequency pair works the same way.
  FillItem(kStartFreqShow, KindFramedNumber, "ChirpStartFreqShow", "", 130, 60, 110);
  FillItem(kEndFreqH, KindText, "ChirpEndFreqH", "End Frequency", 8, 78, 120);
  FillItem(kEndFreq, KindDrag, "ChirpEndFreq", "", 130, 78, 110);
  FillItem(kEndFreqShow, KindFramedNumber, "ChirpEndFreqShow", "", 130, 78, 110);
  FillItem(kMinPointsH, KindText, "MinPointsH", "Min. Points / Cycle", 8, 96, 120);
  FillItem(kMinPoints, KindDrag, "MinPoints", "", 130, 96, 110);
  FillItem(kAmplitudeH, KindText, "ChirpAmplH", "Amplitude [V]", 8, 114, 120);
  FillItem(kAmplitude, KindDrag, "ChirpAmpl", "", 130, 114, 110);
  FillItem(kAmplSource, KindList, "AmplSource", "", 130, 132, 110);
  FillItem(kSkipH, KindText, "ChirpSkipH", "Chirps to Skip", 8, 150, 120);
  FillItem(kSkip, KindDrag, "ChirpSkip", "", 130, 150, 110);
  FillItem(kPreChirp, KindCheckBox, "PreChirp", "Pre-Chirp", 8, 168, 120);
  FillItem(kSegPointsH, KindText, "SegPointsH", "Segment Points", 8, 186, 120);
  FillItem(kSegPoints, KindFramedNumber, "SegPoints", "", 130, 186, 110);
}

void CreateMenus() {
  ModDialogUt::CreateMenuList(Dialog, kMode, "");
  ModDialogUt::AddListItem(Dialog, kMode, "Linear Chirp");
  ModDialogUt::AddListItem(Dialog, kMode, "Exponential Chirp");
  // Must stay the third entry: PgfExtension enables or disables it by that number.
  ModDialogUt::AddListItem(Dialog, kMode, "Spectroscopy Chirp");
  ModDialogUt::CreateMenuList(Dialog, kAmplSource, "");
  // The two fixed entries come first, so the ten parameters occupy entries 3 to 12. PgfExtension
  // counts on this when it replaces the placeholder texts with the pool's names.
  ModDialogUt::AddListItem(Dialog, kAmplSource, "value");
  ModDialogUt::AddListItem(Dialog, kAmplSource, "-");
  for (int32_t n = 1; n <= 10; ++n) {
    ModDialogUt::AddListItem(Dialog, kAmplSource, Strings::CStr::Of("param-" + std::to_string(n)));
  }
}

void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}

// Redirects the item to another variable; the item then reads and writes that variable directly,
// without a copy in between.
void Bind(int32_t item, void* value) {
  if (DialogItem* it = It(item)) it->value = value;
}

void Show(int32_t item, bool visible) {
  if (DialogItem* it = It(item)) it->visible = visible;
}

// Needs the items that ModDialog::Initialize has created. The spare variables give them something
// valid to point at until PgfExtension binds them to a channel.
void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &DoCancel, nullptr);
  // Return triggers Done, and code 27, the Escape key, triggers Cancel.
  ModDialogUt::SetCommandKey(Dialog, kDone, DialogTypes::KeyCharacter, '\r', 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, DialogTypes::KeyCharacter, 27, 0, false, true);
  ModDialogUt::FillProcField(Dialog, kChecking, &CheckingOn, &DoValidate, nullptr);
  ModDialogUt::FillProcField(Dialog, kMode, &spareBytes[0], &DoSetChirpMode, nullptr);
  ModDialogUt::FillProcField(Dialog, kStartFreq, &spare[0], &DoValidate, nullptr);
  ModDialogUt::FillDragField(Dialog, kStartFreq, " Hz", 1, ValueReal, 10, 3, 0.01, 0, 1e9, 1, true, 0);
  ModDialogUt::FillProcField(Dialog, kStartFreqShow, &spare[0], nullptr, nullptr);
  ModDialogUt::FillDragField(Dialog, kStartFreqShow, " Hz", 1, ValueReal, 10, 3, 0, 0, 1e9, 1, false, 0);
  ModDialogUt::FillProcField(Dialog, kEndFreq, &spare[1], &DoValidate, nullptr);
  ModDialogUt::FillDragField(Dialog, kEndFreq, " Hz", 1, ValueReal, 10, 3, 0.01, 0, 1e9, 1, true, 0);
  ModDialogUt::FillProcField(Dialog, kEndFreqShow, &spare[1], nullptr, nullptr);
  ModDialogUt::FillDragField(Dialog, kEndFreqShow, " Hz", 1, ValueReal, 10, 3, 0, 0, 1e9, 1, false, 0);
  ModDialogUt::FillProcField(Dialog, kMinPoints, &spare[2], &SetMinPoints, &UpdateMinPoints);
  // The lower limit is 2, since a sine needs at least two samples per cycle.
  ModDialogUt::FillDragField(Dialog, kMinPoints, "", 1, ValueReal, 8, 1, 0.1, 2, 1e9, 1, false, 0);
  // No drag format is set here, because unit, range and digits depend on the channel;
  // SetAmplitudeItem supplies them at each opening.
  ModDialogUt::FillProcField(Dialog, kAmplitude, &spare[3], &SetAmplitude, &UpdateAmplitude);
  ModDialogUt::FillProcField(Dialog, kAmplSource, &spareBytes[1], &SetAmplSource, nullptr);
  ModDialogUt::FillProcField(Dialog, kSkip, &spareInt, &DoValidate, nullptr);
  ModDialogUt::FillDragField(Dialog, kSkip, "", 0, ValueInt32, 5, 0, 1, 0, 9998, 1, false, 0);
  ModDialogUt::FillProcField(Dialog, kPreChirp, &spareBytes[2], &DoValidate, nullptr);
  ModDialogUt::FillProcField(Dialog, kSegPoints, &SegmentPoints, nullptr, nullptr);
  ModDialogUt::FillDragField(Dialog, kSegPoints, "", 0, ValueInt32, 8, 0, 0, 0, 1000000, 1, false, 0);
}

// The amplitude item by the output's scaling, mode and the program kind.
void SetAmplitudeItem(const Stim::ChannelRecord* c) {
  // An output without this bit keeps the defaults below: plain volts from -10 to 10 in steps of
  // 0.001.
  const bool scaled = (c->StimToDacFlags & 1u) != 0;
  const bool currentClamp = c->AmplMode == 2;
  const bool potentiostat = StimBase::ProgramKind >= StimBase::KindPotentiostat;
  const char* unit = " [V]";
  double scale = 1.0, min = -10.0, max = 10.0, step = 0.001;
  int16_t digits = 7;
  // The order of the branches matters: the potentiostat case comes before the amplifier test, so
  // it shows amperes whichever amplifier is set.
  if (scaled && currentClamp && potentiostat) {
    unit = " [A]";
    min = -20.0;
    max = 20.0;
  } else if (scaled && currentClamp && Amplifier::AmplifierKind == Amplifier::kSivr) {
    // The literal is split because a hex escape takes in every hex digit that follows; without the
    // break the A would become part of the character code.
    unit = " [\xB5" "A]";
    scale = 0.001;
    min = -1e30;
    max = 1e30;
    step = 10.0;
    digits = 2;
  } else if (scaled && currentClamp) {
    unit = " [pA]";
    scale = 1000.0;
    min = -1e30;
    max = 1e30;
    digits = 0;
  } else if (scaled && !potentiostat) {
    unit = " [mV]";
    // The scale converts the stored value to the shown one: 0.05 V in the channel appears as 50
    // mV. A scaled potentiostat output that is not in current clamp matches no branch and stays in
    // volts.
    scale = 1000.0;
    digits = 1;
  }
  if (DialogItem* h = It(kAmplitudeH)) Strings::Assign(Strings::Str(h->text), Strings::CStr::Of(std::string("Amplitude") + unit));
  ModDialogUt::FillDragField(Dialog, kAmplitude, "", 1, ValueReal, 12, digits, step, min, max, scale, false, 0);
}

bool PoolReadOnly() { return StimBase::State.PoolReadOnly; }

// The channel is still one of the sequence the pane opened on.
bool ChannelAlive() {
  // Compares node addresses without reading through TheDASource, so a channel deleted while the
  // pane was open is not touched.
  if (TheSequence == nullptr || TheDASource == nullptr) return false;
  for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
    if (Tree::Get(TheSequence, n) == TheDASource) return true;
  }
  return false;
}

void SaveParams(const Stim::ChannelRecord* c) {
  // Filled by position: the order must match the members of ChirpParams, or values land in the
  // wrong fields without any compile error.
  OldChirpParams = {c->ChirpAmplitude, c->ChirpStartFreq, c->ChirpEndFreq, c->ChirpMinPoints,
                    c->ChirpSkip,      c->ChirpKind,      c->PreChirp,     c->ChirpAmplSource};
}

// DoCancel calls this before RestoreSequence. The latter does nothing when the sequence is not in
// the pool, and then this is what brings the chirp block back.
void RestoreParams(Stim::ChannelRecord* c) {
  const ChirpParams& p = OldChirpParams;
  c->ChirpAmplitude = p.Amplitude;
  c->ChirpStartFreq = p.StartFreq;
  c->ChirpEndFreq = p.EndFreq;
  c->ChirpMinPoints = p.MinPoints;
  c->ChirpSkip = p.Skip;
  c->ChirpKind = p.Mode;
  c->PreChirp = p.PreChirp;
  c->ChirpAmplSource = p.AmplSource;
}

// The sequence as it was at opening, record by record. Besides the chirp
// parameters the pane changes the output's option bits (the Spectroscopy
// mode) and, when the user lets it adapt the stimulus, segment durations,
// the pre-chirp flag and whatever the sequence check repairs: Cancel puts
// all of it back. Until Cancel the editor has not been active, so every
// change since opening is the pane's.
struct SavedSequence {
  Stim::StimulationRecord* sequence = nullptr;
  Stim::StimulationRecord record{};
  // Each pair holds the node's address, used to recognise it later, and a full copy of its record.
  std::vector<std::pair<Stim::ChannelRecord*, Stim::ChannelRecord>> channels;
  std::vector<std::pair<Stim::StimSegmentRecord*, Stim::StimSegmentRecord>> segments;
};
SavedSequence saved;

void SaveSequence(Stim::StimulationRecord* sequence) {
  // Cleared first, so that a null sequence leaves nothing behind that a later Cancel could write.
  saved = {};
  if (sequence == nullptr) return;
  saved.sequence = sequence;
  saved.record = *sequence;
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, n));
    if (c == nullptr) continue;
    saved.channels.emplace_back(c, *c);
    for (int32_t k = 1; k <= Tree::Entries(c); ++k) {
      auto* s = static_cast<Stim::StimSegmentRecord*>(Tree::Get(c, k));
      if (s != nullptr) saved.segments.emplace_back(s, *s);
    }
  }
}

// Puts a saved record back over the node, keeping the node's own flags.
template <typename Record>
void PutBack(Record* node, const Record& record) {
  // The assignment covers the whole record, so the current flags are set aside and written back
  // after it.
  const uint32_t flags = node->NodeFlags;
  *node = record;
  node->NodeFlags = flags;
}

// Restores the records of the nodes that are still in the sequence.
void RestoreSequence() {
  // The saved pointer is first looked up in the pool by address alone; it is dereferenced after
  // that, once it is known to be still there.
  Stim::StimulationRecord* sequence = saved.sequence;
  bool inPool = false;
  for (int32_t n = 1; sequence != nullptr && n <= Tree::Entries(PgfBase::PgfPoolRoot); ++n)
    inPool = inPool || Tree::Get(PgfBase::PgfPoolRoot, n) == sequence;
  if (inPool) {
    PutBack(sequence, saved.record);
    for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
      auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, n));
      // Matching by address means that a node added since opening has no saved partner and stays
      // as it is, and a removed one is simply not met.
      for (const auto& [node, record] : saved.channels)
        if (node == c) PutBack(c, record);
      for (int32_t k = 1; c != nullptr && k <= Tree::Entries(c); ++k) {
        auto* s = static_cast<Stim::StimSegmentRecord*>(Tree::Get(c, k));
        for (const auto& [node, record] : saved.segments)
          if (node == s) PutBack(s, record);
      }
    }
  }
  // Drops the copies, so a second call finds no sequence and changes nothing.
  saved = {};
}

// Chirp AD channels whose DA source is gone or no longer used for
// spectroscopy are switched off; TRUE when any was.
bool RemoveChirpChannels() {
  // TheSequence must be valid here; HandleDone makes sure of it through ChannelAlive.
  bool changed = false;
  for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(TheSequence, n));
    if (!Chirp::IsChirpChannel(c)) continue;
    Stim::ChannelRecord* da = StimDecode::GetChannelDASource(c, TheSequence);
    if (da != nullptr && (da->StimToDacFlags & Chirp::kUseForSpectroscopy) != 0) continue;
    // The channel is emptied but stays in the tree, so the entry count and the loop index remain
    // right.
    c->AdcKind = 0;
    c->AdcChannel = 0;
    c->CompressionMode = 0;
    changed = true;
  }
  return changed;
}

// Yields 0 without a sequence; the callers test for a positive interval before they divide by it.
double SampleInterval() { return TheSequence != nullptr ? TheSequence->SampleInterval : 0.0; }

}  // namespace

// Besides the checks, this also gates the writes in SetChirpMode, SetMinPoints and
// UpdateMinPoints.
bool AllowChecking() { return !ShowingReplaySeq && !PoolReadOnly(); }

bool InitDialog() {
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  int16_t left = 300, bottom = 300;
  // Places the pane relative to item 140 of the template editor. With that item's left at 500 and
  // top at 300, the pane gets left 320 and bottom 473; without an open editor both stay 300.
  if (DialogItem* button = ItemOf(PgfDialog::Dialog, 140); button != nullptr && PgfDialog::Dialog.open) {
    left = static_cast<int16_t>(button->rect.left - 180);
    bottom = static_cast<int16_t>(button->rect.top - 27 + 200);
  }
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, "Chirpwave Parameters", "Chirpwave",
                                     s.DialogFont, s.DialogFontSize, kItems, left, bottom, 250, 200, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false, "Chirpwave")) {
    return false;
  }
  // Must follow Initialize, which is given the functions that create the items and their lists.
  FillProcs();
  // The activate and deactivate procedures are passed back as they stand, so that this call does
  // not replace them.
  ModDialog::SetProcs(Dialog, &ScanItems, nullptr, Dialog.activateProc, Dialog.deactivateProc, nullptr, nullptr,
                      &AfterFilterEvent, nullptr, &HideDialog, &BroadcastCall, nullptr);
  ModDialog::Hide(Dialog);
  ModDialog::StoreAndAlert(Dialog, "Chirpwave");
  return true;
}

void PgfExtension() {
  Stim::StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  Stim::ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  // The refusals come before any shared variable is set, so a failed opening leaves the previous
  // state intact.
  if (sequence == nullptr || channel == nullptr) {
    Alert::OK("No valid channel is selected.");
    return;
  }
  int32_t index = 0;
  Stim::StimSegmentRecord* segment = Chirp::GetNextChirpSegment(channel, index);
  if (segment == nullptr) {
    Alert::OK("This channel has no Chirp segments.");
    return;
  }
  if (!InitDialog()) {
    Alert::OK("Chirp Parameter dialog not initialized!");
    return;
  }
  TheSequence = sequence;
  TheDASource = channel;
  const double dt = sequence->SampleInterval;
  // Its length is the one of the channel's time source.
  Stim::ChannelRecord* timing = StimDecode::GetChannelTimeSource(channel);
  // The chirp and its timing may belong to different channels; the index found in the chirp
  // channel selects the segment at the same position in the time source.
  auto* timed = static_cast<Stim::StimSegmentRecord*>(Tree::Get(timing, index));
  const double duration = timed != nullptr ? StimDecode::SegmentDuration(1, sequence, timing, timed) : 0.0;
  const double points = dt > 0.0 ? std::round(duration / dt) : 0.0;
  // Converting a double outside the range of int32_t is undefined, hence the clamp to 2.0e9, and
  // clamp does not catch NaN, hence the finite test. For example, 0.1 s at an interval of 50
  // microseconds gives 2000 points.
  SegmentPoints = std::isfinite(points) ? static_cast<int32_t>(std::clamp(points, 0.0, 2.0e9)) : 0;
  InPgfExtension = true;
  ModDialog::LastSelectedItem = 0;
  BlinkTime = 0.0;
  // The pool's parameter names as they stand (an unnamed one is empty).
  if (const Stim::StimRootRecord* root = PgfBase::PgfPoolRoot; root != nullptr) {
    for (int32_t n = 0; n < 10; ++n) {
      ModDialogUt::ChangeListText(Dialog, kAmplSource, static_cast<int16_t>(n + 3),
                                  Strings::CStr::Of(Strings::ToStd(Strings::CStr(root->ParamNames[n], 32))));
    }
  }
  // Has to be set before CheckingOn below, because AllowChecking reads it.
  ShowingReplaySeq = StimBase::State.ShowReplaySeq;
  // Both copies are taken before CheckChirpMode and SetChirpMode run, since opening the pane can
  // already alter the channel and Cancel must undo that too.
  SaveParams(channel);
  SaveSequence(sequence);
  CheckingOn = PgfBase::CheckingEnabled && AllowChecking();
  Bind(kMode, &channel->ChirpKind);
  Bind(kStartFreq, &channel->ChirpStartFreq);
  Bind(kStartFreqShow, &channel->ChirpStartFreq);
  Bind(kEndFreq, &channel->ChirpEndFreq);
  Bind(kEndFreqShow, &channel->ChirpEndFreq);
  Bind(kMinPoints, &channel->ChirpMinPoints);
  Bind(kAmplitude, &channel->ChirpAmplitude);
  Bind(kAmplSource, &channel->ChirpAmplSource);
  Bind(kSkip, &channel->ChirpSkip);
  Bind(kPreChirp, &channel->PreChirp);
  ModDialogUt::EnableItemInList(Dialog, kMode, 3, Setup::Settings.SpectroscopyOn);
  (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  Chirp::CheckChirpMode(channel);
  SetChirpMode();
  // SetChirpMode has already redrawn the pane through DoValidate; the new amplitude unit and
  // format need the further redraw below.
  SetAmplitudeItem(channel);
  Redraw();
}

void SetChirpMode() {
  Stim::ChannelRecord* c = TheDASource;
  if (c == nullptr) return;
  if (AllowChecking()) {
    Chirp::CheckChirpMode(c);
    if (c->ChirpKind == Chirp::ModeSpectroscopy) {
      // Spectroscopy excludes the lock-in, wavelength and imaging uses of the output, so their
      // bits are cleared together with setting its own. Leaving the mode clears the spectroscopy
      // bit but does not bring the others back.
      c->StimToDacFlags = static_cast<uint16_t>((c->StimToDacFlags | Chirp::kUseForSpectroscopy) &
                                                ~(Chirp::kUseForLockIn | Chirp::kUseForWavelength |
                                                  Chirp::kUseForImaging));
    } else {
      c->StimToDacFlags = static_cast<uint16_t>(c->StimToDacFlags & ~Chirp::kUseForSpectroscopy);
    }
  }
  // Taken after CheckChirpMode, so it holds the mode in force, which DoSetChirpMode compares with
  // the next choice.
  shownMode = c->ChirpKind;
  const bool spectro = c->ChirpKind == Chirp::ModeSpectroscopy;
  Show(kStartFreqShow, spectro);
  Show(kEndFreqShow, spectro);
  Show(kSkipH, spectro);
  Show(kSkip, spectro);
  Show(kPreChirp, spectro);
  Show(kStartFreq, !spectro);
  Show(kEndFreq, !spectro);
  Show(kChecking, AllowChecking());
  if (DialogItem* it = It(kChecking)) it->enabled = AllowChecking();
  DoValidate();
}

void DoSetChirpMode() {
  if (ModDialog::GetSelectionMode() == 1 || !AllowChecking()) return;
  Stim::ChannelRecord* c = TheDASource;
  if (c == nullptr) return;
  // Spectroscopy from another mode starts on its default band.
  if (c->ChirpKind == Chirp::ModeSpectroscopy && shownMode != Chirp::ModeSpectroscopy) {
    const double dt = SampleInterval();
    if (dt > 0.0 && SegmentPoints > 0) {
      // The top is half the sampling rate, the highest frequency the samples can carry. With dt =
      // 50 microseconds and 2000 points the band runs from 5 Hz to 10000 Hz, and 2 points per
      // cycle match that top.
      c->ChirpEndFreq = 1.0 / (2.0 * dt);
      c->ChirpStartFreq = c->ChirpEndFreq / SegmentPoints;
      c->ChirpMinPoints = 2.0;
    }
  }
  SetChirpMode();
  Redraw();
  PgfBase::UpdateCartoon();
}

void SetMinPoints() {
  Stim::ChannelRecord* c = TheDASource;
  if (c == nullptr || !AllowChecking()) return;
  const double dt = SampleInterval();
  if (c->ChirpKind == Chirp::ModeSpectroscopy) {
    const double m = std::round(c->ChirpMinPoints);
    c->ChirpMinPoints = std::isfinite(m) ? Chirp::GetMultipleOf2(m, 2.0) : 2.0;
  } else if (dt > 0.0 && c->ChirpMinPoints > 0.0) {
    // The points per cycle fix the higher of the two frequencies, whichever end of the sweep it
    // is. With 10 points and dt = 50 microseconds it becomes 2000 Hz; UpdateMinPoints calculates
    // the reverse.
    const double f = 1.0 / (c->ChirpMinPoints * dt);
    if (c->ChirpEndFreq > c->ChirpStartFreq) {
      c->ChirpEndFreq = f;
    } else {
      c->ChirpStartFreq = f;
    }
  }
  DoValidate();
}

void UpdateMinPoints() {
  Stim::ChannelRecord* c = TheDASource;
  // In Spectroscopy mode the value is a setting of its own and must not be overwritten from the
  // frequencies.
  if (c == nullptr || !AllowChecking() || c->ChirpKind == Chirp::ModeSpectroscopy) return;
  const double dt = SampleInterval();
  const double top = std::max(c->ChirpStartFreq, c->ChirpEndFreq);
  if (dt > 0.0 && top > 0.0) c->ChirpMinPoints = 1.0 / (top * dt);
}

void SetAmplitude() {
  if (ShowingReplaySeq || ModDialog::GetSelectionMode() == 1 || TheDASource == nullptr) return;
  // The item writes the amplitude field itself.
  PgfBase::UpdateCartoon();
}

// The item is bound to the channel's amplitude field; with a pool parameter
// as the source, the substitution writes the parameter's value into that
// field, so the item shows the amplitude the chirp is played with.
void UpdateAmplitude() {
  if (TheDASource != nullptr) (void)Chirp::GetAmplitude(TheDASource);
}

void SetAmplSource() {
  if (ShowingReplaySeq || ModDialog::GetSelectionMode() == 1 || TheDASource == nullptr) return;
  // Comes before the drawing, so that the cartoon and the amplitude item both use the newly
  // selected source.
  UpdateAmplitude();
  PgfBase::UpdateCartoon();
  if (Built()) ModDialog::UpdateItem(Dialog, kAmplitude);
}

bool Validate(bool adapt) {
  bool ok = TheSequence != nullptr && TheDASource != nullptr && Chirp::CheckChannel(TheSequence, TheDASource, adapt);
  if (ok) {
    bool warnings = false;
    ok = CheckStim::Check(PgfBase::PgfPoolTree, TheSequence, warnings, true, adapt);
  }
  // A failed check also turns the Checking switch off, here and in the editor. DoValidate then
  // skips further checks until the user turns it on again, so declining to adapt does not bring
  // the question back at each edit.
  PgfBase::CheckingEnabled = ok;
  CheckingOn = ok;
  return ok;
}

void DoValidate() {
  if (AllowChecking() && CheckingOn && !Validate(false) &&
      Alert::YesNo("Adapt the stimulus to the requirements?", true)) {
    (void)Validate(true);  // the repair says what it could not adapt; the redraw shows the result either way
  }
  Redraw();
}

// Also runs when the window is closed. InPgfExtension stays set, so a DoCancel that follows can
// still restore the sequence.
void HandleDone() {
  if (AllowChecking() && ChannelAlive()) {
    if (RemoveChirpChannels()) PgfBase::UpdateEverything(false);
    // The edits are kept even if they fail the check; the sequence is then marked as unchecked.
    if (CheckingOn && !Validate(false)) TheSequence->Checking = false;
    PgfBase::UpdateEverything(false);
  }
  if (Dialog.open) ModDialog::Hide(Dialog);
}

void DoCancel() {
  if (InPgfExtension && ChannelAlive()) {
    RestoreParams(TheDASource);
    RestoreSequence();
  }
  InPgfExtension = false;
  if (Dialog.open) ModDialog::Hide(Dialog);
}

bool ScanItems(int32_t item) {
  // Let through in every state, so that the pane can be closed during an acquisition or on a
  // read-only pool.
  if (item == kDone || item == kCancel) return false;
  const auto& state = StimBase::State;
  if (state.ProtocolRunning || state.Acquiring) {
    TermIO::WriteAlertLine("Cannot modify pgf-templates: still executing or acquiring... ");
    return true;
  }
  if (ShowingReplaySeq) {
    TermIO::WriteAlertLine("Cannot modify a stored pgf-template.");
    return true;
  }
  if (state.PoolReadOnly) {
    TermIO::WriteAlertLine("Cannot modify a read-only pgf-template.");
    return true;
  }
  // Set when the item is accepted, before its procedure runs, so an edit that ends on the same
  // value counts as well.
  if (item != kChecking) StimBase::State.PoolModified = true;
  return false;
}

void AfterFilterEvent(uint8_t& /*code*/, uint8_t& /*character*/, uint8_t& /*modifiers*/) {
  DialogItem* it = It(kChecking);
  // Blinks the switch as a reminder while it is visible and off. Each inversion undoes the
  // previous one, so a full cycle takes about a second as long as events keep arriving.
  if (!Built() || it == nullptr || !it->visible || CheckingOn) return;
  const double now = RealTime::GetTime();
  if (now < BlinkTime) return;
  ModDialog::InvertItem(Dialog, kChecking);
  BlinkTime = now + 0.5;
}

bool HideDialog(int32_t /*item*/) {
  HandleDone();
  return true;
}

bool BroadcastCall(int32_t message) {
  if ((message == 1 || message == 3) || (message == 2 && Dialog.open)) Redraw();
  return true;
}

void InitModule() {
  InPgfExtension = false;
  TheSequence = nullptr;
  TheDASource = nullptr;
  SegmentPoints = 0;
  OldChirpParams = {};
  ShowingReplaySeq = false;
  BlinkTime = 0.0;
  CheckingOn = false;
  saved = {};
  // An open dialog keeps its record, because the window still depends on it.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void Shutdown() {
  // Must come before InitModule, which clears the record once the dialog is no longer open.
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  InitModule();
}

void InstallPanel() {
  // The editor receives the address of InPgfExtension, not its value, so it sees each change of
  // the flag.
  PgfDialog::SetPanelProcs(PgfDialog::ChirpPanel, PgfDialog::PanelProcs{
      .Open = &PgfExtension,
      .OpenSecond = nullptr,
      .InPgfExtension = &InPgfExtension,
      .DoCancel = &DoCancel,
  });
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  InstallPanel();
  Chirp::ModuleInit();
  InitModule();
}

}  // namespace ChirpPgf
