/*
 * Turns a computed count into a whole one, forgiving rounding error but cutting true fractions
 * toward zero.
 */
#include "base/SampleCount.h"

#include <algorithm>
#include <cmath>

namespace SampleCount {

double Whole(double count) {
  if (!std::isfinite(count)) return count;
  const double nearest = std::round(count);
  // From 1e9 upward the fixed limit of 1e-3 applies.
  const double allowance = std::min(1e-12 * std::max(1.0, std::fabs(count)), 1e-3);
  return std::fabs(count - nearest) <= allowance ? nearest : std::trunc(count);
}

}  // namespace SampleCount
