#include "amplifier/others/SvPanel.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/SvTypes.h"
#include "tests/amplifier/others/SvPortFixture.h"

namespace {

// The front panel on the simulated interface and unit: the stimulus DA, the
// status input and the clamp's words as the unit latched them.
class SvPanelTest : public SvPortFixture {
 protected:
  void SetUp() override {
    SvPortFixture::SetUp();
    SvPanel::ModuleInit();
    SvScale::InitModule();
    SvScale::SetDefaults();
    SvSet::InitModule();
    SvPanel::InitModule();
    OpenWithUnit();
    SvSet::SendToHardware = true;
    ClearReceived();
  }
  void TearDown() override {
    SvSet::InitModule();
    SvPanel::InitModule();
    SvScale::InitModule();
    SvPortFixture::TearDown();
  }
  // The stimulus DA channel's volts.
  double StimVolts() { return sim.Output(VrlBase::kVrl18, SvTypes::State.StimDac) / 3200.0; }
  SvTypes::SvStateRecord& S() { return SvTypes::State; }
};

TEST_F(SvPanelTest, DefaultStateAndCalibration) {
  const SvTypes::SvStateRecord& s = S();
  EXPECT_STREQ(s.ID, "Sv_v9");
  EXPECT_STREQ(s.AmplName, "Sivr");
  EXPECT_EQ(s.Version, 'A');
  EXPECT_EQ(s.MuxAdc, 18);
  EXPECT_EQ(s.IcelFilter, 15);
  EXPECT_EQ(s.IcelBandwidth, 1000);
  EXPECT_TRUE(s.SaveMode);
  EXPECT_TRUE(s.Active);
  EXPECT_EQ(s.StimDacScale, 10);
  S().Mdk88Mux = true;
  SvPanel::GetDefaultState();
  EXPECT_EQ(S().MuxAdc, 7);

  const SvTypes::SvScaleRecord& c = SvScale::Scale;
  EXPECT_STREQ(c.ID, "Sv_v9");
  EXPECT_EQ(c.IcelGain[2], 0);  // the low gains wait for a calibration
  EXPECT_EQ(c.IcelGain[3], 10 * 51000.0);
  EXPECT_EQ(c.IcelGain[9], 1000 * 51000.0);
  EXPECT_EQ(c.IcelGainUnits[6], 26);
  EXPECT_EQ(c.StimFilterUnits[10], 4);
  EXPECT_DOUBLE_EQ(c.StimFilterTau[5], 200e-6);
  EXPECT_EQ(c.IholdShunt, 51000);
  SvScale::CelShuntResistor = 47000;
  SvScale::SetDefaults();
  EXPECT_EQ(SvScale::Scale.IholdShunt, 47000);
  EXPECT_EQ(SvScale::Scale.IcelGain[4], 20 * 47000.0);
}

TEST_F(SvPanelTest, ControllersRecordWhatTheConverterReaches) {
  struct Case {
    double tau;
    uint16_t word;
    double recorded;
  } taus[] = {{0.01, 0x20FF, 255 / 25600.0}, {0, 0x2001, 1 / 25600.0}, {NAN, 0x2080, 128 / 25600.0}};
  for (const Case& c : taus) {
    ClearReceived();
    SvPanel::SetClampCtrlTau(c.tau);
    const std::vector<uint16_t> words = Received();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), c.word) << c.tau;
    EXPECT_DOUBLE_EQ(S().ClampCtrlTau, c.recorded);
  }
  struct Gain {
    double gain;
    uint16_t word;
    double recorded;
  } gains[] = {{1, 0x21FF, 1}, {2, 0x2180, 1.9921875}, {0.5, 0x21FF, 1}, {NAN, 0x21FF, 1}, {1e6, 0x2101, 255}};
  for (const Gain& g : gains) {
    ClearReceived();
    SvPanel::SetClampCtrlGain(g.gain);
    EXPECT_EQ(Received(), std::vector<uint16_t>{g.word}) << g.gain;
    EXPECT_DOUBLE_EQ(S().ClampCtrlGain, g.recorded);
    EXPECT_DOUBLE_EQ(S().HwClampCtrlGain, g.recorded);
  }
  for (double scale : {0.5, 2000.0, 1.0}) {
    ClearReceived();
    SvPanel::SetCompScale(scale);
    const std::vector<uint16_t> words = Received();
    // scale range switch, then 3470 = 0xD8E as a DAC12 at address 40
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[0], 0x2400);
    EXPECT_EQ(std::vector<uint16_t>(words.begin() + 1, words.begin() + 5),
              (std::vector<uint16_t>{0x280E, 0x2818, 0x282D, 0x2830}));
    EXPECT_NEAR(S().CompScale, 1.000097, 1e-6);
  }
  // without the third electrode the compensation controller stays off
  SvPanel::SetCompCtrlMode(1);  // switch the command on first ...
  S().CompControllerOn = false;
  SvPanel::SetCompCtrlMode(2);
  EXPECT_EQ(S().CompCtrlMode, 0);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrCompCtrl], 14);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrControl] & 0x2, 0);  // ... and it is off
  S().CompControllerOn = true;
  SvPanel::SetCompCtrlMode(2);
  EXPECT_EQ(S().CompCtrlMode, 2);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrControl] & 0x2, 0x2);
}

