// The clamp's electrode measurements and offset loops on the simulated
// Sivr90 behind the Vrl18 simulator. The analog side is a small circuit of
// the test's own: the multiplexer's input reads an electrode offset the test
// plants plus the offset DAC of that path, and V-cel and the I-cel
// multiplexer input follow the stimulus DA with gains the test chooses.
#include <cmath>
#include <string>

#include "amplifier/others/SvMeasure.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "sim/amplifier/SivrSim.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

constexpr double kUnitsPerVolt = 3200;
constexpr int32_t kStimDac = 0, kTestDac = 1, kVmon = 2, kVcel = 3, kImon = 4, kMux = 5;

struct Circuit {
  double dac[8] = {};
  double electrodeOffset = 0;  // V, what the V-pel offset has to cancel
  bool stuckOffsetDac = false;
  double vcelPerStim = 0.2;  // V-cel volts per stimulus DA volt
  double icelPerStim = 0.1;  // I-cel (multiplexer) volts per stimulus DA volt
} gCircuit;

void Analog(void*, int32_t, int32_t channel, int16_t value, double) {
  if (channel >= 0 && channel < 8) gCircuit.dac[channel] = value / kUnitsPerVolt;
}

int16_t Units(double volts) { return static_cast<int16_t>(std::lround(std::clamp(volts, -10.0, 10.0) * kUnitsPerVolt)); }

int16_t Input(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input == 16) return SivrSim::VrlInput(context, kind, input, loopback, time);
  const uint16_t* reg = SivrSim::Registers();
  const int32_t mux = reg[SvSet::kAdrMux] & 0xF;
  switch (input) {
    case kVcel: return Units(gCircuit.dac[kStimDac] * gCircuit.vcelPerStim);
    case kMux:
      if (mux == 1) {
        const double dac = gCircuit.stuckOffsetDac ? 0 : reg[SvSet::kAdrVpelOffset] / 4000.0 - 0.512;
        return Units(gCircuit.electrodeOffset - dac);
      }
      if (mux == 2) return Units(gCircuit.dac[kStimDac] * gCircuit.icelPerStim);
      return 0;
    default: return 0;
  }
}

class SvMeasureTest : public VrlFixture {
 protected:
  void SetUp() override {
    VrlFixture::SetUp();
    SvMeasure::ModuleInit();
    SvScale::InitModule();
    SvSet::InitModule();
    SvPanel::InitModule();
    SivrSim::Reset();
    gCircuit = Circuit{};
    sim.SetDigitalListener(&SivrSim::VrlListener, nullptr);
    sim.SetInputSource(&Input, nullptr);
    sim.SetAnalogListener(&Analog, nullptr);
    OpenVirtual(VrlBase::kVrl18);
    KdrlBoards::SetProperties(true, false);
    SvScale::SetDefaults();
    SvTypes::SvStateRecord& s = SvTypes::State;
    s.DigInChannel = 16;
    s.StimDac = kStimDac;
    s.TestDac = kTestDac;
    s.VmonAdc = kVmon;
    s.VcelAdc = kVcel;
    s.ImonAdc = kImon;
    s.MuxAdc = kMux;
    SvSet::InitHardware(true);
    SvPanel::LoadTheState();
  }
  void TearDown() override {
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    SvSet::InitModule();
    VrlFixture::TearDown();
  }
  char text[128] = "";
};

TEST(SvMeasureLayout, SquareWaveSamplesByCycles) {
  struct Case {
    int32_t cycles, half, total;
  };
  for (const Case& c : {Case{10, 50, 1200}, Case{20, 27, 1188}, Case{150, 3, 912}, Case{-2, 300, 1200}}) {
    const SvMeasure::SquareLayout l = SvMeasure::SquareWaveLayout(c.cycles);
    EXPECT_EQ(l.half, c.half) << c.cycles;
    EXPECT_EQ(l.total, c.total) << c.cycles;
  }
}

