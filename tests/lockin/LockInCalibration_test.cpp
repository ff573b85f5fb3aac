// Series validation, the model-9/10 checks and calculated calibration, and
// the measured calibration: its command, its run and its report.
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "tests/lockin/LockInTestSupport.h"

namespace {

// Copies out only the text of each captured notebook line, so a test can compare a whole report
// with one expected list. The capture accumulates, so tests that compare the complete list clear
// it just before the call they examine.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  return lines;
}
// Matches a fragment anywhere in a line, so a caller need not know the numbers or padding around
// it. It says nothing about the order of lines or how often the text occurs.
bool HasLine(const std::string& text) {
  for (const auto& l : Lines()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

class LockInValidationTest : public LockInTest {};

// Three situations in which ValidSeries accepts the series without judging a calibration: the mode
// is off, the channel plays no sine wave, or a calibration run is itself in progress.
// MeasuredValid starts out false so that the check after the second call can tell that the flag
// was left alone.
TEST_F(LockInValidationTest, NothingToCheck) {
  LockInCalc::CriticalParams.MeasuredValid = false;
  LockInCalc::LockInPtr->LMode = LockInCalc::ModeOff;
  EXPECT_TRUE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0));
  LockInCalc::LockInPtr->LMode = LockInCalc::ModeSineDC;
  chan_->SineWave = false;
  EXPECT_TRUE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0));
  EXPECT_FALSE(LockInCalc::CriticalParams.MeasuredValid) << "untouched";
  chan_->SineWave = true;
  // During a calibration run the stored measured calibration is about to be replaced, so the
  // series is accepted without being held against it.
  LockInCalc::CalibrationFlag = true;
  LockInCalc::LockInPtr->Calibration = LockInCalc::CalMeasured;
  EXPECT_TRUE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0));
  // The flag is a global of LockInCalc that outlives this test's series, so it is put back here.
  LockInCalc::CalibrationFlag = false;
}

TEST_F(LockInValidationTest, StimulusTraceNeedsManualAndQuarterCycles) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  chan_->LockInVChannel = 2;
  s.Calibration = LockInCalc::CalCalculated;
  // The sixth argument is the strict switch. Even with it off the combination is refused rather
  // than adapted, and the refusal also clears the channel's request, as the next line checks.
  EXPECT_FALSE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, false, 0));
  EXPECT_EQ(chan_->LockInVChannel, 0);
  EXPECT_EQ(Alert::Messages().back(), "\"Stimulus trace\" allowed only with manual calibration.");
  s.Calibration = LockInCalc::CalManual;
  for (const auto& [cycle, ok] : {std::pair{4e-3, true}, std::pair{4.02e-3, false}}) {
    // Set anew in each round because a refusal resets it to 0. At 10 us per sample, 4 ms gives 400
    // points, a multiple of 4; 4.02 ms gives 402, which leaves a remainder of 2 and is refused.
    chan_->LockInVChannel = 2;
    chan_->SineCycle = cycle;  // 400 and 402 points
    EXPECT_EQ(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0), ok) << cycle;
  }
  EXPECT_EQ(Alert::Messages().back(), "\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
}

// A measured calibration holds for one sine frequency only. When the series has another, the
// lenient check reports it, switches to the calculated calibration and accepts; the strict check
// reports it, leaves the setting as it was and refuses. In both cases the measured calibration is
// marked as not valid.
TEST_F(LockInValidationTest, SineFrequencyOfTheMeasuredCalibration) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  struct Case {
    const char* name;
    // Cycle in seconds stored with the measured calibration; the report shows its inverse, so 1e-3
    // appears as 1000 Hz. A cycle of 0 has no inverse and is printed as "none".
    double calibrated;
    bool strict, result;
    uint8_t calibrationAfter;
    std::vector<std::string> lines;
  } cases[] = {
      {"adapts", 1e-3, false, true, LockInCalc::CalCalculated,
       {"LockIn ERROR in Sine Frequency. ", "Selected Sine Frequency:    500 Hz", "Calibrated Sine Frequency: 1000 Hz",
        "Calculated Calibration is used!"}},
      {"refuses", 1e-3, true, false, LockInCalc::CalMeasured,
       {"LockIn ERROR in Sine Frequency. ", "Selected Sine Frequency:    500 Hz",
        "Calibrated Sine Frequency: 1000 Hz"}},
      // No calibration yet: its cycle is 0, which gives no frequency.
      {"never calibrated", 0.0, true, false, LockInCalc::CalMeasured,
       {"LockIn ERROR in Sine Frequency. ", "Selected Sine Frequency:    500 Hz", "Calibrated Sine Frequency: none Hz"}},
  };
  // Every case plays a 2 ms cycle, hence the 500 Hz in each expected report.
  chan_->SineCycle = 2e-3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored in each round, because the lenient case leaves the setting at Calculated and the
    // next case would otherwise start from there.
    s.Calibration = LockInCalc::CalMeasured;
    s.Cycle = c.calibrated;
    NotebookCapture::ClearLines();
    EXPECT_EQ(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, c.strict, 0), c.result);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(s.Calibration, c.calibrationAfter);
    EXPECT_FALSE(LockInCalc::CriticalParams.MeasuredValid);
  }
}

