/*
 * Builds version-8 records out of present ones, for the stimulus tree and for the data tree. The
 * caller works from the top down: both roots first, then groups, series and sweeps, since the
 * later steps append to a record made earlier. Converting a series also converts the stimulation
 * of its first sweep and hands back that stimulation's entry number, which the sweep conversion
 * then stores as its stimulus index. Which traces are taken comes from the configured trace
 * counts. Refusals with a message go through the replaceable reporting pointer, while losses the
 * old form forces are written straight to the Notebook.
 */
#include "files/Convert9to8.h"

#include <cmath>
#include <cstring>

#include "base/LongMath.h"
#include "base/SampleCount.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "hooks/LockInCalls.h"
#include "ui/windows/TermIO.h"

namespace Convert9to8 {

namespace {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using StimV8::StimV8Segment;
using StimV8::StimV8Stimulation;

// Continuous first segments longer than this many samples do not fit the
// version-8 form as they are.
constexpr int32_t MaxFirstContinuous = 16000;
constexpr uint8_t DataStartKind = 14;

// The target Report starts with, so a failure before an export has installed its own procedure
// still leaves a line in the Notebook.
void AlertLine(Strings::CStr message) { TermIO::WriteAlertLine(message); }

// Returns false so that a caller can report and leave in one statement. The message goes through
// the pointer as it stands at that moment, so a procedure installed later takes effect at once.
bool Fail(const char* message) {
  Report(Strings::CStr::Z(message));
  return false;
}

// A present unit into a version-8 unit of 2 characters.
void Unit(const char (&unit)[8], char (&old)[2]) {
  // The two characters carry no terminator: "mV" fills both bytes and "V" becomes 'V' and 0. For
  // an empty unit the second byte is forced to 0, so that whatever stands behind the terminator in
  // the present field is not copied.
  old[0] = unit[0];
  old[1] = unit[0] != 0 ? unit[1] : 0;
}

// Appends behind the segments already there, so the order of calls is the order of the segments.
// The record is set to its defaults first, because ConvertStimSegment fills just some of the
// fields and leaves the lead segment entirely at its defaults. Gives null when no record could be
// made.
StimV8Segment* AppendSegment(Tree::TreeDescriptor* v8Tree, StimV8Stimulation* st) {
  auto* sg = static_cast<StimV8Segment*>(Tree::Create(v8Tree, st));
  if (sg != nullptr) *sg = StimV8Segment{};
  return sg;
}

// Turns one present segment into one version-8 segment, or into two when a lead segment is needed.
// It reads the sample interval from the new stimulation, so ConvertStimStimulation has to set that
// before the segments are converted.
bool ConvertStimSegment(Tree::TreeDescriptor* v8Tree, StimV8Stimulation* st, const StimulationRecord* ps,
                        const StimSegmentRecord* ss) {
  if (ss == nullptr) return Fail("could not get stimulation segment");
  const bool firstSegment = Tree::GetEntry(ss) == 1;
  // With an interval of 0.0001 s, a first continuous segment of 2 s has 20000 samples and counts
  // as long, while one of 1 s has 10000 and does not; exactly 16000 still fits. The test for a
  // positive interval keeps the division defined, and without one the segment counts as short.
  const bool longContinuous =
      firstSegment && ss->SegmentClass == Stim::Continuous && st->SampleInterval > 0 &&
      LongMath::ToInt64Sat(SampleCount::Whole(ss->Duration / st->SampleInterval)) > MaxFirstContinuous;
  if (longContinuous) {
    // The version-8 form starts no sequence with so long a continuous
    // segment: an empty constant segment goes first.
    StimV8Segment* lead = AppendSegment(v8Tree, st);
    if (lead == nullptr) return Fail("could not create stimulation segment");
  }
  StimV8Segment* sg = AppendSegment(v8Tree, st);
  if (sg == nullptr) return Fail("could not create stimulation segment");
  switch (ss->SegmentClass) {
    // This is the one place where StoreKind matters: a constant segment that is not stored becomes
    // class 2. The other classes have no such variant here, so their StoreKind is dropped.
    case Stim::Constant: sg->SegmentClass = ss->StoreKind == Stim::Stored ? 0 : 2; break;
    case Stim::Ramp: sg->SegmentClass = 1; break;
    case Stim::Continuous:
      if (firstSegment && !longContinuous) {
        sg->SegmentClass = 0;  // short enough to be sampled as a constant segment
      } else {
        // A continuous segment that stays continuous also marks the whole stimulation.
        // ConvertStimStimulation clears StimBool224 before it converts the segments; clearing it
        // afterwards would lose this mark.
        sg->SegmentClass = 3;
        st->StimBool224 = true;
      }
      break;
    case Stim::Sine: sg->SegmentClass = 4; break;
    case Stim::Square: sg->SegmentClass = 5; break;
    default: sg->SegmentClass = 0; break;
  }
  sg->UseHolding = ss->VoltageSource == 1;
  // One version-8 field serves two meanings: with UseScanRates it carries the scan rate instead of
  // the duration increment. Flag 0x8000, which ConvertStimStimulation sets from the same switch,
  // is what tells the two apart, so both places have to change together.
  sg->DeltaTIncrement = ps->UseScanRates ? ss->ScanRate : ss->DeltaTIncrement;
  sg->Voltage = ss->Voltage;
  sg->Duration = ss->Duration;
  sg->DeltaVFactor = ss->DeltaVFactor;
  sg->DeltaVIncrement = ss->DeltaVIncrement;
  sg->DeltaTFactor = ss->DeltaTFactor;
  return true;
}

// Children are numbered from 1 and are converted in that order. The first failure stops the loop
// and adds two lines to the reason the segment has already reported; segments appended before it
// stay in the tree. A channel without segments succeeds and adds nothing.
bool ConvertStimChannel(Tree::TreeDescriptor* v8Tree, StimV8Stimulation* st, const StimulationRecord* ps,
                        const ChannelRecord* r) {
  for (int32_t k = 1; k <= Tree::Entries(r); ++k) {
    if (!ConvertStimSegment(v8Tree, st, ps, static_cast<const StimSegmentRecord*>(Tree::Get(r, k)))) {
      Report(Strings::CStr::Z("failed to convert segment"));
      return Fail("failed to convert channel");
    }
  }
  return true;
}

}  // namespace

// Fail calls through this pointer without testing it, so whoever replaces it must put in a real
// procedure, not null.
ReportProc Report = &AlertLine;

// Relies on the order of the mode numbers: those up to Alternate carry over unchanged, and those
// up to LogAlternate are counted from LogIncrease, so LogIncrease itself gives 0 with the switch
// on. Both outputs are set before the tests, which leaves an unsupported mode as 0 and not
// logarithmic.
void ConvertIncrementMode(uint8_t mode, uint8_t& v8Mode, bool& logarithmic) {
  v8Mode = 0;
  logarithmic = false;
  if (mode <= Stim::Alternate) {
    v8Mode = mode;
  } else if (mode <= Stim::LogAlternate) {
    v8Mode = static_cast<uint8_t>(mode - Stim::LogIncrease);
    logarithmic = true;
  } else {
    TermIO::WriteAlertLine("Unsupported increment mode: changed to \"Increase\". ");
  }
}

// Looks for the first segment that increments something. Say segment 1 has no increments, segment
// 2 a voltage increment in mode 1 and segment 3 a duration increment in mode 2: segment 1 is
// passed over, segment 2 sets 1, segment 3 raises the warning, and 1 is returned. Without
// increments the result is 0.
uint8_t ConvertIncrement(const ChannelRecord* channel) {
  int32_t chosen = -1;
  for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
    const auto* s = static_cast<const StimSegmentRecord*>(Tree::Get(channel, k));
    int32_t brought = -1;
    // Voltage goes before duration within a segment. When the voltage mode equals the one already
    // chosen, the branch below still compares the duration mode, so a deviating duration is
    // noticed there too.
    if (s->DeltaVIncrement != 0 && s->VoltageIncMode != chosen) {
      brought = s->VoltageIncMode;
      if (s->DeltaTIncrement != 0 && s->DurationIncMode != s->VoltageIncMode) {
        TermIO::WriteAlertLine("V8 format does not support different increment modes for ");
        TermIO::WriteAlertLine("voltage and duration: converted using voltage increment mode.");
      }
    } else if (s->DeltaTIncrement != 0 && s->DurationIncMode != chosen) {
      brought = s->DurationIncMode;
    }
    if (brought < 0) continue;
    if (chosen < 0) {
      chosen = brought;
    } else {
      TermIO::WriteAlertLine("V8 format does not support different increment modes in ");
      TermIO::WriteAlertLine("different segments: converted using first increment mode.");
      // One conflict is enough for the warning; stopping here keeps it from being repeated for
      // later segments.
      break;
    }
  }
  return static_cast<uint8_t>(chosen < 0 ? 0 : chosen);
}

