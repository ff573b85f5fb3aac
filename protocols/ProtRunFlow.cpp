// ProtRun: REPEAT/END_REPEAT, BREAK, GOTO, the repeat indicator and the
// break keys of a series.
#include <string>

#include "hooks/MethodCalls.h"
#include "config/Setup.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtRunProcs.h"
#include "records/StimBase.h"
#include "acquisition/sweeps/StimRun.h"
#include "protocols/ProtocolPool.h"
#include "ui/windows/TermIO.h"

namespace ProtRun {

using ProtBase::EventRecord;

namespace {

bool IsComment(const EventRecord* e) { return e->Kind == ProtBase::Comment; }
bool Active(const EventRecord* e) { return !e->Inactive && !IsComment(e); }

// Backwards from `index` - 1: the nearest active event of `kind` on
// `level`, giving up at an active event below `level` (unless crossing).
// `sweepOnLevel` tells whether an active Sweep event on `sweepLevel` lay on
// the way.
EventRecord* FindBack(int32_t& index, int32_t level, uint8_t kind, int32_t sweepLevel, bool* sweepOnLevel) {
  // `index` moves only when a match is found. After nullptr it still holds the caller's start, so
  // callers test the result before using it.
  if (sweepOnLevel != nullptr) *sweepOnLevel = false;
  for (int32_t i = index - 1; i >= 0; --i) {
    EventRecord* e = EventAt(ProtBase::Protocol, i);
    if (e == nullptr || !Active(e)) continue;
    if (e->Kind == kind && e->Level == level) {
      index = i;
      return e;
    }
    // Events on `level` or deeper are stepped over; one further out means the enclosing block was
    // left. A REPEAT on level 0 has its body and END_REPEAT on level 1, so its END_REPEAT searches
    // with `level` 0.
    if (e->Level < level) return nullptr;
    if (sweepOnLevel != nullptr && e->Kind == ProtBase::Sweep && e->Level == sweepLevel) *sweepOnLevel = true;
  }
  return nullptr;
}

void WriteRepeatLine(const std::string& text) {
  if (Setup::Settings.WriteEvents) ProtRunProcs::WriteEvent(Strings::CStr::Of("          repeat: " + text));
}

void ShowEnclosingRepeat(int32_t index, int32_t level) {
  EventRecord* outer = FindBack(index, level - 1, ProtBase::Repeat, -1, nullptr);
  if (outer != nullptr) UpdateRepeatCounter(index + 1, outer->Params.Repeat);
}

}  // namespace

// The indicator works on copies held in Run, so a change to the event's own RepeatIndex shows only
// after another call.
void UpdateRepeatCounter(int32_t line, const ProtBase::RepeatParams& repeat) {
  Run.ShownRepeatIndex = repeat.RepeatIndex;
  Run.ShownRepeatCount = repeat.RepeatCount;
  Run.ShownRepeatLine = line;
  Run.ShownRepeatMode = repeat.RepeatMode;
  UpdateRepeatIcon();
}

void UpdateRepeatIcon() {
  std::string text = "Repeat at line " + std::to_string(Run.ShownRepeatLine) + ": ";
  switch (Run.ShownRepeatMode) {
    case ProtBase::RepeatCounted:
      text += std::to_string(Run.ShownRepeatIndex) + " of " + std::to_string(Run.ShownRepeatCount);
      break;
    case ProtBase::RepeatIndefinite:
      text += std::to_string(Run.ShownRepeatIndex) + " of indefinite";
      break;
    case ProtBase::RepeatPerSweep:
      text += "Sweep " + std::to_string(Run.ShownRepeatIndex);
      // The first sweep is shown without a total: "Sweep 1", then "Sweep 2 of 10", or "Sweep 2
      // UNDEFINED" while no sequence is set.
      if (Run.ShownRepeatIndex > 1) {
        text += Run.Sequence != nullptr ? " of " + std::to_string(Run.Sequence->NumberSweeps) : " UNDEFINED";
      }
      break;
    default:
      break;
  }
  Strings::AssignStd(RepeatStatus, text);
  ProtocolPool::ShowRepeatStatus();
}

void ClearRepeatCounter() {
  if (StimBase::State.ProtocolRunning && Run.StepMode) return;
  Run.ShownRepeatIndex = 0;
  Run.ShownRepeatCount = 0;
  Run.ShownRepeatLine = 0;
  Run.ShownRepeatMode = 0;
  RepeatStatus[0] = '\0';
  ProtocolPool::ShowRepeatStatus();
}

void UpdateRepeatSweepsCounter(const EventRecord* sweepEvent) {
  int32_t index = Tree::GetEntry(sweepEvent) - 1;
  EventRecord* repeat = FindBack(index, sweepEvent->Level - 1, ProtBase::Repeat, -1, nullptr);
  if (repeat != nullptr) UpdateRepeatCounter(index + 1, repeat->Params.Repeat);
}

// Finds the REPEAT one level further out, lets its mode decide on another pass, then either moves
// the run back to it or leaves the loop. RepeatIndex lives in the event itself and carries the
// count from pass to pass.
void HandleRepeatEndEvent(EventRecord* endRepeat, double now) {
  int32_t index = Tree::GetEntry(endRepeat) - 1;
  bool bodyHasSweep = false;
  EventRecord* repeat = FindBack(index, endRepeat->Level - 1, ProtBase::Repeat, endRepeat->Level, &bodyHasSweep);
  bool again = false;
  if (repeat != nullptr) {
    ProtBase::RepeatParams& r = repeat->Params.Repeat;
    switch (r.RepeatMode) {
      case ProtBase::RepeatCounted:
        WriteRepeatLine(std::to_string(r.RepeatIndex) + " of " + std::to_string(r.RepeatCount));
        // RepeatIndex is the number of the pass just finished. Entered with 1 and a count of 3,
        // the loop goes back after passes 1 and 2 and ends after pass 3.
        if (r.RepeatIndex < r.RepeatCount) {
          again = true;
          ++r.RepeatIndex;
        }
        break;
      case ProtBase::RepeatIndefinite:
        again = true;
        ++r.RepeatIndex;
        WriteRepeatLine("indefinite");
        break;
      case ProtBase::RepeatPerSweep:
        // The sweep counter ends this loop, so a body without an active Sweep event on
        // END_REPEAT's own level is reported and not repeated. A Sweep nested deeper does not
        // count.
        if (bodyHasSweep) {
          ++r.RepeatIndex;
          if (Run.Sequence != nullptr && Run.SweepNumber < Run.Sequence->NumberSweeps) {
            again = true;
            WriteRepeatLine("sweep " + std::to_string(r.RepeatIndex) + " of " +
                            std::to_string(Run.Sequence->NumberSweeps));
          }
        } else {
          TermIO::WriteAlertLine("## Repeat + SweepCount: NO SWEEP FOUND ## ");
        }
        break;
      default:
        break;
    }
  }
  // A finished REPEAT may end an impedance calibration (its owner says).
  if (!again && repeat != nullptr) MethodCalls::EIS_Method::EndRepeat(repeat);
  if (again) {
    ProtBase::RepeatParams& r = repeat->Params.Repeat;
    Run.EventIndex = index;
    ProtBase::CurrentEvent = index;
    ProtBase::Event = repeat;
    if (Run.StepMode) Run.LastIndex = index;
    // RepeatIndex was already raised, so the first return sees 2 and adds the plain interval. With
    // interval 10 and increment 2, passes 2, 3 and 4 are due 10, 12 and 14 after the pass before.
    r.RepeatLastStart += r.RepeatInterval + (r.RepeatIndex - 2) * r.RepeatIncrement;
    // A late pass starts at once and becomes the new base, so lost time is not caught up by
    // shorter intervals.
    if (r.RepeatLastStart < now) r.RepeatLastStart = now;
    Run.NextTime = r.RepeatLastStart;
    UpdateRepeatCounter(index + 1, r);
    return;
  }
  ClearRepeatCounter();
  if (repeat != nullptr) ShowEnclosingRepeat(index, repeat->Level);
}

bool SkipToLowerLevel(int32_t level) {
  for (;;) {
    ++Run.EventIndex;
    const EventRecord* next = EventAt(ProtBase::Protocol, Run.EventIndex + 1);
    if (next == nullptr) return false;
    if (Active(next) && next->Level < level) return true;
  }
}

bool HandleBreakRepeat(int16_t /*level*/) {
  // Going backwards, each END_REPEAT opens a finished inner loop that the next REPEAT closes.
  // Levels are not compared, so a BREAK inside an IF still finds its loop.
  int32_t nesting = 0;
  EventRecord* repeat = nullptr;
  for (int32_t i = Run.EventIndex - 1; i >= 0 && repeat == nullptr; --i) {
    EventRecord* e = EventAt(ProtBase::Protocol, i);
    if (e == nullptr || !Active(e)) continue;
    if (e->Kind == ProtBase::EndRepeat) {
      ++nesting;
    } else if (e->Kind == ProtBase::Repeat) {
      if (nesting > 0) {
        --nesting;
      } else {
        repeat = e;
      }
    }
  }
  if (repeat == nullptr) {
    TermIO::WriteAlertLine("BREAK repeat Event without REPEAT");
    return false;
  }
  if (repeat->Params.Repeat.RepeatMode == ProtBase::RepeatPerSweep) StopSeq();
  // FALSE at the protocol's end: the run then goes past its last event and ends.
  (void)SkipToLowerLevel(repeat->Level + 1);
  ClearRepeatCounter();
  return true;
}

bool HandleBreakIf(int16_t level) {
  for (int32_t i = Run.EventIndex + 1;; ++i) {
    const EventRecord* e = EventAt(ProtBase::Protocol, i);
    if (e == nullptr) break;
    if (!Active(e)) continue;
    if (e->Level < level) break;
    // END_IFs of nested IFs lie deeper and are passed over. Run.EventIndex changes only on
    // success; a failed search leaves it on the BREAK.
    if (e->Level == level && e->Kind == ProtBase::EndIf) {
      Run.EventIndex = i;
      return true;
    }
  }
  TermIO::WriteAlertLine("BREAK if Event without END_IF");
  return false;
}

bool SkipToLabel(EventRecord* gotoEvent, Strings::CStr mark) {
  const int32_t gotoIndex = Tree::GetEntry(gotoEvent) - 1;
  const int32_t count = Tree::Entries(ProtBase::Protocol);
  int32_t found = -1;
  for (int32_t n = 1; n <= count && found < 0; ++n) {
    // With 10 events and the GOTO at index 7 the order is 8, 9, 0 up to 7. Among equal marks the
    // first one after the GOTO wins.
    const int32_t i = (gotoIndex + n) % count;  // after the GOTO, then from the start up to it
    const EventRecord* e = EventAt(ProtBase::Protocol, i);
    if (e != nullptr && !e->Inactive && e->Kind == ProtBase::GotoMark && Strings::EqualCap(e->Params.Text.Text1, mark)) {
      found = i;
    }
  }
  if (found < 0) return false;  // the run ends without a line of its own
  Run.EventIndex = found;
  // A jump out of a per-sweep loop must also stop its sequence, so the bounds of the REPEAT around
  // the current Sweep event are worked out. SweepEventEntry counts from 1; 0 means there is none.
  if (StimRun::AqDescr.SourceStim != nullptr && Run.SweepEventEntry > 0) {
    const EventRecord* sweep = EventAt(ProtBase::Protocol, Run.SweepEventEntry - 1);
    if (sweep != nullptr) {
      int32_t start = Run.SweepEventEntry - 1;
      EventRecord* repeat = FindBack(start, sweep->Level - 1, ProtBase::Repeat, -1, nullptr);
      int32_t end = -1;
      for (int32_t i = Run.SweepEventEntry; repeat != nullptr; ++i) {
        const EventRecord* e = EventAt(ProtBase::Protocol, i);
        if (e == nullptr) break;
        if (!Active(e)) continue;
        if (e->Level < sweep->Level) break;
        if (e->Level == sweep->Level && e->Kind == ProtBase::EndRepeat) {
          end = i;
          break;
        }
      }
      // Both ends belong to the loop. With REPEAT at 2 and END_REPEAT at 6, a mark at 4 keeps the
      // sequence going and one at 8 stops it.
      if (repeat != nullptr && repeat->Params.Repeat.RepeatMode == ProtBase::RepeatPerSweep && end >= 0 &&
          (found < start || found > end)) {
        StopSeq();
      }
    }
  }
  return true;
}

void SkipEndEvents() {
  const EventRecord* e = EventAt(ProtBase::Protocol, Run.EventIndex);
  if (e == nullptr || e->Inactive) return;
  switch (e->Kind) {
    case ProtBase::Empty:
    case ProtBase::Else:
    case ProtBase::EndIf:
    case ProtBase::EndRepeat:
    case ProtBase::Invalid:
      // One call passes at most one event, even if another end event follows.
      ++Run.EventIndex;
      break;
    default:
      break;
  }
}

bool BreakKeyEncountered(const EventRecord* event, bool show) {
  const EventRecord* current = ProtBase::Event;
  if (current == nullptr || event == nullptr) return false;
  // The keys come from `event`, but the running event decides whether they count: outside a Series
  // or Sweep they are ignored.
  if (current->Kind != ProtBase::Series && current->Kind != ProtBase::Sweep) return false;
  for (const ProtBase::ProtocolKey& key : event->Params.Sequence.BreakKeys) {
    if (ProtocolPool::IsLast(key, false, show)) return true;
  }
  return false;
}

}  // namespace ProtRun
