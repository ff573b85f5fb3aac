// StimRun: see StimRun.h.
#include "acquisition/sweeps/StimRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Decode.h"
#include "base/LogUtil.h"
#include "base/RealTime.h"
#include "numerics/equations/TraceMath.h"
#include "records/Digitizer.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "amplifier/control/Amplifier.h"
#include "stimulus/CheckStim.h"
#include "hooks/ChirpCalls.h"
#include "acquisition/sweeps/Continuous.h"
#include "hooks/RunControl.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "acquisition/sweeps/GapFree.h"
#include "hooks/LockInCalls.h"
#include "hooks/OnlineCalls.h"
#include "stimulus/PgfBase.h"
#include "hooks/PhotometryCalls.h"
#include "lab/probes/ProbeSelector.h"
#include "protocols/ProtMacros.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "hooks/MethodCalls.h"
#include "hooks/ReplayRoute.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace StimRun {

// Prepares one sweep for acquisition: the stimulation is copied into the experiment's stimulus
// tree with its parameters replaced by values, series, sweep and trace records are added to the
// data tree, and the DAC tables are generated. SetupSweep calls DoSetupSweep, which runs
// SetupSeries first when a new series begins. The steps pass their results on through AqDescr,
// where SourceStim is the sequence handed in and Stim its copy. A step that refuses returns false
// without undoing earlier work; SetupSweep then calls GiveBackSetUp and after it DropRefusedSweep.
AqDescrRecord AqDescr{};
bool AqRunning = false;

namespace {

// The Control window's comment that the running series' set-up took into
// the series and cleared from the window ("ClearComment").
char takenComment[sizeof(StimBase::StateRecord::Comment)] = {};

}  // namespace

// With giveBack false the kept text is just forgotten. With true it returns to the window only
// while the window's comment is empty, so a text entered meanwhile wins. The kept text is emptied
// either way, so a second call changes nothing.
void SettleTakenComment(bool giveBack) {
  if (giveBack && takenComment[0] != 0 && StimBase::State.Comment[0] == 0) {
    Strings::Assign(StimBase::State.Comment, takenComment);
    RunControl::UpdateComment();
  }
  takenComment[0] = 0;
}

// Repeat counts of 0 and 1 both mean no repetition; InitAqDescr starts ProbeSweepRepeats at 0.
bool IsTemplateSeries() { return AqDescr.ProbeSweepRepeats > 1 || AqDescr.ProbeSeriesRepeats > 1; }

// Puts the descriptor into the state without a series. Pointers are dropped, not freed, because
// the records belong to the trees. The lock-in and chirp flags and the switch channel and segment
// are left alone here; SetupSeries clears them for each new series.
void InitAqDescr() {
  AqDescrRecord& d = AqDescr;
  d.NextSweepTime = 0.0;
  d.DovurStart = 0.0;
  d.StimulusEnd = 0.0;
  d.StimulusDuration = 0.0;
  d.SimulatedStart = 0.0;
  d.SourceStim = nullptr;
  d.Stim = nullptr;
  d.Group = nullptr;
  d.Series = nullptr;
  d.Sweep = nullptr;
  d.SweepNumber = 0;
  d.LeakIndex = 0;
  // One is the neutral value; SetupSeries replaces it with the running average chosen in
  // RunControl.
  d.RunningAverage = 1;
  d.MainPoints = 0;
  d.LeakPoints = 0;
  d.DovurPoints = 0;
  d.SamplesRead = 0;
  d.SweepComplete = false;
  d.TimedNextSweep = false;
  d.ProtocolState = 0;
  d.WaitingForNextSweep = false;
  d.WaitForTrigger = false;
  d.StoreSeries = false;
  d.RegularSeries = false;
  d.Simulated = false;
  d.DovurKind = NoDovur;
  d.SlowMode = false;
  d.ImmediateMode = false;
  d.ReadTimeout = false;
  d.ProbeSweepRepeat = 1;
  d.ProbeSweepRepeats = 0;
  d.ProbeTemplate = false;
  d.MethodNumber = 0;
  for (TraceRecord*& trace : d.ChannelTraces) trace = nullptr;
  for (int32_t i = 0; i < ListEntries; ++i) {
    d.DacBuffers[i] = nullptr;
    d.AdcBuffers[i] = nullptr;
    d.DacHolding[i] = 0;
  }
}

