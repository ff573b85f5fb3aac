// The HF compensation calibration on the board model: the measurement and
// its compression, the conversions between amplitudes and DAC values, the
// quick main-component method, the model scan with the simplex, and the
// reports.
#include "amplifier/q9calibration/Q9CalHF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Scale.h"
#include "numerics/Simplex.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/HfSim.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

VrlSim* gHfSim = nullptr;
// The operator types "q" at the settling wait before the reference response
// with this number (0: never).
int32_t gHFAbortAtWait = 0;
int32_t gHFWaits = 0;
void HfAdvance(double seconds) {
  if (seconds == 0.2 && ++gHFWaits == gHFAbortAtWait) TestBase::Aborted = true;
  gHfSim->Advance(seconds);
}
double HfNow() { return gHfSim->Now(); }

class Q9CalHFTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    // calibration runs: the clock moves 10 ms per poll of the count
    sim.SetVirtualClock(1, 1e-2);
    gHfSim = &sim;
    Q9CalHF::ModuleInit();
    Q9CalHF::InitModule();
    KdrlBoards::SetWaitHandler(&HfAdvance);
    TestIO::SetClock(&HfNow);
    TestIO::ErrorText[0] = 0;
    Q9Base::TesterMode = true;
    NotebookCapture::ClearLines();
    gHFWaits = gHFAbortAtWait = 0;
    // a board with its true constants: its channel 14 shows the test
    // capacitor's current through the HF stage
    ApplyTruth(BoardTruth::Nominal());
    // the 1 pF test capacitor as the injection-capacitor step measured it:
    // the responses are scaled by it
    Q9Scale::Scale.InjectionCaps[2] = Board().cap.cInj1pF;
    ASSERT_TRUE(Q9CalHF::Initialize());
  }
  void TearDown() override {
    TestBase::Aborted = false;
    gHFAbortAtWait = 0;
    Q9CalHF::Shutdown();
    KdrlBoards::SetWaitHandler(nullptr);
    TestIO::SetClock(nullptr);
    Q9Base::TesterMode = false;
    Q9BoardFixture::TearDown();
  }
  static BoardSim::Board& Board() { return BoardSim::Of(0, 0); }
  // The board's true constants, filter 1's setting 2 (the measurement's,
  // from the default panel state: the 14 kHz second-order stage and the
  // 25 kHz output filter) as wide as its setting 0. The response reaches
  // channel 14 through filter 1, which the fit's model does not have:
  // behind setting 2 (quality 0.7) the first compressed points carry its
  // overshoot and delay (2 to 4 % on a flat board), which the fit takes
  // into its time constants. These tests check the measurement and the fit
  // on the HF stage's own response.
  static void ApplyTruth(BoardTruth::Truth t) {
    t.f1Bandwidth[2] = t.f1Bandwidth[0];
    BoardTruth::Apply(0, 0, t);
    Board().outFilterFc[1] = Board().outFilterFc[0];
  }
  // The model's flattening values of a range into the scale record.
  static void StoreBest(int32_t range) {
    const HfSim::Dacs d = HfSim::Best(Board().hf, range);
    Q9Scale::Q9RangeCalibration& c = Q9Scale::Scale.Ranges[range];
    c.HFCompDac = static_cast<uint16_t>(std::lround(d.hfComp));
    c.GainTrimDac = static_cast<uint16_t>(std::lround(d.gainTrim));
    c.TFastDac1 = static_cast<uint16_t>(std::lround(d.aFast));
    c.TFastDac2 = static_cast<uint16_t>(std::lround(d.tFast));
    c.TSlowDac1 = static_cast<uint16_t>(std::lround(d.aSlow));
    c.TSlowDac2 = static_cast<uint16_t>(std::lround(d.tSlow));
    c.TRangeSwitches = d.rangeBits;
    c.HFCompSwitches = d.switches;
  }
  static bool NotebookHas(const std::string& text) {
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  static Q9Protocol::Q9HFCalResults Limits() {
    Q9Protocol::Q9HFCalResults hf{};
    hf.range[1].MaxDev = 0.02;
    hf.range[2].MaxDev = 0.025;
    return hf;
  }
};

