#include "base/SampleCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Counts of samples worked out as a span over an interval (or times a
// rate): the quotient is given as the program computes it, the count as
// the decimal arithmetic says.
TEST(SampleCount, TruncatesTrueFractionsButNotRoundingErrors) {
  struct Case {
    const char* what;
    double count;
    double whole;
  } cases[] = {
      // Exact multiples that doubles put just below the whole number.
      {"0.3 s / 0.1 ms", 0.3 / 0.0001, 3000},
      {"0.02 s / 10 us", 0.02 / 10e-6, 2000},
      {"0.7 s / 0.1 ms", 0.7 / 0.0001, 7000},
      {"0.15 s / 0.1 ms", 0.15 / 0.0001, 1500},
      {"0.3 ms / 0.1 ms", 0.0003 / 0.0001, 3},
      {"(0.1 + 0.2) s / 0.1 ms", (0.1 + 0.2) / 0.0001, 3000},
      {"1 hour / 10 us", 3600.0 / 10e-6, 360000000},
      // Exact multiples the division gets right.
      {"0.5 s / 0.1 ms", 0.5 / 0.0001, 5000},
      {"1 sample", 1.0, 1},
      // True fractions truncate.
      {"0.30005 s / 0.1 ms", 0.30005 / 0.0001, 3000},
      {"2999.9995", 2999.9995, 2999},
      {"2999.999999", 2999.999999, 2999},
      {"0.9", 0.9, 0},
      {"0.999999", 0.999999, 0},
      {"half a sample of a huge count", 1e12 + 0.5, 1e12},
      {"a hundredth below a huge count", 4e9 - 0.01, 4e9 - 1},
      // Zero and negative counts mirror the positive ones.
      {"zero", 0.0, 0},
      {"-0.3 s / 0.1 ms", -0.3 / 0.0001, -3000},
      {"-2.5", -2.5, -2},
      {"-0.9", -0.9, 0},
      // Huge whole counts stay themselves.
      {"2^53", 9007199254740992.0, 9007199254740992.0},
      {"1e15", 1e15, 1e15},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleCount::Whole(c.count), c.whole) << c.what;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(SampleCount::Whole(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(SampleCount::Whole(inf), inf);
  EXPECT_EQ(SampleCount::Whole(-inf), -inf);
}

}  // namespace
