// ProtProcs: level tests, searches along a level, the insertion rules and
// the event commands append, insert before, duplicate, delete, move and
// skip (see ProtProcs.h).
#include <string>

#include "protocols/ProtASCII.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "records/Tree.h"
#include "protocols/editor/ProtDialog.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

using ProtBase::EventRecord;
using namespace ProtBase;

namespace {

// A comment's stored level says nothing about the block it stands in, so the level tests and
// searches below ask this before they trust Level.
bool IsComment(const EventRecord* e) { return e->Kind == Comment; }

// The chosen entry of an insert list as a kind (0 for none); the list's
// value goes back to "nothing chosen".
uint8_t TakeListKind(int32_t item) {
  DialogTypes::DialogItem* it =
      ProtDialog::Dialog.items != nullptr ? DialogTypes::ItemOf(ProtDialog::Dialog, item) : nullptr;
  // Without an open item list, or without a value behind the item, the result is 0, which the
  // caller treats as nothing chosen.
  if (it == nullptr || it->value == nullptr) return 0;
  auto* value = static_cast<int16_t*>(it->value);
  // The kind must be worked out before the next line clears the list value it is read from.
  const uint8_t kind = ProtFill::SelectionToEvent(*value);
  *value = 0;
  return kind;
}

void Refused(const std::string& text) { TermIO::WriteAlertLine(Strings::CStr::Of(text)); }

void InsertFromList(int32_t item, bool after) {
  // This test comes before TakeListKind because taking the kind also resets the list; while an
  // entry is still being chosen the value must stay.
  if (ModDialog::GetSelectionMode() == 1) return;
  const uint8_t kind = TakeListKind(item);
  // Kind 0 means no entry was chosen, and Invalid bounds the kinds from above, so neither reaches
  // the insertion rules.
  if (kind < 1 || kind >= Invalid) return;
  int32_t position = 0;
  bool wasEmpty = false;
  if (InsertionAllowed(kind, after) && InsertItem(kind, after, position, wasEmpty)) {
    if (ProtocolRoot != nullptr) ProtocolRoot->Modified = true;
    ProtDialog::UpdateEvents(true);
  }
}

// Gives the level for an event placed directly behind `before`. An END carries the level of the
// body it closes, not that of its opener: IF on 1, body on 2, END_IF on 2, next event on 1 again.
int16_t LevelAfter(const EventRecord* before) {
  if (before->Kind == If || before->Kind == Repeat) return static_cast<int16_t>(before->Level + 1);
  if (before->Kind == EndIf || before->Kind == EndRepeat) return static_cast<int16_t>(before->Level - 1);
  return before->Level;
}

}  // namespace

// All four tests are false for a comment, so they are not complements of each other: a comment is
// neither on an equal level nor on an unequal one.
bool IsLowerLevel(const EventRecord* e, int32_t level) { return !IsComment(e) && e->Level < level; }
bool IsLowerOrEqualLevel(const EventRecord* e, int32_t level) { return !IsComment(e) && e->Level <= level; }
bool IsEqualLevel(const EventRecord* e, int32_t level) { return !IsComment(e) && e->Level == level; }
bool IsNotEqualLevel(const EventRecord* e, int32_t level) { return !IsComment(e) && e->Level != level; }

