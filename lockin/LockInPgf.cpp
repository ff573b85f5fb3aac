// LockInPgf: see LockInPgf.h.
#include "lockin/LockInPgf.h"

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Amplifier.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace LockInPgf {

using namespace DialogTypes;

// Edits the sine-wave or square-wave parameters of one stimulus channel in a panel that the
// sequence editor opens. PgfExtension picks up the editor's current sequence and channel, takes a
// snapshot for Cancel and points the items at the channel's fields or at the variables below.
// Before an item acts, ScanItems refuses it or records the state from which UndoEdit can restore a
// failed change. The item procedures then write the channel, and ComputeParams derives points,
// frequency and cycle counts and adapts the sample interval. The sequence can disappear while the
// panel is up, so channel access goes through Alive or a null check, and closing swaps the
// bindings to spare variables.
DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
bool InPgfExtension = false;
// This and TheDASource point into the editor's sequence pool. They are not owned here and are null
// while nothing is being edited.
Stim::StimulationRecord* TheSequence = nullptr;
Stim::ChannelRecord* TheDASource = nullptr;
bool IsSquareWave = false;
// Counted once when the panel opens. A value above 1 makes ComputeParams ask before it changes the
// shared sample interval.
int32_t LockInCount = 0;
// A copy of the editor's state at opening. While it is TRUE the amplitude, source and wave-use
// procedures leave the channel alone.
bool ShowingReplaySeq = false;
LockInParams OldLockInParams{};
// The earliest time for the next inversion of the Checking switch, see AfterFilterEvent.
double BlinkTime = 0.0;
// Cleared when a check of the sequence fails. From then on ComputeParams no longer adapts the
// sample interval until the user switches it on again.
bool CheckingOn = false;
// 0 is the common frequency, 1 a separate frequency and 2 the lock-in wave, as in SineKind and
// SquareKind. The list functions count the same entries from 1, so the lock-in entry is number 3
// there.
uint8_t WaveEntry = 0;
// Working values of the panel. The channel stores a cycle duration, not a frequency, and its
// amplitudes may come from another source than the plain field, so these items cannot be bound to
// it directly.
double RequestedFreq = 0.0, ActualFreq = 0.0, PosAmpl = 0.0, NegAmpl = 0.0;
int32_t PointsPerCycle = 0, TotalCycles = 0;

namespace {

bool initialized = false;
// Bit 3 of StimToDacFlags, mask 8. SetLockInFlag keeps it in step with the wave kinds.
constexpr uint16_t kUseForLockIn = 1u << 3;
constexpr double kHuge = 3.402823466385288e38;
constexpr double kMaxCount = 9998.999999999998;
// What the bound items show while no channel is bound.
double spareReal[4] = {};
int32_t spareInt[2] = {};
uint8_t spareByte[3] = {};

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
bool Built() { return Dialog.open && It(kItems) != nullptr; }
// These program kinds get the V-reversal row. In the others kVRev and its label are not laid out,
// which is why the helpers below test for KindNotKnown.
bool Analysis() { return StimBase::ProgramKind <= StimBase::KindAnalysis; }
bool Defined(int32_t item) {
  const DialogItem* it = It(item);
  return it != nullptr && it->kind != KindNotKnown;
}

// Rounds to a 32-bit count: 2.5 gives 3 and -2.5 gives -3. NaN and infinity give 0, and large
// values stop at 2000000000 in either direction, because casting an out-of-range double to int32_t
// is undefined.
int32_t Nearest(double x) {
  if (!std::isfinite(x)) return 0;
  const double r = std::round(x);  // halves away from zero
  return r > 2.0e9 ? 2000000000 : (r < -2.0e9 ? -2000000000 : static_cast<int32_t>(r));
}

void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}
void RedrawItem(int32_t item) {
  if (Built() && Defined(item)) ModDialog::UpdateItem(Dialog, item);
}
void Show(int32_t item, bool visible, bool enabled) {
  if (DialogItem* it = It(item); it != nullptr && it->kind != KindNotKnown) {
    it->visible = visible;
    it->enabled = enabled;
  }
}
// The item works on the variable at this address, so the variable must live as long as the binding
// does.
void Bind(int32_t item, void* value) {
  if (DialogItem* it = It(item); it != nullptr && it->kind != KindNotKnown) it->value = value;
}

Stim::ChannelRecord* C() { return TheDASource; }

// The channel is still one of the sequence the panel opened on (the
// editor may have deleted either since).
bool ChannelAlive() {
  if (TheSequence == nullptr || TheDASource == nullptr) return false;
  const Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  // Without a pool root there is no list to search, so the sequence pointer is then taken as
  // present.
  bool sequenceFound = root == nullptr;
  for (int32_t n = 1; root != nullptr && n <= Tree::Entries(root); ++n) {
    if (Tree::Get(root, n) == TheSequence) sequenceFound = true;
  }
  // Up to here the pointer was only compared, never followed. The channel search below reads the
  // sequence and must not run on one that has left the pool.
  if (!sequenceFound) return false;
  for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
    if (Tree::Get(TheSequence, n) == TheDASource) return true;
  }
  return false;
}

// The items bound to the channel show spare variables once the panel let
// go of it, so that a hidden panel never reads a deleted channel.
void Unbind() {
  TheSequence = nullptr;
  TheDASource = nullptr;
  // The other value items stay bound to variables of this module, which outlive any channel, and
  // need no replacement.
  Bind(kPosSource, &spareByte[0]);
  Bind(kNegSource, &spareByte[1]);
  Bind(kVChannel, &spareByte[2]);
  Bind(kBaseIncr, &spareReal[0]);
  Bind(kDurFactor, &spareReal[1]);
  Bind(kVRev, &spareReal[2]);
  Bind(kSkip, &spareInt[0]);
  Bind(kAverage, &spareInt[1]);
}

// Ends the editing as cancelled. The bindings are released before the window is hidden, so
// whatever hiding touches already works on the spare variables.
void Close() {
  InPgfExtension = false;
  Unbind();
  Dialog.done = true;
  Dialog.cancelled = true;
  if (Dialog.open) ModDialog::Hide(Dialog);
}

// Every item procedure starts here: FALSE (and the panel closed) when the
// channel it edits is gone.
bool Alive() {
  if (ChannelAlive()) return true;
  // The test keeps a panel that has already let go of its channel, and is no longer in use by the
  // editor, from being closed again.
  if (InPgfExtension || TheDASource != nullptr) Close();
  return false;
}

