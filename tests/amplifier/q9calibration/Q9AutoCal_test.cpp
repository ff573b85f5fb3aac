// The calibration step toolkit on the simulated board: the adaptive gain
// measurement against paths of known gain (and one that never settles), the
// integrator wait on the simulator's clock, the probe-offset search against
// a headstage whose offset the DAC moves, and the first-fault rule.
#include "amplifier/q9calibration/Q9AutoCal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "sim/amplifier/PathSim.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

constexpr int32_t kChannel = 1;  // stimulus DAC 1, mux ADC 1 (the loop-back pairs them)

// How the mux input answers.
enum class Mux { Path, AlternatingPath, ProbeOffset };
Mux gMux = Mux::Path;
int16_t gLastLoopback = 0;
int32_t gAcquisitions = 0;
double gProbeZero = 2100;

int16_t Source(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input != kChannel) return AmplSim::InputSource(context, kind, input, loopback, time);
  switch (gMux) {
    case Mux::Path: break;
    case Mux::AlternatingPath: {
      // A faulty path: its gain jumps between 3 and 0.2 from one acquisition
      // to the next.
      // Each measurement's square wave starts from the idle DAC (0) with its
      // first half period at half the amplitude.
      if (gLastLoopback == 0 && loopback != 0) {
        ++gAcquisitions;
        PathSim::Path p;
        p.gain = gAcquisitions % 2 == 1 ? 3.0 : 0.2;
        PathSim::SetPath(p);
      }
      gLastLoopback = loopback;
      break;
    }
    case Mux::ProbeOffset: {
      // The headstage's output on mux channel 14 follows the probe-offset
      // DAC (register 17); channel 5 is the ADC's zero.
      int32_t board = std::max(AmplSim::LatchedBoard(0), 0);
      if (AmplSim::PanelOf(0, board).muxChannel != 14) return 0;
      double volts = (AmplSim::Registers(0, board)[17] - gProbeZero) * 0.002;
      return static_cast<int16_t>(std::lround(std::clamp(volts, -10.0, 10.0) * 3200));
    }
  }
  return PathSim::InputSource(context, kind, input, loopback, time);
}

VrlSim* gAutoCalSim = nullptr;
void AutoCalAdvance(double seconds) { gAutoCalSim->Advance(seconds); }
double AutoCalNow() { return gAutoCalSim->Now(); }

class Q9AutoCalTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    gAutoCalSim = &sim;
    gMux = Mux::Path;
    gLastLoopback = 0;
    gAcquisitions = 0;
    PathSim::Reset();
    sim.SetInputSource(&Source, nullptr);
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    Q9AutoCal::Error = false;
    TestIO::ErrorText[0] = 0;
    TestBase::InitModule();
    ADMeasure::InitModule();
    Q9Scale::LoadDefaults();
    OpenAmplifier(VrlBase::kVrl18);
    Q9Types::State.StimDac = kChannel;
    Q9Types::State.MuxAdc = kChannel;
    PathSim::Attach(kChannel, 3200, -1);
    KdrlBoards::SetWaitHandler(&AutoCalAdvance);
    TestIO::SetClock(&AutoCalNow);
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    TestIO::SetClock(nullptr);
    PathSim::Reset();
    ADMeasure::InitModule();
    Q9Fixture::TearDown();
  }
};

TEST_F(Q9AutoCalTest, AutoGainFindsTheGainAtAbout5Volts) {
  struct Case {
    double estimate, gain;
    int16_t lastUnits;  // the amplitude of the last measurement, DAC units
  };
  const Case cases[] = {
      {0.2, 0.5, 25600},   // 8 V, and a gain below 1 ends it at once
      {2.0, 2.0, 8000},    // 2.5 V give 5 V
      {2.0, 1.0, 16000},   // 2.5 V give too little; 5 V
      {0.2, -1.5, 12500},  // 8 V saturate; 3.9 V give 5.9 V
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    PathSim::Path p;
    p.gain = c.gain;
    PathSim::SetPath(p);
    EXPECT_NEAR(Q9AutoCal::AutoGain(c.estimate), c.gain, std::fabs(c.gain) * 0.005);
    EXPECT_EQ(ADMeasure::StimArray[100], c.lastUnits);
    EXPECT_FALSE(Q9AutoCal::Error);
  }
  // The mux amplifier's gain divides.
  Q9Scale::Scale.TestAdcGain = 2;
  PathSim::Path p;
  p.gain = 0.5;
  PathSim::SetPath(p);
  EXPECT_NEAR(Q9AutoCal::AutoGain(0.2), 0.25, 0.002);
}

