// StimRun: starting the dovurs of a sweep and watching them run (see
// StimRun.h). The dovur start builds the interface's channel lists, fills the
// sweep and trace records, times the start and starts the interface (or the
// slow acquisition, or the no-board simulation); the poll counts the samples
// that arrived, times the sweep, waits for a trigger and detects time-outs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "display/oscilloscope/OsciDialog.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "numerics/equations/TraceMath.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "acquisition/sweeps/Continuous.h"
#include "hooks/RunControl.h"
#include "acquisition/sweeps/GapFree.h"
#include "hooks/PhotometryCalls.h"
#include "lab/probes/ProbeSelector.h"
#include "lab/solutions/SolFile.h"
#include "hooks/ReplayRoute.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace StimRun {

namespace {

// The interface's failure during the running dovur has been shown.
bool failureShown = false;

double ProgramClock() { return RealTime::GetTime(); }
void ProgramWait(double seconds) { RealTime::WaitSeconds(seconds); }

ChannelRecord* ChannelAt(StimulationRecord* stimulation, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}

void GuardAcquisition() { TermIO::WriteAlertLine("\"GuardAcquisition\" called during acquisition"); }

void ChannelLine(const char* text, int32_t number) {
  char line[80] = {};
  Strings::Assign(line, Strings::CStr::Z(text));
  Decode::Integer(number, line, 0);
  Strings::Concat(line, " ## ");
  TermIO::WriteAlertLine(line);
}

bool ValidDacChannel(int32_t n) { return (n >= 0 && n < VrlBase::NumberDacChannels) || n == 10 || n == 13; }

// The stimulus buffer a DAC-list entry plays in this dovur.
int16_t* DovurBuffer(int32_t slot, uint8_t kind, const ChannelRecord* channel) {
  if (kind == MainDovur) return StimGen::MainDovur[slot];
  if (channel != nullptr && InvertedLeak(channel)) return StimGen::AltLDovur[slot];
  return StimGen::LeakDovur[slot];
}

// The word a DAC-list entry holds after the dovur's stimulus.
int16_t AfterStimulusHold(const ChannelRecord* c, int32_t slot, uint8_t kind) {
  const AqDescrRecord& d = AqDescr;
  const int16_t hold = StimGen::HoldDacUnits[slot];
  const int16_t leakHold = StimGen::LeakHoldDacUnits[slot];
  const int32_t leaks = d.Stim->NumberLeaks;
  if (!c->LeakDovurOn || leaks <= 0) return hold;
  const bool waitAtLeakHold = c->LeakHoldMode == 2;
  switch (kind) {
    case LeakAfterMain: return d.LeakIndex < leaks ? leakHold : hold;
    case MainDovur: return d.Stim->LeakDelay >= 0.0 && waitAtLeakHold ? leakHold : hold;
    default: return d.LeakIndex < leaks || waitAtLeakHold ? leakHold : hold;
  }
}

bool WaitsForTrigger(bool newSeries, uint8_t kind) {
  const AqDescrRecord& d = AqDescr;
  switch (d.Stim->ExtTrigger) {
    case 3: return d.LeakIndex == 0;
    case 2: return true;
    case 1:
      if (!newSeries) return false;
      if (kind == MainDovur) return d.SourceStim->NumberLeaks <= 0 || d.SourceStim->LeakDelay >= 0.0;
      return kind == LeakBeforeMain && d.LeakIndex == 1;
    default: return false;
  }
}

// Per-amplifier solutions on the model-9/10 line, else the configured pair.
bool AddSolutions() {
  const Setup::SettingsRecord& c = Setup::Settings;
  if (c.ShowSol == 2 && Amplifier::AmplifierKind == Amplifier::kQor9) return Qor9n::AddSolutions();
  return SolFile::AddSolution(c.IntSols[0], c.ExtSols[0], true);
}

// Outputs one stimulus sample per DAC-list entry in slow acquisition.
bool StimulateSlow() {
  AqDescrRecord& d = AqDescr;
  int16_t* buffers[ListEntries] = {};
  for (int32_t j = 0; j < ListEntries; ++j) buffers[j] = d.DacBuffers[j] == nullptr ? nullptr : d.DacBuffers[j] + d.SlowIndex;
  double interval = VrlBase::MinSamplingTime;
  return Vrl::PolyStimAndSample(d.Stim->ActualDacChannels, 0, 1, 0, 1, d.DacList, d.AdcList, interval, buffers,
                                ContAlloc::AdcBufArray());
}

bool GetAvailableAqSlow(int32_t& available, bool& ok, bool& timeout) {
  AqDescrRecord& d = AqDescr;
  available = 0;
  ok = true;
  timeout = false;
  bool due = false;
  const double now = Clock();
  if (!d.WaitForTrigger) {
    due = d.NextSlowSample <= now;
    if (due) available = 1;
  } else {
    int32_t count = 0;
    bool running = false;
    if (!Vrl::AvailableStimAndSample(count, running, timeout)) return false;
    // An interface that stopped itself (FIFO overflows) will see no
    // trigger, and its count may stand for "stopped": the dovur ends as
    // failed, never taken as triggered. A halt by the program is no failure.
    if (!running && Vrl::StoppedItself()) {
      ok = false;
      return true;
    }
    if (count > 0) {
      Vrl::Halt();
      available = 1;
      d.SlowIndex = 1;
      d.NextSlowSample = now;
    }
  }
  if (available > 0) {
    d.NextSlowSample += d.Stim->SampleInterval;
    if (due && d.Stim->ActualDacChannels > 0 && d.SlowIndex < d.DovurPoints) {
      ok = StimulateSlow();
      ++d.SlowIndex;
    }
    if (ok) ok = Qor9n::AutoCurrentRange();
    const int32_t entries = std::min(d.Stim->ActualAdcChannels, ListEntries);
    for (int32_t j = 0; j < entries; ++j) {
      const int32_t c = d.AdcList[j];
      if (c == 16) {
        d.SlowValues[j] = static_cast<float>(StimBase::State.DigitalIn);
      } else if (c >= 0 && c < 16) {
        // The input's volts as read; the conversion into the trace's unit
        // adds the channel's offset (Qor9n::FixupAdcFactor), once.
        d.SlowValues[j] = static_cast<float>(StimBase::State.AdcValues[c]);
      }
    }
  }
  return true;
}

// The Control window's trigger item stands in for the external trigger.
bool WaitForDemoTrigger() { return !RunControl::TriggerItem; }

void ProcessWaitForTrigger(double& latestEnd, double now, int32_t available) {
  AqDescrRecord& d = AqDescr;
  if (available > 0) {
    d.WaitForTrigger = false;
    RunControl::TriggerItem = false;  // no trigger awaited any more
    if (RunControl::WaitingForTrigger) {
      RunControl::WaitingForTrigger = false;
      RunControl::UpdateStatus();
    }
  }
  d.StimulusEnd = now + d.StimulusDuration;
  latestEnd = std::max(latestEnd, d.StimulusEnd);
}

bool StartInterface(double& startTime, double requestedStart) {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* stim = d.Stim;
  d.StartFlags = stim->ActualDacChannels > 0 ? StartStimulus : 0;
  if (!GapFree::IsGapFree()) Amplifier::Flush();
  startTime = Clock();
  if (!d.WaitForTrigger) {
    if (!GapFree::WaitBeforeSweep(startTime) && startTime < requestedStart) {
      Wait(requestedStart - startTime);
      startTime = Clock();
    }
  } else {
    d.StartFlags = static_cast<uint16_t>(d.StartFlags + StartExternalTrigger);
  }
  const bool chunked = Continuous::Running();
  int32_t n = d.DovurPoints;
  if (chunked) {
    const int64_t room = (static_cast<int64_t>(StimBase::State.MaxStimPoints) - StimGen::AfterStimPoints) *
                         StimBase::State.DacsAllocated / std::max(stim->ActualAdcChannels, 1);
    n = static_cast<int32_t>(std::min<int64_t>(StimDecode::TotalSweepSamples(d.SweepNumber, stim), room));
  }
  if (!d.Simulated) {
    if (d.SlowMode) {
      n = 1;
      d.SlowIndex = 0;
      d.NextSlowSample = startTime + stim->SampleInterval;
    }
    if (!d.SlowMode || d.WaitForTrigger) {
      const bool gapFree = GapFree::IsAcquiring();
      d.ImmediateMode = !chunked && !d.WaitForTrigger && !d.SlowMode && !GapFree::IsGapFree() &&
                        StimGen::ImmediateMode(d.StimulusDuration, !d.RegularSeries);
      // the AD-list entry the hardware leak compensation takes over (-1: none)
      int32_t leakAdc = -1;
      Amplifier::HardLeakComp_BeforeStim(&d, &leakAdc);
      bool started = false;
      if (!gapFree) {
        double interval = stim->SampleInterval;
        started = Vrl::StartStimAndSample(stim->ActualDacChannels, stim->ActualAdcChannels, d.DovurPoints, n,
                                          d.StartFlags, d.DacList, ListEntries, d.AdcList, ListEntries, interval,
                                          d.DacBuffers, ListEntries, ContAlloc::AdcBufArray(), ListEntries,
                                          d.ImmediateMode, true, chunked);
      } else {
        started = GapFree::StartStimulus(startTime);
      }
      if (started) Vrl::SetGuard(GuardAcquisition, true);
      Amplifier::HardLeakComp_RestoreAdc(&d, leakAdc);
      if (!started) return false;
    }
  } else {
    d.SimulatedStart = startTime;
    d.SamplesRead = 0;
    // a failure is said by its alert line and met again by the sweep's read
    if (GapFree::IsAcquiring()) (void)GapFree::StartStimulus(startTime);
  }
  AqRunning = true;
  return true;
}

}  // namespace

