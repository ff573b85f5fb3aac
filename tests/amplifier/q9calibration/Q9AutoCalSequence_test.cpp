// The calibration sequence on the board model with off-nominal true
// constants: what it recovers, the head-stage check, the external gain
// factors and the extended stimulus range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardTruth.h"
#include "tests/amplifier/q9calibration/Filter1Chirp.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "ui/windows/Alert.h"

namespace {


class Q9AutoCalSequenceTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    // whole calibration runs, with the HF compensation's several hundred
    // acquisitions: the clock moves 10 ms per poll of the count
    sim.SetVirtualClock(1, 1e-2);
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    Q9AutoCal::Error = false;
    TestIO::ErrorText[0] = 0;
    UseVirtualClock();
    Alert::ClearQuestions();
    Alert::ClearMessages();
    Strings::Assign(Q9Base::Title, "EPC10Plus");
    // the calibration runs in tester mode, as the menu command starts it
    savedTesterMode_ = Q9Base::TesterMode;
    Q9Base::TesterMode = true;
  }
  void TearDown() override {
    Q9Base::TesterMode = savedTesterMode_;
    Alert::QueueAnswers({});
    ReleaseVirtualClock();
    Q9BoardFixture::TearDown();
  }
  // The latched board's current and voltage monitors answer on the
  // interface's I-mon and V-mon inputs.
  void WireMonitors() {
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.imonInput = Q9Types::State.ImonAdc;
    w.vmonInput = Q9Types::State.VmonAdc;
    BoardSim::Configure(w);
    BoardSim::Attach();
  }
  bool HeadstageAsked() const {
    for (const Alert::Question& q : Alert::Questions())
      if (q.text.find("connected to the head stage") != std::string::npos) return true;
    return false;
  }
  bool savedTesterMode_ = false;
};