namespace {

// Limits both the trace counts given out by ComputeTraceID and the number of trace positions in a
// sweep.
constexpr int32_t MaxTraces = 32;

// The trace counts of each channel's main and leak trace (by position 1..32).
struct TraceCounts {
  // Indexed by channel position from 1, so entry 0 stays unused. A value of 0 means that no count
  // has been given yet, which ComputeTraceID relies on to find the channels still to be served.
  int16_t main[MaxChannels + 1];
  // The count of the channel's leak trace. With LeakStoreMode 2 the single leak k has this count
  // plus k. It stays 0 for a channel whose leaks are not stored, and AppendTrace then picks a
  // count itself.
  int16_t leak[MaxChannels + 1];
};

void StopAlert(Strings::CStr message) {
  TermIO::WriteAlertLine(message);
  Alert::OK(message);
}

TreeDefs::TreeHandle& Data() { return StimBase::State.DataFile; }

ChannelRecord* ChannelAt(StimulationRecord* stimulation, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}

// Other nonzero modes still get a leak trace, but an unstored one from the fourth pass of
// DoSetupSweep.
bool IsLeakStored(const ChannelRecord* c) { return c->LeakStoreMode == 1 || c->LeakStoreMode == 2; }

// The copy of the source stimulation in the experiment's stimulus tree, with
// every pool parameter and changeable holding replaced by its value now.
bool CopyStim(StimulationRecord* source, StimulationRecord*& copy) {
  copy = nullptr;
  Tree::TreeDescriptor* tree = Data().StimTree;
  void* root = Data().StimRoot;
  // The copy becomes the last child of the root: with 4 stimulations present it goes to position 5
  // and is fetched from there. DoSetupSweep depends on this when it takes the number of entries as
  // the sweep's StimIndex.
  const int32_t position = Tree::Entries(root) + 1;
  if (tree == nullptr || root == nullptr || !Tree::Copy(tree, source, root, position)) {
    StopAlert("Allocation of sequence in StimTree failed");
    return false;
  }
  copy = static_cast<StimulationRecord*>(Tree::Get(root, position));
  if (copy == nullptr) {
    StopAlert("No Stimulation added");
    return false;
  }
  const int32_t channels = Tree::Entries(copy);
  for (int32_t n = 1; n <= channels; ++n) {
    ChannelRecord* c = ChannelAt(copy, n);
    // The lock-in and chirp amplitudes keep the parameter values they refer to.
    struct {
      double* value;
      uint8_t* source;
    } options[] = {{&c->SineAmplitude, &c->SineAmplSource},
                   {&c->SquareNegAmplitude, &c->SquareNegSource},
                   {&c->SquarePosAmplitude, &c->SquarePosSource},
                   {&c->ChirpAmplitude, &c->ChirpAmplSource}};
    for (auto& o : options) {
      // Sources 0 and 1 are left as they are. A replaced source is set to 0, so later changes of
      // the parameter no longer reach the copy.
      if (*o.source > 1) {
        PgfBase::SubstituteParameter(*o.value, *o.source);
        *o.source = 0;
      }
    }
    const int32_t segments = Tree::Entries(c);
    for (int32_t k = 1; k <= segments; ++k) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(c, k));
      // Source 1 refers to the channel's holding and normally stays a reference. With scan rates
      // the holding is written in as a plain voltage first, and the duration is computed after
      // that because SegmentDuration works on the segment as it then stands. A wavelength channel
      // takes the photometry resting value instead, even if the holding was just filled in.
      if (seg->VoltageSource == 1) {
        if (copy->UseScanRates) {
          seg->Voltage = c->Holding;
          seg->VoltageSource = 0;
          seg->Duration = StimDecode::SegmentDuration(1, copy, c, seg);
        }
        if ((c->StimToDacFlags & StimGen::UseForWavelength) != 0) {
          seg->Voltage = PhotometryCalls::GetResting();
          seg->VoltageSource = 0;
        }
      } else if (seg->VoltageSource >= 2) {
        // In a probe-expanded stimulation each probe has its own parameter set, counted from 0:
        // trace ID 5 reads set 4. An ID outside 1..32 has no set, and the segment then gets 0.0
        // instead of a lookup.
        int32_t set = 0;
        bool valid = true;
        if (copy->HtExpanded) {
          const int32_t probe = ProbeSelector::GetTraceID(copy, c, 1);
          valid = probe >= 1 && probe <= 32;
          set = probe - 1;
        }
        seg->Voltage = valid ? StimDecode::VoltageParameter(seg->Voltage, seg->VoltageSource, set) : 0.0;
        seg->VoltageSource = 0;
      }
      if (seg->DurationSource >= 2) {
        StimDecode::DurationParameter(seg->Duration, seg->DurationSource);
        seg->DurationSource = 0;
      }
    }
  }
  return true;
}

// Gives out trace counts in three rounds: counts fixed by build instructions, then the lowest free
// numbers for the other recorded channels, then the leak traces above the highest count used. With
// three recorded channels and a fixed count 3 on channel 2, channels 1 and 3 get 1 and 2, and the
// first leak trace is proposed as 4.
bool ComputeTraceID(TraceCounts& counts) {
  StimulationRecord* stim = AqDescr.Stim;
  counts = TraceCounts{};
  int32_t highest = 0;
  const int32_t channels = std::min(Tree::Entries(stim), MaxChannels);
  auto recorded = [](const ChannelRecord* c) { return c->AdcKind >= 1 && c->AdcKind <= 4; };
  for (int32_t i = 1; i <= channels; ++i) {
    ChannelRecord* c = ChannelAt(stim, i);
    if (!recorded(c)) continue;
    char message[128] = {};
    // An unreadable instruction is reported but does not refuse the series. If the ID is still
    // zero or negative after the probe selector has seen it, the channel waits for the next loop.
    int32_t id = TraceMath::GetTraceID(c->BuildInstruction, message);
    if (message[0] != 0) TermIO::WriteAlertLine(message);
    id = ProbeSelector::GetTraceID(stim, c, id);
    if (id <= 0) continue;
    if (id > MaxTraces) {
      StopAlert("TraceCount value in build instruction too large!");
      return false;
    }
    // The channel's own entry is still 0 here and id is positive, so a channel cannot collide with
    // itself.
    for (int32_t j = 1; j <= channels; ++j) {
      if (counts.main[j] == id) {
        StopAlert("Duplicated TraceCount definition in build instruction!");
        return false;
      }
    }
    counts.main[i] = static_cast<int16_t>(id);
    highest = std::max(highest, id);
  }
  for (int32_t i = 1; i <= channels; ++i) {
    if (!recorded(ChannelAt(stim, i)) || counts.main[i] != 0) continue;
    int32_t free = 0;
    // The fixed counts must all be entered before this search, or a free number given to an early
    // channel could be claimed by a later build instruction.
    for (int32_t t = 1; t <= MaxTraces && free == 0; ++t) {
      bool used = false;
      for (int32_t j = 1; j <= channels; ++j) used = used || counts.main[j] == t;
      if (!used) free = t;
    }
    // Returns without a message because DoSetupSweep raises one alert for each failure of this
    // function.
    if (free == 0) return false;
    counts.main[i] = static_cast<int16_t>(free);
    highest = std::max(highest, free);
  }
  // Each leak trace follows the counts used so far; the single leaks of a
  // channel that stores each leak take the counts right behind its leak
  // trace, so no later trace gets one of them.
  const int32_t leaks = std::max(stim->NumberLeaks, 0);
  for (int32_t i = 1; i <= channels; ++i) {
    ChannelRecord* c = ChannelAt(stim, i);
    if (c->AdcKind != 1 || !IsLeakStored(c)) continue;
    // If highest is 3, the selector is offered 4. Should it keep that number, a channel in mode 2
    // with 4 leaks has its leak trace at 4 and single leaks at 5 to 8, and the next channel is
    // offered 9.
    highest = ProbeSelector::GetTraceIDLeak(stim, c, highest + 1);
    const int32_t leakCount = highest;
    if (c->LeakStoreMode == 2) highest += leaks;
    if (highest > MaxTraces) {
      StopAlert("TraceCount for Leak Trace too large!");
      return false;
    }
    counts.leak[i] = static_cast<int16_t>(leakCount);
  }
  return true;
}

