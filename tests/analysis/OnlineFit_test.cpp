// The measurement routines on analytic waveforms made here: extrema with
// their refinement, baseline correction, threshold crossings, charges, the
// mean, and the trace equation point by point.
#include "analysis/OnlineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "base/LongMath.h"
#include "numerics/equations/ParserProcs.h"

namespace {

std::vector<float> Wave(int32_t n, const std::function<double(double)>& f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(f(i));
  return v;
}

class OnlineFitTest : public ::testing::Test {
 protected:
  void SetUp() override { OnlineFit::ModuleInit(); }
};

// Peaks whose tops lie between samples: the cubic refinement finds them
// within 0.05 sample.
TEST_F(OnlineFitTest, RefinedExtremaFindTopsBetweenSamples) {
  struct Case {
    const char* what;
    int32_t kind;
    std::function<double(double)> f;
    double top, amplitude, tolerance;
  } cases[] = {
      {"parabola, maximum", 8, [](double i) { return 5 - 0.01 * (i - 40.3) * (i - 40.3); }, 40.3, 5, 1e-6},
      {"parabola, minimum", 9, [](double i) { return -2 + 0.02 * (i - 61.72) * (i - 61.72); }, 61.72, -2, 1e-6},
      {"gaussian, extremum", 7, [](double i) { return std::exp(-(i - 50.37) * (i - 50.37) / 200); }, 50.37, 1, 1e-3},
      {"negative gaussian, peak time", 14, [](double i) { return -3 * std::exp(-(i - 33.81) * (i - 33.81) / 128); },
       33.81, -3, 1e-2},
  };
  for (const Case& c : cases) {
    const std::vector<float> y = Wave(100, c.f);
    double amplitude = 0, position = 0;
    OnlineFit::ComputeExtrema(c.kind, false, y.data(), 100, 0, 99, amplitude, position);
    EXPECT_NEAR(position, c.top, 0.05) << c.what;
    EXPECT_NEAR(amplitude, c.amplitude, c.tolerance) << c.what;
    // Without refinement: the sample nearest the top.
    OnlineFit::ComputeExtrema(c.kind, true, y.data(), 100, 0, 99, amplitude, position);
    EXPECT_EQ(position, std::round(c.top)) << c.what;
  }
}

TEST_F(OnlineFitTest, ExtremaTiesFlatStretchesAndShortWindows) {
  double amplitude = 0, position = 0;
  // Equal magnitudes: the extremum is the maximum.
  const std::vector<float> tie = {0, -2, 0, 2, 0};
  OnlineFit::ComputeExtrema(7, true, tie.data(), 5, 0, 4, amplitude, position);
  EXPECT_EQ(amplitude, 2);
  EXPECT_EQ(position, 3);
  // A flat stretch: the first sample.
  const std::vector<float> flat(10, 1.5f);
  OnlineFit::ComputeExtrema(8, true, flat.data(), 10, 0, 9, amplitude, position);
  EXPECT_EQ(position, 0);
  // Two samples leave no room for a fit: the raw extremum stands.
  const std::vector<float> two = {1, 3};
  OnlineFit::ComputeExtrema(8, false, two.data(), 100, 0, 1, amplitude, position);
  EXPECT_EQ(amplitude, 3);
  EXPECT_EQ(position, 1);
  // Invalid samples are skipped.
  const std::vector<float> gaps = {LongMath::NaN_Short, 4, LongMath::NaN_Short, -1};
  OnlineFit::ComputeExtrema(9, true, gaps.data(), 4, 0, 3, amplitude, position);
  EXPECT_EQ(amplitude, -1);
  EXPECT_EQ(position, 3);
  // A parabola whose vertex lies beyond the window takes the window's end.
  const std::vector<float> rise = Wave(40, [](double i) { return -(i - 60) * (i - 60) * 0.001; });
  OnlineFit::ComputeExtrema(8, false, rise.data(), 40, 0, 39, amplitude, position);
  EXPECT_NEAR(position, 39, 1e-6);
  EXPECT_NEAR(amplitude, rise[39], 1e-5);
}

// Samples that are not finite never make an extremum, wherever they lie;
// of equal extrema the first counts, a zero of either sign included, whose
// sign the amplitude keeps.
TEST_F(OnlineFitTest, ExtremaOverSamplesThatAreNotFinite) {
  const float nan = LongMath::NaN_Short, inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<float> y;
    double amplitude;
    int32_t position;
  } cases[] = {
      {"infinities at both ends", 8, {inf, 1, 2, 7, 3, -inf, 5, 7, 0, 1, inf}, 7, 3},
      {"minimum beside them", 9, {-inf, 1, 2, -4, 3, nan, -4, 1, 0, 1, -inf}, -4, 3},
      {"maximum in the tail", 8, {nan, 1, 2, 3, 1, 2, 3, 1, 2, 3, 9}, 9, 10},
      {"first sample not finite, maximum there next", 8, {nan, 8, 2, 3, 1, 2, 3, 8, 2, 3, 0}, 8, 1},
      {"zero maximum: the first zero", 8, {-1, -2, -3, -4, -5, -0.0f, -1, 0, -2, -3, -1}, -0.0, 5},
      {"zero minimum: the first zero", 9, {1, 2, 0, 4, 5, 6, -0.0f, 2, 3, 4, 5}, 0.0, 2},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.y.size());
    double amplitude = 0, position = 0;
    OnlineFit::ComputeExtrema(c.kind, true, c.y.data(), n, 0, n - 1, amplitude, position);
    EXPECT_EQ(amplitude, c.amplitude) << c.what;
    EXPECT_EQ(std::signbit(amplitude), std::signbit(c.amplitude)) << c.what;
    EXPECT_EQ(position, c.position) << c.what;
  }
  // Nothing finite: no extremum.
  const std::vector<float> none = {nan, inf, -inf, nan, inf, nan};
  double amplitude = 0, position = 0;
  OnlineFit::ComputeExtrema(8, true, none.data(), 6, 0, 5, amplitude, position);
  EXPECT_TRUE(std::isnan(amplitude));
}

