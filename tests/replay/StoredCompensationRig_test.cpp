// The compensations the Amplifier window finds on the "-SIMULATE" rig's
// model cell, kept with a recorded series and shown by the Parameters
// window after the experiment is closed and opened again: Auto C-fast on
// the pipette, Auto C-slow on the membrane, and "Get Slow2" with Auto
// C-slow on a cell with a second, slow compartment behind its own series
// resistance (the second C-slow component), then subtracted ("Sub. Slow2")
// from what Auto C-slow analyses. The rows are compared with the model
// cell's circuit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"

namespace storedcompensationrigtest {

using amplwin::Click;
using amplwin::CloseWindow;
using amplwin::PlayReal;
using simrig::NotebookText;
using simrig::RigSession;
using simrig::SimulatedRunTest;

// The cell: access 5 MOhm, membrane 20 pF || 2 GOhm, seal 10 GOhm, the
// pipette 5 pF charging with 2 us; behind the membrane a second
// compartment of 10 pF behind 40 MOhm.
constexpr double kRs = 5e6, kRm = 2e9, kCm = 20e-12, kSeal = 10e9, kCp = 5e-12, kTauP = 2e-6;
constexpr double kC2 = 10e-12, kR2 = 40e6;
constexpr double kAmplHolding = -0.06;  // V, the amplifier's

struct Seen {
  bool window = false, recorded = false, reopened = false;
  // the Amplifier window's state after each press
  double cslowFirst = 0, rseriesFirst = 0;            // Auto C-slow, the second compartment included
  double cslow2 = 0, rseries2 = 0;                    // "Get Slow2"
  double cslowFirstAgain = 0, rseriesFirstAgain = 0;  // after it
  double cslowSubtracted = 0, rseriesSubtracted = 0;  // Auto C-slow with "Sub. Slow2"
  bool subtracting = false;
  // the Parameters window's rows of the two series, reopened: recorded
  // with "Sub. Slow2" on, then off
  struct Rows {
    double cfast = 0, cslow = 0, rseries = 0, cslow2 = 0, rseries2 = 0;
    bool secondRows = false;
    std::string autoCFast, autoCSlow;
  } rows[2];
  std::string notebook;
};
Seen gSeen;
std::string gDataFile;

// The user's way: the Amplifier window (with the second C-slow items the
// Configuration's "ShowCSlow2" shows) on the cell; Auto C-slow, Auto
// C-fast, "Get Slow2" (an Auto C-slow that measures the second component),
// "Sub. Slow2" and Auto C-slow; then a protocol records a series of one
// sweep, "Sub. Slow2" is switched off and another is recorded; the
// experiment is closed and opened again and the Parameters window is
// brought up on each series.
bool CompensateAndRecord() {
  Amplifier::ModuleInit();
  AmplSettings::SetDefaults();
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  amplwin::ConfigureOneBoardWindow(q.ImonAdc, q.VmonAdc, q.StimDac, false);
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Setup::Settings.ShowCSlow2 = true;
  Amplifier::HoldingOutput = true;
  Amplifier::SetEnableVrl(true);
  if (!AmplInit::InitializeDialog()) return true;
  gSeen.window = true;
  rigtest::gRig = &VrlSim::Get();
  // The second compartment, which the cell file cannot describe, on the
  // cell the start read from it.
  AmplCell::Params cell = AmplCell::Settings();
  cell.cSlow2 = kC2;
  cell.rSlow2 = kR2;
  AmplCell::Reset(cell);
  PlayReal(142, kAmplHolding);
  const auto rseries = [] { return Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0.0; };
  Click(175);  // Auto C-slow
  gSeen.cslowFirst = Q9Types::State.CSlow;
  gSeen.rseriesFirst = rseries();
  Click(169);  // Auto C-fast, the membrane compensated
  Click(185);  // Get Slow2: Auto C-slow measures the second component
  gSeen.cslow2 = Q9Types::State.CSlow2;
  gSeen.rseries2 = Q9Types::State.RSeries2;
  gSeen.cslowFirstAgain = Q9Types::State.CSlow;
  gSeen.rseriesFirstAgain = rseries();
  Click(186);  // Sub. Slow2
  Click(175);  // Auto C-slow without the second component
  gSeen.cslowSubtracted = Q9Types::State.CSlow;
  gSeen.rseriesSubtracted = rseries();
  gSeen.subtracting = Q9Types::State.SubtractCSlow2;

  RigSession m;
  if (m.Up(false) && m.NewSequencePool()) {
    Stim::StimulationRecord* seq = m.NewSweepSequence("Hold", 1e-4);
    Stim::ChannelRecord* ch = rigtest::AddRecordingChannel(m.stimTree, seq, q.StimDac, q.ImonAdc, kAmplHolding, "A");
    m.AddSteps(ch, {{kAmplHolding, 0.01}});
    // A series with "Sub. Slow2" on, another with it off.
    if (m.OpenExperiment(gDataFile, 2, "Comp")) {
      gSeen.recorded = m.RecordSeries("Hold");
      Click(186);
      gSeen.recorded = gSeen.recorded && m.RecordSeries("Hold");
    }
    // The experiment closed as the user closes it and opened again.
    FileIO::CloseFiles(true);
    gSeen.reopened = FileIO::OpenFiles(true, false, 5, true);
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = root != nullptr ? Tree::Get(root, 1) : nullptr;
    if (gSeen.reopened && group != nullptr && Tree::Entries(group) == 2) {
      ShowVivero::InitModule();
      const bool opened = ShowVivero::Initialize();
      ShowVivero::BringToFront();
      for (int32_t k = 0; k < 2; ++k) {
        auto* series = static_cast<Vivero::SeriesRecord*>(Tree::Get(group, k + 1));
        auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1));
        ShowVivero::Target(static_cast<Vivero::ViveroRootRecord*>(root), static_cast<Vivero::GroupRecord*>(group),
                           series, sweep, static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 1)), 2);
        const auto& items = ShowViveroBase::ItemVector;
        Seen::Rows& r = gSeen.rows[k];
        r.cfast = items[786].Value;
        r.cslow = items[792].Value;
        r.rseries = items[798].Value;
        r.autoCFast = items[831].Text;
        r.autoCSlow = items[834].Text;
        r.secondRows = items[864].Defined && items[867].Defined;
        r.cslow2 = items[864].Value;
        r.rseries2 = items[867].Value;
      }
      if (opened) ShowVivero::Shutdown();
    }
  }
  gSeen.notebook = NotebookText();
  m.Down();
  rigtest::gRig = nullptr;
  CloseWindow();
  return true;
}