// A leading # marks the label of a series, sweep or trace that is not stored.
void InsertHash(Strings::Str label) { Strings::Insert(label, "#", 0); }

// Fills the trace record at the given position of the sweep, adding one if the position is still
// empty. A traceCount of 0 leaves the choice of the count to this function or to AddTrace. The out
// parameter is cleared first, so a refusal before the record is fetched or added leaves it null.
bool AppendTrace(SeriesRecord* series, SweepRecord* sweep, StimulationRecord* source, ChannelRecord* channel,
                 int32_t traceCount, double dataDelay, TraceRecord*& trace, int32_t position, bool store, bool isLeak) {
  trace = nullptr;
  if (channel == nullptr) return false;
  StimulationRecord* stim = AqDescr.Stim;
  ChannelRecord* da = StimDecode::GetChannelDASource(channel, stim);
  if (da == nullptr) {
    TermIO::WriteAlertLine("AppendTrace - linked channel not found.");
    return false;
  }
  if (LockInCalls::IsLockInChannel(channel)) {
    // The option is looked up on the channel that drives the output, since the recording channel
    // may be linked to another one.
    if (!LockInCalls::IsLockInStimulus(da)) {
      TermIO::WriteAlertLine("Cannot generate LockIn Trace: \"Use for LockIn\" not activated.");
      return false;
    }
  } else if (ChirpCalls::IsChirpChannel(channel) && (da->StimToDacFlags & (1u << 6)) == 0) {
    TermIO::WriteAlertLine("Cannot generate Spectroscopy Trace: not a \"Spectroscopy Chirp\" channel.");
    return false;
  }
  trace = static_cast<TraceRecord*>(Tree::Get(sweep, position));
  if (trace == nullptr) {
    if (!TreeTools::AddTrace(Data().ViveroTree, sweep, trace, traceCount)) return false;
  } else {
    // A reused record gets the count a new one would get: without a count
    // of its own, the one after the highest of the traces before it (so the
    // leak links of a sweep record used again stay as in its first sweep).
    if (traceCount <= 0) {
      for (int32_t i = 1; i < position; ++i) {
        traceCount = std::max(traceCount, static_cast<TraceRecord*>(Tree::Get(sweep, i))->TraceID);
      }
      traceCount = std::max(traceCount, 0) + 1;
    }
    TreeTools::InitializeTrace(trace, traceCount);
  }
  Tree::SetStore(trace, store);
  Strings::Assign(trace->YUnit, channel->AdcUnit);
  trace->DataFormat = (channel->CompressionMode & 1u) != 0 ? 2 : 0;
  if (!isLeak) {
    // The first flag wins if both are set, and a leak trace receives neither bit.
    if (channel->WorkBytes[4] != 0) {
      trace->DataKind |= 1u << 3;
    } else if (channel->WorkBytes[5] != 0) {
      trace->DataKind |= 1u << 4;
    }
  }
  trace->SourceKind = static_cast<char>(channel->AdcKind);
  trace->SourceNumber = channel->AdcChannel;
  trace->DAChannel = channel->LinkedChannel;
  trace->SourceChannel = Tree::GetEntry(channel);
  trace->RecordedChannel = trace->SourceChannel;
  trace->YOffset = 0.0;
  trace->XStart = dataDelay;
  // A compressed channel has fewer points further apart: 50 us sampling with factor 4 gives 200
  // us. Factors below 1 count as 1.
  trace->XInterval = stim->SampleInterval * std::max(channel->CompressionFactor, 1);
  const int32_t adc = channel->AdcChannel;
  switch (channel->AdcKind) {
    case 1: {
      trace->YRange = Amplifier::GetYRange(adc);
      // Later sweeps take the range from the trace at the same position of the first sweep, so a
      // gain change during the series does not alter it. A sweep record that is used again is
      // itself the first sweep and keeps the range just read.
      if (AqDescr.SweepNumber > 1) {
        auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
        auto* same = first == nullptr || first == sweep ? nullptr : static_cast<TraceRecord*>(Tree::Get(first, position));
        if (same != nullptr) trace->YRange = same->YRange;
      }
      // The clamped code only protects the index into the volts table; the label and the choice of
      // the factor use the unclamped number.
      const int32_t code = std::clamp<int32_t>(adc, 0, VrlBase::kAdcCodes - 1);
      if (adc >= 0 && adc < 16) {
        trace->DataFactor = std::fabs(Digitizer::IO.Adc[adc].Factor / VrlBase::AdcUnitsPerVolt[code]);
        Strings::Assign(trace->Label, Digitizer::IO.Adc[adc].Name);
      } else {
        trace->DataFactor = 1.0 / VrlBase::AdcUnitsPerVolt[code];
        if (adc == 18) {
          Strings::Assign(trace->Label, "MuxAdc");
        } else if (adc == 21) {
          Strings::Assign(trace->Label, "MuxAdc2");
        } else {
          Strings::Assign(trace->Label, "Adc-");
          Decode::Integer(adc, trace->Label, 0);
        }
      }
      trace->IntDataOffset = 0.0;
      Amplifier::HardLeakComp_GetDataScaler(&AqDescr, trace, isLeak);
      // This comes after the leak compensation's scaler so that these formats end with unit
      // scaling, whatever was computed before.
      if (trace->DataFormat == 2 || trace->DataFormat == 3) {
        trace->DataFactor = 1.0;
        trace->IntDataOffset = 0.0;
      }
      break;
    }
    default:
      trace->DataFactor = 1.0;
      trace->IntDataOffset = 0.0;
      trace->YRange = 1.024;
      if (channel->AdcKind == 4) {
        trace->DataKind |= 1u << 2;
        if (LockInCalls::IsLockInChannel(channel)) {
          LockInCalls::FillTraceFields(trace);
        } else if (ChirpCalls::IsChirpChannel(channel)) {
          ChirpCalls::FillTraceFields(series, trace, source);
        } else {
          MethodCalls::SqVoltammetry::FillTraceFields(trace, source);
        }
      } else if (channel->AdcKind == 3) {
        trace->YRange = adc >= 0 && adc < 15 ? static_cast<double>(1 << adc) : 32768.0;
        Strings::Assign(trace->Label, "Dig-");
        Decode::Integer(adc, trace->Label, 0);
      } else if (channel->AdcKind == 2) {
        trace->YRange = 32768.0;
        Strings::Assign(trace->Label, "Digital");
      } else {
        Strings::Assign(trace->Label, "empty");
      }
      break;
  }
  Amplifier::GetDataFactor(trace);
  char message[128] = {};
  // Emptying the message after it is written keeps one check's text from being reported again
  // after the next. None of these reports refuses the trace.
  auto report = [&message] {
    if (message[0] != 0) TermIO::WriteAlertLine(message);
    message[0] = 0;
  };
  // A text these cannot read is said through `message` (report).
  (void)TraceMath::GetYRange(trace, channel->BuildInstruction, message);
  report();
  TraceMath::GetNoCont(trace, channel->BuildInstruction);
  (void)TraceMath::GetName(trace, channel->BuildInstruction, message);  // said through `message`
  report();
  (void)TraceMath::IsParametric(trace, channel->BuildInstruction, message);  // said through `message`
  report();
  PhotometryCalls::FillTraceFields(series, sweep, trace, source, channel);
  // The mark goes in after the name and photometry steps, which receive the trace and could still
  // change its label.
  if (!store) InsertHash(trace->Label);
  return true;
}

