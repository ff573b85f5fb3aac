// ProtRun: the engine, the start and end of a run, and the dispatch of an
// event to its handler. Loops and jumps are in ProtRunFlow.cpp, conditions
// and calls in ProtRunCalls.cpp, the series driver in ProtRunSeries.cpp.
#include "protocols/ProtRun.h"

#include <algorithm>
#include <string>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "protocols/ProtDecode.h"
#include "protocols/ProtMacros.h"
#include "protocols/ProtRunProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RunControl.h"
#include "acquisition/sweeps/GapFree.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "analysis/editor/OnlineDialog.h"
#include "hooks/MethodCalls.h"
#include "hooks/PhotometryCalls.h"
#include "protocols/ProtocolPool.h"
#include "acquisition/sweeps/MethodHooks.h"
#include "electrochem/scan/SECMProcs.h"
#include "lab/solutions/SolChanger.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtRun {

using ProtBase::EventRecord;
using StimBase::State;

// Runs a protocol as a polled state machine. StartProtocol prepares Run and returns; NextProtocol
// then lets ExecuteNextEvent serve a running series, a wait or a pending delay before it executes
// the events that are due. ProcessEvent passes an event to the blocking or non-blocking handler
// and adds its delay to Run.NextTime. Two results steer the loop: a false return ends the run
// through StopProtocol, while advance lets the next event follow in the same pass. Flow, call and
// series code share Run and the stack, so an index they change decides which event comes next.
ClockProc Clock = &RealTime::GetTime;
SetupSweepProc SetupSweep = &StimRun::SetupSweep;
// The members are filled by position, so the order must stay that of SweepCycleCalls: start, poll,
// complete, show, end.
SweepCycleCalls StimRunCycle() {
  return SweepCycleCalls{&StimRun::StartSweep, &StimRun::StillAcquiring, &StimRun::ResumeMainOrLeak,
                         &StimRun::DisplaySweep, &StimRun::EndOfSeries};
}
SweepCycleCalls Cycle = StimRunCycle();

RunRecord Run{};
// StartProtocol copies this into Run.StartedByPartner, so the run keeps the mark after the flag is
// cleared again.
bool PartnerStarting = false;
bool ExecutingEvent = false;
bool AcquiringAD = false;
// An Acquire event can turn this off; StartProtocol turns it on again, so the choice does not
// carry over into the next run.
bool DoUpdateRmemb = true;
bool ShowDenoAlert = true;
bool InAcquireSeq = false;
bool ThalesRunning = false;
char RepeatStatus[80] = {};
// The completion pointers are null until InitModule puts NoCompletion into each entry, and
// ReturnFromSubroutine calls them without a test.
CallStackEntry Stack[StackSize] = {};
// Index of the next free entry, and so the number of callers to return to: 0 in the outermost
// protocol, 2 when A called B and B called C, both with return.
int32_t StackIndex = 0;

void NoCompletion(int32_t) {}

// A null result is the normal end mark: ExecuteNextEvent and SkipToEndOfBranch walk forward until
// they get one, so callers must test for it before they use the event.
EventRecord* EventAt(const ProtBase::ProtocolRecord* protocol, int32_t index) {
  if (protocol == nullptr || index < 0) return nullptr;
  return static_cast<EventRecord*>(Tree::Get(protocol, index + 1));
}

bool IsWaiting() { return State.ProgramStatus == StimBase::StatusWait; }
bool IsNext() { return State.ProgramStatus == StimBase::StatusNext; }
int32_t GetCurrentSweep() { return Run.SweepNumber; }

bool IsBlockingEventIgnoringDelay(const EventRecord* event) { return ProtBase::IsBlocking(event->Kind); }
// A delay makes a non-blocking kind count as blocking too, because ProcessEvent then moves the
// schedule and ends the pass.
bool IsBlockingEvent(const EventRecord* event) {
  return IsBlockingEventIgnoringDelay(event) || event->Delay > 0.0;
}

