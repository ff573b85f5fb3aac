// The clamp's automatic calibration on the simulated Sivr90 with an
// imperfect analog board: each step recovers the board's constants within
// its tolerance (gains and lines 2 %, zero corrections 0.5 mV), and a
// broken part fails its own step.
#include <chrono>
#include <cmath>
#include <string>

#include "amplifier/others/SvAutoCalib.h"
#include "amplifier/q9calibration/TestIO.h"
#include "tests/amplifier/others/SvCircuitFixture.h"
#include "ui/windows/Alert.h"

namespace {

class SvAutoCalibTest : public SvCircuitFixture {
 protected:
  void SetUp() override {
    SvCircuitFixture::SetUp();
    SvAutoCalib::ModuleInit();
    Imperfect();
    SvAutoCalib::Prepare();
  }
  SvTypes::SvScaleRecord& cal = SvScale::Scale;
};

// A relative tolerance of 2 %.
void Near2(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, 0.02 * std::fabs(expected)) << what;
}

TEST_F(SvAutoCalibTest, StepsRecoverTheBoardsConstants) {
  const SivrSim::Circuit& c = SivrSim::Constants();
  Near2(cal.MuxGain, c.muxGain, "MuxGain");
  EXPECT_NEAR(cal.MuxOffset, c.muxOffset, 5e-4);

  struct OffsetStep {
    bool (*step)();
    int32_t dac;  // index of the simulated offset DAC
    const double *k, *b;
  };
  const OffsetStep offsets[] = {{SvAutoCalib::VpelOffset, 0, &cal.kVpelOffset, &cal.bVpelOffset},
                                {SvAutoCalib::IcelOffset, 1, &cal.kIcelOffset, &cal.bIcelOffset},
                                {SvAutoCalib::IcompOffset, 2, &cal.kIcompOffset, &cal.bIcompOffset},
                                {SvAutoCalib::VcelOffset, 3, &cal.kVcelOffset, &cal.bVcelOffset},
                                {SvAutoCalib::VcompOffset, 4, &cal.kVcompOffset, &cal.bVcompOffset}};
  for (const OffsetStep& o : offsets) {
    ASSERT_TRUE(o.step()) << SvAutoCalib::LastCalib;
    // the DAC voltage that gives an output v is v / gain - zero / gain
    Near2(*o.k, 1 / c.offsetGain[o.dac], SvAutoCalib::LastCalib);
    EXPECT_NEAR(*o.b, -c.offsetZero[o.dac] / c.offsetGain[o.dac], 5e-4) << SvAutoCalib::LastCalib;
  }

  ASSERT_TRUE(SvAutoCalib::ClampCtrlTauOffset());
  Near2(cal.kClampCtrlTauOffset, c.clampTauK, "kClampCtrlTauOffset");
  EXPECT_NEAR(cal.bClampCtrlTauOffset, c.clampTauB, 5e-4);
  ASSERT_TRUE(SvAutoCalib::CompCtrlTauOffset());
  Near2(cal.kCompCtrlTauOffset, c.compTauK, "kCompCtrlTauOffset");
  EXPECT_NEAR(cal.bCompCtrlTauOffset, c.compTauB, 5e-4);

  ASSERT_TRUE(SvAutoCalib::ClampCtrlErrorAmp());
  Near2(cal.kClampCtrlError, c.errorK, "kClampCtrlError");
  EXPECT_NEAR(cal.bClampCtrlError, c.errorB, 5e-4);

  ASSERT_TRUE(SvAutoCalib::ClampPCtrlGain());
  Near2(cal.kClampCtrlGain, c.clampGainK, "kClampCtrlGain");
  EXPECT_NEAR(cal.bClampCtrlGain, c.clampGainB, 0.5);
  ASSERT_TRUE(SvAutoCalib::CompPCtrlGain());
  Near2(cal.kCompCtrlGain, c.compGainK, "kCompCtrlGain");
  EXPECT_NEAR(cal.bCompCtrlGain, c.compGainB, 0.5);

  ASSERT_TRUE(SvAutoCalib::PClampCtrlZeroCorrection());
  EXPECT_NEAR(cal.PClampCtrlZeroCorrection, c.clampZero, 5e-4);
  ASSERT_TRUE(SvAutoCalib::PCompCtrlZeroCorrection());
  EXPECT_NEAR(cal.PCompCtrlZeroCorrection, c.compZero, 5e-4);

  ASSERT_TRUE(SvAutoCalib::IcelProbeGain());
  Near2(cal.IcelProbeGain, c.probeGain, "IcelProbeGain");
}

TEST_F(SvAutoCalibTest, BrokenPartsFailTheirStepAndKeepTheDefaults) {
  struct Case {
    const char* part;
    void (*breakIt)();
    bool (*step)();
    const char* title;
    const double* field;
    double kept;
  };
  const Case cases[] = {
      {"stuck V-cel offset DAC", [] { SivrSim::Broken().stuckOffsetDac = SvSet::kAdrVcelOffset; },
       SvAutoCalib::VcelOffset, "VcelOffset:", &cal.kVcelOffset, 1},
      // every gain code gives the same gain: the codes scatter against it
      {"stuck clamp-controller gain", [] { SivrSim::Broken().stuckClampGain = true; }, SvAutoCalib::ClampPCtrlGain,
       "ClampPCtrlGain", &cal.kClampCtrlGain, 255},
      {"stuck compensation-controller gain", [] { SivrSim::Broken().stuckCompGain = true; },
       SvAutoCalib::CompPCtrlGain, "CompPCtrlGain", &cal.kCompCtrlGain, 255},
      // V-cel reads 0: the probe gain is infinite
      {"V-cel path off", [] { SivrSim::Constants().vcelGain = 0; }, SvAutoCalib::IcelProbeGain, "IcelProbeGain",
       &cal.IcelProbeGain, 1},
  };
  for (const Case& c : cases) {
    SivrSim::Broken() = {};
    Imperfect();
    SvScale::SetDefaults();
    c.breakIt();
    EXPECT_FALSE(c.step()) << c.part;
    EXPECT_STREQ(SvAutoCalib::LastCalib, c.title) << c.part;
    EXPECT_EQ(*c.field, c.kept) << c.part;
  }
}

TEST_F(SvAutoCalibTest, OffsetDacWithTooSmallASpanFails) {
  SivrSim::Constants().offsetGain[0] = 0.05;  // 51 mV over the whole range
  SivrSim::Constants().offsetZero[0] = 0;
  ADMeasure::TestWriteMode = 1;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(SvAutoCalib::VpelOffset());
  TestIO::WriteLn();
  ADMeasure::TestWriteMode = 0;
  bool seen = false;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines())
    seen = seen || line.text.find(" => offset span is too small:") != std::string::npos;
  EXPECT_TRUE(seen);
  EXPECT_EQ(cal.kVpelOffset, 1);
}

}  // namespace