ClockProc Clock = ProgramClock;
WaitProc Wait = ProgramWait;
InterfaceReadProc InterfaceRead = Vrl::ReadStimAndSample;

bool InvertedLeak(const ChannelRecord* channel) {
  const AqDescrRecord& d = AqDescr;
  if (channel == nullptr || !channel->LeakAlternate) return false;
  bool inverted = d.LeakIndex % 2 == 0;
  if (!channel->AltLeakAveraging) return inverted;
  // The average count of the sweep's first trace when the pulse is read.
  // A gap-free stream is built before the sweeps' traces exist: its pulse
  // takes the count the trace will have when the pulse is read, so that it
  // is read back with the polarity it was played with.
  int32_t count = GapFree::BuildingAverageCount();
  if (count == 0 && d.Sweep != nullptr) {
    const auto* first = static_cast<const TraceRecord*>(Tree::Get(d.Sweep, 1));
    if (first != nullptr) count = first->AverageCount;
  }
  return count % 2 != 0 ? !inverted : inverted;
}

bool PrepareStimulus(bool newSeries, uint8_t kind, bool adoptInterval) {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* stim = d.Stim;
  if (stim == nullptr) return false;
  d.DovurPoints = kind == MainDovur ? d.MainPoints : d.LeakPoints;
  d.AdcList[0] = 16;
  d.StimulusDuration = (d.DovurPoints + 1) * stim->SampleInterval;
  d.WaitForTrigger = WaitsForTrigger(newSeries, kind);
  for (int32_t i = 0; i < ListEntries; ++i) d.AdcBuffers[i] = ContAlloc::AdcBufferAdr(i);

  // The channel lists, in channel order; each input and output listed once.
  const ChannelRecord* byDac[StimGen::Slots] = {};
  int32_t adcs = 0;
  int32_t dacs = 0;
  bool digitalIn = false;
  bool digitalOut = false;
  const int32_t channels = Tree::Entries(stim);
  for (int32_t n = 1; n <= channels; ++n) {
    const ChannelRecord* c = ChannelAt(stim, n);
    if (c->AdcKind == 2 || c->AdcKind == 3) {
      if (!digitalIn && adcs < ListEntries) {
        d.AdcList[adcs++] = 16;
        digitalIn = true;
      }
    } else if (c->AdcKind == 1) {
      const int32_t a = c->AdcChannel;
      if (a < 0 || a >= VrlBase::NumberAdcChannels) {
        ChannelLine(" ## StimRun: illegal AD-channel: ", a);
        return false;
      }
      const bool listed = std::find(d.AdcList, d.AdcList + adcs, static_cast<int16_t>(a)) != d.AdcList + adcs;
      if (!listed && adcs < ListEntries) d.AdcList[adcs++] = static_cast<int16_t>(a);
    }
    int32_t slot = -1;
    if (c->DacKind == 2 || c->DacKind == 3) {
      if (!digitalOut && dacs < ListEntries) {
        digitalOut = true;
        d.DacList[dacs] = static_cast<int16_t>(d.SwitchSegment != 0 ? 9 : 8);
        d.DacBuffers[dacs++] = kind == MainDovur ? StimGen::MainDovur[8] : StimGen::LeakDovur[8];
        slot = 8;
      }
    } else if (c->DacKind == 1) {
      const int32_t v = c->DacChannel;
      if (!ValidDacChannel(v)) {
        ChannelLine(" ## StimRun: illegal DA-channel: ", v);
        return false;
      }
      const bool listed = std::find(d.DacList, d.DacList + dacs, static_cast<int16_t>(v)) != d.DacList + dacs;
      if (!listed && dacs < ListEntries) {
        d.DacList[dacs] = static_cast<int16_t>(v);
        d.DacBuffers[dacs++] = DovurBuffer(v, kind, c);
        slot = v;
      }
    }
    if (slot >= 0 && c->DacChannel >= 0 && c->DacChannel < StimGen::Slots) byDac[c->DacChannel] = c;
  }

  // The after-stimulus points hold the level that follows the dovur.
  for (int32_t j = 0; j < dacs; ++j) {
    const int32_t v = d.DacList[j];
    if (v < 0 || v >= StimGen::Slots || byDac[v] == nullptr) continue;
    const int16_t hold = AfterStimulusHold(byDac[v], v, kind);
    if (d.DacBuffers[j] != nullptr) {
      const int32_t from = std::max(d.DovurPoints - StimGen::AfterStimPoints, 0);
      std::fill(d.DacBuffers[j] + from, d.DacBuffers[j] + d.DovurPoints, hold);
    }
    d.DacHolding[j] = hold;
  }

  double minInterval = 0.0;
  const int32_t physical = std::min(StimGen::GetChannelInfo(stim, adoptInterval, minInterval), ListEntries);
  const uint8_t board = Setup::Settings.ADBoard;
  if (board == VrlBase::kVrl16 || board == VrlBase::kVrl18) {
    for (int32_t i = std::max(stim->ActualAdcChannels, 1); i < physical; ++i) d.AdcList[i] = d.AdcList[0];
    if (stim->ActualDacChannels > 0) {
      for (int32_t i = stim->ActualDacChannels; i < physical; ++i) {
        d.DacList[i] = d.DacList[0];
        d.DacBuffers[i] = d.DacBuffers[0];
      }
    }
  }
  d.SourceStim->ActualDacChannels = stim->ActualDacChannels;
  d.SourceStim->ActualAdcChannels = stim->ActualAdcChannels;
  d.SourceStim->SampleInterval = stim->SampleInterval;
  return true;
}