void UpdateEvent(Strings::Str text) {
  const EventRecord* first = EventAt(ProtBase::Protocol, 0);
  // A protocol whose first event is still Empty shows "none" while it stands at index 0. Otherwise
  // both numbers are shifted to count from 1: CurrentEvent 2 with LastEvent 9 gives "3 of 10".
  if (ProtBase::Event == nullptr || (ProtBase::CurrentEvent == 0 && first != nullptr && first->Kind == ProtBase::Empty)) {
    Strings::Assign(text, "none");
    return;
  }
  Strings::AssignStd(text, std::to_string(ProtBase::CurrentEvent + 1) + " of " + std::to_string(ProtBase::LastEvent + 1));
}

void WriteEvent(const EventRecord* event) {
  if (!Setup::Settings.WriteEvents || event == nullptr) return;
  // These only mark the borders of IF branches and get no line of their own; ExecuteIf logs the
  // result of a condition.
  if (event->Kind == ProtBase::Elsif || event->Kind == ProtBase::Else || event->Kind == ProtBase::EndIf) return;
  char notation[ProtBase::LineSize] = {};
  if (!ProtDecode::DecodeEvent(const_cast<EventRecord*>(event), Tree::GetEntry(event), event->Level, notation, false)) {
    return;
  }
  char time[40] = {};
  OsciDialog::ConcatTime(time, Clock());
  char line[ProtBase::LineSize + 40] = {};
  Strings::AssignStd(line, "         execute (" + Strings::ToStd(time) + "): " + Strings::ToStd(notation));
  ProtRunProcs::WriteEvent(line);
}

namespace {

// Refreshes the I/O control window's readings as a waiting run does.
void RefreshReadings() { IOControls::UpdateAll(0.0, true, true, true, false); }

}  // namespace

void StartProtocol(int32_t first, int32_t last, bool stepMode, bool showProgress) {
  if (StimBase::AmplOnly) return;
  // Step mode may start again while a run is on, since each step is a short run of its own.
  if (State.ProtocolRunning && !stepMode) {
    TermIO::WriteAlertLine("Cannot start a Protocol while executing one!");
    return;
  }
  if (State.Acquiring) {
    TermIO::WriteAlertLine("Cannot start a Protocol while acquiring a Series!");
    return;
  }
  if (ProtBase::Protocol == nullptr) {
    TermIO::WriteAlertLine("There is no Protocol to execute!");
    return;
  }
  ProtocolPool::StopMacroRecordMode();
  Amplifier::StopTestDovur();
  SECMProcs::ProtocolStart();
  // Step mode normally keeps the stack from one step to the next, so that a step can return to its
  // caller. After a stop those callers no longer count.
  if (State.ProgramStatus >= StimBase::StatusStop) StackIndex = 0;
  // Stepping on inside a protocol keeps the last key and the IF result, so a later step can still
  // test them. A full run or a step from the first event begins without them.
  if (!stepMode || first < 1) {
    ProtocolPool::InvalidateLast();
    Amplifier::IfResultText[0] = '\0';
    ProtocolPool::ShowIfResult();
  }
  ClearRepeatCounter();
  StimGen::Reset();
  RunControl::SetStatus(StimBase::StatusRunning);
  StimRun::InitAqDescr();
  if (Setup::Settings.WipeAtStart && showProgress) Display::Wipe();
  // A range of one event, as in a single step, writes no start line.
  if (first < last) {
    std::string line = "Execute protocol:   " + Strings::ToStd(ProtBase::Protocol->Name);
    if (first > 0) line += ", events " + std::to_string(first) + " to " + std::to_string(last);
    ProtRunProcs::WriteEvent(Strings::CStr::Of(line));
  }
  if (!stepMode) StackIndex = 0;
  Run.ShowProgress = showProgress;
  Run.StepMode = stepMode;
  Run.StartedByPartner = PartnerStarting;
  Run.EventIndex = first;
  Run.LastIndex = last;
  // The schedule begins at the present time, so the first event is due at the next pass.
  Run.NextTime = Clock();
  Run.PendingAnyKey = false;
  ExecutingEvent = false;
  DoUpdateRmemb = true;
  RunControl::OldRunningAverage = 0;
  // A negative last index means an empty range: the fields are set, but no run begins.
  State.ProtocolRunning = Run.LastIndex >= 0;
  ProtocolPool::InvalidateKey(Run.PendingKey);
  if (State.ProtocolRunning) {
    RunControl::UpdateStatus();
    ProtocolPool::ShowRunBack();
  }
  if (first <= 0) {
    Run.Sequence = nullptr;
    Run.SweepNumber = 0;
    SkipEndEvents();
  }
  // ExecuteNextEvent steps the index forward before it fetches an event, so the index must start
  // one below the first: for first = 4 it is left at 3, and the loop executes 4.
  --Run.EventIndex;
}