// The two validity flags depend on different things. The calculated calibration needs both the
// cycle and the number of points per cycle to match the series, while the piecewise-linear phase
// needs only the cycle. A changed interval therefore drops the first flag alone, and a changed
// cycle drops both.
TEST_F(LockInValidationTest, CalculatedCalibrationFollowsTheCycleAndInterval) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  LockInCalc::LockInCriticalParams& p = LockInCalc::CriticalParams;
  s.Calibration = LockInCalc::CalCalculated;
  p.CalCycle = kCycle;
  p.CalInterval = 2e-5;  // 50 points per cycle; the series has 100
  p.CalculatedValid = p.PLPhaseValid = true;
  EXPECT_TRUE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0));
  EXPECT_FALSE(p.CalculatedValid);
  EXPECT_TRUE(p.PLPhaseValid);
  // Cleared first, so that the 2 expected below can only come from the coming call, in which the
  // stored cycle of 2 ms disagrees with the 1 ms of the series.
  LockInCalc::PLPhaseComp = 0;
  p.CalInterval = kInterval;
  p.CalCycle = 2e-3;
  // The previous call cleared this flag, so it is raised again; PLPhaseValid survived that call
  // and is still true.
  p.CalculatedValid = true;
  EXPECT_TRUE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0));
  EXPECT_FALSE(p.CalculatedValid);
  EXPECT_FALSE(p.PLPhaseValid);
  EXPECT_EQ(LockInCalc::PLPhaseComp, 2);
  // A stored cycle of no whole number of samples (1.0049 ms, 100.49 at
  // 10 us) plays 100 samples: the calibration calculated for the 1 ms
  // played fits it, and the piecewise-linear phase stays.
  LockInCalc::PLPhaseComp = 0;
  chan_->SineCycle = 1.0049e-3;
  p.CalCycle = kCycle;
  p.CalculatedValid = p.PLPhaseValid = true;
  EXPECT_TRUE(LockInCalc::ValidSeries(seq_, chan_, chan_, nullptr, false, true, 0));
  EXPECT_TRUE(p.CalculatedValid);
  EXPECT_TRUE(p.PLPhaseValid);
  EXPECT_EQ(LockInCalc::PLPhaseComp, 0);
}

TEST_F(LockInValidationTest, NextStoredSegmentWithPoints) {
  AddSegment(seq_, chan_);
  AddSegment(seq_, chan_);  // five segments of 10 ms, 20 ms, 10 ms, 10 ms, 10 ms
  // Segment 4 lies between two stored ones, so the walk has to step over it instead of stopping
  // there.
  Seg(chan_, 4)->StoreKind = Stim::NotStored;
  Stim::StimSegmentRecord* segment = nullptr;
  int32_t index = 1, points = 0, first = 0;
  uint8_t cls = 0;
  seq_->DataStartSegment = 3;
  // The index goes in as the segment to start looking at and comes out as the one after the
  // segment found. Here it starts at 1, is moved up to DataStartSegment 3 and comes back as 4; the
  // 10 ms segment has 1000 points at 10 us.
  ASSERT_TRUE(LockInCalc::GetNextSegment(seq_, chan_, chan_, segment, 1, index, points, first, cls));
  EXPECT_EQ(segment, Seg(chan_, 3));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(points, 1000);
  ASSERT_TRUE(LockInCalc::GetNextSegment(seq_, chan_, chan_, segment, 1, index, points, first, cls));
  EXPECT_EQ(segment, Seg(chan_, 5)) << "segment 4 is not stored";
  EXPECT_FALSE(LockInCalc::GetNextSegment(seq_, chan_, chan_, segment, 1, index, points, first, cls));
  // The walk keeps its place in the index alone: set back to 5 after the end was reached, it finds
  // segment 5 again.
  index = 5;
  ASSERT_TRUE(LockInCalc::GetNextSegment(seq_, chan_, chan_, segment, 1, index, points, first, cls));
  EXPECT_EQ(segment, Seg(chan_, 5));
}