TEST_F(Q9CalHFTest, MeasurementCompressesEachRangeAndShowsAFlatBoardFlat) {
  const struct {
    int32_t range;
    int32_t points, first, lastStart;
    double interval, scale;
  } cases[] = {{0, 24, 2, 480, 20e-6, 0.2}, {1, 22, 4, 418, 20e-6, 2.0}, {2, 24, 2, 480, 40e-6, 5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    StoreBest(c.range);
    ASSERT_TRUE(Q9CalHF::InitAndSelectRange(c.range)) << TestIO::ErrorText;
    ASSERT_EQ(Q9CalHF::CNumPoints, c.points);
    EXPECT_EQ(Q9CalHF::CStart[0], c.first);
    EXPECT_EQ(Q9CalHF::CLength[0], 1);
    EXPECT_EQ(Q9CalHF::CStart[c.points - 1], c.lastStart);
    EXPECT_EQ(Q9CalHF::CLength[c.points - 1], 32);
    for (int32_t i = 1; i < c.points; ++i) EXPECT_EQ(Q9CalHF::CStart[i], Q9CalHF::CStart[i - 1] + Q9CalHF::CLength[i - 1]);
    EXPECT_DOUBLE_EQ(Q9CalHF::Sample.interval, c.interval);
    EXPECT_DOUBLE_EQ(Q9CalHF::Sample.scale, c.scale * Board().cap.cInj1pF / 1e-12);
    double peak = 1;
    Q9CalHF::SquaredDeviation(Q9CalHF::Sample, peak);
    // (the low range leaves its 8 us main pole to the probe: through the
    // Vrl18's latency the first compressed sample sees the step 38.5 us
    // after it went out, 37 us after the converter filters' middle, where
    // the pole leaves e^(-37/8) = 1 % of it)
    EXPECT_LT(peak, c.range == 0 ? 0.02 : 0.005);
    // a main component 10 % off is seen
    Q9Scale::Scale.Ranges[c.range].HFCompDac = static_cast<uint16_t>(Q9Scale::Scale.Ranges[c.range].HFCompDac * 0.9);
    Q9Panel::SetRange(c.range);
    Q9CalHF::SquaredDeviation(Q9CalHF::Sample, peak);
    EXPECT_GT(peak, 0.03);
  }
  EXPECT_TRUE(NotebookHas("   Waiting for the test integrator to settle done."));
}

// The square wave reaches the probe through the 1 pF test capacitor the
// injection-capacitor step measures: a board whose capacitor is 6 % large
// reads flat with the measured value in the record, 6 % high with the
// nominal one.
TEST_F(Q9CalHFTest, TheResponseIsScaledByTheCapacitorTheInjectionStepMeasured) {
  Q9AutoCal::ModuleInit();
  Q9AutoCal::InitModule();
  Q9AutoCal::Error = false;
  Board().cap.cInj1pF = 1.06e-12;
  Q9AutoCal::InjectionCapacitors();
  EXPECT_FALSE(Q9AutoCal::Error) << TestIO::ErrorText;
  EXPECT_NEAR(Q9Scale::Scale.InjectionCaps[2], 1.06e-12, 0.02 * 1.06e-12);
  StoreBest(1);
  ASSERT_TRUE(Q9CalHF::InitAndSelectRange(1)) << TestIO::ErrorText;
  double peak = 1;
  Q9CalHF::SquaredDeviation(Q9CalHF::Sample, peak);
  EXPECT_LT(peak, 0.01);
  Q9Scale::Scale.InjectionCaps[2] = 1e-12;
  ASSERT_TRUE(Q9CalHF::InitAndSelectRange(1));
  Q9CalHF::SquaredDeviation(Q9CalHF::Sample, peak);
  EXPECT_NEAR(peak, 0.5 * 0.06, 0.006);
}

TEST_F(Q9CalHFTest, AnIntegratorThatNeverSettlesEndsTheSetUp) {
  Board().muxOffset = 0.25;  // 800 units on every mux reading
  EXPECT_FALSE(Q9CalHF::InitAndSelectRange(1));
  EXPECT_STREQ(TestIO::ErrorText, "Test integrator did not settle.");
  EXPECT_TRUE(NotebookHas("Error! Test integrator did not settle."));
}

TEST_F(Q9CalHFTest, ConversionsBetweenAmplitudesAndDacValues) {
  ASSERT_TRUE(Q9CalHF::InitAndSelectRange(1));
  Q9Scale::Q9RangeCalibration& c = Q9Scale::Scale.Ranges[1];
  float p[6] = {};
  // a fast time constant of exactly 58 us takes the long fast range
  const float amplitudes[4] = {1.5f, 2.0f, 0.1f, -0.2f};
  Q9CalHF::AssignParams(amplitudes, 58e-6, 500e-6, p);
  EXPECT_EQ(c.TRangeSwitches & 3, 1);
  EXPECT_FLOAT_EQ(p[0], 2048 * 1.5f / 2);
  EXPECT_FLOAT_EQ(p[1], 4095 / 2.0f);
  EXPECT_FLOAT_EQ(p[4], 255);
  EXPECT_FLOAT_EQ(p[2], 128 - 0.1f * 3 * 255);
  EXPECT_NEAR(p[5], 100e-6 * 255 / 500e-6, 1e-3);
  EXPECT_NEAR(p[3], 128 + 0.2 * 3 * 51, 1e-3);
  Q9CalHF::AssignParams(amplitudes, 57e-6, 1e-3, p);
  EXPECT_EQ(c.TRangeSwitches & 3, 2);

  // n = 2 and 3 send only the main values; clipping is counted
  struct Case {
    int32_t n;
    float params[6];
    uint16_t want[6];  // HFCompDac, GainTrimDac, TFastDac1, TSlowDac1, TFastDac2, TSlowDac2
    int32_t clipped;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {2, {100.7f, 5000, 1, 2, 3, 4}, {100, 4095, 7, 8, 9, 10}, 1},
      {3, {-3, 200.2f, 300, 2, 3, 4}, {0, 200, 7, 8, 9, 10}, 2},
      {4, {1, 2, 254.9f, 12, 3, 4}, {1, 2, 254, 12, 9, 10}, 0},
      {5, {1, 2, 3, 4, 260, 4}, {1, 2, 3, 4, 255, 10}, 1},
      {6, {1, 2, 3, 4, 5, 6.5f}, {1, 2, 3, 4, 5, 6}, 0},
      // not finite (a1 or a time constant of 0): clipped, sent at a bound
      {6, {nan, inf, -inf, 4, inf, 6}, {0, 4095, 0, 4, 255, 6}, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    c.HFCompDac = 7;  // marks
    c.GainTrimDac = 7;
    c.TFastDac1 = 7;
    c.TSlowDac1 = 8;
    c.TFastDac2 = 9;
    c.TSlowDac2 = 10;
    int32_t clipped = 0;
    Q9CalHF::SendParams(k.n, k.params, Q9CalHF::MaxParams, clipped);
    EXPECT_EQ(clipped, k.clipped);
    const uint16_t got[6] = {c.HFCompDac, c.GainTrimDac, c.TFastDac1, c.TSlowDac1, c.TFastDac2, c.TSlowDac2};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], k.want[i]) << i;
    Q9CalHF::LoadParamsFromScale();
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Q9CalHF::Params[i], got[i]) << i;
  }
  // a0 = 1 with a1 = 0 gives no finite value; both go out at a bound
  const float zeroGain[4] = {1, 0, 0, 0};
  Q9CalHF::AssignParams(zeroGain, 20e-6, 200e-6, p);
  int32_t clipped = 0;
  Q9CalHF::SendParams(2, p, Q9CalHF::MaxParams, clipped);
  EXPECT_EQ(clipped, 2);
  EXPECT_EQ(c.GainTrimDac, 4095);
  EXPECT_EQ(c.HFCompDac, 4095);

  // decoding the stored values
  c = {3, 0, 2048, 255, 98, 28, 128, 1, 2048, 1024, 5e8};
  double v[6];
  Q9CalHF::DecodeTaus(v);
  EXPECT_DOUBLE_EQ(v[0], 2.0);
  EXPECT_DOUBLE_EQ(v[1], 22e-6 * 2);
  EXPECT_DOUBLE_EQ(v[2], 30 * 0.3 / 255);
  EXPECT_DOUBLE_EQ(v[3], 58e-6 * 256 / 255);
  EXPECT_DOUBLE_EQ(v[4], 0.0);
  EXPECT_DOUBLE_EQ(v[5], 1e-3 * 256 / 28);

  // the amplitude limits count the time-constant DAC as a signed byte
  const struct {
    double tau;
    float a, want;
  } limits[] = {
      {8.2e-6 * 255 / 100, 0.5f, 1.0f / 3},     // offset -150: to -128, then to -100
      {8.2e-6 * 255 / 200, 0.1f, 60.0f / 381},  // t counts as 127
      {8.2e-6 * 255 / 50, -0.2f, -0.2f},        // inside
  };
  for (const auto& l : limits) {
    float a2 = l.a, a3 = 0;
    Q9CalHF::LimitSlowAmplitudes(l.tau, 500e-6, a2, a3);
    EXPECT_NEAR(a2, l.want, 1e-5) << l.a;
    EXPECT_FLOAT_EQ(a3, 0);
  }
}