TEST_F(SvMeasureTest, SquareWaveParametersAreRefusedBeforeAnyAcquisition) {
  double v = 1, i = 1;
  EXPECT_FALSE(SvMeasure::Square_1Dac_2Adc(kStimDac, kVcel, kMux, 0.05, 0, 0.02, 10, 1.5, v, i, text));
  EXPECT_STREQ(text, "Parameter error: fraction must be >= 0.01 and <= 1.0");
  EXPECT_FALSE(SvMeasure::Square_1Dac_2Adc(kStimDac, kVcel, kMux, 0.05, 0, 0.02, 150, 0.5, v, i, text));
  EXPECT_STREQ(text, "Parameter error: less than 4 points to average");
  EXPECT_EQ(v, 0);
  EXPECT_EQ(i, 0);
}

TEST_F(SvMeasureTest, SquareWaveGivesTheStepsOfBothInputs) {
  double v = 0, i = 0;
  SvPanel::SetMuxChannel(2);
  ASSERT_TRUE(SvMeasure::Square_1Dac_2Adc(kStimDac, kVcel, kMux, 0.051, 0, 0.02, 10, 0.5, v, i, text)) << text;
  // the square wave swings by twice the amplitude (the stimulus scale is 1)
  EXPECT_NEAR(v, 2 * 0.051 * 0.2, 1e-3);
  EXPECT_NEAR(i, 2 * 0.051 * 0.1, 1e-3);
}

TEST_F(SvMeasureTest, RcelKeepsTheUsersControllerAndRejectsSmallSteps) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  s.SaveMode = false;
  SvMeasure::Rcel();
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0], "SvMeasure.Rcel: not in \"save mode\"!");

  s.SaveMode = true;
  s.ClampCtrlGain = 40;
  s.ClampCtrlTau = 2e-3;
  SvPanel::MinRcelValue = 0;
  SvPanel::MaxRcelValue = 1e12;
  gCircuit.vcelPerStim = 2.0;
  gCircuit.icelPerStim = 0.5;
  SvMeasure::Rcel();
  EXPECT_TRUE(s.RcelReady);
  EXPECT_NEAR(s.RcelValue, SvMeasure::RcelFromSteps(0.204, 0.051), 0.03 * std::fabs(s.RcelValue));
  // the record keeps the user's controller, the hardware runs the safe one
  EXPECT_EQ(s.ClampCtrlGain, 40);
  EXPECT_EQ(s.ClampCtrlTau, 2e-3);
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlTau], 255);
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 255);

  gCircuit.vcelPerStim = 0.05 / 0.102;  // a V-cel step of 0.05 V
  SvMeasure::Rcel();
  EXPECT_FALSE(s.RcelReady);
  EXPECT_TRUE(std::isnan(s.RcelValue));
}

TEST_F(SvMeasureTest, VpelOffsetLoopCancelsTheElectrodeOffset) {
  gCircuit.electrodeOffset = 0.0237;
  ASSERT_TRUE(SvMeasure::ZeroVpelOffset(text)) << text;
  EXPECT_TRUE(SvTypes::State.VpelOffsetReady);
  EXPECT_NEAR(SvTypes::State.VpelOffset, 0.0237, 2.5e-4);
  EXPECT_EQ(SvTypes::State.MuxChannel, 10) << "the multiplexer is put back";

  // an offset the DAC cannot reach: 27 readings, then the residual
  gCircuit.stuckOffsetDac = true;
  EXPECT_FALSE(SvMeasure::ZeroVpelOffset(text));
  EXPECT_FALSE(SvTypes::State.VpelOffsetReady);
  EXPECT_STREQ(text, "VpelOffset failed:  0.024 V");
}

TEST_F(SvMeasureTest, OffsetLoopMeetingTheThresholdAtOnceKeepsTheStart) {
  double offset = 0.001, residual = 1;
  gCircuit.electrodeOffset = 0.001;
  EXPECT_TRUE(SvMeasure::VpelOffset(offset, residual));
  EXPECT_EQ(offset, 0.001);
  EXPECT_LT(std::fabs(residual), 1.5e-4);
}

TEST_F(SvMeasureTest, GainStageOffsetsRefuseAnUnknownMode) {
  double g = 0, m = 0, i = 0;
  EXPECT_FALSE(SvMeasure::IcelGainAmpOffset(3, g, m, i, 2));
  EXPECT_EQ(SvTypes::State.MuxChannel, 9);
  EXPECT_EQ(SvTypes::State.TestStimMode, 2);
}

}  // namespace
