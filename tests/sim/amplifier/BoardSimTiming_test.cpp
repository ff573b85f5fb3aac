// The board model behind the simulated Vrl18: its mux answers carry the
// interface's own timing (the DA-to-AD delay, one sample interval of input
// latency and the two converter filters), which the program's measuring
// corrections take off again; without the timing the board answers at
// once.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/PathSim.h"

namespace {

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

}  // namespace
