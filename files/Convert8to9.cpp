/*
 * Turns version-8 stimulus and data trees into trees of the present form, in memory and, on
 * request, on disk. ConvertPulAndPgf drives the work: it loads the old stimulus tree, rebuilds it
 * stimulus by stimulus, then walks the old data tree from root to trace. A Conversion carries the
 * trees between these steps. The stimuli have to come first, because traces take their timing from
 * the old stimulus tree and the closing fix-ups read or write the new one. The first step that
 * fails ends the run with false.
 */
#include "files/Convert8to9.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "hooks/ExperimentCalls.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "files/DataFile.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/StimFile.h"
#include "records/StimFileV8.h"
#include "records/TreeFileModule.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/ViveroFile.h"
#include "records/ViveroFileV8.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "records/StimDecodeV8.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"

namespace Convert8to9 {

namespace {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using StimV8::StimV8Segment;
using StimV8::StimV8Stimulation;

// The kind of the data-start entry written by the version-8 export.
constexpr uint8_t DataStartKind = 14;

const StimV8Segment* OldSegment(const StimV8Stimulation* old, int32_t n) {
  return static_cast<const StimV8Segment*>(Tree::Get(old, n));
}

// A version-8 unit (2 characters, not necessarily ended) into a present
// unit; `empty` when it has none.
void Unit(const char (&old)[2], char (&unit)[8], const char* empty) {
  // Two characters in a cleared field of eight leave at least six zeros, so the result is an ended
  // string even when the old unit fills both places. "mV" becomes "mV" plus zeros; an old unit
  // whose first character is 0 takes `empty`.
  std::memset(unit, 0, sizeof unit);
  for (int32_t i = 0; i < 2 && old[i] != 0; ++i) unit[i] = old[i];
  if (unit[0] == 0) Strings::Assign(unit, Strings::CStr::Z(empty));
}

// An input channel number of the version-8 record, or the configured one
// when it lies outside 0..7.
int16_t InputOr(int16_t channel, int16_t configured) { return channel >= 0 && channel < 8 ? channel : configured; }

// The fields channels 1 and 2 share.
void FillCommon(ChannelRecord& c, const StimV8Stimulation& st) {
  // The output unit follows the same choice as the mode: StimByte366 of 2 or 3 gives mode 2 with
  // "A", 1 gives mode 1 with "V", and other values give mode 0 with "V". FillSecond replaces the
  // unit afterwards.
  c.AmplMode = st.StimByte366 == 2 || st.StimByte366 == 3 ? 2 : st.StimByte366 == 1 ? 1 : 0;
  Strings::Assign(c.DacUnit, st.StimByte366 == 2 || st.StimByte366 == 3 ? "A" : "V");
  c.DoWrite = !(st.StimByte210 == 1 || st.StimByte210 == 2);
  c.OwnSegTime = false;
  c.SetLastSegVmemb = st.SweepHoldMode == 3;
  c.CompressionMode = 0;
  c.CompressionFactor = 1;
  c.CompressionSkip = 0;
  c.CompressionOffset = 0;
  c.LinkedChannel = 1;
  c.RelevantXSegment = st.StimInt206;
  c.RelevantYSegment = st.StimInt208;
  // Channel 2 keeps this 0, while FillFirst builds the real flags for channel 1. That is one
  // reason why FillCommon has to run before the channel's own filler.
  c.StimToDacFlags = 0;
  c.BreakLevel = 0;
  c.BreakMode = 0;
}

// Sets what channel 1 alone takes over: the first input, the output, the leak settings and the
// wave settings. It runs after FillCommon and overwrites the flags that one cleared. Holding is
// left at 0 here, since version 8 keeps the value with the series; FixupHolding enters it once a
// data tree has been converted.
void FillFirst(ChannelRecord& c, const StimV8Stimulation& st) {
  c.AdcChannel = InputOr(st.StimInt228, Setup::Settings.CurrentIn);
  c.AdcKind = 1;
  Unit(st.StimUnit1, c.AdcUnit, "A");
  // This reads the unit written one line earlier, so the order matters: an old record without a
  // unit has become "A" by now and counts as a current input.
  c.ZeroSegment = c.AdcUnit[0] == 'A' && StimBase::ProgramKind == StimBase::KindAcquisition ? 1 : 0;
  c.Holding = 0;
  c.LeakSize = st.StimReal94;
  c.LeakHolding = st.StimReal102;
  c.LeakAlternate = st.StimBool110 != 0;
  c.AltLeakAveraging = st.StimByte111 != 0;
  c.LeakHoldMode = 0;
  c.LeakDovurOn = st.NumberLeaks > 0;
  c.LeakStoreMode = st.NumberLeaks > 0 ? 1 : 0;
  // HoldingMode 1 sets two bits, 0 sets one and other modes set none; the two tests below add to
  // that. With HoldingMode 1, StimBool241 set and StimByte333 not 0, the result is 0x0003 | 0x0004
  // | 0x0008 = 0x000F, and bit 0x0008 then makes SineKind 2 instead of 1.
  uint16_t flags = 0;
  if (st.HoldingMode == 1) flags = 0x0003;
  if (st.HoldingMode == 0) flags = 0x0001;
  if (st.StimBool241) flags |= 0x0004;
  if ((st.StimFlags & 0x0002) != 0 || st.StimByte333 != 0) flags |= 0x0008;
  c.StimToDacFlags = flags;
  c.SineKind = (flags & 0x0008) != 0 ? 2 : 1;
  c.DacKind = 1;
  c.DacBit = 0;
  // An output number outside 0..3 falls back to the configured one, in the way InputOr treats
  // inputs outside 0..7.
  c.DacChannel = st.DefaultAdc >= 0 && st.DefaultAdc <= 3 ? st.DefaultAdc : Setup::Settings.HoldOut;
  c.SineCycle = c.SquareCycle = st.StimReal244;
  c.SineAmplitude = st.StimReal252;
  c.LockInVReversal = st.StimReal324;
  c.LockInSkip = st.StimInt320;
}

// Sets channel 2 up as an input without output: DacKind is 0 and the flags stay as FillCommon
// cleared them. It must run after FillCommon, because the output unit set there follows the
// amplifier mode of channel 1 and is put back to "V" here.
void FillSecond(ChannelRecord& c, const StimV8Stimulation& st) {
  if (st.NumberChannels <= 1) {
    c.AdcKind = 0;
    c.AdcChannel = 0;
  } else {
    c.AdcChannel = InputOr(st.StimInt230, Setup::Settings.VoltageIn);
    c.AdcKind = 1;
  }
  Unit(st.StimUnit2, c.AdcUnit, "V");
  c.DacKind = 0;
  c.DacChannel = 0;
  c.DacBit = 0;
  Strings::Assign(c.DacUnit, "V");
  c.ZeroSegment = 0;
}

// The segment of channel 1 from version-8 segment `sg`.
void FillSegment(StimSegmentRecord& s, const StimV8Segment& sg, const StimV8Stimulation& st, StimulationRecord& ps,
                 ChannelRecord& channel) {
  s.VoltageSource = sg.UseHolding ? 1 : 0;
  s.StoreKind = Stim::Stored;
  // Class 2 is a constant segment that is not stored, so it alone changes the StoreKind set above.
  // Classes 4 and 5 reach beyond the segment and mark the stimulation and the channel as carrying
  // waves, which SecondSegment has to undo. A class not listed becomes a stored constant segment.
  switch (sg.SegmentClass) {
    case 1: s.SegmentClass = Stim::Ramp; break;
    case 2:
      s.SegmentClass = Stim::Constant;
      s.StoreKind = Stim::NotStored;
      break;
    case 3: s.SegmentClass = Stim::Continuous; break;
    case 4:
    case 5:
      s.SegmentClass = sg.SegmentClass == 4 ? Stim::Sine : Stim::Square;
      ps.LockInWaves = true;
      channel.SineWave = true;
      break;
    default: s.SegmentClass = Stim::Constant; break;
  }
  s.Voltage = sg.Voltage;
  s.Duration = sg.Duration;
  s.DeltaVFactor = sg.DeltaVFactor;
  s.DeltaVIncrement = sg.DeltaVIncrement;
  s.DeltaTFactor = sg.DeltaTFactor;
  s.DurationSource = 0;
  // One version-8 field serves two purposes, and this bit of the stimulation tells which:
  // DeltaTIncrement holds either the scan rate or the real increment. ConvertStimulus sets
  // UseScanRates from the same bit, so the two tests must stay alike.
  if ((st.StimFlags & 0x8000) != 0) {  // the ramps are given by scan rates
    s.ScanRate = sg.DeltaTIncrement;
    s.DeltaTIncrement = 1.0;
  } else {
    s.ScanRate = 0;
    s.DeltaTIncrement = sg.DeltaTIncrement;
  }
  // Voltage and duration are judged separately, each by its own factor, which must already be set.
  // With IncrementMode 2, LogIncrement on, a voltage factor of 1 and a duration factor of 2, the
  // voltage mode is 2 and the duration mode 7.
  s.VoltageIncMode = ConvertIncrementMode(st.IncrementMode, st.LogIncrement != 0 && s.DeltaVFactor != 1);
  s.DurationIncMode = ConvertIncrementMode(st.IncrementMode, st.LogIncrement != 0 && s.DeltaTFactor != 1);
}

// Channel 2 records without output: constant segments (continuous where
// the version-8 segment is), not stored where it is not, at 0 V, with the
// version-8 segment's timing so that both channels record the same samples.
void SecondSegment(StimSegmentRecord& s, const StimV8Segment& sg, const StimV8Stimulation& st,
                   StimulationRecord& ps, ChannelRecord& channel) {
  // FillSegment turns both wave marks on for classes 4 and 5. Channel 2 puts out no wave, so its
  // own mark is put back, and the stimulation's mark keeps what channel 1 decided.
  const bool sineWaves = ps.LockInWaves, ownSine = channel.SineWave;
  FillSegment(s, sg, st, ps, channel);
  ps.LockInWaves = sineWaves;
  channel.SineWave = ownSine;
  s.StoreKind = sg.SegmentClass == 2 ? Stim::NotStored : Stim::Stored;
  s.SegmentClass = sg.SegmentClass == 3 ? Stim::Continuous : Stim::Constant;
  s.VoltageIncMode = 0;
  s.Voltage = 0;
  s.VoltageSource = 0;
  s.DeltaVFactor = 1.0;
  s.DeltaVIncrement = 0;
}

// Adds one segment behind those the channel has and fills in defaults, so that callers set just
// the fields they know. On failure it has already written the message; callers only pass the
// failure on.
StimSegmentRecord* AppendSegment(Tree::TreeDescriptor* tree, ChannelRecord* channel) {
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
  if (segment == nullptr) {
    TermIO::WriteLine("  -> Error allocating StimSegment ! ");
    return nullptr;
  }
  ExperimentCalls::FillDefaultStimSegment(nullptr, segment);
  return segment;
}

// Builds one channel with a segment for each version-8 segment, in the same order. The fillers go
// from general to particular: defaults, the shared fields, then those of channel 1 or 2.
// ComputeChannelIsFixed comes last, when the segments are in place. On false the unfinished
// channel stays in the tree, and the whole conversion stops.
bool CreateChannel(Tree::TreeDescriptor* tree, StimulationRecord* ps, const StimV8Stimulation* old, int32_t n) {
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(tree, ps));
  if (channel == nullptr) {
    TermIO::WriteLine("  -> Error allocating StimChannel ! ");
    return false;
  }
  ExperimentCalls::FillDefaultChannel(channel);
  FillCommon(*channel, *old);
  if (n == 1) {
    FillFirst(*channel, *old);
  } else {
    FillSecond(*channel, *old);
  }
  for (int32_t k = 1; k <= Tree::Entries(old); ++k) {
    StimSegmentRecord* segment = AppendSegment(tree, channel);
    if (segment == nullptr) return false;
    if (n == 1) {
      FillSegment(*segment, *OldSegment(old, k), *old, *ps, *channel);
    } else {
      SecondSegment(*segment, *OldSegment(old, k), *old, *ps, *channel);
    }
  }
  ExperimentCalls::ComputeChannelIsFixed(ps, channel);
  return true;
}

// Trigger entry i (from 0) becomes output channel i + 2: a delay up to the
// entry's time in its segment, the pulse, and one sample back at 0.
bool ConvertTrigger(Tree::TreeDescriptor* tree, StimulationRecord* ps, const StimV8Stimulation* old, int32_t i) {
  const StimV8::StimV8Trigger& entry = old->Triggers[i];
  const uint8_t k = entry.TriggerByte1;
  if (k == DataStartKind) return true;  // the data start, taken over above
  // Kind, output and bit describe where the pulse goes. Codes 5..12 become kind 3 with bits 0..7,
  // so 9 gives bit 4; codes 0..3 become kind 1 on the output of that number; 16 takes the
  // configured test trigger. Other codes keep kind 0, for which no new channel is created.
  uint8_t kind = 0;
  int16_t output = 0, bit = 0;
  if (k == 16) {
    kind = Setup::Settings.TestTrigMode;
    output = Setup::Settings.TestTrigChannel;
    bit = Setup::Settings.TestTrigBit;
  } else if (k >= 5 && k <= 12) {
    kind = 3;
    bit = static_cast<int16_t>(k - 5);
  } else if (k <= 3) {
    kind = 1;
    output = k;
  }
  // In a stimulation with two channels, entry 0 finds the recording channel 2 here. That channel
  // keeps its input settings and gets the trigger as its output; the defaults inside the branch
  // are for a channel made just for the trigger, which records nothing.
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(ps, i + 2));
  if (channel == nullptr) {
    if (kind == 0) return true;
    channel = static_cast<ChannelRecord*>(Tree::Create(tree, ps));
    if (channel == nullptr) {
      TermIO::WriteLine("  -> Error allocating StimChannel ! ");
      return false;
    }
    ExperimentCalls::FillDefaultChannel(channel);
    channel->DoWrite = false;
    channel->AdcKind = 0;
    channel->AdcChannel = 0;
    Strings::Assign(channel->AdcUnit, "V");
    channel->ZeroSegment = 0;
    channel->CompressionMode = 0;
    channel->CompressionFactor = 1;
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->LinkedChannel = 1;
    channel->RelevantXSegment = 1;
    channel->RelevantYSegment = 1;
  }
  channel->AmplMode = 0;
  channel->SetLastSegVmemb = false;
  channel->StimToDacFlags = 0;
  channel->DacKind = kind;
  channel->DacChannel = output;
  channel->DacBit = bit;
  Strings::Assign(channel->DacUnit, "V");
  // The three segments built below do not line up with those of channel 1, so the channel needs
  // segment times of its own. FillCommon had set this to false for a recording channel 2.
  channel->OwnSegTime = true;
  // A reused channel 2 still has one segment per version-8 segment, and these must go before the
  // pulse is built. Counting down keeps the numbers of the segments still to be deleted unchanged.
  // A newly created channel has none, hence the null test.
  for (int32_t n = Tree::Entries(old); n >= 1; --n) {
    void* segment = Tree::Get(channel, n);
    if (segment != nullptr) Tree::Delete(tree, segment);
  }
  int32_t first = 0, count = 0;
  StimDecodeV8::GetSegmentIndex(1, old, entry.Segment, first, count);
  // The start of the entry's segment comes in samples and its time within the segment in seconds.
  // With first = 200, a sample interval of 0.0001 s and a time of 0.005 s, the delay is 0.02 +
  // 0.005 = 0.025 s. The last segment lasts one sample interval.
  const double durations[3] = {first * old->SampleInterval + entry.Time, entry.TriggerReal2, old->SampleInterval};
  const double voltages[3] = {0, entry.TriggerReal3, 0};
  for (int32_t n = 0; n < 3; ++n) {
    StimSegmentRecord* segment = AppendSegment(tree, channel);
    if (segment == nullptr) return false;
    segment->Duration = durations[n];
    segment->Voltage = voltages[n];
  }
  return true;
}

}  // namespace

