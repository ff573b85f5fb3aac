// OnlineRun (stand-in): the last results of the online analysis. Stand-in
// until the online analysis exists: tests set the results.
#pragma once

#include <cstdint>
#include <vector>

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
// Evaluates the active analysis method for an acquired sweep (online) or a
// stored sweep (offline: newSeries starts a new series of results,
// countSweep FALSE when the sweep does not count as a further analysed
// sweep). No method exists here: the stand-in counts the online calls and
// records every call with its arguments.
void OnlineAnalysis(const void* series, const void* sweep, const void* stimulation, bool firstSweep,
                    bool lastSweep);
void OfflineAnalysis(const void* series, const void* sweep, const void* stimulation, bool newSeries,
                     bool countSweep);
extern int32_t Analyses;
struct AnalysisCall {
  bool online;
  const void* series;
  const void* sweep;
  const void* stimulation;
  bool first;  // firstSweep (online) or newSeries (offline)
  bool flag;   // lastSweep (online) or countSweep (offline)
};
extern std::vector<AnalysisCall> AnalysisCalls;

// New sizes of the analysis result matrix (sweeps x results). The stand-in
// answers `ReallocateAnswer` (TRUE) and, like the analysis, stores the sizes
// in the configuration only when it succeeds.
extern bool ReallocateAnswer;
bool ReallocateMatrix(int32_t sweeps, int32_t results);

void ModuleInit();

}  // namespace OnlineRun
