#include <cmath>
#include <vector>

#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9SwitchRange.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9ModeTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Scale::LoadDefaults();
    OpenAmplifier(VrlBase::kVrl18);
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    s.HasCCRange01 = s.HasCCRange1 = true;
  }
  Q9Types::Q9StateRecord& s = Q9Types::State;
};

TEST_F(Q9ModeTest, CurrentClampAndBack) {
  s.Range = 0;
  Q9Panel::SetCSlowRange(2);
  Q9Panel::SetFilter1(1);
  s.GLeak = 1e-9;
  Q9Panel::SetGLeak(1e-9);
  s.RsFraction = 0.3;
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Play();
  AmplSim::Panel p = AmplSim::PanelOf(0, 0);
  EXPECT_TRUE(p.currentClamp);
  EXPECT_EQ(p.range, 1);
  EXPECT_EQ(s.Range, 1);
  EXPECT_EQ(s.CSlowRange, 0);
  EXPECT_EQ(s.Filter1, 2);
  EXPECT_EQ(p.gleak, 0);            // leak compensation off on the board ...
  EXPECT_NEAR(s.GLeak, 1e-9, 5e-11);  // ... but kept in the record (as the DAC represents it)
  EXPECT_EQ(s.CCGain, 0);  // CC range 0 on the medium range: 0.1 pA/mV

  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  Play();
  p = AmplSim::PanelOf(0, 0);
  EXPECT_TRUE(p.voltageClamp);
  EXPECT_EQ(s.CSlowRange, 2);
  EXPECT_EQ(s.Filter1, 1);
  EXPECT_EQ(p.filter1, 1);
  EXPECT_NE(p.gleak, 0);
}

// Current clamp runs with filter 1 at 10 kHz: the current bandwidth (stored
// with the traces) is that of the filters in use, and voltage clamp gets its
// own back. 100 kHz and 10 kHz give about 9950 Hz, 10 kHz and 10 kHz 7071 Hz.
TEST_F(Q9ModeTest, TheCurrentBandwidthFollowsTheModesFilters) {
  Q9Panel::SetFilter1(0);
  Q9Panel::SetF2Response(0);
  Q9Panel::SetF2Frequency(10000);
  const double f2 = s.Filter2Frequency;
  const double vc = s.ImonBandwidth;
  ASSERT_NEAR(vc, 1 / std::sqrt(1e-10 + 1 / (f2 * f2)), 1);
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  EXPECT_EQ(s.Filter1, 2);
  EXPECT_NEAR(s.ImonBandwidth, 1 / std::sqrt(1e-8 + 1 / (f2 * f2)), 1);
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  EXPECT_EQ(s.Filter1, 0);
  EXPECT_NEAR(s.ImonBandwidth, vc, 1e-6);
}

TEST_F(Q9ModeTest, RangesAndCurrentClampSettings) {
  Q9Panel::SetRange(3);
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
  EXPECT_EQ(s.Range, 1);
  Q9Error::Error = 0;
  Q9Panel::SetRange(0);
  Q9Panel::SetRange(1);  // upwards with the interface up: the timed switch
  Play();
  EXPECT_EQ(AmplSim::PanelOf(0, 0).range, 1);
  EXPECT_EQ(static_cast<uint16_t>(Q9SwitchRange::SetBuffer[1011]) & 0xFF0C, 0x8000 | (40 << 8) | 0x8);

  s.Mode = Q9Types::kCurrentClamp;
  Q9Panel::SetRange(2);
  EXPECT_EQ(s.Range, 1);
  Q9Panel::SetCCGain(3);  // without the 10/100 pA/mV ranges: gain 1
  EXPECT_EQ(s.CCGain, 1);
  EXPECT_EQ(s.Range, 1);
  s.HasTrueCC = true;
  Q9Panel::SetCCTrackHold(0.3);
  EXPECT_DOUBLE_EQ(s.CCTrackHold, 0.2047);
  EXPECT_EQ(Q9Set::SwitchState[14], 0);
}

TEST_F(Q9ModeTest, ModeSwitchTemplates) {
  std::vector<int16_t> templ(400, 0);
  char message[80];
  s.Range = 2;
  EXPECT_FALSE(Q9Panel::MakeCCModeSwitchTemplate(templ.data(), 200, 400, message));
  EXPECT_STREQ(message, "Gain range must be medium.");
  s.Range = 1;

  // refused after the words were recorded: none of them reaches the board
  Play();
  AmplSim::ClearLogs();
  EXPECT_FALSE(Q9Panel::MakeCCModeSwitchTemplate(templ.data(), 5, 400, message));
  EXPECT_STREQ(message, "Switch offset too small.");
  EXPECT_EQ(KdrlBoards::CachedSamples, 0);
  EXPECT_FALSE(Q9Panel::MakeCCModeSwitchTemplate(templ.data(), 300, 250, message));
  EXPECT_STREQ(message, "Stimulus too long.");
  Play();
  EXPECT_TRUE(AmplSim::Commands().empty());
  EXPECT_FALSE(AmplSim::PanelOf(0, 0).currentClamp);

  ASSERT_TRUE(Q9Panel::MakeCCModeSwitchTemplate(templ.data(), 200, 400, message)) << message;
  EXPECT_EQ(s.Mode, Q9Types::kVoltageClamp);  // the record stays in its mode
  EXPECT_EQ(static_cast<uint16_t>(templ[0]), 0x4000);
  EXPECT_EQ(static_cast<uint16_t>(templ[399]), 0x4000);
  // the template played through the boards switches them to current clamp
  AmplSim::Feed(AmplSim::kVrl18, 9, templ.data(), 400);
  EXPECT_TRUE(AmplSim::PanelOf(0, 0).currentClamp);
}

