// The measuring toolkit: templates and reductions on small fixtures, and the
// complete measurements against signal paths of known answer on every
// interface kind.
#include "amplifier/q9core/ADMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/amplifier/q9calibration/PathFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- templates ----

TEST(ADMeasureTemplates, SquareWave) {
  std::vector<int16_t> a(1202, 99);
  EXPECT_EQ(ADMeasure::MakeSquareWave(1000, 50, 10, a.data(), 1201), 1200);
  EXPECT_EQ(a[0], 0);
  for (int32_t i = 1; i < 50; ++i) ASSERT_EQ(a[i], 500) << i;
  for (int32_t c = 0; c < 11; ++c)
    for (int32_t i = 0; i < 50; ++i) {
      ASSERT_EQ(a[50 + 100 * c + i], -1000) << c << " " << i;
      ASSERT_EQ(a[100 + 100 * c + i], 1000) << c << " " << i;
    }
  for (int32_t i = 1150; i < 1199; ++i) ASSERT_EQ(a[i], -500) << i;
  EXPECT_EQ(a[1199], 0);
  EXPECT_EQ(a[1200], 99) << "nothing beyond the template";

  // An odd amplitude: the half levels truncate toward zero.
  std::vector<int16_t> odd(1202);
  ADMeasure::MakeSquareWave(-7, 50, 10, odd.data(), 1201);
  EXPECT_EQ(odd[1], -3);
  EXPECT_EQ(odd[1150], 3);

  // No room for a full cycle: the +amplitude half fills what is left, and
  // without a copy nothing is cleared at the end.
  std::vector<int16_t> small(130, 99);
  EXPECT_EQ(ADMeasure::MakeSquareWave(1000, 50, 10, small.data(), 120), 120);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[99], -1000);
  EXPECT_EQ(small[100], 1000);
  EXPECT_EQ(small[119], 1000);
  EXPECT_EQ(small[120], 99);
}

TEST(ADMeasureTemplates, RampAndSine) {
  std::vector<int16_t> ramp(1202, 99);
  ADMeasure::MakeRampWave(1000, 50, 10, ramp.data(), 1201);
  // Skipping half a period leaves the rising ramp first, then the falling one.
  EXPECT_EQ(ramp[50], -1000);
  EXPECT_EQ(ramp[75], 0);
  EXPECT_EQ(ramp[100], 1000);
  EXPECT_EQ(ramp[125], 0);
  EXPECT_EQ(ramp[150], -1000);
  EXPECT_EQ(ramp[25], 0);
  EXPECT_EQ(ramp[1200], 0);
  EXPECT_EQ(ramp[1201], 99) << "cleared over as many points as the bound";

  std::vector<int16_t> sine(1202);
  ADMeasure::MakeSineWave(1000, 50, 3, sine.data(), 1201);
  EXPECT_EQ(sine[50 + 25], -1000);  // negative half wave first
  EXPECT_EQ(sine[100 + 25], 1000);
  EXPECT_EQ(sine[150 + 25], -1000);  // the copies follow
  EXPECT_EQ(sine[50 + 4 * 100 - 1], 0);
}

// ---- reductions ----

TEST(ADMeasureReductions, AveragesAndPeakWindow) {
  // Period 1 is skipped; periods 2 and 3 are averaged.
  std::vector<int16_t> samples(600);
  for (int32_t i = 0; i < 600; ++i) samples[i] = static_cast<int16_t>(i / 100 == 0 ? 5000 : (i % 100) + (i / 100));
  std::vector<int32_t> sums(100);
  std::vector<int16_t> avg(100);
  ADMeasure::AverageCycles(50, 2, samples.data(), 599, sums.data(), 99, avg.data(), 99);
  EXPECT_EQ(sums[0], 0 + 1 + 0 + 2);
  EXPECT_EQ(avg[0], 1);  // 3 div 2
  EXPECT_EQ(avg[99], 99 + 1);

  // The 40-sample window sums samples 5..44 against 55..94.
  std::vector<int16_t> cycle(100, 0);
  for (int32_t i = 5; i < 45; ++i) cycle[i] = 100;
  cycle[4] = cycle[45] = 30000;  // outside the window
  for (int32_t i = 55; i < 95; ++i) cycle[i] = -100;
  EXPECT_DOUBLE_EQ(ADMeasure::PeakAmplitude(cycle.data(), 99, 50, 40), 100.0);
  EXPECT_EQ(ADMeasure::PeakAmplitude(cycle.data(), 99, 50, 0), 0);
  EXPECT_EQ(ADMeasure::PeakAmplitude(cycle.data(), 99, 50, 51), 0);
}

