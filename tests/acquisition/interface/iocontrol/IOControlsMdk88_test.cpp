// The I/O Control window on the simulated Mdk 8+8 unit, whose DAC n and
// digital outputs loop back to ADC n and the digital inputs, driven by macro
// lines as a user's macro file would drive it. The monitor's full update
// reads the inputs and refreshes the window.
#include <gtest/gtest.h>

#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "config/Setup.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/MacrosTools.h"

namespace {

using namespace frametest;

class IOControlsMdk88 : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Vrl::ModuleInit();
    Vrl::InitModule();
    Mdk88Tools::InitModule();
    SimRig::Install({.units = 0, .virtualClock = true, .hid = false});
    KdrlBoards::SetWaitHandler([](double) {});
    SimMdk88::UnitConfig unit;
    unit.unitSerial = "100001000000000";
    unit.logicVersion = 255;
    SimMdk88::AddUnit(unit);
    Amplifier::SetEnableVrl(true);
    // The kind a fresh program starts with; an earlier test may leave
    // another, whose monitor reads the inputs differently.
    StimBase::State.AmplifierKind = Amplifier::kQor9;
    StimBase::State.Acquiring = false;
    StimBase::State.DigitalIn = 0;
    VrlBase::DigitalOutState = 0;
    StimBase::State.MaxDigitalIn = 15;
    StimBase::State.MaxDigitalOut = 7;
    for (auto& dac : Digitizer::IO.Dac) {
      dac.Factor = 1;
      dac.HoldValue = 0;
    }
    auto& s = Setup::Settings;
    s.ShowDigIn = s.ShowDigOut = s.ShowDacs = true;
    s.ShowAdcs = 0x000F;
    s.ShownValues = 0;
    s.OneDigBit = false;
  }
  void TearDown() override {
    IOControls::Shutdown();
    KdrlBoards::SetWaitHandler(nullptr);
    Vrl::Shutdown();
    Mdk88Interface::Shutdown();
    SimRig::Remove();
    FrameworkFixture::TearDown();
  }
  void OpenWindow() {
    IOControls::ModuleInit();
    IOControls::InitModule();
    ASSERT_TRUE(IOControls::Initialize());
  }
  static MacrosTools::ExecResult Run(const std::string& text) {
    char line[256] = {};
    Strings::AssignStd(line, text);
    return MacrosTools::ExecuteString(line);
  }
  static void RefreshFromMonitor() {
    Monitor::ForceNextUpdate();
    Monitor::AllParameters(0, true, false, false);
  }
  static double Shown(int item) { return ValueAsReal(*ItemOf(IOControls::Dialog, item)); }
};

TEST_F(IOControlsMdk88, ADacVoltageAndDigitalOutputsReadBackThroughTheLoop) {
  ASSERT_NO_FATAL_FAILURE(OpenMdk88Front());
  OpenWindow();
  ASSERT_EQ(Run("IOControl  Dac0  1.000"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[0].HoldValue, 1.0);
  RefreshFromMonitor();
  EXPECT_NEAR(StimBase::State.AdcValues[0], 1.0, 2e-3);
  EXPECT_NEAR(Shown(22), 1.0, 2e-3);  // ADC-0's read-out
  EXPECT_NEAR(Shown(23), 0.0, 2e-3);  // ADC-1 follows DAC-1, still 0 V

  ASSERT_EQ(Run("IOControl  DigWordOUT  5"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x05);
  RefreshFromMonitor();
  EXPECT_EQ(StimBase::State.DigitalIn & 0xFF, 0x05);  // what the input bits show
  EXPECT_EQ(Shown(7), 5);

  ASSERT_EQ(Run("IOControl  DigClear"), MacrosTools::ExecResult::Done);
  RefreshFromMonitor();
  EXPECT_EQ(StimBase::State.DigitalIn & 0xFF, 0);

  ASSERT_EQ(Run("IOControl  DigBitsOUT  00001010"), MacrosTools::ExecResult::Done);  // the check boxes
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x0A);
  RefreshFromMonitor();
  EXPECT_EQ(StimBase::State.DigitalIn & 0xFF, 0x0A);
}

// Demo mode: no interface open. The ADCs read 0; the digital input port
// answers the remembered output word.
TEST_F(IOControlsMdk88, WithTheInterfaceClosedTheAdcsReadZero) {
  ASSERT_EQ(Vrl::Status(), 0);
  OpenWindow();
  StimBase::State.AdcValues[0] = 7;
  ASSERT_EQ(Run("IOControl  Dac0  1.000"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[0].HoldValue, 1.0);
  ASSERT_EQ(Run("IOControl  DigWordOUT  5"), MacrosTools::ExecResult::Done);
  RefreshFromMonitor();
  EXPECT_EQ(StimBase::State.AdcValues[0], 0);
  EXPECT_EQ(Shown(22), 0);
  EXPECT_EQ(StimBase::State.DigitalIn, 5);
}

}  // namespace
