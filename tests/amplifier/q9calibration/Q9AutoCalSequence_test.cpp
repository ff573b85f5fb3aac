// The calibration sequence on the board model with off-nominal true
// constants: what it recovers, the head-stage check, the external gain
// factors and the extended stimulus range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardTruth.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "ui/windows/Alert.h"

namespace {

VrlSim* gSim = nullptr;
void Advance(double seconds) { gSim->Advance(seconds); }
double SimNow() { return gSim->Now(); }

class Q9AutoCalSequenceTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    // whole calibration runs, with the HF compensation's several hundred
    // acquisitions: the clock moves 10 ms per poll of the count
    sim.SetVirtualClock(1, 1e-2);
    gSim = &sim;
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    Q9AutoCal::Error = false;
    TestIO::ErrorText[0] = 0;
    KdrlBoards::SetWaitHandler(&Advance);
    TestIO::SetClock(&SimNow);
    Alert::ClearQuestions();
    Alert::ClearMessages();
    Strings::Assign(Q9Base::Title, "EPC10Plus");
  }
  void TearDown() override {
    Alert::QueueAnswers({});
    KdrlBoards::SetWaitHandler(nullptr);
    TestIO::SetClock(nullptr);
    Q9BoardFixture::TearDown();
  }
  bool HeadstageAsked() const {
    for (const Alert::Question& q : Alert::Questions())
      if (q.text.find("connected to the head stage") != std::string::npos) return true;
    return false;
  }
};

TEST_F(Q9AutoCalSequenceTest, RecoversTheBoardsTrueConstants) {
  const BoardTruth::Truth t = BoardTruth::Offset(0x155, 0.08, 23);
  BoardTruth::Apply(0, 0, t);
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
      {"Vp-offset zero", c.VpOffsetZero, t.vpOffsetZero - t.probeOffset * t.vpOffsetScale * t.muxGain, 2, false},
      {"Vp-offset scale", c.VpOffsetScale, t.vpOffsetScale, 0.02, true},
      {"stimulus scaler zero", c.StimScaleOffset, t.stimScaleZero, 2, false},
      {"stimulus scaler constant", c.StimScaleFactor, t.stimScaleK, 0.02, true},
      {"probe offset, low range", static_cast<double>(c.Ranges[0].ProbeOffsetDac), t.probeOffsetDacZero, 2, false},
      {"probe offset, high range", static_cast<double>(c.Ranges[2].ProbeOffsetDac), t.probeOffsetDacZero, 2, false},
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

TEST_F(Q9AutoCalSequenceTest, CurrentClampOffsetsPerGainOnATrueCCBoard) {
  const BoardTruth::Truth t = BoardTruth::Offset(0x2A5A, 0.05, 40);
  BoardTruth::Apply(0, 0, t);
  Q9Base::HardwareVersion |= 0x100;
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.HasCCRange01 = s.HasCCRange1 = s.HasHighCCRanges = true;
  ASSERT_TRUE(Q9AutoCal::InitialSetup());
  ASSERT_TRUE(Q9AutoCal::CCStimOffsets());
  EXPECT_GT(std::fabs(t.ccOffsetZero - 2048), 30);
  for (int32_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_NEAR(Q9Scale::Scale.CCOffsetDacs[g], t.ccOffsetZero, 2);
  }
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kVoltageClamp);
  // a board without the true current clamp keeps its offsets
  Q9Base::HardwareVersion &= ~0x100;
  Q9Scale::Scale.CCOffsetDacs[1] = 1234;
  EXPECT_TRUE(Q9AutoCal::CCStimOffsets());
  EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[1], 1234);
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