// Adds one leak trace and links it with its main trace. Kind 1 is the stored leak trace, kind 2
// the single leak k and kind 3 an unstored leak trace. The main trace must already be in
// ChannelTraces, so the pass that creates it has to run before the pass that calls this.
bool AppendOneLeak(SeriesRecord* series, SweepRecord* sweep, StimulationRecord* source, ChannelRecord* channel,
                   const TraceCounts& counts, int32_t channelPosition, int32_t k, int32_t kind, double dataDelay,
                   int32_t position, bool store) {
  const int32_t traceCount = counts.leak[channelPosition] + (kind == 2 ? k : 0);
  TraceRecord* main = AqDescr.ChannelTraces[channelPosition];
  TraceRecord* leak = nullptr;
  if (main == nullptr ||
      !AppendTrace(series, sweep, source, channel, traceCount, dataDelay, leak, position, store, true)) {
    AqDescr.SourceStim = nullptr;
    return false;
  }
  if (kind == 2) {
    leak->LeakTraces = k;
  } else {
    // The main trace points to its leak trace, not to the single leaks; kinds 1 and 3 are called
    // with k = 1.
    if (k == 1) main->LeakCount = leak->TraceID;
    leak->LeakTraces = 0;
  }
  // Overwritten on each call, so it ends as the highest k: with a leak trace and 4 single leaks
  // the main trace finishes with 4.
  main->LeakTraces = k;
  leak->LeakCount = main->TraceID;
  leak->DataKind |= 1u << 1;
  // Replaces the label made by AppendTrace, including its mark, so the # has to be written again.
  // For main trace 2 the leak trace becomes Leak_2, and its third single leak Leak3_2.
  Strings::Assign(leak->Label, Strings::CStr::Z(store ? "Leak_" : "#Leak_"));
  Decode::Integer(main->TraceID, leak->Label, 0);
  if (kind == 2) {
    Strings::Assign(leak->Label, Strings::CStr::Z(store ? "Leak" : "#Leak"));
    Decode::Integer(k, leak->Label, 0);
    Strings::Concat(leak->Label, "_");
    Decode::Integer(leak->LeakCount, leak->Label, 0);
  }
  return true;
}

