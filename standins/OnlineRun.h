// OnlineRun (stand-in): the last results of the online analysis. Stand-in
// until the online analysis exists: tests set the results.
#pragma once

#include <cstdint>

namespace OnlineRun {

inline constexpr int32_t MaxResults = 64;

// The last computed value of analysis function n (from 1); NaN when none.
double GetLastResult(int32_t n);
void SetLastResult(int32_t n, double value);
void ClearResults();
// Clears the analysis graphs (counted for tests).
void ClearGraphs();
extern int32_t GraphClears;

void ModuleInit();

}  // namespace OnlineRun
