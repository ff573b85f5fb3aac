// Shared fixture of the amplifier-control tests: the facade's modules with
// the configuration's defaults, no interface open and the amplifier window
// present but not in front.
#pragma once

#include <gtest/gtest.h>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/others/Qor8.h"
#include "config/Setup.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/others/SivrDialog.h"
#include "acquisition/interface/Vrl.h"

class AmplControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    // The model-9/10 amplifier, whatever kind an earlier test configured
    // (the tear-down leaves the same).
    Amplifier::AmplifierKind = Amplifier::kQor9;
    Q9Base::InitModule();
    Q9Types::State = Q9Types::Q9StateRecord{};
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    StimBase::State.Holding = 0;
    StimBase::State.HoldingSent = 0;
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.TestDovurState = 0;
    StimBase::State.Acquiring = false;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.MultiAmplifier = false;
    StimBase::State.HardwareAccess = true;  // nothing holds the interface closed
    StimBase::State.HardwareBlocked = false;
    Setup::Settings.HoldOut = 0;
    Setup::Settings.CurrentIn = 0;
    Setup::Settings.VoltageIn = 1;
    Setup::Settings.AmplBoards = 1;
    Setup::Settings.Probes = 0;
    Setup::Settings.TestTrigMode = 0;
    for (auto& d : Digitizer::IO.Dac) {
      d.Factor = 1;
      d.Offset = 0;
    }
    for (auto& a : Digitizer::IO.Adc) {
      a.Factor = 1;
      a.Offset = 0;
    }
    Amplifier::HoldingOutput = true;
    Amplifier::ParamCellPotential = 0;
    Amplifier::SetEnableVrl(true);
    Amplifier::ClearParams();
    BravikQor9::WindowExists = true;
    BravikQor9::WindowInFront = false;
    SvTypes::State.ClampMode = SvTypes::kVoltageClamp;
    Qor9n::InitState();
    StimSeal::Reset();
  }
  void TearDown() override {
    // The amplifier layer's own state goes back as the next tests (the rig
    // tests among them) expect to find it: the settings section, the boards
    // and the state record; then the configuration and the program state.
    // An interface a test opened (an "Initialize", a change of amplifier)
    // is closed: the next test starts without one, as a program start does.
    if (Vrl::Status() != 0) Vrl::Shutdown();
    AmplSettings::SetDefaults();
    AmplSettings::DefaultConfig = true;
    Q9Base::InitModule();
    Q9Types::State = Q9Types::Q9StateRecord{};
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Amplifier::ActiveAmplToAmplKind();
    Amplifier::AmplifierKind = Amplifier::kQor9;
    BravikQor9::WindowExists = false;
    BravikQor9::WindowInFront = false;
  }
  // Sets the configured choice (and letter) and derives the kind.
  void Configure(uint8_t choice, char letter = 'B') {
    AmplSettings::ActiveAmpl = choice;
    AmplSettings::AmplVersion = letter;
    Amplifier::ActiveAmplToAmplKind();
  }
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};