// Gives a reference, so that SetSineMode can write through it. C() must not be null here; WaveMode
// is the variant that tolerates null and then reports 0.
uint8_t& ModeField() { return IsSquareWave ? C()->SquareKind : C()->SineKind; }
uint8_t WaveMode() { return C() != nullptr ? ModeField() : 0; }
double SampleInterval() { return TheSequence != nullptr ? TheSequence->SampleInterval : 0.0; }

// A square wave may take its cycle from the sine fields, so the choice follows UseSineParameters
// and not the panel's wave shape. The caller must have checked the channel.
void SetCycle(double cycle) {
  if (UseSineParameters()) {
    C()->SineCycle = cycle;
  } else {
    C()->SquareCycle = cycle;
  }
}

// The values are assigned by position, so their order has to match the declaration order of
// LockInParams. A field added there must be added here and in RestoreParams.
void SaveParams(const Stim::ChannelRecord* c, LockInParams& saved) {
  saved = {c->LockInVReversal, c->SineCycle, c->SineAmplitude, c->SquareCycle, c->SquarePosAmplitude,
                     c->SquareNegAmplitude, c->SquareStep, c->SquareDurFactor, c->LockInSkip, c->LockInAverage,
                     c->LockInVChannel, c->SineKind, c->SineAmplSource, c->SquareKind, c->SquarePosSource,
                     c->SquareNegSource};
}

// SineWave, SquareWave and StimToDacFlags are not part of the saved set. Both callers therefore
// run SetLockInFlag afterwards, and UndoEdit also restores the two wave flags itself.
void RestoreParams(Stim::ChannelRecord* c, const LockInParams& p) {
  c->LockInVReversal = p.VReversal;
  c->SineCycle = p.SineCycle;
  c->SineAmplitude = p.SineAmpl;
  c->SquareCycle = p.SquareCycle;
  c->SquarePosAmplitude = p.SquarePosAmpl;
  c->SquareNegAmplitude = p.SquareNegAmpl;
  c->SquareStep = p.BaseIncr;
  c->SquareDurFactor = p.DurFactor;
  c->LockInSkip = p.SkipCycles;
  c->LockInAverage = p.AverageCycles;
  c->LockInVChannel = p.VChannel;
  c->SineKind = p.SineMode;
  c->SineAmplSource = p.SineSource;
  c->SquareKind = p.SquareMode;
  c->SquarePosSource = p.SquarePosSource;
  c->SquareNegSource = p.SquareNegSource;
}

// One lock-in kind, sine or square, is enough to set the bit. Flags of 1 become 9 with a lock-in
// wave and return to 1 without one; the other bits are kept.
void SetLockInFlag(Stim::ChannelRecord* c) {
  const bool lockIn = c->SineKind == 2 || c->SquareKind == 2;
  c->StimToDacFlags = static_cast<uint16_t>(lockIn ? (c->StimToDacFlags | kUseForLockIn)
                                                   : (c->StimToDacFlags & ~kUseForLockIn));
}

void Fill(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width,
          bool macro) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), macro, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             14);
}

// Rows from the top; labels at x 8 (112 wide), values at x 122 (61 wide),
// the source lists at x 185 (61 wide); the two upper lists span 267.
constexpr int kRow[10] = {20, 38, 56, 74, 92, 110, 128, 146, 164, 182};
// The row number is an index into kRow, so row 2 puts the field's bottom at 56.
void Label(int32_t item, const char* name, const char* text, int row) {
  Fill(item, KindText, name, text, 8, kRow[row], 112, false);
}
void Value(int32_t item, uint8_t kind, const char* name, int row, bool macro) {
  Fill(item, kind, name, "", 122, kRow[row], 61, macro);
  if (DialogItem* it = It(item)) it->alignment = 1;
}

void FillDialog() {
  Fill(kDone, KindButton, "SineDone", "Done", 205, 200, 70, false);
  Fill(kCancel, KindButton, "SineCancel", "Cancel", 205, 180, 70, false);
  Fill(kChecking, KindSwitch, "SineCheck", "Checking", 205, 160, 70, false);
  Fill(kWaveMode, KindList, "SineMode", "", 8, kRow[0], 267, true);
  Fill(kVChannel, KindList, "VChannelH", "", 8, kRow[1], 267, true);
  Label(kPosAmplH, "SineAmplH", "Peak Ampl. [V]", 2);
  Value(kPosAmpl, KindDrag, "SineAmpl", 2, true);
  Fill(kPosSource, KindList, "PosSource", "", 185, kRow[2], 61, true);
  Label(kReqFreqH, "SineReqFreqH", "Requested Freq.", 3);
  Value(kReqFreq, KindDrag, "SineReqFreq", 3, true);
  Label(kActualFreqH, "SineCycleH", "Actual Frequency", 4);
  Value(kActualFreq, KindFramedNumber, "SineCycle", 4, false);
  Label(kPointsH, "SinePointsH", "Points / Cycle", 5);
  Value(kPoints, KindDrag, "SinePoints", 5, true);
  Label(kSkipH, "SineSkipH", "Cycles to Skip", 6);
  Value(kSkip, KindDrag, "SineSkip", 6, true);
  // Rows 6 to 8 hold two sets of fields in the same place: skip, average and total cycles for the
  // lock-in wave, and negative amplitude, base increment and duration factor for a square wave in
  // other uses. SetSineMode shows at most one of the sets.
  Label(kNegAmplH, "NegAmplH", "Neg. Ampl. [V]", 6);
  Value(kNegAmpl, KindDrag, "NegAmpl", 6, true);
  Fill(kNegSource, KindList, "NegSource", "", 185, kRow[6], 61, true);
  Label(kAverageH, "SineAverageH", "Cycles to Average", 7);
  Value(kAverage, KindDrag, "SineAverage", 7, true);
  Label(kBaseIncrH, "BaseIncrH", "Base Incr. [V]", 7);
  Value(kBaseIncr, KindDrag, "BaseIncr", 7, true);
  Label(kTotalCyclesH, "SineTotCyclesH", "Total Cycles", 8);
  Value(kTotalCycles, KindFramedNumber, "SineTotCycles", 8, false);
  Label(kDurFactorH, "DurFactorH", "Pos. Dur. Factor", 8);
  Value(kDurFactor, KindDrag, "DurFactor", 8, true);
  if (Analysis()) {
    Label(kVRevH, "SineRevH", "V-reversal [mV]", 9);
    Value(kVRev, KindDrag, "SineRev", 9, true);
  }
}

