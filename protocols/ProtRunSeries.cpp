// ProtRun: series acquisition under protocol control. A series runs from
// DoStartSeq to StopAcquiring; each pass of the engine (or of NextProtocol
// for a series started outside a protocol) drives it through AcquireSeq.
//
// Of the acquisition descriptor, this module owns `ProtocolState` (the
// imaging start state: 0 none, 1 waiting outside a protocol, 2 waiting
// within one, 3 start command received) and `WaitingForNextSweep` (the
// timed start: the next sweep waits for `NextSweepTime`); the sweep
// acquisition sets `TimedNextSweep` at each sweep start.
#include <algorithm>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "hooks/PhotometryCalls.h"
#include "protocols/ProtRun.h"
#include "hooks/MethodCalls.h"
#include "protocols/ProtRunProcs.h"
#include "records/StimBase.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "hooks/RunControl.h"
#include "acquisition/sweeps/GapFree.h"
#include "protocols/ProtocolPool.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtRun {

using ProtBase::EventRecord;
using StimBase::State;

namespace {

// The sequence the imaging application was asked to start ("ImagingStartSeq")
// whose answer is still owed: left owed when a stop ends the wait, so that
// the answer, coming late, is known as such.
const StimulationRecord* owedImagingStart = nullptr;

// The sweep shown last, so that each complete sweep is shown once.
const void* shownSweep = nullptr;
int32_t shownSweepNumber = -1;

bool StatusAtLeast(uint8_t status) { return State.ProgramStatus >= status; }

// A template sweep is acquired once at every active probe position before
// the next sweep number. After a sweep was read out: the cycle's position
// counter has not passed the positions yet.
bool TemplateSweepPending() {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  return d.SourceStim != nullptr && d.ProbeSweepRepeats >= 2 && d.ProbeSweepRepeat <= d.ProbeSweepRepeats;
}
// While a sweep is acquired: it is at the last position of its template
// sweep (or no template sweep runs).
bool TemplateSweepAtLast() {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  return d.ProbeSweepRepeats < 2 || d.ProbeSweepRepeat >= d.ProbeSweepRepeats;
}

// The sweep number to acquire next: the same while its template sweep
// still has positions to visit.
int32_t NextSweepNumber(int32_t present) { return TemplateSweepPending() ? present : present + 1; }

}  // namespace

bool LastSweepOfSeries(const StimulationRecord* sequence, int32_t sweepNumber) {
  return sequence != nullptr && sweepNumber >= sequence->NumberSweeps && !TemplateSweepPending();
}

void InitAqVariables() {
  State.Acquiring = false;
  AcquiringAD = false;
  RunControl::WaitingForTrigger = false;
  Run.Sequence = nullptr;
  Run.SweepEventEntry = 0;
  Run.NextSeriesLabel[0] = '\0';
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  d.SourceStim = nullptr;
  d.Sweep = nullptr;
  d.ProtocolState = 0;
  d.WaitingForNextSweep = false;
  d.NextSweepTime = 0.0;
  d.DovurStart = 0.0;
  d.StimulusEnd = 0.0;
  d.LeakIndex = 0;
  shownSweep = nullptr;
  shownSweepNumber = -1;
}

// The Control window's Average field cannot change while a chunk-wise
// series runs.
void EnableAverage() { RunControl::SetAverageEnabled(true); }
void DisableAverage() {
  if (Continuous::Running()) RunControl::SetAverageEnabled(false);
}

void ResetRunningAverage() {
  if (RunControl::OldRunningAverage != 0) {
    RunControl::RunningAverage = RunControl::OldRunningAverage;
    RunControl::OldRunningAverage = 0;
    RunControl::UpdateAverage();
  }
}

bool AllowedWhileGapFree(const EventRecord* event) {
  if (!GapFree::IsAcquiring()) return true;
  switch (event->Kind) {
    case ProtBase::Acquire: case ProtBase::Amplifier: case ProtBase::Photometry: case ProtBase::SetDAC:
    case ProtBase::SetOneDig: case ProtBase::SetAllDig: case ProtBase::TestDovur: case ProtBase::Mirelt:
    case ProtBase::SqrVoltamm: case ProtBase::OCP: case ProtBase::CV: case ProtBase::EIS:
    case ProtBase::ThalesEIS: case ProtBase::Thales:
      Alert::Beep();
      Alert::OK("Protocol aborted: This event is not allowed during gap-free acquisition!");
      return false;
    default:
      return true;
  }
}