// Summed cycle of `cycles` periods of a square response: y = base +- A (1 - 2 e^(-t/tau)).
std::vector<int32_t> ExponentialSums(double tauSamples, double amplitude, int32_t half, int32_t cycles) {
  std::vector<int32_t> y(static_cast<size_t>(2 * half));
  for (int32_t i = 0; i < half; ++i) {
    double v = amplitude * (1 - 2 * std::exp(-i / tauSamples));
    y[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(cycles * v));
    y[static_cast<size_t>(i + half)] = static_cast<int32_t>(std::lround(-cycles * v));
  }
  return y;
}

TEST(ADMeasureReductions, TauFromSquareWave) {
  double tau = 0, amplitude = 0, base = 0;
  std::vector<int32_t> y = ExponentialSums(6.0, 1000, 50, 10);
  ASSERT_TRUE(ADMeasure::GetTauFromSquareWave(2, 50, 10, 1e-5, true, y.data(), 99, tau, amplitude, base));
  EXPECT_NEAR(tau, 6.0, 0.06);
  // The exponential's amplitude (negative for a rising response), extrapolated to the step.
  EXPECT_NEAR(amplitude, -1000, 10);

  // A response that never reaches its midpoint within a quarter period
  // measures from the quarter-period sample.
  y = ExponentialSums(1000.0, 1000, 50, 10);
  ASSERT_TRUE(ADMeasure::GetTauFromSquareWave(2, 50, 10, 1e-5, true, y.data(), 99, tau, amplitude, base));
  EXPECT_NEAR(tau, 1000, 100);

  // Flat: FALSE with 1e6 (three points) or 0 (two points).
  std::vector<int32_t> flat(100, 7);
  EXPECT_FALSE(ADMeasure::GetTauFromSquareWave(2, 50, 10, 1e-5, true, flat.data(), 99, tau, amplitude, base));
  EXPECT_EQ(tau, 1e6);
  EXPECT_FALSE(ADMeasure::GetTauFromSquareWave(2, 50, 10, 1e-5, false, flat.data(), 99, tau, amplitude, base));
  EXPECT_EQ(tau, 0);

  // Differences -2005, -1000, 0 at the three points: ratio 1.005 is not decaying.
  std::vector<int32_t> slow(100, 0);
  slow[1] = -2005;
  slow[2] = -1000;
  EXPECT_FALSE(ADMeasure::GetTauFromSquareWave(1, 50, 10, 1e-5, true, slow.data(), 99, tau, amplitude, base));
  EXPECT_EQ(tau, 1e6);

  // A start at 0 whose third point would lie past the summed cycle fails
  // instead of reading beyond it.
  std::vector<int32_t> never(100, 0);
  for (int32_t i = 0; i < 50; ++i) never[static_cast<size_t>(i)] = -1000 + i;
  EXPECT_FALSE(ADMeasure::GetTauFromSquareWave(0, 50, 10, 1e-5, true, never.data(), 99, tau, amplitude, base));
}

