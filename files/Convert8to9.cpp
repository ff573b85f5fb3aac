#include "files/Convert8to9.h"

#include <cstring>

#include "records/StimBase.h"
#include "records/StimDecodeV8.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfPool.h"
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
  std::memset(unit, 0, sizeof unit);
  for (int32_t i = 0; i < 2 && old[i] != 0; ++i) unit[i] = old[i];
  if (unit[0] == 0) Strings::Assign(unit, Strings::CStr::Z(empty));
}

// An input channel number of the version-8 record, or the configured one
// when it lies outside 0..7.
int16_t InputOr(int16_t channel, int16_t configured) { return channel >= 0 && channel < 8 ? channel : configured; }

// The fields channels 1 and 2 share.
void FillCommon(ChannelRecord& c, const StimV8Stimulation& st) {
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
  c.StimToDacFlags = 0;
  c.BreakLevel = 0;
  c.BreakMode = 0;
}

void FillFirst(ChannelRecord& c, const StimV8Stimulation& st) {
  c.AdcChannel = InputOr(st.StimInt228, Setup::Settings.CurrentIn);
  c.AdcKind = 1;
  Unit(st.StimUnit1, c.AdcUnit, "A");
  c.ZeroSegment = c.AdcUnit[0] == 'A' && StimBase::ProgramKind == StimBase::KindAcquisition ? 1 : 0;
  c.Holding = 0;
  c.LeakSize = st.StimReal94;
  c.LeakHolding = st.StimReal102;
  c.LeakAlternate = st.StimBool110;
  c.AltLeakAveraging = st.StimByte111 != 0;
  c.LeakHoldMode = 0;
  c.LeakDovurOn = st.NumberLeaks > 0;
  c.LeakStoreMode = st.NumberLeaks > 0 ? 1 : 0;
  uint16_t flags = 0;
  if (st.HoldingMode == 1) flags = 0x0003;
  if (st.HoldingMode == 0) flags = 0x0001;
  if (st.StimBool241) flags |= 0x0004;
  if ((st.StimFlags & 0x0002) != 0 || st.StimByte333 != 0) flags |= 0x0008;
  c.StimToDacFlags = flags;
  c.SineKind = (flags & 0x0008) != 0 ? 2 : 1;
  c.DacKind = 1;
  c.DacBit = 0;
  c.DacChannel = st.DefaultAdc >= 0 && st.DefaultAdc <= 3 ? st.DefaultAdc : Setup::Settings.HoldOut;
  c.SineCycle = c.SquareCycle = st.StimReal244;
  c.SineAmplitude = st.StimReal252;
  c.LockInVReversal = st.StimReal324;
  c.LockInSkip = st.StimInt320;
}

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
  if ((st.StimFlags & 0x8000) != 0) {  // the ramps are given by scan rates
    s.ScanRate = sg.DeltaTIncrement;
    s.DeltaTIncrement = 1.0;
  } else {
    s.ScanRate = 0;
    s.DeltaTIncrement = sg.DeltaTIncrement;
  }
  s.VoltageIncMode = ConvertIncrementMode(st.IncrementMode, st.LogIncrement && s.DeltaVFactor != 1);
  s.DurationIncMode = ConvertIncrementMode(st.IncrementMode, st.LogIncrement && s.DeltaTFactor != 1);
}

// Channel 2 records without output: constant segments (continuous where
// the version-8 segment is), not stored where it is not, at 0 V, with the
// version-8 segment's timing so that both channels record the same samples.
void SecondSegment(StimSegmentRecord& s, const StimV8Segment& sg, const StimV8Stimulation& st,
                   StimulationRecord& ps, ChannelRecord& channel) {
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

StimSegmentRecord* AppendSegment(Tree::TreeDescriptor* tree, ChannelRecord* channel) {
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
  if (segment == nullptr) {
    TermIO::WriteLine("  -> Error allocating StimSegment ! ");
    return nullptr;
  }
  PgfPool::FillDefaultStimSegment(nullptr, segment);
  return segment;
}

bool CreateChannel(Tree::TreeDescriptor* tree, StimulationRecord* ps, const StimV8Stimulation* old, int32_t n) {
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(tree, ps));
  if (channel == nullptr) {
    TermIO::WriteLine("  -> Error allocating StimChannel ! ");
    return false;
  }
  PgfPool::FillDefaultChannel(channel);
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
  CheckStim::ComputeChannelIsFixed(ps, channel);
  return true;
}

