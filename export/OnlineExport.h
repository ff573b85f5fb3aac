// OnlineExport: the results of the online-analysis graphs written into the
// file of a running export, beside the traces: columns of the ASCII export,
// double matrices of the MAT export, waves and graphs of the Igor text
// export. The export writers ask it whether there is analysis to write at a
// level and call Export; the parametric-plot exports use its names, column
// titles and wave ends.
//
// Levels (the "mode" argument): 0 after each sweep, when a parametric plot
// is to be exported, and 1 after each series (only for a marked series in
// marked-only mode): the graphs that are not overlaid across series; 2 once
// at the end of an export of the root, a group or a series: the overlaid
// graphs. Nothing is written unless "ExportOnline" is 1.
//
// Names: graph "<body>[_group_series]_Online<n>", summary waves
// "<body>[_group_series]_<slot>_<entry>_<function>_X" (or _Y), parametric
// waves with the result number before the function; all legal Igor names of
// at most 31 characters. Where a name must be cut, the function name and
// then the file body give way, so the slot, entry, result and X/Y parts
// that keep the names apart survive.
//
// " ## No analysis data to export ## " goes to the Notebook at most once per
// export. Write errors show in ExpBase::WritingOK and MatFile::Error; the
// writers report them. Main thread only.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "base/Strings.h"
#include "records/Vivero.h"

namespace OnlineExport {

// The notebook line of the no-analysis alert has not been written yet in
// this export.
extern bool FirstAlert;

// FirstAlert := TRUE; the export front calls it at the start of an export.
void ResetSomethingToExport();
// "ExportOnline" is 1, some graph holds a result and (levels 0 and 1) a
// function exists or (level 2) a function is shown in an active overlaid
// graph.
bool SomethingToExport(int32_t mode);
// Some graph of window 1 or 2 with a switched-on entry is active and has
// the overlay flag given.
bool OverlayInGraphs(int32_t window, bool overlay);
// Whether the writers are to call Export now for the series (nil: the
// whole export) at the level.
bool ExportOnline(const SeriesRecord* series, int32_t mode);
// "ExportOnline" is 1 and a function of the active method yields a whole
// trace.
bool ParametricPlotToExport();
// Writes the analysis of the level in the export format ("ExportTarget" 0
// ASCII, 1 Igor, 2 MAT); other formats write nothing and answer TRUE.
bool Export(const SeriesRecord* series, int32_t mode);

// The export list: one flag per slot and entry, the switched-on entries of
// the graphs the level exports (parametric or not); highest := the highest
// ring index in use of those graphs. TRUE when a graph is listed.
bool PrepareToExport(bool parametric, int32_t mode, int32_t& highest, bool (&list)[OnlineGraphs16][4]);

// The graph's name (see above) in name's capacity.
void MakeGraphName(const SeriesRecord* series, int32_t graph, Strings::Str name);
// A summary wave (result < 0) or the wave of stored result `result` of a
// parametric graph, of an entry's X or Y function.
void MakeWaveName(const SeriesRecord* series, int32_t graph, int32_t entry, int32_t result,
                  const OnlineFunctionRecord& function, bool x, Strings::Str name);
// Appends the separator and the function's name (with "[unit]" when it has
// one), quoted in 16 characters; nothing for nil.
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* function);
// "END", "X SetScale d 0,0,\"unit\", name", an empty line.
void AppendWaveEnd(const OnlineFunctionRecord* function, Strings::CStr waveName);

bool ExportToASCII(const SeriesRecord* series, int32_t mode);
bool ExportToMatLab(const SeriesRecord* series, int32_t mode);
// FALSE only when an entry names a function that does not exist (what was
// written stays).
bool ExportToIgor(const SeriesRecord* series, int32_t mode);

void InitModule();
void ModuleInit();

}  // namespace OnlineExport