// ---- model-9/10 checks ----

class LockInQ9Test : public LockInTest {
 protected:
  // An amplifier state that passes the checks unchanged. Tests alter single fields of their own
  // copy, so a refusal can be traced to the field that was changed.
  static Q9Types::Q9StateRecord State() {
    Q9Types::Q9StateRecord q{};
    // Copies the six characters without a terminator; the record was zeroed just before. The sixth
    // character is the version digit, which a later test overwrites with '8'.
    std::memcpy(q.StateId, "QOR_v9", 6);
    q.AmplKind = Q9Types::kModel10;
    q.Mode = 1;
    q.ImonAdc = 0;
    q.MuxAdc = 2;
    // Chosen on the edge of a rounding step, since bandwidths are compared in whole hundreds of
    // Hz: 2950 is 29.5 hundreds and rounds to 30, as 3049 does, while 2949 rounds to 29 and counts
    // as different.
    q.ImonBandwidth = 2950;
    q.Filter2Frequency = 3000;
    q.CSlowRange = 1;
    q.MuxChannel = 5;
    q.BoardVersion = 'F';
    q.Filter2Kind = 2;
    return q;
  }
  // Stores the given state's settings as those the measured calibration was made with, so that
  // calibration and amplifier agree. It must run before a test changes the state, or the change
  // would be copied too and no difference would remain.
  void Calibrated(const Q9Types::Q9StateRecord& q, int32_t channel) {
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.ReadChannel = channel;
    s.Qor.F1 = static_cast<char>(q.Filter1);
    s.Qor.StimFiltOn = q.StimFilter;
    s.Qor.F2Resp = static_cast<char>(q.Filter2Response);
    s.Qor.F2Bandw = q.ImonBandwidth;
    LockInCalc::CriticalParams.MeasuredValid = true;
  }
};