// Values 1..4 pass through and others count as 0; the logarithmic forms lie 5 higher. Mode 3 thus
// gives 3 or 8, and an unknown mode gives 0 or 5.
uint8_t ConvertIncrementMode(uint8_t mode, bool logarithmic) {
  const uint8_t base = mode >= 1 && mode <= 4 ? mode : 0;
  return static_cast<uint8_t>(logarithmic ? base + 5 : base);
}

// Appends one present stimulation to `root` for one version-8 stimulation. Sweeps carry their
// StimIndex over unchanged, and the fix-ups look stimulations up by it, so the caller must convert
// them in the old order without leaving one out. After a false return the partly filled
// stimulation is still in the tree.
bool ConvertStimulus(Tree::TreeDescriptor* tree, Stim::StimRootRecord* root, const StimV8Stimulation* old) {
  if (old == nullptr) return false;
  auto* ps = static_cast<StimulationRecord*>(Tree::Create(tree, root));
  if (ps == nullptr) {
    TermIO::WriteLine("  -> Error allocating Stimulus ! ");
    return false;
  }
  const StimV8Stimulation& st = *old;
  // The defaults go in first and the known fields over them; a later call would wipe out what is
  // copied below.
  ExperimentCalls::FillDefaultStimulation(ps, st.EntryName);
  Strings::Assign(ps->FileName, st.FileName);
  ps->SampleInterval = st.SampleInterval;
  ps->SweepInterval = st.SweepInterval;
  ps->LeakDelay = st.LeakDelay;
  ps->FilterFactor = st.FilterFactor;
  ps->NumberSweeps = st.NumberSweeps;
  ps->NumberLeaks = st.NumberLeaks;
  ps->Averages = 0;
  // The data start is read from the first trigger entry whatever its kind, and is 0 when there are
  // no entries. ConvertTrigger can therefore pass over an entry of DataStartKind.
  ps->DataStartSegment = st.NumberTriggers > 0 ? st.Triggers[0].Segment : 0;
  ps->DataStartTime = st.NumberTriggers > 0 ? st.Triggers[0].Time : 0;
  ps->ExtTrigger = st.ExtTrigger;
  ps->UseScanRates = (st.StimFlags & 0x8000) != 0;
  ps->NoStartWait = st.NoStartWait != 0;
  ps->ActualDacChannels = st.ActualDacChannels;
  ps->ActualAdcChannels = st.ActualAdcChannels;
  // An output count of 0 means the old record does not hold the counts, so both are worked out
  // again, including an input count that was just copied.
  if (st.ActualDacChannels == 0) {
    ps->ActualAdcChannels = StimDecodeV8::GetAdcChannels(old);
    ps->ActualDacChannels = st.NumberChannels;
  }
  // Channel 1, channel 2, then the triggers: ConvertTrigger finds its channel by number and relies
  // on the recording channels being there already.
  if (!CreateChannel(tree, ps, old, 1)) return false;
  if (st.NumberChannels >= 2 && !CreateChannel(tree, ps, old, 2)) return false;
  // At most the first two entries are converted; a third or later one is not carried over. A count
  // of 0 or below skips the loop.
  const int32_t triggers = st.NumberTriggers < 2 ? st.NumberTriggers : 2;
  for (int32_t i = 0; i < triggers; ++i) {
    if (!ConvertTrigger(tree, ps, old, i)) return false;
  }
  return true;
}