TEST_F(SvPanelTest, OffsetsInWholeCorrectionSteps) {
  SvTypes::SvScaleRecord& c = SvScale::Scale;
  c.kVpelOffset = 2;
  c.bVpelOffset = 0.01;
  c.VpelZeroCorrection = 0.00105;  // 2 x 0.00105 x 4000 = 8.4 steps: 8 steps
  SvPanel::SetVpelOffset(0.1);
  // 2 x 0.1 + 0.01 + 0.002 = 0.212 V -> (0.212 + 0.512) x 4000 = 2896
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrVpelOffset], 2896);
  EXPECT_NEAR(S().VpelOffset, 0.1, 1e-12);
  SvPanel::SetVpelOffset(0.10006);  // between two codes: the state keeps the code's value
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrVpelOffset], 2896);
  EXPECT_NEAR(S().VpelOffset, 0.1, 1e-12);
  SvPanel::SetIcompOffset(5);  // clipped
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcompOffset], 4095);
  EXPECT_NEAR(S().IcompOffset, 0.51175, 1e-12);
  SvPanel::SetVcelOffset(NAN);  // mid-scale
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrVcelOffset], 2048);
}

TEST_F(SvPanelTest, FiltersAndGain) {
  SvPanel::SetIcelBandwidth(1200);
  EXPECT_EQ(S().IcelFilter, 15);
  EXPECT_EQ(S().IcelFilterRange, 1);
  EXPECT_EQ(S().IcelBandwidth, 1000);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFreqRange], 10);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt1Freq], 17);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt2Freq], 19);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt1Gain], 43);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt2Q], 102);
  SvPanel::SetIcelFilter(10);
  EXPECT_EQ(S().IcelFilterRange, 0);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt1Freq], 177);
  SvScale::Scale.IcelFilterUnits[0][10] = 99;  // a fixed code wins over the line
  SvPanel::SetIcelFilter(10);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt1Freq], 99);
  const struct {
    double hz;
    int32_t index;
  } bands[] = {{0, 0}, {1.49, 0}, {1.5, 1}, {999, 15}, {14999, 20}, {15000, 21}, {1e9, 21}};
  for (const auto& b : bands) EXPECT_EQ(SvPanel::BandwidthToIcelFilter(b.hz), b.index) << b.hz;
  EXPECT_EQ(SvPanel::IcelFilterToBandwidth(21), 20000);
  EXPECT_EQ(SvPanel::IcelFilterToBandwidth(-1), 20000);

  // gain: code, range, and the I-mon volts per ampere of gain and filter
  SvScale::Scale.IcelProbeGain = 1.5;
  SvScale::Scale.IcelFilterGain[10] = 0.5;
  SvPanel::SetGain(5);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelGain], 51);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelTest] & 0x8, 0x8);
  EXPECT_DOUBLE_EQ(S().IcelGain, 1.5 * 0.5 * 50 * 51000);
  SvPanel::SetGain(2);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelTest] & 0x8, 0);
  EXPECT_EQ(S().IcelGain, 0);  // not calibrated yet
  SvPanel::SetGain(12);  // beyond the table: the highest gain
  EXPECT_EQ(S().Gain, 9);
  SvPanel::SetStimFilter(11);  // beyond the table: the last filter
  EXPECT_EQ(S().StimFilter, 10);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrStimFilterTau], 4);
  SvScale::Scale.StimFilterGain[0] = 0.5;
  SvScale::Scale.kClampCtrlError = 2;
  SvPanel::SetStimFilter(0);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrStimFilter] & 0x1, 0x1);  // bypassed
  EXPECT_EQ(S().StimDacScale, 1);
  SvScale::Scale.StimFilterGain[1] = 0;  // an empty calibration keeps the scale finite
  SvPanel::SetStimFilter(1);
  EXPECT_EQ(S().StimDacScale, 1);
}