void CreateMenuLists() {
  // The order of these entries defines the values of WaveEntry. The texts are for the sine wave;
  // RenameEntries replaces them at each opening.
  ModDialogUt::CreateMenuList(Dialog, kWaveMode, "");
  ModDialogUt::AddListItem(Dialog, kWaveMode, "Use as Simple Sinewave: common frequency");
  ModDialogUt::AddListItem(Dialog, kWaveMode, "Use as Simple Sinewave: separate frequency");
  ModDialogUt::AddListItem(Dialog, kWaveMode, "Use as LockIn Sinewave");
  ModDialogUt::CreateMenuList(Dialog, kVChannel, "");
  // Has to stay the first entry: PgfExtension resets LockInVChannel to 0 to select it, and the
  // recorded traces follow behind it.
  ModDialogUt::AddListItem(Dialog, kVChannel, "Use Theoretical Stimulus");
  TraceBuffer::AppendTraceMenuList(Dialog, kVChannel, false, "Use ");
  for (int32_t item : {kPosSource, kNegSource}) {
    ModDialogUt::CreateMenuList(Dialog, item, "");
    ModDialogUt::AddListItem(Dialog, item, "value");
    ModDialogUt::AddListItem(Dialog, item, "-");
    // "value" and "-" take entries 1 and 2, so param-1 is entry 3. RenameSources depends on this
    // offset.
    for (int32_t n = 1; n <= 10; ++n) ModDialogUt::AddListItem(Dialog, item, Strings::CStr::Of("param-" + std::to_string(n)));
  }
}

// Attaches variables and procedures to the items. Fields that belong to a channel start on the
// spare variables, because the dialog is built before a channel is assigned; PgfExtension and
// SetSineMode bind the real ones.
void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &DoCancel, nullptr);
  // Return triggers Done, and Escape, character 27, triggers Cancel.
  ModDialogUt::SetCommandKey(Dialog, kDone, 2, '\r', 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, 2, 27, 0, false, true);
  ModDialogUt::FillProcField(Dialog, kChecking, &CheckingOn, &DoUpdateParams, nullptr);
  ModDialogUt::FillProcField(Dialog, kWaveMode, &WaveEntry, &DoSetSineMode, &UpdateSineMode);
  ModDialogUt::FillProcField(Dialog, kVChannel, &spareByte[2], &DoUpdateParams, nullptr);
  ModDialogUt::FillProcField(Dialog, kPosAmpl, &PosAmpl, &SetPosAmpl, &UpdatePosAmpl);
  ModDialogUt::FillProcField(Dialog, kPosSource, &spareByte[0], &SetPosSource, nullptr);
  ModDialogUt::FillProcField(Dialog, kReqFreq, &RequestedFreq, &DoUpdateParams, nullptr);
  ModDialogUt::FillProcField(Dialog, kActualFreq, &ActualFreq, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kPoints, &PointsPerCycle, &DoUpdateParams, nullptr);
  ModDialogUt::FillProcField(Dialog, kTotalCycles, &TotalCycles, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kSkip, &spareInt[0], &DoUpdateParams, nullptr);
  ModDialogUt::FillProcField(Dialog, kNegAmpl, &NegAmpl, &SetNegAmpl, &UpdateNegAmpl);
  ModDialogUt::FillProcField(Dialog, kNegSource, &spareByte[1], &SetNegSource, nullptr);
  ModDialogUt::FillProcField(Dialog, kAverage, &spareInt[1], &SetAverage, nullptr);
  // The channel's step is written through the binding, so the procedure has nothing to store and
  // only refreshes the drawing.
  ModDialogUt::FillProcField(Dialog, kBaseIncr, &spareReal[0], &PgfBase::UpdateCartoon, nullptr);
  ModDialogUt::FillProcField(Dialog, kDurFactor, &spareReal[1], &SetDurationFactor, nullptr);
  if (Analysis()) ModDialogUt::FillProcField(Dialog, kVRev, &spareReal[2], nullptr, nullptr);
}

void FillDragFields() {
  // The highest frequency has one cycle per shortest sampling time: 0.00001 s allows 100000 Hz. A
  // sampling time of zero would divide by zero, so a fixed limit takes its place.
  const double maxFreq = VrlBase::MinSamplingTime > 0.0 ? 1.0 / VrlBase::MinSamplingTime : 1e9;
  ModDialogUt::FillDragField(Dialog, kReqFreq, " Hz", 3, ValueReal, 8, 7, 0.01, 0.01, maxFreq, 1, true, 0);
  ModDialogUt::FillDragField(Dialog, kActualFreq, " Hz", 3, ValueReal, 8, 7, 1, -kHuge, kHuge, 1, true, 0);
  ModDialogUt::FillDragField(Dialog, kPoints, "", 0, ValueInt32, 9, 9, 1, 0, 1000000, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kTotalCycles, "", 0, ValueInt32, 9, 9, 1, 0, 1000000, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kSkip, "", 0, ValueInt32, 5, 5, 1, 0, kMaxCount, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kAverage, "", 0, ValueInt32, 5, 5, 1, 1, kMaxCount, 1, false, 0);
  // The scale of 1000 lets the field show millivolts while the channel keeps volts: a stored -0.07
  // appears as -70.
  if (Analysis()) ModDialogUt::FillDragField(Dialog, kVRev, "", 1, ValueReal, 9, 1, 0.001, -10, 10, 1000, false, 0);
  ModDialogUt::FillDragField(Dialog, kDurFactor, "", 1, ValueReal, 6, 3, 0.001, 0, 1, 1, false, 0);
  // These are starting values. AdjustAmplitudeMode sets unit, range and scale again for the
  // channel at each opening.
  for (int32_t item : {kPosAmpl, kNegAmpl, kBaseIncr}) {
    ModDialogUt::FillDragField(Dialog, item, "", 3, ValueReal, 8, 7, 0.0001, -10, 10, 1, false, 0);
  }
}

// The dialog is built once and serves both wave shapes, so its title and list texts have to be
// rewritten whenever it opens.
void RenameEntries() {
  const char* wave = IsSquareWave ? "Squarewave" : "Sinewave";
  ModDialogUt::ChangeListText(Dialog, kWaveMode, 1,
                              Strings::CStr::Of(std::string("Use as Simple ") + wave + ": common frequency"));
  ModDialogUt::ChangeListText(Dialog, kWaveMode, 2,
                              Strings::CStr::Of(std::string("Use as Simple ") + wave + ": separate frequency"));
  ModDialogUt::ChangeListText(Dialog, kWaveMode, 3, Strings::CStr::Of(std::string("Use as LockIn ") + wave));
  ModDialog::SetTitle(Dialog, Strings::CStr::Z(IsSquareWave ? "Squarewave Parameters" : "Sinewave Parameters"));
}

