// ForAll: iteration over the groups, series, sweeps and traces of the data
// tree with caller procedures.
//
// Marked-only rule: while the program state's OnlyMarked is set (and
// MarkedIteration is clear), an unmarked node is skipped without calling the
// procedure. A procedure returning FALSE stops the iteration, which then
// returns FALSE. InSeries waits after each sweep while the program status is
// "wait" and stops when the user stops (ForAll::Stopped). Main thread only.
#pragma once

#include <type_traits>

#include "records/Vivero.h"

namespace ForAll {

using GroupProc = bool (*)(GroupRecord* group, void* flag);
using SeriesProc = bool (*)(GroupRecord* group, SeriesRecord* series, void* flag);
using SweepProc = bool (*)(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void* flag);
using TraceProc = bool (*)(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                           void* data);

bool InRoot(ViveroRootRecord* root, GroupProc proc, void* flag);
bool InGroup(GroupRecord* group, SeriesProc proc, void* flag);
bool InSeries(GroupRecord* group, SeriesRecord* series, SweepProc proc, void* flag);
bool InSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceProc proc, void* data,
             bool backwards);
// TRUE when the user aborted from the Control window or the program status
// is above "next" (stop, break or quit).
bool Stopped();

void ModuleInit();

}  // namespace ForAll
