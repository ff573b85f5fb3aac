// FileMerge: appends a second experiment to the open one. The raw samples
// of every trace of the merged file are copied behind the open file's data,
// its trees (data, stimulus, analysis-plot, amplifier-state, solution,
// marker) are appended to the open experiment's, and the cross-references
// are renumbered: a series' amplifier-series number (by the open tree's
// largest), a sweep's stimulation index (by the open stimulations), a
// series' method number (by the open method store's entries), a trace's
// data position; markers are inserted at their time positions.
//
// Every check that can refuse the merge (the file itself, its header, its
// amplifier records, its tree versions, loading every member) runs before
// anything changes. The open data file is then rewritten compactly into a
// replacement together with the merged samples and every member (a bundle),
// which takes the data file's place in one rename only when all of it was
// written; the experiment is then taken apart into separate member files
// again, since it stays open for writing. A failure on the way leaves the
// files as they were before the merge and opens the experiment again from
// them. The merged file is only read. Main thread only.
#pragma once

#include "base/Strings.h"

namespace FileMerge {

bool Merge(Strings::CStr path);

void ModuleInit();

}  // namespace FileMerge