// Trigger entry i (from 0) becomes output channel i + 2: a delay up to the
// entry's time in its segment, the pulse, and one sample back at 0.
bool ConvertTrigger(Tree::TreeDescriptor* tree, StimulationRecord* ps, const StimV8Stimulation* old, int32_t i) {
  const StimV8::StimV8Trigger& entry = old->Triggers[i];
  const uint8_t k = entry.TriggerByte1;
  if (k == DataStartKind) return true;  // the data start, taken over above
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
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(ps, i + 2));
  if (channel == nullptr) {
    if (kind == 0) return true;
    channel = static_cast<ChannelRecord*>(Tree::Create(tree, ps));
    if (channel == nullptr) {
      TermIO::WriteLine("  -> Error allocating StimChannel ! ");
      return false;
    }
    PgfPool::FillDefaultChannel(channel);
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
  channel->OwnSegTime = true;
  for (int32_t n = Tree::Entries(old); n >= 1; --n) {
    void* segment = Tree::Get(channel, n);
    if (segment != nullptr) Tree::Delete(tree, segment);
  }
  int32_t first = 0, count = 0;
  StimDecodeV8::GetSegmentIndex(1, old, entry.Segment, first, count);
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

uint8_t ConvertIncrementMode(uint8_t mode, bool logarithmic) {
  const uint8_t base = mode >= 1 && mode <= 4 ? mode : 0;
  return static_cast<uint8_t>(logarithmic ? base + 5 : base);
}

bool ConvertStimulus(Tree::TreeDescriptor* tree, Stim::StimRootRecord* root, const StimV8Stimulation* old) {
  if (old == nullptr) return false;
  auto* ps = static_cast<StimulationRecord*>(Tree::Create(tree, root));
  if (ps == nullptr) {
    TermIO::WriteLine("  -> Error allocating Stimulus ! ");
    return false;
  }
  const StimV8Stimulation& st = *old;
  PgfPool::FillDefaultStimulation(ps, st.EntryName);
  Strings::Assign(ps->FileName, st.FileName);
  ps->SampleInterval = st.SampleInterval;
  ps->SweepInterval = st.SweepInterval;
  ps->LeakDelay = st.LeakDelay;
  ps->FilterFactor = st.FilterFactor;
  ps->NumberSweeps = st.NumberSweeps;
  ps->NumberLeaks = st.NumberLeaks;
  ps->Averages = 0;
  ps->DataStartSegment = st.NumberTriggers > 0 ? st.Triggers[0].Segment : 0;
  ps->DataStartTime = st.NumberTriggers > 0 ? st.Triggers[0].Time : 0;
  ps->ExtTrigger = st.ExtTrigger;
  ps->UseScanRates = (st.StimFlags & 0x8000) != 0;
  ps->NoStartWait = st.NoStartWait != 0;
  ps->ActualDacChannels = st.ActualDacChannels;
  ps->ActualAdcChannels = st.ActualAdcChannels;
  if (st.ActualDacChannels == 0) {
    ps->ActualAdcChannels = StimDecodeV8::GetAdcChannels(old);
    ps->ActualDacChannels = st.NumberChannels;
  }
  if (!CreateChannel(tree, ps, old, 1)) return false;
  if (st.NumberChannels >= 2 && !CreateChannel(tree, ps, old, 2)) return false;
  const int32_t triggers = st.NumberTriggers < 2 ? st.NumberTriggers : 2;
  for (int32_t i = 0; i < triggers; ++i) {
    if (!ConvertTrigger(tree, ps, old, i)) return false;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  StimV8::ModuleInit();
  StimDecodeV8::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace Convert8to9