bool HWDemoAlert() {
  const std::string lf = Strings::ToStd(Alert::LF);
  const std::string text = "Cannot start acquiring: AD-board is not initialized." + lf + lf + "Acquire demo data?";
  return Alert::Choice(Strings::CStr::Of(text), "Yes", "", "Cancel", 3) != 3;
}

bool StartAcquiring(StimulationRecord* sequence, int32_t sweepNumber, double& now) {
  const bool first = sweepNumber <= 1 && !TemplateSweepPending();
  bool demo = State.NoBoard;
  if (demo || Vrl::Status() > 0) {
    ShowDenoAlert = true;
  } else {
    if (ShowDenoAlert && !HWDemoAlert()) {
      InitAqVariables();
      return false;
    }
    ShowDenoAlert = false;
    demo = true;
  }
  if (sweepNumber <= 1 && IsNext()) RunControl::SetStatus(StimBase::StatusRunning);
  if (DoUpdateRmemb) IOControls::UpdateAll(0.0, true, false, false, true);
  char label[32] = {};
  Strings::Assign(label, Run.NextSeriesLabel);
  double started = now;
  if (!SetupSweep(Strings::Str(label), sequence, first, std::max(1, sweepNumber), Run.ShowProgress, true, demo) ||
      !Cycle.StartSweep(first, started, StimRun::AqDescr.NextSweepTime)) {
    InitAqVariables();
    return false;
  }
  Run.NextSeriesLabel[0] = '\0';
  Run.NextTime = std::max(Run.NextTime, now);
  DisableAverage();
  return true;
}

bool DoStartSeq(StimulationRecord* sequence, Strings::CStr label, int32_t code, double& now, bool fromProtocol,
                bool singleSweep, bool imagingReply, bool adjust, bool showProgress) {
  if (State.AnalysisEdition) return true;
  if (sequence == nullptr) return false;
  if (showProgress) Amplifier::StopTestDovur();
  PgfDialog::CloseIfShowReplay();
  // An adjusting event of the potentiostat edition lets the amplifier choose
  // the sampling of a new series where it can (otherwise the sequence keeps
  // its own; an edition whose events always failed here could run none),
  // then validates the sequence again: the pool may have changed since.
  if (adjust && StimBase::ProgramKind == StimBase::KindPotentiostat && Run.SweepNumber <= 1) {
    if (Amplifier::AutoSampleAvailable()) {
      char message[256] = {};
      if (!Amplifier::SetAutoSample(sequence, message)) {
        Alert::OK(message);
        return false;
      }
    }
    bool warnings = false;
    if (!CheckStim::Check(PgfBase::PgfPoolTree, sequence, warnings, false, true)) return false;
  }
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  Run.SingleSweep = singleSweep;
  Run.FromProtocol = fromProtocol;
  Run.ShowProgress = showProgress;
  if (!fromProtocol) {
    StimGen::Reset();
    Run.Sequence = nullptr;
    Run.SweepNumber = 0;
    Run.NextTime = 0.0;
  }
  bool timed = false;
  int32_t sweep = 0;
  if (Run.SingleSweep && Run.Sequence == sequence && d.ProtocolState == 0) {
    if (Run.SweepNumber < sequence->NumberSweeps) {
      sweep = ++Run.SweepNumber;
    } else {
      Run.SweepNumber = 1;
      sweep = 1;
      timed = d.WaitingForNextSweep;
    }
  } else if (d.ProtocolState == 2 && imagingReply) {
    d.ProtocolState = 3;
    return true;
  } else if (d.ProtocolState == 0 && !imagingReply && PhotometryCalls::ImagingSendStartCommand(sequence)) {
    // The imaging application was asked to start ("ImagingStartSeq"): the
    // series waits for its "ExecuteSequence". Within a protocol the run
    // waits at the event, which runs again once the answer came (state 3).
    State.Acquiring = true;
    owedImagingStart = sequence;
    if (fromProtocol) {
      d.ProtocolState = 2;
      Run.Sequence = sequence;
    } else {
      d.ProtocolState = 1;
    }
    return true;
  } else {
    d.ProtocolState = 0;
    Run.SweepNumber = 1;
    sweep = 0;
    if (!sequence->NoStartWait && sequence->SweepInterval >= sequence->SampleInterval && showProgress) {
      now = Clock();
      d.NextSweepTime = now + sequence->SweepInterval;
      State.Acquiring = true;
      d.SourceStim = sequence;
      d.WaitingForNextSweep = true;
      Run.SweepNumber = 0;
      timed = true;
    }
  }
  Run.Sequence = sequence;
  AcquiringAD = true;
  d.MethodNumber = code;
  Strings::Assign(d.MethodName, label);
  if (sweep <= 1 && showProgress) RunControl::SetStatus(StimBase::StatusRunning);
  RunControl::UpdateSeqPool(sequence);
  if (timed) return true;
  if (!StartAcquiring(sequence, sweep, now)) return false;
  State.Acquiring = true;
  return true;
}