// Searches backward from the event before `index` and leaves `index` on the event where it stops.
// Skipped inactive events neither match nor end the search. Unless anyLevel or cross is set, an
// event shallower than the searched level ends it with null, which keeps the search inside the
// enclosing block.
EventRecord* FindPreviousEvent(int32_t& index, int32_t level, uint8_t kind, bool inactive, bool anyLevel, bool cross,
                               bool& sweepSeen) {
  sweepSeen = false;
  // An IF or REPEAT stands one level above its body, so its search level is one less: from a body
  // on level 3 the opener is looked for on level 2. Level 0 has nothing above it and stays as it
  // is.
  const int32_t f = level > 0 && (kind == Repeat || kind == If) ? level - 1 : level;
  int32_t nesting = 0;
  while (index > 0) {
    --index;
    EventRecord* e = EventAt(index);
    if (e == nullptr) return nullptr;
    if (e->Inactive && !inactive) continue;
    if (IsLowerLevel(e, f) && !anyLevel && !cross) return nullptr;
    if (!IsLowerOrEqualLevel(e, f) && !anyLevel) {
      // Deeper events cannot match, but a SWEEP on the caller's own level is reported on the way.
      // That can happen when the search level was lowered for an IF or REPEAT; otherwise events on
      // `level` do not come here.
      if (e->Kind == Sweep && e->Level == level) sweepSeen = true;
      continue;
    }
    if (nesting <= 0) {
      if (e->Kind == kind) return e;
      // With cross set, an END_REPEAT met going backward opens a closed loop. Nothing matches
      // until as many REPEAT events as END_REPEAT events have been passed, so events inside that
      // loop are not returned.
      if (cross && e->Kind == EndRepeat) ++nesting;
    } else if (e->Kind == Repeat) {
      --nesting;
    } else if (e->Kind == EndRepeat) {
      ++nesting;
    }
  }
  return nullptr;
}

// Searches forward from the event after `index`, which ends up on the hit or on the event that
// stopped the search. Unlike the backward search, a shallower event ends it even with anyLevel;
// that flag just admits deeper events.
EventRecord* FindNextEvent(int32_t& index, int32_t level, uint8_t kind, bool inactive, bool anyLevel) {
  for (;;) {
    ++index;
    EventRecord* e = EventAt(index);
    if (e == nullptr) return nullptr;
    if (e->Inactive && !inactive) continue;
    if (IsLowerLevel(e, level)) return nullptr;
    if (e->Kind == kind && (anyLevel || e->Level == level)) return e;
  }
}

// Walks from `position` back to the first event, looking for a SWEEP on `level` or shallower.
// Deeper events belong to blocks already closed and are passed over. Position 3 looks at index 2
// first.
bool PrecedingProtSweep(int32_t position, int32_t level) {
  int32_t i = position;  // 1-based
  while (i >= 1) {
    const EventRecord* e = EventAt(i - 1);
    if (e == nullptr) return false;
    if (IsComment(e) || e->Level > level) {
      --i;
      continue;
    }
    if (e->Kind == Sweep) return true;
    if (e->Kind == EndRepeat) {
      // Jump back over the closed loop to its REPEAT.
      const int32_t endLevel = e->Level;
      // `level` is not lowered as the walk moves outward, so a SWEEP in an earlier, closed loop
      // could still pass the level test. The walk therefore goes back to the first event shallower
      // than the END: with END_REPEAT on 1, that is the REPEAT on 0.
      --i;
      while (i >= 1) {
        const EventRecord* b = EventAt(i - 1);
        if (!IsComment(b) && b->Level < endLevel) break;
        --i;
      }
      continue;
    }
    --i;
  }
  return false;
}

bool FollowingProtSweep(int32_t index, int32_t level) {
  const EventRecord* start = EventAt(index);
  // Behind an IF or REPEAT the place in question is inside the new block, so events one level
  // deeper count as well.
  if (start != nullptr && (start->Kind == If || start->Kind == Repeat)) ++level;
  // An index of -1, used for a place in front of the whole protocol, makes the search begin at
  // event 0.
  int32_t i = index + 1;
  for (;;) {
    const EventRecord* e = EventAt(i);
    if (e == nullptr) return false;
    if (IsComment(e) || e->Level > level) {
      ++i;
      continue;
    }
    if (e->Kind == Sweep) return true;
    if (e->Kind == Repeat) {
      // A loop that opens further on is skipped with its whole body, up to the first event on the
      // REPEAT's level or shallower, so that its SWEEP is not counted. Reaching the end of the
      // protocol here means none was found.
      const int32_t repeatLevel = e->Level;
      ++i;
      for (;;) {
        const EventRecord* a = EventAt(i);
        if (a == nullptr) return false;
        if (!IsComment(a) && a->Level <= repeatLevel) break;
        ++i;
      }
      continue;
    }
    ++i;
  }
}

