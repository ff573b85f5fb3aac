// StimGen: see StimGen.h.
#include "acquisition/sweeps/StimGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/VectorUt.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "base/TellTaleFile.h"
#include "numerics/VectorInt.h"
#include "numerics/VectorReal.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserProcs.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "amplifier/control/Amplifier.h"
#include "stimulus/CheckStim.h"
#include "hooks/ChirpCalls.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/GapFree.h"
#include "hooks/LockInCalls.h"
#include "program/MemoryUsage.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "hooks/PhotometryCalls.h"
#include "lab/probes/ProbeSelector.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace StimGen {

// Turns a stimulation record into the output words of one sweep, one buffer per output slot, in a
// main, a leak and an alternate leak form. Stimulus checks the record, gets the buffers and hands
// each channel to Channel; that lets Segment write at a running cursor, pads the rest, converts
// analog values to output words and derives the leak forms. The pointers published here lead into
// buffers that the next Stimulus call reuses. ValidSeq tells whether the last result may be played
// again. Sweep 1 fixes the pool parameters and the template naming for the later sweeps, so a
// series has to start with it.
int16_t* MainDovur[Slots] = {};
int16_t* LeakDovur[Slots] = {};
int16_t* AltLDovur[Slots] = {};
// The word the output rests at once the sweep is over. For the digital slot it is the port's bit
// pattern stored in a signed word, so it can read negative.
int16_t HoldDacUnits[Slots] = {};
// Equal to HoldDacUnits unless an analog channel has its leak dovur switched on; then it is the
// word for the leak holding.
int16_t LeakHoldDacUnits[Slots] = {};
// For analog slots the value to hold after the sweep, in stimulus units; for the digital slot the
// last template word as an unsigned number.
double LastAmplitudes[Slots] = {};
double StimHolding[Slots] = {};
// Points added behind the template of each sweep. The variable can be written from outside, so
// Stimulus clamps it again before each use.
int32_t AfterStimPoints = 8;
// Longest duration ImmediateMode accepts without a selection; 0 leaves just durations of zero or
// less. Values above 0.2 have no further effect, since ImmediateMode refuses longer durations
// first.
double ImmediateLimit = 0.0;
// The record whose sweep is in the buffers, or null when nothing there may be reused. In this code
// it serves as an address to compare, and its contents are not read through it.
const StimulationRecord* LastGeneratedSeq = nullptr;
// The ten pool parameters as they were when sweep 1 was generated.
double ActualParams[10] = {};
// TRUE until the first template file error has been shown as a modal alert; sweep 1 sets it again.
bool FileAlert = true;
// Naming scheme LoadFile is tied to: 0 lets it try all three, 1 to 3 just that one. Sweep 1 sets
// it back to 0.
uint8_t AllowGlobal = 0;

namespace {

constexpr double TwoPi = 6.283185307179585;
constexpr int32_t ModeSwitchWords = 8000;

// The three buffer sets and the slot assignment of the current sweep.
struct BufferSet {
  // Indexed by the order in which channels take buffers, not by output slot; AssignBuffers makes
  // the link between the two.
  int16_t* adrs[Slots] = {};
  int32_t size = 0;  // bytes of each buffer; 0 while not allocated
};
BufferSet mainSet, leakSet, altLeakSet;
// Buffers by output slot, filled in as soon as a channel takes one. MainDovur and its companions
// get their pointers after the channel's words are complete.
int16_t* MainBuffer[Slots] = {};
int16_t* LeakBuffer[Slots] = {};
int16_t* AltLeakBuffer[Slots] = {};
float* hardLeakBuffer = nullptr;  // the summed leak response, in floats
int32_t hardLeakSize = 0;

// The analog work array (floats in stimulus units).
std::vector<float> work;
// Points the current channel's template file supplied (file channels only).
int32_t templateLoaded = 0;

// std::round takes halves away from zero, so 2.5 points become 3 and -2.5 become -3.
int32_t Round32(double x) { return LongMath::ToInt32Sat(std::round(x)); }
int16_t RoundWord(double x) { return LongMath::ToInt16Sat(std::round(x)); }

ChannelRecord* ChannelAt(StimulationRecord* stimulation, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}
StimSegmentRecord* SegmentAt(ChannelRecord* channel, int32_t n) {
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}

// Kind 2 drives the port as a whole word and kind 3 a single bit; both go into the one buffer of
// DigitalSlot.
bool Digital(const ChannelRecord* channel) { return channel->DacKind == 2 || channel->DacKind == 3; }
bool Has(const ChannelRecord* channel, uint16_t option) { return (channel->StimToDacFlags & option) != 0; }

// Without a loaded pool each parameter reads as 0, so the snapshot and later comparisons still
// work.
double PoolParameter(int32_t i) {
  return PgfBase::PgfPoolRoot == nullptr ? 0.0 : PgfBase::PgfPoolRoot->ParamValues[0][i];
}
// Equal, a NaN on either side counting as different.
bool SameValue(double a, double b) { return a == b; }
// A NaN parameter counts as changed, which makes ValidSeq refuse the sweep and so has it generated
// again.
bool PoolUnchanged() {
  for (int32_t i = 0; i < 10; ++i) {
    if (!SameValue(PoolParameter(i), ActualParams[i])) return false;
  }
  return true;
}

// Counts four bytes a point, because the same figure also sizes the float work array. With
// MaxSamplePoints 1000 it gives 4064 bytes: 1016 floats, or 2032 output words. The 16 extra points
// take the default 8 after-stimulus points of a template that uses the full 1000.
int32_t BufferBytes() { return (std::max(StimBase::State.MaxSamplePoints, 0) + 16) * 4; }

void DeallocateStimBuffer(BufferSet& set) {
  if (set.size > 0) {
    // Buffers go back in the reverse of the order they were obtained, here and, in
    // DeallocateStimBuffers, from set to set. The size passed must be the one they were allocated
    // with.
    for (int32_t i = Slots - 1; i >= 0; --i) {
      if (set.adrs[i] != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, set.size, set.adrs[i]);
    }
  }
  for (int16_t*& p : set.adrs) p = nullptr;
  set.size = 0;
}

void DeallocateStimBuffers() {
  if (hardLeakBuffer != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, hardLeakSize, hardLeakBuffer);
  hardLeakSize = 0;
  DeallocateStimBuffer(altLeakSet);
  DeallocateStimBuffer(leakSet);
  DeallocateStimBuffer(mainSet);
}

bool AllocateStimBuffer(int32_t need, BufferSet& set) {
  // A set that is already large enough is kept, so sweeps of one series reuse the same memory.
  // Growing it gives up the old buffers first, and their contents with them.
  if (set.size >= need) return true;
  DeallocateStimBuffer(set);
  const int32_t count = std::clamp(StimBase::State.DacsAllocated, 0, Slots);
  for (int32_t i = 0; i < count; ++i) {
    Buffer::Allocate(StimBase::State.ScratchHeap, need, set.adrs[i]);
    if (set.adrs[i] == nullptr) {
      set.size = need;  // so that the buffers obtained are returned
      return false;
    }
  }
  set.size = need;
  return true;
}

bool AllocateStimBuffers() {
  const int32_t need = BufferBytes();
  // The chain stops at the first set that fails; the block below then returns whatever the earlier
  // sets obtained, so there is no half-allocated state.
  bool ok = AllocateStimBuffer(need, mainSet) && AllocateStimBuffer(need, leakSet) &&
            AllocateStimBuffer(need, altLeakSet);
  if (ok) {
    try {
      // The work array grows but does not shrink here; Shutdown gives its memory back. One float
      // per point is needed, hence a quarter of the byte count.
      if (work.size() < static_cast<size_t>(need / 4)) work.resize(static_cast<size_t>(need / 4));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    DeallocateStimBuffers();
    MemoryUsage::ErrorAlert("Stimulus buffers could not be allocated.");
  }
  return ok;
}

// Words a stimulus buffer holds.
int32_t BufferWords() { return mainSet.size / 2; }

// The value is clamped first because Decode::Integer takes a 32-bit number, while the rounded
// point counts are 64-bit.
void AppendInt(char* text, int32_t capacity, int64_t value) {
  Decode::Integer(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)),
                  Strings::Str(text, capacity), 0);
}

