// The automatic compensations against the model cell: each must find the
// cell's true values through the simulated boards and interface.
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/ADMeasure.h"
#include "tests/amplifier/q9core/Q9CellFixture.h"

namespace {

class Q9AutoCellTest : public Q9CellFixture {
 protected:
  // A pipette without a cell (sealed, nothing behind the access resistance).
  static AmplCell::Params Pipette(double c, double tau) {
    AmplCell::Params p = QuietCell();
    p.rAccess = 1e12;
    p.cPipette = c;
    p.tauPipette = tau;
    return p;
  }
  // A whole cell; the pipette capacitance is left to C-fast.
  static AmplCell::Params WholeCell(double cm, double ra) {
    AmplCell::Params p = QuietCell();
    p.cPipette = 0;
    p.cMembrane = cm;
    p.rAccess = ra;
    p.rMembrane = 1e9;
    return p;
  }
  // One single run, then tracking runs as the window's capacitance tracking
  // makes them; answers FALSE when any run failed.
  static bool CSlowTracked(int32_t trackingRuns) {
    bool ok = Q9Auto::CSlow(false);
    for (int32_t i = 0; i < trackingRuns; ++i) ok = Q9Auto::CSlow(true) && ok;
    Q9Auto::ResetTempState();
    return ok;
  }
  Q9Types::Q9StateRecord& s = Q9Types::State;
};

// ---- shared services ----

TEST_F(Q9AutoCellTest, CycleLimitsAndPoints) {
  EXPECT_EQ(Q9Auto::MaxCycles(50, 60), 46);
  EXPECT_EQ(Q9Auto::MaxCycles(200, 20), 10);
  EXPECT_EQ(Q9Auto::MaxCycles(16, 40), 40);
  EXPECT_EQ(Q9Auto::MaxCycles(50, -1), 46);  // a negative request gives the limit
  EXPECT_EQ(Q9Auto::PointsFromCycles(50, 10), 1200);
  s.Filter1 = 1;
  EXPECT_DOUBLE_EQ(Q9Auto::CSlowFilterDelay(), 3.2e-5);
  s.Filter1 = 2;
  EXPECT_DOUBLE_EQ(Q9Auto::CSlowFilterDelay(), 5.9e-5);
}

TEST_F(Q9AutoCellTest, IntegralsOfTheCycleSums) {
  int32_t sums[40] = {};
  for (int32_t i = 0; i < 40; ++i) sums[i] = 100 * (i + 1);
  double perUnit = Vrl::AdcRealUnitsToVolts(7, 1.0);
  // DoDelta: sum over 2..4 of (sums[i] - sums[i+3]) = 3 x -300
  EXPECT_NEAR(Q9Auto::DoDelta(7, 0.01, sums, 1e-5, 2, 3), -900 * perUnit * 1e-5 / 0.04, 1e-15);
  EXPECT_NEAR(Q9Auto::IntFromTo(7, 0.01, sums, 1e-5, 2, 3), (300 + 400 + 500) * perUnit * 1e-5 / 0.04, 1e-15);
  int16_t samples[5] = {-3, 7, -12, 4, 30};
  EXPECT_NEAR(Q9Auto::FindMax(7, samples, 4), Vrl::AdcUnitsToVolts(7, 12), 1e-12);  // the fifth is not looked at
}

TEST_F(Q9AutoCellTest, ShortReadingsOfTheMonitors) {
  AmplCell::Params p = QuietCell();
  p.rSeal = 1e9;
  p.rAccess = 1e12;
  p.cPipette = 0;
  UseCell(p);
  s.HasInternalVmon = false;
  Q9Base::IsQor9N = false;
  Q9Panel::SetVHold(0.05);
  Play();
  // 50 mV across the 1 GOhm seal (plus the 1 TOhm access path): 50 pA
  EXPECT_NEAR(Q9Auto::ReadImon(100), 0.05 / 1e9, 0.002 / 1e9);

  // V-mon through the multiplexer (channel 10: the stimulus path, inverted):
  // the stimulus output puts 43.7 mV on the pipette
  Q9Panel::SetMux(4);
  Vrl::SetDac(s.StimDac, static_cast<int16_t>(std::lround(0.0437 * s.StimDacScale * 3200)));
  EXPECT_NEAR(Q9Auto::ReadVmon(100), 0.0437, 0.0005);
  EXPECT_EQ(s.MuxChannel, 4);
}

TEST_F(Q9AutoCellTest, GentleModeSwitch) {
  UseCell(QuietCell());
  s.HasInternalVmon = false;
  Q9Base::IsQor9N = false;
  Q9Panel::SetMux(3);
  struct Case {
    double vmon, hold;
  } cases[] = {{0.0437, 0.044}, {0.15, 0}, {-0.25, 0}, {-0.0031, -0.004}};
  for (const Case& c : cases) {
    Q9Panel::SetMode(Q9Types::kTestMode);
    Vrl::SetDac(s.StimDac, static_cast<int16_t>(std::lround(c.vmon * s.StimDacScale * 3200)));
    EXPECT_TRUE(Q9Auto::SetModeGently(Q9Types::kVoltageClamp));
    EXPECT_NEAR(s.VHold, c.hold, 1e-9) << c.vmon;
    EXPECT_EQ(s.Mode, Q9Types::kVoltageClamp);
    EXPECT_EQ(s.MuxChannel, 3);  // the reading puts the mux back
  }
  // to current clamp from the high range: range 1, then gain x40
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  Q9Panel::SetRange(2);
  Q9Panel::SetGain(1);
  EXPECT_TRUE(Q9Auto::SetModeGently(Q9Types::kCurrentClamp));
  EXPECT_EQ(s.Range, 1);
  EXPECT_EQ(s.Gain, 5);
  // from the low range with the high current-clamp ranges present: neither changes
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  Q9Panel::SetRange(0);
  Q9Panel::SetGain(2);
  s.HasHighCCRanges = true;
  EXPECT_TRUE(Q9Auto::SetModeGently(Q9Types::kCurrentClamp));
  EXPECT_EQ(s.Range, 0);
  EXPECT_EQ(s.Gain, 2);
}

TEST_F(Q9AutoCellTest, AutoSampleHalvesAClippedStimulus) {
  UseCell(Pipette(4e-12, 2e-6));
  Q9Panel::SetMux(14);
  Q9Panel::SetGain(3);
  double amplitude = 0.01;
  EXPECT_TRUE(Q9Auto::AutoSample(amplitude, Q9Auto::StimArray, 15, 10, 5e-6, 1e30, false));
  // 4 pF and 20 mV steps at x10 clip; each retry halves the amplitude
  EXPECT_LT(amplitude, 0.01 / 2 * 1.0001);
  double units = amplitude * s.StimDacScale * 3200;
  EXPECT_NEAR(units, std::round(units), 1e-6);  // reports the amplitude the DAC really gave
  EXPECT_LT(Q9Auto::FindMax(7, Q9Auto::StimArray, 45), 8.0);

  // a response that still clips when the amplitude is below 4 DAC units: FALSE
  Q9Panel::SetRange(2);
  Q9Panel::SetGain(5);
  UseCell(Pipette(40e-12, 2e-6));
  amplitude = 0.01;
  EXPECT_FALSE(Q9Auto::AutoSample(amplitude, Q9Auto::StimArray, 15, 10, 5e-6, 1e30, false));
  EXPECT_EQ(Q9Error::Error, 0);
}

TEST_F(Q9AutoCellTest, TimeOutsStoreTheirCodeOnlyWhileChecked) {
  UseCell(WholeCell(20e-12, 5e6));
  static double now = 0;
  now = 0;
  // a rig whose every look at its clock takes 5 s
  KdrlBoards::SetClockHandler([] { return now += 5.0; });
  s.CSlow = 7e-12;
  s.CSlowRange = 2;
  EXPECT_FALSE(Q9Auto::CSlow(false));
  EXPECT_EQ(Q9Error::Error, Q9Auto::kTimeout);
  EXPECT_EQ(s.CSlowStatus, 2);
  EXPECT_NEAR(s.CSlow, 7e-12, 0.1e-12);  // the old compensation comes back
  EXPECT_FALSE(Q9Auto::CFast());
  EXPECT_EQ(Q9Error::Error, Q9Auto::kTimeout);
  EXPECT_EQ(s.CFastStatus, 2);
  // it times out too; the error is what is checked
  (void)Q9Auto::GLeak();  // the first pass counts when the second timed out
  EXPECT_EQ(Q9Error::Error, Q9Auto::kTimeout);

  Q9Auto::CheckTimeout = false;
  EXPECT_TRUE(Q9Auto::CSlow(false));
  EXPECT_EQ(Q9Error::Error, 0);
}

TEST_F(Q9AutoCellTest, MeasuringWrappersRouteThenMeasure) {
  UseCell(QuietCell());
  Q9Panel::SetMux(5);  // not the cell: the multiplexer's input reads the loop-back of output 3
  s.MuxRouting = true;
  s.MuxAdcSource = 0;
  EXPECT_NEAR(Q9Measure::Gain(3, 7, 0.5, false, 1), 1.0, 0.002);
  EXPECT_EQ(s.MuxAdcSource, 1);
  Vrl::SetDac(3, 1600);
  double mean = 0, rms = 0;
  Q9Measure::MeanAndRms(7, 1e-4, 200, mean, rms, 0);
  EXPECT_EQ(s.MuxAdcSource, 0);
  EXPECT_NEAR(mean, 0.5, 0.001);
  EXPECT_NEAR(rms, 0, 1e-6);
  double tau = 0, amplitude = 0, base = 0;
  EXPECT_FALSE(Q9Measure::TimeConstant(3, 7, 0, 1e-4, 2, tau, amplitude, base, false, 1));
  EXPECT_EQ(tau, 1e-6);
}

// ---- C-fast ----

TEST_F(Q9AutoCellTest, ComputedCFastFindsThePipette) {
  struct Case {
    double c, tau;
  } cases[] = {{1e-12, 1e-6}, {4e-12, 2e-6}, {8e-12, 3e-6}};
  for (const Case& c : cases) {
    UseCell(Pipette(c.c, c.tau));
    Q9Panel::SetFilter1(2);
    Q9Panel::SetGain(1);
    Q9Panel::SetMux(5);
    EXPECT_TRUE(Q9Auto::CFast()) << c.c;
    double found = s.CFast1 + s.CFast2;
    std::printf("computed C-fast %.2f pF tau %.1f us: found %.3f pF (%+.2f %%) tau %.1f us\n", c.c * 1e12, c.tau * 1e6,
                found * 1e12, 100 * (found / c.c - 1), s.CFastTau * 1e6);
    EXPECT_NEAR(found, c.c, 0.02 * c.c);
    EXPECT_NEAR(s.CFastTau, c.tau, 0.51e-6);
    EXPECT_EQ(s.CFastStatus, 1);
    // the panel comes back as it was
    EXPECT_EQ(s.Filter1, 2);
    EXPECT_EQ(s.Gain, 1);
    EXPECT_EQ(s.MuxChannel, 5);
    Restart();
  }
}

TEST_F(Q9AutoCellTest, ComputedCFastIsUsedWithoutATableOrInTheExtendedRange) {
  UseCell(Pipette(2e-12, 2e-6));
  Q9Init::CFastFileLoaded = false;
  Q9Auto::CFastTable.Entries[769] = 5e-6f;  // a table whose matrices are all zero
  EXPECT_TRUE(Q9Auto::CFast());
  EXPECT_NEAR(s.CFast1 + s.CFast2, 2e-12, 0.05e-12);  // a zero table would have changed nothing

  Q9Panel::SetCFast1(0);
  Q9Panel::SetCFast2(0);
  Q9Init::CFastFileLoaded = true;
  Q9Base::ComputedCFast = true;
  EXPECT_TRUE(Q9Auto::CFast());
  EXPECT_NEAR(s.CFast1 + s.CFast2, 2e-12, 0.05e-12);

  // a range outside 0..2 fails at once, without status or error
  s.Range = 3;
  s.CFastStatus = 0;
  EXPECT_FALSE(Q9Auto::CFastComputed());
  EXPECT_EQ(s.CFastStatus, 0);
  EXPECT_EQ(Q9Error::Error, 0);
}

// The factory calibration of one sub-table, done here against the simulated
// board: for every time-constant step the 16-point response to a residual
// capacitance and to a residual time constant; the matrices are the least
// squares inverse of the two (M1 stays zero: every correction goes to C-fast 2).
void CalibrateSubTable(int32_t k, double interval, double cPipette) {
  float* table = &Q9Auto::CFastTable.Entries[k * 769];
  table[0] = static_cast<float>(interval);
  const double dC = 0.5e-12, dTau = 0.25e-6;
  for (int32_t t = 0; t < 16; ++t) {
    double tau = Q9Scale::Scale.CFastTaus[t];
    auto measure = [&](double cellTau, double comp, float* v) {
      AmplCell::Params p = AmplCell::Settings();
      p.tauPipette = cellTau;
      AmplCell::Reset(p);
      Q9Panel::SetCFast1(0);
      Q9Panel::SetCFast2(comp);
      Q9Panel::SetCFastTau(tau);
      double amplitude = 0.01;
      Q9Auto::GetFunction(interval, amplitude, 40, v, 1e30);
    };
    float v0[16], vc[16], vt[16];
    measure(tau, cPipette, v0);
    measure(tau, cPipette - dC, vc);
    measure(tau + dTau, cPipette, vt);
    double u[16], w[16];
    for (int32_t i = 0; i < 16; ++i) {
      u[i] = (vc[i] - v0[i]) / dC;
      w[i] = (vt[i] - v0[i]) / dTau;
    }
    double uu = 0, uw = 0, ww = 0;
    for (int32_t i = 0; i < 16; ++i) {
      uu += u[i] * u[i];
      uw += u[i] * w[i];
      ww += w[i] * w[i];
    }
    double det = uu * ww - uw * uw;
    for (int32_t i = 0; i < 16; ++i) {
      double rowC = (ww * u[i] - uw * w[i]) / det;    // residual capacitance per value
      double rowTau = (uu * w[i] - uw * u[i]) / det;  // residual time constant per value
      table[1 + t * 16 + i] = 0;
      table[257 + t * 16 + i] = static_cast<float>(-rowC);
      table[513 + t * 16 + i] = static_cast<float>(-rowTau * (cPipette + 2e-13) / 3e-7);
    }
  }
}

TEST_F(Q9AutoCellTest, LookupCFastWithATableOfTheBoard) {
  UseCell(Pipette(3e-12, 2e-6));
  Q9Panel::SetMux(14);
  Q9Panel::SetGain(0);
  Q9Panel::SetFilter1(1);
  Q9Panel::SetStimFilter(false);
  CalibrateSubTable(1, 5e-6, 3e-12);
  Q9Init::CFastFileLoaded = true;
  Q9Base::ComputedCFast = false;
  Q9Panel::SetMux(2);

  struct Case {
    double c, tau;
  } cases[] = {{3e-12, 2e-6}, {2.5e-12, 2.5e-6}, {3.5e-12, 1.5e-6}};
  for (const Case& c : cases) {
    UseCell(Pipette(c.c, c.tau));
    Q9Panel::SetCFast1(0);
    Q9Panel::SetCFast2(1e-12);
    Q9Panel::SetCFastTau(4e-6);
    Q9Base::BoardState.CFastLookupDone = false;
    EXPECT_TRUE(Q9Auto::CFast()) << c.c;
    double found = s.CFast1 + s.CFast2;
    std::printf("lookup C-fast %.2f pF tau %.1f us: found %.3f pF (%+.2f %%) tau %.2f us\n", c.c * 1e12, c.tau * 1e6,
                found * 1e12, 100 * (found / c.c - 1), s.CFastTau * 1e6);
    EXPECT_NEAR(found, c.c, 0.03 * c.c);
    EXPECT_NEAR(s.CFastTau, c.tau, 0.51e-6);
    EXPECT_EQ(s.CFastStatus, 1);
    EXPECT_TRUE(Q9Base::BoardState.CFastLookupDone);
    EXPECT_EQ(s.MuxChannel, 2);
    EXPECT_EQ(s.Filter1, 1);
  }
}

TEST_F(Q9AutoCellTest, LookupPassRulesOnTheTable) {
  UseCell(Pipette(0, 2e-6));
  // a table whose M3 asks for a large time-constant change: one pass moves
  // tau by at most 0.75 us and never below 1.5 us
  for (int32_t i = 0; i < 3 * 769; ++i) Q9Auto::CFastTable.Entries[i] = 0;
  for (int32_t k = 0; k < 3; ++k) Q9Auto::CFastTable.Entries[k * 769] = 5e-6f;
  for (int32_t i = 513; i < 769; ++i) Q9Auto::CFastTable.Entries[769 + i] = 1e6f;
  for (int32_t i = 1; i < 257; ++i) Q9Auto::CFastTable.Entries[769 + i] = 1e-3f;  // M1: a large positive correction
  Q9Panel::SetFilter1(1);
  Q9Panel::SetMux(14);
  Q9Panel::SetCFastTau(2e-6);
  Q9Panel::SetCFast1(0.5e-12);
  Q9Panel::SetCFast2(1e-12);
  UseCell(Pipette(-2e-12, 2e-6));  // an over-compensated response
  int32_t table = 1;
  bool usable = false, converged = false;
  ASSERT_TRUE(Q9Auto::SetAmpsAndTau(1e30, 40, table, 1, usable, converged, true));
  EXPECT_EQ(table, 1);
  EXPECT_GE(s.CFastTau, 1.5e-6 * 0.999);
  EXPECT_GE(s.CFastTau, 2e-6 - 0.75e-6 - 1e-9);
  EXPECT_GE(s.CFast1, 0);
  EXPECT_GE(s.CFast2, 0);
  EXPECT_FALSE(converged);

  // a clipping response at 30 kHz measures again at 10 kHz with sub-table 0 and puts 30 kHz back
  Q9Panel::SetRange(2);
  Q9Panel::SetGain(5);
  UseCell(Pipette(40e-12, 2e-6));
  table = 2;
  ASSERT_TRUE(Q9Auto::SetAmpsAndTau(1e30, 40, table, 1, usable, converged, false));
  EXPECT_EQ(table, 2);
  EXPECT_EQ(s.Filter1, 1);
  EXPECT_FALSE(converged);
}

// ---- C-slow ----

struct CSlowCase {
  double cm, ra;
};
const CSlowCase kCells[] = {{5e-12, 5e6},  {5e-12, 10e6}, {5e-12, 20e6}, {20e-12, 2e6},
                            {20e-12, 5e6}, {20e-12, 20e6},             {50e-12, 2e6}, {50e-12, 10e6},
                            {100e-12, 2e6}, {100e-12, 5e6},            {100e-12, 20e6}};

TEST_F(Q9AutoCellTest, CSlowFindsTheCellWithoutNoise) {
  double worstC = 0, worstR = 0;
  for (const CSlowCase& c : kCells) {
    UseCell(WholeCell(c.cm, c.ra));
    EXPECT_TRUE(CSlowTracked(4)) << c.cm << " " << c.ra;
    double errC = s.CSlow / c.cm - 1, errR = 1 / s.GSeries / c.ra - 1;
    std::printf("C-slow %5.0f pF %4.0f MOhm: %+.2f %% C, %+.2f %% Rs, G-membrane %.2f nS\n", c.cm * 1e12, c.ra * 1e-6,
                100 * errC, 100 * errR, s.GMembrane * 1e9);
    worstC = std::max(worstC, std::fabs(errC));
    worstR = std::max(worstR, std::fabs(errR));
    EXPECT_LT(std::fabs(errC), 0.02) << c.cm << " " << c.ra;
    EXPECT_LT(std::fabs(errR), 0.05) << c.cm << " " << c.ra;
    EXPECT_EQ(s.CSlowStatus, 1);
    EXPECT_EQ(Q9Error::Error, 0);
    Restart();
  }
  std::printf("C-slow worst errors without noise: %.2f %% C, %.2f %% Rs\n", 100 * worstC, 100 * worstR);
}

// 5 pF behind 2 MOhm (with 1 GOhm membrane and the 10 GOhm seal): 10 us,
// too fast for the initial estimate, which starts at 160 us, samples at
// 40 us with filter 1 at 10 kHz (its second-order stage has Q 0.69: a
// 16 us decay ringing with a 105 us period, behind a 10 us stage) and fits
// from sample L = 1 + int(2 x 59 us / 40 us) = 3. In sums of the 10 cycles
// (steady 350, the second half the mirror of the first) sample 3 (111 us
// after the edge) stands at 4170, then the cell's transient is over and
// samples 4 and 5 (151 and 191 us) carry only the filter's ringing, 360 and
// 370, the later one higher. The three points, first half minus second,
// are 8340, 720 and 740: ratio 7620 / -20 is below 1.01, no time constant
// (1e6 samples > 10), so tau doubles. At 80 and 160 us the sample at 151 us
// (360) is followed by steady ones (y2 = y3), after that every sample is
// steady: six tries, no estimate, and the run's tau is left at
// 160 us x 2^6 = 10.24 ms. The passes then sample at 2.56 ms (m 4, L 1):
// the transient lies inside sample 0 and the integrals see only the steady
// current through the 1.1 nS of membrane and seal, C-slow's change
// (2 x 1.235 - 0.469) m dt G = 2.0 x 4 x 2.56 ms x 1.1 nS = 22 pF, 22 times
// the 1 pF it holds: relative change above 1, a new estimate, the same
// again, and the fourth estimate ends the run. (A tracking run's first
// pass, from the 5 us that the 1 pF and 0.2 uS held give, samples at 5 us
// and finds 1.8 pF more: also above 1, an estimate as above.) Every run,
// the single one and the eight tracking ones, ends so: no convergence
// (status 2, error 19, not the time-out's 18), C-slow and G-series as they
// were.
TEST_F(Q9AutoCellTest, CSlowOnTheFastestCellEndsWithNoConvergence) {
  UseCell(WholeCell(5e-12, 2e6));
  const double cslow = s.CSlow, gseries = s.GSeries;
  EXPECT_FALSE(CSlowTracked(8));
  EXPECT_EQ(s.CSlowStatus, 2);
  EXPECT_EQ(Q9Error::Error, Q9Auto::kNoConvergence);
  EXPECT_EQ(s.CSlow, cslow);
  EXPECT_EQ(s.GSeries, std::min(gseries, cslow / 5e-6));  // as the panel holds it: tau at least 5 us
}

TEST_F(Q9AutoCellTest, CSlowWithNoise) {
  // 5 pA rms of wideband current noise (a noisy whole cell). The integrals
  // average it over c = 10 cycles and 4m samples: sigma x sqrt(4m) x dt /
  // (sqrt(c) x 2A), with m = 4 and dt = tau / 4 about 0.3 % of the membrane
  // capacitance for the slowest cell of the table (100 pF, 20 MOhm) and less
  // for the others, so the bounds stay those of the cell without noise,
  // except that the slowest cell's capacitance comes out in steps of about
  // 1 % and the noise may move it by one step.
  double worstC = 0, worstR = 0;
  for (const CSlowCase& c : kCells) {
    AmplCell::Params p = WholeCell(c.cm, c.ra);
    p.noise = 5e-12;
    UseCell(p);
    CSlowTracked(4);
    double errC = s.CSlow / c.cm - 1, errR = 1 / s.GSeries / c.ra - 1;
    worstC = std::max(worstC, std::fabs(errC));
    worstR = std::max(worstR, std::fabs(errR));
    EXPECT_LT(std::fabs(errC), 0.025) << c.cm << " " << c.ra;
    EXPECT_LT(std::fabs(errR), 0.05) << c.cm << " " << c.ra;
    Restart();
  }
  std::printf("C-slow worst errors with noise: %.2f %% C, %.2f %% Rs\n", 100 * worstC, 100 * worstR);
}

// A pipette sealed on the cell, its patch intact and its capacitance taken
// off by C-fast: there is no slow transient to find. The initial estimate
// sees no decay in any of its six tries and leaves the run's tau at
// 160 us x 2^6 = 10.24 ms; the passes sample at 2.56 ms (m 4, L 1), where
// only the seal's 0.1 nS shows: C-slow's change (2 x 1.235 - 0.469) m dt G
// = 2.0 x 4 x 2.56 ms x 0.1 nS = 2 pF, above the 1 pF held, so each pass
// asks for a new estimate until the fourth. (C-fast's fast residual, which
// passes at the fastest interval would find, stays out of sight.)
// Automatic C-slow ends without convergence (status 2, error 19), as a
// single run (the window's button with "repetitive" on), which brings the
// values from before back, and as the window's button otherwise (a
// tracking run and the reset of the measuring configuration).
TEST_F(Q9AutoCellTest, CSlowOnASealedPatchFindsNothingAndFails) {
  struct Case {
    const char* what;
    bool tracking;
  };
  for (const Case& c : {Case{"single run", false}, Case{"tracking run and reset", true}}) {
    SCOPED_TRACE(c.what);
    AmplCell::Params p = QuietCell();
    p.onCell = true;
    UseCell(p);
    Q9Panel::SetCFastTot(p.cPipette);
    Q9Panel::SetCFastTauReal(p.tauPipette);
    const double cslow = s.CSlow, gseries = s.GSeries;
    const int32_t range = s.CSlowRange;
    const bool ok = Q9Auto::CSlow(c.tracking);
    if (c.tracking) Q9Auto::ResetTempState();
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.CSlowStatus, 2);
    EXPECT_EQ(Q9Error::Error, Q9Auto::kNoConvergence);
    if (!c.tracking) {
      EXPECT_EQ(s.CSlow, cslow);
      EXPECT_EQ(s.GSeries, std::min(gseries, cslow / 5e-6));  // as the panel holds it: tau at least 5 us
      EXPECT_EQ(s.CSlowRange, range);
    }
    Restart();
  }
}