// Works on the source sequence until CopyStim and mostly on the copy afterwards, so whatever must
// appear in the recorded stimulation has to be settled before the copy. Failures return at once
// and leave the undoing to SetupSweep. The removed flag reports that records left the tree, so
// that the tree selection is renewed after a refusal; name is cleared once it has become the
// label.
bool SetupSeries(Strings::Str name, bool& removed, bool correctInterval) {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* source = d.SourceStim;
  // Forgets the comment of the series before, so that a refusal of this one cannot bring the old
  // text back.
  takenComment[0] = 0;
  // Whatever refuses the series from here on, the records of the series
  // before are no longer this series' own: the clean-up after a refusal
  // must not reach them.
  d.Group = nullptr;
  d.Series = nullptr;
  d.Stim = nullptr;
  if (!source->Checking) {
    StopAlert("This stimulus template is not valid !");
    return false;
  }
  for (int32_t i = 0; i < ListEntries; ++i) {
    d.DacBuffers[i] = nullptr;
    d.AdcBuffers[i] = nullptr;
  }
  for (TraceRecord*& t : d.ChannelTraces) t = nullptr;
  // an interval that was not realisable is replaced and said in the Notebook
  if (correctInterval) (void)CheckStim::CorrectSampleInterval(source);
  d.Group = nullptr;
  d.Series = nullptr;
  d.Stim = nullptr;
  d.ProtocolState = 0;
  d.WaitingForNextSweep = false;
  d.TimedNextSweep = false;
  d.HasLockIn = false;
  d.HasChirp = false;
  d.SwitchChannel = 0;
  d.SwitchSegment = 0;
  d.RunningAverage = RunControl::RunningAverage;
  if (!ProbeSelector::SetFirstActiveProbe(source, d.ProbeStart, d.ProbeSweepRepeat, d.ProbeSweepRepeats,
                                          d.ProbeSeriesPosition, d.ProbeSeriesRepeats, d.ProbeTemplate)) {
    return false;
  }
  // A template series switches storing on by itself and is refused only if storing is still
  // inactive afterwards.
  if (IsTemplateSeries()) {
    RunControl::ActivateStore();
    if (!FileIO::Storing()) {
      StopAlert("HT-Template: Storing must be active to acquire!");
      return false;
    }
  }
  char message[256] = {};
  if (!TraceMath::SwitchMode(source, d.SwitchChannel, d.SwitchSegment, message)) {
    StopAlert(message);
    return false;
  }
  if (!PhotometryCalls::AdjustStimulus(source, message)) {
    StopAlert(message);
    return false;
  }
  Amplifier::StimRanging(source);
  if (!Amplifier::HardLeakComp_ExpandStim(source)) {
    StopAlert("SetupSeries - error expanding leak compensation stimulus.");
    return false;
  }
  if (!ProbeSelector::ExpandStim(source, d.ProbeTemplate)) {
    StopAlert("SetupSeries - error expanding ProbeSelector stimuli.");
    return false;
  }
  bool lockInStimuli = false;
  bool storedChannels = false;
  // Counted after both expansions, as they may have changed the number of channels in the source.
  const int32_t channels = Tree::Entries(source);
  for (int32_t n = 1; n <= channels; ++n) {
    ChannelRecord* c = ChannelAt(source, n);
    ChannelRecord* da = StimDecode::GetChannelDASource(c, source);
    if (da == nullptr) {
      StopAlert("SetupSeries - linked channel not found.");
      return false;
    }
    // The present holding goes into the output channel of the source before CopyStim runs, so the
    // copy and the scan-rate segments resolved from it start at the level the output really has.
    da->Holding = StimGen::PresentHolding(source, da, d.SweepNumber);
    lockInStimuli = lockInStimuli || LockInCalls::IsLockInStimulus(da);
    if (c->AdcKind != 0) {
      storedChannels = storedChannels || c->DoWrite;
      if (LockInCalls::IsLockInChannel(c)) {
        d.HasLockIn = true;
      } else if (ChirpCalls::IsChirpChannel(c)) {
        d.HasChirp = true;
      }
    }
  }
  // An active data file is not enough: at least one recorded channel must also be marked for
  // writing. Otherwise the series runs as an unstored one, with # labels and a sweep record that
  // is used again.
  d.StoreSeries = storedChannels && FileIO::Storing();
  d.Group = static_cast<GroupRecord*>(Tree::SearchLast(Data().ViveroRoot, 1));
  if (d.Group == nullptr) {
    StopAlert("There is no Group in the Tree !");
    return false;
  }
  // Decided afresh for every series: a series after a slow one runs as
  // ordinary sweeps unless it is slow itself.
  d.SlowMode = StimGen::SlowAcquisition(source, d.Simulated);
  // Checked before a series record is added, so a refusal here leaves no new series behind.
  if (!Qor9n::CheckMode(source)) return false;
  FileIO::RemoveNonStored(d.Group, removed, true);
  if (!TreeTools::AddSeries(Data().ViveroTree, d.Group, d.Series, 0) || d.Series == nullptr) {
    StopAlert("No Series added!");
    return false;
  }
  Strings::Assign(d.Series->Method, d.MethodName);
  d.Series->MethodTag = d.MethodNumber;
  if (!CopyStim(source, d.Stim)) {
    d.SourceStim = nullptr;
    return false;
  }
  LogUtil::WriteToLog("StimRun.SetupSeries -> OnlineDialog.CopyOnlinePlot");
  if (!OnlineCalls::CopyOnlinePlot(d.Stim->AnalName)) {
    StopAlert("Allocation of Analysis-Plot failed");
    d.SourceStim = nullptr;
    return false;
  }
  // Chooses how data are read. If the copy allows a continuous sweep and its sequence can be set
  // up, the sweep is read chunk by chunk. Otherwise, including when SetupSequence declines,
  // buffers for whole sweeps are allocated and the display returns to its first page.
  if (!(TraceMath::AllowContinuous(d.Stim) && Continuous::SetupSequence())) {
    // Slow acquisition takes one point per sample interval into the sweep
    // read chunk by chunk; a sweep read out whole would wait for its points
    // for ever.
    if (d.SlowMode) {
      StopAlert("Slow acquisition needs a continuous sweep: no running average, no leak pulses.");
      return false;
    }
    if (!ContAlloc::AllocateAdcAndTraceBuffers()) return false;
    StimBase::StateRecord& state = StimBase::State;
    // Written as negated equality, so a time that is not a number also counts as different and is
    // replaced.
    const bool differ = !(Setup::Settings.StartTime == state.DisplayStart) ||
                        !(Setup::Settings.EndTime == state.DisplayEnd);
    if (differ) {
      Setup::Settings.StartTime = state.DisplayStart;
      Setup::Settings.EndTime = state.DisplayEnd;
      state.PageNumber = 1.0;
    }
    // The small margin keeps rounding in the page number from triggering a redraw when the first
    // page is already shown.
    if (differ || state.PageNumber > 1.0000001) {
      Display::AbsolutePageNumber();
      state.PageNumber = 1.0;
      Display::UpdatePageNumber();
    }
  } else if (!Continuous::Running()) {
    return false;
  }
  if (StimBase::State.Comment[0] != 0) {
    ProtMacros::InterpretAndAssignComment(StimBase::State.Comment, d.Series->Comment);
    if (Setup::Settings.ClearComment) {
      // Keeps the raw text, not the interpreted version given to the series, so a refused set-up
      // can restore what the user typed.
      Strings::Assign(takenComment, StimBase::State.Comment);
      Strings::Clear(StimBase::State.Comment);
      RunControl::UpdateComment();
    }
  }
  // The label is built from the mark and then the given name or, without one, the stimulation's
  // own name. The given name is cleared, so it labels one series only.
  Strings::Assign(d.Series->Label, Strings::CStr::Z(d.StoreSeries ? "" : "#"));
  if (Strings::Length(name) > 0) {
    Strings::Concat(d.Series->Label, name);
    Strings::Clear(name);
  } else {
    Strings::Concat(d.Series->Label, d.Stim->EntryName);
  }
  Tree::SetStore(d.Series, d.StoreSeries);
  Tree::SetStore(d.Stim, d.StoreSeries);
  d.Series->PageWidth = GetPageWidth(d.Stim);
  d.Series->Time = RealTime::GetTime();
  StimBase::State.RecordingSeries = d.Series;
  d.Series->AmplStateSeries = Qor9n::AddAmplSeries(d.Stim, d.StoreSeries);
  Qor9n::SetFilterFactor(d.Stim);
  // The link is read from the source channel but resolved in the copy, so Verify is given the
  // output channel whose parameters were already replaced. Unrecorded channels and those of kind 4
  // need no check.
  if (lockInStimuli) {
    for (int32_t n = 1; n <= channels; ++n) {
      ChannelRecord* c = ChannelAt(source, n);
      if (c->AdcKind == 0 || c->AdcKind == 4) continue;
      ChannelRecord* da = StimDecode::GetChannelDASource(c, d.Stim);
      if (da != nullptr && LockInCalls::IsLockInStimulus(da) && !LockInCalls::Verify(d.Stim, da, c)) {
        StopAlert("SetupSeries - illegal LockIn parameters.");
        return false;
      }
    }
    LockInCalls::StoreValues(d.Series->AmplStateSeries);
  }
  // In a series repeated over probes only the first position is checked: with 4 repeats, positions
  // 2 to 4 skip this. An empty message means the refusal is passed on without an alert.
  if (d.StoreSeries && Setup::Settings.FileFlush == 2 && !(d.ProbeSeriesRepeats > 1 && d.ProbeSeriesPosition > 1)) {
    char appendMessage[256] = {};
    if (!FileIO::CheckAppend(d.Group, d.Series, appendMessage)) {
      if (appendMessage[0] != 0) {
        char text[300] = "SetupSeries - ";
        Strings::Concat(text, appendMessage);
        StopAlert(text);
      }
      return false;
    }
  }
  if (!GapFree::SetupSeries(message, sizeof(message))) {
    StopAlert(message);
    return false;
  }
  return true;
}