bool FillAmplFields(int32_t sweepNumber) {
  const AqDescrRecord& d = AqDescr;
  return Qor9n::FillAmplState(d.Stim, d.Series->AmplStateSeries, sweepNumber);
}

bool FillSweepFields(bool newSeries) {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* stim = d.Stim;
  const Setup::SettingsRecord& s = Setup::Settings;
  auto userParam = [&](int32_t i) -> const Setup::ParamDescriptor& { return i < 9 ? s.UserParam[i] : s.UserParam10; };
  if (newSeries) {
    d.Series->NumberSweeps = stim->NumberSweeps;
    for (int32_t i = 0; i < 10; ++i) {
      Strings::Assign(d.Series->UserParams[i].Name, userParam(i).Name);
      Strings::Assign(d.Series->UserParams[i].Unit, userParam(i).Unit);
    }
  }
  SweepRecord* sweep = d.Sweep;
  for (int32_t i = 0; i < 10; ++i) sweep->UserValues[i] = userParam(i).Value;
  sweep->PipettePressure = s.PipettePressure.Value;
  sweep->RmsNoise = s.RMSNoise.Value;
  sweep->Temperature = s.Temperature.Value;
  sweep->DigitalIn = static_cast<uint16_t>(StimBase::State.DigitalIn);
  sweep->DigitalOut = Vrl::GetDigitalOutState();

  const ChannelRecord* first = Tree::Entries(stim) > 0 ? ChannelAt(stim, 1) : nullptr;
  const int32_t adcs = std::min(stim->ActualAdcChannels, ListEntries);
  const int32_t traces = Tree::Entries(sweep);
  char message[256] = {};
  for (int32_t n = 1; n <= traces; ++n) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    ChannelRecord* c = StimDecode::GetTraceADSource(trace, stim);
    if (c == nullptr) continue;
    if (c->AdcKind >= 1 && c->AdcKind <= 3) {
      const int32_t adc = c->AdcKind == 1 ? c->AdcChannel : 16;
      if (std::find(d.AdcList, d.AdcList + adcs, static_cast<int16_t>(adc)) != d.AdcList + adcs) {
        trace->TimeOffset = c->AdcTimeOffset - (first != nullptr ? first->DacTimeOffset : 0.0);
        Qor9n::FillTraceParams(stim, trace, c, adc);
      }
    }
    message[0] = 0;
    (void)TraceMath::GetTraceKind(trace, c->BuildInstruction, message);  // a text it cannot read is said below
    if (message[0] != 0) TermIO::WriteAlertLine(message);
    DialogUt::Trace_to_TcKind(d.Series, sweep, trace, stim, true, false);
    ProbeSelector::SetTraceSolution(trace);
  }
  DialogUt::AssignDefaultTraceCounts(sweep);
  for (int32_t n = 1; n <= traces; ++n) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    ChannelRecord* c = StimDecode::GetTraceADSource(trace, stim);
    if (c == nullptr) continue;
    message[0] = 0;
    (void)TraceMath::CopyYRange(trace, c->BuildInstruction, message);  // a text it cannot read is said below
    if (message[0] != 0) TermIO::WriteAlertLine(message);
  }
  return true;
}