TEST(ADMeasureTiming, CorrectionTableAndDataArrayInfo) {
  struct Row {
    int32_t kind;
    double delay, in, out, sample;
  };
  const Row rows[] = {{0, -1.1e-6, 0, 4.5e-7, -1},  {1, -1.5e-6, 1.1e-6, 4.5e-7, -1},
                      {2, 3.2e-6, 1.1e-6, 4.5e-7, -1}, {3, -4.65e-6, 1.5e-7, 4.0e-7, -1},
                      {4, 0, 0, 0, 0},                 {-1, 0, 0, 0, 0}};
  for (const Row& r : rows) {
    double d = 9, i = 9, o = 9, s = 9;
    EXPECT_EQ(ADMeasure::GetCorrections(r.kind, d, i, o, s), r.kind >= 0 && r.kind <= 3);
    EXPECT_EQ(d, r.delay);
    EXPECT_EQ(i, r.in);
    EXPECT_EQ(o, r.out);
    EXPECT_EQ(s, r.sample);
  }

  TermIO::ModuleInit();
  ADMeasure::ModuleInit();
  ADMeasure::LastPoints = 3;
  ADMeasure::DataArray[0] = 32767;
  ADMeasure::DataArray[1] = -5;
  ADMeasure::DataArray[2] = 10;
  for (uint8_t mode : {0, 1, 3}) {
    ADMeasure::TestWriteMode = mode;
    NotebookCapture::ClearLines();
    ADMeasure::DataArrayInfo("Gain");
    EXPECT_TRUE(NotebookCapture::Lines().empty()) << int(mode);
  }
  ADMeasure::TestWriteMode = 2;
  NotebookCapture::ClearLines();
  ADMeasure::DataArrayInfo("Gain");
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text,
            "         DataArrayInfo - Gain:  points=     3,  max=  32767,  min=     -5 overflow ");
  ADMeasure::InitModule();
}

// ---- measurements against the path model ----

class ADMeasurePathTest : public PathFixture {};

TEST_F(ADMeasurePathTest, GainOnEveryInterfaceKind) {
  for (const InterfaceKind& k : kInterfaceKinds) {
    for (double g : {0.5, -1.0, 2.0}) {
      SCOPED_TRACE(std::string(k.name) + " gain " + std::to_string(g));
      PathSim::Path p;
      p.gain = g;
      p.offset = 0.3;  // cancels between the halves
      p.tau = 2e-6;
      OpenPath(k.board, k.timing, p);
      double measured = ADMeasure::Gain(kDac, kAdc, 1.0, 1e-4);
      EXPECT_NEAR(measured, g, std::fabs(g) * 0.005);
      EXPECT_EQ(ADMeasure::LastPoints, 1200);
      CloseBoard();
    }
  }
  EXPECT_EQ(ADMeasure::Gain(kDac, kAdc, 0, 1e-4), 1e-10);
}

TEST_F(ADMeasurePathTest, TimeConstantRiseAndRampOnEveryInterfaceKind) {
  for (const InterfaceKind& k : kInterfaceKinds) {
    SCOPED_TRACE(k.name);
    PathSim::Path p;
    p.gain = 0.8;
    p.tau = 50e-6;
    OpenPath(k.board, k.timing, p);
    // The interface's delay and small filters act as a short extra delay.
    PathSim::Timing t = PathSim::TimingOfKind(k.timing >= 0 ? k.timing : k.board);
    double lag = t.delay + t.outputTau + t.inputStages * t.inputTau;
    double tau = 0, amplitude = 0, base = 0;
    ASSERT_TRUE(ADMeasure::TimeConstant(kDac, kAdc, 1.0, 1e-5, 2, true, tau, amplitude, base));
    EXPECT_NEAR(tau, 50e-6, 1e-6);
    // The exponential's amplitude (negative: rising), extrapolated to sample
    // 0 where the response starts `lag` later.
    EXPECT_NEAR(amplitude, -0.8 * std::exp(lag / 50e-6), 0.008);

    // Rise fractions: the fraction of the step still missing at samples 0,
    // 1 and 2 (the window of the peak starts 20 time constants in).
    p.tau = 5e-6;
    PathSim::SetPath(p);
    double gain = 0, r[3] = {};
    ADMeasure::RiseTime(kDac, kAdc, 1.0, 1e-5, gain, r[0], r[1], r[2]);
    EXPECT_NEAR(gain, 0.8, 0.004);
    for (int32_t s = 0; s < 3; ++s) {
      double elapsed = s * 1e-5 - lag;
      double truth = elapsed <= 0 ? 1.0 : std::exp(-elapsed / 5e-6);
      EXPECT_NEAR(r[s], truth, 0.03) << s;
    }

    // The ramp's slope-following part. A first-order low pass lags a ramp by
    // its time constant; the held samples lag it by half a sample and the
    // window (10..39 around the crossing at 25) by another half.
    p.tau = 200e-6;
    p.gain = 1.0;
    p.offset = 0.2;
    PathSim::SetPath(p);
    double slope = 2.0 * 1.0 / (50 * 1e-4);
    double truth = -slope * (200e-6 + 1e-4 + lag);
    EXPECT_NEAR(ADMeasure::MeanFromRamp(kDac, kAdc, 1.0, 1e-4, 0.2, 0.8), truth, 0.002);
    CloseBoard();
  }
  double tau = 0, amplitude = 9, base = 9;
  EXPECT_FALSE(ADMeasure::TimeConstant(kDac, kAdc, 0, 1e-5, 2, true, tau, amplitude, base));
  EXPECT_EQ(tau, 1e-6);
  EXPECT_EQ(amplitude, 0);
  EXPECT_EQ(base, 0);
}