// Prepares one sweep within the current series, or starts the series first. The order matters:
// trace counts, sweep record, DAC tables, then trace records with their links and holdings. Sweep
// numbers below 1 are taken as 1.
bool DoSetupSweep(Strings::Str name, StimulationRecord* stimulation, bool newSeries, int32_t sweepNumber,
                  bool regularSeries, bool correctInterval, bool simulated, bool& removed) {
  AqDescrRecord& d = AqDescr;
  sweepNumber = std::max(sweepNumber, 1);
  d.SourceStim = stimulation;
  d.SweepComplete = false;
  d.SweepNumber = sweepNumber;
  d.RegularSeries = regularSeries;
  d.Simulated = simulated;
  // A new series and a following sweep of a stored series get a sweep
  // record of their own; until it is added, a refusal has no sweep to remove
  // (the one held is a recorded sweep).
  if (newSeries || d.StoreSeries) d.Sweep = nullptr;
  if (stimulation == nullptr) return false;
  if (newSeries && !SetupSeries(name, removed, correctInterval)) return false;
  if (d.SourceStim == nullptr) return false;
  if (d.Group == nullptr) {
    StopAlert("Group of Sweep not defined !");
    return false;
  }
  if (d.Series == nullptr) {
    StopAlert("Series of Sweep not defined !");
    return false;
  }
  if (d.Stim == nullptr) {
    StopAlert("Stim of Sweep not defined !");
    return false;
  }
  if (!newSeries && d.StoreSeries && Tree::GetStore(d.Series)) FileIO::RemoveNonStored(d.Group, removed, false);
  bool regenerate = ProbeSelector::DisableChannels(d.SourceStim, d.Stim, d.ProbeTemplate);
  // No main points means that no sweep has been generated yet, so there are no tables to fall back
  // on.
  if (newSeries || d.MainPoints < 1) regenerate = true;
  // A later sweep of a stored series gets a new record. Otherwise the first record is taken if
  // there is one: sweep 3 of an unstored series overwrites entry 1 and carries number 3, while a
  // new series finds none and adds it.
  const bool reuse = !(!newSeries && d.StoreSeries);
  d.Sweep = reuse ? static_cast<SweepRecord*>(Tree::Get(d.Series, 1)) : nullptr;

  TraceCounts counts{};
  if (!ComputeTraceID(counts)) {
    StopAlert("Error computing TraceCount !");
    return false;
  }
  if (d.Sweep != nullptr) {
    TreeTools::InitializeSweep(d.Sweep, sweepNumber);
  } else if (!TreeTools::AddSweep(Data().ViveroTree, d.Series, d.Sweep, sweepNumber) || d.Sweep == nullptr) {
    StopAlert("No Sweep added");
    return false;
  }
  ProbeSelector::SetSweepLabel(d.SourceStim, d.Sweep, d.ProbeTemplate, d.ProbeStart);
  // The label is used for one sweep and then cleared. The # goes in front afterwards, when the
  // text is complete.
  if (StimBase::State.NextSweepLabel[0] != 0) {
    Strings::Concat(d.Sweep->Label, StimBase::State.NextSweepLabel);
    Strings::Clear(StimBase::State.NextSweepLabel);
  }
  if (!d.StoreSeries) InsertHash(d.Sweep->Label);

  // The gap-free stream is built before the tables because Stimulus is told whether the run is
  // gap-free. Without a need to regenerate, tables that ValidSeq accepts for this sweep are kept.
  if (regenerate && !GapFree::BuildStimulus()) return false;
  if (regenerate || !StimGen::ValidSeq(d.SourceStim, d.SweepNumber)) {
    if (!StimGen::Stimulus(d.SourceStim, d.SweepNumber, d.MainPoints, d.LeakPoints, d.SwitchChannel,
                           d.SwitchSegment, GapFree::IsGapFree())) {
      return false;
    }
  }
  double skipped = 0.0;
  const double dataDelay = StimDecode::DataDelay(d.SweepNumber, d.Stim, skipped);
  d.Sweep->SweepSetUp = true;
  // CopyStim appended this series' stimulation as the last entry, so the number of entries is its
  // position.
  d.Sweep->StimIndex = Tree::Entries(Data().StimRoot);
  d.Sweep->Time = 0.0;
  d.Sweep->Timer = 0.0;

  StimulationRecord* stim = d.Stim;
  const int32_t channels = std::min(Tree::Entries(stim), MaxChannels);
  // The position runs on through the four passes, so traces lie without gaps from 1 upwards. The
  // sweep is refused when a trace requested through next would be number 33.
  int32_t p = 0;
  auto next = [&p]() { return ++p <= MaxTraces; };
  // The passes add written main traces, their stored leaks, unwritten main traces and the
  // remaining leaks, in that order. If channel 1 is written and channel 2 is not, both with
  // LeakStoreMode 1, the positions are main 1, leak 1, main 2, leak 2. Unwritten traces thus come
  // last and do not shift the written ones.
  for (int32_t pass = 1; pass <= 4; ++pass) {
    for (int32_t n = 1; n <= channels; ++n) {
      ChannelRecord* c = ChannelAt(stim, n);
      const bool recorded = c->AdcKind >= 1 && c->AdcKind <= 4;
      if (pass == 1 || pass == 3) {
        if (!recorded || c->DoWrite != (pass == 1)) continue;
        if (!next()) return false;
        TraceRecord* trace = nullptr;
        if (!AppendTrace(d.Series, d.Sweep, d.SourceStim, c, counts.main[n], dataDelay, trace, p,
                         pass == 1 && d.StoreSeries, false)) {
          return false;
        }
        d.ChannelTraces[n] = trace;
      } else if (pass == 2) {
        if (c->AdcKind != 1 || !c->DoWrite || !IsLeakStored(c)) continue;
        if (!next()) return false;
        if (!AppendOneLeak(d.Series, d.Sweep, d.SourceStim, c, counts, n, 1, 1, dataDelay, p, d.StoreSeries)) {
          return false;
        }
        if (c->LeakStoreMode == 2) {
          // Single leaks simply stop at the trace limit and do not refuse the sweep here.
          for (int32_t k = 1; k <= stim->NumberLeaks && p < MaxTraces; ++k) {
            ++p;
            if (!AppendOneLeak(d.Series, d.Sweep, d.SourceStim, c, counts, n, k, 2, dataDelay, p, d.StoreSeries)) {
              return false;
            }
          }
        }
      } else {
        // Pass 2 has already served written channels in modes 1 and 2. What remains is mode 3 of a
        // written channel and any nonzero mode of an unwritten one.
        if (c->AdcKind != 1 || c->LeakStoreMode == 0 || (c->DoWrite && c->LeakStoreMode != 3)) continue;
        if (!next()) return false;
        if (!AppendOneLeak(d.Series, d.Sweep, d.SourceStim, c, counts, n, 1, 3, dataDelay, p, false)) return false;
      }
    }
  }
  // Repeated after the tables are generated, so the copy records the holdings the source has at
  // the end of the first set-up. The smaller count guards against the two having different numbers
  // of channels.
  if (d.SweepNumber < 2) {
    const int32_t both = std::min(Tree::Entries(d.SourceStim), Tree::Entries(stim));
    for (int32_t n = 1; n <= both; ++n) ChannelAt(stim, n)->Holding = ChannelAt(d.SourceStim, n)->Holding;
  }
  for (int32_t i = 0; i < StimGen::Slots; ++i) d.Sweep->Holdings[i] = StimGen::StimHolding[i];
  // The averaging buffers are prepared last, and their success decides whether the sweep is
  // accepted.
  return TraceBuffer::InitAverage(d.RunningAverage, Continuous::Running());
}

}  // namespace