void RenameSources() {
  const Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  // Without a pool there are no names, and the list keeps the texts it already has.
  if (root == nullptr) return;
  for (int32_t n = 0; n < 10; ++n) {
    const std::string name = Strings::ToStd(Strings::CStr(root->ParamNames[n], 32));
    for (int32_t item : {kPosSource, kNegSource}) {
      // The name at index 0 goes to entry 3, behind "value" and "-". An empty name falls back to
      // its number, so index 0 then reads param-1.
      ModDialogUt::ChangeListText(Dialog, item, static_cast<int16_t>(n + 3),
                                  Strings::CStr::Of(name.empty() ? "param-" + std::to_string(n + 1) : name));
    }
  }
}

// Counts the channels with DacKind 1 that take their timing from the same channel as the edited
// one. The wave kind is not tested, so the count covers more than channels playing a lock-in wave.
int32_t CountLockInChannels() {
  int32_t count = 0;
  const Stim::ChannelRecord* timing = StimDecode::GetChannelTimeSource(TheDASource);
  for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(TheSequence, n));
    if (c->DacKind == 1 && StimDecode::GetChannelTimeSource(c) == timing) ++count;
  }
  return count;
}

// While this is TRUE the item procedures that ask for it return at once, so intermediate drag
// values do not reach the checks or the sequence timing.
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }

// The sequence's timing that the panel may adapt: its sample interval and
// every segment's duration and duration steps (the lock-in check adjusts
// those of the timing channel, which need not be the edited one).
struct SegmentTiming {
  double duration, deltaTIncrement, deltaTFactor;
};
struct SequenceTiming {
  const Stim::StimulationRecord* sequence = nullptr;
  double sampleInterval = 0.0;
  std::vector<int32_t> segmentCounts;  // per channel, to see that the tree kept its shape
  std::vector<SegmentTiming> segments;
};

Stim::StimSegmentRecord* SegmentOf(Stim::ChannelRecord* channel, int32_t n) {
  return static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, n));
}

// Stores the segments of all channels in one flat list, channel after channel. Without a sequence
// the result has a null sequence pointer, which PutBackTiming refuses.
SequenceTiming TakeTiming() {
  SequenceTiming t;
  t.sequence = TheSequence;
  if (TheSequence == nullptr) return t;
  t.sampleInterval = TheSequence->SampleInterval;
  for (int32_t c = 1; c <= Tree::Entries(TheSequence); ++c) {
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(TheSequence, c));
    t.segmentCounts.push_back(Tree::Entries(channel));
    for (int32_t n = 1; n <= Tree::Entries(channel); ++n) {
      const Stim::StimSegmentRecord* s = SegmentOf(channel, n);
      t.segments.push_back({s->Duration, s->DeltaTIncrement, s->DeltaTFactor});
    }
  }
  return t;
}

// Puts the timing back when the sequence still has the channels and
// segments it was taken from.
void PutBackTiming(const SequenceTiming& t) {
  if (TheSequence == nullptr || t.sequence != TheSequence) return;
  // The shape is compared completely before the first write, so a sequence that gained or lost
  // channels or segments is left untouched, not partly restored.
  if (static_cast<int32_t>(t.segmentCounts.size()) != Tree::Entries(TheSequence)) return;
  for (int32_t c = 1; c <= Tree::Entries(TheSequence); ++c) {
    if (Tree::Entries(Tree::Get(TheSequence, c)) != t.segmentCounts[static_cast<size_t>(c - 1)]) return;
  }
  TheSequence->SampleInterval = t.sampleInterval;
  // Runs through the flat list in the order TakeTiming filled it. With counts of 2 and 3, the
  // first segment of channel 2 is at index 2.
  size_t k = 0;
  for (int32_t c = 1; c <= Tree::Entries(TheSequence); ++c) {
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(TheSequence, c));
    for (int32_t n = 1; n <= Tree::Entries(channel); ++n, ++k) {
      Stim::StimSegmentRecord* s = SegmentOf(channel, n);
      s->Duration = t.segments[k].duration;
      s->DeltaTIncrement = t.segments[k].deltaTIncrement;
      s->DeltaTFactor = t.segments[k].deltaTFactor;
    }
  }
}

// The timing when the panel opened, for Cancel.
SequenceTiming openingTiming;
// The channel and the timing before the item that acts now changed them:
// a change whose checks fail (a question answered "Cancel") is undone as a
// whole, not left half made.
struct EditStart {
  LockInParams params{};
  bool sineWave = false, squareWave = false;
  SequenceTiming timing;
};
EditStart editStart;

// Called by ScanItems before the item acts. With the channel gone the previous record stays, and
// UndoEdit recognises it by its sequence pointer.
void TakeEditStart() {
  if (!ChannelAlive()) return;
  SaveParams(C(), editStart.params);
  editStart.sineWave = C()->SineWave;
  editStart.squareWave = C()->SquareWave;
  editStart.timing = TakeTiming();
}

void UndoEdit(bool clearSelection);

}  // namespace

// ---- derived values ----

bool UseSineParameters() { return !IsSquareWave || (C() != nullptr && LockIn::UseSineParameters(C())); }

// The cycle duration in seconds from the fields the wave really uses, or 0 without a channel.
double GetCycle() {
  if (C() == nullptr) return 0.0;
  return UseSineParameters() ? C()->SineCycle : C()->SquareCycle;
}

// Counts the cycles of the lock-in wave and gives 0 for other uses. Each segment is rounded on its
// own: with a played cycle of 10 ms, segments of 100 ms and 54 ms give 10 + 5 = 15. Continuous and
// chirp segments do not count.
int32_t NumberOfCycles() {
  if (C() == nullptr || WaveMode() != 2) return 0;
  int32_t total = 0;
  for (int32_t n = 1; n <= Tree::Entries(C()); ++n) {
    const auto* s = static_cast<const Stim::StimSegmentRecord*>(Tree::Get(C(), n));
    const uint8_t cls = s->SegmentClass;
    if (cls == Stim::Continuous || cls == Stim::Chirp) continue;
    // The cycles the wave plays: a whole number of samples each.
    const double cycle = LockIn::PlayedCycle(IsSquareWave ? LockIn::GetSquareCycleDuration(C(), s->Duration)
                                                          : LockIn::GetSineCycleDuration(C(), s->Duration),
                                             SampleInterval());
    // A segment without a usable cycle adds nothing; the test also prevents a division by zero.
    if (cycle > 0.0) total += Nearest(s->Duration / cycle);
  }
  return total;
}

