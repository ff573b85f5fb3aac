// The board model behind the simulated Vrl18: its mux answers and its
// front-panel loops carry the interface's own timing (the DA-to-AD delay,
// one sample interval of input latency and the two converter filters),
// which the program's measuring corrections take off again; without the
// timing the board answers at once.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/PathSim.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"

namespace boardsimtimingtest {

constexpr double kTimingUnits = 3200.0;  // converter units per volt
constexpr double kTimingT = 5e-6;        // s, the sample interval

// The wiring's default outputs: the test DAC on output 2, the stimulus DAC on 3.
constexpr int32_t kTimingTestDac = 2, kTimingStimDac = 3;

class BoardSimTimingTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }
  void TearDown() override { BoardSim::Reset(); }

  // A fresh board model (nominal constants, no noise), timed like the Vrl18 or not.
  static void Start(bool timed) {
    BoardSim::Reset();
    BoardSim::Wiring w;
    w.timed = timed;
    if (timed) w.timing = PathSim::TimingOfKind(1);
    BoardSim::Configure(w);
  }
  // The mux answer (volts) at a sample time with the registers.
  static double Mux(const uint16_t* r, double time) {
    double volts = 0;
    EXPECT_TRUE(BoardSim::MuxVolts(0, 0, r, time, volts));
    return volts;
  }
};

// The output's word for the sample slot starting at `time` (the interface
// takes the slot's input sample one interval later).
void TimingOut(int32_t dac, double volts, double time) {
  BoardSim::AnalogOutput(nullptr, 1, dac, static_cast<int16_t>(std::lround(volts * kTimingUnits)), time);
}

// The step response of the two converter filters in series (first-order
// lags a and b), by the partial fractions of 1 / ((1 + s a)(1 + s b)).
double CascadeStep(double t, double a, double b) {
  if (t <= 0) return 0;
  return 1 - (a * std::exp(-t / a) - b * std::exp(-t / b)) / (a - b);
}

// Channel 5, the test input buffer, follows the test DAC at once: a step of
// the DAC at 0 reads, at the samples k T, the filters' step response a
// sample interval and the delay later; untimed it reads 1 V at the first
// sample after the step.
TEST_F(BoardSimTimingTest, AStepReachesTheMuxThroughTheConvertersTiming) {
  uint16_t r[64] = {};
  r[41] = 5;
  const PathSim::Timing t = PathSim::TimingOfKind(1);
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    Start(timed);
    TimingOut(kTimingTestDac, 0.0, -40e-6);
    for (int32_t k = -7; k <= 0; ++k) EXPECT_NEAR(Mux(r, k * kTimingT), 0.0, 1e-9) << k;
    TimingOut(kTimingTestDac, 1.0, 0.0);
    for (int32_t k = 1; k <= 6; ++k) {
      const double expected = timed ? CascadeStep(k * kTimingT - kTimingT - t.delay, t.outputTau, t.inputTau) : 1.0;
      EXPECT_NEAR(Mux(r, k * kTimingT), expected, 1e-4) << k;
    }
  }
}

// The fundamental of the mux answers (channel 3, the C-slow stage: two lags
// of the stimulus) to a 5 kHz sine on the stimulus DAC, complex, over whole
// periods after the start has died away.
std::complex<double> CSlowFundamental(double hz) {
  uint16_t r[64] = {};
  r[41] = 3;
  r[20] = 4095;  // the C-slow DAC at full scale
  r[21] = 410;
  const int32_t perPeriod = static_cast<int32_t>(std::lround(1 / (hz * kTimingT)));
  const int32_t periods = 30, from = 10 * perPeriod, samples = periods * perPeriod;
  std::complex<double> sum = 0;
  for (int32_t k = 0; k < samples; ++k) {
    const double phase = 2 * std::numbers::pi * k / perPeriod;
    TimingOut(kTimingStimDac, std::sin(phase), k * kTimingT);
    double volts = 0;
    EXPECT_TRUE(BoardSim::MuxVolts(0, 0, r, (k + 1) * kTimingT, volts));
    if (k >= from) sum += volts * std::polar(1.0, -phase);
  }
  return sum;
}

// Relative to the untimed board, the timed board's answer to a sine is the
// sine through both converter filters, one sample interval and the delay
// late: what the program's chirp and phase corrections divide out again
// (the board's own lags, common to both, cancel in the ratio).
TEST_F(BoardSimTimingTest, ASineIsLateAndFilteredByWhatTheCorrectionsTakeOff) {
  const PathSim::Timing t = PathSim::TimingOfKind(1);
  for (double hz : {5000.0, 20000.0}) {
    SCOPED_TRACE(hz);
    Start(false);
    const std::complex<double> untimed = CSlowFundamental(hz);
    Start(true);
    const std::complex<double> timed = CSlowFundamental(hz);
    ASSERT_GT(std::abs(untimed), 0.0);
    const double w = 2 * std::numbers::pi * hz;
    const std::complex<double> j(0, 1);
    const std::complex<double> expected =
        std::exp(-j * w * (kTimingT + t.delay)) / ((1.0 + j * w * t.outputTau) * (1.0 + j * w * t.inputTau));
    const std::complex<double> ratio = timed / untimed;
    EXPECT_NEAR(std::abs(ratio), std::abs(expected), 2e-3);
    // (a quarter degree is 35 ns at 20 kHz, against a lag of 6.5 us: the
    // substeps' and the staircase images' share)
    EXPECT_NEAR(std::arg(ratio / expected) * 180 / std::numbers::pi, 0.0, 0.25)
        << std::arg(ratio) * 180 / std::numbers::pi << " degrees against " << std::arg(expected) * 180 / std::numbers::pi;
  }
}