// =========================================================================
// Files of the version-8 set

namespace {

constexpr int32_t OldVersion = 8, PresentVersion = 1000;

// Copies a version-8 text of N characters (not necessarily ended) into a
// present text field of M. A present text, like a version-8 one, ends with
// a 0 only when it is shorter than its field: a version-8 text that fills
// a field of its own size keeps every character.
template <size_t N, size_t M>
void Text(const char (&old)[N], char (&text)[M]) {
  // Clearing the whole field ends a short text and leaves no old bytes behind it. A text longer
  // than M is cut to M characters and then has no closing 0, so readers must go by the field's
  // size.
  std::memset(text, 0, M);
  for (size_t i = 0; i < N && i < M && old[i] != 0; ++i) text[i] = old[i];
}

// Decides whether a file of this version may be converted. Version 8 passes without a question,
// and so do 1..7 when `acceptOlder` is set. The rest is put to the user: below 1 or above 1000 as
// unknown, 1000 as present, 1..7 as older and 9..999 as newer. Version 9 thus asks with the
// "Newer" text. The answer counts as yes only when it is 2, the place of "Convert" among the
// buttons.
bool CheckVersion(int32_t version, Strings::CStr kind, bool acceptOlder) {
  if (version == OldVersion) return true;
  std::string text;
  const std::string k(Strings::View(kind));
  if (version < 1 || version > PresentVersion) {
    text = "WARNING - Unknown '" + k + "'-version: " + std::to_string(version);
  } else if (version == PresentVersion) {
    text = "File with present '" + k + "'-version: " + std::to_string(version) + Alert::LF;
  } else if (version < OldVersion) {
    if (acceptOlder) return true;
    text = "WARNING - Older '" + k + "'-version: " + std::to_string(version);
  } else {
    text = "WARNING - Newer '" + k + "'-version: " + std::to_string(version);
  }
  text.resize(std::min<size_t>(text.size(), 127));
  Alert::Beep();
  return Alert::Choice(Strings::CStr::Of(text), "", "Convert", "Skip", 3) == 2;
}

void Both(const std::string& text) {
  Alert::OK(Strings::CStr::Of(text));
  TermIO::WriteLine(Strings::CStr::Of("  -> " + text));
}

// Loads a version-8 tree file into a tree of its own; the root's version
// is written behind the path in the Notebook. When the tree type cannot be
// defined, the stimulus tree only alerts; the data tree also writes the
// Notebook line.
bool LoadOld(Strings::CStr path, const char* bufferName, const char* what, int32_t levels,
             std::span<const int32_t> ramSizes, std::span<const int32_t> fileSizes, Tree::FileToRamProc fileToRam,
             Tree::RamToFileProc ramToFile, Tree::TreeDescriptor*& tree, void*& root) {
  // `tree` is the caller's variable and is set before the loading starts. When loading fails it
  // still refers to the defined tree, which the caller has to shut down.
  tree = Tree::Define(Strings::CStr::Z(bufferName), levels, ramSizes, fileSizes, fileToRam, ramToFile,
                      TreeFileModule::RecordInit);
  if (tree == nullptr) {
    if (std::string_view(what) == "Stim") {
      Alert::OK(Strings::CStr::Of(std::string("Could not define ") + what + "Tree: " + Strings::ToStd(Tree::Error)));
    } else {
      Both(std::string("Could not define ") + what + "Tree - " + Strings::ToStd(Tree::Error));
    }
    return false;
  }
  // The line stays open here. After a successful load WriteVersion completes it; on the failures
  // below WriteLn ends it first, so that the message starts on a line of its own.
  TermIO::WriteString(path);
  int32_t loadedLevels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  root = nullptr;
  if (TreeFiles::Load(path, nullptr, tree, loadedLevels, std::span<int32_t>(sizes, static_cast<size_t>(levels)),
                      root) != 0) {
    TermIO::WriteLn();
    Both(std::string("Error loading ") + what + "Tree - " + Strings::ToStd(Tree::Error));
    return false;
  }
  // A load that reports no error may still leave no root. This test lets callers read the version
  // from `root` without checking it again.
  if (root == nullptr) {
    TermIO::WriteLn();
    Both(std::string(what) + "Root not allocated!");
    return false;
  }
  return true;
}

void WriteVersion(int32_t version) {
  const std::string text = " - V" + std::to_string(version) + "..  ";
  TermIO::WriteLine(Strings::CStr::Of(text));
}

// The version-8 stimulation of a number (1-based), nil when there is none.
const StimV8Stimulation* OldStimulation(Tree::TreeDescriptor* oldStim, int32_t number) {
  return static_cast<const StimV8Stimulation*>(Tree::Get(Tree::GetRoot(oldStim), number));
}

// Returns false so that a caller can write the message and give up in one return statement.
bool Fail(const char* line) {
  TermIO::WriteLine(Strings::CStr::Z(line));
  return false;
}

// The length of the raw data file beside a version-8 tree file (its name
// with ".dat"); -1 when there is none.
int64_t DataLength(Strings::CStr treePath) {
  std::string file(Strings::View(treePath));
  const size_t dot = file.find_last_of('.');
  // A dot counts as the start of an extension only behind the last slash. "/data/cell.pul" gives
  // "/data/cell.dat", while "/data.old/cell" keeps its folder name and gives "/data.old/cell.dat".
  const size_t slash = file.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
  file += ".dat";
  int32_t length = 0;
  return IOFiles::Lookup(Strings::CStr::Of(file), length) ? length : -1;
}

// The state of one conversion, handed down from the root to the traces. The old trees belong to
// the conversion, and ConvertPulAndPgf shuts them down at its end. The new trees and their roots
// are passed on to the caller, after a failure too; there is no destructor that would release
// them.
struct Conversion {
  Tree::TreeDescriptor* oldStim = nullptr;
  Tree::TreeDescriptor* oldPul = nullptr;
  Tree::TreeDescriptor* newStim = nullptr;
  Tree::TreeDescriptor* newPul = nullptr;
  Stim::StimRootRecord* stimRoot = nullptr;
  ViveroRootRecord* pulRoot = nullptr;
  int64_t dataLength = -1;  // the raw data file's length; -1 when it is not there
};

// One present trace of a version-8 sweep; kind 0 main, 1 leak, 2 second,
// 3 photometry.
bool ConvertTrace(Conversion& c, SweepRecord* sweep, const ViveroV8::ViveroV8Sweep& sw,
                  const ViveroV8::ViveroV8Series& se, const StimV8Stimulation* st, int32_t kind) {
  // The trace is appended first and checked afterwards, so a refused one remains in the sweep
  // without its values. This does not matter for the result, because false travels up through
  // sweep, series, group and root and ends the conversion.
  TraceRecord* trace = nullptr;
  if (!TreeTools::AddTrace(c.newPul, sweep, trace, Tree::Entries(sweep) + 1) || trace == nullptr) {
    return Fail("  -> Error allocating ViveroTrace ! ");
  }
  const int32_t n = sw.DataPoints;
  // The sweep's traces lie one behind the other from the sweep's offset:
  // main, leak, second (16-bit points each), photometry. The sums are taken
  // in 64 bits (the file's counts may be anything), and a trace must lie
  // inside the data file (inside what a trace record can address when the
  // data file is not there).
  const int64_t block = 2 * static_cast<int64_t>(n);
  // A trace that is absent takes no room. With 1000 points, block is 2000: leak, second and
  // photometry start at 2000, 4000 and 6000 when they are all there; without a leak the second
  // starts at 2000 and photometry at 4000; with neither, photometry starts at 2000.
  const int64_t leakOffset = sw.LeakStored ? block : 0;
  const int64_t secondOffset = sw.SecondTrace ? leakOffset + block : leakOffset;
  const int64_t photoOffset = secondOffset + block;
  {
    const int64_t within = kind == 1 ? leakOffset : kind == 2 ? secondOffset : kind == 3 ? photoOffset : 0;
    const int64_t points = kind == 3 ? sw.PhotoPoints : n;
    uint8_t format = DataFile::FormatInt16;
    if (kind == 3) {
      format = DataFile::FormatReal32;
    } else if (kind == 0 && (sw.SweepFlags & 8) != 0) {
      format = sw.SweepByte174;
    }
    // For a sweep at offset 10000 with 1000 points, the leak runs from 12000 to 14000, and the
    // data file must be at least 14000 bytes long. Because `start` is also held within
    // 0..INT32_MAX, the casts to 32 bits in the switch below cannot lose anything.
    const int64_t start = static_cast<int64_t>(sw.DataOffset) + within;
    const int64_t end = start + points * DataFile::BytesPerPoint(format);
    const int64_t limit = c.dataLength >= 0 ? c.dataLength : INT32_MAX;
    if (n < 0 || points < 0 || start < 0 || start > INT32_MAX || end > limit) {
      return Fail("  -> Error allocating ViveroTrace ! ");
    }
  }
  // The trace's numbers are taken as the file holds them, or the file is
  // refused. Its sample interval is its stimulation's: one of 0 (or no
  // stimulation) would put every sample at one time, one below 0 run the
  // trace backwards, one that is no finite number give times that are none,
  // and the display, the exports and the analysis divide by it. A factor of
  // 0, or a factor or zero offset that is no finite number, leaves the
  // samples nothing they stand for (the trace loader refuses such a trace
  // with the same words). An average of fewer than no sweeps would weigh
  // the trace negatively when Replay averages it with others.
  const double interval = st != nullptr ? st->SampleInterval : 0.0;
  if (!(std::isfinite(interval) && interval > 0.0)) {
    Both("Error: sample interval is no positive finite number");
    return false;
  }
  const double factor = kind == 3 ? 1.0 : kind == 2 ? sw.DataFactor2 : sw.DataFactor1;
  const double zero = kind == 0 ? sw.TraceParams[4] : 0.0;
  if (factor == 0.0) {
    Both("Error: data scaling factor is 0");
    return false;
  }
  if (!std::isfinite(factor) || !std::isfinite(zero)) {
    Both("Error: data scaling factor or offset is no finite number");
    return false;
  }
  // A leak trace averages the leak pulses of each averaged sweep: 4 sweeps with 4 leaks each count
  // as 16. The product is formed as a double and limited to the 32-bit range, so large counts from
  // the file cannot wrap around.
  const int32_t averaged =
      kind == 1 ? LongMath::ToInt32Sat(static_cast<double>(sw.SweepInt16) * (st != nullptr ? st->NumberLeaks : 0))
                : sw.SweepInt16;
  if (averaged < 0) {
    Both("Error: average count below 0");
    return false;
  }
  const int32_t dacChannels = st != nullptr ? st->ActualDacChannels : 0;
  TraceRecord& t = *trace;
  t.DataOffset = sw.DataOffset;
  t.DataPoints = n;
  t.AverageCount = averaged;
  t.DataKind = (sw.SweepFlags & 16) != 0 ? 1 : 0;
  t.RecordingMode = se.RecordingMode;
  t.AmplIndex = 1;
  t.DataFormat = (sw.SweepFlags & 8) != 0 ? sw.SweepByte174 : 0;
  t.TimeCourse = true;
  // These are starting values for all four kinds. Each case below replaces those that differ for
  // its kind, and photometry keeps the factor 1.0.
  t.DataFactor = 1.0;
  t.IntDataOffset = 0.0;
  t.TimeOffset = 0.0;
  t.ZeroOffset = 0.0;
  Strings::Assign(t.YUnit, "V");
  t.XInterval = interval;
  // DataDelay is counted in samples, so a delay of 50 samples at 0.0001 s puts the start of the
  // trace at 0.005 s.
  t.XStart = st != nullptr ? interval * StimDecodeV8::DataDelay(sw.SweepCount, st) : 0.0;
  Strings::Assign(t.XUnit, "s");
  // The range hangs on the factor, which is still 1.0 here. Each case that sets another factor
  // must work the range out again after it.
  t.YRange = 32768.0 * t.DataFactor;
  t.YOffset = 0.0;
  t.Bandwidth = 1000000.0;
  t.PipetteResistance = se.SeriesReal32;
  t.CellPotential = se.SeriesHold2;
  // The same old field has two uses: in the potentiostat program PipettePressure supplies this
  // value, while ConvertSeries, in program kinds up to KindAnalysis, keeps it as a named extra
  // parameter.
  t.SealResistance = StimBase::ProgramKind == StimBase::KindPotentiostat ? se.PipettePressure : se.SeriesReal40;
  t.CSlow = sw.TraceParams[0];
  t.GSeries = sw.TraceParams[1];
  t.RsValue = sw.TraceParams[2];
  t.MConductance = sw.TraceParams[3];
  t.LockInCM = t.LockInGM = t.LockInGS = 0.0;
  t.SourceKind = 1;
  t.DAChannel = 1;
  t.SourceChannel = 1;
  t.RecordedChannel = 0;
  t.IntSolution = se.SeriesInt306;
  t.ExtSolution = se.SeriesInt310;
  // A unit starting with "A" names a current, one starting with "V" a voltage.
  auto name = [&](const char (&unit)[2], const char* empty) {
    char text[8] = {};
    Unit(unit, text, empty);
    Strings::Assign(t.YUnit, text);
    if (text[0] == 'A') {
      Strings::Assign(t.Label, "Current");
      t.DataKind = static_cast<uint16_t>(t.DataKind | 8u);
    } else if (text[0] == 'V') {
      Strings::Assign(t.Label, "Voltage");
      t.DataKind = static_cast<uint16_t>(t.DataKind | 16u);
    }
  };
  switch (kind) {
    case 0:
      t.DataFactor = sw.DataFactor1;
      t.ZeroOffset = sw.TraceParams[4];
      name(se.Unit1, "A");
      if (sw.LeakStored) {
        t.LeakTraces = 1;
        // Works out the place the leak trace will take, before it exists. With the main trace at
        // entry 1 and both a second and a photometry trace, this is 1 + 1 + 1 + 1 = 4. It holds
        // only as long as ConvertSweep adds the leak last.
        t.LeakCount = Tree::GetEntry(trace) + 1 + (sw.SecondTrace ? 1 : 0) + (sw.PhotoPoints > 0 ? 1 : 0);
      }
      t.YRange = 32768.0 * t.DataFactor;
      t.Bandwidth = se.SeriesReal8;
      break;
    case 1:
      Strings::Assign(t.Label, "Leak_1");
      t.DataOffset = static_cast<int32_t>(t.DataOffset + leakOffset);
      t.DataKind = static_cast<uint16_t>(t.DataKind | 2u);
      t.DataFactor = sw.DataFactor1;
      {
        char unit[8] = {};
        Unit(se.Unit1, unit, "A");
        Strings::Assign(t.YUnit, unit);
      }
      t.LeakCount = 1;
      t.LeakTraces = 0;
      t.YRange = 32768.0 * t.DataFactor;
      t.Bandwidth = se.SeriesReal8;
      break;
    case 2:
      t.DataOffset = static_cast<int32_t>(t.DataOffset + secondOffset);
      t.SourceChannel = 2;
      t.DataFactor = sw.DataFactor2;
      // The channels are sampled one after another within an interval. With an interval of 0.0001
      // s and 4 channels, the second trace lies 0.000025 s behind the main one and photometry
      // 0.00005 s. A count of 0 leaves the offset at 0 and avoids the division.
      if (dacChannels > 0) t.TimeOffset = interval / dacChannels;
      name(se.Unit2, "V");
      t.YRange = 32768.0 * t.DataFactor;
      break;
    default:
      Strings::Assign(t.Label, "Photo");
      t.DataOffset = static_cast<int32_t>(t.DataOffset + photoOffset);
      t.DataPoints = sw.PhotoPoints;
      t.DataFormat = 2;
      t.YRange = 10.24 * t.DataFactor;
      if (dacChannels > 0) t.TimeOffset = interval * 2 / dacChannels;
      break;
  }
  // Copied after the switch, because the factor is final only then; Fill_TcKind likewise gets the
  // trace with its values in place.
  t.LoadedFactor = t.DataFactor;
  t.WorkReals[0] = 0.0;
  DialogUt::Fill_TcKind(trace);
  return true;
}

bool ConvertSweep(Conversion& c, SeriesRecord* series, const ViveroV8::ViveroV8Sweep& sw,
                  const ViveroV8::ViveroV8Series& se) {
  SweepRecord* sweep = nullptr;
  if (!TreeTools::AddSweep(c.newPul, series, sweep, sw.SweepCount) || sweep == nullptr) {
    return Fail("  -> Error allocating ViveroSweep ! ");
  }
  // An empty old label leaves the one the sweep has from AddSweep.
  if (sw.Label[0] != 0) Text(sw.Label, sweep->Label);
  sweep->StimIndex = sw.StimIndex;
  sweep->SweepCount = sw.SweepCount;
  sweep->Time = sw.Time;
  sweep->Timer = sw.SweepReal176;
  sweep->UserValues[0] = sw.SweepReal200;
  sweep->UserValues[1] = sw.SweepReal208;
  // Version 8 keeps the temperature once per series, so the sweeps of a series share one value.
  sweep->Temperature = se.SeriesReal56;
  sweep->SweepReal = se.SeriesReals326[3];
  const StimV8Stimulation* st = OldStimulation(c.oldStim, sw.StimIndex);
  // The order of the traces in the tree is main, second, photometry, leak, although the leak lies
  // directly behind the main trace in the data file. The main trace has already noted the leak's
  // place by this order, so a change here needs one in ConvertTrace too.
  if (!ConvertTrace(c, sweep, sw, se, st, 0)) return false;
  if (sw.SecondTrace && !ConvertTrace(c, sweep, sw, se, st, 2)) return false;
  if (sw.PhotoPoints > 0 && !ConvertTrace(c, sweep, sw, se, st, 3)) return false;
  if (sw.LeakStored && !ConvertTrace(c, sweep, sw, se, st, 1)) return false;
  return true;
}

bool ConvertSeries(Conversion& c, GroupRecord* group, const ViveroV8::ViveroV8Series* old) {
  SeriesRecord* series = nullptr;
  if (!TreeTools::AddSeries(c.newPul, group, series, Tree::Entries(group) + 1) || series == nullptr) {
    return Fail("  -> Error allocating ViveroSeries ! ");
  }
  const ViveroV8::ViveroV8Series& se = *old;
  // Version 8 links stimulations to sweeps, not to series, so the first sweep stands for the
  // series. Without a sweep or a matching stimulation, the label and the sweep count stay as
  // AddSeries left them.
  const auto* first = static_cast<const ViveroV8::ViveroV8Sweep*>(Tree::Get(old, 1));
  const StimV8Stimulation* st = first != nullptr ? OldStimulation(c.oldStim, first->StimIndex) : nullptr;
  if (st != nullptr) {
    Text(st->EntryName, series->Label);
    series->NumberSweeps = st->NumberSweeps;
  }
  Text(se.Comment, series->Comment);
  series->Time = se.Time;
  Text(se.UserName1, series->AuxParams[0].Name);
  Text(se.UserUnit1, series->AuxParams[0].Unit);
  series->AuxValues[0] = se.UserValue1;
  Text(se.UserName2, series->AuxParams[1].Name);
  Text(se.UserUnit2, series->AuxParams[1].Unit);
  series->AuxValues[1] = se.UserValue2;
  // Noise and pressure go into the general name, unit and value slots behind the two user values.
  // The slots are fixed, so pressure stays in the fourth even when the third is not filled.
  if (se.BackgroundNoise > 0) {
    Strings::Assign(series->AuxParams[2].Name, "BackgroundNoise");
    Strings::Assign(series->AuxParams[2].Unit, "A");
    series->AuxValues[2] = se.BackgroundNoise;
  }
  if (StimBase::ProgramKind <= StimBase::KindAnalysis && se.PipettePressure > 0) {
    Strings::Assign(series->AuxParams[3].Name, "PipettePressure");
    Strings::Assign(series->AuxParams[3].Unit, "cm");
    series->AuxValues[3] = se.PipettePressure;
  }
  series->LockInParams.IntPhase = se.LockInReals[0];
  series->LockInParams.IntAttenuation = se.LockInReals[1];
  series->LockInParams.PLPhase = se.LockInReals[2];
  series->LockInParams.PLFactorD = se.LockInReals[3];
  series->LockInParams.PLFactorF = se.LockInReals[4];
  series->LockInParams.MeasuredValid = se.LockInByte1 != 0;
  series->LockInParams.PLPhaseValid = se.LockInByte2 != 0;
  series->AmplState = se.AmplState;
  series->AmplStateFlag = 1;
  for (int32_t w = 1; w <= Tree::Entries(old); ++w) {
    const auto* sw = static_cast<const ViveroV8::ViveroV8Sweep*>(Tree::Get(old, w));
    if (!ConvertSweep(c, series, *sw, se)) return false;
  }
  return true;
}

// Builds the present data tree from the root down. The new root is kept in the Conversion at once,
// so FixupPageWidth and the caller can reach it. It gets the present version number, by which
// CheckVersion tells a converted file from an old one. MaxSamplePoints comes from the running
// program and not from the file.
bool ConvertViveroRoot(Conversion& c) {
  const auto* old = static_cast<const ViveroV8::ViveroV8Root*>(Tree::GetRoot(c.oldPul));
  c.pulRoot = static_cast<ViveroRootRecord*>(Tree::Create(c.newPul, nullptr));
  if (c.pulRoot == nullptr) return Fail("  -> Error allocating ViveroRoot ! ");
  ViveroRootRecord& r = *c.pulRoot;
  r.UpgradeFlags = 0;
  r.Version = PresentVersion;
  Text(old->VersionName, r.VersionName);
  Text(old->ExtraText, r.ExtraText);
  Text(old->RootText, r.RootText);
  r.StartTime = old->StartTime;
  r.MaxSamplePoints = StimBase::State.MaxSamplePoints;
  for (int32_t g = 1; g <= Tree::Entries(old); ++g) {
    const auto* og = static_cast<const ViveroV8::ViveroV8Group*>(Tree::Get(old, g));
    GroupRecord* group = nullptr;
    // Every old group becomes a group of its own, also an empty one.
    group = static_cast<GroupRecord*>(Tree::Create(c.newPul, c.pulRoot));
    if (group == nullptr) return Fail("  -> Error allocating ViveroGroup ! ");
    group->ExpNumber = og->ExpNumber;
    // Groups are numbered afresh from 1 in tree order.
    group->GroupCount = g;
    Text(og->Label, group->Label);
    Text(og->GroupText, group->GroupText);
    for (int32_t s = 1; s <= Tree::Entries(og); ++s) {
      if (!ConvertSeries(c, group, static_cast<const ViveroV8::ViveroV8Series*>(Tree::Get(og, s)))) return false;
    }
  }
  return true;
}

// Version 8 keeps the holding value with the series, the present form with the channels of the
// stimulation. The value is written to the stimulation of the series' first sweep, on channels
// whose input unit starts with "A", and replaces the 0 from FillFirst. When several series share a
// stimulation, the last one in tree order decides. Series without a sweep or a matching
// stimulation are passed over.
void FixupHolding(Conversion& c) {
  void* old = Tree::GetRoot(c.oldPul);
  for (int32_t g = 1; g <= Tree::Entries(old); ++g) {
    void* group = Tree::Get(old, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      const auto* series = static_cast<const ViveroV8::ViveroV8Series*>(Tree::Get(group, s));
      const auto* first = static_cast<const ViveroV8::ViveroV8Sweep*>(Tree::Get(series, 1));
      if (first == nullptr) continue;
      auto* ps = static_cast<StimulationRecord*>(Tree::Get(c.stimRoot, first->StimIndex));
      if (ps == nullptr) continue;
      const double holding = StimDecodeV8::SeriesHolding(series);
      for (int32_t k = 1; k <= Tree::Entries(ps); ++k) {
        auto* channel = static_cast<ChannelRecord*>(Tree::Get(ps, k));
        if (channel->AdcUnit[0] == 'A') channel->Holding = holding;
      }
    }
  }
}

// Takes the page width from the converted stimulation, so both new trees must be complete. It
// walks the new tree, finding the stimulation by the StimIndex of the first sweep; a series that
// has none keeps its width.
void FixupPageWidth(Conversion& c) {
  for (int32_t g = 1; g <= Tree::Entries(c.pulRoot); ++g) {
    void* group = Tree::Get(c.pulRoot, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
      const auto* first = static_cast<const SweepRecord*>(Tree::Get(series, 1));
      auto* ps = first != nullptr ? static_cast<StimulationRecord*>(Tree::Get(c.stimRoot, first->StimIndex)) : nullptr;
      if (ps != nullptr) series->PageWidth = StimDecode::PageWidth(ps);
    }
  }
}

// Moves the old file aside ("_v8" before its extension) and stores the
// converted tree under the old file's name; nothing is ever overwritten.
bool RenameAndStore(Tree::TreeDescriptor* tree, Strings::CStr path) {
  std::string file(Strings::View(path));
  const size_t dot = file.find_last_of('.');
  const size_t slash = file.find_last_of('/');
  // The name is split at a dot behind the last slash: "/data/cell.pul" moves to
  // "/data/cell_v8.pul", and a name without an extension just gets "_v8" at its end.
  const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? file
                                                                                                   : file.substr(0, dot);
  const std::string extension = file.substr(stem.size());
  const std::string moved = stem + "_v8" + extension;
  // Moving comes first because it frees the name under which the new tree is stored. If it fails,
  // nothing is stored and the old file keeps its place. If storing fails, the old content remains
  // under the "_v8" name.
  if (!IOFiles::Rename(path, Strings::CStr::Of(moved))) {
    char reason[128] = {};
    IOFiles::Message(IOFiles::GetError(), reason);
    Both("Error renaming file - " + std::string(reason));
    return false;
  }
  if (TreeFiles::Store(path, nullptr, tree, true) != 0) {
    Both("Error storing file - " + Strings::ToStd(Tree::Error));
    return false;
  }
  return true;
}

// `kind` names the stimulus file in the version question: "Stim" for an
// experiment's file, "PGF" for a pool.
bool ConvertPulAndPgf(Strings::CStr pgfPath, Strings::CStr pulPath, bool withPul, bool store,
                      const char* stimName, const char* kind, Conversion& c) {
  // Each stage below runs only while `ok` holds, and none returns early. The old trees are thus
  // shut down and the cursor is restored after a failure as well; a new stage should keep to this.
  const int32_t cursor = Mouse::GetCursorShape();
  Mouse::SetWaitOrWatchCursor();
  void* oldRoot = nullptr;
  bool ok = LoadOld(pgfPath, "OldStimBuf.KD", "Stim", StimV8::Levels, StimV8::RamSizes, StimFileV8::FileSizes,
                    StimFileV8::FileToRam, StimFileV8::RamToFile, c.oldStim, oldRoot);
  if (ok) {
    const int32_t version = static_cast<const StimV8::StimV8Root*>(oldRoot)->Version;
    WriteVersion(version);
    if (!CheckVersion(version, Strings::CStr::Z(kind), false)) {
      TermIO::WriteLine("  -> NOT converted ! ");
      ok = false;
    }
  }
  if (ok) {
    c.newStim = Tree::Define(Strings::CStr::Z(stimName), Stim::Levels, Stim::RamSizes, StimFile::FileSizes,
                             StimFile::FileToRam, StimFile::RamToFile, StimFile::RecordInit);
    // The root is the record created without a parent. A tree that could not be defined and a root
    // that could not be allocated both end in the same null test.
    c.stimRoot = c.newStim != nullptr ? static_cast<Stim::StimRootRecord*>(Tree::Create(c.newStim, nullptr)) : nullptr;
    if (c.stimRoot == nullptr) {
      ok = Fail("  -> Error allocating StimRoot ! ");
    } else {
      ExperimentCalls::FillDefaultStimRoot(c.stimRoot);
      for (int32_t i = 1; ok && i <= Tree::Entries(oldRoot); ++i) {
        ok = ConvertStimulus(c.newStim, c.stimRoot, static_cast<const StimV8Stimulation*>(Tree::Get(oldRoot, i)));
      }
    }
  }
  if (ok && withPul) {
    void* pulRoot = nullptr;
    ok = LoadOld(pulPath, "OldViveroBuf.KD", "Vivero", ViveroV8::Levels, ViveroV8::RamSizes,
                 ViveroFileV8::FileSizes, ViveroFileV8::FileToRam, ViveroFileV8::RamToFile, c.oldPul, pulRoot);
    if (ok) {
      WriteVersion(static_cast<const ViveroV8::ViveroV8Root*>(pulRoot)->Version);
      // The length must be known before the walk starts, since ConvertTrace checks each trace
      // against it.
      c.dataLength = DataLength(pulPath);
      c.newPul = Tree::Define("NewViveroBuf.KD", Vivero::Levels, Vivero::RamSizes, ViveroFile::FileSizes,
                              ViveroFile::FileToRam, ViveroFile::RamToFile, ViveroFile::RecordInit);
      ok = c.newPul != nullptr ? ConvertViveroRoot(c) : Fail("  -> Error allocating ViveroRoot ! ");
    }
    if (ok) {
      // Both fix-ups need the finished new stimuli, and the first also reads the old data tree.
      // They come before storing, so the files contain their values, and they are left out for a
      // pool, which has no series.
      FixupHolding(c);
      FixupPageWidth(c);
    }
  }
  if (ok && store) {
    ok = RenameAndStore(c.newStim, pgfPath) && (!withPul || RenameAndStore(c.newPul, pulPath));
  }
  // The old trees can go only now, as traces and fix-ups read from them. The new ones stay open
  // for the caller.
  Tree::Shutdown(c.oldStim);
  Tree::Shutdown(c.oldPul);
  if (ok) TermIO::WriteLine("  successfully converted ! ");
  Mouse::SetCursorShape(cursor);
  return ok;
}

}  // namespace