// Required sizes are rounded up to whole ksamples, each on its own, so 1500 and 1500 out of 3000
// points read "2 + 2 = 3".
void ReportTooLong(int32_t leakPoints, int32_t cond, int32_t templatePoints) {
  char text[256] = {};
  auto kilo = [](int64_t points) { return (points + 999) / 1000; };
  Strings::Assign(text, "Stim. template too long:");
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "   required:  ");
  AppendInt(text, sizeof(text), kilo(leakPoints));
  if (cond > 0) {
    Strings::Concat(text, " + ");
    AppendInt(text, sizeof(text), kilo(cond));
    Strings::Concat(text, " = ");
    AppendInt(text, sizeof(text), kilo(templatePoints));
  }
  Strings::Concat(text, "ksamples");
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "   allocated: ");
  // Rounded down, unlike the required sizes: 1999 points show as 1, so the message does not
  // promise more room than there is.
  AppendInt(text, sizeof(text), StimBase::State.MaxSamplePoints / 1000);
  Strings::Concat(text, "ksamples");
  Alert::Choice(text, "OK", "", "", 1);
}

// The template-file name of candidate `scheme` for a base path.
void CandidateName(int32_t scheme, Strings::CStr base, Strings::CStr name, int32_t sweep, int32_t channelIndex,
                   Strings::Str path) {
  // For a sequence Seq, sweep 2 and channel 1, scheme 1 gives Seq_1.tpl beside the pool, scheme 2
  // gives Seq/Seq_1.tpl and scheme 3 gives Seq/Seq_2_1.tpl. Just scheme 3 has the sweep in the
  // name.
  Strings::Assign(path, base);
  if (scheme == 1) {
    Strings::Concat(path, "_");
  } else {
    Strings::Concat(path, "/");
    Strings::Concat(path, name);
    Strings::Concat(path, "_");
    if (scheme == 3) {
      Decode::Integer(sweep, path, 0);
      Strings::Concat(path, "_");
    }
  }
  Decode::Integer(channelIndex, path, 0);
  Strings::Concat(path, ".tpl");
}

// ---- one channel of a sweep ----

struct SweepContext {
  StimulationRecord* stimulation;
  int32_t sweep;
  int32_t totalPoints;
  // Total points less the conditioning points: the length of the leak dovurs.
  int32_t leakPoints;
  // The next free buffer of each set; it counts up as channels take theirs.
  int32_t bufferIndex;
  // Set by the sweep's first digital channel, so that the later ones add to its words instead of
  // starting afresh.
  bool digitalStarted;
  int32_t switchChannel;
  // The absolute value is the 1-based segment at which the mode switch starts, and the sign gives
  // its direction; 0 means no switch.
  int32_t switchSegment;
  bool gapFree;
};

// Takes the same index from all three sets, so a slot's main, leak and alternate leak buffers
// belong together. It refuses when more channels ask than buffers were allocated.
bool AssignBuffers(SweepContext& context, int32_t slot) {
  const int32_t k = context.bufferIndex;
  if (k < 0 || k >= std::clamp(StimBase::State.DacsAllocated, 0, Slots) || mainSet.adrs[k] == nullptr) return false;
  MainBuffer[slot] = mainSet.adrs[k];
  LeakBuffer[slot] = leakSet.adrs[k];
  AltLeakBuffer[slot] = altLeakSet.adrs[k];
  ++context.bufferIndex;
  return true;
}