TEST_F(Q9CalHFTest, MainComponentAloneConvergesToTheModelsValues) {
  for (int32_t range : {1, 2}) {
    SCOPED_TRACE(range);
    // the correction components as the probe needs them; the main pole off
    // the one the stored main values would flatten
    StoreBest(range);
    Board().hf.range[range].mainTau *= range == 1 ? 1.3 : 0.8;
    const HfSim::Dacs best = HfSim::Best(Board().hf, range);
    ASSERT_TRUE(Q9CalHF::SetMainComponent(range)) << TestIO::ErrorText;
    const Q9Scale::Q9RangeCalibration& c = Q9Scale::Scale.Ranges[range];
    const double a0 = 4095.0 * c.HFCompDac / (2048.0 * c.GainTrimDac), a1 = 4095.0 / c.GainTrimDac;
    EXPECT_NEAR(a0, 4095 * best.hfComp / (2048 * best.gainTrim), 0.01 * a0);
    EXPECT_NEAR(a1, 4095 / best.gainTrim, 0.01 * a1);
    double peak = 1;
    Q9CalHF::SquaredDeviation(Q9CalHF::Sample, peak);
    EXPECT_LT(peak, 0.005);
  }
  EXPECT_TRUE(NotebookHas("   Original amplitudes:"));
  EXPECT_TRUE(NotebookHas("   New estimates:      "));
}