TEST_F(LockInQ9Test, MeasuredCalibrationAgainstTheAmplifier) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalMeasured;
  struct Case {
    const char* name;
    int32_t channel;
    // Applied to the state after Calibrated has copied it, so it makes the amplifier differ from
    // the calibration in just these fields.
    void (*change)(Q9Types::Q9StateRecord&);
    bool valid;
    std::vector<std::string> lines;
  } cases[] = {
      // Imon2 is the filtered monitor (ImonAdc, AD 0), Imon1 the multiplexer (MuxAdc, AD 2).
      {"bandwidth 3049 is 30 hundreds too", 0, [](Q9Types::Q9StateRecord& q) { q.ImonBandwidth = 3049; }, true, {}},
      {"bandwidth 2949 on Imon2", 0, [](Q9Types::Q9StateRecord& q) { q.ImonBandwidth = 2949; }, false,
       {"LockIn ERROR in Filter 2 Bandwidth. ", "Selected Bandwidth:      2.9 kHz", "Calibrated Bandwidth:   3.0 kHz"}},
      {"bandwidth on Imon1", 2, [](Q9Types::Q9StateRecord& q) { q.ImonBandwidth = 2949; }, true, {}},
      {"filter-2 response on Imon1", 2, [](Q9Types::Q9StateRecord& q) { q.Filter2Response = 1; }, true, {}},
      {"filter 1 exempt on Imon2 with mux 11", 0,
       [](Q9Types::Q9StateRecord& q) {
         // Filter 1 and the stimulus filter both differ from the calibration here, yet the series
         // passes: with multiplexer channel 11, neither counts for an input read through Imon2.
         q.MuxChannel = 11;
         q.Filter1 = 2;
         q.StimFilter = true;
       },
       true, {}},
      {"filter 1 not exempt on Imon1 with mux 11", 2,
       [](Q9Types::Q9StateRecord& q) {
         // The same multiplexer channel read through Imon1 gives no exemption, so the changed
         // filter 1 is reported.
         q.MuxChannel = 11;
         q.Filter1 = 2;
       },
       false, {"LockIn ERROR in Filter 1 Setting. ", "Selected Setting:    Bessel 10 kHz",
               "Calibrated Setting: Bessel 100 kHz"}},
      {"stimulus filter", 2, [](Q9Types::Q9StateRecord& q) { q.StimFilter = true; }, false,
       {"LockIn ERROR in Stim Filter Time Constant. ", "Selected Time Constant:    20 \xB5s",
        "Calibrated Time Constant:  2 \xB5s"}},
      {"read channel", 2, [](Q9Types::Q9StateRecord&) {}, false,
       {"LockIn ERROR in Read Channel. ", "Selected Read Channel:    Imon1", "Calibrated Read Channel: Imon2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q9Types::Q9StateRecord q = State();
    // The read-channel case stores the calibration for AD 0 while the series reads AD 2; the other
    // cases use one channel for both. Building a std::string makes this a comparison of text, not
    // of pointers.
    Calibrated(q, c.name == std::string("read channel") ? 0 : c.channel);
    c.change(q);
    NotebookCapture::ClearLines();
    EXPECT_EQ(LockInQ9::ValidQ9Params(q, c.channel, true, true, 0), c.valid);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(s.Calibration, LockInCalc::CalMeasured) << "strict: no switch";
  }
}

// Leak compensation is checked even with a manual calibration, which has no stored amplifier
// settings to compare. The strict check refuses and keeps the mode; the lenient one accepts the
// series but switches the lock-in off and words its alert as advice.
TEST_F(LockInQ9Test, LeakCompensationRefusedOrWarned) {
  Q9Types::Q9StateRecord q = State();
  q.GLeak = 1e-9;
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalManual;
  EXPECT_FALSE(LockInQ9::ValidQ9Params(q, 0, true, true, 0));
  EXPECT_EQ(Alert::Messages().back(), "QOR Leak compensation cannot be used with the LockIn!");
  EXPECT_EQ(s.LMode, LockInCalc::ModeSineDC);
  EXPECT_TRUE(LockInQ9::ValidQ9Params(q, 0, true, false, 1));
  EXPECT_EQ(Alert::Messages().back(), "QOR Leak compensation should not be used with the LockIn!");
  EXPECT_EQ(s.LMode, LockInCalc::ModeOff);
}

// Rebuilds the calculated calibration term by term from the stage models and compares phase and
// attenuation with it. The setup keeps filter 2 out, so the remaining stages are filter 1, the
// first-order stages, the interface delay and the sampling.
TEST_F(LockInQ9Test, CalculatedCalibrationClosedForm) {
  Q9Types::Q9StateRecord q = State();
  q.InputFilterTau = 2e-6;  // stored interface timing
  q.OutputFilterTau = 3e-6;
  q.DacToAdcDelay = 1e-5;
  q.Range = 1;  // the medium gain range
  q.Gain = 4;   // the output gain within it (x20) plays no part
  // With a 1 ms cycle, 10 points per cycle make the sampling terms large enough to matter: a lag
  // of 180 / 10 = 18 degrees and a gain of sin(pi/10) / (pi/10), about 0.984.
  seq_->SampleInterval = 1e-4;  // 10 points per cycle
  chan_->AdcChannel = 5;        // neither monitor: no filter 2
  ASSERT_TRUE(LockInQ9::CalculatedCalibration(&q, seq_, chan_, chan_, parent_));
  const double f0 = 1000, w0 = 2 * std::numbers::pi * f0, n = 10, deg = 180 / std::numbers::pi;
  // Filter 1 Bessel 100 kHz, generation 1 (board F): the general model.
  const double phi1 = LockInCalc::GeneralPhase(10000, 7.2e-11, 1e-10, 0, f0);
  const double a1 = LockInCalc::GeneralAtt(10000, 7.2e-11, 1e-10, 0, f0);
  const double ts = 5e-7;
  // Gain of a first-order low-pass with time constant t at angular frequency w. The lag of the
  // same stage is atan(w t), which is how each one enters the phase sum.
  auto tc = [](double t, double w) { return 1 / std::sqrt(1 + t * t * w * w); };
  // Lags are subtracted from a full turn, and the delay between DAC and ADC is added: 1e-5 s at 1
  // kHz is 1 % of a cycle, or 3.6 degrees. The stage with time constant ts occurs twice, so its
  // lag is doubled here and its gain squared below.
  const double phase = 360 - phi1 - 180 / n - 2 * deg * std::atan(w0 * ts) - deg * std::atan(w0 * 3e-6) -
                       deg * std::atan(w0 * 2e-6) + deg * w0 * 1e-5 - 0.0008 * f0;
  const double att = a1 * tc(ts, w0) * tc(ts, w0) * tc(3e-6, w0) * tc(2e-6, w0) * std::sin(std::numbers::pi / n) /
                     (std::numbers::pi / n);
  EXPECT_NEAR(LockInCalc::CriticalParams.CalPhase, phase, 1e-9);
  EXPECT_NEAR(LockInCalc::CriticalParams.CalAttenuation, att, 1e-12);
  EXPECT_TRUE(LockInCalc::CriticalParams.CalculatedValid);
  // A version-8 state without channel counts keeps the points per cycle.
  q.StateId[5] = '8';
  // With these counts the points per cycle must stay at 10. A different number would change the
  // sin(pi/n) factor, and the attenuation would no longer equal the value from before.
  seq_->ActualDacChannels = 0;
  seq_->ActualAdcChannels = 2;
  ASSERT_TRUE(LockInQ9::CalculatedCalibration(&q, seq_, chan_, chan_, parent_));
  EXPECT_NEAR(LockInCalc::CriticalParams.CalAttenuation, att, 1e-12);
  // A state that is not of the model-9/10 line switches to Measured.
  q.Mode = 3;
  EXPECT_FALSE(LockInQ9::CalculatedCalibration(&q, seq_, chan_, chan_, parent_));
  EXPECT_EQ(LockInCalc::LockInPtr->Calibration, LockInCalc::CalMeasured);
}

// Filter 2 sits on the filtered monitor Imon2 (ImonAdc), not on the
// multiplexer's Imon1 (MuxAdc) nor on any other input.
TEST_F(LockInQ9Test, FilterTwoActsOnTheFilteredMonitorOnly) {
  Q9Types::Q9StateRecord q = State();  // ImonAdc 0, MuxAdc 2, Bessel at 3 kHz
  q.Filter2Response = 0;
  // Results come back through references because a gtest ASSERT needs a function returning void. A
  // failed ASSERT leaves only this lambda, and the outputs then keep the 0 they started with.
  auto calibrate = [&](int16_t channel, double& phase, double& att) {
    chan_->AdcChannel = channel;
    ASSERT_TRUE(LockInQ9::CalculatedCalibration(&q, seq_, chan_, chan_, parent_));
    phase = LockInCalc::CriticalParams.CalPhase;
    att = LockInCalc::CriticalParams.CalAttenuation;
  };
  double phaseImon2 = 0, attImon2 = 0, phaseImon1 = 0, attImon1 = 0, phaseOther = 0, attOther = 0;
  calibrate(0, phaseImon2, attImon2);
  calibrate(2, phaseImon1, attImon1);
  calibrate(5, phaseOther, attOther);
  // The 4-pole Bessel near a third of its corner, from its two sections,
  // each where its 8-bit DAC's whole code puts it (the calibration's codes
  // per Hz; the first filter-2 design's codes go with f + 5e-5 f^2).
  const Q9Scale::Q9Filter2Calibration& bessel = Q9Scale::Scale.Filter2[0];
  // The factor is a divisor further down, so a missing calibration stops the test here.
  ASSERT_GT(bessel.Part1Factor, 0);
  const bool quadratic = q.Filter2Kind <= 1;
  const double g = quadratic ? 3000.0 + 5e-5 * 3000.0 * 3000.0 : 3000.0;
  // Inverse of h = f + 5e-5 f^2. For example 3000 Hz gives h = 3450, and (sqrt(1 + 0.69) - 1) /
  // 1e-4 leads back to 3000.
  auto back = [&](double h) { return quadratic ? (std::sqrt(1 + 2e-4 * h) - 1) / 1e-4 : h; };
  // The DAC takes whole codes, so the section's real frequency is off the requested one. At
  // 0.01417 codes per Hz, 3000 Hz asks for 42.51; code 43 is set, which stands for about 3034.6
  // Hz.
  const double f1 = back(std::round(g * bessel.Part1Factor) / bessel.Part1Factor);
  const double f2 = back(std::round(g * bessel.Part2Factor) / bessel.Part2Factor);
  // If the codes happened to hit 3000 Hz exactly, a calibration that ignored the rounding would
  // pass as well, and the comparison would prove nothing.
  ASSERT_GT(std::fabs(f1 / 3000.0 - 1), 1e-3) << "a frequency the codes miss";
  // The 1 kHz sine relative to each section's own corner. Both ratios stay well below 1, so 1 - a
  // * a is positive and a plain arctangent gives the lag in the right quadrant.
  const double a = 1000.0 / f1 / 1.432, b = 1000.0 / f2 / 1.606, deg = 180 / std::numbers::pi;
  const double lag = deg * (std::atan(1.916 * a / (1 - a * a)) + std::atan(1.241 * b / (1 - b * b)));
  const double gain =
      1 / std::sqrt(((1 - a * a) * (1 - a * a) + 1.916 * a * 1.916 * a) * ((1 - b * b) * (1 - b * b) + 1.241 * b * 1.241 * b));
  // The two calibrations differ only in the input channel, so every other stage cancels in the
  // difference of phases and in the ratio of attenuations, and filter 2 is left alone.
  EXPECT_NEAR(phaseOther - phaseImon2, lag, 1e-9);
  EXPECT_NEAR(attImon2 / attOther, gain, 1e-12);
  EXPECT_NEAR(phaseImon1, phaseOther, 1e-12);
  EXPECT_NEAR(attImon1, attOther, 1e-15);
  // The alert names AD 0 "Imon2".
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalMeasured;
  // Input 5 is neither of the two monitors, so the report has no name for it and prints its
  // number.
  s.ReadChannel = 5;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(LockInQ9::ValidQ9Params(q, 0, true, true, 0));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"LockIn ERROR in Read Channel. ", "Selected Read Channel:    Imon2",
                                                "Calibrated Read Channel: AD-5"}));
}

