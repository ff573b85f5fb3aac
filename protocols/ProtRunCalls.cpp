// ProtRun: IF/ELSIF conditions and their branches, and Chain with the call
// stack.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtRunProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/GapFree.h"
#include "analysis/OnlineRun.h"
#include "protocols/ProtMacros.h"
#include "protocols/ProtocolPool.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtRun {

using ProtBase::EventRecord;
using StimBase::State;

namespace {

// Decides IF conditions and moves a run between protocols. ExecuteIf gets a left and a right
// value, compares them, stores the outcome in the event's BranchTaken and, when it is false, moves
// Run.EventIndex to the next branch; a later Elsif or Else reads BranchTaken back through
// PrecedingIfBranchTaken. ExecuteChain saves the caller's place and repeat display on Stack and
// switches to the called protocol, and ReturnFromSubroutine restores them in reverse order. None
// of them executes events: they set the indices from which ExecuteNextEvent goes on.
std::string Eng(double value) {
  char text[32] = {};
  Decode::Engineering(value, text, 8);
  return Strings::ToStd(text);
}

// Reads the analog and digital inputs once for a condition; FALSE (the
// condition fails) while a gap-free acquisition runs.
bool ReadInputs(bool& done) {
  // With both sides read from inputs, the second request reuses the first reading, so the two
  // values compared belong to the same moment.
  if (done) return true;
  if (!NotWhileGapFree()) return false;
  IOControls::UpdateAll(0.0, true, false, false, true);
  done = true;
  return true;
}

std::string ValueName(int32_t i) { return Strings::ToStd(Setup::Settings.ValueName[i]); }

// Protocol node at a 1-based pool position; nil when none.
ProtBase::ProtocolRecord* ProtocolAt(int32_t position) {
  if (ProtBase::ProtocolRoot == nullptr || position < 1) return nullptr;
  return static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, position));
}

void Activate(ProtBase::ProtocolRecord* protocol) {
  ProtBase::Protocol = protocol;
  const int32_t count = Tree::Entries(protocol);
  // An empty protocol also gets LastEvent 0, so LastEvent alone does not show that event 0 exists.
  // MaxEvents is at least 20: 5 events give 20, 30 give 30.
  ProtBase::LastEvent = count > 0 ? count - 1 : 0;
  ProtBase::MaxEvents = ProtBase::LastEvent + 1 > 20 ? ProtBase::LastEvent + 1 : 20;
  ProtocolPool::ActivateProtocol(protocol);
}

}  // namespace

// The false result must be passed up to the engine, since that is what ends the run as the message
// says.
bool NotWhileGapFree() {
  if (!GapFree::IsAcquiring()) return true;
  Alert::Beep();
  Alert::OK("Protocol aborted: This function is not allowed during gap-free acquisition!");
  return false;
}