void StopProtocol() {
  ClearRepeatCounter();
  if (State.ProtocolRunning) SECMProcs::ProtocolStop();
  State.ProtocolRunning = false;
  // A run stopped while it waited for the workstation's answer waits no
  // more: left set, the flag would hold every later run at its first pass.
  if (ThalesRunning) MethodCalls::Thales_Method::StopThalesEvent();
  ThalesRunning = false;
  if (State.ProgramStatus >= StimBase::StatusStop) StackIndex = 0;
  StopSeq();
  // The methods put back what they changed for their series.
  MethodHooks::RunAfterBreak();
  // A run that went past its end leaves CurrentEvent one above the last event; it is brought back
  // to an index that exists.
  if (ProtBase::CurrentEvent > ProtBase::LastEvent) ProtBase::CurrentEvent = ProtBase::LastEvent;
  Run.LastIndex = -1;
  ExecutingEvent = false;
  // After a step the stack is kept, because the next step may still be inside a called protocol.
  if (!Run.StepMode) {
    StackIndex = 0;
    ProtocolPool::UpdateRelative();
  }
  ProtocolPool::UpdateEvents(true);
  RunControl::UpdateStatus();
  StimRun::InitAqDescr();
}

void NextProtocol() {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  // A break or stop also ends the hold that ProtocolState puts on a run. It is handled before the
  // test below, so it works for a series outside a protocol as well.
  if (d.ProtocolState != 0 && State.ProgramStatus >= StimBase::StatusBreak) {
    d.ProtocolState = 0;
    State.Acquiring = false;
  }
  if (!State.ProtocolRunning && !State.Acquiring) return;
  double now = Clock();
  if (State.ProtocolRunning) {
    // While a protocol runs, its series is driven from ExecuteNextEvent too, so a false result
    // from AcquireSeq ends the whole run and not just the series.
    if (!ExecuteNextEvent(now)) StopProtocol();
  } else if (State.Acquiring && AcquiringAD) {
    if (!AcquireSeq(now)) StopSeq();
  }
}

