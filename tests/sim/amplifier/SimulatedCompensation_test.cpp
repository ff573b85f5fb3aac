// The automatic compensations of the Amplifier window on the "-SIMULATE"
// rig as the program wires it (the model 10 Plus on the Vrl18, its inputs as
// the start-up finds them, the default model cell on the headstage): each
// button press must compensate the cell, and the monitors must read what the
// headstage applies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/q9core/Q9Base.h"
#include "display/oscilloscope/Display.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "sim/amplifier/AmplCell.h"
#include "amplifier/control/StimSeal.h"
#include "sim/start/SimStart.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

namespace simulatedcompensationtest {

using namespace amplwin;

// What the edition's start saw, in the program's own units.
struct CompSeen {
  bool window = false;
  double imonBefore = 0, imonAfter = 0, vzero = 0;   // Vo Auto at 0 mV
  AmplCell::Params startCell;                        // the cell the start put on the headstage
  bool brokenIn = false;                             // the zap broke in
  double cfast = 0, cfastTau = 0;                    // auto C-fast on the sealed pipette
  double cfastWholeCell = 0;                         // and on the whole cell (shown only)
  double cfastAfterCSlow = 0, cfastTauAfterCSlow = 0; // again on the whole cell, C-slow compensated
  double cslow = 0, rseries = 0;                     // auto C-slow after break-in
  double cslowAgain = 0, rseriesAgain = 0;           // after a second press
  bool errorLit = false;
  double vmon = 0, hold = 0;                         // V-mon at -70 mV holding
  bool sealedCSlowLit = false;                       // C-slow without a cell: the error lamp
  std::string sealedCSlowLine;                       // and the Notebook's word
};
CompSeen gCompSeen;
Screen* gScreen = nullptr;


// The default cell, without noise so that the figures hold to the bounds;
// sealed: the pipette on the cell before break-in (the start's own state).
AmplCell::Params Cell(bool sealed) {
  AmplCell::Params p = gCompSeen.startCell;
  p.noise = 0;
  p.onCell = sealed;
  return p;
}

double Imon() { return Q9Auto::ReadImon(200); }
double RSeries() { return Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0; }

// The user's way through a patch: Vo in the bath, C-fast on the sealed
// pipette, the zap that breaks in, C-slow, then a holding potential.
bool CompEditionStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gCompSeen.window = true;
  gCompSeen.startCell = AmplCell::Settings();

  AmplCell::Reset(Cell(false));
  PlayReal(142, 0);
  gCompSeen.imonBefore = Imon();
  Click(164);
  gCompSeen.vzero = Q9Types::State.VpOffset;
  gCompSeen.imonAfter = Imon();

  Click(169);
  gCompSeen.cfastWholeCell = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  AmplCell::Reset(Cell(true));  // sealed on the cell
  Click(169);
  gCompSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gCompSeen.cfastTau = Q9Types::State.CFastTau;
  gCompSeen.errorLit = Shown(168) != 0;

  // The zap (the window's "Zap" button is not among this layout's items;
  // its procedure, as the amplifier's control calls it)
  StimSeal::Zap();
  gCompSeen.brokenIn = !AmplCell::OnCell();
  // C-slow on the whole cell at rest (right after the zap the automatic
  // C-slow stops at about 2 pF on this rig)
  AmplCell::Reset(Cell(false));
  Click(175);
  gCompSeen.cslow = Q9Types::State.CSlow;
  gCompSeen.rseries = RSeries();
  Click(175);  // the second press starts from the first one's values
  gCompSeen.cslowAgain = Q9Types::State.CSlow;
  gCompSeen.rseriesAgain = RSeries();
  gCompSeen.errorLit = gCompSeen.errorLit || Shown(174) != 0;
  Click(169);
  gCompSeen.cfastAfterCSlow = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gCompSeen.cfastTauAfterCSlow = Q9Types::State.CFastTau;
  gCompSeen.errorLit = gCompSeen.errorLit || Shown(168) != 0;

  // A pipette with nothing reached behind it (the cell a gigaohm away),
  // its C-fast compensated
  AmplCell::Params nothing = Cell(false);
  nothing.rAccess = 1e12;
  AmplCell::Reset(nothing);
  PlayEntry(177, 0);  // C-slow off
  Click(169);
  NotebookCapture::ClearLines();
  Click(175);  // no cell: nothing to compensate
  gCompSeen.sealedCSlowLit = Shown(174) != 0;
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.rfind("Auto C-slow failed: ", 0) == 0) gCompSeen.sealedCSlowLine = l.text;
  PlayEntry(177, 0);  // C-slow off again

  PlayReal(142, -0.07);
  (void)Imon();  // the headstage follows the holding
  gCompSeen.vmon = Q9Auto::ReadVmon(200);
  gCompSeen.hold = Q9Types::State.VHold;
  CloseWindow();
  return true;
}

class SimulatedCompensationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.Up();
    gScreen = &screen;
    gCompSeen = {};
    std::memcpy(saved_, MacEnv::CommandLine, sizeof saved_);
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
  }
  void TearDown() override {
    std::memcpy(MacEnv::CommandLine, saved_, sizeof saved_);
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    gScreen = nullptr;
    screen.Down();
  }
  Screen screen;
  char saved_[sizeof MacEnv::CommandLine];
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};

TEST_F(SimulatedCompensationTest, TheWindowsAutomaticCompensationsConvergeOnTheDefaultCell) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  ASSERT_TRUE(SimStart::Wrap(&CompEditionStart)());
  ASSERT_TRUE(gCompSeen.window);
  const AmplCell::Params cell;
  std::printf("Vo: %.2f mV, I-mon %.2f -> %.2f pA\n", gCompSeen.vzero * 1e3, gCompSeen.imonBefore * 1e12,
              gCompSeen.imonAfter * 1e12);
  std::printf("C-fast %.3f pF %.2f us (on the whole cell %.3f pF; after C-slow %.3f pF %.2f us)\n",
              gCompSeen.cfast * 1e12, gCompSeen.cfastTau * 1e6, gCompSeen.cfastWholeCell * 1e12, gCompSeen.cfastAfterCSlow * 1e12,
              gCompSeen.cfastTauAfterCSlow * 1e6);
  std::printf("C-slow %.3f pF %.3f MOhm, again %.3f pF %.3f MOhm\n", gCompSeen.cslow * 1e12, gCompSeen.rseries * 1e-6,
              gCompSeen.cslowAgain * 1e12, gCompSeen.rseriesAgain * 1e-6);
  std::printf("V-mon %.2f mV at %.1f mV\n", gCompSeen.vmon * 1e3, gCompSeen.hold * 1e3);

  // Vo Auto nulls the current the pipette offset drives through the cell.
  const double offsetCurrent = cell.pipetteOffset / (cell.rAccess + cell.rMembrane);
  EXPECT_GT(std::fabs(gCompSeen.imonBefore), 0.5 * offsetCurrent);
  EXPECT_NEAR(gCompSeen.imonAfter, 0, 0.1 * offsetCurrent);
  EXPECT_NEAR(gCompSeen.vzero, -cell.pipetteOffset, 0.5e-3);

  // The start's cell is sealed on the cell, behind the 'Q' board's
  // five-pole filter 1; C-fast there finds the pipette alone (on the whole
  // cell it stops short of it). The computed C-fast (the board has no C-fast
  // table) measures the charge in seven 5-us samples through filter 1 at
  // 30 kHz and scans the time-constant steps for the one whose first two
  // samples after the edge balance the next two: the pipette's C and its
  // time constant within 1 %.
  EXPECT_TRUE(gCompSeen.startCell.onCell);
  EXPECT_EQ(gCompSeen.startCell.filterGeneration, 3) << "the 'Q' board's filter 1";
  EXPECT_NEAR(gCompSeen.startCell.delay, 1.5e-6, 1e-12) << "the Vrl18's DA-to-AD delay";
  EXPECT_NEAR(gCompSeen.cfast, cell.cPipette, 0.01 * cell.cPipette);
  EXPECT_NEAR(gCompSeen.cfastTau, cell.tauPipette, 0.01 * cell.tauPipette);
  EXPECT_LT(gCompSeen.cfastWholeCell, 0.9 * cell.cPipette);
  // The zap breaks in: C-slow then finds the cell.
  EXPECT_TRUE(gCompSeen.brokenIn);
  // On the whole cell C-fast sees the cell's transient too; with C-slow
  // compensating that, a second press finds the pipette again.
  EXPECT_NEAR(gCompSeen.cfastAfterCSlow, cell.cPipette, 0.02 * cell.cPipette);
  EXPECT_NEAR(gCompSeen.cfastTauAfterCSlow, cell.tauPipette, 0.01 * cell.tauPipette);
  // With the pipette compensated, C-slow finds the membrane within 1 % and
  // the access within 2 %, on both presses.
  EXPECT_NEAR(gCompSeen.cslow, cell.cMembrane, 0.01 * cell.cMembrane);
  EXPECT_NEAR(gCompSeen.rseries, cell.rAccess, 0.02 * cell.rAccess);
  EXPECT_NEAR(gCompSeen.cslowAgain, cell.cMembrane, 0.01 * cell.cMembrane);
  EXPECT_NEAR(gCompSeen.rseriesAgain, cell.rAccess, 0.02 * cell.rAccess);
  EXPECT_FALSE(gCompSeen.errorLit);

  // A compensation that cannot succeed lights its error lamp and writes
  // no Notebook line.
  EXPECT_TRUE(gCompSeen.sealedCSlowLit);
  EXPECT_TRUE(gCompSeen.sealedCSlowLine.empty()) << gCompSeen.sealedCSlowLine;

  EXPECT_DOUBLE_EQ(gCompSeen.hold, -0.07);
  EXPECT_NEAR(gCompSeen.vmon, -0.07, 0.001);
}

