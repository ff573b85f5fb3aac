// The probe input of the board model: what each fixture draws, the two taps
// (mux 6 and the current path with its trim stage) and the noise's
// statistics against its stated density.
#include "sim/amplifier/ProbeSim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace probesimtest {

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


// The shielded input's noise is its parts': the feedback resistor's thermal
// noise 4kT/R and the input stage's voltage noise en across its input
// capacitance, (2 pi f en Cin)^2, within the input stage's bandwidth fb
// (the voltage noise through t1 and t1 / 2). Read every dt, the current is
// its mean over the interval: the flat part's has the variance S / (2 dt),
// the capacitance's, C (v(t) - v(t - dt)) / dt, the variance
// C^2 2 (Rv(0) - Rv(dt)) / dt^2, Rv(x) = (en^2 / 4) (a
// exp(-x / a) - b exp(-x / b)) / (a^2 - b^2) the voltage's autocovariance
// (a = t1, b = t1 / 2). At the probe's output the feedback's main pole tm
// passes R^2 S / (4 tm) of the flat part and R^2 (en Cin)^2 / (4 tm t1 (tm
// + t1)) of the rising part.
TEST(ProbeSimTest, NoiseIsTheFeedbackResistorsAndTheInputStagesAtAnySampling) {
  constexpr double kPi = 3.141592653589793;
  const double fourKT = 4 * 1.380649e-23 * 295;
  ProbeSim::Probe p;
  p.physicalNoise = true;
  p.white[0] = p.white[1] = p.white[2] = 0;
  p.leakConductance = 0;
  const double ohms[3] = {5e6, 5e8, 5e10};
  const double en = p.voltageNoise, cin = p.inputCapacitance, fb = p.bandwidth;
  const double t1 = 1 / (2 * kPi * fb);
  const double mainTau[3] = {8e-6, 400e-6, 1.32e-3};
  for (int32_t range = 0; range < 3; ++range) {
    SCOPED_TRACE(range);
    ProbeImage image(range, 1024);
    const double thermal = fourKT / ohms[range];
    // the density: thermal noise at low frequencies, the input capacitance
    // above
    EXPECT_NEAR(ProbeSim::PhysicalDensity(p, range, 10) / thermal, 1.0, 1e-3);
    const double at30k = thermal + std::pow(2 * kPi * 30e3 * en * cin, 2);
    EXPECT_NEAR(ProbeSim::PartsDensity(p, range, 30e3) / at30k, 1.0, 1e-9);
    const double a = t1, b = t1 / 2;
    auto rv = [&](double x) { return en * en / 4 * (a * std::exp(-x / a) - b * std::exp(-x / b)) / (a * a - b * b); };
    const double tm = mainTau[range];
    const double outFlat = ohms[range] * ohms[range] * thermal / (4 * tm);
    const double outRising = std::pow(ohms[range] * en * cin, 2) / (4 * tm * t1 * (tm + t1));
    for (double dt : {2e-7, 1e-5, 1e-4}) {
      SCOPED_TRACE(dt);
      ProbeSim::Reset();
      double squares = 0, outSquares = 0;
      const int32_t n = 160000;
      for (int32_t i = 1; i <= n; ++i) {
        const double x = ProbeSim::NoiseCurrent(p, image.r, i * dt);
        const double v = ProbeSim::OutputNoise(p, image.r, tm, i * dt);
        squares += x * x;
        outSquares += v * v;
      }
      // 160000 samples, correlated at the finest interval: within 5 %
      const double flat = thermal / (2 * dt);
      const double rising = cin * cin * 2 * (rv(0) - rv(dt)) / (dt * dt);
      EXPECT_NEAR(squares / n / (flat + rising), 1.0, 0.05);
      // (the output's main pole is slow: enough of its time constants only
      // at the coarser intervals)
      if (dt >= 1e-5) {
        EXPECT_NEAR(outSquares / n / (outFlat + outRising), 1.0, range == 2 ? 0.1 : 0.06);
      }
    }
    // excess noise in one range multiplies its density
    ProbeSim::Probe noisy = p;
    noisy.excessNoise[range] = 3;
    EXPECT_NEAR(ProbeSim::PhysicalDensity(noisy, range, 1000) / ProbeSim::PhysicalDensity(p, range, 1000), 9, 1e-9);
    // a feedback resistor ten times as noisy adds nine times 4kT/R and
    // leaves the input stage's part as it was
    ProbeSim::Probe noisyResistor = p;
    noisyResistor.resistorNoise[range] = 10;
    for (double f : {1e3, 30e3}) {
      const double added = ProbeSim::PhysicalDensity(noisyResistor, range, f) - ProbeSim::PhysicalDensity(p, range, f);
      EXPECT_NEAR(added / (9 * thermal), 1.0, 1e-9) << f;
    }
  }
}

}  // namespace
using namespace probesimtest;
