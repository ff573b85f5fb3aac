#include "files/Convert9to8.h"

#include <cmath>
#include <cstring>

#include "base/LongMath.h"
#include "records/StimDecode.h"
#include "standins/LockIn.h"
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

void AlertLine(Strings::CStr message) { TermIO::WriteAlertLine(message); }

bool Fail(const char* message) {
  Report(Strings::CStr::Z(message));
  return false;
}

// A present unit into a version-8 unit of 2 characters.
void Unit(const char (&unit)[8], char (&old)[2]) {
  old[0] = unit[0];
  old[1] = unit[0] != 0 ? unit[1] : 0;
}

StimV8Segment* AppendSegment(Tree::TreeDescriptor* v8Tree, StimV8Stimulation* st) {
  auto* sg = static_cast<StimV8Segment*>(Tree::Create(v8Tree, st));
  if (sg != nullptr) *sg = StimV8Segment{};
  return sg;
}

bool ConvertStimSegment(Tree::TreeDescriptor* v8Tree, StimV8Stimulation* st, const StimulationRecord* ps,
                        const StimSegmentRecord* ss) {
  if (ss == nullptr) return Fail("could not get stimulation segment");
  const bool firstSegment = Tree::GetEntry(ss) == 1;
  const bool longContinuous =
      firstSegment && ss->SegmentClass == Stim::Continuous && st->SampleInterval > 0 &&
      LongMath::ToInt64Sat(ss->Duration / st->SampleInterval) > MaxFirstContinuous;
  if (longContinuous) {
    // The version-8 form starts no sequence with so long a continuous
    // segment: an empty constant segment goes first.
    StimV8Segment* lead = AppendSegment(v8Tree, st);
    if (lead == nullptr) return Fail("could not create stimulation segment");
  }
  StimV8Segment* sg = AppendSegment(v8Tree, st);
  if (sg == nullptr) return Fail("could not create stimulation segment");
  switch (ss->SegmentClass) {
    case Stim::Constant: sg->SegmentClass = ss->StoreKind == Stim::Stored ? 0 : 2; break;
    case Stim::Ramp: sg->SegmentClass = 1; break;
    case Stim::Continuous:
      if (firstSegment && !longContinuous) {
        sg->SegmentClass = 0;  // short enough to be sampled as a constant segment
      } else {
        sg->SegmentClass = 3;
        st->StimBool224 = true;
      }
      break;
    case Stim::Sine: sg->SegmentClass = 4; break;
    case Stim::Square: sg->SegmentClass = 5; break;
    default: sg->SegmentClass = 0; break;
  }
  sg->UseHolding = ss->VoltageSource == 1;
  sg->DeltaTIncrement = ps->UseScanRates ? ss->ScanRate : ss->DeltaTIncrement;
  sg->Voltage = ss->Voltage;
  sg->Duration = ss->Duration;
  sg->DeltaVFactor = ss->DeltaVFactor;
  sg->DeltaVIncrement = ss->DeltaVIncrement;
  sg->DeltaTFactor = ss->DeltaTFactor;
  return true;
}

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

ReportProc Report = &AlertLine;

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

uint8_t ConvertIncrement(const ChannelRecord* channel) {
  int32_t chosen = -1;
  for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
    const auto* s = static_cast<const StimSegmentRecord*>(Tree::Get(channel, k));
    int32_t brought = -1;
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
  ConvertIncrementMode(ConvertIncrement(r), st->IncrementMode, st->LogIncrement);
  st->NumberChannels = 1;
  st->StimByte222 = 0;
  st->StimInt212 = StimDecode::MaxSweepPoints(ps);
  st->StimInt216 =
      ps->SampleInterval > 0 ? LongMath::ToInt32Sat(std::round(StimDecode::PageWidth(ps) / ps->SampleInterval)) : 0;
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
  if (LockIn::IsLockInStimulus(r)) st->StimFlags |= 0x0002;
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
  if (s2 != nullptr) {
    st->NumberChannels = 2;
    st->StimInt230 = s2->AdcChannel;
    st->StimInt374 = s2->AdcChannel;
    Unit(s2->AdcUnit, st->StimUnit2);
  }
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

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  StimV8::ModuleInit();
  StimDecode::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace Convert9to8