// Prefers the last sweep, at level 3, and falls back to the last group, at level 1, when the tree
// holds no sweep.
void ResetTreeSelection() {
  TreeDefs::TreeHandle& data = StimBase::State.DataFile;
  void* last = Tree::SearchLast(data.ViveroRoot, 3);
  if (last == nullptr) last = Tree::SearchLast(data.ViveroRoot, 1);
  ReplayRoute::NewSelection(last, true);
}

// A page must hold at least one sample interval: with an interval of 2 s and a page of 1 s the
// default width is used instead. Without a stimulation the decoded width is returned unchanged.
double GetPageWidth(StimulationRecord* stimulation) {
  const double width = StimDecode::PageWidth(stimulation);
  if (stimulation != nullptr && stimulation->SampleInterval > width) return StimDecode::DefPageWidth(stimulation);
  return width;
}

// The entry for each sweep. On a refusal the expansions are undone before the records are dropped,
// and the caller gets false with the source sequence restored as far as GiveBackSetUp does it.
bool SetupSweep(Strings::Str name, StimulationRecord* stimulation, bool newSeries, int32_t sweepNumber,
                bool regularSeries, bool correctInterval, bool simulated) {
  AqDescrRecord& d = AqDescr;
  bool removed = false;
  // Wraps the repeat counter: after repeat 3 of 3 a counter of 4 starts again at 1. With no
  // repeats it is brought back to 1 each time.
  if (d.ProbeSweepRepeats < d.ProbeSweepRepeat) d.ProbeSweepRepeat = 1;
  if (DoSetupSweep(name, stimulation, newSeries, sweepNumber, regularSeries, correctInterval, simulated, removed)) {
    return true;
  }
  // The pool sequence given, not SourceStim: a refusal may have cleared that.
  GiveBackSetUp(stimulation);
  DropRefusedSweep(removed);
  return false;
}

