// The HF stage: its step responses against closed forms, the DAC values
// that flatten each range, the superposition of the direct path and the
// main component that the calibration's reference fit relies on, and the
// settled gain the injection-capacitor measurement relies on.
#include "sim/amplifier/HfSim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hfsimtest {

constexpr double kDt = 20e-6;

struct Registers {
  uint16_t r[48] = {};
  // the measurement configuration in `range` with the range's own switch
  // setting and neutral correction components
  explicit Registers(int32_t range) {
    r[39] = 4;
    r[42] = 4;
    r[40] = static_cast<uint16_t>(range == 1 ? 8 : range == 2 ? 12 : 0);
    r[27] = static_cast<uint16_t>(range);
    r[18] = 2048;
    r[19] = 4095;
    r[1] = r[3] = 128;
    r[0] = r[2] = 255;
  }
  void Set(const HfSim::Dacs& d) {
    r[18] = static_cast<uint16_t>(std::lround(d.hfComp));
    r[19] = static_cast<uint16_t>(std::lround(d.gainTrim));
    r[1] = static_cast<uint16_t>(std::lround(d.aFast));
    r[0] = static_cast<uint16_t>(std::lround(d.tFast));
    r[3] = static_cast<uint16_t>(std::lround(d.aSlow));
    r[2] = static_cast<uint16_t>(std::lround(d.tSlow));
    r[26] = static_cast<uint16_t>((d.rangeBits & 1 ? 4 : 0) | (d.rangeBits & 2 ? 8 : 0));
    r[27] = d.switches;
  }
};

// The response to a step of the feedback voltage from -1 to +1 at time 0
// (settled before), sampled every kDt from kDt on.
std::vector<double> Step(const HfSim::Circuit& c, const Registers& regs, int32_t count, double interval = kDt) {
  HfSim::Reset();
  HfSim::Output(c, regs.r, -1.0, 0.0);
  std::vector<double> out;
  for (int32_t k = 1; k <= count; ++k) out.push_back(HfSim::Output(c, regs.r, 1.0, k * interval));
  return out;
}

TEST(HfSimTest, StepResponsesFollowTheClosedForms) {
  HfSim::Circuit c;
  HfSim::Range& p = c.range[1];
  p = {0.8, 100e-6, 0, 60e-6, 0, 700e-6};  // main pole only
  Registers regs(1);
  regs.r[27] = 0;                          // main component off
  std::vector<double> y = Step(c, regs, 100);
  const double direct = 0.8 * 4095.0 * 2048 / (2048.0 * 4095);
  for (int32_t k = 0; k < 100; ++k)
    EXPECT_NEAR(y[k], direct * (1 - 2 * std::exp(-(k + 1) * kDt / 100e-6)), 1e-9) << k;

  // the main component adds the derivative: 4095 / G x hfTau / mainTau
  // times the pole's decay
  regs.r[27] = 1;
  regs.r[19] = 2000;
  y = Step(c, regs, 100);
  const double derivative = 4095.0 / 2000 * c.hfTau[1] / 100e-6;
  const double directG = 0.8 * 4095.0 * 2048 / (2048.0 * 2000);
  for (int32_t k = 0; k < 100; ++k) {
    const double e = std::exp(-(k + 1) * kDt / 100e-6);
    EXPECT_NEAR(y[k], directG * (1 - 2 * e) + 2 * derivative * e, 1e-9) << k;
  }

  // a correction component alone on a fast probe: amplitude perCode (128 -
  // A) / T and time constant c 255 / T, as a first-order response
  p = {1.0, 1e-9, 0, 60e-6, 0, 700e-6};
  regs = Registers(1);
  regs.r[27] = 0;
  regs.r[18] = 2048;
  regs.r[19] = 4095;
  regs.r[1] = 98;
  regs.r[0] = 100;
  y = Step(c, regs, 100);
  const double amp = (128.0 - 98) / (3 * 100), tau = 8.2e-6 * 255 / 100;
  for (int32_t k = 0; k < 100; ++k)
    EXPECT_NEAR(y[k], 1 + amp * (1 - 2 * std::exp(-(k + 1) * kDt / tau)), 2e-5) << k;
}