// Generates one channel in a fixed order: choose buffer and scaling, find the holding, write the
// segments, pad to totalPoints, convert to words, then make the leak forms. The analog work array
// is shared by the channels, so each must be converted before the next one starts.
bool Channel(SweepContext& context, int32_t n, ChannelRecord* channel) {
  StimulationRecord* stimulation = context.stimulation;
  const int32_t totalPoints = context.totalPoints;
  const int32_t leakPoints = context.leakPoints;
  double localFactor = 1.0;
  // Cleared first, so a channel that fails below does not pass for generated when ValidChannel
  // looks at its point count.
  GeneratedPoints(channel) = 0;
  int32_t switchIndex = -1;
  bool amplifierScaled = false;
  bool continuousSeen = false;

  int32_t slot = 0;
  WorkArray area{};
  uint16_t presentWord = 0;
  const bool digital = Digital(channel);
  if (digital) {
    // Bits that no channel of the stimulation drives must keep their present state, so the port's
    // current word is the background of the digital dovur.
    presentWord = Vrl::GetDigitalOutState();
    slot = DigitalSlot;
    // Digital channels share one buffer. The first fills it with the present port word; the later
    // ones change their own bits in it, and a second fill would wipe out the earlier channels.
    if (!context.digitalStarted) {
      context.digitalStarted = true;
      if (!AssignBuffers(context, slot)) return false;
      std::fill_n(reinterpret_cast<uint16_t*>(MainBuffer[slot]), std::clamp(totalPoints, 0, BufferWords()),
                  presentWord);
    }
    // Digital segments are written straight into the output buffer as 16-bit words; there is no
    // scaling step afterwards as there is for analog channels.
    area = WorkArray{MainBuffer[slot], 0, BufferWords(), 2};
  } else if (channel->DacKind == 1) {
    // Every output code of the interface has its slot: the analog outputs
    // and the test DA (10, 13) alike; which of them the board plays is the
    // sweep start's check. A number without a slot would write beyond the
    // tables: refused, and the user is told which channel.
    if (channel->DacChannel < 0 || channel->DacChannel >= Slots) {
      char text[80] = " ## StimGen: illegal DA-channel: ";
      Decode::Integer(channel->DacChannel, text, 0);
      Strings::Concat(text, " ## ");
      TermIO::WriteAlertLine(text);
      return false;
    }
    slot = channel->DacChannel;
    if (!AssignBuffers(context, slot)) return false;
    area = WorkArray{work.data(), 0, static_cast<int32_t>(work.size()), 4};
    double factor = 1.0;
    double offset = 0.0;
    if (Has(channel, ApplyStimScale) && Qor9n::AmplStimFactor(slot, factor, offset)) {
      amplifierScaled = true;
      // In a gap-free build the later sweeps keep the factor and offset stored with sweep 1, so
      // the whole stream is scaled alike.
      if (!(context.gapFree && context.sweep > 1)) {
        DacFactor(channel) = factor;
        DacOffset(channel) = offset;
      }
    } else {
      DacFactor(channel) = VrlBase::DacUnitsPerVolt[slot];
      DacOffset(channel) = 0.0;
    }
  } else if (channel->DacKind == 0) {
    // A channel without an output takes no buffer and is no error.
    return true;
  } else {
    return false;
  }

  const double holding = DoPresentHolding(stimulation, channel, context.sweep, amplifierScaled);
  StimHolding[slot] = holding;
  // With nothing to play, the slot's dovur pointers stay null as Reset left them; just the holding
  // has been noted.
  if (totalPoints <= 0) return true;

  // From here on the channel record notes how it was generated: points, sweep, and whether the
  // holding or a per-sweep file went into it. ValidChannel decides on reuse from these fields.
  GeneratedPoints(channel) = totalPoints;
  GeneratedSweep(channel) = context.sweep;
  DependsOnHolding(channel) = Has(channel, RelativeToHolding) ? 1 : 0;
  SweepIndependentTemplate(channel) = 0;
  // Analog channels start from the holding, so a ramp in the first segment begins there.
  double level = digital ? 0.0 : holding;
  double lastTemplateLevel = holding;

  templateLoaded = 0;
  if (Has(channel, FileTemplate)) {
    bool independent = false;
    // The file is read before the segment loop, at the start of the area; Segment then keeps the
    // supplied points and fills what is missing. The after-stimulus points are not asked of the
    // file, since the tail code writes them.
    if (!LoadFile(stimulation, context.sweep, n, totalPoints - AfterStimPoints, area.sampleSize, area.start,
                  templateLoaded, independent)) {
      return false;
    }
    SweepIndependentTemplate(channel) = independent ? 1 : 0;
  }

  const int32_t segments = Tree::Entries(channel);
  for (int32_t i = 1; i <= segments; ++i) {
    StimSegmentRecord* segment = SegmentAt(channel, i);
    // A ramp in first place starts at the holding, so its shape changes with the holding even if
    // the channel is not relative to it.
    if (!digital && (segment->VoltageSource == 1 || (i == 1 && segment->SegmentClass == Stim::Ramp))) {
      DependsOnHolding(channel) = 1;
    }
    // The cursor is read before the segment is written, so it is the index of the segment's first
    // point.
    if (context.switchSegment != 0 && std::abs(context.switchSegment) == i && switchIndex < 0) {
      switchIndex = area.cursor;
    }
    if (!Segment(stimulation, channel, i, context.sweep, area, holding, level, continuousSeen, context.gapFree)) {
      return false;
    }
    // Segment updates level even for a segment that is left out of this sweep. Just segments that
    // are in the template may set the level the tail continues from.
    if (StimDecode::SegmentInTemplate(context.sweep, stimulation, segment)) lastTemplateLevel = level;
  }

  // What the segments did not write is padded: the after-stimulus points and the points of a
  // continuous segment. With 1000 points written and a total of 1008, remaining is 8.
  const int32_t count = std::min(area.cursor, totalPoints);
  const int32_t remaining = totalPoints - count;

  if (digital) {
    auto* words = reinterpret_cast<uint16_t*>(MainBuffer[slot]);
    if (Has(channel, UseForWavelength)) {
      MakeDigitalDovur(channel, PhotometryCalls::WavelengthToVolts(lastTemplateLevel), remaining, words + count);
    } else if (channel->SetLastSegVmemb || continuousSeen) {
      MakeDigitalDovur(channel, lastTemplateLevel, remaining, words + count);
    } else {
      // Brings a whole-word channel back to its holding; a single-bit channel keeps the background
      // word in its tail.
      MakeDigitalEnd(channel, holding, remaining, words + count);
    }
    // The last word as the unsigned number it is on the port.
    LastAmplitudes[slot] = count > 0 ? static_cast<double>(words[count - 1]) : static_cast<double>(presentWord);
    // The switch pattern goes on top of the finished digital words, so it has to follow the
    // padding, and it needs a channel that drives the whole port word.
    if (switchIndex >= 0 && channel->DacKind == 2) {
      char message[128] = {};
      const int32_t capacity = std::min(ModeSwitchWords, BufferWords());
      const bool made = context.switchSegment > 0
                            ? Amplifier::MakeVCModeSwitchTemplate(MainBuffer[slot], capacity, switchIndex,
                                                                  totalPoints, message, sizeof(message))
                            : Amplifier::MakeCCModeSwitchTemplate(MainBuffer[slot], capacity, switchIndex,
                                                                  totalPoints, message, sizeof(message));
      if (!made) {
        Alert::OK(message);
        return false;
      }
    }
    // The hold word keeps the port's bit pattern (words above 0x7FFF included).
    HoldDacUnits[slot] = static_cast<int16_t>(LongMath::ToUInt16Sat(std::round(LastAmplitudes[slot])));
  } else {
    float* samples = work.data();
    // From the switch segment on, the values are rescaled for the other recording mode. With a
    // multiplier of 4, a sample of 20 becomes 5 for a positive switchSegment and 80 for a negative
    // one; a zero multiplier is not divided by and leaves it at 20. The padding is not part of
    // this loop.
    if (switchIndex >= 0 && n == context.switchChannel) {
      const double multiplier = Qor9n::GetCCMultiplier(slot);
      const double factor = context.switchSegment >= 1 ? (multiplier != 0.0 ? 1.0 / multiplier : 1.0) : multiplier;
      for (int32_t i = switchIndex; i < count; ++i) samples[i] = static_cast<float>(samples[i] * factor);
    }
    // Two values are chosen here: tail fills the remaining points of this sweep, and
    // LastAmplitudes is what the output holds afterwards. They differ for a continuous segment.
    double tail = holding;
    if (Has(channel, UseForWavelength)) {
      tail = PhotometryCalls::WavelengthToVolts(lastTemplateLevel);
      LastAmplitudes[slot] = tail;
    } else if (channel->SetLastSegVmemb) {
      tail = lastTemplateLevel;
      LastAmplitudes[slot] = tail;
    } else if (continuousSeen) {
      // The last level goes on to the end of the sweep, after which the output returns to the
      // holding.
      tail = lastTemplateLevel;
      LastAmplitudes[slot] = holding;
    } else {
      LastAmplitudes[slot] = holding;
    }
    if (Has(channel, UseDaScaling)) {
      // The segments passed through Convert while they were written; the tail did not, so it is
      // scaled here.
      VectorReal::Set(samples + count, remaining, ScaledDacValue(tail, slot, true));
      // Only DAs 0..7 have a DA scaling; a test output (10, 13) plays and
      // holds its values unscaled.
      const double scaling = slot < Setup::DacChannels ? Setup::Settings.DacTheo[slot].Factor : 1.0;
      localFactor = DacFactor(channel) * scaling;
    } else {
      VectorReal::Set(samples + count, remaining, tail);
      localFactor = DacFactor(channel);
    }
    // Has to run before the leak code below, which reshapes the same work array in place.
    VectorInt::ScaleAndRound(samples, MainBuffer[slot], totalPoints, DacFactor(channel), DacOffset(channel), true);
    // The hold word follows the same line as the samples: with a factor of 3200, an offset of 10
    // and a held value of 0.5 it is 1610.
    HoldDacUnits[slot] = RoundWord(localFactor * LastAmplitudes[slot] + DacOffset(channel));
  }
  LeakHoldDacUnits[slot] = HoldDacUnits[slot];

  // By default all three forms point to the main words; with no leak pulses requested nothing is
  // copied.
  MainDovur[slot] = MainBuffer[slot];
  LeakDovur[slot] = MainBuffer[slot];
  AltLDovur[slot] = MainBuffer[slot];

  if (stimulation->NumberLeaks > 0) {
    const int32_t leaks = std::clamp(leakPoints, 0, totalPoints);
    LeakDovur[slot] = LeakBuffer[slot];
    AltLDovur[slot] = LeakBuffer[slot];
    if (!channel->LeakDovurOn) {
      // With the leak dovur off, the output still needs words while other channels play theirs, so
      // it stays at its hold word. The alternate form uses the same buffer.
      VectorInt::Set(LeakBuffer[slot], leaks, HoldDacUnits[slot]);
    } else if (digital) {
      // Digital leak words are the main words without the conditioning segments; leak size and
      // leak holding do not apply to them.
      if (leaks < totalPoints) {
        RemoveConditioningSegments(stimulation, context.sweep, channel, MainBuffer[slot], LeakBuffer[slot],
                                   leaks, true);
      } else {
        VectorInt::Copy(MainBuffer[slot], LeakBuffer[slot], leaks);
      }
    } else {
      float* samples = work.data();
      if (leaks < totalPoints) {
        // Source and destination are the same array. That works because points are just moved
        // towards the start.
        RemoveConditioningSegments(stimulation, context.sweep, channel, samples, samples, leaks, false);
      }
      // In mode 1 the leak holding is an offset from the present holding, otherwise an absolute
      // value.
      const double leakHold = channel->LeakHoldMode == 1 ? holding + channel->LeakHolding : channel->LeakHolding;
      const double size = channel->LeakSize;
      // Shrinks the pulse around the holding and moves it to the leak holding. With holding -70, a
      // step to 30, a size of 0.25 and a leak holding of -80, the step becomes -80 + 0.25 x 100 =
      // -55.
      for (int32_t i = 0; i < leaks; ++i) samples[i] = static_cast<float>(leakHold + size * (samples[i] - holding));
      VectorInt::ScaleAndRound(samples, LeakBuffer[slot], leaks, DacFactor(channel), DacOffset(channel), true);
      LeakHoldDacUnits[slot] = RoundWord(DacFactor(channel) * leakHold + DacOffset(channel));
      if (channel->LeakAlternate) {
        // Mirrors the leak pulse at the leak holding: -55 around -80 becomes -105. The normal leak
        // words were already converted, so the floats may be overwritten.
        for (int32_t i = 0; i < leaks; ++i) samples[i] = static_cast<float>(2.0 * leakHold - samples[i]);
        VectorInt::ScaleAndRound(samples, AltLeakBuffer[slot], leaks, DacFactor(channel), DacOffset(channel), true);
        AltLDovur[slot] = AltLeakBuffer[slot];
      }
    }
  }
  return true;
}

// The n points not supplied by a template file, from `from` on, get the
// segment's level.
void FillUnloaded(const ChannelRecord* channel, WorkArray& area, int32_t from, int32_t n, double level) {
  if (n <= 0) return;
  if (area.sampleSize == 4) {
    MakeConstantDovur(channel, level, n, static_cast<float*>(area.start) + from);
  } else {
    MakeDigitalDovur(channel, level, n, static_cast<uint16_t*>(area.start) + from);
  }
}

}  // namespace

// ---- DA scaling ----

