/*
 * Searches for a zero of a function that the caller evaluates: after Init, the caller passes the
 * value at x to Next, which replaces x with the next place to evaluate, until Done is set. While
 * both ends have the same sign the search steps outward, down from positive values and up from
 * negative ones, which suits a rising function. Once the signs differ it interpolates inside the
 * bracket.
 */
#include "numerics/LinSearch.h"

#include <algorithm>

namespace LinSearch {

void Init(double lowerLimit, double upperLimit, double step, double resolution, double maxStep,
          LinSearchState& state) {
  state = LinSearchState{};
  state.LowerLimit = lowerLimit;
  state.UpperLimit = upperLimit;
  state.Step = step;
  state.Resolution = resolution;
  state.MaxStep = maxStep;
  state.Widen = true;  // the first outward step is already doubled
}

void Next(double& x, double value, LinSearchState& s) {
  if (value == 0) {
    s.Done = true;
    return;
  }
  const bool above = value > 0;
  if (!s.Started) {
    s.Low = s.High = x;
    s.LowValue = s.HighValue = value;
    s.LowAbove = s.HighAbove = above;
    s.Started = true;
  } else if (s.LowAbove == s.HighAbove) {
    if (s.LowAbove && x < s.Low) {
      // The old end moves across, so a later sign change is bracketed by neighbouring points.
      s.High = s.Low;
      s.HighValue = s.LowValue;
      s.HighAbove = s.LowAbove;
      s.Low = x;
      s.LowValue = value;
      s.LowAbove = above;
    } else if (!s.LowAbove && x > s.High) {
      s.Low = s.High;
      s.LowValue = s.HighValue;
      s.LowAbove = s.HighAbove;
      s.High = x;
      s.HighValue = value;
      s.HighAbove = above;
    }
  } else if (above == s.LowAbove && x < s.High) {
    // Replacing the end of equal sign keeps the zero enclosed.
    s.Low = x;
    s.LowValue = value;
  } else if (above == s.HighAbove && x > s.Low) {
    s.High = x;
    s.HighValue = value;
  }

  if (s.LowAbove == s.HighAbove) {
    if (s.Widen) s.Step = std::min(2 * s.Step, s.MaxStep);
    s.Widen = true;
    if (s.LowAbove) {
      x = std::max(s.Low - s.Step, s.LowerLimit);
      // The clamped step went nowhere: the limit was already evaluated without a sign change.
      if (x == s.Low) s.LimitReached = s.Done = true;
    } else {
      x = std::min(s.High + s.Step, s.UpperLimit);
      if (x == s.High) s.LimitReached = s.Done = true;
    }
    return;
  }
  s.Widen = false;
  // Example: values -1 at 2 and 3 at 4 give x = 2 + 1 * 2 / 4 = 2.5.
  x = s.HighValue == s.LowValue ? s.Low : s.Low - s.LowValue * (s.High - s.Low) / (s.HighValue - s.LowValue);
  if (s.High - s.Low <= s.Resolution) {
    s.LimitReached = false;
    s.Done = true;
  } else {
    s.Step = std::max({s.Step / 2, s.High - s.Low, s.Resolution});
  }
}

void ModuleInit() {}

}  // namespace LinSearch