TEST_F(Q9AutoCellTest, CSlowRangeAndCycleRules) {
  struct Case {
    int32_t range;
    double cslow;
    int32_t expected;
  } cases[] = {{1, 80e-12, 2}, {1, 81e-12, 3}, {2, 500e-12, 2}};
  for (const Case& c : cases) {
    UseCell(WholeCell(20e-12, 5e6));
    Q9Panel::SetRange(c.range);
    s.CSlowCycles = 60;
    s.CSlowRange = 0;
    s.CSlow = c.cslow;
    Q9Auto::CSlow(true);  // tracking keeps the range whatever the outcome
    EXPECT_EQ(s.CSlowRange, c.expected) << c.cslow;
    EXPECT_EQ(s.CSlowCycles, 46);
    Restart();
  }
}

// A configuration may hold a C-slow stimulus of 0 V, no cycles and a time-out
// of 0 s: the procedure then stimulates with its default 5 mV over 10 cycles
// within 8 s, and finds the cell.
TEST_F(Q9AutoCellTest, CSlowWithUnusableStoredSettingsUsesItsDefaults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {0.0, -1.0, nan}) {
    UseCell(WholeCell(20e-12, 5e6));
    s.CSlowStimVolts = bad;
    s.CSlowCycles = 0;
    s.TimeoutCSlow = bad;
    EXPECT_TRUE(CSlowTracked(3)) << bad;
    EXPECT_NEAR(s.CSlow, 20e-12, 0.4e-12) << bad;
    EXPECT_EQ(s.CSlowCycles, 10);
    EXPECT_EQ(Q9Error::Error, 0);
    Restart();
  }
}