TEST(HfSimTest, BestDacValuesFlattenEveryRange) {
  struct Case {
    const char* name;
    HfSim::Circuit circuit;
    int32_t range;
    double interval;
  };
  HfSim::Circuit offNominal;
  offNominal.range[1] = {0.66, 260e-6, 0.25, 40e-6, 0.12, 1.4e-3};
  offNominal.range[2] = {0.70, 900e-6, 0.1, 300e-6, 0.15, 5e-3};
  const Case cases[] = {
      {"nominal medium", {}, 1, 20e-6},          {"nominal high", {}, 2, 40e-6},
      {"healthy medium", HfSim::Healthy(7), 1, 20e-6}, {"healthy high", HfSim::Healthy(7), 2, 40e-6},
      {"off-nominal medium", offNominal, 1, 20e-6},    {"off-nominal high", offNominal, 2, 40e-6},
      {"low range", {}, 0, 20e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registers regs(c.range);
    const HfSim::Dacs best = HfSim::Best(c.circuit, c.range);
    for (double v : {best.hfComp, best.gainTrim}) EXPECT_TRUE(v >= 0 && v <= 4095) << v;
    for (double v : {best.aFast, best.aSlow, best.tFast, best.tSlow}) EXPECT_TRUE(v >= 0 && v <= 255) << v;
    regs.Set(best);
    std::vector<double> y = Step(c.circuit, regs, 500, c.interval);
    // the low range's main pole is left to the probe; it is gone after 2 samples
    double peak = 0;
    for (int32_t k = c.range == 0 ? 2 : 1; k < 500; ++k) peak = std::fmax(peak, std::fabs(y[k] - 1));
    EXPECT_LT(peak, 0.01);  // the converters round
    // nominal DAC values leave a range off-nominal
    regs.r[18] = static_cast<uint16_t>(std::lround(best.hfComp * 0.9));
    y = Step(c.circuit, regs, 500, c.interval);
    peak = 0;
    for (int32_t k = 1; k < 500; ++k) peak = std::fmax(peak, std::fabs(y[k] - 1));
    EXPECT_GT(peak, 0.05);
  }
}

TEST(HfSimTest, ResponseIsTheSumOfDirectPathAndMainComponent) {
  // With H and G the response is a0 F0 + a1 F1, a0 = 4095 H / (2048 G) and
  // a1 = 4095 / G, F0 measured with the main component off at H 2048, G
  // 4095, F1 with it on at H 0.
  const HfSim::Circuit c = HfSim::Healthy(3);
  Registers regs(1);
  regs.r[27] = 0;
  const std::vector<double> f0 = Step(c, regs, 300);
  regs.r[27] = 1;
  regs.r[18] = 0;
  const std::vector<double> f1 = Step(c, regs, 300);
  regs.r[18] = 700;
  regs.r[19] = 900;
  const std::vector<double> y = Step(c, regs, 300);
  const double a0 = 4095.0 * 700 / (2048.0 * 900), a1 = 4095.0 / 900;
  for (int32_t k = 0; k < 300; ++k) EXPECT_NEAR(y[k], a0 * f0[k] + a1 * f1[k], 1e-9) << k;
}

TEST(HfSimTest, TailsLeaveTheSettledGainAndTheInjectionSettingPassesAtTwoAndAHalf) {
  // The probe's tails only delay its output: with the corrections off the
  // stage settles at the direct path's gain, whatever the tails.
  HfSim::Circuit c;
  Registers regs(0);
  regs.r[27] = 0;
  regs.r[18] = 4095;
  regs.r[19] = 1240;  // the injection-capacitor measurement's setting
  std::vector<double> y = Step(c, regs, 500, 10e-6);
  EXPECT_NEAR(y.back(), 2.5, 2.5e-3);
  c.range[0].slowAmp = 0.4;
  y = Step(c, regs, 500, 10e-6);
  EXPECT_NEAR(y.back(), 2.5, 2.5e-3);
  // right after the step only 1 / (1 + the tail amplitudes) of it (slow
  // tails; the main pole of 8 us has gone after 60 us)
  c.range[0].fastTau = 5e-3;
  c.range[0].slowTau = 50e-3;
  y = Step(c, regs, 6, 10e-6);
  EXPECT_NEAR(y[5], -2.5 + 2 * 2.5 / 1.5, 0.01);
}

TEST(HfSimTest, CorrectionLawOfTheDacs) {
  // amplitude perCode (128 - A) / T, time constant c 255 / T per range bit
  HfSim::Circuit c;
  const struct {
    uint16_t r26, aFast, tFast, aSlow, tSlow;
    double fastAmp, fastTau, slowAmp, slowTau;
  } cases[] = {
      {0, 160, 64, 128, 255, -32.0 / (3 * 64), 8.2e-6 * 255 / 64, 0, 100e-6},
      {4, 0, 255, 98, 100, 128.0 / (3 * 255), 58e-6, 30.0 / 300, 100e-6 * 2.55},
      {8, 128, 255, 0, 255, 0, 8.2e-6, 128.0 / (3 * 255), 1e-3},
  };
  for (const auto& k : cases) {
    Registers regs(1);
    regs.r[26] = k.r26;
    regs.r[1] = k.aFast;
    regs.r[0] = k.tFast;
    regs.r[3] = k.aSlow;
    regs.r[2] = k.tSlow;
    const HfSim::Component fast = HfSim::Fast(c, regs.r), slow = HfSim::Slow(c, regs.r);
    EXPECT_NEAR(fast.Amplitude(), k.fastAmp, 1e-12);
    EXPECT_NEAR(fast.Tau(), k.fastTau, 1e-15);
    EXPECT_NEAR(slow.Amplitude(), k.slowAmp, 1e-12);
    EXPECT_NEAR(slow.Tau(), k.slowTau, 1e-15);
    // stepped exactly: one step of h equals many small ones
    double q1 = 0, q2 = 0;
    fast.Step(q1, 1.0, 50e-6);
    for (int32_t i = 0; i < 1000; ++i) fast.Step(q2, 1.0, 50e-9);
    EXPECT_NEAR(q1, q2, 1e-12);
    EXPECT_NEAR(q1, k.fastAmp * (1 - std::exp(-50e-6 / k.fastTau)), 1e-12);
  }
  // a time-constant DAC at 0 integrates, and settles at nothing
  Registers regs(1);
  regs.r[1] = 125;
  regs.r[0] = 0;
  const HfSim::Component integrator = HfSim::Fast(c, regs.r);
  EXPECT_EQ(integrator.Tau(), 0);
  EXPECT_EQ(integrator.Settled(1.0), 0);
  double q = 0;
  integrator.Step(q, 2.0, 1e-3);
  EXPECT_NEAR(q, 2.0 * 1e-3 * 3 / (3 * 8.2e-6 * 255), 1e-12);
}

// The probe's other currents take the stage without its correction
// components, on a history of its own: the two stages interleaved at the
// same times each follow their own input, and the compensated one, with
// the corrections of the board's flat DAC values applied after it, is the
// full stage.
TEST(HfSimTest, CompensatedIsTheStageWithoutCorrectionsOnItsOwnHistory) {
  const HfSim::Circuit c = HfSim::Healthy(5);
  Registers regs(1);
  regs.Set(HfSim::Best(c, 1));
  const HfSim::Component fast = HfSim::Fast(c, regs.r), slow = HfSim::Slow(c, regs.r);
  const double direct = c.range[1].level * 4095.0 * regs.r[18] / (2048.0 * regs.r[19]);
  HfSim::Reset();
  HfSim::Output(c, regs.r, -1.0, 0.0);
  HfSim::Compensated(c, regs.r, 0.5, 0.0);
  double last = 0.5 * direct, qFast = fast.Settled(last), qSlow = slow.Settled(last);
  for (int32_t k = 1; k <= 2000; ++k) {
    const double t = k * kDt;
    const double full = HfSim::Output(c, regs.r, 1.0, t);
    const double y = HfSim::Compensated(c, regs.r, -0.5, t);
    // the corrections stepped on the compensated output's mean over the
    // interval, as the board's network steps them
    fast.Step(qFast, 0.5 * (last + y), kDt);
    slow.Step(qSlow, 0.5 * (last + y), kDt);
    last = y;
    // the full stage is flat: it has stepped to 1
    if (k > 50) {
      EXPECT_NEAR(full, 1.0, 0.01) << k;
    }
    // the compensated stage with the corrections after it is flat too: it
    // has stepped to -0.5
    if (k % 100 == 0) {
      EXPECT_NEAR(y + qFast + qSlow, -0.5, 0.01) << k;
    }
  }
  // settled, the compensated stage holds the direct path's gain alone
  EXPECT_NEAR(last, -0.5 * direct, 1e-3);
  EXPECT_GT(direct, 1.3);
}

TEST(HfSimTest, RangeOfTheProbeResistorSwitches) {
  // as the probe counts them: code 1 is the medium range too
  Registers regs(1);
  const struct {
    uint16_t r40;
    int32_t range;
  } ranges[] = {{0, 0}, {4, 1}, {8, 1}, {12, 2}, {12 | 3, 2}};
  for (const auto& c : ranges) {
    regs.r[40] = c.r40;
    EXPECT_EQ(HfSim::RangeOf(regs.r), c.range) << c.r40;
  }
}

}  // namespace
using namespace hfsimtest;