// On a unit of two boards each board's filter 2 has a setting and a
// calibration of its own: the calculated calibration of an input on the
// second board's filtered monitor takes that board's section codes, whichever
// board is active (the window switches boards through the board store).
TEST_F(LockInQ9Test, AnInputOnAnotherBoardTakesThatBoardsFilterTwo) {
  // State and Scale are globals that the board switches below overwrite; these copies are written
  // back at the end.
  const Q9Types::Q9StateRecord savedState = Q9Types::State;
  const Q9Scale::Q9ScaleRecord savedScale = Q9Scale::Scale;
  // Board 1: Bessel at 3 kHz, the nominal calibration.
  Q9Types::State = State();
  Q9Types::State.BoardCount = 2;
  Q9Scale::LoadDefaults();
  // Board 2 as its own calibration file gives it: other DAC codes per Hz;
  // its filter 2 at 2 kHz, its filtered monitor on AD 4.
  constexpr double kPart1 = 0.0137, kPart2 = 0.0163, kCorner = 2000;
  // Boards count from 0, so 1 is the second board. The function fills in State and Scale while
  // that board is the active one. It captures nothing, which is why the values it uses are
  // constexpr.
  Q9Select::ActivateBoard(1, [] {
    // State() replaces the whole record, including the board number the switch has just set, so
    // the number is kept here and put back.
    const uint8_t board = Q9Types::State.Board;
    Q9Types::State = State();
    Q9Types::State.Board = board;
    Q9Types::State.BoardCount = 2;
    Q9Types::State.ImonAdc = 4;
    Q9Types::State.MuxAdc = 6;
    Q9Types::State.Filter2Frequency = kCorner;
    Q9Types::State.ImonBandwidth = kCorner;
    Q9Scale::LoadDefaults();
    // Comes after LoadDefaults, which would otherwise overwrite these codes with the nominal ones.
    Q9Scale::Scale.Filter2[0] = {false, kPart1, kPart2};
  });
  ASSERT_EQ(Q9Types::State.Board, 1);
  Q9Select::ActivateBoard(0, nullptr);
  ASSERT_EQ(Q9Types::State.Board, 0);
  ASSERT_EQ(Q9Scale::Scale.Filter2[0].Part1Factor, 0.01417) << "board 1's own calibration back";

  auto calibrate = [&](const Q9Types::Q9StateRecord& q, int16_t channel, double& phase, double& att) {
    chan_->AdcChannel = channel;
    ASSERT_TRUE(LockInQ9::CalculatedCalibration(&q, seq_, chan_, chan_, parent_));
    phase = LockInCalc::CriticalParams.CalPhase;
    att = LockInCalc::CriticalParams.CalAttenuation;
  };
  const Q9Types::Q9StateRecord* second = Q9Select::GetStateAdr(1);
  ASSERT_NE(second, nullptr);
  double phase = 0, att = 0, phaseOther = 0, attOther = 0;
  // Board 1 is active at this point, so Scale holds the wrong codes for this state; the right
  // result requires board 2's codes to be looked up through the state passed in.
  calibrate(*second, 4, phase, att);
  calibrate(*second, 5, phaseOther, attOther);  // no monitor: no filter 2
  // The 4-pole Bessel at 1 kHz from board 2's two sections, each where its
  // 8-bit DAC's whole code puts it with board 2's codes per Hz.
  const double f1 = std::round(kCorner * kPart1) / kPart1, f2 = std::round(kCorner * kPart2) / kPart2;
  // 2000 Hz asks for codes 27.4 and 32.6; 27 and 33 are set, which stand for about 1970.8 and
  // 2024.5 Hz. Board 1's 0.01417 would give code 28 and 1976.0 Hz in the first section, so using
  // the wrong board's codes shows up in the lag.
  ASSERT_GT(std::fabs(f1 / kCorner - 1), 1e-3) << "a frequency the codes miss";
  const double a = 1000.0 / f1 / 1.432, b = 1000.0 / f2 / 1.606, deg = 180 / std::numbers::pi;
  const double lag = deg * (std::atan(1.916 * a / (1 - a * a)) + std::atan(1.241 * b / (1 - b * b)));
  EXPECT_NEAR(phaseOther - phase, lag, 1e-9);
  // The same with board 2 active.
  Q9Select::ActivateBoard(1, nullptr);
  ASSERT_EQ(Q9Types::State.Board, 1);
  double phaseActive = 0, attActive = 0;
  calibrate(Q9Types::State, 4, phaseActive, attActive);
  EXPECT_NEAR(phaseActive, phase, 1e-12);
  EXPECT_NEAR(attActive, att, 1e-15);

  Q9Select::Shutdown();
  Q9Types::State = savedState;
  Q9Scale::Scale = savedScale;
}

