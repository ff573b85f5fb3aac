// Shared fixture of the amplifier-control tests on the interface simulator:
// the simulated model-9/10 board on a Vrl18 with the model cell on AD
// channel 0; the holding DAC 0 drives the cell through the stimulus scale
// 0.1 (DA factor 10: DAC volts per command volt); the program computes the
// channels' factors from the board's state (the current monitor's from the
// gain, the voltage monitor's from the board's 10 V/V monitor scale: a test
// that cables the simulated voltage monitor gives it that gain). The
// scheduler runs on the simulator's virtual clock.
#pragma once

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Q9Set.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

class AmplCellFixture : public Q9Fixture {
 protected:
  // choice: the configured amplifier; range: the probe range the amplifier
  // window's gain list chooses (1 medium, 2 high); board: the interface the
  // amplifier is cabled to.
  void SetUpCell(uint8_t choice, int32_t range, VrlBase::BoardType board = VrlBase::kVrl18) {
    Q9Fixture::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    // The amplifier chosen, and its scales as the program's start gives them
    // (the uncontrolled amplifiers' stimulus and monitor scales), before the
    // rig's cabling below.
    AmplSettings::ActiveAmpl = choice;
    Amplifier::ActiveAmplToAmplKind();
    AmplInit::InitAdcAndDac();
    Setup::Settings.HoldOut = 0;
    Setup::Settings.CurrentIn = 0;
    Setup::Settings.VoltageIn = 1;
    Setup::Settings.AmplBoards = 1;
    Setup::Settings.Probes = 0;
    Setup::Settings.TestTrigMode = 0;
    Lookups::ResetParams();  // no parameter read from a telegraph input
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = 0;
    StimBase::State.HoldingSent = 0;
    StimBase::State.TestDovurState = 0;
    StimBase::State.Acquiring = false;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.MultiAmplifier = false;
    StimBase::State.HardwareAccess = true;  // nothing holds the interface closed
    StimBase::State.HardwareBlocked = false;
    StimBase::State.ProgramStatus = 0;
    StimBase::State.ReadChannel = 0;
    StimBase::State.TestDovurInterval = 20e-6;
    StimBase::State.Sound = false;
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    StimSeal::Clock = sim.Now;

    // The model 9 on a Vrl16 named to the amplifier layer as the program's
    // start-up names it (its row: the board letter, the chip-select mask
    // of its command words), before the interface opens.
    if (choice == 4 && board == VrlBase::kVrl16) Q9AD::SetQorType(2, board);
    OpenAmplifier(board);
    // The state as the amplifier's start-up leaves it (the nominal
    // calibration's stimulus scale), then the probe range and the first
    // output gain as the amplifier window's gain list sets them: the range's
    // calibration (its probe resistor among it) and the current gain are
    // the program's.
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Panel::SetRange(range);
    Q9Panel::SetGain(0);
    Q9Set::VpOffsetDac(2048);
    Q9Set::CSlowDac(4080);
    Play();
    gain = AmplCell::CurrentGain(AmplSim::Registers(0, 0));
    for (auto& d : Digitizer::IO.Dac) d = Digitizer::DigitizerChannel{};
    for (auto& a : Digitizer::IO.Adc) a = Digitizer::DigitizerChannel{};
    // The program scales the stimulus output (its DA factor from the
    // stimulus scale), the current input (from the gain) and the voltage
    // monitor from its state and calibration.
    Amplifier::UpdateAdcAndDacValues();
  }
  void TearDown() override {
    StimSeal::Stop();
    StimSeal::Clock = &RealTime::ElapsedSeconds;
    BravikQor9::WindowExists = false;
    BravikQor9::WindowInFront = false;
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Q9Fixture::TearDown();
  }
  // The model cell without pipette offset unless given.
  void Cell(double rSeal, double rAccess, double cMembrane, double rMembrane, double noise = 0, double offset = 0,
            double cPipette = 5e-12) {
    AmplCell::Params p;
    p.rSeal = rSeal;
    p.rAccess = rAccess;
    p.cMembrane = cMembrane;
    p.rMembrane = rMembrane;
    p.cPipette = cPipette;
    p.pipetteOffset = offset;
    p.noise = noise;
    AmplCell::Reset(p);
    AmplCell::Attach(0, VrlBase::AdcUnitsPerVolt[0], 0.1, 20e-6);
  }
  double gain = 0;
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};