void InitOldModules() {
  ViveroFileV8::InitModule();
  ViveroV8::InitModule();
  StimFileV8::InitModule();
  StimV8::InitModule();
}

// Shares its rules with IsOldPulVersion; `kind` changes just the wording of the question.
bool IsOldPgfVersion(int32_t version, Strings::CStr kind, bool acceptOlder) {
  return CheckVersion(version, kind, acceptOlder);
}

bool IsOldPulVersion(int32_t version, Strings::CStr kind, bool acceptOlder) {
  return CheckVersion(version, kind, acceptOlder);
}

// Converts an experiment's stimulus and data files together. The four results are set on failure
// too, to whatever was built by then, possibly null, so callers must go by the return value and
// still take care of the new trees.
bool PulAndPgf(Strings::CStr pgfPath, Strings::CStr pulPath, bool store, Tree::TreeDescriptor*& stimTree,
               Stim::StimRootRecord*& stimRoot, Tree::TreeDescriptor*& viveroTree, ViveroRootRecord*& viveroRoot) {
  Conversion c;
  const bool ok = ConvertPulAndPgf(pgfPath, pulPath, true, store, "NewStimBuf.KD", "Stim", c);
  stimTree = c.newStim;
  stimRoot = c.stimRoot;
  viveroTree = c.newPul;
  viveroRoot = c.pulRoot;
  return ok;
}

// Converts a stimulus pool alone. The empty data path is never opened, because the data stages are
// switched off, and holding values therefore stay at 0.
bool Pgf(Strings::CStr pgfPath, Tree::TreeDescriptor*& tree, Stim::StimRootRecord*& root, bool store) {
  Conversion c;
  const bool ok = ConvertPulAndPgf(pgfPath, "", false, store, "NewPoolBuf.KD", "PGF", c);
  tree = c.newStim;
  root = c.stimRoot;
  return ok;
}

void ModuleInit() {
  // The mark is set before the other modules are started, so a call that comes back here meanwhile
  // returns at once instead of going round in a circle.
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  StimV8::ModuleInit();
  StimDecodeV8::ModuleInit();
  StimFile::ModuleInit();
  StimFileV8::ModuleInit();
  ViveroFile::ModuleInit();
  ViveroFileV8::ModuleInit();
  TreeTools::ModuleInit();
  TreeFiles::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
}

}  // namespace Convert8to9