bool InsertionAllowed(uint8_t kind, bool after) {
  if (ModDialog::GetSelectionMode() == 1) return false;
  const EventRecord* current = EventAt(CurrentEvent);
  // With no current event the protocol has nothing to conflict with, so every kind is accepted
  // here.
  if (current == nullptr) return true;
  if (kind == Empty) return false;
  if (kind == Elsif || kind == Else) {
    // The branch's level from the event it goes beside; comments do not
    // count (one read from a file stands on level 0 wherever it is).
    const EventRecord* beside = current;
    // If only comments precede the place, the loop ends on the first event, which is then itself a
    // comment.
    for (int32_t k = CurrentEvent; beside->Kind == Comment && k > 0;) {
      const EventRecord* before = EventAt(--k);
      if (before == nullptr) break;
      beside = before;
    }
    // A branch is stored one level below its IF, on the level of the events it governs: IF on 0
    // gives ELSE on 1.
    int32_t level = beside->Kind == If ? beside->Level + 1 : beside->Level;
    if (beside != current) {
      // Behind skipped comments the branch stands where an event inserted
      // there would: one deeper after a REPEAT, one shallower after an end.
      if (beside->Kind == Repeat) {
        level = beside->Level + 1;
      } else if (beside->Kind == EndIf || beside->Kind == EndRepeat) {
        level = beside->Level - 1;
      }
    }
    // The searches start at the insertion point: a backward search looks
    // first at the event before its start, a forward one at the event after.
    const int32_t backStart = after ? CurrentEvent + 1 : CurrentEvent;
    // With current event 4, inserting after it searches back from 5 (first looking at 4) and
    // forward from 4 (first looking at 5); inserting before it searches back from 4 and forward
    // from 3.
    const int32_t forwardStart = after ? CurrentEvent : CurrentEvent - 1;
    bool seen = false;
    std::string failed;
    // Each search moves its index, so `i` is set anew before every step of the chain. Inactive
    // events take part, since a skipped IF or END_IF still shapes the block.
    int32_t i = backStart;
    if (FindPreviousEvent(i, level, If, true, false, false, seen) == nullptr) {
      failed = "No \"IF\" found before";
    } else if (i = forwardStart; FindNextEvent(i, level, EndIf, true, false) == nullptr) {
      failed = "No \"END_IF\" found after";
    } else if (i = backStart; FindPreviousEvent(i, level, EndIf, true, false, false, seen) != nullptr) {
      failed = "No \"END_IF\" allowed before";
    } else if (i = backStart; FindPreviousEvent(i, level, Else, true, false, false, seen) != nullptr) {
      failed = "No \"ELSE\" allowed before";
    } else if (i = forwardStart; FindNextEvent(i, level, Else, true, false) != nullptr) {
      failed = "No \"ELSE\" allowed after";
    } else if (i = forwardStart; kind == Else && FindNextEvent(i, level, Elsif, true, false) != nullptr) {
      // An ELSE closes the list of branches, so an ELSIF behind it on the same level rules it out;
      // a new ELSIF may have others after it.
      failed = "No \"ELSIF\" allowed after";
    }
    if (failed.empty()) return true;
    Refused(failed + (kind == Else ? " \"ELSE\"." : " \"ELSIF\"."));
    return false;
  }
  if (kind == Series || kind == Sweep) {
    int32_t level = current->Level;
    // `from` is the index of the event the new one will follow, or -1 at the front of the
    // protocol.
    int32_t from = after ? CurrentEvent : CurrentEvent - 1;
    if (current->Kind == Comment) {
      // A comment read from a file stands on level 0 wherever it is: the
      // place is judged from the event the new one follows, as if the new
      // one were appended to that event.
      while (from >= 0 && EventAt(from) != nullptr && EventAt(from)->Kind == Comment) --from;
      level = from >= 0 && EventAt(from) != nullptr ? EventAt(from)->Level : 0;
    }
    // The first search counts from 1, so from + 1 makes it look at event `from` itself, while the
    // second starts at the event behind it. Together they cover both sides of the insertion point.
    if (PrecedingProtSweep(from + 1, level) || FollowingProtSweep(from, level)) {
      Refused(kind == Series ? "\"Acquire Series\" cannot be inside an \"Acquire Each Sweep\" loop."
                             : "\"Acquire Each Sweep\" cannot be nested.");
      return false;
    }
  }
  return true;
}