bool StartSeq(StimulationRecord* sequence, bool imagingReply, bool showProgress) {
  if (State.AnalysisEdition || StimBase::AmplOnly) return true;
  if (sequence == nullptr) return false;
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (imagingReply && d.ProtocolState != 0) {
    if (Run.Sequence != nullptr && Run.Sequence != sequence) {
      const std::string text = "Cannot start sequence \"" + Strings::ToStd(sequence->EntryName) +
                               "\": waiting for sequence \"" + Strings::ToStd(Run.Sequence->EntryName) + "\".";
      Alert::Choice(Strings::CStr::Of(text), "Ok", "", "", 1);
      return false;
    }
    owedImagingStart = nullptr;  // the awaited answer
  } else {
    // The imaging application's answer to a start whose wait a stop ended
    // (Break, a quit, the application's end) comes late: it does not start
    // the series the stop withdrew.
    if (imagingReply && owedImagingStart != nullptr) {
      const bool late = owedImagingStart == sequence;
      owedImagingStart = nullptr;
      if (late) return false;
    }
    if (State.Acquiring) {
      TermIO::WriteAlertLine("Cannot start a Series while acquiring one!");
      return false;
    }
    if (showProgress) {
      if (Setup::Settings.WipeAtStart) Display::Wipe();
      RunControl::SetStatus(StimBase::StatusRunning);
    }
  }
  double now = Clock();
  if (!DoStartSeq(sequence, "", 0, now, false, false, imagingReply, false, showProgress)) return false;
  RunControl::OldRunningAverage = 0;
  return true;
}

bool Process_Pgf_Event(EventRecord* event, double& now) {
  ProtBase::SequenceParams& p = event->Params.Sequence;
  StimulationRecord* sequence = PgfProcs::FindSequence(p.SequenceName);
  if (sequence == nullptr) {
    TermIO::WriteAlertLine(Strings::CStr::Of(" ## PGF-sequence not found: " + Strings::ToStd(p.SequenceName) + " ## "));
    return false;
  }
  const bool sweepEvent = event->Kind == ProtBase::Sweep;
  const bool continuing = sweepEvent && Run.Sequence == sequence && Run.SweepNumber < sequence->NumberSweeps;
  if (!continuing) {
    if (BreakKeyEncountered(event, false)) ProtocolPool::InvalidateLast();
    if (p.SeriesComment[0] != '\0') {
      Strings::Assign(State.Comment, p.SeriesComment);
      RunControl::UpdateComment();
    }
  }
  if (p.SeriesLabel[0] != '\0') Strings::Assign(Run.NextSeriesLabel, p.SeriesLabel);
  if (p.SetAverages && p.AverageCount > 0) {
    if (RunControl::OldRunningAverage == 0) RunControl::OldRunningAverage = RunControl::RunningAverage;
    RunControl::RunningAverage = p.AverageCount;
    RunControl::UpdateAverage();
  }
  const bool ok = DoStartSeq(sequence, "", 0, now, true, sweepEvent, false, p.Adjust, Run.ShowProgress);
  if (sweepEvent) {
    if (ok) Run.SweepEventEntry = Tree::GetEntry(event);
    UpdateRepeatSweepsCounter(event);
  }
  return ok;
}

