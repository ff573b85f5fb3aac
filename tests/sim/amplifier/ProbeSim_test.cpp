// The probe input of the board model: what each fixture draws, the two taps
// (mux 6 and the current path with its trim stage) and the noise's
// statistics against its stated density.
#include "sim/amplifier/ProbeSim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A register image in a range (0 low, 1 medium, 2 high) with the trim DAC.
struct ProbeImage {
  uint16_t r[48] = {};
  ProbeImage(int32_t range, uint16_t trim) {
    r[40] = static_cast<uint16_t>((range == 0 ? 0 : range == 1 ? 2 : 3) << 2);
    r[16] = 2048;
    r[19] = trim;
  }
};

TEST(ProbeSimTest, FixturesDrawTheirCurrentAndTapsScaleIt) {
  ProbeSim::Reset();
  ProbeSim::Probe p;
  p.white[0] = p.white[1] = p.white[2] = 0;
  p.rising[0] = p.rising[1] = p.rising[2] = 0;
  p.leakConductance = 0;
  struct Case {
    ProbeSim::Fixture fixture;
    double ohms;  // 0: draws nothing
  };
  const Case cases[] = {{ProbeSim::Fixture::kShielded, 0},
                        {ProbeSim::Fixture::kOpen, 0},
                        {ProbeSim::Fixture::k10MOhm, 10e6},
                        {ProbeSim::Fixture::k500MOhm, 0.5e9}};
  p.openHum = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int32_t>(c.fixture));
    p.fixture = c.fixture;
    ProbeImage low(0, 1024);
    const double vp = ProbeSim::PipettePotential(p, low.r, 1.0, 2048, 0.5);
    EXPECT_DOUBLE_EQ(vp, 1.0 + p.offset[0]);
    const double current = ProbeSim::InputCurrent(p, low.r, vp, 0, 1.0);
    EXPECT_DOUBLE_EQ(current, c.ohms > 0 ? vp / c.ohms : 0.0);
    EXPECT_DOUBLE_EQ(ProbeSim::Mux6(p, low.r, current), -0.75 * (5e6 * current + p.offset[0]));
  }
  // the trim stage: the current path's signal doubles when the trim halves
  p.fixture = ProbeSim::Fixture::k10MOhm;
  ProbeImage medium(1, 2048), mediumHalf(1, 1024);
  EXPECT_DOUBLE_EQ(ProbeSim::CurrentSignal(p, mediumHalf.r, 1e-9), -5e8 * 1e-9);
  EXPECT_DOUBLE_EQ(ProbeSim::CurrentSignal(p, medium.r, 1e-9), -0.5 * 5e8 * 1e-9);
  // the test capacitors only through the integrator's test-DAC source
  ProbeImage high(2, 1024);
  p.fixture = ProbeSim::Fixture::kShielded;
  high.r[42] = 4;
  EXPECT_DOUBLE_EQ(ProbeSim::TestCapacitorCurrent(p, high.r, 2.0, 100, 1e-12, 1e-11), 0.0);
  high.r[39] = 4;
  EXPECT_DOUBLE_EQ(ProbeSim::TestCapacitorCurrent(p, high.r, 2.0, 100, 1e-12, 1e-11), -2e-10);
  high.r[42] = 8;
  EXPECT_DOUBLE_EQ(ProbeSim::TestCapacitorCurrent(p, high.r, 2.0, 100, 1e-12, 1e-11), -2e-9);
  p.testCapOpen[1] = true;
  EXPECT_DOUBLE_EQ(ProbeSim::TestCapacitorCurrent(p, high.r, 2.0, 100, 1e-12, 1e-11), 0.0);
  // it joins the input's other currents
  EXPECT_DOUBLE_EQ(ProbeSim::InputCurrent(p, high.r, 0, -2e-10, 3.0), -2e-10);
}

// Sampled every dt, the white part has variance white^2 / (2 dt) and the
// rising part, a first difference, adds rising^2 / dt^3: together the
// integral of the stated density up to the Nyquist frequency.
TEST(ProbeSimTest, NoiseVarianceIsTheIntegralOfItsDensity) {
  ProbeSim::Reset();
  ProbeSim::Probe p;
  p.leakConductance = 0;
  const double dt = 1e-5;
  for (int32_t range = 0; range < 3; ++range) {
    SCOPED_TRACE(range);
    ProbeImage image(range, 1024);
    double sum = 0, squares = 0;
    const int32_t n = 200000;
    for (int32_t i = 1; i <= n; ++i) {
      const double x = ProbeSim::InputCurrent(p, image.r, 0, 0, 10.0 * range + i * dt);
      sum += x;
      squares += x * x;
    }
    const double variance = squares / n - (sum / n) * (sum / n);
    double integral = 0;
    const int32_t steps = 2000;
    for (int32_t k = 0; k < steps; ++k) integral += ProbeSim::NoiseDensity(p, range, (k + 0.5) / steps * 0.5 / dt, dt);
    integral *= 0.5 / dt / steps;
    EXPECT_NEAR(variance / integral, 1.0, 0.02);
    // excess noise in one range multiplies its density
    ProbeSim::Probe noisy = p;
    noisy.excessNoise[range] = 3;
    EXPECT_NEAR(ProbeSim::NoiseDensity(noisy, range, 1000, dt), 9 * ProbeSim::NoiseDensity(p, range, 1000, dt),
                1e-40);
  }
}

}  // namespace
