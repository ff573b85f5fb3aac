// OnlineExport (stand-in): the analysis-graph export, which is not built
// yet: what the analysis's own exports use (the wave ends and names of Igor
// text exports, the function columns of ASCII exports; the files are the
// export's, ExpBase::IOHandle) and what the export writers ask it. The
// writers' questions answer the settable values below (nothing to export by
// default); each Export call is recorded in StandinCalls as
// "OnlineExport::Export <level>".
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"
#include "records/Vivero.h"

namespace OnlineExport {

// Appends the separator and the function's GeneratedName with its unit in
// square brackets, quoted and right-aligned in 16 characters.
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* function);
// "END", "X SetScale d 0,0,\"unit\", name", an empty line.
void AppendWaveEnd(const OnlineFunctionRecord* function, Strings::CStr waveName);
// The export file's body name, the series' tree indices when given,
// "_Online" and the graph number from 1, as a legal wave name.
void MakeGraphName(const SeriesRecord* series, int32_t graph, Strings::Str name);

// The export writers' questions: are there analysis graphs of the series
// (nil: the whole experiment) to write at this level (0 after a sweep, 1
// after a series, 2 at the end), and is a parametric plot to be exported;
// Export writes them (answers ExportResult).
bool ExportOnline(const SeriesRecord* series, int32_t level);
bool Export(const SeriesRecord* series, int32_t level);
bool ParametricPlotToExport();
void ResetSomethingToExport();

// ---- stand-in only ----
extern bool ExportOnlineAnswer;          // FALSE
extern bool ParametricPlotAnswer;        // FALSE
extern bool ExportResult;                // TRUE

}  // namespace OnlineExport