namespace {

// A DA-scaled analog output whose DA reads a lookup table that is not
// loaded (its file missing or refused): a table lookup there has no value
// to give, so such a stimulus is not output at all.
bool ScaledByUnloadedTable(const ChannelRecord* channel) {
  if (channel == nullptr || channel->DacKind != 1 || !Has(channel, UseDaScaling)) return false;
  const int32_t dac = channel->DacChannel;
  if (dac < 0 || dac >= Setup::DacChannels) return false;
  return Setup::Settings.DacTheo[dac].Kind == 1 && !Digitizer::IO.DacTables[dac].Valid;
}

// A DA-scaled analog output whose DA scales by an equation that the parser
// refuses (at the channel's holding): every point would play 0 V. The
// parser's message and position go into `error`.
bool ScaledByFaultyEquation(const ChannelRecord* channel, std::string& error) {
  if (channel == nullptr || channel->DacKind != 1 || !Has(channel, UseDaScaling)) return false;
  const int32_t dac = channel->DacChannel;
  if (dac < 0 || dac >= Setup::DacChannels || Setup::Settings.DacTheo[dac].Kind != 2) return false;
  ParserExtensionArgs args{};
  ParserProcs::InitExtensionArgs(args);
  args.amplitudeMode = true;
  // The equation is tried at one amplitude, the holding. One that fails at some other amplitude is
  // met later, in ScaledDacValue.
  args.amplitude = channel->Holding;
  double result = 0.0;
  char text[80] = {};
  int32_t position = 0;
  if (Parser::StringToReal(Setup::Settings.DacTheo[dac].Text, result, text, position, ParserProcs::ParserExtension,
                           &args)) {
    return false;
  }
  error = Strings::ToStd(Strings::CStr(text)) + " at position " + std::to_string(position + 1);
  return true;
}

// The alert for the first output of the stimulation that has no scaled
// value to play: the DA and the table or equation it names. FALSE when it
// found one.
bool CheckDaScaling(StimulationRecord* stimulation) {
  const int32_t channels = Tree::Entries(stimulation);
  // Stops at the first output that fails, so the user gets one alert and not one per channel.
  for (int32_t n = 1; n <= channels; ++n) {
    const ChannelRecord* channel = ChannelAt(stimulation, n);
    std::string error;
    std::string text;
    if (ScaledByUnloadedTable(channel)) {
      text = "the lookup table \"" + Strings::ToStd(Strings::CStr(Setup::Settings.DacTheo[channel->DacChannel].Text)) +
             "\" is not loaded";
    } else if (ScaledByFaultyEquation(channel, error)) {
      text = "the scaling equation \"" +
             Strings::ToStd(Strings::CStr(Setup::Settings.DacTheo[channel->DacChannel].Text)) +
             "\" cannot be evaluated (" + error + ")";
    } else {
      continue;
    }
    text = "DA-" + std::to_string(channel->DacChannel) + ": " + text + "; the stimulus is not output.";
    Alert::Choice(Strings::CStr::Of(text), "OK", "", "", 1);
    return false;
  }
  return true;
}

}  // namespace


// A step lookup without interpolation: the first entry whose threshold lies below x gives the
// value, so the thresholds are expected in descending order. With thresholds 10 and 5, values 7
// and 4 and a closing value of 1, x = 12 gives 7, x = 10 gives 4 and x = 3 gives 1.
double GetTableValue(double x, int32_t dac) {
  if (dac < 0 || dac > 7) return 0.0;
  const Digitizer::LookupTable& table = Digitizer::IO.DacTables[dac];
  if (!table.Valid) return 0.0;
  // Keeps the closing entry c + 1 between 0 and 59, whatever number the table carries.
  const int32_t c = std::clamp(table.Last, -1, 58);
  for (int32_t i = 0; i <= c; ++i) {
    if (x > table.Entries[i][0]) return table.Entries[i][1];
  }
  return table.Entries[c + 1][1];
}

// Scales by table, equation or plain factor as the DA's setting says. A disabled scaling or a DA
// outside 0 to 7 returns x unchanged.
double ScaledDacValue(double x, int32_t dac, bool enabled) {
  if (!enabled || dac < 0 || dac > 7) return x;
  const Setup::DacDescriptor& scaling = Setup::Settings.DacTheo[dac];
  switch (scaling.Kind) {
    case 1: return GetTableValue(x, dac);
    case 2: {
      ParserExtensionArgs args{};
      ParserProcs::InitExtensionArgs(args);
      args.amplitudeMode = true;
      args.amplitude = x;
      double result = 0.0;
      char error[80] = {};
      int32_t position = 0;
      // The parser runs for each value converted, so a ramp evaluates the equation once per point.
      // A value it refuses plays as 0 and writes an alert line.
      if (Parser::StringToReal(scaling.Text, result, error, position, ParserProcs::ParserExtension, &args)) {
        return result;
      }
      char text[128] = {};
      Strings::Assign(text, error);
      Strings::Concat(text, " at position ");
      Decode::Integer(position + 1, text, 0);
      TermIO::WriteAlertLine(text);
      return 0.0;
    }
    default: return x * scaling.Factor;
  }
}

double DoScaledDacValue(double x, const ChannelRecord* channel) {
  return ScaledDacValue(x, channel->DacChannel, Has(channel, UseDaScaling));
}

// The wavelength conversion takes precedence: a channel with both options does not get the DA
// scaling here.
double Convert(const ChannelRecord* channel, double v) {
  if (Has(channel, UseForWavelength)) return PhotometryCalls::WavelengthToVolts(v);
  if (Has(channel, UseDaScaling)) return DoScaledDacValue(v, channel);
  return v;
}

// ---- waveforms ----

void MakeConstantDovur(const ChannelRecord* channel, double v, int32_t n, float* p) {
  if (n <= 0 || p == nullptr) return;
  VectorReal::Set(p, n, Convert(channel, v));
}

// Steps before it writes, so the first point lies one step past the start and the last one reaches
// the end: from 0 to 10 in 5 points gives 2, 4, 6, 8, 10. Stepping is done in unconverted units,
// and each point is converted by itself, so a table or equation bends the ramp correctly.
void MakeRamp(const ChannelRecord* channel, double end, double start, int32_t n, float* p) {
  if (n <= 0 || p == nullptr) return;
  const double step = (end - start) / n;
  double value = start;
  for (int32_t i = 0; i < n; ++i) {
    value += step;
    p[i] = static_cast<float>(Convert(channel, value));
  }
}

// Repeats the first cycle, which the caller must already have written at p, over the n points.
// With n = 10, step = 4 and no increment, points 4 to 7 repeat the cycle and points 8 and 9 repeat
// its first two.
void CopyLockInWave(double increment, int32_t step, int32_t n, float* p) {
  if (step <= 0 || n <= 0 || p == nullptr) return;
  const int32_t cycles = n / step;
  for (int32_t j = 2; j <= cycles; ++j) {
    float* cycle = p + static_cast<int64_t>(j - 1) * step;
    if (increment != 0.0 || std::isnan(increment)) {
      const double add = (j - 1) * increment;
      for (int32_t i = 0; i < step; ++i) cycle[i] = static_cast<float>(p[i] + add);
    } else {
      std::memcpy(cycle, p, static_cast<size_t>(step) * sizeof(float));
    }
  }
  const int32_t rest = n % step;
  if (rest > 0 && cycles > 0) std::memcpy(p + static_cast<int64_t>(cycles) * step, p, static_cast<size_t>(rest) * sizeof(float));
}

void MakeSineWave(StimulationRecord* stimulation, ChannelRecord* channel, double v, double duration, int32_t n,
                  float* p) {
  if (n <= 0 || p == nullptr) return;
  const double amplitude = LockInCalls::GetSineAmplitude(channel);
  const double cycle = LockInCalls::GetSineCycleDuration(channel, duration);
  // A cycle is rounded to whole points so that it can be copied. A sampling interval of zero, or a
  // cycle shorter than half an interval, gives 0 and the segment becomes constant.
  const int32_t f = stimulation->SampleInterval > 0.0 ? Round32(cycle / stimulation->SampleInterval) : 0;
  if (f <= 0) {
    MakeConstantDovur(channel, v, n, p);
    return;
  }
  const int32_t first = std::min(n, f);
  for (int32_t i = 0; i < first; ++i) {
    // Just the first cycle is computed and converted, which spares a sine and a conversion for
    // each later point. With f = 4 the offsets are 0, +amplitude, 0 and -amplitude.
    p[i] = static_cast<float>(Convert(channel, v + amplitude * std::sin(i * TwoPi / f)));
  }
  if (n > f) CopyLockInWave(0.0, f, n, p);
}

void MakeSquareWave(StimulationRecord* stimulation, ChannelRecord* channel, StimSegmentRecord* segment, int32_t sweep,
                    double v, double duration, int32_t n, float* p) {
  if (n <= 0 || p == nullptr) return;
  const int32_t f = stimulation->SampleInterval > 0.0
                        ? Round32(LockInCalls::GetSquareCycleDuration(channel, duration) / stimulation->SampleInterval)
                        : 0;
  const int32_t m = std::min(f, n);
  // Number of high points at the start of each cycle: 100 points with a duration factor of 0.25
  // give 25 high and 75 low. When the segment is shorter than a cycle, the factor applies to the
  // segment.
  const int32_t u = Round32(m * LockInCalls::GetDurationFactor(channel));
  if (f < 1 || u > n) {
    MakeConstantDovur(channel, v, n, p);
    return;
  }
  const double sign = StimDecode::SegmentBaseSign(sweep, stimulation, segment);
  const auto high = static_cast<float>(Convert(channel, v + sign * LockInCalls::GetSquarePosAmplitude(channel)));
  const auto low = static_cast<float>(Convert(channel, v + sign * LockInCalls::GetSquareNegAmplitude(channel)));
  for (int32_t i = 0; i < m; ++i) p[i] = i < u ? high : low;
  // Each cycle is raised against the first by a multiple of the step: with a SquareStep of 2 and a
  // positive sign the third cycle lies 4 higher.
  CopyLockInWave(sign * channel->SquareStep, m, n, p);
}