bool ExecuteNextEvent(double& now) {
  ProtocolPool::RecordLast();
  // True means "not finished": the run stays alive but executes nothing until the macro is done.
  if (ProtMacros::MacroRunning()) return true;
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  // A non-zero state holds the run at its event. State 3 releases it to execute that event again,
  // with Acquiring cleared so that the series branch below is not taken; other values wait for a
  // later pass.
  if (d.ProtocolState != 0) {
    if (State.ProgramStatus >= StimBase::StatusBreak) d.ProtocolState = 0;
    if (d.ProtocolState == 3) {
      State.Acquiring = false;
    } else if (d.ProtocolState != 0) {
      return true;
    }
  }
  // As long as a series acquires and the run is not waiting, the pass belongs to the series and no
  // event is executed. A series without a stimulus or ended by the break key is stopped, and the
  // pass goes on to the events.
  if (State.Acquiring && !IsWaiting()) {
    if (d.SourceStim == nullptr) {
      StopAcquiring(false);
    } else if (BreakKeyEncountered(ProtBase::Event, true)) {
      StopAcquiring(true);
    } else {
      return AcquireSeq(now);
    }
  }
  if (State.ProgramStatus >= StimBase::StatusStop) return false;
  if (IsWaiting() || ThalesRunning) {
    if (!State.Acquiring) RefreshReadings();
    // The schedule moves along with the clock during a wait, so the time spent waiting is not made
    // up for by running later events early.
    Run.NextTime = std::max(Run.NextTime, now);
    const bool keyed = ProtocolPool::ValidateKey(Run.PendingKey) || Run.PendingAnyKey;
    // Only a wait for a key can end here. A wait without a pending key, such as WaitIcon, returns
    // true at each pass until something else changes the status.
    if (keyed && ProtocolPool::IsLast(Run.PendingKey, Run.PendingAnyKey, false)) {
      Run.PendingAnyKey = false;
      ProtocolPool::InvalidateKey(Run.PendingKey);
      RunControl::SetWait(false);
    } else {
      return true;
    }
  }
  if (Run.NextTime > now) {
    // Readings are refreshed only if more than twice MinWaitTime is left, so the refresh does not
    // delay the next event: with MinWaitTime 0.1, at 0.3 before the event they are, at 0.15 they
    // are not.
    if (DoUpdateRmemb && Run.NextTime > now + 2.0 * Setup::Settings.MinWaitTime) RefreshReadings();
    return true;
  }
  // A handler may let the main event filter run, for example in a dialog, and so come back here.
  // The nested call must return true, as false would stop the run under the handler.
  if (ExecutingEvent) return true;
  ExecutingEvent = true;
  // The loop's increment then lands on the same event again.
  if (d.ProtocolState == 3) --Run.EventIndex;
  bool result = false;
  bool returned = false;  // back in a caller: its next event is at EventIndex
  // Each turn executes one event. ReturnFromSubroutine already sets EventIndex to the event after
  // the Chain, so the increment is left out once. If that Chain was the caller's last event, the
  // next turn finds the index past LastIndex again and returns one caller further up.
  for (;;) {
    if (!returned) ++Run.EventIndex;
    returned = false;
    ProtBase::CurrentEvent = Run.EventIndex;
    if (Run.EventIndex > Run.LastIndex) {
      if (Run.StepMode) {
        // Without a caller to return to the step ends here all the same.
        if (ProtBase::CurrentEvent > ProtBase::LastEvent) (void)ReturnFromSubroutine();
        // A series started by the last event keeps the run alive until it has ended; without one,
        // the run ends here.
        result = State.Acquiring;
        if (!result) ProtocolPool::DoScroll(Run.EventIndex);
        break;
      }
      if (!ReturnFromSubroutine()) {
        result = State.Acquiring;
        break;
      }
      // EventIndex was left on the Chain event itself, so the increment after the wait reaches the
      // event behind it.
      if (ThalesRunning) {
        result = true;
        break;
      }
      returned = true;  // on in the caller, after its Chain event
      continue;
    }
    EventRecord* event = EventAt(ProtBase::Protocol, Run.EventIndex);
    if (event == nullptr) {
      if (Run.EventIndex == 0) TermIO::WriteAlertLine("Protocol Empty");
      result = false;
      break;
    }
    ProtBase::Event = event;
    bool advance = false;
    result = ProcessEvent(event, now, advance);
    if (!result || !advance) break;
  }
  ExecutingEvent = false;
  return result;
}

bool ProcessEvent(EventRecord* event, double& now, bool& advance) {
  advance = false;
  if (State.ProgramStatus >= StimBase::StatusStop) return false;
  // The editor follows the run.
  ProtocolPool::FollowRun();
  if (event->Inactive) {
    advance = true;
    return true;
  }
  // A copy, because a Wait event adds its own time to it; the value stored in the event must stay
  // as it is for the next execution.
  double delay = event->Delay;
  if (!AllowedWhileGapFree(event)) return false;
  bool result;
  if (IsBlockingEventIgnoringDelay(event)) {
    result = Process_Blocking_Event(event, true, now, delay, advance);
  } else {
    char error[256] = {};
    result = Process_NonBlocking_Event(ProtBase::Protocol, event, "", true, error);
    if (error[0] != '\0') TermIO::WriteAlertLine(error);
    // An Amplifier event ends the pass even without a delay, so the event after it waits for the
    // next call of NextProtocol.
    if (event->Kind == ProtBase::Amplifier) {
      advance = false;
    } else if (event->Kind == ProtBase::WriteValue) {
      advance = !event->Params.WriteValue.WriteToBatch && !event->Params.WriteValue.WriteAlert;
    } else {
      advance = true;
    }
  }
  if (result && delay > 0.0) {
    // The delay counts from the scheduled time, not from the end of the event. With NextTime 10.0
    // and delay 0.5, a clock at 10.2 leaves 10.5 and so absorbs the 0.2 spent; a clock at 11.0
    // moves the schedule to 11.0.
    Run.NextTime += delay;
    advance = false;
    now = Clock();
    if (now > Run.NextTime) Run.NextTime = now;
  }
  return result;
}