// Creates the event and makes it current. A protocol with no events, or whose first event is
// Empty, counts as empty, and the new event goes to index 0. `position` is returned counted from
// 1.
bool InsertItem(uint8_t kind, bool after, int32_t& position, bool& wasEmpty) {
  wasEmpty = true;
  const EventRecord* first = EventAt(0);
  if (first != nullptr && first->Kind != Empty) {
    wasEmpty = false;
    position = after ? CurrentEvent + 1 : CurrentEvent;
  } else {
    CurrentEvent = 0;
    LastEvent = 0;
    position = 0;
  }
  int32_t count = 0;
  const bool ok = AllocateEvent(kind, position, count);
  if (ok) {
    // An event inserted before the current one takes over its index, so CurrentEvent moves on only
    // when inserting after.
    if (after && !wasEmpty) ++CurrentEvent;
  } else {
    Refused("Error creating new event.");
  }
  ++position;
  if (!ok) return false;
  if (kind == EIS || kind == CV) {
    // These two kinds run inside a loop of their own. The REPEAT takes the event's index and
    // pushes it on by one: EIS at 4 becomes REPEAT at 4, EIS at 5 and END at 6, hence the
    // increment that follows.
    if (!InsertRepeatLoop(CurrentEvent, Strings::CStr::Z(kind == EIS ? "EIS" : "CV"))) return false;
    ++CurrentEvent;
  }
  Event = EventAt(CurrentEvent);
  return true;
}

// Puts a REPEAT in front of event n and an END_REPEAT behind it. Each new record is read back and
// its kind checked before the loop is taken as complete, and only then are the loop's values
// filled in.
bool InsertRepeatLoop(int32_t n, Strings::CStr owner) {
  if (EventAt(n) == nullptr) {
    Refused("Error finding target event.");
    return false;
  }
  int32_t count = 0;
  if (!AllocateSingleEvent(Repeat, n, count)) {
    Refused("Error allocating preceding REPEAT event.");
    return false;
  }
  EventRecord* repeat = EventAt(n);
  if (repeat == nullptr || repeat->Kind != Repeat) {
    Refused("Error finding preceding REPEAT event.");
    return false;
  }
  // The wrapped event has moved to n + 1 and now belongs to the loop body, so it goes one level
  // deeper.
  ++EventAt(n + 1)->Level;
  if (!AllocateSingleEvent(EndRepeat, n + 2, count)) {
    Refused("Error allocating trailing END event.");
    return false;
  }
  const EventRecord* end = EventAt(n + 2);
  if (end == nullptr || end->Kind != EndRepeat) {
    Refused("Error finding trailing END event.");
    return false;
  }
  repeat->Params.Repeat.RepeatCount = 1;
  repeat->Params.Repeat.RepeatMode = RepeatCounted;
  repeat->Params.Repeat.RepeatIndex = 1;
  repeat->Params.Repeat.RepeatLastStart = 0.0;
  Strings::Assign(repeat->Params.Repeat.RepeatOwner, owner);
  GetMaxEvents();
  return true;
}