TEST_F(Q9AutoCalSequenceTest, RecoversTheBoardsTrueConstants) {
  WireMonitors();
  BoardTruth::Truth t = BoardTruth::Offset(0x155, 0.08, 23);
  // (filter 1's setting 2, the HF measurement's, as wide as setting 0, its
  // output filter too: the HF fit's model has no filter 1, whose 14 kHz
  // overshoot at the first compressed points it would take into the fast
  // tails, about 20 to 30 % long; see Q9CalHF_test)
  t.f1Bandwidth[2] = t.f1Bandwidth[0];
  BoardTruth::Apply(0, 0, t);
  BoardSim::Of(0, 0).outFilterFc[1] = BoardSim::Of(0, 0).outFilterFc[0];
  Q9Protocol::Q9HFCalResults hf{};
  ASSERT_TRUE(Q9AutoCal::CalibAll_NoVrefX2(hf)) << TestIO::ErrorText;
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  struct Row {
    const char* name;
    double found, truth, tolerance;  // relative (gains) or absolute (DAC units)
    bool relative;
  };
  const Row rows[] = {
      {"mux gain", c.TestAdcGain, t.muxGain, 0.02, true},
      {"mux offset [units]", static_cast<double>(c.MuxAdcOffset), t.muxOffset * 3200, 2, false},
      {"stimulus DAC gain", c.StimDacScale, t.stimDacGain, 0.02, true},
      {"kGLeak", c.GLeakFactor, t.gLeak, 0.02, true},
      {"G-leak x10", c.GLeakTable.Gains[1], t.gLeakX10, 0.02, true},
      {"VC stimulus zero", static_cast<double>(c.StimDacOffsetVC), t.vcStimZero, 2, false},
      // the Vp-offset zero the search finds also cancels the probe offset
      {"Vp-offset zero", c.VpOffsetZero, t.vpOffsetZero - t.probeOffset * t.vpOffsetScale, 2, false},
      {"Vp-offset scale", c.VpOffsetScale, t.vpOffsetScale, 0.02, true},
      {"stimulus scaler zero", c.StimScaleOffset, t.stimScaleZero, 2, false},
      {"stimulus scaler constant", c.StimScaleFactor, t.stimScaleK, 0.02, true},
      {"probe offset, low range", static_cast<double>(c.Ranges[0].ProbeOffsetDac), t.probeOffsetDacZero, 2, false},
      {"probe offset, high range", static_cast<double>(c.Ranges[2].ProbeOffsetDac), t.probeOffsetDacZero, 2, false},
      {"kGSeries", c.GSeriesFactor, t.gSeries, 0.02, true},
      {"G-series factor 0", c.GSeriesTable.Gains[0], t.gSeriesFactors[0], 0.02, true},
      {"G-series factor 3", c.GSeriesTable.Gains[3], t.gSeriesFactors[3], 0.02, true},
      {"kRs", c.RsFactor, t.rsComp, 0.02, true},
      {"Rs range factor", c.RsTable.Gains[1], t.rsRangeFactor, 0.02, true},
      {"kRsFraction", c.RsFractionFactor, t.rsFraction, 0.02, true},
      // (setting 0's -3 dB lies above half the 5 us chirp's sampling rate:
      // what the chirp reads of it)
      {"filter 1, setting 0", c.Filter1Bandwidths[0],
       Filter1ChirpMinus3dB(BoardSim::Of(0, 0), 0, 5e-6, BoardSim::WiringOf().timing), 0.03, true},
      {"filter 1, setting 3", c.Filter1Bandwidths[3], t.f1Bandwidth[3], 0.03, true},
      {"filter 2, section 1", c.Filter2[1].Part1Factor, t.f2Section1, 0.03, true},
      {"filter 2, section 2", c.Filter2[1].Part2Factor, t.f2Section2, 0.03, true},
      {"filter-2 offset", static_cast<double>(c.Filter2OffsetDac), t.f2OffsetImon, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(r.found, r.truth, r.relative ? std::fabs(r.truth) * r.tolerance : r.tolerance);
  }
  // nominal values differ from the truth by more than the tolerances
  EXPECT_GT(std::fabs(t.gLeak - 409.6), 409.6 * 0.05);
  EXPECT_GT(std::fabs(t.vcStimZero), 20);
  // the HF compensation of the medium and high range within the default
  // limits, each decoded time constant within 10 % of the board's pole
  for (int32_t r = 1; r <= 2; ++r) {
    SCOPED_TRACE(r);
    EXPECT_GT(hf.range[r].PeakDev, 0);
    EXPECT_LE(hf.range[r].PeakDev, r == 1 ? 0.02 : 0.025);
    const double poles[3] = {t.hfMainTau[r], t.hfFastTau[r], t.hfSlowTau[r]};
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(hf.range[r].HFValues[2 * k + 1], poles[k], 0.1 * poles[k]) << k;
  }
  EXPECT_EQ(std::string(c.ScaleId), "EPC10Plus/0/0");
  EXPECT_FALSE(HeadstageAsked());
  EXPECT_EQ(c.CalibrationDate[2], '-');
}

// The shielded probe's noise on the current monitor as the C-fast table's
// generation measures it (filter 2 at 25 kHz, medium range, filter 1 at
// 10 kHz, output gain index 3). On a board with installed truth the
// probe's currents pass the HF compensation, so a flat response reads the
// same noise however the HF and gain-trim DACs share the gain: the board's
// own HF poles at its flat DAC values (a gain trim of about a quarter of
// the nominal one) read what a probe without HF poles reads at the nominal
// gain trim with the direct path alone, well inside the table's limits.
TEST_F(Q9AutoCalSequenceTest, ShieldedProbeNoiseOnTheCurrentMonitorFollowsTheHFCompensation) {
  WireMonitors();
  BoardTruth::Apply(0, 0, BoardTruth::Offset(0x155, 0.08, 23));
  BoardSim::Board& b = BoardSim::Of(0, 0);
  b.probe.white[1] = 2e-14;
  const HfSim::Range poles = b.hf.range[1];
  const HfSim::Dacs best = HfSim::Best(b.hf, 1);
  struct Case {
    const char* name;
    bool withoutPoles;
    double hfComp, gainTrim, aFast, tFast, aSlow, tSlow;
    uint16_t rangeBits, switches;
  };
  const Case cases[] = {
      {"no HF poles, direct path at the nominal gain trim", true, 619 * 2048 / (4095 * poles.level), 619, 128, 255,
       128, 255, 0, 0},
      {"the board's HF poles at its flat DAC values", false, best.hfComp, best.gainTrim, best.aFast, best.tFast,
       best.aSlow, best.tSlow, best.rangeBits, best.switches},
  };
  double noise[2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    b.hf.range[1] = c.withoutPoles ? HfSim::Range{poles.level, 1e-9, 0, 1e-6, 0, 1e-6} : poles;
    Q9Scale::LoadDefaults();
    Q9Scale::Q9RangeCalibration& r = Q9Scale::Scale.Ranges[1];
    auto dac = [](double v) { return static_cast<uint16_t>(std::lround(v)); };
    r.HFCompDac = dac(c.hfComp);
    r.GainTrimDac = dac(c.gainTrim);
    r.TFastDac1 = dac(c.aFast);
    r.TFastDac2 = dac(c.tFast);
    r.TSlowDac1 = dac(c.aSlow);
    r.TSlowDac2 = dac(c.tSlow);
    r.TRangeSwitches = c.rangeBits;
    r.HFCompSwitches = c.switches;
    Q9Panel::SetF2Source(0);  // the output amplifier
    Q9Panel::SetF2Frequency(25000);
    Q9Panel::SetF2Response(1);
    Q9Panel::SetRange(1);
    Q9Panel::SetFilter1(2);
    Q9Panel::SetGain(3);
    Play();
    KdrlBoards::Wait(1.0);
    noise[i] = Q9Auto::MeasureNoise();
    EXPECT_GT(noise[i], 4.5e-12 / 9);
    EXPECT_LT(noise[i], 4.5e-12 / 2);
  }
  EXPECT_LT(best.gainTrim, 619 / 2.5);
  EXPECT_NEAR(noise[1], noise[0], 0.15 * noise[0]);
}

// The series-conductance, Rs and filter steps on boards whose constants
// depart from the nominal ones both ways.
TEST_F(Q9AutoCalSequenceTest, SeriesRsAndFilterStepsRecoverTheTruth) {
  WireMonitors();
  for (uint32_t seed : {0x3Cu, 0x1C7u, 0x2B1u, 0x5u}) {
    SCOPED_TRACE(seed);
    const BoardTruth::Truth t = BoardTruth::Offset(seed, 0.08, 30);
    BoardTruth::Apply(0, 0, t);
    // every other board has the extended stimulus range, and with it a
    // filter-2 offset of its own for the voltage monitor
    const bool extended = (seed & 1) != 0;
    if (extended) Q9Base::HardwareVersion |= 0x4000;
    else Q9Base::HardwareVersion &= ~0x4000;
    Q9Scale::LoadDefaults();
    ASSERT_TRUE(Q9AutoCal::InitialSetup()) << TestIO::ErrorText;
    // the C-slow step comes first in the sequence: the G-series constant is
    // measured against the C-slow constant it found
    Q9Scale::Scale.CSlowFactor = t.cSlow;
    Q9AutoCal::GSeries();
    Q9AutoCal::RsComp();
    Q9AutoCal::RsFraction();
    EXPECT_EQ(Q9AutoCal::F1Bandwidth(), 3);
    Q9AutoCal::Filter2();
    EXPECT_FALSE(Q9AutoCal::Error) << TestIO::ErrorText;
    const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
    struct Row {
      const char* name;
      double found, truth, tolerance;  // relative, or absolute (DAC units) when below 1
    };
    const Row rows[] = {
        {"kGSeries", c.GSeriesFactor, t.gSeries, 0.02},
        {"G-series factor 0", c.GSeriesTable.Gains[0], t.gSeriesFactors[0], 0.02},
        {"G-series factor 1", c.GSeriesTable.Gains[1], 1.0, 1e-12},
        {"G-series factor 2", c.GSeriesTable.Gains[2], t.gSeriesFactors[2], 0.02},
        {"G-series factor 3", c.GSeriesTable.Gains[3], t.gSeriesFactors[3], 0.02},
        {"kRs", c.RsFactor, t.rsComp, 0.02},
        {"Rs range factor", c.RsTable.Gains[1], t.rsRangeFactor, 0.02},
        {"kRsFraction", c.RsFractionFactor, t.rsFraction, 0.02},
        {"filter 1, setting 0", c.Filter1Bandwidths[0],
         Filter1ChirpMinus3dB(BoardSim::Of(0, 0), 0, 5e-6, BoardSim::WiringOf().timing), 0.03},
        {"filter 1, setting 1", c.Filter1Bandwidths[1], t.f1Bandwidth[1], 0.03},
        {"filter 1, setting 2", c.Filter1Bandwidths[2], t.f1Bandwidth[2], 0.03},
        {"filter 1, setting 3", c.Filter1Bandwidths[3], t.f1Bandwidth[3], 0.03},
        {"filter 2, section 1", c.Filter2[1].Part1Factor, t.f2Section1, 0.03},
        {"filter 2, section 2", c.Filter2[1].Part2Factor, t.f2Section2, 0.03},
        {"filter 2, section 1 Bessel", c.Filter2[0].Part1Factor, 1.417 * t.f2Section1, 0.03},
        {"filter 2, section 2 Bessel", c.Filter2[0].Part2Factor, 1.589 * t.f2Section2, 0.03},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      EXPECT_NEAR(r.found, r.truth, std::fabs(r.truth) * r.tolerance);
    }
    EXPECT_NEAR(c.Filter2OffsetDac, t.f2OffsetImon, 2);
    if (extended) EXPECT_NEAR(c.Filter2OffsetDac2, t.f2OffsetVmon, 2);
    else EXPECT_EQ(c.Filter2OffsetDac2, c.Filter2OffsetDac);
    EXPECT_EQ(c.Filter2Kind, 2);
    EXPECT_TRUE(c.Filter2[1].HighQ);
    EXPECT_FALSE(c.Filter2[0].HighQ);
    // the truth is far enough from the nominal values to tell
    EXPECT_GT(std::fabs(t.gSeries / 0.41 - 1), 0.05);
    EXPECT_GT(std::fabs(t.rsComp / 20500 - 1), 0.05);
    EXPECT_GT(std::fabs(t.rsFraction / 171.85 - 1), 0.05);
    EXPECT_GT(std::fabs(t.f2Section1 / 0.01 - 1), 0.05);
  }
  Q9Base::HardwareVersion &= ~0x4000;
}

// The Rs step reports a range-switch factor outside its plausible range,
// which holds the nominal factor 10.
TEST_F(Q9AutoCalSequenceTest, RsRangeFactorOutsideItsPlausibleRangeIsReported) {
  WireMonitors();
  struct Case {
    double factor;
    bool reported;
  };
  const Case cases[] = {{10, false}, {3.5, false}, {14, false}, {2.5, true}, {16, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    BoardTruth::Truth t = BoardTruth::Nominal();
    t.rsRangeFactor = c.factor;
    BoardTruth::Apply(0, 0, t);
    Q9Scale::LoadDefaults();
    ASSERT_TRUE(Q9AutoCal::InitialSetup()) << TestIO::ErrorText;
    NotebookCapture::ClearLines();
    Q9AutoCal::RsComp();
    EXPECT_NEAR(Q9Scale::Scale.RsTable.Gains[1], c.factor, c.factor * 0.02);
    bool reported = false;
    for (const auto& l : NotebookCapture::Lines())
      reported = reported || l.text.find("RsLin.Factor[1] is out of range") != std::string::npos;
    EXPECT_EQ(reported, c.reported);
  }
}

// A path without gain where a step divides by its gain: the step fails
// under the first-fault rule and the record keeps its nominal value.
TEST_F(Q9AutoCalSequenceTest, ZeroGainsFailTheirStepAndKeepTheNominalValue) {
  struct Case {
    const char* name;
    void (*arrange)();
    void (*step)();
    const char* error;
    double Q9Scale::Q9ScaleRecord::*field;
  };
  const Case cases[] = {
      {"Rs path without gain (f = 0)", [] { BoardSim::Of(0, 0).rsGain = 0; }, &Q9AutoCal::RsComp,
       "kRs could not be assigned.", &Q9Scale::Q9ScaleRecord::RsFactor},
      {"V-mon x100 without gain (g1 = 0)",
       [] {
         BoardTruth::Edit(0, 0).vmonX100Factor = INFINITY;
         Q9Base::HardwareVersion |= 512;
       },
       [] { Q9AutoCal::VmonGainAndOffset(); }, "Vmon x100 gain is zero.", &Q9Scale::Q9ScaleRecord::VmonX100Factor},
      {"C-slow constant not finite", [] { Q9Scale::Scale.CSlowFactor = INFINITY; }, &Q9AutoCal::GSeries,
       "kGSeries could not be estimated.", &Q9Scale::Q9ScaleRecord::GSeriesFactor},
  };
  BoardSim::Wiring w = BoardSim::WiringOf();
  w.vmonInput = Q9Types::State.VmonAdc;
  BoardSim::Configure(w);
  BoardSim::Attach();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BoardSim::Of(0, 0) = BoardSim::Healthy(1);
    BoardSim::Of(0, 0).noise = 0;  // an exact zero
    BoardTruth::Apply(0, 0, BoardTruth::Nominal());
    Q9Scale::LoadDefaults();
    const double nominal = Q9Scale::Scale.*k.field;
    ASSERT_TRUE(Q9AutoCal::InitialSetup()) << TestIO::ErrorText;
    k.arrange();
    k.step();
    EXPECT_TRUE(Q9AutoCal::Error);
    EXPECT_STREQ(TestIO::ErrorText, k.error);
    EXPECT_EQ(Q9Scale::Scale.*k.field, nominal);
    Q9Base::HardwareVersion &= ~512;
  }
}

// The first step's gains out of their limits: the failure's text names
// the wrong gain (in the extended range the stimulus gain's limits are five
// times as large); the measured value stands in the report line.
TEST_F(Q9AutoCalSequenceTest, InitialSetupNamesTheWrongGain) {
  struct Case {
    const char* name;
    double muxGain, stimDacGain;
    bool extended;
    const char* error;
  };
  const Case cases[] = {
      {"stimulus DAC disconnected", 1.0, 0.0, false,
       "Error in InitialSetup: StimDac to Vref gain is wrong"},
      {"stimulus DAC gain 0.13, extended range", 1.0, 0.13, true,
       "Error in InitialSetup: StimDac to Vref gain is wrong"},
      {"mux gain 1.15", 1.15, 0.1, false,
       "Error in InitialSetup: StimDac to Mux gain is wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSim::Of(0, 0) = BoardSim::Healthy(1);
    BoardSim::Of(0, 0).noise = 0;
    BoardTruth::Truth t = BoardTruth::Nominal();
    t.muxGain = c.muxGain;
    t.stimDacGain = c.stimDacGain;
    BoardTruth::Apply(0, 0, t);
    Q9Base::ForceVrefX2 = c.extended;
    TestIO::ErrorText[0] = 0;
    EXPECT_FALSE(Q9AutoCal::InitialSetup());
    Q9Base::ForceVrefX2 = false;
    EXPECT_STREQ(TestIO::ErrorText, c.error);
  }
}

// A board with the reference gain trim has filter-1 settings 0..2 only:
// the fourth bandwidth keeps its value.
TEST_F(Q9AutoCalSequenceTest, ReferenceGainTrimBoardMeasuresThreeFilter1Settings) {
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  Q9Base::BoardVersion = 'Y';
  Q9Types::State.BoardVersion = 'Y';
  Q9Scale::Scale.Filter1Bandwidths[3] = 777;
  NotebookCapture::ClearLines();
  EXPECT_EQ(Q9AutoCal::F1Bandwidth(), 2);
  EXPECT_EQ(Q9Scale::Scale.Filter1Bandwidths[3], 777);
  int32_t written = 0;  // the bandwidth lines: one per setting measured
  for (const auto& l : NotebookCapture::Lines()) written += l.text.find('.') != std::string::npos ? 1 : 0;
  EXPECT_EQ(written, 3);
}

// The fall-backs of the series and Rs steps: what they keep, what they
// still write, and whether the run fails.
TEST_F(Q9AutoCalSequenceTest, SeriesAndRsStepsFallBack) {
  struct Case {
    const char* name;
    void (*arrange)(BoardTruth::Truth&, BoardSim::Board&);
    void (*step)();
    const char* fault;  // nullptr: the run does not fail
    const char* report;
    void (*check)(const Q9Scale::Q9ScaleRecord& nominal, const BoardTruth::Truth& t);
  };
  const Case cases[] = {
      {"no C-slow signal: both time constants of each pair fail",
       [](BoardTruth::Truth&, BoardSim::Board& b) {
         b.deadMuxChannel = 3;
         b.noise = 0;  // a flat line: no time constant at all
       },
       &Q9AutoCal::GSeries,
       "Error measuring tau in LoadGSeriesLin.", "GSeriesLin not monotonic at index  3",
       [](const Q9Scale::Q9ScaleRecord& nominal, const BoardTruth::Truth&) {
         const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
         EXPECT_EQ(c.GSeriesFactor, nominal.GSeriesFactor);
         EXPECT_NEAR(c.GSeriesTable.Gains[0], 1e4, 1e-6);  // 1 / 1e-4
         EXPECT_NEAR(c.GSeriesTable.Gains[1], 1.0, 1e-12);
         EXPECT_NEAR(c.GSeriesTable.Gains[3], 1e-8, 1e-20);
       }},
      {"current-monitor gain of 0.15", [](BoardTruth::Truth&, BoardSim::Board& b) { b.hfGain[0] = 0.15; },
       &Q9AutoCal::RsComp, nullptr, "kRs could not be assigned; IMonGain=",
       [](const Q9Scale::Q9ScaleRecord& nominal, const BoardTruth::Truth&) {
         EXPECT_EQ(Q9Scale::Scale.RsFactor, nominal.RsFactor);
         // still written: the Rs path's gain (0.15 x 0.2) is too small for a factor
         EXPECT_EQ(Q9Scale::Scale.RsTable.Gains[1], 0.001);
       }},
      {"C-slow time constant of 1.4 ms", [](BoardTruth::Truth& t, BoardSim::Board&) { t.gSeries = 0.21; },
       &Q9AutoCal::RsFraction, nullptr, "C-Slow time constant out of range.  Should be 3 ms; is",
       [](const Q9Scale::Q9ScaleRecord& nominal, const BoardTruth::Truth&) {
         EXPECT_EQ(Q9Scale::Scale.RsFractionFactor, nominal.RsFractionFactor);
         EXPECT_EQ(Q9Types::State.CSlowRange, 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BoardSim::Of(0, 0) = BoardSim::Healthy(1);
    BoardTruth::Truth t = BoardTruth::Nominal();
    k.arrange(t, BoardSim::Of(0, 0));
    BoardTruth::Apply(0, 0, t);
    Q9Scale::LoadDefaults();
    const Q9Scale::Q9ScaleRecord nominal = Q9Scale::Scale;
    ASSERT_TRUE(Q9AutoCal::InitialSetup()) << TestIO::ErrorText;
    NotebookCapture::ClearLines();
    k.step();
    EXPECT_EQ(Q9AutoCal::Error, k.fault != nullptr);
    if (k.fault != nullptr) {
      EXPECT_STREQ(TestIO::ErrorText, k.fault);
    }
    bool reported = false;
    for (const auto& l : NotebookCapture::Lines()) reported = reported || l.text.find(k.report) != std::string::npos;
    EXPECT_TRUE(reported) << k.report;
    k.check(nominal, t);
  }
}

// The headstage kind from the gains through its feedback resistors (the
// board model's mux 15 at gain-trim DAC 3000): in range gives 7, a gain
// below 0.1 gives 0.
TEST_F(Q9AutoCalSequenceTest, ProbeTypeFromTheFeedbackGains) {
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  struct Case {
    double hfGain;  // of the HF switch setting 0
    int32_t kind;
  };
  for (const Case& c : {Case{0.5, 7}, Case{0.03, 0}}) {
    SCOPED_TRACE(c.hfGain);
    BoardSim::Of(0, 0).hfGain[0] = c.hfGain;
    EXPECT_EQ(Q9AutoCal::QORProbeType(), c.kind);
  }
}

TEST_F(Q9AutoCalSequenceTest, CurrentClampOffsetsPerGainOnATrueCCBoard) {
  const BoardTruth::Truth t = BoardTruth::Offset(0x2A5A, 0.05, 40);
  BoardTruth::Apply(0, 0, t);
  BoardSim::Of(0, 0).cc.generation = CCSim::Generation::kTrue;
  // the true CC amplifier with CC gains 0..3
  Q9Base::HardwareVersion |= 0x100 | 0x10 | 0x20 | 0x80;
  Q9Panel::FillDerivedFields(Q9Types::State);
  ASSERT_TRUE(Q9AutoCal::InitialSetup());
  ASSERT_TRUE(Q9AutoCal::CCStimOffsets());
  for (int32_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_GT(std::fabs(t.ccOffsetZeros[g] - 2048), 30);
    EXPECT_NEAR(Q9Scale::Scale.CCOffsetDacs[g], t.ccOffsetZeros[g], 2);
  }
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kVoltageClamp);
  // a board with the old CC amplifier gets its old-style offsets instead
  BoardSim::Of(0, 0).cc.generation = CCSim::Generation::kOld;
  Q9Base::HardwareVersion &= ~0x100;
  Q9Panel::FillDerivedFields(Q9Types::State);
  Q9Scale::Scale.CCOffsetDacs[1] = 1234;
  EXPECT_TRUE(Q9AutoCal::CCStimOffsets());
  EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[1], 1234);
  EXPECT_NEAR(Q9Scale::Scale.StimDacOffsetsCC[0], t.oldCCStimZero, 2);
  EXPECT_NEAR(Q9Scale::Scale.StimDacOffsetsCC[1], t.oldCCStimZero, 2);
}

TEST_F(Q9AutoCalSequenceTest, LoadedHeadstageIsAskedAboutUntilAbort) {
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  BoardTruth::Edit(0, 0).headstageLoaded = true;
  Protocol::TestErrors = 4;
  Alert::QueueAnswers({3, 3, 2});  // Retry, Retry, Abort
  Q9Protocol::Q9HFCalResults hf{};
  EXPECT_FALSE(Q9AutoCal::CalibAll_NoVrefX2(hf));
  int32_t asked = 0;
  for (const Alert::Question& q : Alert::Questions())
    if (q.text.find("connected to the head stage") != std::string::npos) {
      ++asked;
      EXPECT_EQ(q.buttons[1], "Abort");
      EXPECT_EQ(q.buttons[2], "Retry");
      EXPECT_EQ(q.defaultAnswer, 3);
    }
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Protocol::TestErrors, 4);
}

// An unattended run (nobody to answer): the question's default, Retry, would
// measure the loaded head stage for ever; the run ends as with Abort.
TEST_F(Q9AutoCalSequenceTest, WithNobodyToAnswerALoadedHeadstageEndsTheRun) {
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  BoardTruth::Edit(0, 0).headstageLoaded = true;
  Protocol::TestErrors = 4;
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  Q9Protocol::Q9HFCalResults hf{};
  const bool calibrated = Q9AutoCal::CalibAll_NoVrefX2(hf);
  Alert::Unattended = unattended;
  EXPECT_FALSE(calibrated);
  int32_t asked = 0;
  for (const Alert::Question& q : Alert::Questions())
    asked += q.text.find("connected to the head stage") != std::string::npos ? 1 : 0;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Protocol::TestErrors, 4);
}

TEST_F(Q9AutoCalSequenceTest, ExternalFactorsAreOfferedResetOrKept) {
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  struct Case {
    double factors[3];
    int32_t answer;  // 0: no question expected
    double after[3];
    const char* listed;
  };
  const Case cases[] = {
      {{1.0, 1.0, 1.0}, 0, {1.0, 1.0, 1.0}, ""},
      {{1.0, 1.25, 1.0}, 0, {1.0, 1.0, 1.0}, ""},
      {{0.9, 1.0, 1.1}, 2, {0.9, 1.0, 1.1}, "( 0.900, 1.000, 1.100) ?"},  // Yes
      {{0.8, 1.0, 1.2}, 3, {1.0, 1.0, 1.0}, "( 0.800, 1.000, 1.200) ?"},  // No
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.factors[1]);
    Q9Scale::LoadDefaults();
    std::copy(k.factors, k.factors + 3, Q9Scale::Scale.ExtGainCorrections);
    Alert::ClearQuestions();
    if (k.answer != 0) Alert::QueueAnswers({k.answer});
    const uint16_t trim1 = Q9Scale::Scale.Ranges[1].GainTrimDac;
    ASSERT_TRUE(Q9AutoCal::DoCalibrateNoHF(true)) << TestIO::ErrorText;
    bool asked = false;
    for (const Alert::Question& q : Alert::Questions())
      if (q.text.find("External Gain Correction Factors") != std::string::npos) {
        asked = true;
        EXPECT_NE(q.text.find(k.listed), std::string::npos) << q.text;
      }
    EXPECT_EQ(asked, k.answer != 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(Q9Scale::Scale.ExtGainCorrections[i], k.after[i]);
    // the gain-trim DAC is divided by the kept factor
    EXPECT_EQ(Q9Scale::Scale.Ranges[1].GainTrimDac, static_cast<uint16_t>(std::nearbyint(trim1 / k.after[1])));
  }
}

TEST_F(Q9AutoCalSequenceTest, FixGainKeepsTheDacInsideItsRange) {
  struct Case {
    uint16_t dac;
    double factor;
    uint16_t after;
  };
  const Case cases[] = {{619, 1.0, 619}, {1000, 0.8, 1250}, {4094, 0.999, 4094}, {1, 1.2, 1}, {3000, 1.2, 2500}};
  for (const Case& k : cases) {
    Q9Scale::Scale.Ranges[2].GainTrimDac = k.dac;
    Q9Scale::Scale.ExtGainCorrections[2] = k.factor;
    Q9AutoCal::FixGain(2);
    EXPECT_EQ(Q9Scale::Scale.Ranges[2].GainTrimDac, k.after) << k.dac << " / " << k.factor;
  }
  Q9Scale::Scale.ExtGainCorrections[0] = std::nan("");
  EXPECT_TRUE(Q9AutoCal::WrongFactor(0));
}

TEST_F(Q9AutoCalSequenceTest, TagNamesBoardSelectorAndRangeWithinFifteenCharacters) {
  Q9Base::ActiveBoard = 2;
  Q9Types::State.Selector = 3;
  Q9AutoCal::SetATag("");
  EXPECT_EQ(std::string(Q9Scale::Scale.ScaleId), "EPC10Plus/2/3");
  Q9Base::ForceVrefX2 = true;
  Q9AutoCal::SetATag("x");
  EXPECT_EQ(std::string(Q9Scale::Scale.ScaleId), "EPC10Plus/2/3/E");
  Q9Base::ForceVrefX2 = false;
}

TEST_F(Q9AutoCalSequenceTest, ExtendedRangeRunsOnlyWithTheOption) {
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  Q9Types::State.HasVrefX2 = false;
  Q9Scale::LoadDefaults();
  Q9Scale::Scale.StimDacScale = 0.5;
  EXPECT_TRUE(Q9AutoCal::Calib_VrefX2());
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.StimDacScale, 0.5);
  EXPECT_FALSE(Q9Scale::Scale.VrefX2Calibrated);
}

}  // namespace
