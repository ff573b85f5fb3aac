// The Amplifier window in front of the simulated model-9/10 board and model
// cell: the amplifier's periodic task runs the test dovur, whose current
// trace is drawn into the oscilloscope's surface on every pass, and the
// window's resistance read-out follows the cell.
#include <cstdio>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Panel.h"
#include "display/oscilloscope/Display.h"
#include "ui/windows/Alert.h"
#include "tests/amplifier/control/AmplCellSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"

namespace {

using namespace amplwin;

class AmplifierWindowDovurTest : public AmplCellFixture {
 protected:
  void SetUp() override {
    screen.Up();  // the buffers first: the interface takes its own from them
    SetUpCell(2, 2);  // model 10 Plus, high range
    ConfigureModel10(0, 1, 0);
    AmplSettings::Section.TestDovurInt = 0.05;
    Lookups::Named(Lookups::kGLeak).Value = 0;
    Q9Types::State.MuxAdc = 7;  // not one of the two test channels
    Q9Types::State.Board = 0;
    Q9Types::State.CurrentGain = gain;
    // As the board's start-up leaves it: the test channel is the current
    // monitor's input, AD-0 on this rig.
    Q9Base::BoardState.OsciChannel = Q9Base::BoardState.OsciChannelVC = 0;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    BravikQor9::WindowInFront = true;
    StimSeal::Reset();
  }
  void TearDown() override {
    CloseWindow();
    AmplCellFixture::TearDown();
    screen.Down();
  }
  // Periodic passes on the virtual clock for the seconds given; the number
  // of dovurs drawn.
  int Run(double seconds) {
    const int before = Display::GetOffScreenWindow()->updates;
    for (double t = 0; t < seconds; t += 0.001) {
      Amplifier::PeriodicTask();
      sim.Advance(0.001);
    }
    return Display::GetOffScreenWindow()->updates - before;
  }
  Screen screen;
};

TEST_F(AmplifierWindowDovurTest, ResistanceReadOutFollowsTheCellAndTheTraceIsDrawnLive) {
  for (double seal : {1e9, 10e9}) {
    SCOPED_TRACE(seal);
    Cell(seal, 5e6, 1e-15, 1e15);
    StimSeal::Reset();
    Run(0.3);  // the read-out averages the dovurs since it was last shown
    const int drawn = Run(0.5);
    std::printf("seal %.3g ohm: read-out %.6g ohm, %d dovurs drawn in 0.5 s\n", seal, Shown(45), drawn);
    EXPECT_GE(drawn, 5);  // one per test-dovur interval, drawn as it comes
    EXPECT_NEAR(Shown(45), seal, 0.02 * seal);
    const Display::Surface* surface = Display::GetOffScreenWindow();
    EXPECT_EQ(surface->slots[1].y.size(), 1000u);  // the current trace
  }
}

// The full program starts with another window (the Control window) in
// front: the test dovur waits for the Amplifier window to come to the front.
// A click into the window, left in its Tuning view, brings it there and the
// dovur runs at once, without a change of view; sending it behind stops it.
TEST_F(AmplifierWindowDovurTest, TheDovurRunsWhileTheWindowIsInFrontWhateverItsView) {
  Cell(10e9, 5e6, 1e-15, 1e15);
  ASSERT_EQ(BravikQ9Base::Layout.AmplWindMode, 2);  // "Tuning"
  frametest::TestDialog<1> control;
  ASSERT_TRUE(control.Prepare("Control Window", 600, 700, 300, 120));
  ASSERT_TRUE(ModDialog::Initialize(control.record, 0, nullptr, nullptr, false, true, true, true, false, "Control"));
  ASSERT_TRUE(ModDialogLoop::ForceActive(control.record));
  Screen::Drain();
  EXPECT_FALSE(BravikQor9::WindowInFront);
  EXPECT_EQ(Run(0.2), 0);
  EXPECT_EQ(StimBase::State.TestDovurState, 0);

  // A click on the R-memb read-out (no control) brings the window forward.
  ToolkitEvents::PostClick(Screen::Middle(Window(), Item(45)), 0);
  Screen::Drain();
  EXPECT_TRUE(BravikQor9::WindowInFront);
  EXPECT_EQ(BravikQ9Base::Layout.AmplWindMode, 2);  // still "Tuning"
  Run(0.3);
  EXPECT_GE(Run(0.3), 3);
  EXPECT_NEAR(Shown(45), 10e9, 0.02 * 10e9);

  // The Control window clicked again: the dovur stops.
  ToolkitEvents::PostClick(Screen::Global(control.record, 150, 60), 0);
  Screen::Drain();
  EXPECT_FALSE(BravikQor9::WindowInFront);
  EXPECT_EQ(Run(0.2), 0);
}

// The potentiostat's first start: the Amplifier window, in front, runs its
// double dovur (+-10 mV) on an electrochemical cell held at 0 mV; the window's
// activation applies the automatic filter, whose command words halt the dovur
// in its -10 mV quarter, and the Get File window then takes the front. The
// stimulus output goes back to the holding: the voltage monitor reads 0 mV and
// the cell carries (0 - Eoc) / (Rsol + Rct) = -0.25 V / 10.1 MOhm = -24.75 nA
// (at -10 mV it would be -25.74 nA).
TEST_F(AmplifierWindowDovurTest, AHaltedDovurLeavesTheOutputAtTheHolding) {
  constexpr double rsol = 100e3, rct = 10e6, cdl = 1e-9, eoc = 0.25;  // settles within 1 ms
  AmplCell::Reset(AmplCell::Electrochemical(rsol, rct, cdl, eoc));
  AmplCell::Attach(0, VrlBase::AdcUnitsPerVolt[0], 0.1, 20e-6);
  AmplCell::AttachVmon(Vrl::AdcMappings[Setup::Settings.VoltageIn], 10.0);  // the board's 10 V/V on AD 1
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window's own activation procedures
  AmplSettings::Config.AutoFilter = true;  // the potentiostat's default
  AmplSettings::Config.TestFilterFactor = 5;
  Q9Types::State.Filter2Response = 0;
  ASSERT_EQ(AmplSettings::Config.TestDovurKind, 2);  // double dovur
  ASSERT_EQ(StimBase::State.Holding, 0.0);
  BravikQor9::WindowInFront = true;

  // Passes until a dovur is on its way, then into its third quarter (-10 mV).
  bool started = false;
  for (int pass = 0; pass < 200 && !started; ++pass) {
    Amplifier::PeriodicTask();
    started = StimBase::State.TestDovurState == 1 && Vrl::Status() > 1;
    if (!started) sim.Advance(0.001);
  }
  ASSERT_TRUE(started);
  sim.Advance(0.012);
  ASSERT_TRUE(ModDialogLoop::ForceActive(Window()));  // activated: the filter is applied
  EXPECT_EQ(Vrl::Status(), 1) << "the filter's command words stopped the dovur";

  frametest::TestDialog<1> getFile;
  ASSERT_TRUE(getFile.Prepare("Get File", 600, 700, 246, 182));
  ASSERT_TRUE(ModDialog::Initialize(getFile.record, 0, nullptr, nullptr, false, true, true, true, false, "GetFile"));
  ASSERT_TRUE(ModDialogLoop::ForceActive(getFile.record));
  EXPECT_FALSE(BravikQor9::WindowInFront);
  Run(0.7);  // the read-outs of the I/O Control window move the cell on
  EXPECT_EQ(StimBase::State.TestDovurState, 0);
  EXPECT_NEAR(AmplCell::VoltageMonitor(), 0.0, 1e-4);
  EXPECT_NEAR(AmplCell::CellCurrent(), -eoc / (rsol + rct), 0.01e-9);
}

// Remote control closing the hardware access: the periodic task closes the
// interface and starts no test dovur until the access is open again; then
// it reopens the interface, the test dovur runs and is drawn again, and the
// monitor, reading the inputs on the same passes, leaves the interface open.
TEST_F(AmplifierWindowDovurTest, ClosedHardwareAccessClosesTheInterfaceUntilItOpensAgain) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  EXPECT_GE(Run(0.2), 1);
  ASSERT_GE(Vrl::Status(), 1);
  StimBase::State.HardwareAccess = false;  // "HardwareAccess CLOSE"
  EXPECT_EQ(Run(0.3), 0);
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_TRUE(StimBase::State.HardwareBlocked);
  EXPECT_EQ(StimBase::State.TestDovurState, 0);
  StimBase::State.HardwareAccess = true;  // "HardwareAccess OPEN"
  Amplifier::PeriodicTask();
  EXPECT_GE(Vrl::Status(), 1);
  EXPECT_FALSE(StimBase::State.HardwareBlocked);
  EXPECT_NE(StimBase::State.TestDovurState, 0);
  Alert::ClearMessages();
  EXPECT_GE(Run(0.3), 5);  // one per test-dovur interval, as before the close
  EXPECT_GE(Vrl::Status(), 1);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
}

}  // namespace
