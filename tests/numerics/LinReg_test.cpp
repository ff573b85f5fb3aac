#include "numerics/LinReg.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/LongMath.h"

namespace {

struct Fit {
  double slope = -9, intercept = -9, slopeError = -9, interceptError = -9, r2 = -9;
};

TEST(LinRegXY, ExactLineHasZeroErrorsAndFullDetermination) {
  const float x[] = {0, 1, 2}, y[] = {1, 3, 5};
  Fit f;
  int32_t n = 3;
  LinReg::RealXY(x, y, 0, n, 2, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_DOUBLE_EQ(f.slope, 2);
  EXPECT_DOUBLE_EQ(f.intercept, 1);
  EXPECT_EQ(f.slopeError, 0);
  EXPECT_EQ(f.interceptError, 0);
  EXPECT_DOUBLE_EQ(f.r2, 1);
}

TEST(LinRegXY, StandardErrorsOfNoisyData) {
  // y = x + (0, 1, 0, 1, 0): hand-computed sums give slope 0, intercept 0.4 + ...
  const float x[] = {0, 1, 2, 3, 4}, y[] = {0, 2, 2, 4, 4};
  Fit f;
  int32_t n = 5;
  LinReg::RealXY(x, y, 0, n, 4, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  // Sx 10, Sy 12, Sxx 30, Syy 40, Sxy 34; P 50, Q 50, R 56.
  EXPECT_DOUBLE_EQ(f.slope, 1);
  EXPECT_DOUBLE_EQ(f.intercept, 0.4);
  const double V = (56.0 - 50.0) / (50.0 * 3);
  EXPECT_DOUBLE_EQ(f.slopeError, std::sqrt(V));
  EXPECT_DOUBLE_EQ(f.interceptError, std::sqrt(V * 30 / 5));
  EXPECT_DOUBLE_EQ(f.r2, 50.0 * 50 / (50.0 * 56));
}

TEST(LinRegXY, RangeRules) {
  const float x[] = {0, 1, 2, 3, 4}, y[] = {1, 3, 5, 7, 9};
  Fit f;
  int32_t n = 5;
  LinReg::RealXY(x, y, 0, n, 2, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_EQ(n, 3);
  EXPECT_DOUBLE_EQ(f.slope, 2);
  n = 5;
  LinReg::RealXY(x, y, 0, n, 1, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(f.slope, 0);
  EXPECT_EQ(f.r2, 0);
  Fit untouched;
  n = 3;
  LinReg::RealXY(x, y, -1, n, 4, untouched.slope, untouched.intercept, untouched.slopeError,
                 untouched.interceptError, untouched.r2);
  EXPECT_EQ(untouched.slope, -9);
  const int16_t xi[] = {0, 1, 2, 3}, yi[] = {5, 1, 3, 5};
  n = 3;
  LinReg::IntXY(xi, yi, 0, n, 3, untouched.slope, untouched.intercept, untouched.slopeError,
                untouched.interceptError, untouched.r2);
  EXPECT_EQ(untouched.slope, -9);  // the 16-bit form starts at index 1
  LinReg::IntXY(xi, yi, 1, n, 3, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_DOUBLE_EQ(f.slope, 2);
  EXPECT_DOUBLE_EQ(f.intercept, -1);
}

TEST(LinRegIndex, InvalidPointsAreSkippedButKeepTheirIndex) {
  const float y[] = {1, static_cast<float>(LongMath::NaN), 3};
  Fit f;
  int32_t n = 10;
  LinReg::RealY(y, n, 3, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_EQ(n, 3);  // cut to the length, not to the number of valid points
  EXPECT_DOUBLE_EQ(f.slope, 1);
  EXPECT_DOUBLE_EQ(f.intercept, 1);
  EXPECT_FALSE(std::isfinite(f.slopeError));  // two points: m - 2 = 0
  const int16_t yi[] = {4, 2, 0, -2};
  n = 4;
  LinReg::IntY(yi, n, 4, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_DOUBLE_EQ(f.slope, -2);
  EXPECT_DOUBLE_EQ(f.intercept, 4);
}

TEST(LinRegLog, ExponentialsBecomeLines) {
  const double e = std::exp(1.0);
  const float y[] = {static_cast<float>(e), static_cast<float>(-e * e), static_cast<float>(e * e * e), 0.0f};
  Fit f;
  int32_t n = 4;
  LinReg::RealLnY(y, n, 4, 0.0, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_NEAR(f.slope, 1, 1e-6);  // ln 0 is skipped, the negative value counts by magnitude
  EXPECT_NEAR(f.intercept, 1, 1e-6);
  const float x[] = {10, 11, 12, 13};
  LinReg::RealLnXY(x, y, 0, n, 3, f.slope, f.intercept, f.slopeError, f.interceptError, f.r2);
  EXPECT_NEAR(f.slope, 1, 1e-6);
  EXPECT_NEAR(f.intercept, 1 - 10, 1e-5);
}

}  // namespace
