// ParametricPlot: which analysis functions yield a whole trace rather than
// one value per sweep (spectra, trace transforms and equations, histograms).
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"

namespace ParametricPlot {

// 0 scalar; 1 spectrum (48, 49); 2 trace-valued (25, 39..47, 70, 78);
// 3 histogram (50, 51).
int32_t GetFunctionCategory(int32_t kind);
// TRUE for a function of category 1, 2 or 3; FALSE for nil.
bool IsExportable(const OnlineFunctionRecord* function);
// TRUE when the entry's pair of functions of the active method may be
// plotted; function indices of 0 or less become 1 (in the entry). Else the
// reason: "NIL function.", "Entry contains invalid combination of function
// types." or "The "Ramps" flag must be equal in both entries.".
bool IsEntryValid(OnlineEntryRecord& entry, Strings::Str message);
// TRUE at the first switched-on entry that is valid.
bool IsGraphValid(OnlineGraphRecord& graph);
// TRUE when the graph is valid and a switched-on entry's X function yields
// a whole trace.
bool IsGraphable(OnlineGraphRecord& graph);
bool IsParametric(OnlineGraphRecord& graph);

void InitModule();
void ModuleInit();

}  // namespace ParametricPlot
