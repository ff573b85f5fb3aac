// LinSearch: finds the real setting at which a measured deviation crosses
// zero: widening outward steps until the sign changes, then straight-line
// interpolation inside the bracket. Callers bound the number of Next calls.
#pragma once

#include <cstdint>

namespace LinSearch {

struct LinSearchState {
  bool Done = false;
  bool LimitReached = false;
  bool Started = false;
  bool Widen = false;
  double Low = 0;
  double LowValue = 0;
  bool LowAbove = false;
  double High = 0;
  double HighValue = 0;
  bool HighAbove = false;
  double LowerLimit = 0;
  double UpperLimit = 0;
  double Step = 0;
  double Resolution = 0;
  double MaxStep = 0;
};

void Init(double lowerLimit, double upperLimit, double step, double resolution, double maxStep,
          LinSearchState& state);
// value: the deviation measured at x (0 ends the search with x unchanged).
void Next(double& x, double value, LinSearchState& state);

void ModuleInit();

}  // namespace LinSearch