// ---- measured calibration ----

class LockInMeasuredTest : public LockInTest {
 protected:
  void SetUp() override {
    LockInTest::SetUp();
    LockInCalc::LockInPtr->WriteFlag = true;
  }
  // Resets what a calibration run may leave behind, also after a test that stopped early: the run
  // flag, the execution mode and the start function that a test installed.
  void TearDown() override {
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockInCalc::SetStartSeqProc(nullptr);
    LockInTest::TearDown();
  }
};

// A recording chain that passes 80 % of the sine and delays it by 10
// degrees: calibrated on 10 MOhm, then the cell comes out right.
TEST_F(LockInMeasuredTest, CalibrationOnAResistorCorrectsTheCell) {
  const std::complex<double> chain = std::polar(0.8, -10.0 * std::numbers::pi / 180);
  LockInCalc::CalibrationFlag = true;
  // Without series resistance and capacitance the cell is a plain 10 MOhm resistor whose current
  // is in phase with the voltage. Any phase or loss in the result therefore comes from the chain.
  FillResponse(Cell{0.0, 10e6, 0.0}, 0.0, false, 0.04, chain);
  AddResultTraces(40);
  ASSERT_TRUE(Compute());
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  EXPECT_NEAR(s.IntAttenuation, 0.8, 1e-6);
  // Phases are kept in the range from 0 to 360 degrees, so the lag of 10 degrees is stored as 350.
  EXPECT_NEAR(s.IntPhase, 350.0, 1e-5);
  EXPECT_TRUE(HasLine("External Calibration successful!"));
  EXPECT_TRUE(HasLine("LockIn External Calibration:"));
  // The flag must be off before the second computation; otherwise the cell would be taken for the
  // calibration resistor and overwrite the values just measured.
  LockInCalc::CalibrationFlag = false;
  s.Calibration = LockInCalc::CalMeasured;
  const Cell cell{10e6, 500e6, 20e-12};
  FillResponse(cell, 0.0, false, 0.04, chain);
  ASSERT_TRUE(Compute());
  EXPECT_NEAR(parent_->LockInCM, cell.cm, cell.cm * 1e-5);
  EXPECT_NEAR(parent_->LockInGS, 1 / cell.rs, 1e-5 / cell.rs);
  EXPECT_NEAR(parent_->LockInGM, 1 / cell.rm, 1e-4 / cell.rm);
}

