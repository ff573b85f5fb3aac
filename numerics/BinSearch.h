// BinSearch: finds the integer setting at which a measured quantity changes
// side, by stepping outward until the side changes and then bisecting the
// bracket. The caller measures; the iterator proposes the next setting.
#pragma once

#include <cstdint>

namespace BinSearch {

struct BinSearchState {
  bool Done = false;
  bool LimitReached = false;
  bool Started = false;
  int32_t Low = 0;
  bool LowAbove = false;
  int32_t High = 0;
  bool HighAbove = false;
  int32_t LowerLimit = 0;
  int32_t UpperLimit = 0;
  int32_t Step = 0;
  int32_t Resolution = 0;
};

void Init(int32_t lowerLimit, int32_t upperLimit, int32_t step, int32_t resolution, BinSearchState& state);
// x: the setting just measured; above: the measurement lay on the upper side.
// On return x is the next setting, or the result once state.Done is set.
void Next(int32_t& x, bool above, BinSearchState& state);

void ModuleInit();

}  // namespace BinSearch