// The step response (unit step at 0) of a cascade of second-order
// low-passes (corner, quality) and first-order lags (time constants), from
// its poles: y(t) = 1 + sum over the poles p of K e^(p t) / (p prod (p - p'))
// with K the product of the poles' negatives (unit gain at DC).
double CascadeStepResponse(double t, const std::vector<std::pair<double, double>>& twoPoles,
                           const std::vector<double>& lags) {
  if (t <= 0) return 0;
  std::vector<std::complex<double>> poles;
  for (const auto& [fo, q] : twoPoles) {
    const double w = 2 * std::numbers::pi * fo;
    const std::complex<double> root = std::sqrt(std::complex<double>(w * w / (4 * q * q) - w * w, 0));
    poles.push_back(-w / (2 * q) + root);
    poles.push_back(-w / (2 * q) - root);
  }
  for (double tau : lags) poles.push_back(-1 / tau);
  std::complex<double> k = 1;
  for (const std::complex<double>& p : poles) k *= -p;
  std::complex<double> y = 1;
  for (size_t i = 0; i < poles.size(); ++i) {
    std::complex<double> d = poles[i];
    for (size_t j = 0; j < poles.size(); ++j)
      if (j != i) d *= poles[i] - poles[j];
    y += k / d * std::exp(poles[i] * t);
  }
  return y.real();
}

// Filter 1's setting 0 ("Bessel 100 kHz": the second-order stage of 10 kOhm,
// 72 pF and 100 pF) behind the probe's poles, on mux 7 with the test DAC on
// the probe (its stage inverts): a 1 V step of the test DAC reads the
// cascade's step response, untimed at the sample's time, timed through the
// converter filters a sample interval and the delay later; its -3 dB
// frequency behind the probe's nominal poles is about 117 kHz.
TEST_F(BoardSimTimingTest, Filter1Setting0IsTheBesselStageOfItsParts) {
  const double pi = std::numbers::pi;
  const double r = 10e3, c1 = 72e-12, c2 = 100e-12;
  const double fo = 1 / (2 * pi * r * std::sqrt(c1 * c2)), q = std::sqrt(c2 / c1) / 2;
  uint16_t regs[64] = {};
  regs[41] = 7;
  regs[26] = 2;    // the test DAC on the probe
  regs[28] = 1;    // filter-1 setting 0
  regs[17] = 2048; // the probe-offset DAC at its zero
  regs[19] = 1024; // the gain trim at unity
  regs[1] = regs[3] = 128;  // the network's correction components off
  regs[0] = regs[2] = 255;
  const PathSim::Timing t = PathSim::TimingOfKind(1);
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    Start(timed);
    BoardSim::Board& b = BoardSim::Of(0, 0);
    EXPECT_NEAR(b.f1Fo[0], fo, 1e-3 * fo);
    EXPECT_NEAR(b.f1Q[0], q, 1e-3 * q);
    EXPECT_NEAR(BoardTruth::Minus3dB(b.f1Fo[0], b.f1Q[0], b.probeFo, b.probeQ), 117.3e3, 0.5e3);
    // (the probe's current noise off)
    for (double& w : b.probe.white) w = 0;
    for (double& w : b.probe.rising) w = 0;
    // (sampled every microsecond, the step at 100 us)
    const double t0 = 100e-6;
    TimingOut(kTimingTestDac, 0.0, 0.0);
    double rest = 0;
    for (int32_t k = -15; k <= 0; ++k) rest = Mux(regs, t0 + k * 1e-6);
    TimingOut(kTimingTestDac, 1.0, t0);
    const std::vector<std::pair<double, double>> poles = {{b.probeFo, b.probeQ}, {fo, q}};
    for (int32_t k = 1; k <= 24; ++k) {
      const double at = k * 1e-6;
      const double expected = timed ? CascadeStepResponse(at - 1e-6 - t.delay, poles, {t.outputTau, t.inputTau})
                                    : CascadeStepResponse(at, poles, {});
      EXPECT_NEAR(rest - Mux(regs, t0 + at), expected, 2e-3) << k;
    }
  }
}

