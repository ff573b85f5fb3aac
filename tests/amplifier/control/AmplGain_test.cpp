// The gain list's conversions and the scaling of the amplifier's channels
// for every kind: rebuilt from scratch on every call, signs by the current
// inversion, the model-9/10 multiplexer input, and the mirror into the
// configuration's channel parameters.
#include <cmath>

#include "amplifier/control/AmplGain.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/control/AutoZero.h"
#include "records/StimBase.h"
#include "amplifier/control/Lookups.h"
#include "config/Setup.h"
#include "amplifier/control/SvTypes.h"
#include "tests/amplifier/control/AmplControlSupport.h"

namespace {

class AmplGainTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    Lookups::ResetParams();
    for (Setup::ParamDescriptor& p : Setup::Settings.AdcTheo) {
      p.Source = 16;
      p.Value = 1;
      p.Offset = 0;
    }
    Strings::Assign(Setup::Settings.AdcTheo[0].Name, "Imon");
    Strings::Assign(Setup::Settings.AdcTheo[1].Name, "Vmon");
    StimBase::State.AutoZeroValue = 0;
    StimBase::State.AutoZeroDac = 0;
    Setup::Settings.Qor10Quadro = false;
    Q9Types::Q9StateRecord& s = Q9Types::State;
    s.CurrentGain = 1e9;  // 1 mV/pA
    s.StimDacScale = 10;
    s.CCStimDacScale = 2;
    s.VmonFactor = 0.1;
    s.VmonOffset = 0.003;
    s.StimDacOffset = 12;
    s.MuxAdc = 7;
    s.CCGain = 2;
    Q9Base::BoardState.OsciChannel = 0;
  }
  void TearDown() override {
    AmplControlFixture::TearDown();
  }
  static const Digitizer::DigitizerChannel& Imon() { return Digitizer::IO.Adc[0]; }
  static const Digitizer::DigitizerChannel& Vmon() { return Digitizer::IO.Adc[1]; }
  static const Digitizer::DigitizerChannel& Stim() { return Digitizer::IO.Dac[0]; }
};

TEST_F(AmplGainTest, GainListEntries) {
  struct Case {
    double vPerA;
    int32_t entry;
  } cases[] = {{5.5e6, 0}, {5.6e6, 1}, {2.2e8, 5}, {3e8, 7}, {6e8, 8}, {2.2e10, 12}, {3e10, 14},
               {1.1e12, 18}, {1.2e12, 19}, {1e13, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vPerA);
    EXPECT_EQ(AmplGain::GainToEnum(1 / c.vPerA), c.entry);
  }
  EXPECT_EQ(AmplGain::GainToEnum(0), 19) << "no gain: the last entry";
  Configure(5);
  for (int32_t e : {6, 13, 19, 25, -1}) EXPECT_DOUBLE_EQ(AmplGain::EnumToGain(e), 1 / 2e12) << e;
  EXPECT_DOUBLE_EQ(AmplGain::EnumToGain(0), 1 / 5e6);
  EXPECT_DOUBLE_EQ(AmplGain::EnumToGain(8), 1 / 1e9);
  // Every gain of the list comes back to its own entry.
  for (int32_t e = 0; e < AmplGain::kEntries - 1; ++e) {
    if (e != 6 && e != 13) {
      EXPECT_EQ(AmplGain::GainToEnum(AmplGain::EnumToGain(e)), e);
    }
  }
  Configure(0);  // the two-electrode clamp converts with its own list: 20 x the shunt, in V/uA
  EXPECT_DOUBLE_EQ(AmplGain::EnumToGain(4), 1e6 / (20 * SvScale::CelShuntResistor * 1e-6));
}