bool AcquireSeq(double& now) {
  if (InAcquireSeq) return true;
  InAcquireSeq = true;
  const bool result = DoAcquireSeq(now);
  InAcquireSeq = false;
  return result;
}

bool DoAcquireSeq(double& now) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (d.SourceStim == nullptr) return false;
  if (StatusAtLeast(StimBase::StatusBreak) &&
      !(Continuous::Running() && d.ProtocolState == 0 && !d.WaitingForNextSweep)) {
    return false;
  }
  bool busy = false;
  if (!DoAcquire(now, busy, false)) return false;
  if (busy) return true;
  if (DoUpdateRmemb) IOControls::UpdateAll(0.0, true, true, true, false);
  switch (State.ProgramStatus) {
    case StimBase::StatusWait:
      Run.NextTime = std::max(Run.NextTime, now);
      return true;
    case StimBase::StatusStop:
    case StimBase::StatusBreak:
      StopAcquiring(false);
      return true;
    case StimBase::StatusNext:
      if (Run.Sequence != nullptr) Run.SweepNumber = Run.Sequence->NumberSweeps;
      Run.NextTime = std::min(Run.NextTime, now);
      break;
    default:
      break;
  }
  if (Run.SingleSweep) {
    PauseAcquisition();
    return true;
  }
  if (Run.FromProtocol || (Run.Sequence != nullptr && Run.SweepNumber <= Run.Sequence->NumberSweeps)) {
    if (Run.NextTime > now) return true;
  }
  if (Run.Sequence == nullptr || LastSweepOfSeries(Run.Sequence, Run.SweepNumber)) {
    StopAcquiring(false);
  } else if (!d.WaitingForNextSweep) {
    Run.SweepNumber = NextSweepNumber(Run.SweepNumber);
    if (!StartAcquiring(Run.Sequence, Run.SweepNumber, now)) return false;
  }
  return true;
}

bool DoAcquire(double& now, bool& busy, bool stopping) {
  busy = false;
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (d.SourceStim == nullptr) return false;
  if (d.ProtocolState == 1 || d.ProtocolState == 2) {
    busy = true;
    return true;
  }
  if (d.WaitingForNextSweep && !stopping && !IsWaiting()) {
    busy = true;
    if (now >= d.NextSweepTime - Setup::Settings.MinWaitTime) {
      bool started;
      if (Run.SweepNumber > 0) {
        Run.SweepNumber = NextSweepNumber(Run.SweepNumber);
        started = StartAcquiring(Run.Sequence, Run.SweepNumber, now);
      } else {
        Run.SweepNumber = 1;
        started = StartAcquiring(Run.Sequence, 0, now);
      }
      if (!started) return false;
    }
    return true;
  }
  bool usable = true;
  bool finished = true;
  // A running-average repetition that has not begun is not started while the
  // series is being stopped: the sweep keeps the repetitions it holds.
  const bool repetitionPending = stopping && d.RepeatTime > 0.0;
  if (!repetitionPending && Cycle.StillAcquiring(Run.NextTime, now, usable)) {
    if (!stopping) {
      busy = true;
      return true;
    }
    // An interrupted sweep is kept only when it can be completed sensibly.
    finished = usable && Setup::Settings.BreakStore && !d.WaitingForNextSweep && !d.WaitForTrigger &&
               d.SourceStim != nullptr &&
               (d.SourceStim->NumberLeaks == 0 || d.DovurKind == StimRun::NoDovur || d.DovurKind == StimRun::MainDovur);
  } else if (Continuous::Running() && (Continuous::Stopped() || State.ProgramStatus == StimBase::StatusBreak)) {
    stopping = true;
  }
  const bool ended = stopping || d.SourceStim == nullptr || State.ProgramStatus == StimBase::StatusStop ||
                     State.ProgramStatus == StimBase::StatusNext;
  const auto reached = [&]() {
    return Run.Sequence != nullptr && d.SweepNumber >= Run.Sequence->NumberSweeps && TemplateSweepAtLast();
  };
  const bool last = ended || reached();
  if (finished) {
    bool waiting = false;
    if (!Cycle.ResumeMainOrLeak(now, waiting, stopping, last)) return false;
    if (!stopping && waiting) {
      busy = true;
      return true;
    }
    // A template sweep is shown once it holds the traces of every position.
    if (d.SweepComplete && !TemplateSweepPending() && (d.Sweep != shownSweep || d.SweepNumber != shownSweepNumber)) {
      shownSweep = d.Sweep;
      shownSweepNumber = d.SweepNumber;
      Cycle.DisplaySweep(last);
      EnableAverage();
      // The next sweep is due a sweep interval per repetition after this
      // sweep began: its record's time (the first repetition's start), not
      // the start of its last dovur, which a running average or leak pulses
      // behind the main dovur put later. A sweep that never received a
      // sample has no time: its dovur's start stands in.
      const StimulationRecord* s = d.SourceStim;
      const double began = d.Sweep != nullptr && d.Sweep->Time > 0.0 ? d.Sweep->Time : d.DovurStart;
      const double t =
          s != nullptr ? began + RunControl::RunningAverage * s->SweepInterval - Setup::Settings.MinWaitTime : 0.0;
      if (d.TimedNextSweep && !last && t >= Run.NextTime) {
        Run.NextTime = t;
        d.NextSweepTime = t + Setup::Settings.MinWaitTime;
      }
    }
  }
  if (last) {
    bool continues = false;
    if (!Cycle.EndOfSeries(continues, stopping)) stopping = true;
    ResetRunningAverage();
    if (!stopping && continues) Run.SweepNumber = 0;
  }
  d.WaitingForNextSweep = d.TimedNextSweep;
  return true;
}