// The checks themselves write to the sequence, for example its sample interval, so they are barred
// for a replayed sequence and a read-only pool.
bool AllowChecking() { return !ShowingReplaySeq && !StimBase::State.PoolReadOnly; }

// ---- opening ----

void SineExtension() { (void)PgfExtension(false); }  // menu item: a refusal is said by the extension's own alert
void SquareExtension() { (void)PgfExtension(true); }  // menu item: a refusal is said by the extension's own alert

// Opens the panel on the editor's current channel and returns FALSE, after an alert, when there is
// none or the dialog cannot be built. The steps depend on their order: the dialog must exist
// before lists are renamed and items bound, and the snapshots must precede the calls that derive
// or adapt values.
bool PgfExtension(bool square) {
  Stim::StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  Stim::ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr) {
    Alert::OK("No valid channel is selected.");
    return false;
  }
  InPgfExtension = true;
  ModDialog::LastSelectedItem = 0;
  BlinkTime = 0.0;
  IsSquareWave = square;
  if (!InitDialog()) {
    InPgfExtension = false;
    Alert::OK("LockIn Parameter dialog not initialized!");
    return false;
  }
  TheSequence = sequence;
  TheDASource = channel;
  RenameSources();
  // Without a duration factor in use the negative phase has no settings of its own, so it is made
  // a mirror of the positive one.
  if (square && !LockIn::UseDurationFactor(channel)) {
    channel->SquareDurFactor = 0.0;
    channel->SquareNegAmplitude = channel->SquarePosAmplitude;
    channel->SquareNegSource = channel->SquarePosSource;
  }
  RenameEntries();
  (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  LockInCount = CountLockInChannels();
  ShowingReplaySeq = StimBase::State.ShowReplaySeq;
  Dialog.done = false;
  Dialog.cancelled = false;
  // A recorded trace as reference can be chosen only with manual calibration, so any other
  // calibration returns the channel to the theoretical stimulus.
  if (LockInCalc::LockInPtr != nullptr && LockInCalc::LockInPtr->Calibration != LockInCalc::CalManual) {
    channel->LockInVChannel = 0;
  }
  // Taken after the two adjustments above, so Cancel returns to the adjusted values.
  SaveParams(channel, OldLockInParams);
  openingTiming = TakeTiming();
  // kPosSource is missing from these bindings because its field depends on the wave use;
  // SetSineMode binds it.
  Bind(kBaseIncr, &channel->SquareStep);
  Bind(kDurFactor, &channel->SquareDurFactor);
  Bind(kVRev, &channel->LockInVReversal);
  Bind(kSkip, &channel->LockInSkip);
  Bind(kAverage, &channel->LockInAverage);
  // The list works on a single byte, as its spare variable shows, so it gets the low byte of the
  // wider field.
  Bind(kVChannel, ModDialogUt::LowByteAdr(&channel->LockInVChannel, 3));
  Bind(kNegSource, &channel->SquareNegSource);
  CheckingOn = PgfBase::CheckingEnabled && AllowChecking();
  const double cycle = GetCycle();
  RequestedFreq = cycle > 0.0 ? 1.0 / cycle : 0.0;
  // Has to come before SetSineMode, which writes WaveEntry back into the channel and would
  // otherwise store the use left over from the previous opening.
  UpdateSineMode();
  ComputeParams(false);
  SetSineMode(false);
  TotalCycles = NumberOfCycles();
  ModDialogUt::EnableItemInList(Dialog, kWaveMode, 3, Setup::Settings.LockInOn);
  AdjustAmplitudeMode(kPosAmpl, kPosAmplH, "Peak Ampl.");
  AdjustAmplitudeMode(kNegAmpl, kNegAmplH, "Neg. Ampl.");
  AdjustAmplitudeMode(kBaseIncr, kBaseIncrH, "Base Incr.");
  UpdatePosAmpl();
  UpdateNegAmpl();
  Redraw();
  return true;
}

// Builds the hidden dialog on first use and returns TRUE at once when it already exists.
// PgfExtension fills in what depends on the channel.
bool InitDialog() {
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  int16_t left = 300, bottom = 300;
  // Places the panel by a button of the editor, if that is open: right-aligned 180 to its left
  // edge's reference and with its top 27 above the button's. A button with right 500 and top 300
  // gives left 320 and bottom 481, where 208 is the panel height.
  if (DialogItem* button = ItemOf(PgfDialog::Dialog, 137); button != nullptr && PgfDialog::Dialog.open) {
    left = static_cast<int16_t>(button->rect.right - 180);
    bottom = static_cast<int16_t>(button->rect.top - 27 + 208);
  }
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, "Sinewave Parameters", "Sinewave", s.DialogFont,
                                     s.DialogFontSize, kItems, left, bottom, 283, 208, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenuLists, false, true, false, false, false, "")) {
    return false;
  }
  FillProcs();
  FillDragFields();
  // Replaces the scan, after-filter, hide and broadcast procedures and hands the remaining ones
  // back unchanged.
  ModDialog::SetProcs(Dialog, &ScanItems, Dialog.itemProc, Dialog.activateProc, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, &AfterFilterEvent, Dialog.updateProc,
                      &HideDialog, &BroadcastCall, Dialog.mayExecuteProc);
  ModDialog::Hide(Dialog);
  ModDialog::StoreAndAlert(Dialog, "Sinewave");
  return true;
}

// ---- the wave use ----

void UpdateSineMode() { WaveEntry = WaveMode(); }