namespace {

// The first dovur of a sweep (and of each running-average repetition): leak
// pulse 1 when the leak pulses come before the main dovur, else the main dovur.
bool BeginsSweep(int32_t leakIndex, uint8_t kind) {
  const StimulationRecord* stim = AqDescr.SourceStim;
  const bool leaksBefore = stim != nullptr && stim->NumberLeaks > 0 && stim->LeakDelay < 0.0;
  return leaksBefore ? kind == LeakBeforeMain && leakIndex == 1 : kind == MainDovur;
}

// A dovur that cannot start ends the series: what its set-up changed is
// given back, and a sweep that has recorded nothing yet (its first dovur,
// not a repetition of a running average: no sample has given it its time)
// goes at once, with the series it leaves empty; a sweep under way is left
// to the end of the series.
void RefuseDovur() {
  AqDescrRecord& d = AqDescr;
  GiveBackSetUp(d.SourceStim);
  if (BeginsSweep(d.LeakIndex, d.DovurKind) && d.Sweep != nullptr && !(d.Sweep->Time > 0.0)) {
    DropRefusedSweep(false);
  } else {
    d.SourceStim = nullptr;
  }
}

}  // namespace

bool DoStartSweep(int32_t leakIndex, uint8_t kind, bool newSeries, double& startTime, double requestedStart) {
  AqDescrRecord& d = AqDescr;
  StimBase::State.Acquiring = true;
  failureShown = false;
  d.LeakIndex = leakIndex;
  d.DovurKind = kind;
  d.ProtocolState = 0;
  d.WaitingForNextSweep = false;
  d.ReadTimeout = false;
  PhotometryCalls::ImagingSweepStart();
  if (!PrepareStimulus(newSeries, kind, true) || !FillAmplFields(d.SweepNumber) || !FillSweepFields(newSeries) ||
      !AddSolutions() || !Continuous::SetupSweep(d.Series, d.Sweep)) {
    // The series is dropped: so is what its set-up changed (see SetupSweep).
    RefuseDovur();
    return false;
  }
  StimulationRecord* stim = d.Stim;
  d.TimedNextSweep = d.RegularSeries && d.SweepNumber < stim->NumberSweeps &&
                     (d.WaitForTrigger || stim->SweepInterval >= stim->SampleInterval);
  if (!StartInterface(startTime, requestedStart)) {
    // The dovur never ran: without a stimulation the read-out after it
    // refuses, so nothing is read from the buffers of the dovur before, and
    // the series ends with the sweep incomplete.
    RefuseDovur();
    return false;
  }
  RunControl::WaitingForTrigger = d.WaitForTrigger;
  if (d.WaitForTrigger) RunControl::UpdateStatus();
  d.DovurStart = startTime;
  d.StimulusEnd = startTime + d.StimulusDuration;
  // The next sweep, or the next running-average repetition, is due a sweep
  // interval after this one began: after its first dovur started, not after
  // the leak pulses that follow it.
  if (BeginsSweep(leakIndex, kind)) d.NextSweepTime = startTime + stim->SweepInterval;
  d.RepeatTime = 0.0;
  if (newSeries && Setup::Settings.WriteEvents && d.RegularSeries) {
    char line[64] = "Execute Series: ";
    Strings::Concat(line, stim->EntryName);
    TermIO::WriteLine(line);
  }
  ReplayRoute::NewSelection(d.Sweep, false);
  // The Oscilloscope's status line names the sweep now acquired.
  OsciDialog::UpdateStatistics(d.Group, d.Series, d.Sweep, nullptr, stim->NumberSweeps);
  return true;
}