TEST_F(ADMeasurePathTest, RiseFractionsOfAnInvertingPath) {
  PathSim::Path p;
  p.gain = -1.0;
  p.tau = 5e-6;
  OpenPath(VrlBase::kVrl18, 9, p);  // no interface timing
  double gain = 0, r[3] = {};
  ADMeasure::RiseTime(kDac, kAdc, 1.0, 1e-5, gain, r[0], r[1], r[2]);
  EXPECT_NEAR(gain, 1.0, 0.005);
  EXPECT_NEAR(r[0], 1.0, 0.01);
  EXPECT_NEAR(r[1], std::exp(-2.0), 0.01);
  EXPECT_NEAR(r[2], std::exp(-4.0), 0.01);
}

// The reading is the phase of the whole chain the sine passes: the path,
// the interface's delay and filters (the reduction's timing term is scaled
// by the period and removes almost nothing) and half a held sample (the
// reference stands at the middle of each held value).
TEST_F(ADMeasurePathTest, GainAndPhaseOfALowPass) {
  for (const InterfaceKind& k : kInterfaceKinds) {
    SCOPED_TRACE(k.name);
    PathSim::Path p;
    p.corner = 1000.0;
    p.q = 0.8;
    OpenPath(k.board, k.timing, p);
    PathSim::Timing t = PathSim::TimingOfKind(k.timing >= 0 ? k.timing : k.board);
    const double interval = 1e-5;
    const int32_t points = 100;  // 1 kHz
    double gain = 0, phase = 0;
    ADMeasure::GainAndPhase(kDac, kAdc, 1.0, interval, points, 8, gain, phase);
    double f = 1 / (points * interval), w = 2 * kPi * f;
    std::complex<double> h = 1.0 / std::complex<double>(1 - (f / 1000) * (f / 1000), f / 1000 / 0.8);
    h *= std::exp(std::complex<double>(0, -w * (t.delay + interval / 2)));
    h /= std::complex<double>(1, w * t.outputTau);
    for (int32_t s = 0; s < t.inputStages; ++s) h /= std::complex<double>(1, w * t.inputTau);
    EXPECT_NEAR(gain, std::abs(h) * 1.0, std::abs(h) * 0.005);
    EXPECT_NEAR(phase, std::arg(h) * 180 / kPi, 2.0);
    CloseBoard();
  }
}