// Carries WaveEntry into the channel and then shows the items that fit this use. With `changed`
// FALSE the channel's cycle is not set from the requested frequency, as needed at opening and when
// undoing.
void SetSineMode(bool changed) {
  if (!Alive()) return;
  Stim::ChannelRecord* c = C();
  const uint8_t mode = WaveEntry == 1 || WaveEntry == 2 ? WaveEntry : 0;
  ModeField() = mode;
  if (IsSquareWave) {
    // The wave flag of the edited shape is set for the lock-in use alone; the flag of the other
    // shape is not touched.
    c->SquareWave = mode == 2;
  } else {
    c->SineWave = mode == 2;
  }
  SetLockInFlag(c);
  // l stands for the lock-in items, f for the frequency items and q for the items of a square wave
  // outside lock-in use. A square wave with mode 0 shows f and q; a sine wave with mode 1 shows
  // none of the three.
  const bool l = mode == 2, f = mode != 1, q = IsSquareWave && mode != 2;
  for (int32_t item : {kTotalCyclesH, kTotalCycles, kSkipH, kSkip, kAverageH, kAverage, kVRevH, kVRev}) {
    Show(item, l, l);
  }
  Show(kChecking, l && AllowChecking(), l && AllowChecking());
  for (int32_t item : {kReqFreqH, kReqFreq, kPointsH, kPoints, kActualFreqH, kActualFreq}) Show(item, f, f);
  // The negative phase can be edited only while a duration factor below 1 is in use. Otherwise its
  // fields are shown but disabled.
  const bool negEnabled = q && LockIn::UseDurationFactor(c) && c->SquareDurFactor < 1.0;
  Show(kDurFactorH, q, q);
  Show(kDurFactor, q, q);
  Show(kNegAmplH, q, q);
  Show(kNegAmpl, q, negEnabled);
  Show(kNegSource, q, negEnabled);
  Show(kBaseIncrH, q, q);
  Show(kBaseIncr, q, q);
  // The base increment is hidden in this use, so a step left from before would act without being
  // visible.
  if (IsSquareWave && l) c->SquareStep = 0.0;
  const LockInCalc::LockInSettings* s = LockInCalc::LockInPtr;
  const bool manualSpectro = s != nullptr && s->LMode == LockInCalc::ModeSpectroscopy &&
                             s->Calibration == LockInCalc::CalManual;
  Show(kVChannel, l, l && manualSpectro);
  // Bound anew each time, because a change of use can switch a square wave between the sine and
  // the square fields.
  Bind(kPosSource, UseSineParameters() ? &c->SineAmplSource : &c->SquarePosSource);
  UpdateParams(changed);
}

void DoSetSineMode() {
  if (Dragging() || ShowingReplaySeq || !Alive() || !AllowChecking()) return;
  SetSineMode(true);
  Redraw();
  PgfBase::UpdateCartoon();
}

// ---- frequency, points and sample interval ----

void UpdateParams(bool changed) {
  if (Dragging() || !Alive()) return;
  // A requested 50 Hz becomes a cycle of 0.02 s. A frequency of zero or less leaves the cycle as
  // it is.
  if (changed && RequestedFreq > 0.0) SetCycle(1.0 / RequestedFreq);
  ComputeParams(changed);
  for (int32_t item : {kActualFreq, kPoints, kTotalCycles, kSkip, kAverage}) RedrawItem(item);
  if (CheckingOn) {
    PgfBase::UpdateCartoon();
    PgfProcs::UpdateAllStimID();
  }
}

void DoUpdateParams() { UpdateParams(true); }

// Outside lock-in use this only derives the shown values. For a lock-in wave after a change, with
// checking on, it keeps the points per cycle and adapts the sample interval to them, which may end
// in UndoEdit. The values are derived afterwards in either case.
void ComputeParams(bool changed) {
  if (C() == nullptr) return;
  Stim::ChannelRecord* c = C();
  const double dt = SampleInterval();
  if (WaveMode() != 2) {
    // A cycle of 0.02 s at 0.0001 s per sample gives 200 points. The frequency is computed back
    // from the rounded count, so it is what whole samples allow.
    PointsPerCycle = dt > 0.0 ? Nearest(GetCycle() / dt) : 0;
    ActualFreq = PointsPerCycle > 0 ? 1.0 / (PointsPerCycle * dt) : 0.0;
    return;
  }
  if (changed && CheckingOn) {
    // Runs before the sample interval is touched; segments it lengthens are restored by UndoEdit
    // if the change is refused.
    CheckCycleLength();
    int32_t p = PointsPerCycle;
    // No points shown yet (the wave had no cycle when it became the lock-in
    // wave): the points the present sample interval gives for the new cycle.
    if (p < 1 && dt > 0.0) p = Nearest(GetCycle() / dt);
    // A recorded reference trace needs the points as a multiple of 4, rounded to the nearest: 9
    // becomes 8 and 10 becomes 12. A single point becomes 0 and is refused just below.
    if (c->LockInVChannel > 0) p = (p + 2) / 4 * 4;
    if (p < 1) {
      // No sample interval gives less than one point per cycle.
      ModDialog::RestoreLastValue(Dialog);
      changed = false;
    } else {
      const double interval = GetCycle() / p;
      // Compared in whole microseconds, so smaller differences raise no question. Holding 100
      // points for a 0.02 s cycle needs 200 microseconds; at a present 100 the user is asked if
      // other channels share the timing.
      if (Nearest(interval * 1e6) != Nearest(dt * 1e6) && LockInCount > 1) {
        const std::string lf = Alert::LF;
        const std::string message = "The change requires that the sample interval should be adapted. But there are " +
                                    std::to_string(LockInCount) +
                                    " LockIn stimuli and the modified sample interval may conflict with them. " + lf +
                                    lf + "Do you want to keep the previous sample interval or modify it? ";
        if (Alert::Choice(Strings::CStr::Of(message), "Modify", "Keep", "", 2) != 1) {
          // The interval stays, so the cycle the change made (which it
          // does not divide into whole samples) goes back with it.
          UndoEdit(false);
          // UndoEdit has already run this function again with `changed` FALSE. Clearing the local
          // flag keeps this outer call from writing the refused interval over the restored one.
          changed = false;
        }
      }
      if (changed) {
        TheSequence->SampleInterval = interval;
        PointsPerCycle = p;
        UpdateSampleInterval();
      }
    }
  }
  // Read again, because the checks or an undo may have altered both since the start.
  const double cycle = GetCycle();
  const double interval = SampleInterval();
  // The frequency the wave plays: its cycle in whole samples.
  const double played = LockIn::PlayedCycle(cycle, interval);
  ActualFreq = played > 0.0 ? 1.0 / played : 0.0;
  PointsPerCycle = interval > 0.0 ? Nearest(cycle / interval) : 0;
  TotalCycles = NumberOfCycles();
  // The upper limit comes first, so that zero cycles give -1 here and the next line lifts it to 0.
  // With 10 cycles, a skip of 10 becomes 9.
  if (c->LockInSkip >= TotalCycles) c->LockInSkip = TotalCycles - 1;
  if (c->LockInSkip < 0) c->LockInSkip = 0;
  if (c->LockInAverage > TotalCycles) {
    c->LockInAverage = TotalCycles;
  } else if (c->LockInAverage < 1) {
    c->LockInAverage = 1;
  }
}