TEST_F(SvPanelTest, HoldingWaitsForTheEndOfSaveMode) {
  S().SaveMode = false;
  SvPanel::SetStimFilter(1);  // stimulus scale 1
  SvPanel::SetClampMode(SvTypes::kVoltageClamp);
  SvPanel::SetVHold(0.05);
  EXPECT_NEAR(StimVolts(), 0.05, 1e-3);
  SvPanel::SetSaveMode(true);
  EXPECT_EQ(S().ClampMode, SvTypes::kVoltageClamp);  // the record keeps the user's mode
  EXPECT_NEAR(StimVolts(), 0, 1e-3);                 // the hardware holds zero current
  SvPanel::SetVHold(-0.07);
  EXPECT_EQ(S().VHold, -0.07);
  EXPECT_NEAR(StimVolts(), 0, 1e-3);
  SvPanel::SetSaveMode(false);
  EXPECT_NEAR(StimVolts(), -0.07, 1e-3);
  EXPECT_FALSE(S().SaveMode);
  // current clamp: the current through the I-hold factor
  SvPanel::SetClampMode(SvTypes::kCurrentClamp);
  SvPanel::SetIHold(1e-6);
  EXPECT_NEAR(StimVolts(), 1e-6 * 51000, 1e-3);
}

TEST_F(SvPanelTest, ActivationMeetsTheStandbySwitch) {
  SivrSim::SetClampOff(true);  // the unit's standby switch
  SvPanel::SetActive(true);
  EXPECT_FALSE(S().Active);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrControl] & 0x4, 0x4);  // back in standby
  SivrSim::SetClampOff(false);
  ClearReceived();
  SvPanel::SetActive(true);  // PI: through P and back
  EXPECT_TRUE(S().Active);
  EXPECT_EQ(Received(), (std::vector<uint16_t>{0x1E0E, 0x0600, 0x1E02}));
  SivrSim::SetHighVoltage(true);
  uint16_t status = 0;
  ASSERT_TRUE(SvPanel::ReadStatus(status));
  SvPanel::GetHighVoltage(status);
  EXPECT_TRUE(S().HighVoltage);
  EXPECT_FALSE(S().VcelEnabled);
  SvPanel::EnableVcel();
  EXPECT_TRUE(S().VcelEnabled);
}

TEST_F(SvPanelTest, LoadingTheStateRewritesTheBoard) {
  SvScale::Scale.VpelFilterGain = 50;
  SvScale::Scale.VpelFilterOffset = 0.002;
  std::memcpy(SvScale::Scale.CalibDate, "01-Jan-2026", 12);
  S().Gain = 6;
  S().MuxChannel = 3;
  S().VHold = -0.06;
  S().ClampMode = SvTypes::kVoltageClamp;
  S().SaveMode = false;
  SvPanel::LoadTheState();
  EXPECT_STREQ(S().CalibDate, "01-Jan-2026");
  EXPECT_EQ(S().VmonScale, 1 / 50.0);
  EXPECT_EQ(S().VmonOffset, 0.002);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelGain], 26);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrMux], 3);
  EXPECT_EQ(S().IcelFilter, 15);
  EXPECT_NEAR(StimVolts(), -0.06, 1e-3);
  // Reset: the default settings, channels and holdings kept
  S().StimDac = 2;
  SvPanel::Reset();
  EXPECT_EQ(S().StimDac, 2);
  EXPECT_EQ(S().Gain, 3);
  EXPECT_EQ(S().MuxChannel, 10);
  EXPECT_TRUE(S().SaveMode);
  // shutting down leaves the board inactive and stops sending
  ClearReceived();
  SvPanel::Shutdown();
  const std::vector<uint16_t> words = Received();
  EXPECT_FALSE(SvSet::SendToHardware);
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(words[2] & 0xFF04, 0x0604);
}

}  // namespace