// Asked for an interval faster than the interface samples, the measurement
// runs at the interface's own interval; times and phases must be computed on
// the interval that was sampled, not the one asked for.
TEST_F(ADMeasurePathTest, ResultsUseTheIntervalTheInterfaceSampledAt) {
  const InterfaceKind& k = kInterfaceKinds[0];
  PathSim::Path p;
  p.gain = 0.8;
  p.tau = 50e-6;
  OpenPath(k.board, k.timing, p);
  const double asked = 1e-6;
  double sampled = asked;
  int16_t buffer[4] = {};
  ASSERT_TRUE(Vrl::Sample(kAdc, sampled, buffer, 4, 2));
  ASSERT_GT(sampled, 2 * asked) << "the interface should refuse so short an interval";

  double tau = 0, amplitude = 0, base = 0;
  ASSERT_TRUE(ADMeasure::TimeConstant(kDac, kAdc, 1.0, asked, 2, true, tau, amplitude, base));
  EXPECT_NEAR(tau, 50e-6, 1e-6);

  // 20 points per period: the sine's frequency follows the sampled interval.
  p.tau = 0;
  p.corner = 1.0 / (20 * sampled);
  p.q = 0.8;
  PathSim::SetPath(p);
  double gain = 0, phase = 0;
  ADMeasure::GainAndPhase(kDac, kAdc, 1.0, asked, 20, 8, gain, phase);
  PathSim::Timing t = PathSim::TimingOfKind(k.timing >= 0 ? k.timing : k.board);
  double w = 2 * kPi / (20 * sampled);
  // At its corner the second-order low pass turns by -90 degrees.
  std::complex<double> h = std::complex<double>(0, -0.8);
  h *= std::exp(std::complex<double>(0, -w * (t.delay + sampled / 2)));
  h /= std::complex<double>(1, w * t.outputTau);
  for (int32_t s = 0; s < t.inputStages; ++s) h /= std::complex<double>(1, w * t.inputTau);
  EXPECT_NEAR(phase, std::arg(h) * 180 / kPi, 2.0);
  CloseBoard();
}

TEST_F(ADMeasurePathTest, GainAndPhaseLimitsOfThePeriod) {
  PathSim::Path p;
  OpenPath(VrlBase::kVrl18, -1, p);
  struct Case {
    int32_t points, periods;
    bool measures;
  };
  for (const Case& c : {Case{101, 5, false}, Case{1, 5, false}, Case{100, 0, false}, Case{100, 50, true}}) {
    SCOPED_TRACE(c.points);
    ADMeasure::LastPoints = 0;
    double gain = 9, phase = 9;
    ADMeasure::GainAndPhase(kDac, kAdc, 1.0, 1e-4, c.points, c.periods, gain, phase);
    if (!c.measures) {
      EXPECT_EQ(gain, 0);
      EXPECT_EQ(phase, 0);
      EXPECT_EQ(ADMeasure::LastPoints, 0);
    } else {
      EXPECT_EQ(ADMeasure::LastPoints, 1200) << "50 periods cut to 10 (12 fit)";
    }
  }
  // Two points per period: no phase, half the gain.
  double gain = 0, phase = 9;
  ADMeasure::GainAndPhase(kDac, kAdc, 1.0, 1e-4, 2, 20, gain, phase);
  EXPECT_EQ(phase, 0);
}

// The trace's "out:" line shows the sine sent, in volts over the amplitude:
// read with the DA channel's factor, whatever range the AD input is set to.
TEST_F(ADMeasurePathTest, GainAndPhaseTraceShowsTheStimulusInDaVolts) {
  PathSim::Path p;
  OpenPath(VrlBase::kVrl18, -1, p);
  ASSERT_EQ(Vrl::SetInputRange(kAdc, 1), 1);  // the AD input at gain 2
  ADMeasure::TestWriteMode = 3;
  NotebookCapture::ClearLines();
  const int32_t points = 8;
  double gain = 0, phase = 0;
  ADMeasure::GainAndPhase(kDac, kAdc, 1.0, 1e-4, points, 4, gain, phase);
  ADMeasure::TestWriteMode = 0;
  Vrl::SetInputRange(kAdc, 0);
  std::vector<double> out;
  for (const NotebookCapture::Line& l : NotebookCapture::Lines()) {
    if (l.text.rfind("  out: ", 0) != 0) continue;
    std::istringstream in(l.text.substr(7));
    for (double v = 0; in >> v;) out.push_back(v);
  }
  ASSERT_EQ(out.size(), 5u);
  for (int32_t k = 0; k < 5; ++k) EXPECT_NEAR(out[k], std::sin(2 * kPi / points * (k + 0.5)), 1.5e-3) << k;
}