// Lengthens sine and square segments that are shorter than one cycle: with a 20 ms cycle, 5 ms
// becomes 20 ms. Segments of zero duration keep it.
void CheckCycleLength() {
  if (C() == nullptr) return;
  const double cycle = GetCycle();
  bool changed = false;
  for (int32_t n = 1; n <= Tree::Entries(C()); ++n) {
    auto* s = static_cast<Stim::StimSegmentRecord*>(Tree::Get(C(), n));
    if ((s->SegmentClass == Stim::Sine || s->SegmentClass == Stim::Square) && s->Duration > 0.0 &&
        s->Duration < cycle) {
      s->Duration = cycle;
      changed = true;
    }
  }
  if (changed) TermIO::WriteAlertLine("Increased segment length to cycle length!");
}

namespace {

// The change the acting item began is undone as a whole: the cycle, the
// lengthened segments and the sample interval go back with the edited
// value, and the panel shows the wave use it had. A cycle left behind
// without its sample interval would not hold whole samples: the wave
// played and the lock-in's reference would then differ in frequency.
void UndoEdit(bool clearSelection) {
  // The record is used only for the sequence it was taken from; otherwise just the dialog's value
  // goes back.
  if (C() != nullptr && editStart.timing.sequence == TheSequence) {
    RestoreParams(C(), editStart.params);
    C()->SineWave = editStart.sineWave;
    C()->SquareWave = editStart.squareWave;
    SetLockInFlag(C());
    PutBackTiming(editStart.timing);
  }
  ModDialog::RestoreLastValue(Dialog);
  if (clearSelection) ModDialog::LastSelectedItem = 0;
  // WaveEntry must be read from the restored channel first, since SetSineMode stores it there.
  // Passing FALSE keeps the recalculation out of the checks, so an undo cannot start another one.
  UpdateSineMode();
  SetSineMode(false);
  const double cycle = GetCycle();
  RequestedFreq = cycle > 0.0 ? 1.0 / cycle : 0.0;
  Redraw();
}

}  // namespace

// Checks the interval ComputeParams has just stored and undoes the whole edit if it is refused.
// The editor is refreshed in both cases, since either way the sequence may differ from what it
// shows.
void UpdateSampleInterval() {
  if (!CheckSampleInterval()) UndoEdit(true);
  PgfBase::UpdateEverything(false);
}

// TRUE means the interval may stay; with checking off it is accepted untested. The interval is
// first moved to the nearest one StimGen offers, so the checks judge the value that will be used.
bool CheckSampleInterval() {
  if (!CheckingOn) return true;
  TheSequence->SampleInterval = StimGen::NearestSampleInterval(TheSequence);
  bool change = false, changed = false;
  if (CheckStim::CheckSampleInterval(TheSequence, false, change, changed) &&
      LockIn::PgfCheck(TheSequence, TheDASource, false)) {
    return true;
  }
  // Switching the checks off after a failure keeps later edits from running into them again, and
  // AfterFilterEvent starts blinking the switch.
  CheckingOn = false;
  RedrawItem(kChecking);
  return false;
}

// Chooses unit, range and display scale from the channel's scaling bit, its amplifier mode and the
// program kind. The stored value is not converted: with a scale of 1000, a stored 0.05 shows as 50
// mV. Without the scaling bit the field stays in volts within -10 to 10.
void AdjustAmplitudeMode(int32_t item, int32_t labelItem, const char* label) {
  if (C() == nullptr) return;
  const Stim::ChannelRecord* c = C();
  const bool scaled = (c->StimToDacFlags & 1u) != 0;
  const bool currentClamp = c->AmplMode == 2;
  const bool potentiostat = StimBase::ProgramKind >= StimBase::KindPotentiostat;
  const char* unit = " [V]";
  uint8_t format = 3;
  int16_t length = 8, digits = 7;
  double step = 0.0001, min = -10.0, max = 10.0, scale = 1.0;
  bool relative = false;
  // The branches go from special to general, so the order matters: the plain current-clamp case
  // further down would also match this one and the next.
  if (scaled && currentClamp && potentiostat) {
    unit = " [A]", length = 9, step = 1e-16, min = -20.0, max = 20.0;
  } else if (scaled && currentClamp && Amplifier::AmplifierKind == Amplifier::kSivr) {
    // The literal is split because a hex escape takes all hex digits that follow, and the A would
    // become part of it.
    unit = " [\xB5" "A]", format = 1, length = 10, digits = 2, step = 10, min = -kHuge, max = kHuge, scale = 0.001;
    relative = true;
  } else if (scaled && currentClamp) {
    unit = " [pA]", format = 1, length = 10, digits = 0, step = 0.001, min = -kHuge, max = kHuge, scale = 1000;
    relative = true;
  } else if (scaled && !potentiostat) {
    unit = " [mV]", format = 1, length = 9, digits = 1, step = 0.001, scale = 1000;
  }
  if (DialogItem* h = It(labelItem)) {
    Strings::Assign(Strings::Str(h->text), Strings::CStr::Of(std::string(label) + unit));
  }
  ModDialogUt::FillDragField(Dialog, item, "", format, ValueReal, length, digits, step, min, max, scale, relative, 0);
}

// ---- amplitudes, sources, duration factor, averages ----

void SetPosAmpl() {
  if (Dragging() || ShowingReplaySeq || !Alive()) return;
  if (UseSineParameters()) {
    C()->SineAmplitude = PosAmpl;
  } else {
    C()->SquarePosAmplitude = PosAmpl;
  }
  // Without a duration factor in use both phases share one amplitude, so the negative one follows
  // at once.
  if (!LockIn::UseDurationFactor(C())) C()->SquareNegAmplitude = C()->SquarePosAmplitude;
  PgfBase::UpdateCartoon();
  UpdateNegAmpl();
  RedrawItem(kNegAmpl);
}

void UpdatePosAmpl() {
  if (C() == nullptr) return;
  // Read through the LockIn functions and not from the field, since the amplitude can also come
  // from the selected source.
  PosAmpl = IsSquareWave ? LockIn::GetSquarePosAmplitude(C()) : LockIn::GetSineAmplitude(C());
}

void SetNegAmpl() {
  if (Dragging() || ShowingReplaySeq || !Alive()) return;
  Stim::ChannelRecord* c = C();
  if (LockIn::UseDurationFactor(c)) {
    c->SquareNegAmplitude = NegAmpl;
  } else {
    // The entered value is dropped here, and the redraw below shows the one taken from the
    // positive phase.
    c->SquareNegAmplitude = c->SquarePosAmplitude;
    c->SquareNegSource = c->SquarePosSource;
  }
  PgfBase::UpdateCartoon();
  UpdateNegAmpl();
  RedrawItem(kNegAmpl);
}