TEST_F(Q9AutoCellTest, CSlowWithoutAUsableSeriesConductanceEstimatesAfresh) {
  const double values[] = {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -1e-7};
  for (double g : values) {
    UseCell(WholeCell(20e-12, 5e6));
    Q9Base::BoardState.CSlowDone = true;
    s.CSlowRange = 2;
    s.CSlow = 20e-12;
    s.GSeries = g;
    EXPECT_TRUE(CSlowTracked(3)) << g;
    EXPECT_NEAR(s.CSlow, 20e-12, 0.4e-12) << g;
    EXPECT_TRUE(std::isfinite(s.GSeries));
    EXPECT_NEAR(1 / s.GSeries, 5e6, 0.25e6) << g;
    Restart();
  }
}

TEST_F(Q9AutoCellTest, TrackingKeepsTheMeasuringConfiguration) {
  UseCell(WholeCell(20e-12, 5e6));
  Q9Panel::SetMux(3);
  Q9Panel::SetGain(1);
  Q9Panel::SetStimFilter(false);
  EXPECT_TRUE(CSlowTracked(0));
  EXPECT_EQ(s.MuxChannel, 3);
  EXPECT_EQ(s.Gain, 1);
  EXPECT_FALSE(s.StimFilter);

  Q9Auto::CSlow(true);
  EXPECT_TRUE(Q9Base::BoardState.TempStateSaved);
  EXPECT_EQ(s.MuxChannel, 14);
  EXPECT_TRUE(s.StimFilter);
  Q9Auto::CSlow(true);  // replays the stimulus
  EXPECT_TRUE(Q9Base::BoardState.TempStateSaved);
  // only the undoing of the configuration is checked
  (void)Q9Auto::GLeak();  // any other procedure undoes the configuration first
  EXPECT_FALSE(Q9Base::BoardState.TempStateSaved);
  EXPECT_EQ(s.MuxChannel, 3);
  EXPECT_EQ(s.Gain, 1);
  EXPECT_FALSE(s.StimFilter);
}