void DoAppend() { InsertFromList(ProtFill::kInsertAfter, true); }
void DoInsertBefore() { InsertFromList(ProtFill::kInsertBefore, false); }

void DoDuplEvent() {
  const EventRecord* e = EventAt(CurrentEvent);
  if (e == nullptr || e->Kind == Empty || e->Kind >= Invalid) return;
  switch (e->Kind) {
    case Sweep: Alert::OK("\"Acquire Each Sweep\" event cannot be duplicated."); return;
    case If: case Else: case Repeat: case EndIf: case EndRepeat:
      Alert::OK("These events cannot be duplicated: IF, ELSE, REPEAT, END.");
      return;
    case EIS: Alert::OK("\"Impedance Spectroscopy\" event cannot be duplicated."); return;
    // A new CV event comes wrapped in a loop of its own, so the record
    // before the new event would be that loop's REPEAT, not the CV.
    case CV: Alert::OK("\"Cyclic Voltammetry\" event cannot be duplicated."); return;
    default: break;
  }
  const uint8_t kind = e->Kind;
  int32_t position = 0;
  bool wasEmpty = false;
  if (!InsertItem(kind, true, position, wasEmpty)) return;
  if (!wasEmpty) {
    EventRecord* copy = EventAt(CurrentEvent);
    const EventRecord* source = EventAt(CurrentEvent - 1);
    if (copy != nullptr && source != nullptr) {
      // The whole record is overwritten by its source, so the new record's own Mark is saved first
      // and put back; otherwise two events would carry the same one.
      const uint32_t mark = copy->Mark;
      *copy = *source;
      copy->Mark = mark;
    }
    Event = copy;
  }
  if (ProtocolRoot != nullptr) ProtocolRoot->Modified = true;
  ProtDialog::UpdateEvents(true);
}

void DoDeleteEvent() {
  const EventRecord* e = EventAt(CurrentEvent);
  if (e == nullptr) return;
  if (e->Kind == EndIf || e->Kind == EndRepeat) {
    Refused("\"END\" events cannot be deleted.");
    return;
  }
  if (e->Kind == Sweep) {
    Refused("\"Acquire Each Sweep\" events cannot be deleted.");
    return;
  }
  // The last remaining Empty event stays as the placeholder of an empty protocol.
  if (e->Kind == Empty && Tree::Entries(Protocol) == 1) return;
  int32_t count = 0;
  DeallocateEvent(CurrentEvent, count);
  // The next event has moved up to this index, so the pointer is fetched again rather than left on
  // the removed record.
  Event = EventAt(CurrentEvent);
  if (ProtocolRoot != nullptr) ProtocolRoot->Modified = true;
  ProtDialog::UpdateEvents(true);
}