namespace {

bool ExecuteWait(EventRecord* event, double& delay) {
  const ProtBase::WaitParams& w = event->Params.Wait;
  switch (w.WaitType) {
    // Counts from the present clock, while WaitRelative counts from the schedule. With NextTime
    // 10, clock 13 and WaitTime 2, this gives 15; WaitRelative gives 12, which ProcessEvent raises
    // to 13.
    case ProtBase::WaitAbsolute:
      Run.NextTime = Clock();
      delay += w.WaitTime;
      return true;
    case ProtBase::WaitRelative:
      delay += w.WaitTime;
      return true;
    case ProtBase::WaitIcon:
      RunControl::SetWait(true);
      return true;
    case ProtBase::WaitKey:
      // Without a valid key or "any key" no wait is set, since nothing could end it from the
      // keyboard. The last key is cleared first, so a key pressed before this event does not
      // count.
      if (w.WaitAnyKey || ProtocolPool::ValidateKey(w.WaitKey)) {
        Run.PendingKey = w.WaitKey;
        Run.PendingAnyKey = w.WaitAnyKey;
        ProtocolPool::InvalidateLast();
        RunControl::SetWait(true);
      }
      return true;
    case ProtBase::WaitAlert: {
      Alert::Beep();
      char text[sizeof(State.Comment)] = {};
      Strings::Assign(text, w.WaitText[0] != '\0' ? Strings::CStr(w.WaitText) : Strings::CStr(State.Comment));
      if (Alert::EditBigString("New Comment:", text, false)) {
        Strings::Assign(State.Comment, text);
        RunControl::UpdateComment();
      }
      return true;
    }
    default:
      TermIO::WriteAlertLine(" ## wait type unknown ## ");
      return false;
  }
}

}  // namespace

// Executes the kinds that can move EventIndex, start a series or wait. `now` is a copy, so what a
// series start does to it does not reach ProcessEvent; `delay` is shared, so a Wait can lengthen
// it. Cases that leave advance false end the pass.
bool Process_Blocking_Event(EventRecord* event, bool write, double now, double& delay, bool& advance) {
  bool result = true;
  advance = false;
  if (write) WriteEvent(event);
  ProtBase::EventParams& p = event->Params;
  switch (event->Kind) {
    case ProtBase::Series:
    case ProtBase::Sweep:
      result = Process_Pgf_Event(event, now);
      break;
    case ProtBase::Break:
      switch (p.Break.BreakTarget) {
        case ProtBase::BreakIf:
          result = HandleBreakIf(event->Level);
          break;
        case ProtBase::BreakRepeat:
          result = HandleBreakRepeat(event->Level);
          ClearRepeatCounter();
          break;
        case ProtBase::BreakProtocol:
          result = false;
          StopSeq();
          // Must come before StopProtocol, which empties the stack and with it the position of the
          // outermost caller. The false result brings StopProtocol about.
          ReturnToStartProtocol();
          ClearRepeatCounter();
          break;
        default:
          break;
      }
      break;
    case ProtBase::File:
      result = ProtRunProcs::FileOpEvent(p.File, StimRun::AqDescr.Series != nullptr);
      break;
    case ProtBase::Goto:
      // The pass ends after a jump, so a loop built from Goto events still gives control back to
      // the main event filter each time round.
      result = SkipToLabel(event, p.Text.Text1);
      break;
    case ProtBase::If:
      // The body and its Elsif, Else and EndIf lie one level below the If, hence Level + 1 here
      // and plain Level for Elsif and Else.
      result = ExecuteIf(event, event->Level + 1);
      advance = true;
      break;
    case ProtBase::Elsif:
      // An Elsif is reached either because the conditions before it failed or because a taken
      // branch ran to its end. Only the first case tests the condition; the second skips on
      // towards the EndIf.
      result = PrecedingIfBranchTaken(event) ? SkipToEndOfBranch(event, event->Level) : ExecuteIf(event, event->Level);
      advance = true;
      break;
    case ProtBase::Else:
      if (PrecedingIfBranchTaken(event)) result = SkipToEndOfBranch(event, event->Level);
      advance = true;
      break;
    case ProtBase::Repeat:
      // The loop's state is kept in the event itself and starts at cycle 1, so entering the same
      // REPEAT again counts afresh.
      p.Repeat.RepeatIndex = 1;
      p.Repeat.RepeatLastStart = now;
      UpdateRepeatCounter(Run.EventIndex + 1, p.Repeat);
      advance = true;
      break;
    case ProtBase::TestDovur:
      ProtRunProcs::ExecuteTestDovur();
      break;
    case ProtBase::Wait:
      result = ExecuteWait(event, delay);
      break;
    case ProtBase::EndIf:
      break;
    case ProtBase::EndRepeat:
      HandleRepeatEndEvent(event, now);
      break;
    case ProtBase::Chain:
      result = ExecuteChain(p.Text.Text1, p.Text.Flag1 != 0, &NoCompletion);
      break;
    case ProtBase::Replay:
      ProtRunProcs::ReplayEvent(p.Replay);
      break;
    case ProtBase::Mirelt:
      result = SECMProcs::SECM_Event(p.Mirelt);
      break;
    case ProtBase::Launch:
      // A partner's protocol starts no program, also not through a
      // protocol it chains to: the run ends.
      if (Run.StartedByPartner) {
        RefuseLaunch(p.Text);
        result = false;
      } else {
        result = ProtRunProcs::LaunchEvent(p.Text);
      }
      break;
    case ProtBase::Export:
      result = ProtRunProcs::ExportEvent(p.Text);
      break;
    case ProtBase::SqrVoltamm:
    case ProtBase::OCP:
    case ProtBase::CV:
    case ProtBase::EIS:
      result = Process_Method_Event(event, now);
      break;
    case ProtBase::ThalesEIS:
      result = ProtRunProcs::ThalesEisEvent(p.ThalesEis);
      break;
    case ProtBase::Thales:
      result = ProtRunProcs::ThalesEvent(p.Thales);
      break;
    default:  // Invalid
      break;
  }
  return result;
}

