// MatFile, OnlineExport (stand-in): what the export subsystem offers the
// analysis's exports until it exists: the level-5 MAT file of double
// matrices, the wave ends and names of Igor text exports, and the function
// columns of ASCII exports. The files are the export's (ExpBase::IOHandle).
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"
#include "records/Vivero.h"

namespace MatFile {

// Starts a double matrix of rows x columns named name; its values follow
// column by column through AppendLongReal (missing values are written as
// NaN when the next matrix starts or the data are flushed).
void AppendLongrealArrayTags(int32_t rows, int32_t columns, Strings::CStr name);
void AppendLongReal(double value);
// Writes what was appended to the export file; the 128-byte file header
// first when the file is still empty. FALSE when writing fails.
bool WriteScratch();
// Forgets what was appended and starts a new file (the header is written
// again).
void Reset();

}  // namespace MatFile

namespace OnlineExport {

// Appends the separator and the function's GeneratedName with its unit in
// square brackets, quoted and right-aligned in 16 characters.
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* function);
// "END", "X SetScale d 0,0,\"unit\", name", an empty line.
void AppendWaveEnd(const OnlineFunctionRecord* function, Strings::CStr waveName);
// The export file's body name, the series' tree indices when given,
// "_Online" and the graph number from 1, as a legal wave name.
void MakeGraphName(const SeriesRecord* series, int32_t graph, Strings::Str name);

}  // namespace OnlineExport