TEST_F(LockInMeasuredTest, RunWithoutABlockKeepsTheCalibration) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // Values that differ from the neutral attenuation of 1, so that a reset would show as clearly as
  // a new measurement.
  s.IntAttenuation = 0.9;
  s.IntPhase = 5.0;
  // Turns the only sine segment into a constant one, which leaves the run no block of cycles to
  // measure.
  Seg(chan_, 2)->SegmentClass = Stim::Constant;
  LockInCalc::CalibrationFlag = true;
  FillResponse(Cell{0.0, 10e6, 0.0});
  AddResultTraces(40);
  Compute();
  EXPECT_EQ(s.IntAttenuation, 0.9);
  EXPECT_EQ(s.IntPhase, 5.0);
  EXPECT_TRUE(HasLine("External Calibration not successful!"));
  // The failure text has "not" in the middle, so it does not contain this one, and the substring
  // search can tell the two apart.
  EXPECT_FALSE(HasLine("External Calibration successful!"));
}

TEST_F(LockInMeasuredTest, ZeroMembraneVoltageFailsTheRun) {
  // With the reversal potential at the holding level, the voltage that drives the current through
  // the cell is zero, so no conductance can be derived from the dc part.
  chan_->LockInVReversal = kHolding;
  LockInCalc::CalibrationFlag = true;
  FillResponse(Cell{0.0, 10e6, 0.0}, kHolding);
  AddResultTraces(40);
  EXPECT_FALSE(Compute());
  EXPECT_EQ(Alert::Messages().back(), "External Calibration not successful! V-membrane cannot be zero.");
  EXPECT_EQ(LockInCalc::LockInPtr->IntAttenuation, 1.0);
}