bool Process_NonBlocking_Event(ProtBase::ProtocolRecord* protocol, EventRecord* event, Strings::CStr prefix,
                               bool write, Strings::Str error) {
  // Cleared before the kind is tested, so the caller can test the text whatever is returned. A
  // false result with an empty text ends the run without a message from ProcessEvent.
  error.p[0] = '\0';
  if (event->Kind >= ProtBase::Invalid || IsBlockingEventIgnoringDelay(event)) return false;
  if (write) WriteEvent(event);
  ProtBase::EventParams& p = event->Params;
  switch (event->Kind) {
    case ProtBase::Acquire: {
      const ProtBase::AcquireParams& a = p.Acquire;
      // Only fields whose Set flag is on are changed. Those in Setup::Settings outlast the run.
      if (a.MinWaitSet) Setup::Settings.MinWaitTime = a.MinWaitTime;
      if (a.UpdateRmembSet) {
        DoUpdateRmemb = a.UpdateRmemb;
        if (DoUpdateRmemb) IOControls::UpdateAll(0.0, true, true, true, true);
      }
      if (a.WriteEventsSet) {
        Setup::Settings.WriteEvents = a.WriteEvents;
        ProtocolPool::ShowWriteEvents();
      }
      if (a.WipeAtStartSet) Setup::Settings.WipeAtStart = a.WipeAtStart;
      return true;
    }
    case ProtBase::Amplifier: {
      const ProtBase::AmplifierParams& a = p.Amplifier;
      // Filled by position: the order must match the fields of AmplEventParams, and many
      // neighbours could be swapped without a compile error.
      Amplifier::AmplEventParams e{a.AmplHolding, a.AmplAutoCFast, a.AmplAutoCSlow, a.AmplSetHolding, a.AmplSetMode,
                                   a.AmplTarget, a.AmplMode, a.AmplIndex, a.AmplSpare, a.AmplProbeAction,
                                   a.AmplProbeIndex, a.AmplAutoFilter, a.AmplWithGLeak, a.AmplSetOCP, a.AmplTune};
      Amplifier::ExecuteAmplEvent(&e);
      return true;
    }
    case ProtBase::Beep:
      Alert::Beep();
      return true;
    case ProtBase::ClearKey:
      ProtocolPool::InvalidateLast();
      return true;
    case ProtBase::Command: {
      if (ProtMacros::ExecuteMacroText(p.Text.Text1)) return true;
      std::string text = Strings::ToStd(prefix) + "Error in protocol \"" +
                         (protocol != nullptr ? Strings::ToStd(protocol->Name) : std::string()) + "\" - macro: \"" +
                         Strings::ToStd(p.Text.Text1) + "\".";
      Strings::AssignStd(error, text);
      return false;
    }
    case ProtBase::SetDAC:
      return ProtMacros::ExecuteSetDacEvent(p.Dac);
    case ProtBase::Value:
      return ProtMacros::ExecuteValueEvent(p.Value);
    case ProtBase::SetOneDig:
      IOControls::SetDig(p.Dig.DigBit, p.Dig.DigHigh);
      return true;
    case ProtBase::SetAllDig:
      IOControls::SetDigs(p.Dig.DigWord);
      return true;
    case ProtBase::SetPgf:
      ProtRunProcs::PgfParamEvent(p.Pgf);
      return true;
    case ProtBase::SweepLabel:
      ProtRunProcs::SweepLabelEvent(p.Text);
      return true;
    case ProtBase::WriteValue:
      return ProtRunProcs::WriteValueEvent(p.WriteValue);
    case ProtBase::DigFilter:
      ProtRunProcs::ExecuteFilter(p.Filter);
      return true;
    case ProtBase::SetOsci:
      ProtRunProcs::SetOsciEvent(p.Osci);
      return true;
    case ProtBase::Solutions:
      return ProtRunProcs::SolutionsEvent(p.Solution, error);
    case ProtBase::Serial:
      ProtRunProcs::SerialEvent(p.Text);
      return true;
    case ProtBase::Switch:
      ProtRunProcs::WindowSwitchEvent(p.Switch);
      return true;
    case ProtBase::LockIn:
      LockIn::ExecuteLockIn(p.LockIn);
      return true;
    case ProtBase::Analysis: {
      const ProtBase::AnalysisParams& a = p.Analysis;
      OnlineDialog::ExecuteEvent(a.AnalysisMethodName, a.AnalysisSelection, a.AnalysisWipe, a.AnalysisSetGraphs,
                                 a.AnalysisGraphsWin1, a.AnalysisGraphsWin2);
      return true;
    }
    case ProtBase::Photometry:
      PhotometryCalls::ExecuteEvent(p.Photometry);
      return true;
    case ProtBase::Pallix:
      PhotometryCalls::ExecutePallixEvent(p.Pallix);
      return true;
    case ProtBase::TraceBuffer:
      // The buffer event reports its own failures; the run goes on.
      return ProtRunProcs::TraceBufferEvent(p.TraceBuffer);
    case ProtBase::SolChanger:
      // The result stays true even with an error text: ProcessEvent writes the message and the run
      // goes on.
      SolChanger::ExecuteEvent(p.SolChanger, error);
      return true;
    default:  // Empty, comments and marks
      return true;
  }
}

void InitModule() {
  Run = RunRecord{};
  // The zeroed record would name event 0 as the last one; -1 stands for no run.
  Run.LastIndex = -1;
  Run.ShowProgress = true;
  ExecutingEvent = false;
  DoUpdateRmemb = true;
  ShowDenoAlert = true;
  InAcquireSeq = false;
  ThalesRunning = false;
  StackIndex = 0;
  for (CallStackEntry& e : Stack) e = CallStackEntry{&NoCompletion, 0, 0, 0, 0, 0, 0, 0};
  RepeatStatus[0] = '\0';
  ProtocolPool::InvalidateKey(Run.PendingKey);
  ProtBase::ReplayNewSelection = false;
  InitAqVariables();
  StimRun::InitAqDescr();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call that comes back here during the set-up returns at once.
  done = true;
  ProtBase::ModuleInit();
  ProtMacros::ModuleInit();
  ProtRunProcs::ModuleInit();
  InitModule();
  // The lock-in's calibration and PL-phase runs start their series here.
  LockInCalc::SetStartSeqProc([](StimulationRecord* sequence) { return StartSeq(sequence, false, true); });
}

}  // namespace ProtRun