bool StartSweep(bool newSeries, double& startTime, double requestedStart) {
  AqDescrRecord& d = AqDescr;
  if (d.SourceStim == nullptr || d.Sweep == nullptr) return false;
  d.SweepComplete = false;
  if (d.SourceStim->NumberLeaks > 0 && d.SourceStim->LeakDelay < 0.0) {
    return DoStartSweep(1, LeakBeforeMain, newSeries, startTime, requestedStart);
  }
  return DoStartSweep(0, MainDovur, newSeries, startTime, requestedStart);
}

bool GetAvailableData(int32_t& available, double now, bool& ok, bool& timeout) {
  AqDescrRecord& d = AqDescr;
  available = 0;
  ok = true;
  timeout = false;
  if (!d.Simulated) {
    if (d.SlowMode) return GetAvailableAqSlow(available, ok, timeout) && ok;
    if (d.ImmediateMode) {
      available = d.DovurPoints;
      return true;
    }
    if (GapFree::IsAcquiring()) {
      bool running = false;
      ok = GapFree::AvailableSamples(available, running, timeout);
      return ok;
    }
    bool running = false;
    ok = Vrl::AvailableStimAndSample(available, running, timeout);
    // An acquisition the interface stopped itself (FIFO overflows) delivers
    // nothing more, and its count may stand for "stopped" rather than
    // samples: the dovur ends as failed, never read as whole. A halt by the
    // program (a sweep ended, a read time-out, Break) is no failure.
    if (ok && !running && Vrl::StoppedItself()) ok = false;
    return ok;
  }
  if (d.WaitForTrigger) {
    if (WaitForDemoTrigger()) return true;
    Alert::Beep();
    d.SimulatedStart = now - 1.5 * d.Stim->SampleInterval;
  }
  if (GapFree::IsAcquiring()) {
    bool running = false;
    ok = GapFree::AvailableSamples(available, running, timeout);
    return ok;
  }
  const double elapsed = (now - d.SimulatedStart) / d.Stim->SampleInterval;
  available = std::max(LongMath::ToInt32Sat(std::trunc(elapsed)) - d.SamplesRead, 0);
  return true;
}