TEST_F(LockInMeasuredTest, CommandChecksFirstAndRestoresWhenNoSeriesRuns) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.LMode = LockInCalc::ModeOnCell;
  LockInCalc::ExternalCalibration(seq_);
  EXPECT_EQ(Alert::Messages().back(), "Please select the LockIn Mode \"Sine + dc\"!");
  // The mode is checked before the user is asked anything, so a wrong mode costs no answer.
  EXPECT_TRUE(Alert::Questions().empty());
  s.LMode = LockInCalc::ModeSineDC;
  // The 10 ms first segment asks; No ends the command.
  Alert::QueueAnswers({0});
  LockInCalc::ExternalCalibration(seq_);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Segment Duration should be > 100 ms for a calibration. Continue anyway?");
  // A series that does not start: the settings are as they were.
  s.Interval = 0.5;
  s.Cycle = 0.25;
  s.ReadChannel = 7;
  // Static because the start function below captures nothing and can only count in a variable of
  // static storage. Its initialiser runs once per process, so the next line resets it for a
  // repeated run of the test.
  static int32_t starts = 0;
  starts = 0;
  LockInCalc::SetStartSeqProc([](Stim::StimulationRecord*) {
    ++starts;
    return false;
  });
  // Answer 1 carries the command past the duration question, where 0 ended it above.
  Alert::QueueAnswers({1, 1});
  LockInCalc::ExternalCalibration(seq_);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(s.Interval, 0.5);
  EXPECT_EQ(s.Cycle, 0.25);
  EXPECT_EQ(s.ReadChannel, 7);
  EXPECT_FALSE(LockInCalc::CalibrationFlag);
  EXPECT_EQ(LockInCalc::ExecutionMode, 0);
  // A series that runs but gives no calibration: restored at its end.
  LockInCalc::SetStartSeqProc([](Stim::StimulationRecord*) { return true; });
  Alert::QueueAnswers({1, 1});
  LockInCalc::ExternalCalibration(seq_);
  // Once the series has started, the command returns with the run still open: the flag stays set
  // and the settings hold the values of the series until CheckCalibration closes the run.
  EXPECT_TRUE(LockInCalc::CalibrationFlag);
  EXPECT_EQ(s.Cycle, kCycle);
  // No computation took place since the start, so there is no new calibration to keep and the
  // saved settings come back.
  LockInCalc::CheckCalibration();
  EXPECT_EQ(s.Cycle, 0.25);
  EXPECT_FALSE(LockInCalc::CriticalParams.MeasuredValid);
  EXPECT_FALSE(LockInCalc::CalibrationFlag);
  // The amplifier-only edition runs no series: refused.
  StimBase::AmplOnly = true;
  Alert::QueueAnswers({1, 1});
  LockInCalc::ExternalCalibration(seq_);
  EXPECT_EQ(Alert::Messages().back(), "LockIn: no series can be run in this edition.");
  EXPECT_EQ(s.Cycle, 0.25);
  // The piecewise-linear phase needs a series as well, so in this edition the call must leave both
  // its result and the execution mode at 0.
  LockInCalc::SetPLPhase(seq_);
  EXPECT_EQ(LockInCalc::PLPhaseComp, 0);
  EXPECT_EQ(LockInCalc::ExecutionMode, 0);
  // Switched back before the next part, so that the refusal there is caused by the kind of input
  // and not by the edition.
  StimBase::AmplOnly = false;
  // An input that is not analog is refused before anything changes.
  chan_->AdcKind = 2;
  Alert::QueueAnswers({1, 1});
  LockInCalc::ExternalCalibration(seq_);
  EXPECT_EQ(Alert::Messages().back(), "The 1. trace must use an analog ADC");
  EXPECT_EQ(s.Cycle, 0.25);
}

TEST_F(LockInMeasuredTest, ReportLinesOfAComputation) {
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(40);
  // Filling the response and adding traces is only preparation; the count of exactly two lines is
  // meant for the computation alone.
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Compute());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 5), "  A: ");
  EXPECT_NE(lines[0].find("S   B: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("  Phase:"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 5), "  RS:");
  // The space after the escape ends it; a hexadecimal digit in that place would be read as part of
  // the byte.
  EXPECT_NE(lines[1].find("\xBD   RM:"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("  CM:"), std::string::npos);
}

}  // namespace