void UpdateNegAmpl() {
  if (C() != nullptr) NegAmpl = LockIn::GetSquareNegAmplitude(C());
}

void SetDurationFactor() {
  if (Dragging() || ShowingReplaySeq || !Alive()) return;
  Stim::ChannelRecord* c = C();
  bool enabled = false;
  if (LockIn::UseDurationFactor(c)) {
    enabled = c->SquareDurFactor < 1.0;
  } else {
    c->SquareDurFactor = 0.0;
    c->SquareNegAmplitude = c->SquarePosAmplitude;
    c->SquareNegSource = c->SquarePosSource;
  }
  // Only the enabling changes; the visibility chosen by SetSineMode is passed back as it is.
  Show(kNegAmpl, It(kNegAmpl) != nullptr && It(kNegAmpl)->visible, enabled);
  Show(kNegSource, It(kNegSource) != nullptr && It(kNegSource)->visible, enabled);
  UpdateNegAmpl();
  PgfBase::UpdateCartoon();
  Redraw();
}

void SetPosSource() {
  if (Dragging() || ShowingReplaySeq || !Alive()) return;
  // The new source is already in the channel through the binding, so only the resulting amplitude
  // has to be fetched and shown.
  UpdatePosAmpl();
  PgfBase::UpdateCartoon();
  RedrawItem(kPosAmpl);
}

void SetNegSource() {
  if (Dragging() || ShowingReplaySeq || !Alive()) return;
  UpdateNegAmpl();
  PgfBase::UpdateCartoon();
  RedrawItem(kNegAmpl);
}

void SetAverage() {
  if (!Alive()) return;
  // A failed check switches checking off but keeps the entered count. DoUpdateParams then limits
  // it to the available cycles.
  if (AllowChecking() && CheckingOn && !LockIn::PgfCheck(TheSequence, TheDASource, false)) {
    CheckingOn = false;
    RedrawItem(kChecking);
  }
  DoUpdateParams();
}

// ---- the panel ----

bool ScanItems(int32_t item) {
  // TRUE refuses the item and FALSE lets it act. Done and Cancel must always work, or the panel
  // could not be closed during an acquisition.
  if (item == kDone || item == kCancel) return false;
  StimBase::StateRecord& state = StimBase::State;
  // These three concern the evaluation and not the output, so they stay editable while a sequence
  // runs or a stored one is shown. In the latter case the pool is not marked as modified.
  if (item == kSkip || item == kAverage || item == kVRev) {
    if (!ShowingReplaySeq) state.PoolModified = true;
    TakeEditStart();
    return false;
  }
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
  // The Checking switch is a setting of the panel, so using it does not mark the pool as modified.
  if (item != kChecking) state.PoolModified = true;
  TakeEditStart();
  return false;
}

// Inverts the visible Checking switch every half second at most while checking is off, as a
// reminder. It depends on events arriving, so the rhythm is not exact.
void AfterFilterEvent(uint8_t& /*code*/, uint8_t& /*character*/, uint8_t& /*modifiers*/) {
  const DialogItem* it = It(kChecking);
  if (!Built() || it == nullptr || !it->visible || CheckingOn) return;
  const double now = RealTime::GetTime();
  if (now < BlinkTime) return;
  ModDialog::InvertItem(Dialog, kChecking);
  BlinkTime = now + 0.5;
}

// Keeps the edits and closes. For an editable lock-in wave the last values are derived and the
// editor's checks run first; they need the channel, so Unbind comes last.
void HandleDone() {
  if (Alive() && AllowChecking() && WaveMode() == 2) {
    if (!CheckingOn) {
      UpdateParams(false);
      // Leaving with checking off switches it off for the editor too, and the next opening starts
      // with that state.
      PgfBase::CheckingEnabled = false;
    }
    PgfProcs::CheckIfSampleMultiple();
    PgfProcs::EnableChecks();
    PgfBase::UpdateEverything(true);
  }
  Dialog.done = true;
  Dialog.cancelled = false;
  if (Dialog.open) ModDialog::Hide(Dialog);
  Unbind();
}

void DoCancel() {
  // The values go back only while the panel still edits for the editor
  // (the editor's activation ends that); the panel closes either way.
  if (InPgfExtension && ChannelAlive()) {
    RestoreParams(TheDASource, OldLockInParams);
    // The bit follows from the wave kinds, so it can be set only after they are restored.
    SetLockInFlag(TheDASource);
    // Durations and the sample interval the panel adapted go back too: a
    // Cancel leaves the sequence as it was.
    PutBackTiming(openingTiming);
    PgfBase::UpdateEverything(false);
  }
  Close();
}

// Closing the window counts as Done, not as Cancel, so the changes stay.
bool HideDialog(int32_t /*item*/) {
  HandleDone();
  return true;
}

bool BroadcastCall(int32_t message) {
  if (message == 1 || message == 3 || (message == 2 && Dialog.open && Dialog.visible)) {
    // The colours are set before the redraw, so that the redraw already uses them.
    if (message == 2) DialogUt::SetColors(Dialog, nullptr);
    Redraw();
  }
  return true;
}

void InitModule() {
  InPgfExtension = false;
  TheSequence = nullptr;
  TheDASource = nullptr;
  IsSquareWave = false;
  LockInCount = 0;
  ShowingReplaySeq = false;
  OldLockInParams = {};
  BlinkTime = 0.0;
  CheckingOn = false;
  // An open dialog keeps its record, which is still in use; Shutdown closes the dialog before it
  // clears the record.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  ModDialogUt::ClearRecord(Dialog);
  InitModule();
}

// Registers the panel with the sequence editor. InPgfExtension is handed over by address, so the
// editor sees its current value and not a copy.
void InstallPanel() {
  PgfDialog::SetPanelProcs(PgfDialog::LockInPanel, PgfDialog::PanelProcs{
      .Open = &SineExtension,
      .OpenSecond = &SquareExtension,
      .InPgfExtension = &InPgfExtension,
      .DoCancel = &DoCancel,
  });
}

void ModuleInit() {
  if (initialized) return;
  // Set before the other modules are started, so a call that comes back here through them returns
  // at once.
  initialized = true;
  InstallPanel();
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  LockIn::ModuleInit();
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  InitModule();
}

}  // namespace LockInPgf
