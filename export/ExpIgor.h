// ExpIgor: the Igor Pro text export (export format 1, ".itx") of the Replay
// target: "IGOR", the path command of the binary waves' folder, the waves
// of the visible trace buffers, then sweep by sweep, page by page and trace
// by trace a wave (a text-wave block "WAVES"/"BEGIN"/.../"END" with
// "IgorMode" 2, else a binary wave file in the "_Waves" folder beside the
// export file, loaded by a "LoadWave" line) and its two "X SetScale" lines.
//
// Wave names: the file body (legal, at most 16 characters), "_" and the
// tree indices group_series_sweep_tracecount, "p" and the page number for
// the pages of a full-sweeps export that are waves of their own; made a
// legal Igor name. With full sweeps and "IgorOneGraph" a trace is one wave
// over all its pages.
//
// Not written (not built yet): graph, axis, marker and page-layout
// commands, stimulus waves and graphs, and raw-data loading ("IgorMode" 0
// writes binary waves instead).
//
// Failures: "Opening IGOR file" and "Creating path"/"Setting path" with the
// file-system message, "Problems exporting IGOR trace buffer files.",
// "Problems generating IGOR data.". Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"

namespace ExpIgor {

// One wave per trace over the whole sweep (full sweeps and "IgorOneGraph").
extern bool OneTracePerWave;

void DoExport();
// The wave name of a trace at a tree level (2 series .. 4 trace), with the
// page suffix when asked.
void MakeWaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                  Strings::Str text, int32_t level, bool page);
void ModuleInit();

}  // namespace ExpIgor
