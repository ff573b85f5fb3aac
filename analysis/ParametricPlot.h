// ParametricPlot: which analysis functions yield a whole trace rather than
// one value per sweep (spectra, trace transforms and equations, histograms).
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"

namespace ParametricPlot {

// 0 scalar; 1 spectrum (48, 49); 2 trace-valued (25, 39..47, 70, 78);
// 3 histogram (50, 51).
int32_t GetFunctionCategory(int32_t kind);
// TRUE for a function of category 1, 2 or 3; FALSE for nil.
bool IsExportable(const OnlineFunctionRecord* function);

void InitModule();
void ModuleInit();

}  // namespace ParametricPlot