// A threshold search over single samples passes over samples that are not
// finite, an infinity beyond the level included.
TEST_F(OnlineFitTest, ThresholdSearchPassesOverSamplesThatAreNotFinite) {
  const float nan = LongMath::NaN_Short, inf = std::numeric_limits<float>::infinity();
  const std::vector<float> y = {0, inf, 0.1f, nan, -inf, 0.25f, 0.75f, 0.2f, inf, 0, 1, 0};
  const int32_t n = static_cast<int32_t>(y.size());
  // Upwards through 0.5 halfway between samples 5 and 6.
  EXPECT_EQ(OnlineFit::FindThresholdCrossingIndex(0.5, y.data(), n, 1, false, 0, true), 5.5);
  // Crossings either way: up at 6, down at 7, up at 10, down at 11.
  EXPECT_EQ(OnlineFit::FindThresholdCrossingIndex(0.5, y.data(), n, 1, true, 0, true), 4);
  EXPECT_EQ(OnlineFit::FindThresholdCrossingIndex(0.5, y.data(), n, 1, true, 0, false), 4);
}

// The baseline runs through the means of the first and last 1, 3 or 5
// samples (stretches below 50, below 100, longer).
TEST_F(OnlineFitTest, BaselineCorrectionSubtractsTheLineThroughTheEndMeans) {
  for (int32_t n : {2, 30}) {
    const std::vector<float> y = Wave(n, [](double i) { return 0.5 + 0.01 * i; });
    const float* c = OnlineFit::MakeBaselineCorrectedTrace(y.data(), n);
    ASSERT_NE(c, nullptr);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(c[i], 0, 1e-6) << n << " " << i;
  }
  struct Case {
    int32_t n, a;
  } cases[] = {{60, 3}, {150, 5}};
  for (const Case& c : cases) {
    // Steps at both ends: the means of a samples decide the line.
    std::vector<float> y(static_cast<size_t>(c.n), 1.0f);
    y[0] = 1.0f + c.a;  // the first mean is 2
    y[static_cast<size_t>(c.n - 1)] = 1.0f - 2 * c.a;  // the last mean is -1
    const std::vector<float> in = y;
    const float* out = OnlineFit::MakeBaselineCorrectedTrace(in.data(), c.n);
    const int32_t mid = c.n / 2;
    const double line = 2 + mid * (-1 - 2.0) / (c.n - 1);
    EXPECT_NEAR(out[mid], 1 - line, 1e-5) << c.n;
  }
}