// Recording a template must leave the register image as it was: every later
// switch word carries both registers of its pair from that image, so words
// of the other mode left in it would reach the board with the next unrelated
// setting, whether the template was refused or never played.
TEST_F(Q9ModeTest, ATemplateLeavesTheBoardInVoltageClampForLaterSettings) {
  std::vector<int16_t> templ(400, 0);
  char message[80];
  for (int32_t length : {250, 400}) {
    SCOPED_TRACE(length);
    Q9Panel::SetMode(Q9Types::kVoltageClamp);
    Play();
    ASSERT_TRUE(AmplSim::PanelOf(0, 0).voltageClamp);
    bool accepted = Q9Panel::MakeCCModeSwitchTemplate(templ.data(), 300, length, message);
    EXPECT_EQ(accepted, length == 400) << message;
    Q9Panel::SetStimFilter(true);  // word of registers 32/33, the mode pair
    Q9Panel::SetMux(6);            // word of registers 40/41, the probe pair
    Play();
    AmplSim::Panel p = AmplSim::PanelOf(0, 0);
    EXPECT_FALSE(p.currentClamp);
    EXPECT_TRUE(p.voltageClamp);
    EXPECT_TRUE(p.stimFilter);
    EXPECT_EQ(p.muxChannel, 6);
    EXPECT_NE(AmplSim::Registers(0, 0)[40] & 0x2, 0);  // voltage-clamp bit of the probe
    Q9Panel::SetStimFilter(false);
  }
}

// A holding set in current clamp is only kept; back in voltage clamp it goes
// out on the stimulus DAC, and the record shows what the DAC puts out.
TEST_F(Q9ModeTest, AHoldingKeptThroughCurrentClampIsClippedWhenItIsSent) {
  Q9Scale::Scale.StimDacOffsetVC = 0;
  ASSERT_DOUBLE_EQ(s.StimDacScale, 10);  // 1 / the calibration's 0.1
  for (bool ccFast : {false, true}) {
    SCOPED_TRACE(ccFast);
    s.HasCCFast = ccFast;
    Q9Panel::SetMode(Q9Types::kCurrentClamp);
    Q9Panel::SetVHold(2.0);
    EXPECT_EQ(s.VHold, 2.0);  // nothing sent in current clamp
    Q9Panel::SetMode(Q9Types::kVoltageClamp);
    EXPECT_EQ(sim.Output(VrlBase::kVrl18, s.StimDac), 32767);
    EXPECT_NEAR(s.VHold, 32767 / 3200.0 / 10, 1e-9);  // full scale of the DAC at the scale 10
    EXPECT_EQ(s.VHoldRequested, 2.0);
  }
}

// The record stays in voltage clamp after a template is recorded, and so does
// what depends on the mode: the holding keeps the voltage-clamp DAC offset.
TEST_F(Q9ModeTest, AfterATemplateTheHoldingKeepsTheVoltageClampOffset) {
  Q9Scale::Scale.StimDacOffsetVC = 0;
  for (int16_t& o : Q9Scale::Scale.StimDacOffsetsCC) o = 200;
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  s.CCStimScale = 1e-9;  // an external stimulus in current clamp only
  std::vector<int16_t> templ(400, 0);
  char message[80];
  ASSERT_TRUE(Q9Panel::MakeCCModeSwitchTemplate(templ.data(), 200, 400, message)) << message;
  Q9Panel::SetVHold(0.05);
  EXPECT_NEAR(sim.Output(VrlBase::kVrl18, s.StimDac), 0.05 * s.StimDacScale * 3200, 2);
  EXPECT_EQ(s.ExtStimPath, 0);
}

}  // namespace

namespace {

TEST_F(Q9ModeTest, TheWholeStateReachesTheBoardAndResetKeepsTheUsersValues) {
  Q9Base::HardwareVersion = (1 << 5) | (1 << 6);
  Q9Set::InitHardware();
  Play();
  const uint16_t* r = AmplSim::Registers(0, 0);
  for (uint16_t a = 0; a < 46; ++a) {
    int32_t chip = Q9Set::IC_Kind(a);
    uint16_t mask = chip == Q9Set::kDac8 ? 0xFF : chip == Q9Set::kDac12 ? 0xFFF : 0xF;
    EXPECT_EQ(r[a], Q9Set::SwitchState[a] & mask) << "address " << a;
  }
  AmplSim::Panel p = AmplSim::PanelOf(0, 0);
  EXPECT_TRUE(p.voltageClamp);
  EXPECT_EQ(p.range, 1);
  EXPECT_EQ(p.outputGain, 2);
  EXPECT_EQ(p.filter1, 2);
  EXPECT_EQ(p.muxChannel, 5);
  EXPECT_EQ(p.cslow, 4080);  // C-slow off
  EXPECT_TRUE(s.BaseFieldsCopied);
  EXPECT_TRUE(s.HasCCRange1);
  EXPECT_EQ(KdrlBoards::CachedSamples, 0);

  Q9Panel::SetVHold(0.05);
  Q9Panel::SetVpOffset(0.002);
  Q9Panel::SetGain(4);
  Q9Panel::Reset();
  Play();
  EXPECT_NEAR(s.VHold, 0.05, 1e-3);
  EXPECT_NEAR(s.VpOffset, 0.002, 1e-4);
  EXPECT_EQ(s.Gain, 1);
  EXPECT_EQ(AmplSim::PanelOf(0, 0).outputGain, 2);
  // the holding went out on the stimulus DAC at the record's scale
  EXPECT_NEAR(sim.Output(VrlBase::kVrl18, s.StimDac), 0.05 * s.StimDacScale * 3200, 2);
}

}  // namespace