void MakeChirpWave(StimulationRecord* stimulation, ChannelRecord* channel, StimSegmentRecord* segment, int32_t sweep,
                   double v, double duration, int32_t n, float* p, int32_t before) {
  if (n <= 0 || p == nullptr) return;
  const double amplitude = ChirpCalls::GetAmplitude(channel);
  if (amplitude == 0.0) {
    MakeConstantDovur(channel, v, n, p);
    return;
  }
  // The chirp may begin before its segment: pre returns how many points ahead of p belong to it,
  // and these replace points of the segments before.
  int32_t pre = 0;
  ChirpCalls::MakeChirpTemplate(stimulation, channel, segment, sweep, duration, n, p, pre, std::max(before, 0));
  // Limited to the points really written ahead of p; a larger number would make the loop start
  // before the work array.
  pre = std::clamp(pre, 0, before);
  // The template gives a bare waveform; amplitude, base level and conversion are applied here, to
  // the points ahead of the segment as well.
  for (int32_t i = -pre; i < n; ++i) p[i] = static_cast<float>(Convert(channel, v + amplitude * p[i]));
}

// Covers bits 0 to MaxDigitalOut: 7 gives 0x00FF and 15 gives 0xFFFF. The shift is done in
// unsigned int, so b = 15 does not overflow.
uint16_t DigitalMask() {
  const int32_t b = std::clamp(StimBase::State.MaxDigitalOut, 0, 15);
  return static_cast<uint16_t>((1u << (b + 1)) - 1u);
}

// Changes just the channel's own bits and leaves the others as the background or earlier digital
// channels set them; this is what lets several channels share one buffer.
void MakeDigitalDovur(const ChannelRecord* channel, double v, int32_t n, uint16_t* words) {
  if (n <= 0 || words == nullptr) return;
  const uint16_t mask = DigitalMask();
  if (channel->DacKind == 3) {
    const uint16_t bit =
        channel->DacBit >= 0 && channel->DacBit <= 15 ? static_cast<uint16_t>((1u << channel->DacBit) & mask) : 0;
    // A bit number outside 0 to 15, or above the highest output bit, writes nothing.
    if (bit == 0) return;
    // The sign of the level decides: positive sets the bit, negative clears it, and zero leaves
    // the word as it was.
    if (v > 0.0) {
      VectorUt::SetBit(words, n, 0xFFFF, bit);
    } else if (v < 0.0) {
      VectorUt::SetBit(words, n, static_cast<uint16_t>(~bit), 0);
    }
  } else if (channel->DacKind == 2) {
    const auto value = static_cast<uint16_t>(Round32(v));
    // Bits above the mask are kept. With a mask of 0x00FF and a value of 0x1234, the low byte
    // becomes 0x34 and the high byte stays.
    VectorUt::SetBits(words, n, static_cast<uint16_t>(~mask), static_cast<uint16_t>(mask & value));
  }
}

void MakeDigitalEnd(const ChannelRecord* channel, double holding, int32_t n, uint16_t* words) {
  if (channel->DacKind == 2) MakeDigitalDovur(channel, holding, n, words);
}

// ---- segments ----

bool Segment(StimulationRecord* stimulation, ChannelRecord* channel, int32_t segmentIndex, int32_t sweep,
             WorkArray& area, double holding, double& level, bool& continuousSeen, bool gapFree) {
  StimSegmentRecord* segment = SegmentAt(channel, segmentIndex);
  // A segment that does not exist is passed over, not reported as an error.
  if (segment == nullptr) return true;
  const double amplitude = ProbeSelector::SegmentAmplitude(sweep, stimulation, channel, segment, holding, gapFree);
  const double previous = level;
  // Set before the test for membership in the template, so a ramp that follows a left-out segment
  // still starts from that segment's amplitude.
  level = amplitude;
  if (!StimDecode::SegmentInTemplate(sweep, stimulation, segment)) return true;
  const double interval = stimulation->SampleInterval;
  const double duration = StimDecode::SegmentDuration(sweep, stimulation, channel, segment);
  // Each segment is rounded to whole points on its own. RemoveConditioningSegments computes its
  // lengths the same way, and the two have to agree or the leak points are cut at the wrong
  // places.
  int32_t n = interval > 0.0 ? Round32(duration / interval) : 0;
  if (n <= 0) return true;
  // Never beyond the work array, whatever the records say.
  n = std::min(n, area.capacity - area.cursor);
  if (n < 0) n = 0;
  const bool digital = area.sampleSize == 2;
  // Both pointers are formed, but just the one that fits sampleSize may be written through; the
  // other has the wrong element width for this area.
  auto* floats = static_cast<float*>(area.start) + area.cursor;
  auto* words = static_cast<uint16_t*>(area.start) + area.cursor;
  const uint8_t segmentClass = segment->SegmentClass;

  if (Has(channel, ChannelDisabled)) {
    // A disabled channel plays its holding for the segment's full length, so its timing matches
    // the other channels, and a following segment sees the holding as its previous level.
    level = holding;
    if (segmentClass == Stim::Continuous) {
      continuousSeen = true;
      return true;
    }
    if (digital) {
      MakeDigitalDovur(channel, holding, n, words);
    } else {
      MakeConstantDovur(channel, holding, n, floats);
    }
  } else if (Has(channel, FileTemplate)) {
    // With 500 points loaded, the cursor at 400 and a segment of 200, 100 points come from the
    // file and the other 100 get the segment's amplitude. The segment class plays no part for a
    // file channel.
    const int32_t supplied = std::clamp(templateLoaded - area.cursor, 0, n);
    if (!digital && Has(channel, RelativeToHolding)) {
      for (int32_t i = 0; i < supplied; ++i) floats[i] = static_cast<float>(floats[i] + holding);
    }
    FillUnloaded(channel, area, area.cursor + supplied, n - supplied, amplitude);
  } else if (digital) {
    // Each allowed class except Continuous plays on a digital output as a constant level; there is
    // no digital ramp or wave.
    if (segmentClass > Stim::Chirp) {
      TermIO::WriteAlertLine("StimGen.Segment: illegal segment class.");
      return false;
    }
    if (segmentClass == Stim::Continuous) {
      continuousSeen = true;
      return true;
    }
    double value = amplitude;
    if (Has(channel, UseForWavelength)) {
      value = PhotometryCalls::WavelengthToVolts(amplitude);
      level = value;
    }
    MakeDigitalDovur(channel, value, n, words);
  } else {
    switch (segmentClass) {
      case Stim::Constant: MakeConstantDovur(channel, amplitude, n, floats); break;
      case Stim::Ramp: MakeRamp(channel, amplitude, previous, n, floats); break;
      // Returns without moving the cursor; Channel fills the points as part of the tail, at this
      // segment's level.
      case Stim::Continuous: continuousSeen = true; return true;
      case Stim::Sine: MakeSineWave(stimulation, channel, amplitude, duration, n, floats); break;
      case Stim::Square: MakeSquareWave(stimulation, channel, segment, sweep, amplitude, duration, n, floats); break;
      case Stim::Chirp:
        MakeChirpWave(stimulation, channel, segment, sweep, amplitude, duration, n, floats, area.cursor);
        break;
      default: TermIO::WriteAlertLine("StimGen.Segment: illegal segment class."); return false;
    }
  }
  // The next segment starts where this one ended, so a branch that writes its n points must come
  // through here.
  area.cursor += n;
  return true;
}

// ---- template files ----

void ReportError(IOBase::ByteFile& file, Strings::CStr path, bool close) {
  // The first failure of a series interrupts the user; the following ones, possibly one per
  // channel and sweep, just go to the Notebook.
  if (FileAlert) {
    FileAlert = false;
    char text[300] = {};
    Strings::Assign(text, "'");
    Strings::Concat(text, path);
    Strings::Concat(text, "'");
    Alert::IOError(text);
  } else {
    char text[400] = {};
    IOFiles::Message(IOFiles::GetError(), text);
    Strings::Concat(text, ": \"");
    Strings::Concat(text, path);
    Strings::Concat(text, "\". ");
    TermIO::WriteAlertLine(text);
  }
  if (close) (void)IOBytes::Close(file);  // the failure is reported above; the close only frees the handle
}