bool ExecuteIf(EventRecord* event, int32_t bodyLevel) {
  ProtBase::IfParams& c = event->Params.If;
  std::string text;
  double l = 0.0, r = 0.0;
  bool compare = false, outcome = false, inputsRead = false;
  // Some sources leave their text in this buffer and it is read back below, so the text of an
  // earlier condition must be gone first.
  Amplifier::IfResultText[0] = '\0';
  const uint8_t i = c.LeftIndex;
  switch (c.LeftSource) {
    // A left index out of range leaves compare false: the condition is then FALSE and the run goes
    // on in the next branch. A refused input reading instead returns false and ends the run.
    case ProtBase::SourceAD:
    case ProtBase::SourceDig:
      if (i <= 15) {
        if (!ReadInputs(inputsRead)) return false;
        compare = true;
        if (c.LeftSource == ProtBase::SourceAD) {
          l = State.AdcValues[i];
          text = "AD-" + std::to_string(i) + " = " + Eng(l) + "V";
        } else {
          l = (State.DigitalIn >> i) & 1 ? 1.0 : 0.0;
          text = "Dig-" + std::to_string(i) + " = ";
        }
      }
      break;
    case ProtBase::SourceAmplParam:
      // The parameter writes its own value text into the result.
      compare = Amplifier::GetParamValue(i, l);
      if (compare) text = Strings::ToStd(Amplifier::IfResultText);
      break;
    case ProtBase::SourceAnalysis:
      // The index counts from 0 in the event and from 1 in the results.
      l = OnlineRun::GetLastResult(i + 1);
      compare = true;
      text = "Analysis = " + Eng(l);
      break;
    case ProtBase::SourceValue:
      if (i < ProtBase::MaxValues) {
        l = Setup::Settings.Value[i];
        compare = true;
        text = ValueName(i) + " = " + Eng(l);
      }
      break;
    case ProtBase::SourceKey:
      outcome = ProtocolPool::IsLast(c.IfKey, false, true);
      text = Strings::ToStd(Amplifier::IfResultText);
      break;
    case ProtBase::SourceIcon:
      if (c.IfText[0] != '\0') {
        double v = LongMath::NaN;
        bool isNumber = false;
        char itemText[80] = {};
        char error[80] = {};
        // A text that gives no number is logged and makes the condition FALSE; it does not stop
        // the run.
        if (!ProtMacros::GetItemValue(c.IfText, false, true, v, isNumber, itemText, error)) {
          ProtRunProcs::WriteEvent(
              Strings::CStr::Of(Strings::ToStd(error) + ": \"" + Strings::ToStd(c.IfText) + "\""));
        } else if (!isNumber) {
          ProtRunProcs::WriteEvent(Strings::CStr::Of(Strings::ToStd(error) + "Conversion error: \"" +
                                                     Strings::ToStd(c.IfText) + "\""));
        } else {
          l = v;
          compare = true;
        }
      }
      break;
    case ProtBase::SourceRepeatCount:
      // The count of the repeat being shown. ExecuteChain sets it to 0, so a called protocol does
      // not see its caller's count.
      l = Run.ShownRepeatIndex;
      compare = true;
      text = "Repeat = " + std::to_string(Run.ShownRepeatIndex);
      break;
    case ProtBase::SourceSweepCount:
      if (Run.Sequence != nullptr) {
        l = Run.SweepNumber;
        compare = true;
        text = "Sweep = " + std::to_string(Run.SweepNumber);
      }
      break;
    case ProtBase::SourceLastSweep: {
      // The sweep selected in the data tree is the last one of the
      // selected series.
      const TreeDefs::TreeHandle& h = State.DataFile;
      outcome = h.Series != nullptr && h.Sweep != nullptr && Tree::GetEntry(h.Sweep) == Tree::Entries(h.Series);
      break;
    }
    case ProtBase::SourceAborted:
      outcome = Continuous::Aborted();
      text = "Aborted";
      break;
    case ProtBase::SourceSelectionFailed:
      outcome = !ProtBase::ReplayNewSelection;
      text = "SelectionFailed";
      break;
    case ProtBase::SourceBreak:
      outcome = Alert::Choice(c.IfText, c.BreakButtonText, "", c.ContinueButtonText, 3) == 1;
      break;
    case ProtBase::SourceBatchComm:
      outcome = ProtRunProcs::IfBatchEvent(c.IfText, c.IfOperator);
      text = "BatchComm. ";
      break;
    case ProtBase::SourceSerialComm:
      outcome = ProtRunProcs::IfSerialEvent(c.IfText, c.IfOperator);
      text = "SerialComm. ";
      break;
    case ProtBase::SourceSeriesName:
      outcome = ProtRunProcs::IfSeriesNameEvent(c.IfText, c.IfOperator);
      text = "SeriesName ";
      break;
    case ProtBase::SourceOverflow:
      outcome = StimRun::AqDescr.ReadTimeout;
      break;
    case ProtBase::SourceTrue:
      outcome = true;
      break;
    default:
      break;
  }
  if (compare) {
    // Indexed by IfOperator, so the order must follow the operator values. For cycle 1 compared by
    // "=" with true, the full text becomes "Repeat = 1 = true => TRUE".
    static const char* const kOperators[] = {" > ", " < ", " abs > ", " abs < ", " = ", " <> ", " REM ", " invalid "};
    if (c.IfOperator <= ProtBase::OpInvalid) text += kOperators[c.IfOperator];
    double tolerance = c.Tolerance;
    // The "invalid" test looks at the left value alone, so the right side is neither read nor
    // shown.
    if (c.IfOperator != ProtBase::OpInvalid) {
      const uint8_t j = c.RightIndex;
      switch (c.RightSource) {
        case ProtBase::SourceAD:
          if (j <= 15) {
            if (c.LeftSource != ProtBase::SourceAD && !ReadInputs(inputsRead)) return false;
            r = State.AdcValues[j];
            text += "AD-" + std::to_string(j) + " = " + Eng(r) + "V";
          }
          break;
        case ProtBase::SourceDig:
          // Digital levels are 0 or 1 and are compared without the event's tolerance, which could
          // make both levels equal.
          tolerance = 0.0;
          if (j <= 15) {
            if (c.LeftSource != ProtBase::SourceDig && !ReadInputs(inputsRead)) return false;
            r = (State.DigitalIn >> j) & 1 ? 1.0 : 0.0;
            text += "Dig-" + std::to_string(j) + " = ";
          }
          break;
        case ProtBase::SourceAmplParam:
          (void)Amplifier::GetParam(j, r);  // the event editor keeps the index within the amplifier's parameters
          break;
        case ProtBase::SourceAnalysis:
          r = OnlineRun::GetLastResult(j + 1);
          text += "Analysis = " + Eng(r);
          break;
        case ProtBase::SourceValue:
          if (j < ProtBase::MaxValues) {
            r = Setup::Settings.Value[j];
            text += ValueName(j) + " = " + Eng(r);
          }
          break;
        case ProtBase::SourceNumber:
          r = c.CompareValue;
          text += Eng(r);
          break;
        case ProtBase::SourceTrue:
          r = 1.0;
          text += "true";
          break;
        case ProtBase::SourceFalse:
          r = 0.0;
          text += "false";
          break;
        default:
          break;
      }
    }
    // "=" without a tolerance: each value within 1.00001/0.99999 of the
    // other, a relative band of about 2e-5 for positive values; two
    // different negative values are never equal this way.
    const auto equal = [&]() {
      // The sign of the tolerance does not matter: with 0.5 or -0.5, 10 and 10.4 are equal, 10 and
      // 10.6 are not. Only "=" and "<>" use it.
      if (tolerance != 0.0) return std::fabs(tolerance) >= std::fabs(r - l);
      return l == r || (1.00001 * r >= 0.99999 * l && 1.00001 * l >= 0.99999 * r);
    };
    switch (c.IfOperator) {
      case ProtBase::OpGreater: outcome = l > r; break;
      case ProtBase::OpLess: outcome = l < r; break;
      // Only the left value loses its sign: -5 is "abs >" 3, and with a negative right value "abs
      // <" cannot be true.
      case ProtBase::OpAbsGreater: outcome = std::fabs(l) > r; break;
      case ProtBase::OpAbsLess: outcome = std::fabs(l) < r; break;
      case ProtBase::OpEqual: outcome = equal(); break;
      case ProtBase::OpNotEqual: outcome = !equal(); break;
      case ProtBase::OpMod: {
        double roundedR = 0.0, remainder = 0.0;
        // True when the left value divides evenly: 6 REM 3 leaves 0 and is TRUE, 6 REM 4 leaves 2
        // and is FALSE. If no remainder can be formed, the condition is FALSE.
        if (ProtMacros::IntegerRemainder(l, r, roundedR, remainder)) {
          outcome = remainder == 0.0;
          text += " MOD " + std::to_string(static_cast<int64_t>(roundedR)) + " = " +
                  std::to_string(static_cast<int64_t>(remainder));
        } else {
          outcome = false;
          text += ": invalid ";
        }
        break;
      }
      case ProtBase::OpInvalid: outcome = !LongMath::IsValidNumber(l); break;
      default: outcome = false; break;
    }
  }
  text += outcome ? " => TRUE" : " => FALSE";
  Strings::AssignStd(Amplifier::IfResultText, text);
  ProtocolPool::ShowIfResult();
  if (Setup::Settings.WriteEvents) ProtRunProcs::WriteEvent(Strings::CStr::Of("       IF result: " + text));
  // Kept in the event for the Elsif and Else events that follow, and set on both outcomes so that
  // a result from an earlier loop cycle does not remain.
  c.BranchTaken = outcome;
  if (outcome) return true;
  return SkipToEndOfBranch(event, bodyLevel);
}