bool StillAcquiring(double& latestEnd, double& now, bool& ok) {
  AqDescrRecord& d = AqDescr;
  ok = true;
  now = Clock();
  if (d.Sweep == nullptr || d.Stim == nullptr) {
    ok = false;
    return false;
  }
  StimulationRecord* stim = d.Stim;
  if (d.RepeatTime > 0.0) {
    // A running-average repetition starts one lead time before it is due,
    // so that the start waits for the due time precisely.
    constexpr double leadTime = 0.1;
    if (now >= d.NextSweepTime - leadTime) {
      double start = 0.0;
      if (!StartSweep(false, start, d.NextSweepTime)) {
        ok = false;
        return false;
      }
    }
    return true;
  }
  int32_t available = 0;
  bool timeout = false;
  if (!GetAvailableData(available, now, ok, timeout)) {
    ok = false;
    // Shown once: stopping the series polls the dovur again and finds the
    // interface in the same error.
    if (!failureShown) {
      failureShown = true;
      char text[256] = {};
      Vrl::ConcatErrorText(text);
      Alert::Beep();
      Alert::OK(text);
    }
    RunControl::SetBreak();
    return false;
  }
  if (available > 0 && d.Sweep->Time <= 0.0) {
    double streamStart = 0.0;
    // The stored time is on the program's clock. Started without a trigger,
    // the sweep began when it was started: the board's count says nothing
    // more (it stops at the sweep's end and a board need not keep the
    // program's pace). Only a trigger makes the count tell when it began,
    // and never before the start.
    if (GapFree::SweepStartTime(streamStart)) {
      d.Sweep->Time = streamStart;
    } else if (d.WaitForTrigger) {
      d.Sweep->Time = std::max(now - available * stim->SampleInterval, d.DovurStart);
    } else {
      d.Sweep->Time = d.DovurStart;
    }
    if (d.SweepNumber < 2) d.Series->Time = d.Sweep->Time;
    d.Sweep->Timer = d.Sweep->Time - StimBase::State.TimerStart;
    d.NextSweepTime = d.Sweep->Time + stim->SweepInterval;
  }
  if (d.WaitForTrigger) ProcessWaitForTrigger(latestEnd, now, available);
  bool finished = false;
  if (!Continuous::Running()) {
    finished = d.ImmediateMode || available > d.DovurPoints - StimGen::AfterStimPoints;
    if (finished) finished = PhotometryCalls::ImagingSweepAcquired(false);
    if (!finished && !timeout) finished = StimBase::State.ProgramStatus == StimBase::StatusBreak;
  } else {
    finished = Continuous::ReadNow(available);
  }
  if (!finished && timeout) {
    finished = true;
    d.ReadTimeout = true;
    TermIO::WriteAlertLine(" ## Read Timeout! ## ");
  }
  return !finished;
}