bool LoadFile(const StimulationRecord* stimulation, int32_t sweep, int32_t channelIndex, int32_t points,
              int32_t sampleSize, void* destination, int32_t& loaded, bool& sweepIndependent) {
  // The results are set before the first test, so a failed call reports no points and no
  // sweep-independent file.
  loaded = 0;
  sweepIndependent = false;
  if (stimulation == nullptr || destination == nullptr || sampleSize <= 0) return false;
  points = std::max(points, 0);
  // The sequence's name becomes the template file's name (and its folder's)
  // beside the stimulus pool: a name with a folder separator, or "..", would
  // reach a file outside that folder (a partner names sequences too).
  const std::string_view name(stimulation->EntryName, strnlen(stimulation->EntryName, sizeof stimulation->EntryName));
  if (name.find('/') != std::string_view::npos || name == "..") {
    TermIO::WriteAlertLine(Strings::CStr::Of("Template file: the sequence name \"" + std::string(name) +
                                             "\" leaves the stimulus folder."));
    return false;
  }
  // Folder of the pool file plus the sequence name: the common start of all three candidate names.
  char base[512] = {};
  IOBase::ExtractPath(Setup::Settings.PgfFile, base);
  Strings::Concat(base, stimulation->EntryName);

  IOBase::ByteFile file;
  char path[600] = {};
  bool opened = false;
  // Tries the names in order 1, 2, 3 until one opens. Once AllowGlobal is set, just that scheme is
  // tried, so a series does not change its naming between sweeps.
  for (int32_t scheme = 1; scheme <= 3 && !opened; ++scheme) {
    if (AllowGlobal != 0 && AllowGlobal != scheme) continue;
    Strings::Clear(path);
    CandidateName(scheme, base, stimulation->EntryName, sweep, channelIndex, path);
    // Set before the file is opened, so later files of the series go straight to the per-sweep
    // name, even if this one is missing.
    if (scheme == 3) AllowGlobal = 3;
    if (IOBytes::Open(path, nullptr, IOBase::OpenRead, file)) {
      opened = true;
      if (scheme <= 2) {
        AllowGlobal = static_cast<uint8_t>(scheme);
        // These names carry no sweep number, so the same file serves each sweep, and ValidChannel
        // need not ask for a new read.
        sweepIndependent = true;
      }
    } else if (IOFiles::GetError() != -43) {
      // Just error -43 leads on to the next name. After any other error the search ends, with path
      // still naming the file that failed, for the report.
      break;
    }
  }
  if (!opened) {
    ReportError(file, path, false);
    return false;
  }

  int32_t length = 0;
  if (!IOBytes::GetLength(file, length)) {
    ReportError(file, path, true);
    return false;
  }
  // Computed in 64 bits, since points times sample size can exceed a 32-bit number.
  int64_t wanted = static_cast<int64_t>(points) * sampleSize;
  // A short file is read up to its last whole sample: 10 bytes of 4-byte samples give 8 bytes, or
  // 2 samples.
  if (length < wanted) wanted = (length / sampleSize) * static_cast<int64_t>(sampleSize);
  auto count = static_cast<int32_t>(wanted);
  // Error -39 does not fail the load; the count actually read is taken as the length.
  if (count > 0 && !IOBytes::Read(file, count, destination) && IOFiles::GetError() != -39) {
    ReportError(file, path, true);
    return false;
  }
  count = std::clamp(count, 0, static_cast<int32_t>(wanted));
  if (!IOBytes::Close(file)) {
    ReportError(file, path, false);
    return false;
  }
  // Too few points are not a failure: the shortage is noted in the Notebook and Segment fills the
  // gap with the segment levels.
  loaded = count / sampleSize;
  char text[700] = {};
  if (loaded < points) {
    Strings::Assign(text, path);
    Strings::Concat(text, " - requested: ");
    Decode::Integer(points, text, 0);
    Strings::Concat(text, " -> missing: ");
    Decode::Integer(points - loaded, text, 0);
    TermIO::WriteLine(text);
  } else if (length / sampleSize > loaded) {
    Strings::Assign(text, path);
    Strings::Concat(text, " - loaded: ");
    Decode::Integer(points, text, 0);
    Strings::Concat(text, " -> excess: ");
    Decode::Integer(length / sampleSize, text, 0);
    TermIO::WriteLine(text);
  }
  return true;
}

// ---- conditioning segments ----

void RemoveConditioningSegments(StimulationRecord* stimulation, int32_t sweep, ChannelRecord* channel,
                                const void* source, void* destination, int32_t count, bool digital) {
  // Copies the stored segments one behind the other and leaves the conditioning ones out. Take 100
  // conditioning, 200 stored and 50 conditioning points plus 8 after the stimulus, with count 208:
  // points 100 to 299 move to the start, then points 350 to 357 follow them.
  if (stimulation == nullptr || channel == nullptr || source == nullptr || destination == nullptr) return;
  const size_t width = digital ? 2 : 4;
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  const double interval = stimulation->SampleInterval;
  int64_t read = 0;
  int64_t written = 0;
  const int32_t segments = Tree::Entries(channel);
  for (int32_t i = 1; i <= segments && count > 0; ++i) {
    StimSegmentRecord* segment = SegmentAt(channel, i);
    // A segment outside this sweep's template wrote no points.
    if (!StimDecode::SegmentInTemplate(sweep, stimulation, segment)) continue;
    const int32_t length =
        interval > 0.0 ? Round32(StimDecode::SegmentDuration(sweep, stimulation, channel, segment) / interval) : 0;
    if (length <= 0) continue;
    if (StimDecode::SegmentStored(segment)) {
      const int32_t take = std::min(length, count);
      // memmove, not memcpy: Channel passes one array as source and destination, and the ranges
      // can overlap.
      std::memmove(to + written * width, from + read * width, static_cast<size_t>(take) * width);
      written += take;
      count -= take;
    }
    // Advances for left-out segments too; written advances just for the copied ones, so it does
    // not overtake read.
    read += length;
  }
  // What is left of count comes from behind the last segment: the after-stimulus points.
  if (count > 0) std::memmove(to + written * width, from + read * width, static_cast<size_t>(count) * width);
}

// ---- stimulus generation ----

bool Stimulus(StimulationRecord* stimulation, int32_t sweep, int32_t& totalPoints, int32_t& leakPoints,
              int32_t switchChannel, int32_t switchSegment, bool gapFree) {
  if (stimulation == nullptr || sweep < 1 || sweep > stimulation->NumberSweeps) {
    TermIO::WriteAlertLine("StimGen.Stimulus: illegal parameters.");
    return false;
  }
  // Clears the old result before any test, so a call that fails early leaves no pointers from the
  // previous sweep to be played.
  Reset();
  AfterStimPoints = std::clamp(AfterStimPoints, 0, MaxAfterStimPoints);
  const int32_t templatePoints = StimDecode::SweepTemplatePoints(sweep, stimulation);
  totalPoints = templatePoints + AfterStimPoints;
  const int32_t cond = StimDecode::MaxCondPoints(sweep, stimulation);
  leakPoints = totalPoints - cond;
  // Tested without the after-stimulus points, for which BufferBytes keeps its extra room.
  if (templatePoints > StimBase::State.MaxSamplePoints) {
    ReportTooLong(leakPoints, cond, templatePoints);
    return false;
  }
  if (!CheckStim::DacChannelNumber(stimulation, true)) return false;
  if (!CheckDaScaling(stimulation)) return false;
  if (!AllocateStimBuffers()) return false;

  if (sweep <= 1) {
    FileAlert = true;
    AllowGlobal = 0;
    for (int32_t i = 0; i < 10; ++i) ActualParams[i] = PoolParameter(i);
  }
  // Later sweeps play with the parameters of sweep 1: a value changed in the meantime is put back
  // into the pool, and shown again if the dialog is open.
  for (int32_t i = 0; i < 10; ++i) {
    if (PgfBase::PgfPoolRoot != nullptr && !SameValue(PoolParameter(i), ActualParams[i])) {
      PgfBase::PgfPoolRoot->ParamValues[0][i] = ActualParams[i];
      // The parameter items lie two apart: parameter 0 is item 193 and parameter 3 is item 199.
      if (PgfDialog::Dialog.open) ModDialog::UpdateItem(PgfDialog::Dialog, 193 + 2 * i);
    }
  }

  SweepContext context{stimulation, sweep, totalPoints, leakPoints, 0, false, switchChannel, switchSegment, gapFree};
  const int32_t channels = Tree::Entries(stimulation);
  // Channels run in record order, which sets the order of buffers and which digital channel writes
  // last where two drive the same bits.
  for (int32_t n = 1; n <= channels; ++n) {
    if (!Channel(context, n, ChannelAt(stimulation, n))) {
      LastGeneratedSeq = nullptr;
      return false;
    }
  }
  // Set just after the last channel has succeeded, since ValidSeq takes it as proof of a complete
  // sweep.
  LastGeneratedSeq = stimulation;
  return true;
}

