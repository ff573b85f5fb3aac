// OnlineRun (stand-in): see OnlineRun.h.
#include "standins/OnlineRun.h"

#include "config/Setup.h"

#include "base/LongMath.h"

namespace OnlineRun {

namespace {
// Keeps the last result of each analysis function by 1-based number and counts the clearing,
// plotting and analysis calls.
double results[MaxResults];
bool cleared = false;
}  // namespace

int32_t GraphClears = 0;
void ClearGraphs() { ++GraphClears; }

void ClearResults() {
  for (double& r : results) r = LongMath::NaN;
  cleared = true;
}

double GetLastResult(int32_t n) {
  // Static storage starts as zeros, which would pass for real results, so the first access fills
  // in NaN.
  if (!cleared) ClearResults();
  return n >= 1 && n <= MaxResults ? results[n - 1] : LongMath::NaN;
}

void SetLastResult(int32_t n, double value) {
  // Has to precede the store; otherwise the first read afterwards would wipe the value just set.
  if (!cleared) ClearResults();
  if (n >= 1 && n <= MaxResults) results[n - 1] = value;
}

bool Parametric = false;
int32_t Plots = 0;
int32_t Analyses = 0;
void OnlineAnalysis(const void*, const void*, const void*, bool, bool) { ++Analyses; }
int32_t OfflineAnalyses = 0;
void OfflineAnalysis(const void*, const void*, const void*, bool, bool) { ++OfflineAnalyses; }
bool HasParametric() { return Parametric; }
void OnlinePlot(const void* /*series*/, const void* /*sweep*/, const void* /*stimulation*/, bool /*first*/) { ++Plots; }

bool ReallocateAnswer = true;
bool ReallocateMatrix(int32_t sweeps, int32_t results) {
  if (!ReallocateAnswer) return false;
  Setup::Settings.OnlineSweeps = sweeps;
  // The parameter hides the array of the same name here, and that array keeps its fixed size.
  Setup::Settings.OnlineResults = results;
  return true;
}

void ModuleInit() {
  if (!cleared) ClearResults();
}

}  // namespace OnlineRun