// Leaves EventIndex one before the event to execute next, as the engine increments it. With If 0,
// Beep 1, Else 2, Beep 3, EndIf 4, a false If stops at 1 so that Else runs; a taken branch
// reaching Else skips to 4 and goes on at 5. Running out of events returns false and ends the run.
bool SkipToEndOfBranch(const EventRecord* /*event*/, int32_t bodyLevel) {
  for (;;) {
    ++Run.EventIndex;
    const EventRecord* e = EventAt(ProtBase::Protocol, Run.EventIndex);
    if (e == nullptr) return false;
    if (e->Inactive || e->Kind == ProtBase::Comment) continue;
    // An event above the body's level closes the IF even without an EndIf; it is stepped back over
    // so that it gets executed.
    if (e->Level < bodyLevel) {
      --Run.EventIndex;
      return true;
    }
    if (e->Level == bodyLevel) {
      if (e->Kind == ProtBase::Elsif || e->Kind == ProtBase::Else) {
        --Run.EventIndex;
        return true;
      }
      if (e->Kind == ProtBase::EndIf) return true;
    }
  }
}

bool PrecedingIfBranchTaken(const EventRecord* event) {
  const int32_t level = event->Level;
  // GetEntry counts from 1, so entry - 2 is the index of the event before: entry 3 is index 2, and
  // the search starts at 1.
  for (int32_t i = Tree::GetEntry(event) - 2; i >= 0; --i) {
    const EventRecord* e = EventAt(ProtBase::Protocol, i);
    if (e == nullptr || e->Inactive || e->Kind == ProtBase::Comment) continue;
    if (e->Level == level && e->Kind == ProtBase::Elsif && e->Params.If.BranchTaken) return true;
    // The first event on a higher level is the If that owns the branch. If something else stands
    // there, or nothing is found, the branch counts as taken and the Elsif or Else is skipped.
    if (e->Level < level) return e->Kind == ProtBase::If ? e->Params.If.BranchTaken : true;
  }
  return true;
}