TEST_F(Q9CalHFTest, QuickCompensationOfTheSequenceAdjustsBothRanges) {
  Q9AutoCal::ModuleInit();
  Q9AutoCal::Error = false;
  for (int32_t range : {1, 2}) {
    StoreBest(range);
    Board().hf.range[range].mainTau *= 1.2;
  }
  EXPECT_EQ(Q9AutoCal::QuickHFCompensation(), 2);
  EXPECT_FALSE(Q9AutoCal::Error);
  EXPECT_TRUE(NotebookHas("Medium range"));
  EXPECT_TRUE(NotebookHas("High range"));
  EXPECT_FALSE(NotebookHas("... unsuccessful!"));
  // a range whose main component needs a gain trim beyond 4095 is clipped
  NotebookCapture::ClearLines();
  Board().hf.range[2].mainTau = 150e-6;
  Q9AutoCal::QuickHFCompensation();
  EXPECT_TRUE(Q9AutoCal::Error);
  EXPECT_TRUE(NotebookHas("... unsuccessful!"));
  Q9AutoCal::Error = false;
}

TEST_F(Q9CalHFTest, ScanAndSimplexFindOffNominalPoles) {
  BoardTruth::Truth t = BoardTruth::Nominal();
  t.hfMainTau[1] = 470e-6;
  t.hfFastTau[1] = 140e-6;
  t.hfSlowTau[1] = 2.2e-3;
  t.hfMainTau[2] = 1.0e-3;
  t.hfFastTau[2] = 190e-6;
  t.hfSlowTau[2] = 5.2e-3;
  ApplyTruth(t);
  Q9Scale::Scale.InjectionCaps[2] = t.cInj1pF;
  Q9Protocol::Q9HFCalResults hf = Limits();
  ASSERT_TRUE(Q9CalHF::CompleteCalibration(hf, true, true)) << TestIO::ErrorText;
  for (int32_t r : {1, 2}) {
    SCOPED_TRACE(r);
    const Q9Protocol::Q9HFCalRange& e = hf.range[r];
    EXPECT_GT(e.PeakDev, 0);
    EXPECT_LE(e.PeakDev, e.MaxDev);
    EXPECT_GT(e.TheoreticalRms, 0);
    EXPECT_NEAR(e.RmsDev, 0, e.PeakDev);
    EXPECT_NEAR(e.HFValues[1], t.hfMainTau[r], 0.1 * t.hfMainTau[r]);
    EXPECT_NEAR(e.HFValues[3], t.hfFastTau[r], 0.1 * t.hfFastTau[r]);
    EXPECT_NEAR(e.HFValues[5], t.hfSlowTau[r], 0.1 * t.hfSlowTau[r]);
  }
  EXPECT_EQ(hf.range[0].PeakDev, 0);
  for (const char* line : {"Convolution scan", "First direct scan", "Scan3Params: amplitudes",
                           " n   max dev   gain  main tau    amp1    tau1      amp2    tau2"})
    EXPECT_TRUE(NotebookHas(line)) << line;
  NotebookCapture::ClearLines();
  Q9CalHF::WriteResults(hf);
  EXPECT_TRUE(NotebookHas("Final results:"));
  EXPECT_TRUE(NotebookHas("MEDIUM range:"));
  EXPECT_TRUE(NotebookHas("HIGH range:"));
  EXPECT_TRUE(NotebookHas("  Peak deviation (<= 0.020):"));
  EXPECT_FALSE(NotebookHas("FAILED!"));
  // nothing without the medium range
  NotebookCapture::ClearLines();
  hf.range[1].PeakDev = 0;
  Q9CalHF::WriteResults(hf);
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

TEST_F(Q9CalHFTest, PolesOutOfTheDacsReachFailWithThePeakDeviation) {
  // a high-range main pole shorter than the main component can follow
  // (the gain trim would have to go beyond 4095)
  Board().hf.range[2].mainTau = 150e-6;
  ASSERT_GT(HfSim::Best(Board().hf, 2).gainTrim, 4095);
  Q9Protocol::Q9HFCalResults hf{};  // no limit given: the range's default
  EXPECT_FALSE(Q9CalHF::CompleteCalibration(hf, false, true));
  const Q9Protocol::Q9HFCalRange& e = hf.range[2];
  EXPECT_DOUBLE_EQ(e.MaxDev, 0.025);
  EXPECT_GT(e.PeakDev, e.MaxDev);
  const std::string text = TestIO::ErrorText;
  EXPECT_EQ(text.rfind("PeakDev (", 0), 0u) << text;
  EXPECT_NE(text.find(") > MaxDev (25.00000m)"), std::string::npos) << text;
  EXPECT_TRUE(NotebookHas("  FAILED!"));
}

TEST_F(Q9CalHFTest, ADeadMonitorChannelFailsTheRange) {
  Board().deadMuxChannel = 14;
  Q9Protocol::Q9HFCalResults hf = Limits();
  EXPECT_FALSE(Q9CalHF::CompleteCalibration(hf, true, true));
  // the response is gone: half the step at every point
  const std::string text = TestIO::ErrorText;
  EXPECT_EQ(text.rfind("PeakDev (500.0", 0), 0u) << text;
  EXPECT_NE(text.find(") > MaxDev (20.00000m)"), std::string::npos) << text;
  EXPECT_EQ(hf.range[2].PeakDev, 0);  // the first failure ends the calibration
}

TEST_F(Q9CalHFTest, AnAbortDuringTheScanEndsTheCalibration) {
  // an abort during the first direct scan (the two references of the
  // convolution scan come first): "aborted" up through the entry
  gHFAbortAtWait = 5;
  Q9Protocol::Q9HFCalResults hf = Limits();
  EXPECT_FALSE(Q9CalHF::CompleteCalibration(hf, true, true));
  EXPECT_STREQ(TestIO::ErrorText, "aborted");
  EXPECT_TRUE(NotebookHas("    <aborted>"));
  EXPECT_FALSE(NotebookHas("Scan3Params: amplitudes"));
  EXPECT_EQ(hf.range[1].PeakDev, 0);
}

TEST_F(Q9CalHFTest, ASimplexEndedBeforeItIsBuiltKeepsTheBestPointMeasured) {
  // The simplex's vertices from an earlier minimisation, far off.
  for (auto& vertex : Simplex::Simp)
    for (float& v : vertex) v = 3000;
  StoreBest(1);
  ASSERT_TRUE(Q9CalHF::InitAndSelectRange(1));
  double stored[6];
  Q9CalHF::DecodeTaus(stored);
  Q9Protocol::Q9HFCalRange entry;
  entry.MaxDev = 0.02;
  // one evaluation only (as after a stop at the first point): no centroid
  // of a simplex that was never built
  EXPECT_TRUE(Q9CalHF::SimplexOptimization(6, 0, entry)) << TestIO::ErrorText;
  for (int32_t k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(entry.HFValues[k], stored[k]) << k;
  EXPECT_LT(entry.PeakDev, 0.005);
}

TEST_F(Q9CalHFTest, BestCellOfTheErrorMatrix) {
  Q9CalHF::ClearTheMatrix();
  int32_t i = 5, j = 7;
  bool found = true;
  // no positive cell (nothing evaluated, or only predictions that are not
  // numbers): defined indices, nothing to scan around
  Q9CalHF::ErrorMatrix[3][4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(Q9CalHF::BestIsInside(i, j, 9, 9, 1.5625, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 0);
  // the smallest positive cell, the first of equal ones; inside when every
  // neighbour with FastTau < SlowTau is evaluated
  Q9CalHF::ClearTheMatrix();
  for (int32_t a = 1; a <= 3; ++a)
    for (int32_t b = 3; b <= 5; ++b) Q9CalHF::ErrorMatrix[a][b] = 0.5f;
  Q9CalHF::ErrorMatrix[2][4] = 0.1f;
  Q9CalHF::ErrorMatrix[3][5] = 0.1f;
  EXPECT_TRUE(Q9CalHF::BestIsInside(i, j, 9, 9, 1.5625, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 4);
  EXPECT_NEAR(Q9CalHF::FastTau, 10e-6 * 1.5625 * 1.5625, 1e-12);
  EXPECT_NEAR(Q9CalHF::SlowTau, 120e-6 * std::pow(1.5625, 4), 1e-12);
  Q9CalHF::ErrorMatrix[2][4] = 0.5f;
  EXPECT_FALSE(Q9CalHF::BestIsInside(i, j, 9, 9, 1.5625, found));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(j, 5);
  // a cell whose prediction is exactly 0 (no residual left) has been
  // evaluated: the repeats of the direct scan around the best cell (as the
  // scan runs them) come to an end instead of predicting it again and
  // again (here every prediction is 0: no compressed points)
  Q9CalHF::ClearTheMatrix();
  for (int32_t a = 1; a <= 3; ++a)
    for (int32_t b = 3; b <= 5; ++b) Q9CalHF::ErrorMatrix[a][b] = 0.5f;
  Q9CalHF::ErrorMatrix[2][4] = 0.1f;
  Q9CalHF::ErrorMatrix[3][5] = 0;
  Q9CalHF::DirectMeasurement = false;
  Q9CalHF::CNumPoints = 0;
  int32_t repeats = 0;
  while (!Q9CalHF::BestIsInside(i, j, 9, 9, 1.5625, found) && repeats < 1000) {
    Q9CalHF::ScanTheRegion(i - 1, i + 1, j - 1, j + 1, 9, 9, 1.5625);
    ++repeats;
  }
  EXPECT_LT(repeats, 100);  // each repeat evaluates a new cell of the 10 x 10 grid
  EXPECT_TRUE(found);
  EXPECT_GT(Q9CalHF::ErrorMatrix[3][5], 0);
  EXPECT_LT(Q9CalHF::ErrorMatrix[i][j], 0.1f);  // a perfect cell is the best one
  EXPECT_EQ(Q9CalHF::LimitIndex(-2, 18), 0);
  EXPECT_EQ(Q9CalHF::LimitIndex(20, 18), 18);
  EXPECT_EQ(Q9CalHF::LimitIndex(7, 18), 7);
}

}  // namespace
