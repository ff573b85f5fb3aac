/*
 * Searches integer settings for a change of side, one measurement per call. Init clears the state;
 * Next files each measurement into Low and High, then proposes another setting, moving outward
 * while both ends agree and halving the step once they differ.
 */
#include "numerics/BinSearch.h"

#include <algorithm>

namespace BinSearch {

void Init(int32_t lowerLimit, int32_t upperLimit, int32_t step, int32_t resolution, BinSearchState& state) {
  state = BinSearchState{};
  state.LowerLimit = lowerLimit;
  state.UpperLimit = upperLimit;
  state.Step = step;
  state.Resolution = resolution;
}

void Next(int32_t& x, bool above, BinSearchState& s) {
  if (!s.Started) {
    s.Low = s.High = x;
    s.LowAbove = s.HighAbove = above;
    s.Started = true;
  } else if (s.LowAbove == s.HighAbove) {
    if (s.LowAbove && x < s.Low) {
      s.High = s.Low;
      s.HighAbove = s.LowAbove;
      s.Low = x;
      s.LowAbove = above;
    } else if (!s.LowAbove && x > s.High) {
      s.Low = s.High;
      s.LowAbove = s.HighAbove;
      s.High = x;
      s.HighAbove = above;
    }
  } else if (above == s.LowAbove && x > s.Low) {
    s.Low = x;
  } else if (above == s.HighAbove && x < s.High) {
    s.High = x;
  }

  if (s.LowAbove == s.HighAbove) {
    // No bracket yet: step outward, away from the side measured.
    if (s.LowAbove) {
      // The 64-bit difference cannot wrap before the clamp; an x left unchanged ends the search
      // without a bracket.
      x = static_cast<int32_t>(std::max<int64_t>(int64_t{s.Low} - s.Step, s.LowerLimit));
      if (x == s.Low) s.LimitReached = s.Done = true;
    } else {
      x = static_cast<int32_t>(std::min<int64_t>(int64_t{s.High} + s.Step, s.UpperLimit));
      if (x == s.High) s.LimitReached = s.Done = true;
    }
    return;
  }
  if (int64_t{s.High} - s.Low > s.Resolution) {
    // With Low 84, High 100, Step 16 and Resolution 1, Step becomes 8 and x 92.
    s.Step = std::max(s.Step / 2, s.Resolution);
    x = static_cast<int32_t>(int64_t{s.Low} + s.Step);
  } else {
    // The low end is the result, so the change lies at most Resolution above it.
    x = s.Low;
    s.LimitReached = false;
    s.Done = true;
  }
}

void ModuleInit() {}

}  // namespace BinSearch