// The test DAC's front-panel sample-and-hold with its output looped to
// ADC 0, on the interface simulator's sample clock: a nominal board (output
// gain 1, no droop, no noise), the interface timed like the Vrl18 or not.
class BoardSimHoldLoopTest : public Q9BoardFixture {
 protected:
  static constexpr int32_t kLoopAdc = 0;
  void SetUp() override {
    Q9BoardFixture::SetUp();
    UseVirtualClock();
    BoardSim::Of(0, 0) = BoardSim::Board{};
  }
  void TearDown() override {
    ReleaseVirtualClock();
    Q9BoardFixture::TearDown();
  }
  static void PlugLoop(bool timed) {
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.timed = timed;
    w.testDacOutLoop = kLoopAdc;
    BoardSim::Configure(w);
    BoardSim::Attach();
  }
  // The pulse pair of the self-test's feed-through step (+10 V at points
  // 10..19, -10 V at 30..39, 32000 DAC units) on the test DAC, the loop
  // sampled on ADC 0 at `interval` (as the interface rounds it); the
  // samples in volts.
  static std::vector<double> FeedThroughRecord(double& interval) {
    int16_t stim[50] = {}, data[50] = {};
    for (int32_t i = 10; i < 20; ++i) stim[i] = 32000;
    for (int32_t i = 30; i < 40; ++i) stim[i] = -32000;
    EXPECT_TRUE(Q9AD::StimAndSample(Q9Types::State.TestDac, kLoopAdc, interval, stim, 49, data, 49, 50, true, 0));
    std::vector<double> volts;
    for (int16_t d : data) volts.push_back(d / kTimingUnits);
    return volts;
  }
};

// What the loop shows of the feed-through record's sample j. Untimed, the
// board answers at the sample's time with the output word of its slot (10 V
// from sample 10 on). Through the interface's timing, sample j (taken at
// (j + 1) T) sees the loop T and the DA-to-AD delay d earlier: each step of
// the pulses, at point i, through both converter filters, j T - d - i T
// after it went out.
double HoldLoopExpected(int32_t j, double interval, bool timed) {
  const auto level = [](int32_t i) { return i >= 10 && i < 20 ? 10.0 : i >= 30 && i < 40 ? -10.0 : 0.0; };
  if (!timed) return level(j);
  const PathSim::Timing t = PathSim::TimingOfKind(1);
  double v = 0;
  for (int32_t i = 0; i < 50; ++i) {
    const double step = level(i) - level(i - 1);
    if (step != 0) v += step * CascadeStep(j * interval - t.delay - i * interval, t.outputTau, t.inputTau);
  }
  return v;
}

// The switch closed (register 45 bit 0 set), the front-panel output follows
// the test DAC: the whole record (the span's maximum at sample 11 and
// minimum at sample 31 among it) reads the pulses through the interface's
// timing, at the self-test's 5 us 3.5 us after each edge, 10 V x 0.930;
// untimed 10 V. With the switch opened over a settled 5 V the output holds
// 5 V through the whole record, timed or not.
TEST_F(BoardSimHoldLoopTest, TheLoopReadsThePulsesThroughTheInterfacesTiming) {
  // Sample 11 by hand: 10 V x (1 - (a e^(-t/a) - b e^(-t/b)) / (a - b)),
  // a = 0.45 us, b = 1.1 us, t = T - d = T - 1.5 us: 3.5 us gives 0.9300,
  // 4.75 us 0.9775, 6 us 0.9928.
  struct Case {
    const char* name;
    bool timed;
    double interval;
    double atSample11;  // V
  };
  const Case cases[] = {
      {"untimed 5 us", false, 5e-6, 10.0},
      {"timed 5 us (the self-test's)", true, 5e-6, 9.300},
      {"timed 6.25 us", true, 6.25e-6, 9.775},
      {"timed 7.5 us", true, 7.5e-6, 9.928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugLoop(c.timed);
    // as the self-test: the test DAC on the board (the acquisitions keep
    // it there), then its front-panel switch set directly
    Q9Panel::SetQTestDac(true);
    Q9Set::TestDacOut(true);
    Vrl::SetDacReal(Q9Types::State.TestDac, 0.0);
    KdrlBoards::Wait(0.001);
    double interval = c.interval;
    const std::vector<double> tracking = FeedThroughRecord(interval);
    ASSERT_NEAR(interval, c.interval, 1e-9);
    EXPECT_NEAR(tracking[11], c.atSample11, 0.003);
    EXPECT_NEAR(tracking[31], -c.atSample11, 0.003);
    for (int32_t j = 0; j < 50; ++j) EXPECT_NEAR(tracking[j], HoldLoopExpected(j, interval, c.timed), 2e-3) << j;
    // held: 5 V taken when the switch opens, the DAC's pulses not seen
    Vrl::SetDacReal(Q9Types::State.TestDac, 5.0);
    KdrlBoards::Wait(0.001);
    Q9Set::TestDacOut(false);
    KdrlBoards::Wait(0.001);
    const std::vector<double> held = FeedThroughRecord(interval);
    for (int32_t j = 0; j < 50; ++j) EXPECT_NEAR(held[j], 5.0, 2e-3) << j;
    Q9Set::TestDacOut(true);
    KdrlBoards::Wait(0.001);
  }
}

}  // namespace
using namespace boardsimtimingtest;