void DoMoveEvent() {
  EventRecord* e = EventAt(CurrentEvent);
  if (e == nullptr) return;
  // Events that open, divide or close a block are refused. What remains changes no level around
  // it, so after a move only the moved record's own level has to be worked out.
  switch (e->Kind) {
    case If: Alert::OK("\"If\"-events cannot be moved."); return;
    case Elsif: Alert::OK("\"Elsif\"-events cannot be moved."); return;
    case Else: Alert::OK("\"Else\"-events cannot be moved."); return;
    case Repeat: Alert::OK("\"Repeat\"-events cannot be moved."); return;
    case EndIf: Alert::OK("\"IfEnd\"-events cannot be moved."); return;
    case EndRepeat: Alert::OK("\"RepeatEnd\"-events cannot be moved."); return;
    default: break;
  }
  const int32_t n = Tree::Entries(Protocol);
  const int32_t p = CurrentEvent + 1;
  int32_t t = Alert::Number("Position to which to move:", p);
  // A target beyond the last event means the end: with 6 events, an answer of 9 becomes 7.
  if (t > n) t = n + 1;
  if (t < 1 || t == p || (p == n && t >= n)) return;
  if (e->Kind == Sweep) {
    if (t > p) {
      for (int32_t k = p + 1; k <= t && k <= n; ++k) {
        const EventRecord* x = EventAt(k - 1);
        // The END of the sweep's own loop is on the sweep's level and those of outer loops are
        // shallower, so crossing either is refused; END events of deeper loops may be passed.
        if (x->Kind == EndRepeat && x->Level <= e->Level) {
          Alert::OK("\"Sweep\"-Event cannot be moved out of its REPEAT loop.");
          return;
        }
      }
    } else {
      for (int32_t k = p - 1; k >= t; --k) {
        const EventRecord* x = EventAt(k - 1);
        if (x->Kind == Repeat && x->Level < e->Level) {
          Alert::OK("\"Sweep\"-events cannot be moved out of its REPEAT loop.");
          return;
        }
      }
    }
  }
  // The copy is inserted while the old record is still there. Moving from 2 to 4 inserts at 5, and
  // removing entry 2 brings the copy to 4. Moving from 5 to 2 inserts at 2 directly, since the
  // removal lies behind it.
  const int32_t child = t == n + 1 ? n + 1 : (t > p ? t + 1 : t);
  auto* moved = static_cast<EventRecord*>(Tree::Insert(ProtocolTree, Protocol, child));
  if (moved == nullptr) return;
  // An insertion at or before the old place has pushed the old record on by one.
  e = EventAt(CurrentEvent + (child <= p ? 1 : 0));
  const uint32_t mark = moved->Mark;
  *moved = *e;
  moved->Mark = mark;
  // This call needs the old record, so it must come before the deletion.
  RecordsGoing(e);
  Tree::Delete(ProtocolTree, e);
  // Taken after the deletion, when the entry number is final; entries count from 1, events from 0.
  const int32_t index = Tree::GetEntry(moved) - 1;
  // Its level from the events before it (comments and marks do not count).
  int16_t level = 0;
  for (int32_t k = index - 1; k >= 0; --k) {
    const EventRecord* b = EventAt(k);
    if (b->Kind == Comment || b->Kind == GotoMark) continue;
    level = LevelAfter(b);
    break;
  }
  moved->Level = level;
  Event = moved;
  CurrentEvent = index;
  if (ProtocolRoot != nullptr) ProtocolRoot->Modified = true;
  GetMaxEvents();
  ProtDialog::UpdateEvents(true);
}

// Carries the Inactive flag of a block's head to the events it governs. From an IF or REPEAT it
// covers everything deeper, including the block's END; from an ELSIF or ELSE it covers that branch
// alone. A SWEEP is always set active again.
void DoSkip() {
  EventRecord* e = EventAt(CurrentEvent);
  if (e == nullptr) return;
  if (e->Kind == Sweep) {
    e->Inactive = false;
    return;
  }
  const bool branch = e->Kind == Elsif || e->Kind == Else;
  if (!branch && e->Kind != If && e->Kind != Repeat) return;
  // A branch shares its level with its body, so the limit is the level of its IF: for an ELSE on
  // 1, an event on 0 ends the run.
  const int32_t level = branch ? e->Level - 1 : e->Level;
  for (int32_t k = CurrentEvent + 1;; ++k) {
    EventRecord* x = EventAt(k);
    if (x == nullptr) break;
    // A comment may stand on level 0 inside a block, so it is passed over before the level test,
    // which it would otherwise end too early.
    if (x->Kind == Comment) continue;
    if (x->Level <= level) break;
    // The next branch or the END_IF on the same level ends this branch and keeps its own flag;
    // those of nested IF blocks lie deeper and are included.
    if (branch && x->Level == e->Level && (x->Kind == Elsif || x->Kind == Else || x->Kind == EndIf)) break;
    x->Inactive = e->Inactive;
  }
  if (ProtocolRoot != nullptr) ProtocolRoot->Modified = true;
}

}  // namespace ProtProcs