bool NotSimilar(double a, double b) { return a > 1.0001 * b || a < 0.9999 * b; }

namespace {

bool ValidChannel(StimulationRecord* stimulation, ChannelRecord* channel, int32_t sweep) {
  if (channel->DacKind == 0) return true;
  // Such a channel leaves its output at the last segment's level, so the next sweep has to be
  // generated from there.
  if (channel->SetLastSegVmemb) return false;
  // A table that has gone since (reloaded and refused) is refused anew.
  if (ScaledByUnloadedTable(channel)) return false;
  // TRUE lets a result from another sweep be reused; otherwise the generated sweep must be the one
  // asked for.
  const bool same = SameInEverySweep(channel) != 0;
  if (!same && GeneratedSweep(channel) != sweep) return false;
  if ((sweep <= 1 || !same) && GeneratedPoints(channel) <= 0) return false;
  if (Digital(channel)) {
    // The words were laid over the port state of that time; with another state the undriven bits
    // would be played wrongly.
    if (Round32(channel->Holding) != static_cast<int32_t>(Vrl::GetDigitalOutState())) return false;
  } else if (Has(channel, ApplyStimScale) && channel->DacChannel >= 0 && channel->DacChannel <= 7) {
    const int32_t dac = channel->DacChannel;
    const Digitizer::DigitizerChannel& entry = Digitizer::IO.Dac[dac];
    // The words contain the amplifier's scaling, so they are compared with the scaling now in
    // force. The stored factor is in DAC units and is divided by the units per volt to match the
    // entry.
    if (NotSimilar(DacOffset(channel), entry.Offset) ||
        NotSimilar(DacFactor(channel) / VrlBase::DacUnitsPerVolt[dac], entry.Factor)) {
      return false;
    }
    if (DependsOnHolding(channel) != 0 &&
        (!ProbeSelector::ValidHolding(stimulation) || NotSimilar(channel->Holding, entry.HoldValue))) {
      return false;
    }
  }
  // A file named by sweep has to be read again for each sweep; one shared by the sweeps does not.
  if (Has(channel, FileTemplate) && GeneratedSweep(channel) != sweep && SweepIndependentTemplate(channel) == 0) {
    return false;
  }
  if (UsesPoolParameters(channel) != 0 && !PoolUnchanged()) return false;
  return true;
}

}  // namespace

// Checks without generating or changing the buffers. Any doubt returns FALSE, which costs the
// caller just a new Stimulus call.
bool ValidSeq(StimulationRecord* stimulation, int32_t sweep) {
  if (stimulation == nullptr || stimulation != LastGeneratedSeq) return false;
  if (sweep < 1 || sweep > stimulation->NumberSweeps) return false;
  if (!PoolUnchanged()) return false;
  const int32_t channels = Tree::Entries(stimulation);
  for (int32_t n = 1; n <= channels; ++n) {
    if (!ValidChannel(stimulation, ChannelAt(stimulation, n), sweep)) return false;
  }
  return true;
}

// Needed after changes ValidSeq cannot notice: it compares the record's address and some channel
// fields, not, for instance, a segment's edited duration.
void InvalidateSeq() { LastGeneratedSeq = nullptr; }

// Clears pointers just; the buffers stay allocated for the next sweep and are freed by
// DeallocateStimBuffers.
void Reset() {
  for (int32_t i = 0; i < Slots; ++i) {
    MainBuffer[i] = nullptr;
    LeakBuffer[i] = nullptr;
    AltLeakBuffer[i] = nullptr;
    MainDovur[i] = nullptr;
    LeakDovur[i] = nullptr;
    AltLDovur[i] = nullptr;
  }
  InvalidateSeq();
}

// The value comes from the port, the amplifier, the resting wavelength or the DA's present
// voltage, in that order of choice. An output above DA 7 without the first options counts as 0.
double DoPresentHolding(StimulationRecord* stimulation, ChannelRecord* channel, int32_t sweep, bool amplifierScaled) {
  double value = 0.0;
  if (Digital(channel)) {
    value = Vrl::GetDigitalOutState();
  } else if (channel->DacKind == 1) {
    if (Has(channel, ApplyStimScale) && amplifierScaled) {
      value = ProbeSelector::PresentHolding(stimulation, channel);
    } else if (Has(channel, UseForWavelength)) {
      value = PhotometryCalls::GetResting();
    } else if (channel->DacChannel >= 0 && channel->DacChannel <= 7) {
      value = Digitizer::IO.Dac[channel->DacChannel].Volts;
    }
  }
  // Sweep 1 takes the live value; from sweep 2 on, the holding recorded in the channel may replace
  // it.
  if (sweep <= 1) return value;
  // In a gap-free series all sweeps are built before the first is played, so the live output says
  // nothing about where a later sweep starts.
  if (ProbeSelector::SetDASourceHolding(stimulation, channel) || GapFree::IsGapFree()) return channel->Holding;
  return value;
}

// Besides returning the holding, this refreshes the channel's stored factor and offset when the
// stimulus scale applies.
double PresentHolding(StimulationRecord* stimulation, ChannelRecord* channel, int32_t sweep) {
  bool scaled = false;
  if (channel->DacKind == 1 && Has(channel, ApplyStimScale)) {
    scaled = Qor9n::AmplStimFactor(channel->DacChannel, DacFactor(channel), DacOffset(channel));
  }
  return DoPresentHolding(stimulation, channel, sweep, scaled);
}

// Durations above 0.2 are refused whatever the other settings: with ImmediateLimit at 0.5, a
// duration of 0.3 still gives FALSE.
bool ImmediateMode(double duration, bool allowSelection) {
  if (duration > 0.2) return false;
  if (allowSelection && ModDialog::GetSelectionMode() == 1) return true;
  return duration <= ImmediateLimit;
}

float* GetHardLeakBuffer(int32_t points) {
  // The upper bound keeps (points + 16) x 4 within a signed 32-bit number.
  if (points < 0 || points > INT32_MAX / 4 - 16) return nullptr;
  // At least the size of a stimulus buffer, so ordinary requests do not reallocate. A larger
  // request replaces the buffer: earlier pointers become invalid and the summed contents are lost.
  // The module keeps ownership.
  const int32_t need = std::max(BufferBytes(), (points + 16) * 4);
  if (hardLeakSize < need) {
    if (hardLeakBuffer != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, hardLeakSize, hardLeakBuffer);
    hardLeakSize = 0;
    Buffer::Allocate(StimBase::State.ScratchHeap, need, hardLeakBuffer);
    // The size is noted just on success; after a failure it stays 0, and the next call tries
    // again.
    if (hardLeakBuffer != nullptr) hardLeakSize = need;
  }
  return hardLeakBuffer;
}

// ---- channel lists ----

void FillChannelInfo(StimulationRecord* stimulation, int32_t& nDac, int32_t& nAdc, int16_t* dacList,
                     int16_t* adcList, int32_t& physical) {
  // Both lists must have room for MaxListEntries numbers. Outputs 0, digital bit and digital bit
  // give two entries, 0 and DigitalSlot.
  nDac = 0;
  nAdc = 0;
  bool dacListed[MaxListEntries] = {};
  bool adcListed[MaxListEntries] = {};
  // Adds a number once, in order of first appearance, and silently drops one outside the table.
  auto append = [](int32_t number, bool* listed, int16_t* list, int32_t& count) {
    if (number < 0 || number >= MaxListEntries || listed[number] || count >= MaxListEntries) return;
    listed[number] = true;
    list[count++] = static_cast<int16_t>(number);
  };
  const int32_t channels = stimulation == nullptr ? 0 : Tree::Entries(stimulation);
  for (int32_t n = 1; n <= channels; ++n) {
    const ChannelRecord* channel = ChannelAt(stimulation, n);
    if (channel->AdcKind == 2 || channel->AdcKind == 3) {
      // Digital inputs of either kind share input number 16, and GetChannelInfo looks them up
      // under the same number.
      append(16, adcListed, adcList, nAdc);
    } else if (channel->AdcKind == 1) {
      append(channel->AdcChannel, adcListed, adcList, nAdc);
    }
    if (Digital(channel)) {
      append(DigitalSlot, dacListed, dacList, nDac);
    } else if (channel->DacKind == 1) {
      append(channel->DacChannel, dacListed, dacList, nDac);
    }
  }
  physical = Vrl::PhysicalChannels(nDac, nAdc);
}

bool SlowAcquisition(const StimulationRecord* stimulation, bool simulated) {
  // Written as a negated "greater than", so a NaN interval counts as not slow.
  if (stimulation == nullptr || !(stimulation->SampleInterval > SlowIntervalLimit) || simulated) return false;
  const bool allowed = StimBase::State.SlowAcquisition;
  return StimBase::ProgramKind == StimBase::KindPotentiostat ? allowed && stimulation->HtTemplate > 0 : allowed;
}