void StopAcquiring(bool finish) {
  if (finish) {
    double now = Clock();
    bool busy = false;
    // The series is ended below either way; a sweep that cannot be resumed
    // says so where it fails.
    (void)DoAcquire(now, busy, true);
  }
  bool continues = false;
  // A series whose later dovur failed to start has lost its stimulation but
  // not its series record: it is ended all the same, which drops the sweep
  // left incomplete and counts the sweeps kept.
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (d.SourceStim != nullptr || d.Series != nullptr) Cycle.EndOfSeries(continues, true);
  ResetRunningAverage();
  InitAqVariables();
  EnableAverage();
  if (Run.ShowProgress) RunControl::UpdateStatus();
}

void PauseAcquisition() {
  State.Acquiring = false;
  RunControl::WaitingForTrigger = false;
  if (Run.ShowProgress) RunControl::UpdateStatus();
}

void EndImagingWait() {
  owedImagingStart = nullptr;
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (d.ProtocolState != 1 && d.ProtocolState != 2) return;
  const bool inProtocol = d.ProtocolState == 2;
  d.ProtocolState = 0;
  State.Acquiring = false;
  // A protocol waiting at the series' event ends as at a Break: its series
  // cannot run without the application.
  if (inProtocol && State.ProtocolRunning) StopProtocol();
}

void ForgetImagingStart() { owedImagingStart = nullptr; }

void StopSeq() {
  if (State.Acquiring && Setup::Settings.WriteEvents && Run.ShowProgress) {
    char line[80] = "   sequence stop: ";
    OsciDialog::ConcatTime(line, Clock());
    ProtRunProcs::WriteEvent(line);
  }
  StopAcquiring(State.Acquiring);
  Run.Sequence = nullptr;
  StimRun::InitAqDescr();
}

bool Process_Method_Event(ProtBase::EventRecord* event, double now) {
  using StartProc = bool (*)(ProtBase::EventRecord*, StimulationRecord*&, int32_t&);
  StartProc start = nullptr;
  bool adjust = false;
  switch (event->Kind) {
    case ProtBase::SqrVoltamm: start = &MethodCalls::SqVoltammetry::StartSequence; break;
    case ProtBase::OCP: start = &MethodCalls::OCP_Method::StartSequence; adjust = true; break;
    case ProtBase::CV: start = &MethodCalls::CV_Method::StartSequence; adjust = true; break;
    case ProtBase::EIS: start = &MethodCalls::EIS_Method::StartSequence; break;
    default: return false;
  }
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  if (!start(event, sequence, code) || sequence == nullptr) return false;
  return DoStartSeq(sequence, sequence->EntryName, code, now, true, false, false, adjust, true);
}

}  // namespace ProtRun
