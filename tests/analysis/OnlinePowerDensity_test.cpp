// Power spectra of analytic traces: a sine on a bin, a constant, the block
// and value counts.
#include "analysis/OnlinePowerDensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class OnlinePowerDensityTest : public ::testing::Test {
 protected:
  void SetUp() override { OnlinePowerDensity::ModuleInit(); }
};

TEST_F(OnlinePowerDensityTest, PointCountsAndBlocks) {
  struct Case {
    int32_t n, values, blocks;
  } cases[] = {{15, 0, 0}, {16, 8, 1}, {600, 256, 1}, {1500, 512, 1}, {2048, 512, 2}, {5000, 512, 4}};
  for (const Case& c : cases) {
    std::vector<float> y(static_cast<size_t>(c.n), 1.0f);
    std::vector<double> density(512), frequency(512);
    EXPECT_EQ(OnlinePowerDensity::ComputeDensity(density.data(), y.data(), c.n, 1e-3), c.values) << c.n;
    EXPECT_EQ(OnlinePowerDensity::ComputeFrequency(frequency.data(), y.data(), c.n, 1e-3), c.values) << c.n;
    int32_t points = 0, blocks = 0;
    OnlinePowerDensity::Accumulate(y.data(), c.n, 1e-3, points, blocks);
    EXPECT_EQ(blocks, c.blocks) << c.n;
  }
  EXPECT_EQ(OnlinePowerDensity::ComputeDensity(nullptr, nullptr, 100, 1e-3), 0);
}

// A sine of amplitude A on bin k: log10(A^2 N dt / 2) there, and the
// frequency value k is the sine's frequency.
TEST_F(OnlinePowerDensityTest, ASineOnABinAndAConstant) {
  const double dt = 2e-4, amplitude = 3;
  for (int32_t n : {64, 1024, 3000}) {
    const int32_t N = OnlinePowerDensity::GetInputPointsPerSpectrum(n);
    const int32_t k = N / 8;
    std::vector<float> y(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) y[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * M_PI * k * i / N));
    std::vector<double> density(512), frequency(512);
    ASSERT_EQ(OnlinePowerDensity::ComputeDensity(density.data(), y.data(), n, dt), N / 2);
    ASSERT_EQ(OnlinePowerDensity::ComputeFrequency(frequency.data(), y.data(), n, dt), N / 2);
    EXPECT_NEAR(density[static_cast<size_t>(k)], std::log10(amplitude * amplitude * N * dt / 2), 1e-5) << n;
    EXPECT_NEAR(frequency[static_cast<size_t>(k)], std::log10(k / (N * dt)), 1e-12) << n;
    EXPECT_TRUE(std::isinf(frequency[0]) && frequency[0] < 0);
    EXPECT_LT(density[static_cast<size_t>(k + 2)], density[static_cast<size_t>(k)] - 8) << n;
  }
  // A constant v: log10(2 v^2 N dt) in bin 0, minus infinity elsewhere.
  const std::vector<float> c(256, 0.5f);
  std::vector<double> density(128);
  ASSERT_EQ(OnlinePowerDensity::ComputeDensity(density.data(), c.data(), 256, dt), 128);
  EXPECT_NEAR(density[0], std::log10(2 * 0.25 * 256 * dt), 1e-9);
  for (size_t i = 1; i < 128; ++i) EXPECT_TRUE(std::isinf(density[i]) || density[i] < -20) << i;
}

}  // namespace