// Every word the stimulus DAC takes, passed on to the model cell.
std::vector<int16_t> gStimWords;
void RecordStimulus(void* context, int32_t kind, int32_t output, int16_t value, double time) {
  if (output == Q9Types::State.StimDac) gStimWords.push_back(value);
  AmplCell::AnalogOutput(context, kind, output, value, time);
}

// Between two tracking runs something else uses the interface: the next run
// plays the cell the square wave tracking built, never what the other
// reading or stimulus left in the shared buffer.
TEST_F(Q9AutoCellTest, TrackingPlaysItsOwnSquareWaveAfterOtherUsesOfTheInterface) {
  struct Case {
    const char* name;
    void (*between)();
  };
  const Case cases[] = {
      // the timed range switch reads the monitor multiplexer before it switches
      {"range raised", [] { Q9Panel::SetRange(Q9Types::State.Range + 1); }},
      // automatic Rs compensation leaves the tracking configuration in place
      {"Rs compensation", [] { (void)Q9Auto::RsComp(0.05, 0.05); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseCell(WholeCell(20e-12, 5e6));
    sim.SetAnalogListener(&RecordStimulus, nullptr);
    ASSERT_TRUE(Q9Base::TimedRangeSwitch);
    Q9Auto::CSlow(true);  // sets the panel up and builds the square wave
    ASSERT_TRUE(Q9Base::BoardState.TempStateSaved);
    gStimWords.clear();
    Q9Auto::CSlow(true);  // plays it again
    std::vector<int16_t> played = gStimWords;
    ASSERT_GT(played.size(), 100u);
    EXPECT_EQ(played[0], 0);  // the wave's first sample is its zero
    c.between();
    Play();
    ASSERT_TRUE(Q9Base::BoardState.TempStateSaved);
    gStimWords.clear();
    Q9Auto::CSlow(true);
    // its first pass plays the same wave (later passes follow the cell)
    ASSERT_GE(gStimWords.size(), played.size());
    gStimWords.resize(played.size());
    EXPECT_EQ(gStimWords, played);
    Q9Auto::ResetTempState();
    Restart();
  }
}

TEST_F(Q9AutoCellTest, SecondComponentIsMeasuredAndSubtracted) {
  AmplCell::Params p = WholeCell(20e-12, 5e6);
  p.cSlow2 = 10e-12;
  p.rSlow2 = 30e6;
  // The monitor one sample (and the current path's few microseconds)
  // behind, without the interface's 4.65 us more: with them the run that
  // subtracts the second component does not converge on this cell.
  p.delay = 0;
  UseCell(p);
  ASSERT_TRUE(CSlowTracked(2));
  double cslow = s.CSlow, gseries = s.GSeries;
  uint8_t range = s.CSlowRange;

  s.GetCSlow2 = true;
  EXPECT_TRUE(Q9Auto::CSlow(false));
  EXPECT_FALSE(s.GetCSlow2);
  EXPECT_EQ(s.CSlow, cslow);
  EXPECT_EQ(s.GSeries, gseries);
  EXPECT_EQ(s.CSlowRange, range);
  std::printf("second component: %.2f pF behind %.1f MOhm (cell: 10 pF behind 30 MOhm)\n", s.CSlow2 * 1e12,
              s.RSeries2 * 1e-6);
  EXPECT_GT(s.CSlow2, 0);
  EXPECT_GT(s.RSeries2, 1 / gseries);

  s.SubtractCSlow2 = true;
  EXPECT_TRUE(Q9Auto::CSlow(false));
  EXPECT_TRUE(s.SubtractCSlow2);
}

TEST_F(Q9AutoCellTest, SecondComponentFitHelpers) {
  // residual over samples 2 x latency .. count-1, divided by (count - first - 1)
  double p[5] = {0, 1, 0, 1, 0};
  double x[50], y[50];
  for (int32_t i = 0; i < 50; ++i) {
    x[i] = i;
    y[i] = i >= 20 ? 1 : 100;
  }
  EXPECT_NEAR(Q9CSlowFit::CalcResidual(p, x, y, 20, 50), std::sqrt(30.0 / 29), 1e-12);

  s.CSlow2 = 10e-12;
  s.RSeries2 = 20e6;
  int32_t sums[50], before[50];
  for (int32_t i = 0; i < 50; ++i) sums[i] = before[i] = 1000;
  s.GetCSlow2 = true;
  EXPECT_TRUE(Q9CSlowFit::DoSubtract(sums, 0.02, 1e-5, 1e-12, 50, 10));
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(sums[i], before[i]);
  s.GetCSlow2 = false;
  EXPECT_TRUE(Q9CSlowFit::DoSubtract(sums, 0.02, 1e-5, 1e-12, 50, 10));
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(sums[i], before[i]);
  EXPECT_LT(sums[10], before[10]);
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    s.RSeries2 = bad;
    EXPECT_FALSE(Q9CSlowFit::DoSubtract(sums, 0.02, 1e-5, 1e-12, 50, 10));
  }
}

// ---- pipette offset, leak ----

TEST_F(Q9AutoCellTest, PipetteOffsetNullsTheBathCurrent) {
  for (double offset : {0.005, -0.012, 0.03}) {
    AmplCell::Params p = QuietCell();
    p.pipetteOffset = offset;
    p.rSeal = 5e6;  // the open pipette in the bath
    p.cPipette = 0;
    UseCell(p);
    s.VLiquidJunction = 0.002;
    Q9Panel::SetGain(3);
    Q9Panel::SetMux(5);
    EXPECT_TRUE(Q9Auto::VpOffset()) << offset;
    // the pipette potential (holding + offset + DAC) is zero: the holding is -VLJ
    std::printf("pipette offset %+.1f mV: Vp-offset %+.3f mV, holding %+.1f mV\n", offset * 1e3, s.VpOffset * 1e3,
                s.VHold * 1e3);
    EXPECT_NEAR(s.VHold, -0.002, 1e-6);
    EXPECT_NEAR(s.VHold + offset + s.VpOffset, 0, 0.0005);
    EXPECT_EQ(s.Gain, 3);
    EXPECT_EQ(s.MuxChannel, 5);
    Restart();
  }
}

TEST_F(Q9AutoCellTest, SearchWaitsForItsDelay) {
  AmplCell::Params p = QuietCell();
  p.pipetteOffset = 0.004;
  p.rSeal = 5e6;
  UseCell(p);
  static double now = 1000;
  KdrlBoards::SetClockHandler([] { return now; });
  s.SearchDelay = 2;
  Q9Base::BoardState.SearchTime = 999.5;
  AmplSim::ClearLogs();
  EXPECT_FALSE(Q9Auto::Search());
  Play();
  EXPECT_TRUE(AmplSim::Commands().empty());  // nothing was sent
  now = 1001.6;
  EXPECT_TRUE(Q9Auto::Search());
  EXPECT_DOUBLE_EQ(Q9Base::BoardState.SearchTime, 1001.6);
  EXPECT_NEAR(s.VHold + 0.004 + s.VpOffset, 0, 0.0005);
}

TEST_F(Q9AutoCellTest, LeakCompensationTakesTheSteadyCurrentOff) {
  AmplCell::Params p = QuietCell();
  p.rSeal = 2e9;
  p.rAccess = 5e6;
  p.rMembrane = 1e9;
  p.cMembrane = 5e-12;
  p.cPipette = 0;
  UseCell(p);
  Q9Panel::SetVHold(-0.06);
  EXPECT_TRUE(Q9Auto::GLeak());
  double truth = 1 / p.rSeal + 1 / (p.rAccess + p.rMembrane);
  std::printf("G-leak: %.4f nS (cell %.4f nS)\n", s.GLeak * 1e9, truth * 1e9);
  EXPECT_NEAR(s.GLeak, truth, 0.03 * truth);
  EXPECT_NEAR(s.VHold, -0.06, 1e-9);

  // a leak the 10 nS criterion never reaches twice: FALSE, 19 and the old G-leak back
  Restart();
  p.rSeal = 2e6;  // 500 nS: more than the G-leak DAC's 200 nS in the medium range
  UseCell(p);
  Q9Panel::SetGLeak(1e-9);
  double old = s.GLeak;
  EXPECT_FALSE(Q9Auto::GLeak());
  EXPECT_EQ(Q9Error::Error, Q9Auto::kNoConvergence);
  EXPECT_EQ(s.GLeak, old);
}

TEST_F(Q9AutoCellTest, RsCompensationStopsBeforeTheResponseRings) {
  for (double ra : {3e6, 6e6, 12e6}) {
    UseCell(WholeCell(20e-12, ra));
    ASSERT_TRUE(CSlowTracked(2));
    Q9Panel::SetMux(5);
    const uint8_t cslowRange = s.CSlowRange;
    EXPECT_TRUE(Q9Auto::RsComp(0.02, 0.02)) << ra;
    std::printf("Rs compensation of %.0f MOhm: %.0f %%\n", ra * 1e-6, 100 * s.RsFraction);
    EXPECT_GT(s.RsFraction, 0.4);
    EXPECT_LE(s.RsFraction, 0.95);
    EXPECT_EQ(s.MuxChannel, 5);
    EXPECT_EQ(s.CSlowRange, cslowRange);
    // one step further the response rings: the undershoot passes the threshold
    double found = s.RsFraction;
    Q9Panel::SetRsComp(found + 0.02 + 0.02);
    bool crossing = false;
    Q9Panel::SetCSlowRange(0);
    Q9Panel::SetMux(14);
    ASSERT_TRUE(Q9Auto::MeasureRsComp(0.02, 1e30, crossing));
    EXPECT_TRUE(crossing || found + 0.04 > 0.95);
    Restart();
  }
}

TEST_F(Q9AutoCellTest, RsCompensationRefusesCurrentClamp) {
  UseCell(WholeCell(20e-12, 5e6));
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  double fraction = s.RsFraction;
  EXPECT_FALSE(Q9Auto::RsComp(0.02, 0.02));
  EXPECT_EQ(s.RsFraction, fraction);
}

}  // namespace