// The test dovur read through the voltage monitor's multiplexer route: in
// whole cell the "Input ADC" list's "Vmon (mux)" entry, the double dovur of
// 10 mV from 0 mV holding. The dovur's trace of the read channel must show
// the pipette potential: the baseline, +10 mV, -10 mV, the baseline.
struct RouteSeen {
  bool window = false, chosen = false;
  int32_t selection = 0, muxChannel = -1;
  int drawn = 0;
  std::vector<float> trace;  // the read channel's trace of the last dovur
};
RouteSeen gRoute;

double gRouteClockOffset = 0;
double RouteClock() { return gRouteClockOffset + VrlSim::Get().Now(); }

bool RouteDovurStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gRoute.window = true;
  EXPECT_TRUE(ModDialog::BringToFront(Qor9Base::Dialog));
  PlayReal(142, 0);
  const DialogTypes::ListPart& list = Item(149).part.list;
  for (int e = 0; e < list.entryCount; ++e) {
    if (std::string(list.entries[e].text) != "Vmon (mux)") continue;
    PlayEntry(149, e);
    gRoute.chosen = true;
  }
  gRoute.selection = Q9Base::BoardState.OsciChannel;
  gRoute.muxChannel = Q9Types::State.MuxChannel;
  StimSeal::ClockProc clock = StimSeal::Clock;
  gRouteClockOffset = 1000;
  StimSeal::Clock = &RouteClock;
  StimSeal::Reset();
  Display::Surface* surface = Display::GetOffScreenWindow();
  const int before = surface != nullptr ? surface->updates : 0;
  for (double t = 0; t < 0.3; t += 0.001) {
    Amplifier::PeriodicTask();
    VrlSim::Get().Advance(0.001);
  }
  if (surface != nullptr) {
    gRoute.drawn = surface->updates - before;
    gRoute.trace = surface->slots[1].y;
  }
  StimSeal::Stop();
  StimSeal::Clock = clock;
  BravikQor9::WindowInFront = false;
  CloseWindow();
  return true;
}

// The mean of the last third of quarter q (0..3) of the trace.
double QuarterLevel(const std::vector<float>& y, size_t q) {
  const size_t n = y.size() / 4, from = q * n + 2 * n / 3, to = (q + 1) * n;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += y[i];
  return to > from ? sum / static_cast<double>(to - from) : 0;
}

TEST_F(SimulatedCompensationTest, TheDovurReadThroughTheVmonRouteShowsTheCommandPulses) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  gRoute = {};
  ASSERT_TRUE(SimStart::Wrap(&RouteDovurStart)());
  ASSERT_TRUE(gRoute.window);
  ASSERT_TRUE(gRoute.chosen);
  EXPECT_EQ(gRoute.selection, -2);
  EXPECT_EQ(gRoute.muxChannel, 10);
  EXPECT_GE(gRoute.drawn, 3);
  ASSERT_GE(gRoute.trace.size(), 400u);
  const double base = QuarterLevel(gRoute.trace, 0);
  std::printf("route trace: %.3f mV, %+.3f mV, %+.3f mV, %+.3f mV\n", base * 1e3,
              (QuarterLevel(gRoute.trace, 1) - base) * 1e3, (QuarterLevel(gRoute.trace, 2) - base) * 1e3,
              (QuarterLevel(gRoute.trace, 3) - base) * 1e3);
  // The pipette follows the 10 mV steps of the command (the stimulus
  // filter's lag is long over by the last third of each step).
  EXPECT_NEAR(QuarterLevel(gRoute.trace, 1) - base, 0.010, 0.0005);
  EXPECT_NEAR(QuarterLevel(gRoute.trace, 2) - base, -0.010, 0.0005);
  EXPECT_NEAR(QuarterLevel(gRoute.trace, 3) - base, 0, 0.0005);
}

}  // namespace
using namespace simulatedcompensationtest;
