#include <cstdio>
#include <cmath>

#include "amplifier/control/AutoZero.h"
#include "amplifier/q9core/Q9Set.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

// Auto-zero of an amplifier without its own offset DAC, on the simulated
// board and model cell: an open pipette of 5 MOhm in the bath with a 5 mV
// offset; the holding DAC drives the pipette through the stimulus scale.
class AutoZeroTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    Setup::Settings.HoldOut = 0;
    Setup::Settings.CurrentIn = 0;
    Setup::Settings.VoltageIn = 1;
    AmplSettings::ActiveAmpl = 7;  // an amplifier the program does not control
    Amplifier::ActiveAmplToAmplKind();
    AmplSettings::Config.VCStimScale = 0.1;
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = 0;
    StimBase::State.TestDovurInterval = 20e-6;
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    StimSeal::Clock = sim.Now;
    AutoZero::V0 = 0;
    AutoZero::V0Dac = 0;

    OpenAmplifier(VrlBase::kVrl18);
    Q9Set::ProbeResistor(2);  // medium range
    Q9Set::OutputAmpGain(1);
    Q9Set::VpOffsetDac(2048);
    Q9Set::CSlowDac(4080);
    Play();
    for (auto& d : Digitizer::IO.Dac) d = Digitizer::DigitizerChannel{};
    for (auto& a : Digitizer::IO.Adc) a = Digitizer::DigitizerChannel{};
    Digitizer::IO.Dac[0].Factor = 10;
    Digitizer::IO.Adc[0].Factor = 1 / AmplCell::CurrentGain(AmplSim::Registers(0, 0));
    Digitizer::IO.Adc[1].Factor = 1;
  }
  void TearDown() override {
    StimSeal::Clock = &RealTime::ElapsedSeconds;
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Q9Fixture::TearDown();
  }
  void Pipette(double offset, double resistance) {
    AmplCell::Params p;
    p.rSeal = resistance;
    p.rAccess = 1e6;
    p.cMembrane = 1e-15;
    p.rMembrane = 1e15;
    p.cPipette = 1e-13;
    p.pipetteOffset = offset;
    AmplCell::Reset(p);
    AmplCell::Attach(0, VrlBase::AdcUnitsPerVolt[0], 0.1, 20e-6);
  }
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};

TEST_F(AutoZeroTest, FindsTheOffsetWithinTheSmallestStep) {
  for (double offset : {0.005, -0.012}) {
    SCOPED_TRACE(offset);
    Pipette(offset, 5e6);
    AutoZero::V0 = 0;
    ASSERT_TRUE(AutoZero::DoCompute());
    std::printf("pipette offset %.4f V: V0 %.6f V\n", offset, AutoZero::V0);
    EXPECT_NEAR(AutoZero::V0, -offset, 0.0003125);
    EXPECT_EQ(Digitizer::IO.Dac[0].Offset, AutoZero::V0Dac);
    // The holding output now carries the correction: zero holding, zero current.
    StimBase::State.Holding = 0;
    Amplifier::SetVHold();
    for (int i = 0; i < 50; ++i) Vrl::ReadAdc(0);
    EXPECT_NEAR(Vrl::ReadAdc(0), 0, 40);  // within the smallest step's current (0.3 mV / 5 MOhm)
  }
}

TEST_F(AutoZeroTest, ACurrentWithoutSignChangeKeepsV0) {
  Pipette(0.5, 5e6);  // far beyond the +-0.2 V range of the search
  Digitizer::IO.Dac[0].Factor = 1;
  AutoZero::V0 = 0.001;
  AutoZero::V0Dac = 3;
  EXPECT_FALSE(AutoZero::DoCompute());
  EXPECT_EQ(AutoZero::V0, 0.001);
  EXPECT_EQ(AutoZero::V0Dac, 3);
}

TEST_F(AutoZeroTest, TheTwoElectrodeClampHasNoAutoZero) {
  AmplSettings::ActiveAmpl = 0;
  Amplifier::ActiveAmplToAmplKind();
  AutoZero::V0 = 0.002;
  StimBase::State.Holding = 0.03;
  AutoZero::Compute();
  AutoZero::Search();
  AutoZero::Set();
  EXPECT_EQ(AutoZero::V0, 0.002);
  EXPECT_EQ(StimBase::State.Holding, 0.03);
}

}  // namespace
