// ForAll: see ForAll.h.
#include "records/ForAll.h"

#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RunControl.h"

namespace ForAll {

namespace {

// Tells whether the marked-only rule leaves this node out. A skipped group, series or sweep is not
// passed on, so its children are not reached through it either.
bool Skipped(const void* node) {
  const auto& s = StimBase::State;
  return s.OnlyMarked && !s.MarkedIteration && !Tree::GetMark(node);
}

// Children count from 1. The cast is unchecked, so T must be the record type one level below the
// node.
template <typename T>
T* Child(const void* node, int32_t n) {
  return static_cast<T*>(Tree::Get(node, n));
}

}  // namespace

bool InRoot(ViveroRootRecord* root, GroupProc proc, void* flag) {
  for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
    GroupRecord* group = Child<GroupRecord>(root, i);
    if (Skipped(group)) continue;
    if (!proc(group, flag)) return false;
  }
  return true;
}

bool InGroup(GroupRecord* group, SeriesProc proc, void* flag) {
  for (int32_t i = 1; i <= Tree::Entries(group); ++i) {
    SeriesRecord* series = Child<SeriesRecord>(group, i);
    if (Skipped(series)) continue;
    if (!proc(group, series, flag)) return false;
  }
  return true;
}

// The status is looked at after each processed sweep, so a stop takes effect between sweeps, not
// within one.
bool InSeries(GroupRecord* group, SeriesRecord* series, SweepProc proc, void* flag) {
  for (int32_t i = 1; i <= Tree::Entries(series); ++i) {
    SweepRecord* sweep = Child<SweepRecord>(series, i);
    if (Skipped(sweep)) continue;
    if (!proc(group, series, sweep, flag)) return false;
    // Holds the iteration here until the status changes or the user stops.
    while (StimBase::State.ProgramStatus == StimBase::StatusWait) {
      if (Stopped()) return false;
    }
    if (StimBase::State.ProgramStatus > StimBase::StatusNext) return false;
  }
  // Also covers a series with no sweeps or only skipped ones: it still returns FALSE after a stop.
  return !Stopped();
}

bool InSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceProc proc, void* data,
             bool backwards) {
  const int32_t n = Tree::Entries(sweep);
  for (int32_t k = 0; k < n; ++k) {
    // With 3 traces the order is 1, 2, 3, or 3, 2, 1 when backwards.
    TraceRecord* trace = Child<TraceRecord>(sweep, backwards ? n - k : k + 1);
    if (Skipped(trace)) continue;
    if (!proc(group, series, sweep, trace, data)) return false;
  }
  return true;
}

bool Stopped() {
  return RunControl::Aborted() || StimBase::State.ProgramStatus > StimBase::StatusNext;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Vivero::ModuleInit();
  RunControl::ModuleInit();
  StimBase::ModuleInit();
  Tree::ModuleInit();
}

}  // namespace ForAll