bool ReadStimAndSample(int32_t points, bool halt, int16_t* const* buffers, int32_t count, int32_t* delivered) {
  AqDescrRecord& d = AqDescr;
  if (delivered != nullptr) *delivered = std::max(points, 0);
  if (points < 1) {
    if (halt) Halt();
    return true;
  }
  if (d.SlowMode) {
    const int32_t entries = std::min({d.Stim->ActualAdcChannels, ListEntries, count});
    for (int32_t j = 0; j < entries; ++j) {
      if (buffers[j] != nullptr) std::memcpy(buffers[j], &d.SlowValues[j], sizeof(float));
    }
  } else if (!d.ImmediateMode) {
    if (GapFree::IsAcquiring() ? !GapFree::ReadSamples(points, buffers, count)
                               : !(InterfaceRead != nullptr ? InterfaceRead : Vrl::ReadStimAndSample)(
                                     d.Stim->ActualAdcChannels, points, halt, buffers, delivered)) {
      return false;
    }
  }
  if (halt) AqRunning = false;
  d.ImmediateMode = false;
  return true;
}

void ResetState() {
  Vrl::SetGuard(GuardAcquisition, false);
  AqRunning = false;
}

void Halt() {
  Vrl::Halt();
  ResetState();
}

bool VrlIsBusy() { return AqDescr.SlowMode ? AqRunning : Vrl::Status() > 1; }

}  // namespace StimRun