int32_t GetChannelInfo(StimulationRecord* stimulation, bool adoptInterval, double& minInterval) {
  int16_t dacList[MaxListEntries] = {};
  int16_t adcList[MaxListEntries] = {};
  double dacOffsets[MaxListEntries] = {};
  double adcOffsets[MaxListEntries] = {};
  int32_t nDac = 0, nAdc = 0, physical = 1;
  // Set before the null test, so the caller gets a usable minimum even without a stimulation.
  minInterval = VrlBase::MinSamplingTime;
  if (stimulation == nullptr) return 0;
  FillChannelInfo(stimulation, nDac, nAdc, dacList, adcList, physical);
  // A side effect on the record: the counts are of distinct outputs and inputs, not of channel
  // records.
  stimulation->ActualDacChannels = nDac;
  stimulation->ActualAdcChannels = nAdc;

  // A slow series is not sampled by the interface at its interval: the
  // program times each point and reads it with one one-point call at the
  // interface's shortest sampling time. Its channels lie within that call's
  // sampling period, and its interval is the program's, not one the
  // interface has to realise.
  const bool slow = SlowAcquisition(stimulation, StimBase::State.NoBoard);
  const double kept = stimulation->SampleInterval;
  double interval = slow ? VrlBase::MinSamplingTime : kept;
  // an interval it cannot take is replaced by the nearest it can, kept or adopted below
  (void)Vrl::GetOffsets(physical, nDac, nAdc, dacList, adcList, interval, dacOffsets, adcOffsets);
  // Has to be settled before the loop below, which turns compression shifts into time with this
  // interval.
  stimulation->SampleInterval = adoptInterval && !slow ? interval : kept;

  auto indexOf = [](const int16_t* list, int32_t count, int32_t number) {
    for (int32_t j = 0; j < count; ++j) {
      if (list[j] == number) return j;
    }
    return -1;
  };
  const int32_t channels = Tree::Entries(stimulation);
  for (int32_t n = 1; n <= channels; ++n) {
    ChannelRecord* channel = ChannelAt(stimulation, n);
    channel->DacTimeOffset = 0.0;
    if (channel->DacKind != 0) {
      const int32_t j = indexOf(dacList, nDac, Digital(channel) ? DigitalSlot : channel->DacChannel);
      if (j >= 0) channel->DacTimeOffset = dacOffsets[j];
    }
    channel->AdcTimeOffset = 0.0;
    int32_t input = -1;
    // A lock-in channel has no input of its own; it takes the time offset of its linked channel's
    // input. LinkedChannel counts from 1, and one out of range leaves the offset at 0.
    if (channel->AdcKind == 4 && LockInCalls::IsLockInChannel(channel)) {
      const ChannelRecord* linked =
          channel->LinkedChannel >= 1 && channel->LinkedChannel <= channels ? ChannelAt(stimulation, channel->LinkedChannel)
                                                                             : nullptr;
      if (linked != nullptr) input = linked->AdcChannel;
    } else if (channel->AdcKind == 2 || channel->AdcKind == 3) {
      input = 16;
    } else if (channel->AdcKind == 1) {
      input = channel->AdcChannel;
    }
    if (input < 0) continue;
    const int32_t j = indexOf(adcList, nAdc, input);
    if (j < 0) continue;
    channel->AdcTimeOffset = adcOffsets[j];
    // A compressed point stands for several samples, so its time moves to the sample it
    // represents. With factor 10, offset 0 and skip 2 the shift is 2 samples; with mode bit 2 set
    // it is 2 + (10 - 2) / 2 = 6, the middle of those after the skip.
    if (channel->CompressionFactor >= 2) {
      int64_t shift = static_cast<int64_t>(channel->CompressionOffset) + channel->CompressionSkip;
      if ((channel->CompressionMode & 2u) != 0) shift += (static_cast<int64_t>(channel->CompressionFactor) - channel->CompressionSkip) / 2;
      channel->AdcTimeOffset += stimulation->SampleInterval * static_cast<double>(shift);
    }
  }

  const VrlBase::BoardType board = Vrl::GetBoardType();
  // On these two boards the minimum does not depend on the channel count; on others it grows with
  // it, so 4 physical channels need four times the shortest sampling time.
  minInterval = (board == VrlBase::kVrl1600 || board == VrlBase::kMdk88) ? VrlBase::MinSamplingTime
                                                                           : VrlBase::MinSamplingTime * physical;
  if (StimBase::ProgramKind <= 1 && stimulation->HtTemplate != 0) minInterval /= 10.0;
  return physical;
}

// Unlike GetChannelInfo, this works on a copy of the interval and leaves the record as it is; a
// null stimulation gives 0.
double NearestSampleInterval(StimulationRecord* stimulation) {
  int16_t dacList[MaxListEntries] = {};
  int16_t adcList[MaxListEntries] = {};
  int32_t nDac = 0, nAdc = 0, physical = 1;
  if (stimulation == nullptr) return 0.0;
  FillChannelInfo(stimulation, nDac, nAdc, dacList, adcList, physical);
  double interval = stimulation->SampleInterval;
  double slot = 0.0;
  int32_t compression = 1;
  // an interval it cannot take is replaced by the nearest it can, which is the answer
  (void)Vrl::GetIntervalAndCompression(physical, nDac, nAdc, dacList, adcList, interval, slot, compression);
  return interval;
}

// ---- lifecycle ----

void InitModule() {
  ModuleInit();
  // Frees the buffers while StimBase still describes the heap they came from; Reset below then
  // clears the pointers into them.
  DeallocateStimBuffers();
  ImmediateLimit = 0.0;
  AfterStimPoints = 8;
  for (double& p : ActualParams) p = 0.0;
  Reset();
  // In GLP mode the marker files are ignored, so the defaults set above stay in force.
  if (!StimBase::State.GlpMode) {
    if (TellTaleFile::Exists("ADWait.On")) ImmediateLimit = TellTaleFile::Number("ADWait.On");
    if (TellTaleFile::Exists("AfterStimPoints.On")) {
      AfterStimPoints = Round32(TellTaleFile::Number("AfterStimPoints.On"));
    }
  }
  // The marker file can hold any number, so the limit is applied after it is read.
  AfterStimPoints = std::clamp(AfterStimPoints, 0, MaxAfterStimPoints);
}

// Reset comes first, so no published pointer is left leading into freed memory.
void Shutdown() {
  Reset();
  DeallocateStimBuffers();
  // The swap gives the memory back; clear() would keep the vector's capacity.
  std::vector<float>().swap(work);
}

namespace {

// The owners of the checks CheckStim reaches, brought up when CheckStim is.
void InitSweepCheckOwners() {
  GapFree::ModuleInit();
  ModuleInit();
}

}  // namespace

// CheckStim reaches these procedures through the table filled here, which must therefore be
// installed before a check that uses them runs.
void InstallSweepChecks() {
  CheckStim::SetSweepProcs(CheckStim::SweepProcs{
      .GapFree_CheckStimulus = GapFree::CheckStimulus,
      .StimGen_GetChannelInfo = GetChannelInfo,
      .StimGen_NearestSampleInterval = NearestSampleInterval,
      .Continuous_WillBeContinuous = Continuous::WillBeContinuous,
      .ModuleInit = InitSweepCheckOwners,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, because they can lead back here: CheckStim's start-up may call
  // InitSweepCheckOwners, which calls ModuleInit again. Setting it last would let that recurse.
  done = true;
  // Ahead of CheckStim::ModuleInit, so that the table is filled when CheckStim comes up.
  InstallSweepChecks();
  Vrl::ModuleInit();
  VrlBase::ModuleInit();
  VectorUt::ModuleInit();
  Buffer::ModuleInit();
  StimBase::ModuleInit();
  StimDecode::ModuleInit();
  Digitizer::ModuleInit();
  Tree::ModuleInit();
  IOBytes::ModuleInit();
  TellTaleFile::ModuleInit();
  VectorInt::ModuleInit();
  VectorReal::ModuleInit();
  Parser::ModuleInit();
  ParserProcs::ModuleInit();
  Amplifier::ModuleInit();
  CheckStim::ModuleInit();
  ChirpCalls::ModuleInit();
  GapFree::ModuleInit();
  LockInCalls::ModuleInit();
  MemoryUsage::ModuleInit();
  PgfBase::ModuleInit();
  PgfDialog::ModuleInit();
  PhotometryCalls::ModuleInit();
  ProbeSelector::ModuleInit();
  Qor9n::ModuleInit();
  Setup::ModuleInit();
  ModDialog::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace StimGen