// The voltage-clamp step response of the cell's two capacitive branches:
// the time constants and the amplitudes (A per volt of the step) of the
// access current's two exponentials, fast first. After a step of 1 V at the
// pipette the membrane node m and the compartment node c follow
//   Cm dm/dt = (1 - m) / Rs - m / Rm - (m - c) / R2,  C2 dc/dt = (m - c) / R2
// from (0, 0) to their rest, where c = m = Rm / (Rs + Rm); the access
// current (1 - m) / Rs carries each exponential of m times -1 / Rs.
struct Exponential {
  double tau, amplitude;
};
std::array<Exponential, 2> TwoCompartments() {
  const double a11 = -(1 / kRs + 1 / kRm + 1 / kR2) / kCm, a12 = 1 / (kR2 * kCm);
  const double a21 = 1 / (kR2 * kC2), a22 = -1 / (kR2 * kC2);
  const double half = (a11 + a22) / 2, root = std::sqrt(half * half - (a11 * a22 - a12 * a21));
  const double slow = half + root, fast = half - root;
  // the eigenvectors (1, (l - a11) / a12); the start less the rest, (-r, -r),
  // split onto them
  const double rest = kRm / (kRs + kRm);
  const double vSlow = (slow - a11) / a12, vFast = (fast - a11) / a12;
  const double kFast = (-rest + rest * vSlow) / (vFast - vSlow);
  const double kSlow = -rest - kFast;
  return {Exponential{-1 / fast, -kFast / kRs}, Exponential{-1 / slow, -kSlow / kRs}};
}