// Model 10: gain, stimulus and voltage-monitor scales come from the state;
// both clamps and both signs, each call building from scratch.
TEST_F(AmplGainTest, Model10ChannelsFollowTheStateInBothClamps) {
  Configure(3);
  struct Case {
    uint8_t mode;
    double stim, imon, vmon;
  } cases[] = {
      {Amplifier::kWholeCell, 10, 1e-9, 0.1},
      {Amplifier::kInOut, -10, -1e-9, -0.1},
      {Amplifier::kInOut, -10, -1e-9, -0.1},  // again: the sign is not flipped back
      {Amplifier::kCClamp, 2 * 0.01 * 1e-9 / 1e-9, 1e-9, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    StimBase::State.RecordingMode = c.mode;
    StimBase::State.CurrentSign = Amplifier::InvertCurrent();
    Amplifier::UpdateAdcAndDacValues();
    EXPECT_DOUBLE_EQ(AmplSettings::Config.VCStimScale, 0.1);
    EXPECT_DOUBLE_EQ(AmplSettings::Config.CCStimScale, 1e-9);
    EXPECT_NEAR(Stim().Factor, c.stim, 1e-12);
    EXPECT_DOUBLE_EQ(Imon().Factor, c.imon);
    EXPECT_DOUBLE_EQ(Vmon().Factor, c.vmon);
    EXPECT_EQ(Stim().Offset, 12);
    EXPECT_DOUBLE_EQ(Vmon().Offset, 0.003);
    EXPECT_STREQ(Imon().Unit, "A");
    EXPECT_STREQ(Imon().Name, "Imon");
    EXPECT_STREQ(Vmon().Unit, "V");
    // The configuration's channel parameters carry the same scaling.
    EXPECT_DOUBLE_EQ(Setup::Settings.AdcTheo[0].Value, Imon().Factor);
    EXPECT_DOUBLE_EQ(Setup::Settings.AdcTheo[1].LastValue, Vmon().Factor);
    EXPECT_DOUBLE_EQ(Setup::Settings.DacTheo[0].Factor, Stim().Factor);
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, 1e-9);
    EXPECT_DOUBLE_EQ(Setup::Settings.IGain.Value, 1e-9) << "the configuration's parameter follows";
  }
}

// A state without calibration (gain, stimulus or monitor scale 0) keeps the
// present scales instead of infinite factors.
TEST_F(AmplGainTest, AnUncalibratedStateKeepsThePresentScales) {
  Configure(3);
  Amplifier::UpdateAdcAndDacValues();
  const double imon = Imon().Factor, stim = Stim().Factor, vmon = Vmon().Factor;
  Q9Types::State.CurrentGain = 0;
  Q9Types::State.StimDacScale = 0;
  Q9Types::State.VmonFactor = 0;
  Amplifier::UpdateAdcAndDacValues();
  EXPECT_EQ(Imon().Factor, imon);
  EXPECT_EQ(Stim().Factor, stim);
  EXPECT_EQ(Vmon().Factor, vmon);
  EXPECT_TRUE(std::isfinite(Digitizer::IO.Adc[7].Factor));
}

// The current monitor's sign is the inversion's alone, also without a gain
// (where the factor comes from the channel parameter the last call
// mirrored): repeated calls give the same factor, for the monitor and for
// the multiplexer input carrying it.
TEST_F(AmplGainTest, TheCurrentSignDoesNotAlternateBetweenCalls) {
  Configure(3);
  struct Case {
    double gain;
    bool inverted;
  } cases[] = {{1e9, false}, {1e9, true}, {0, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << (c.inverted ? ", inverted" : ""));
    // A calibrated state without inversion first: 1 mV/pA.
    Q9Types::State.CurrentGain = 1e9;
    StimBase::State.CurrentSign = false;
    Amplifier::UpdateAdcAndDacValues();
    Q9Types::State.CurrentGain = c.gain;
    StimBase::State.CurrentSign = c.inverted;
    const double sign = c.inverted ? -1 : 1;
    for (int call = 1; call <= 3; ++call) {
      SCOPED_TRACE(call);
      Amplifier::UpdateAdcAndDacValues();
      EXPECT_DOUBLE_EQ(Imon().Factor, sign * 1e-9);
      EXPECT_DOUBLE_EQ(Setup::Settings.AdcTheo[0].Value, sign * 1e-9);
      EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[7].Factor, sign * 1e-9);
      EXPECT_DOUBLE_EQ(Lookups::IGain().Value, 1e-9);
    }
  }
}