bool ConvertStimRoot(Tree::TreeDescriptor* v8Tree, StimV8::StimV8Root*& root) {
  root = static_cast<StimV8::StimV8Root*>(Tree::Create(v8Tree, nullptr));
  if (root == nullptr) return Fail("could not create stim tree root");
  root->Version = 8;
  return true;
}

// Finds the stimulation and its channels before it creates a record, so a missing channel leaves
// the version-8 tree unchanged. A segment that fails later does not take the record back: `made`
// then already points to the partly filled stimulation.
bool ConvertStimStimulation(Tree::TreeDescriptor* v8Tree, StimV8::StimV8Root* root, const Vivero::TraceRecord* first,
                            const Vivero::TraceRecord* second, StimulationRecord* ps, StimV8Stimulation*& made) {
  made = nullptr;
  if (ps == nullptr) return Fail("could not get original stimulation");
  const ChannelRecord* r = StimDecode::GetTraceDASource(first, ps);
  if (r == nullptr) return Fail("could not get LINK channel");
  const ChannelRecord* s = StimDecode::GetTraceADSource(first, ps);
  if (s == nullptr) return Fail("could not get source channel");
  const ChannelRecord* s2 = second != nullptr ? StimDecode::GetTraceADSource(second, ps) : nullptr;
  if (second != nullptr && s2 == nullptr) return Fail("could not get source channel");
  auto* st = static_cast<StimV8Stimulation*>(Tree::Create(v8Tree, root));
  if (st == nullptr) return Fail("could not create stimulation record");
  *st = StimV8Stimulation{};
  Strings::Assign(st->FileName, ps->FileName);
  Strings::Assign(st->EntryName, ps->EntryName);
  // The interval is that of the exported trace, not that of the stimulation. The length test in
  // ConvertStimSegment uses this value, while StimInt216 and the trigger entry below use the
  // stimulation's own interval.
  st->SampleInterval = first->XInterval;
  st->FilterFactor = ps->FilterFactor == 0 ? 5.0 : ps->FilterFactor;
  st->SweepInterval = ps->SweepInterval;
  st->NumberSweeps = ps->NumberSweeps;
  st->StimInt56 = 1;
  st->StimReal60 = 0;
  Strings::Assign(st->StimText68, "NIL");
  st->StimReal82 = 0;
  st->NumberLeaks = ps->NumberLeaks;
  st->StimReal94 = r->LeakSize;
  st->StimReal102 = r->LeakHolding;
  st->StimBool110 = r->LeakAlternate;
  st->StimByte111 = r->AltLeakAveraging ? 1 : 0;
  st->LeakDelay = ps->LeakDelay;
  st->StimInt206 = LongMath::ToInt16Sat(s->RelevantXSegment);
  st->StimInt208 = LongMath::ToInt16Sat(s->RelevantYSegment);
  // Version-8 write modes 1 and 2 record without storing (as the import
  // reads them): a stored channel is mode 0.
  st->StimByte210 = s->DoWrite ? 0 : 1;
  bool logarithmic = false;
  ConvertIncrementMode(ConvertIncrement(r), st->IncrementMode, logarithmic);
  st->LogIncrement = logarithmic ? 1 : 0;
  st->NumberChannels = 1;
  st->StimByte222 = 0;
  st->StimInt212 = StimDecode::MaxSweepPoints(ps);
  // Page width in samples: 0.5 s at 0.0001 s gives 5000. Rounding matters because the quotient of
  // two such values can come out just under the whole number; without a positive interval the
  // result is 0.
  st->StimInt216 =
      ps->SampleInterval > 0 ? LongMath::ToInt32Sat(std::round(StimDecode::PageWidth(ps) / ps->SampleInterval)) : 0;
  // Bits 0 and 1 of the flags are folded into one mode. Flags 0x0001 give 0, 0x0003 give 1, and
  // with bit 0 clear the result is 2 whatever bit 1 says. Bit 2 travels separately, in
  // StimBool241.
  st->HoldingMode = (r->StimToDacFlags & 0x0001) != 0 ? ((r->StimToDacFlags & 0x0002) != 0 ? 1 : 0) : 2;
  st->StimBool224 = false;
  st->DefaultAdc = r->DacChannel;
  st->StimInt228 = s->AdcChannel;
  Unit(s->AdcUnit, st->StimUnit1);
  st->HoldingIncrement = 0;
  st->ExtTrigger = ps->ExtTrigger;
  st->StimBool241 = (r->StimToDacFlags & 0x0004) != 0;
  st->StimFlags = 0;
  if (ps->UseScanRates) st->StimFlags |= 0x8000;
  if (LockInCalls::IsLockInStimulus(r)) st->StimFlags |= 0x0002;
  st->StimReal244 = r->SineCycle;
  st->StimReal252 = r->SineAmplitude;
  st->StimReal324 = r->LockInVReversal;
  st->StimInt320 = r->LockInSkip;
  st->SweepHoldMode = r->SetLastSegVmemb ? 3 : 1;
  st->StimBool260 = false;
  st->StimByte332 = 0;
  st->StimByte366 = r->AmplMode == 2 ? 2 : r->AmplMode == 1 ? 1 : 0;
  st->NoStartWait = ps->NoStartWait ? 1 : 0;
  st->ActualDacChannels = LongMath::ToInt16Sat(ps->ActualDacChannels);
  st->ActualAdcChannels = LongMath::ToInt16Sat(ps->ActualAdcChannels);
  st->StimInt372 = s->AdcChannel;
  st->StimInt374 = 0;
  made = st;
  if (!ConvertStimChannel(v8Tree, st, ps, r)) return false;
  // The second trace adds its input channel and unit. Output, segments and the other recording
  // settings stay those of the first trace, which is why ConvertViveroSeries drops a second trace
  // with another interval, length or LINK channel.
  if (s2 != nullptr) {
    st->NumberChannels = 2;
    st->StimInt230 = s2->AdcChannel;
    st->StimInt374 = s2->AdcChannel;
    Unit(s2->AdcUnit, st->StimUnit2);
  }
  // A data start at segment 0 and time 0 is expressed by having no entry. If either differs, entry
  // 0 holds the data start, and the kinds of the other two entries are set to 0.
  if (ps->DataStartSegment == 0 && ps->DataStartTime == 0) {
    st->NumberTriggers = 0;
  } else {
    st->NumberTriggers = 1;
    StimV8::StimV8Trigger& entry = st->Triggers[0];
    entry.Segment = LongMath::ToInt16Sat(ps->DataStartSegment);
    entry.Time = ps->DataStartTime;
    entry.TriggerReal2 = ps->SampleInterval;
    entry.TriggerReal3 = 5.0;
    entry.TriggerByte1 = DataStartKind;
    entry.TriggerByte2 = 0;
    st->StimInt400 = 1;
    st->Triggers[1].TriggerByte1 = st->Triggers[2].TriggerByte1 = 0;
  }
  return true;
}

