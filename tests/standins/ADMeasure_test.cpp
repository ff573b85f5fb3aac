// The square-wave helpers of the measurement toolkit stand-in, against
// analytic answers.
#include "standins/ADMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ADMeasureTest, SquareWaveAndCycleSums) {
  std::vector<int16_t> wave(2 * 3 * (2 + 2), 99);
  EXPECT_EQ(ADMeasure::MakeSquareWave(101, 3, 2, wave.data(), static_cast<int32_t>(wave.size())), 24);
  const std::vector<int16_t> expected = {0,   50,  50,  -101, -101, -101, 101, 101, 101, -101, -101, -101,
                                         101, 101, 101, -101, -101, -101, 101, 101, 101, -50,  -50,  0};
  EXPECT_EQ(wave, expected);
  // a short buffer stops the wave
  std::vector<int16_t> shortWave(5, 99);
  EXPECT_EQ(ADMeasure::MakeSquareWave(101, 3, 2, shortWave.data(), 5), 5);
  EXPECT_EQ(shortWave[0], 0);

  int32_t sums[6];
  int16_t mean[6];
  ADMeasure::AverageCycles(3, 2, wave.data(), 24, sums, 6, mean, 6);
  // the first 2n samples are skipped; two cycles of +A then -A
  EXPECT_EQ(sums[0], 202);
  EXPECT_EQ(sums[5], -202);
  EXPECT_EQ(mean[1], 101);
}

TEST(ADMeasureTest, TimeConstantOfAnExponentialSquareWave) {
  // c cycles of a response M exp(-i/tau) + base after the rising edge and its negative after the falling one
  const int32_t n = 50, c = 10;
  for (double tau : {2.5, 6.0, 11.0}) {
    std::vector<int32_t> sums(2 * n);
    for (int32_t i = 0; i < n; ++i) {
      double v = c * (400 * std::exp(-i / tau) + 30);
      sums[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(v));
      sums[static_cast<size_t>(i + n)] = static_cast<int32_t>(std::lround(-v));
    }
    double found = 0, amplitude = 0, base = 0;
    ASSERT_TRUE(ADMeasure::GetTauFromSquareWave(2, n, c, 1e-5, true, sums.data(), found, amplitude, base)) << tau;
    EXPECT_NEAR(found, tau, 0.05 * tau);
  }
  // no decay: FALSE and the large time constant
  std::vector<int32_t> flat(2 * n, 100);
  double found = 0, amplitude = 0, base = 0;
  EXPECT_FALSE(ADMeasure::GetTauFromSquareWave(2, n, c, 1e-5, true, flat.data(), found, amplitude, base));
  EXPECT_EQ(found, 1e6);
}

}  // namespace