// Looks at the events as they stand, without regard to conditions or jumps, so a Launch in a
// branch that would not be taken is found too. A null protocol gives null.
const ProtBase::EventRecord* FindLaunch(const ProtBase::ProtocolRecord* protocol) {
  // The protocols to look through, each once (chains may loop).
  std::vector<const ProtBase::ProtocolRecord*> pending{protocol};
  std::vector<const ProtBase::ProtocolRecord*> seen;
  while (!pending.empty()) {
    const ProtBase::ProtocolRecord* p = pending.back();
    pending.pop_back();
    if (p == nullptr || std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
    seen.push_back(p);
    for (int32_t i = 1; i <= Tree::Entries(p); ++i) {
      const auto* e = static_cast<const ProtBase::EventRecord*>(Tree::Get(p, i));
      if (e->Inactive) continue;
      if (e->Kind == ProtBase::Launch) return e;
      if (e->Kind != ProtBase::Chain || ProtBase::ProtocolRoot == nullptr) continue;
      for (int32_t n = 1; n <= Tree::Entries(ProtBase::ProtocolRoot); ++n) {
        const ProtBase::ProtocolRecord* called = ProtocolAt(n);
        // Each protocol of that name is followed, while ExecuteChain calls the first one in the
        // pool; with duplicate names the search therefore covers more than a run would execute.
        if (Strings::Equal(called->Name, e->Params.Text.Text1)) pending.push_back(called);
      }
    }
  }
  return nullptr;
}

void RefuseLaunch(const ProtBase::TextParams& params) {
  TermIO::WriteAlertLine(Strings::CStr::Of(" ## Launch refused: a partner's protocol may not start \"" +
                                           Strings::ToStd(params.Text1) + "\" ## "));
}

// Within a run it only redirects the indices; outside one it starts a run. A false result inside a
// run ends that run. Without return, the caller is not put on the stack and `completion` is not
// used there.
bool ExecuteChain(Strings::CStr name, bool withReturn, CompletionProc completion) {
  ProtBase::ProtocolRecord* found = nullptr;
  if (Strings::Length(name) == 0) {
    TermIO::WriteAlertLine(" ## Protocol name is empty ## ");
    return false;
  }
  if (ProtBase::ProtocolRoot != nullptr) {
    for (int32_t n = 1; n <= Tree::Entries(ProtBase::ProtocolRoot) && found == nullptr; ++n) {
      ProtBase::ProtocolRecord* p = ProtocolAt(n);
      if (Strings::Equal(p->Name, name)) found = p;
    }
  }
  if (found == nullptr) {
    TermIO::WriteAlertLine(Strings::CStr::Of(" ## Protocol not found: \"" + Strings::ToStd(name) + "\" ## "));
    return false;
  }
  if (State.ProtocolRunning) {
    if (Setup::Settings.WriteEvents) {
      ProtRunProcs::WriteEvent(Strings::CStr::Of("Chain to protocol:  " + Strings::ToStd(name)));
    }
    if (withReturn) {
      // The last entry is kept for a chain started outside a run, so calls may fill entries 0 to
      // 48.
      if (StackIndex >= StackSize - 1) {
        TermIO::WriteAlertLine(" ## Too many subroutine calls ## ");
        return false;
      }
      CallStackEntry& e = Stack[StackIndex];
      e.Completion = completion;
      // Must be read before Activate replaces ProtBase::Protocol with the called one.
      e.CallerPosition = Tree::GetEntry(ProtBase::Protocol);
      e.CalledPosition = Tree::GetEntry(found);
      e.ChainIndex = Run.EventIndex;
      e.SavedRepeatIndex = Run.ShownRepeatIndex;
      e.SavedRepeatCount = Run.ShownRepeatCount;
      e.SavedRepeatLine = Run.ShownRepeatLine;
      e.SavedRepeatMode = Run.ShownRepeatMode;
      ++StackIndex;
    }
    Run.ShownRepeatIndex = 0;
    // The engine's increment makes this 0, the first event of the called protocol.
    Run.EventIndex = -1;
    ProtBase::CurrentEvent = 0;
    // In step mode the range is empty, so the next pass ends the step at the top of the called
    // protocol and the user can step on from there.
    Run.LastIndex = Run.StepMode ? -1 : Tree::Entries(found) - 1;
    Activate(found);
    return true;
  }
  // No run: start one of the found protocol from its first event, as the
  // Control window's protocol buttons do.
  const char* refusal = StimBase::AmplOnly ? "Executing protocols not supported."
                        : State.Acquiring  ? "Cannot execute a new protocol while acquiring!"
                                           : nullptr;
  if (refusal == nullptr) {
    Activate(found);
    StartProtocol(0, ProtBase::LastEvent, false, true);
    // StartProtocol has no result, so the flag tells whether a run began.
    if (!State.ProtocolRunning) refusal = "Protocol not found.";
  }
  if (refusal != nullptr) {
    Alert::OK(Strings::CStr::Z(refusal));
    return false;
  }
  // StartProtocol only prepares the run and later passes execute it, so the slot is set in time
  // for the end of the outermost protocol.
  Stack[StackSize - 1].Completion = withReturn ? completion : &NoCompletion;
  if (Setup::Settings.WriteEvents) {
    ProtRunProcs::WriteEvent(Strings::CStr::Of("Execute protocol:   " + Strings::ToStd(name)));
  }
  return true;
}

bool ReturnFromSubroutine() {
  // No caller is left: the outermost protocol has ended. Its completion gets -1 in place of a
  // stack entry and is replaced at once, so it is called a single time.
  if (StackIndex <= 0) {
    Stack[StackSize - 1].Completion(-1);
    Stack[StackSize - 1].Completion = &NoCompletion;
    return false;
  }
  --StackIndex;
  CallStackEntry& e = Stack[StackIndex];
  ProtBase::ProtocolRecord* caller = ProtocolAt(e.CallerPosition);
  // Continues only if the protocol that ended is the one this entry called. When A calls B with
  // return and B chains to C without, the entry names B while C is current, and the return fails.
  if (ProtocolAt(e.CalledPosition) != ProtBase::Protocol || caller == nullptr) return false;
  e.Completion(StackIndex);
  e.Completion = &NoCompletion;
  // Read after the completion has run, so a workstation method it started is noticed. In that case
  // the index stays on the Chain event and the increment after the wait moves past it; with
  // ChainIndex 3 the run goes on at 4 either way.
  Run.EventIndex = ThalesRunning ? e.ChainIndex : e.ChainIndex + 1;
  Run.ShownRepeatIndex = e.SavedRepeatIndex;
  Run.ShownRepeatCount = e.SavedRepeatCount;
  Run.ShownRepeatLine = e.SavedRepeatLine;
  Run.ShownRepeatMode = static_cast<uint8_t>(e.SavedRepeatMode);
  ProtBase::CurrentEvent = Run.EventIndex;
  // In step mode the range ends before the next event, so the step stops in the caller without
  // executing it.
  Run.LastIndex = Run.StepMode ? Run.EventIndex - 1 : Tree::Entries(caller) - 1;
  Activate(caller);
  UpdateRepeatIcon();
  if (Setup::Settings.WriteEvents) {
    TermIO::WriteLine(Strings::CStr::Of("Return to protocol: " + Strings::ToStd(caller->Name)));
  }
  return true;
}

// Drops all pending calls without running their completions. Entry 0 holds the outermost caller,
// so the editor ends on the protocol the run began with, however deep the break occurred.
void ReturnToStartProtocol() {
  if (StackIndex > 0) {
    ProtBase::ProtocolRecord* start = ProtocolAt(Stack[0].CallerPosition);
    if (start != nullptr) Activate(start);
  }
  ProtBase::CurrentEvent = ProtBase::LastEvent;
  StackIndex = 0;
}

}  // namespace ProtRun