class StoredCompensationRig : public SimulatedRunTest {
 protected:
  StoredCompensationRig() : SimulatedRunTest("storedcomp") {}
};

TEST_F(StoredCompensationRig, TheCompensationsFoundOnTheCellAreTheReopenedSeriesRows) {
  char text[256];
  std::snprintf(text, sizeof text,
                "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = %g\nSeal = %g\nCPipette = %g\n"
                "TauPipette = %g\nOffset = 0\nNoise = 0\n",
                kRs, kRm, kCm, kSeal, kCp, kTauP);
  const std::string cellFile = Cell("two.cell", text);
  gDataFile = folder + "comp";
  gSeen = {};
  StartWithCell(cellFile, &CompensateAndRecord);
  ASSERT_TRUE(gSeen.window);
  ASSERT_TRUE(gSeen.recorded) << gSeen.notebook;
  ASSERT_TRUE(gSeen.reopened) << gSeen.notebook;
  const std::array<Exponential, 2> e = TwoCompartments();
  ASSERT_GT(e[1].tau, 4 * e[0].tau) << "two components apart";

  // "Get Slow2": the two-exponential fit of the C-slow response, its
  // compensation taken out, finds the circuit's slow exponential: its time
  // constant within 10 %, the step over its amplitude within 15 % and the
  // capacitance that makes up the time constant within 20 % (the fit
  // times its samples from the filter's nominal delay and ends its
  // half-cycle before the slow component has died away). The run leaves
  // C-slow and R-series as they were.
  const double slowR = 1 / e[1].amplitude, slowC = e[1].tau * e[1].amplitude;
  EXPECT_NEAR(gSeen.cslow2 * gSeen.rseries2, e[1].tau, 0.1 * e[1].tau);
  EXPECT_NEAR(gSeen.rseries2, slowR, 0.15 * slowR);
  EXPECT_NEAR(gSeen.cslow2, slowC, 0.2 * slowC);
  EXPECT_EQ(gSeen.cslowFirstAgain, gSeen.cslowFirst);
  EXPECT_EQ(gSeen.rseriesFirstAgain, gSeen.rseriesFirst);
  // "Sub. Slow2": Auto C-slow, the second component taken off what it
  // analyses, compensates less capacitance behind more resistance than
  // with it, and keeps subtracting.
  EXPECT_LT(gSeen.cslowSubtracted, gSeen.cslowFirst);
  EXPECT_GT(gSeen.rseriesSubtracted, gSeen.rseriesFirst);
  EXPECT_TRUE(gSeen.subtracting);

  // The reopened series' rows: the second component as the window found
  // it (stored as 32-bit reals) while "Sub. Slow2" was on, 0 in the series
  // recorded with it off (the state block keeps it only then); C-slow and
  // R-series as the last Auto C-slow left them; C-fast the pipette's
  // capacitance within 2 %; both automatic compensations "success".
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "Sub. Slow2 on" : "Sub. Slow2 off");
    const Seen::Rows& r = gSeen.rows[k];
    EXPECT_TRUE(r.secondRows);
    EXPECT_FLOAT_EQ(static_cast<float>(r.cslow2), k == 0 ? static_cast<float>(gSeen.cslow2) : 0.0f) << "C-slow2";
    EXPECT_FLOAT_EQ(static_cast<float>(r.rseries2), k == 0 ? static_cast<float>(gSeen.rseries2) : 0.0f)
        << "R-series2";
    EXPECT_NEAR(r.cslow, gSeen.cslowSubtracted, 1e-6 * gSeen.cslowSubtracted) << "C-slow";
    EXPECT_NEAR(r.rseries, gSeen.rseriesSubtracted, 1e-6 * gSeen.rseriesSubtracted) << "R-series";
    EXPECT_NEAR(r.cfast, kCp, 0.02 * kCp) << "C-fast";
    EXPECT_EQ(r.autoCFast, "success");
    EXPECT_EQ(r.autoCSlow, "success");
  }
}

}  // namespace storedcompensationrigtest