// ---- data-tree records ----

namespace {

// A mask, not a bit number: it selects bit 1 of DataKind. Bit 0 of the same word holds the byte
// order of the samples.
constexpr uint16_t LeakBit = 2;

bool IsLeak(const TraceRecord* trace) { return (trace->DataKind & LeakBit) != 0; }

// A present text into a version-8 text of N characters (cut, zero-padded).
// The version-8 texts of 14 characters (names, labels, the version) hold at
// most 13 characters and their end; the units and the comments are filled
// whole.
template <size_t M, size_t N>
void Text(const char (&text)[M], char (&old)[N]) {
  // "BackgroundNoise" in a 14-character text becomes "BackgroundNoi" and a zero. A text of another
  // size may end without a zero, so its readers have to go by its length. The test against M stops
  // at the end of a source that fills its array.
  constexpr size_t keep = N == 14 ? 13 : N;
  std::memset(old, 0, N);
  for (size_t i = 0; i < keep && i < M && text[i] != 0; ++i) old[i] = text[i];
}

bool NameIs(const char (&name)[32], const char* text) { return std::strncmp(name, text, 32) == 0; }

}  // namespace

// Goes by the TraceCount stored in the trace, not by its place in the sweep; if two traces carry
// the same count, the earlier one wins. A null sweep gives null.
TraceRecord* TraceOfCount(const SweepRecord* sweep, int32_t count) {
  for (int32_t t = 1; sweep != nullptr && t <= Tree::Entries(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
    if (trace->TraceCount == count) return trace;
  }
  return nullptr;
}

TraceRecord* SecondTrace(const SweepRecord* sweep) {
  if (Setup::Settings.ExpTrace2 == 0) return nullptr;
  TraceRecord* t2 = TraceOfCount(sweep, Setup::Settings.ExpTrace2);
  return t2 != nullptr && !IsLeak(t2) ? t2 : nullptr;
}

bool ConvertViveroRoot(const ViveroRootRecord* root, Tree::TreeDescriptor* v8Tree, ViveroV8::ViveroV8Root*& made) {
  made = static_cast<ViveroV8::ViveroV8Root*>(Tree::Create(v8Tree, nullptr));
  if (made == nullptr || root == nullptr) return Fail("could not create root");
  *made = ViveroV8::ViveroV8Root{};
  made->Version = 8;
  Text(root->VersionName, made->VersionName);
  Text(root->ExtraText, made->ExtraText);
  Text(root->RootText, made->RootText);
  made->StartTime = root->StartTime;
  return true;
}

bool ConvertViveroGroup(const GroupRecord* group, Tree::TreeDescriptor* v8Tree, ViveroV8::ViveroV8Root* parent,
                        ViveroV8::ViveroV8Group*& made) {
  made = static_cast<ViveroV8::ViveroV8Group*>(Tree::Create(v8Tree, parent));
  if (made == nullptr) return false;
  *made = ViveroV8::ViveroV8Group{};
  Text(group->Label, made->Label);
  Text(group->GroupText, made->GroupText);
  made->ExpNumber = group->ExpNumber;
  return true;
}

bool ConvertViveroSeries(SeriesRecord* series, Tree::TreeDescriptor* v8Tree, ViveroV8::ViveroV8Group* parent,
                         Tree::TreeDescriptor* v8StimTree, StimV8::StimV8Root* v8StimRoot,
                         ViveroV8::ViveroV8Series*& made, int32_t& stimulation, bool& withSecond) {
  made = nullptr;
  withSecond = false;
  // The first sweep stands for the whole series: its traces supply the series values, and its
  // stimulus index picks the stimulation. A series without sweeps is refused before a record is
  // made.
  auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
  if (first == nullptr) return false;
  TraceRecord* t1 = TraceOfCount(first, Setup::Settings.ExpTrace1);
  if (t1 == nullptr) return Fail("could not get selected first trace");
  TraceRecord* t2 = SecondTrace(first);
  if (t2 != nullptr) {
    // One version-8 stimulation has to describe both traces, so they must agree in interval,
    // length and output channel. The first difference found is reported, and the export goes on
    // with one trace instead of failing.
    const char* mismatch = t2->XInterval != t1->XInterval     ? "the 2. trace differs in its X-interval"
                           : t2->DataPoints != t1->DataPoints ? "the 2. trace differs in its number of data points"
                           : t2->DAChannel != t1->DAChannel   ? "the 2. trace must have the same LINK channel"
                                                              : nullptr;
    if (mismatch != nullptr) {
      Report(Strings::CStr::Z(mismatch));
      t2 = nullptr;
    }
  }
  made = static_cast<ViveroV8::ViveroV8Series*>(Tree::Create(v8Tree, parent));
  if (made == nullptr) return false;
  *made = ViveroV8::ViveroV8Series{};
  TreeHandle& h = StimBase::State.DataFile;
  // The stimulation is looked up in the stimulus tree of the open experiment, so the series has to
  // belong to that experiment; a series from elsewhere would be paired with whatever stands at
  // that index.
  auto* ps = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, first->StimIndex));
  const ChannelRecord* channel = ps != nullptr ? StimDecode::GetTraceDASource(t1, ps) : nullptr;
  if (channel == nullptr) return Fail("could not get LINK channel");
  ViveroV8::ViveroV8Series& se = *made;
  se.Time = series->Time;
  se.SeriesReal8 = t1->Bandwidth;
  se.SeriesHold2 = t1->CellPotential;
  se.SeriesReal32 = t1->PipetteResistance;
  se.SeriesReal40 = t1->SealResistance;
  se.SeriesReal56 = first->Temperature;
  // Entries 2 and 3 have fixed places in the old form and are taken just when their names match
  // exactly. Entries 0 and 1 go out below under their own names and units.
  if (NameIs(series->AuxParams[2].Name, "BackgroundNoise")) se.BackgroundNoise = series->AuxValues[2];
  if (NameIs(series->AuxParams[3].Name, "PipettePressure")) se.PipettePressure = series->AuxValues[3];
  Text(series->AuxParams[0].Name, se.UserName1);
  Text(series->AuxParams[0].Unit, se.UserUnit1);
  se.UserValue1 = series->AuxValues[0];
  Text(series->AuxParams[1].Name, se.UserName2);
  Text(series->AuxParams[1].Unit, se.UserUnit2);
  se.UserValue2 = series->AuxValues[1];
  se.RecordingMode = t1->RecordingMode;
  // Recording modes 0 and 1 turn the sign of the holding value: -0.07 becomes 0.07 there, and
  // stays -0.07 in mode 2 and above.
  se.VHold = se.RecordingMode > 1 ? channel->Holding : -channel->Holding;
  Text(series->Comment, se.Comment);
  se.SeriesInt306 = t1->IntSolution;
  se.SeriesInt310 = t1->ExtSolution;
  se.SeriesReals326[4] = first->Timer;
  se.SeriesByte121 = 0;
  Unit(t1->YUnit, se.Unit1);
  if (t2 != nullptr) Unit(t2->YUnit, se.Unit2);
  se.LockInReals[0] = series->LockInParams.IntPhase;
  se.LockInReals[1] = series->LockInParams.IntAttenuation;
  se.LockInReals[2] = series->LockInParams.PLPhase;
  se.LockInReals[3] = series->LockInParams.PLFactorD;
  se.LockInReals[4] = series->LockInParams.PLFactorF;
  se.LockInByte1 = series->LockInParams.MeasuredValid ? 1 : 0;
  se.SeriesReals326[3] = first->SweepReal;
  std::memcpy(se.SeriesBytes318, se.Unit1, 2);
  std::memcpy(se.SeriesBytes322, se.Unit2, 2);
  se.AmplState = series->AmplState;
  StimV8Stimulation* st = nullptr;
  if (!ConvertStimStimulation(v8StimTree, v8StimRoot, t1, t2, ps, st)) return false;
  // This number ties the two trees together: the caller passes it to ConvertViveroSweep for the
  // sweeps of this series.
  stimulation = Tree::GetEntry(st);
  withSecond = t2 != nullptr;
  return true;
}

