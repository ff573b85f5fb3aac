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

// Whether a parametric analysis graph exists (settable, FALSE by default),
// and the redraw of the graphs from stored results (counted in Plots).
extern bool Parametric;
bool HasParametric();
void OnlinePlot(const void* series, const void* sweep, const void* stimulation, bool first);
extern int32_t Plots;
// Evaluates the active analysis method for a sweep: no method exists here,
// so the stand-in only counts the sweeps analysed.
void OnlineAnalysis(const void* series, const void* sweep, const void* stimulation, bool firstSweep,
                    bool lastSweep);
extern int32_t Analyses;
// The offline analysis of a replayed sweep: counted in OfflineAnalyses.
void OfflineAnalysis(const void* series, const void* sweep, const void* stimulation, bool firstSweep,
                     bool lastSweep);
extern int32_t OfflineAnalyses;

// New sizes of the analysis result matrix (sweeps x results). The stand-in
// answers `ReallocateAnswer` (TRUE) and, like the analysis, stores the sizes
// in the configuration only when it succeeds.
extern bool ReallocateAnswer;
bool ReallocateMatrix(int32_t sweeps, int32_t results);

void ModuleInit();

}  // namespace OnlineRun