// Crossings of a sine against counts made here from the samples.
TEST_F(OnlineFitTest, ThresholdCrossingsOfASine) {
  const int32_t n = 5000;
  const std::vector<float> y = Wave(n, [](double i) { return std::sin(2 * M_PI * i / 1000); });
  struct Case {
    double level;
    int32_t averaging;
    uint8_t direction;
  } cases[] = {{0.3, 1, 0}, {0.3, 1, 1}, {0.3, 1, 2}, {-0.7, 1, 0}, {0.3, 7, 0}, {0.3, 7, 1}, {0.3, 7, 2}};
  for (const Case& c : cases) {
    // The means the search compares, and their crossings counted directly.
    std::vector<double> m;
    for (int32_t i = 0; i + c.averaging <= n; ++i) {
      double s = 0;
      for (int32_t k = 0; k < c.averaging; ++k) s += y[static_cast<size_t>(i + k)];
      m.push_back(s / c.averaging);
    }
    int32_t up = 0, down = 0;
    for (size_t i = 1; i < m.size(); ++i) {
      if (m[i - 1] < c.level && m[i] >= c.level) ++up;
      if (m[i - 1] > c.level && m[i] <= c.level) ++down;
    }
    const int32_t expected = c.direction == 1 ? up : c.direction == 2 ? down : up + down;
    EXPECT_EQ(OnlineFit::ComputeThresholdCrossings(c.level, y.data(), n, c.averaging, c.direction), expected)
        << c.level << " " << c.averaging << " " << int(c.direction);
  }
  // The first crossing of 0.5 lies at asin(0.5) / (2 pi) of the period.
  const double p = OnlineFit::FindThresholdCrossingIndex(0.5, y.data(), n, 1, false, 0, true);
  EXPECT_NEAR(p, 1000 * std::asin(0.5) / (2 * M_PI), 1e-3);
  // "Positive Crossing" starting above the level waits for the fall first.
  const std::vector<float> shifted = Wave(n, [](double i) { return std::cos(2 * M_PI * i / 1000); });
  const double q = OnlineFit::FindThresholdCrossingIndex(0.5, shifted.data(), n, 1, false, 1, true);
  EXPECT_NEAR(q, 1000 * (1 - std::acos(0.5) / (2 * M_PI)), 1e-3);
  // No crossing: n + 1; means equal to the level throughout: -1 and 0.
  EXPECT_EQ(OnlineFit::FindThresholdCrossingIndex(2, y.data(), n, 1, false, 0, true), n + 1);
  const std::vector<float> level(20, 0.25f);
  EXPECT_EQ(OnlineFit::FindThresholdCrossingIndex(0.25, level.data(), 20, 1, false, 0, true), -1);
  EXPECT_EQ(OnlineFit::ComputeThresholdCrossings(0.25, level.data(), 20, 1, 0), 0);
  // Means equal to the level at the start are skipped.
  const std::vector<float> start = {0.25f, 0.25f, 0, 1};
  EXPECT_NEAR(OnlineFit::FindThresholdCrossingIndex(0.25, start.data(), 4, 1, false, 0, true), 2.25, 1e-9);
  EXPECT_EQ(OnlineFit::FindThresholdCrossingIndex(0.25, start.data(), 4, 1, false, 7, true), -1);
}

TEST_F(OnlineFitTest, ChargesAndMeansAgainstSums) {
  const std::vector<float> y = Wave(101, [](double i) { return std::sin(i / 7.0) + 0.2; });
  double pos = 0, neg = 0, all = 0;
  for (float v : y) {
    if (v > 0) pos += v;
    if (v < 0) neg -= v;
    all += v;
  }
  EXPECT_NEAR(OnlineFit::ComputeAnodicIntegral(y.data(), 101), pos, 1e-9);
  EXPECT_NEAR(OnlineFit::ComputeCathodicIntegral(y.data(), 101), neg, 1e-9);
  EXPECT_NEAR(OnlineFit::ComputeMean(nullptr, y.data(), 101), all / 101, 1e-9);
  const std::vector<float> negative = {-1, -2};
  EXPECT_EQ(OnlineFit::ComputeAnodicIntegral(negative.data(), 2), 0);
  const std::vector<float> nan(3, LongMath::NaN_Short);
  EXPECT_TRUE(std::isnan(OnlineFit::ComputeMean(nullptr, nan.data(), 3)));
  EXPECT_TRUE(std::isnan(OnlineFit::ComputeMean(nullptr, y.data(), 0)));
  const std::vector<float> gap = {1, LongMath::NaN_Short, 3};
  EXPECT_EQ(OnlineFit::ComputeMean(nullptr, gap.data(), 3), 2);
}

TEST_F(OnlineFitTest, TraceEquationsRunPointByPoint) {
  std::vector<float> y = {1, 2, 4, 8};
  char error[80] = {};
  EXPECT_EQ(OnlineFit::ComputeTraceEquation(nullptr, 0, 0.5, 4, 0, y.data(), "y*2", nullptr, error), 4);
  EXPECT_EQ(y, (std::vector<float>{2, 4, 8, 16}));
  // Q: the running trapezoid integral, 0 at the first point.
  EXPECT_EQ(OnlineFit::ComputeTraceEquation(nullptr, 0, 0.5, 4, 0, y.data(), "Q", nullptr, error), 4);
  EXPECT_EQ(y, (std::vector<float>{0, 1.5f, 4.5f, 10.5f}));
  // Without samples: one point as a check, or refused.
  EXPECT_EQ(OnlineFit::ComputeTraceEquation(nullptr, 0, 1, 1, 0, nullptr, "x+1", nullptr, error), 1);
  int dummy = 0;
  EXPECT_EQ(OnlineFit::ComputeTraceEquation(&dummy, 0, 1, 1, 0, nullptr, "x+1", nullptr, error), 0);
  EXPECT_STREQ(error, "Equation: calling with illegal parameters");
  EXPECT_EQ(OnlineFit::ComputeTraceEquation(nullptr, 0, 1, 3, 0, nullptr, "x+1", nullptr, error), 0);
  EXPECT_EQ(OnlineFit::ComputeTraceEquation(nullptr, 0, 1, 4, 0, y.data(), "y*", nullptr, error), 0);
  EXPECT_STRNE(error, "");
}

}  // namespace