// The trace and its format are checked before the record is created, so a refused sweep leaves
// nothing in the tree. A leak trace is turned down without a message, the other refusals above the
// creation with one. Formats 0 and 2 are accepted.
bool ConvertViveroSweep(SweepRecord* sweep, int32_t stimulation, Tree::TreeDescriptor* v8Tree,
                        ViveroV8::ViveroV8Series* parent, ViveroV8::ViveroV8Sweep*& made) {
  made = nullptr;
  TraceRecord* t = TraceOfCount(sweep, Setup::Settings.ExpTrace1);
  if (t == nullptr) return Fail("could not get selected trace");
  if (IsLeak(t)) return false;
  switch (t->DataFormat) {
    case 0:
    case 2: break;
    case 1: return Fail("Dataformat \"int32\" is not supported in v8.60!");
    case 3: return Fail("Dataformat \"real64\" is not supported in v8.60!");
    default: return Fail("unknown data format");
  }
  made = static_cast<ViveroV8::ViveroV8Sweep*>(Tree::Create(v8Tree, parent));
  if (made == nullptr) return false;
  *made = ViveroV8::ViveroV8Sweep{};
  ViveroV8::ViveroV8Sweep& sw = *made;
  sw.Time = sweep->Time;
  sw.StimIndex = stimulation;
  sw.SweepCount = sweep->SweepCount;
  sw.SweepInt16 = t->AverageCount;
  Text(sweep->Label, sw.Label);
  sw.DataFactor1 = t->DataFactor;
  sw.TraceParams[0] = t->CSlow;
  sw.TraceParams[1] = t->GSeries;
  sw.TraceParams[2] = t->RsValue;
  sw.TraceParams[3] = t->MConductance;
  sw.TraceParams[4] = t->ZeroOffset;
  sw.DataPoints = t->DataPoints;
  // 73 is 64 + 8 + 1, so bit 4 is free for the byte order, and a little-endian machine writes 89.
  // The bit tells this machine's order, not the order bit in the trace's DataKind.
  sw.SweepFlags = static_cast<uint16_t>(73 | (SysLib::IsLittleEndian() ? 16 : 0));
  sw.SweepByte174 = t->DataFormat;
  sw.SweepReal176 = sweep->Timer;
  sw.SweepReal200 = sweep->UserValues[0];
  sw.SweepReal208 = sweep->UserValues[1];
  // For this program kind the value belongs to the series record, so each converted sweep
  // overwrites what ConvertViveroSeries or the sweep before put there, and the last one stays.
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
    static_cast<ViveroV8::ViveroV8Series*>(parent)->PipettePressure = t->SealResistance;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module which comes back here during its own
  // initialization returns at once.
  done = true;
  Stim::ModuleInit();
  StimV8::ModuleInit();
  StimDecode::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace Convert9to8