TEST_F(AmplGainTest, TheMultiplexerInputShowsTheMonitorItCarries) {
  Configure(3);
  Digitizer::IO.Adc[7] = Digitizer::DigitizerChannel{};
  Amplifier::UpdateAdcAndDacValues();
  EXPECT_STREQ(Digitizer::IO.Adc[7].Name, "Imon1");
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[7].Factor, 1e-9);
  EXPECT_DOUBLE_EQ(Setup::Settings.AdcTheo[7].Value, 1e-9);
  Q9Base::BoardState.OsciChannel = -2;
  Amplifier::UpdateAdcAndDacValues();
  EXPECT_STREQ(Digitizer::IO.Adc[7].Name, "V-mon");
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[7].Factor, -0.1);

  Setup::Settings.Qor10Quadro = true;  // no multiplexer input: the channel is left alone
  Setup::Settings.AdcTheo[7].Source = 17;
  Digitizer::IO.Adc[7] = Digitizer::DigitizerChannel{};
  Digitizer::IO.Adc[7].Factor = 5;
  Amplifier::UpdateAdcAndDacValues();
  EXPECT_STREQ(Digitizer::IO.Adc[7].Name, "");
  EXPECT_EQ(Digitizer::IO.Adc[7].Factor, 5);
}

// Kinds without their own offset DAC: the stimulus scale of the
// configuration, the current-clamp scale, the pipette offset V0 on the
// voltage monitor and the holding output.
TEST_F(AmplGainTest, OtherKindsScaleFromTheConfiguration) {
  Configure(5);
  AmplSettings::Config.VCStimScale = 0.1;
  AmplSettings::Config.CCStimScale = 1e-10;
  AmplSettings::Config.VmonInScale = 0.1;
  Setup::Settings.AdcTheo[0].Value = 2e-9;  // the gain the model 8 reports
  StimBase::State.AutoZeroValue = 0.004;
  StimBase::State.AutoZeroDac = 13;
  StimBase::State.HoldingSent = -0.06;
  struct Case {
    uint8_t mode;
    double stim, imon, vmon;
  } cases[] = {
      {Amplifier::kWholeCell, 10, 2e-9, 0.1},
      {Amplifier::kOnCell, -10, -2e-9, -0.1},
      {Amplifier::kCClamp, 10, 2e-9, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    StimBase::State.RecordingMode = c.mode;
    StimBase::State.CurrentSign = Amplifier::InvertCurrent();
    Amplifier::UpdateAdcAndDacValues();
    EXPECT_NEAR(Stim().Factor, c.stim, 1e-12);
    EXPECT_DOUBLE_EQ(Imon().Factor, c.imon);
    EXPECT_DOUBLE_EQ(Vmon().Factor, c.vmon);
    EXPECT_DOUBLE_EQ(Vmon().Offset, -0.04);
    EXPECT_EQ(Stim().Offset, 13);
    EXPECT_DOUBLE_EQ(Stim().Volts, -0.06);
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, 2e-9);
  }
  // A fixed source writes the channel parameter's factor and offset.
  Setup::Settings.AdcTheo[4].Source = 16;
  Setup::Settings.AdcTheo[4].Value = 7;
  Setup::Settings.AdcTheo[4].Offset = 0.5;
  Amplifier::UpdateAdcAndDacValues();
  EXPECT_EQ(Digitizer::IO.Adc[4].Factor, 7);
  EXPECT_EQ(Digitizer::IO.Adc[4].Offset, 0.5);
}

TEST_F(AmplGainTest, TheTwoElectrodeClampScalesItsOwnChannels) {
  Configure(0);
  const SvTypes::SvStateRecord saved = SvTypes::State;
  SvTypes::State.ImonAdc = 5;
  SvTypes::State.VmonAdc = 4;
  SvTypes::State.VcelAdc = 6;
  SvTypes::State.MuxAdc = 18;
  SvTypes::State.StimDac = 3;
  SvTypes::State.IcelGain = 1e6;
  SvTypes::State.VmonScale = 0.01;
  SvTypes::State.StimDacScale = 10;
  Amplifier::UpdateAdcAndDacValues();
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[5].Factor, 1e-6);
  EXPECT_EQ(Digitizer::IO.Adc[4].Factor, 0.01);
  EXPECT_EQ(Setup::Settings.CurrentIn, 5);
  EXPECT_EQ(Lookups::IGain().Value, 0) << "the clamp keeps its own gain";
  SvTypes::State = saved;
}

}  // namespace