TEST_F(ADMeasurePathTest, MeanRmsAndVariancesOfNoise) {
  PathSim::Path p;
  p.offset = 0.25;
  p.noise = 0.01;  // 32 units rms
  OpenPath(VrlBase::kVrl18, -1, p);
  double mean = 0, rms = 0;
  ADMeasure::MeanAndRms(kAdc, 1e-4, 1500, mean, rms);
  EXPECT_EQ(ADMeasure::LastPoints, 1202);
  EXPECT_NEAR(mean, 0.25, 0.001);
  EXPECT_NEAR(rms, 0.01, 0.001);
  ADMeasure::MeanAndRms(kAdc, 1e-4, 1, mean, rms);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(rms, 0);

  double samples = 0, blocks = 0;
  ADMeasure::Variance(kAdc, 1e-4, samples, blocks);
  EXPECT_EQ(ADMeasure::LastPoints, 512);
  EXPECT_NEAR(samples, 32.0 * 32.0, 0.1 * 32 * 32);
  EXPECT_NEAR(blocks, 32.0 * 32.0 / 64, 0.5 * 32 * 32 / 64);
}

// The delay of the midpoint crossing after the step: the path's own delay
// plus the time its low pass and the interface's two converter filters (in
// cascade, first-order lags) take to reach half the step; the interface's
// DA-to-AD delay and its one sample of latency are taken off. A path without
// delay must not read minus one sample interval.
double HalfStepTime(const std::vector<double>& taus) {
  // step response of first-order lags in cascade: 1 - sum c_i exp(-t/tau_i)
  auto response = [&taus](double t) {
    double y = 1;
    for (size_t i = 0; i < taus.size(); ++i) {
      double c = std::pow(taus[i], static_cast<double>(taus.size() - 1));
      for (size_t j = 0; j < taus.size(); ++j)
        if (j != i) c /= taus[i] - taus[j];
      y -= c * std::exp(-t / taus[i]);
    }
    return y;
  };
  double lo = 0, hi = 1e-3;
  for (int32_t i = 0; i < 100; ++i) (response(0.5 * (lo + hi)) < 0.5 ? lo : hi) = 0.5 * (lo + hi);
  return lo;
}

TEST_F(ADMeasurePathTest, DelayOfTheMidpointCrossing) {
  PathSim::Path p;
  p.tau = 20e-6;
  p.delay = 40e-6;
  OpenPath(VrlBase::kVrl18, -1, p);
  const PathSim::Timing t = PathSim::TimingOfKind(VrlBase::kVrl18);
  ADMeasure::Gain(kDac, kAdc, 1.0, 1e-5);
  // half way up: 40 us plus about tau ln 2 and the converter filters
  const double truth = 40e-6 + HalfStepTime({20e-6, t.outputTau, t.inputTau});
  const double measured = ADMeasure::DelayTime(ADMeasure::SumArray, ADMeasure::kHigh, 1, 50, kDac, kAdc, 1e-5);
  // within the chord's error of the straight line between two samples
  EXPECT_NEAR(measured, truth, 0.7e-6);
  // A crossing at the start sample 0, or a start at the half period: 0.
  std::vector<int32_t> flat(100, 5);
  EXPECT_EQ(ADMeasure::DelayTime(flat.data(), 99, 0, 50, kDac, kAdc, 1e-5), 0);
  EXPECT_EQ(ADMeasure::DelayTime(flat.data(), 99, 50, 50, kDac, kAdc, 1e-5), 0);
}

}  // namespace