TEST_F(Q9AutoCalTest, AutoGainGivesUpOnAPathThatNeverSettles) {
  gMux = Mux::AlternatingPath;
  double g = Q9AutoCal::AutoGain(0.2);
  EXPECT_EQ(gAcquisitions, Q9AutoCal::kAutoGainMeasurements);
  EXPECT_TRUE(Q9AutoCal::Error);
  EXPECT_STREQ(TestIO::ErrorText, "Gain measurement did not settle.");
  EXPECT_NEAR(g, 0.2, 0.002) << "the last gain";
  // A later fault keeps the first one's text.
  Q9AutoCal::Fault("CFast1 gain is too low.");
  EXPECT_STREQ(TestIO::ErrorText, "Gain measurement did not settle.");
}

TEST_F(Q9AutoCalTest, IntegratorWaitOnTheSimulatorsClock) {
  ADMeasure::TestWriteMode = 1;
  Q9Types::State.MuxChannel = 9;
  PathSim::Path p;
  p.offset = 0.5;
  PathSim::SetPath(p);
  NotebookCapture::ClearLines();
  Q9AutoCal::WaitForIntegrator();
  EXPECT_TRUE(NotebookCapture::Lines().empty()) << "settled: nothing written";
  EXPECT_EQ(Q9Types::State.MuxChannel, 9);

  p.offset = 3.0;
  PathSim::SetPath(p);
  double start = sim.Now();
  Q9AutoCal::WaitForIntegrator();
  EXPECT_GT(sim.Now() - start, 10.0);
  EXPECT_LT(sim.Now() - start, 12.0);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "waiting for the test integrator to settle....did not settle!");
  EXPECT_EQ(Q9Types::State.MuxChannel, 9);
}

TEST_F(Q9AutoCalTest, ProbeOffsetSearch) {
  gMux = Mux::ProbeOffset;
  struct Case {
    uint8_t range;
    double zero;
    int32_t searchGain;  // output-gain index during the search
    bool outOfRange;
  };
  const Case cases[] = {{2, 2100, 3, false}, {1, 1333, 5, false}, {0, 5000, 5, true}, {1, -900, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zero);
    gProbeZero = c.zero;
    Q9Panel::SetRange(c.range);
    ADMeasure::TestWriteMode = 1;
    NotebookCapture::ClearLines();
    int32_t value = Q9AutoCal::SimpleProbeOffset();
    TestIO::WriteLn();  // an offset in range leaves its report line open
    std::string report;
    for (const auto& l : NotebookCapture::Lines())
      if (l.text.find("iterations:") != std::string::npos) report = l.text;
    if (c.outOfRange) {
      EXPECT_EQ(value, c.zero > 4095 ? 4095 : 0);
      EXPECT_NE(report.find("Out of range!"), std::string::npos) << report;
    } else {
      EXPECT_NEAR(value, c.zero, 16);
      EXPECT_EQ(report.find("Out of range!"), std::string::npos) << report;
    }
    EXPECT_EQ(Q9Types::State.Gain, 0) << "index 0 afterwards";
  }
}

TEST(Q9AutoCalPure, ClampsScalerAlertAndAbort) {
  Q9AutoCal::ModuleInit();
  struct Case {
    double in;
    int32_t bits12, bits8;
  };
  for (const Case& c : {Case{-3, 0, 0}, Case{5000.7, 4095, 255}, Case{127.6, 128, 128}, Case{2047.5, 2048, 255}}) {
    double x = c.in, y = c.in;
    EXPECT_EQ(Q9AutoCal::Dac12Val(x), c.bits12);
    EXPECT_EQ(x, c.bits12);
    EXPECT_EQ(Q9AutoCal::Dac8Val(y), c.bits8);
    EXPECT_EQ(y, c.bits8);
  }
  Q9Base::ForceVrefX2 = true;
  EXPECT_DOUBLE_EQ(Q9AutoCal::StimScaler(), 0.2);
  Q9Base::ForceVrefX2 = false;
  EXPECT_EQ(Q9AutoCal::StimScaler(), 1.0);

  Alert::ClearQuestions();
  Alert::QueueAnswers({3});
  Strings::Assign(TestIO::ErrorText, "CFast1 gain is too low.");
  EXPECT_EQ(Q9AutoCal::ErrorAlert(), 3);
  EXPECT_STREQ(TestIO::ErrorText, "Calibration failed - CFast1 gain is too low.");
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Calibration failed - CFast1 gain is too low.");

  TestBase::InitModule();
  TestBase::Aborted = true;
  EXPECT_TRUE(Q9AutoCal::DoAbort());
  EXPECT_STREQ(TestIO::ErrorText, "Aborted");
  TestBase::InitModule();
}

}  // namespace