// Removes the sweep record of a refused sweep, but only in a stored series; an unstored one keeps
// its record for the next use. The selection is renewed when records were removed here or earlier
// in the set-up, since it may still point to one of them.
void DropRefusedSweep(bool removed) {
  AqDescrRecord& d = AqDescr;
  if (d.Group != nullptr && d.Series != nullptr && d.StoreSeries) {
    removed = true;
    // Passed as a separate variable because the call may clear it when the stimulus copy goes too;
    // only then is the descriptor's pointer dropped.
    void* stimEntry = d.Stim;
    // The series left empty goes with its stimulus copy; the group stays
    // (it may be one just begun for a new cell, where the next series goes).
    // Fails only without group or series, both checked above.
    (void)FileIO::RemoveSweep(Data().ViveroRoot, d.Group, d.Series, d.Sweep, stimEntry, true);
    if (stimEntry == nullptr) d.Stim = nullptr;
    d.Sweep = nullptr;
    // A series that keeps its earlier sweeps counts them.
    if (d.Series != nullptr) d.Series->NumberSweeps = Tree::Entries(d.Series);
  }
  d.SourceStim = nullptr;
  if (removed) ResetTreeSelection();
}

// Runs after each refusal, whichever step failed and also for a later sweep, so it can be reached
// before anything was expanded. The source is null if SetupSweep was given no stimulation.
void GiveBackSetUp(StimulationRecord* source) {
  AqDescrRecord& d = AqDescr;
  // In the reverse order of the set-up: the probe selector expanded the
  // sequence after the leak compensation did.
  ProbeSelector::CollapseStimSeq(source, d.ProbeTemplate, false);
  Amplifier::HardLeakComp_UndoExpand();
  // A gap-free stream built before the refusal ends with the series: the
  // next series must not be answered from it, and the sweeps' after-stimulus
  // points come back.
  GapFree::EndOfSeries();
  // So does a chunk-wise acquisition: the oscilloscope's scanning, cursors
  // and "Auto Ser" are free again.
  Continuous::FinishedSequence();
  // A series refused in its first sweep goes without a recorded sweep: the
  // comment its set-up took from the Control window goes back there, for
  // the next series.
  SettleTakenComment(AqDescr.SweepNumber <= 1);
}

// ModuleInit comes first so that the record and generator modules are ready before the buffer and
// continuous modules are reset.
void InitModule() {
  ModuleInit();
  AqRunning = false;
  ContAlloc::InitModule();
  Continuous::InitModule();
}

// Frees the trace and ADC buffers and the generator's memory; the slot tables of StimGen are not
// valid afterwards.
void Shutdown() {
  ContAlloc::DeallocateTraceAndAdcBuffers();
  StimGen::Shutdown();
}

// Safe to call repeatedly: the flag is set before the other modules are initialised, so a call
// coming back from one of them returns at once. The record modules go first, ahead of the modules
// that work with their records.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  Vivero::ModuleInit();
  ContAlloc::ModuleInit();
  StimGen::ModuleInit();
}

}  // namespace StimRun
