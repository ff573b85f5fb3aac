// The lock-in on the "-SIMULATE" rig as a user measures a cell with it: the
// program's simulated start with a cell file (the model 10 Plus 'Q' board
// on the Vrl18, the cell sealed on cell), automatic C-fast from the
// Amplifier window on the sealed pipette, the zap that breaks in, then a
// protocol's series of a Sine + DC lock-in sequence (20 mV at -60 mV) at
// 0.5, 1 and 2 kHz with the default Calculated calibration, before and after
// the window's automatic C-slow. The recorded Cm and Rs must be the cell's.
// And automatic C-fast on cell alone, on pipettes of several C and time
// constants.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

using namespace amplwin;
using namespace simrig;
using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using Vivero::TraceRecord;

constexpr double kFrequencies[] = {500.0, 1000.0, 2000.0};

// One lock-in series: what it recorded.
struct Result {
  double hz = 0;
  bool cslow = false;  // after the automatic C-slow
  double cm = 0, gs = 0, gm = 0;
  bool recorded = false;
};

// What one run of the program saw.
struct Seen {
  bool window = false, brokenIn = false;
  double cfast = 0, cfastTau = 0, cslow = 0, rseries = 0;
  double cfastAgain = 0, cfastTauAgain = 0;  // a second C-fast press
  std::vector<Result> results;
  std::string notebook;
};
Seen gSeen;

// The program's sweep machinery, the pool of lock-in sequences (one per
// frequency, "LockIn <Hz>"), an experiment file and an empty protocol.
struct Machinery : RigSession {
  bool Up(const std::string& dataFile, double interval) {
    if (!RigSession::Up(false)) return false;

    // The lock-in: Sine + DC with the default (Calculated) calibration.
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.WriteFlag = true;
    s.AmplType = 2;  // the model 10 Plus
    // The calculation's fixed -3 degrees of the model 10 Plus has no
    // counterpart in the simulated board's current path: the manual phase
    // shift gives it back.
    s.ManualPhaseShift = 3.0;

    if (!NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    for (double hz : kFrequencies) {
      auto* seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
      Strings::AssignStd(seq->EntryName, "LockIn " + std::to_string(static_cast<int>(hz)));
      seq->NumberSweeps = 1;
      seq->SampleInterval = interval;
      seq->NoStartWait = true;
      seq->Checking = true;
      seq->LockInWaves = true;
      auto* ch = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
      ch->DacKind = 1;
      ch->DacChannel = q.StimDac;
      ch->Holding = -0.06;
      ch->AdcKind = 1;
      ch->AdcChannel = q.ImonAdc;
      ch->DoWrite = true;
      ch->CompressionFactor = 1;
      ch->OwnSegTime = true;
      ch->LeakSize = 1.0;
      ch->LinkedChannel = 1;
      ch->StimToDacFlags = StimGen::ApplyStimScale | 8;  // through the stimulus scale; the lock-in's sine
      Strings::Assign(ch->AdcUnit, "A");
      ch->SineWave = true;
      ch->SineKind = 2;
      ch->SineCycle = 1 / hz;
      ch->SineAmplitude = 0.02;
      ch->LockInAverage = 1;
      ch->LockInSkip = 2;
      // 20 ms of sine: ten cycles at 0.5 kHz, forty at 2 kHz
      const struct {
        uint8_t cls;
        double duration;
      } segments[] = {{Stim::Constant, 0.005}, {Stim::Sine, 0.02}, {Stim::Constant, 0.002}};
      for (const auto& g : segments) {
        auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
        seg->SegmentClass = g.cls;
        seg->StoreKind = Stim::Stored;
        seg->Voltage = -0.06;
        seg->Duration = g.duration;
        seg->DeltaVFactor = 1.0;
        seg->DeltaTFactor = 1.0;
      }
      for (int16_t kind : {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS, LockIn::KindDC}) {
        auto* e = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
        e->AdcKind = 4;
        e->AdcChannel = kind;
        e->LinkedChannel = 1;
        e->DoWrite = true;
        e->CompressionMode = 1;
        e->CompressionFactor = static_cast<int32_t>(std::lround(1 / (hz * interval)));  // a point per cycle
        Strings::Assign(e->AdcUnit, kind == LockIn::KindCM ? "F" : "S");
      }
    }
    return OpenExperiment(dataFile, 2, "Measure");
  }

  void Down() {
    RigSession::Down();
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockIn::InitModules();
  }

  // A protocol of one Series event of `sequence`, run to its end on the
  // rig's clock; the sweep's current trace.
  const TraceRecord* Series(const std::string& sequence) {
    ClearProtocol();
    ProtBase::EventRecord* e = Add(ProtBase::Series);
    Strings::AssignStd(e->Params.Sequence.SequenceName, sequence);
    ProtASCII::EventToString(*e);
    if (!RunProtocol(30.0)) return nullptr;
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    return static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
  }
};

std::string gDataFile;
double gInterval = 1e-5;


void MeasureAll(Machinery& m, bool cslow) {
  for (double hz : kFrequencies) {
    Result r;
    r.hz = hz;
    r.cslow = cslow;
    const TraceRecord* t = m.Series("LockIn " + std::to_string(static_cast<int>(hz)));
    if (t != nullptr) {
      r.recorded = true;
      r.cm = t->LockInCM;
      r.gs = t->LockInGS;
      r.gm = t->LockInGM;
    }
    gSeen.results.push_back(r);
  }
}

// The user's way: C-fast on the sealed pipette, the zap, the lock-in
// series, C-slow, the series again.
bool EditionStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  gRig = &VrlSim::Get();

  PlayReal(142, -0.06);
  Click(169);  // C-fast
  gSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gSeen.cfastTau = Q9Types::State.CFastTau;
  StimSeal::Zap();
  gSeen.brokenIn = !AmplCell::OnCell();

  Machinery m;
  if (!m.Up(gDataFile, gInterval)) {
    std::printf("machinery not up: %s\n", NotebookText().c_str());
  } else {
    MeasureAll(m, false);
    Click(175);  // C-slow
    gSeen.cslow = Q9Types::State.CSlow;
    gSeen.rseries = Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0;
    MeasureAll(m, true);
  }
  gSeen.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// Automatic C-fast from the Amplifier window on the sealed pipette alone,
// twice (the second press starts from the first one's values).
bool CFastOnlyStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  PlayReal(142, -0.06);
  Click(169);
  gSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gSeen.cfastTau = Q9Types::State.CFastTau;
  Click(169);
  gSeen.cfastAgain = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gSeen.cfastTauAgain = Q9Types::State.CFastTau;
  gSeen.brokenIn = !AmplCell::OnCell();
  CloseWindow();
  return true;
}

class SimulatedLockInTest : public SimulatedRunTest {
 protected:
  SimulatedLockInTest() : SimulatedRunTest("simlockin") {}
  // Runs the program's simulated start with a cell file of `text`.
  void Run(const std::string& text, bool (*start)() = &EditionStart) {
    const std::string cellFile = folder + "rig.cell";
    std::ofstream(cellFile) << text;
    gSeen = {};
    gDataFile = folder + "lockin" + std::to_string(++runs);  // an experiment of its own
    StartWithCell(cellFile, start);
  }
  int runs = 0;
};

// What the lock-in must record, from circuit theory: the cell (Rs in series
// with Cm parallel to the membrane and the seal) beside the pipette (its C
// charging with its time constant) less what the C-fast compensation
// injects (its C with the panel's time constant), read by the three-element
// solution of the Sine + DC mode, whose DC term takes the pipette offset
// the rig's cell adds to the command as part of the membrane's current.
struct Expected {
  double cm, rs;
};
Expected ThreeElement(const AmplCell::Params& cell, double cfast, double cfastTau, double hz) {
  const double w = 2 * M_PI * hz, hold = -0.06;
  const std::complex<double> j(0, 1);
  const double gm = 1 / cell.rMembrane + (cell.rSeal > 0 ? 1 / cell.rSeal : 0);
  const std::complex<double> y = 1.0 / (cell.rAccess + 1.0 / (gm + j * w * cell.cMembrane)) +
                                 j * w * cell.cPipette / (1.0 + j * w * cell.tauPipette) -
                                 j * w * cfast / (1.0 + j * w * cfastTau);
  const double gdc = (hold + cell.pipetteOffset) / hold / (cell.rAccess + 1 / gm);
  const double a = y.real(), b = y.imag();
  const double gs = (a * a + b * b - a * gdc) / (a - gdc);
  return {b * gs * gs / (w * ((gs - a) * (gs - a) + b * b)), 1 / gs};
}

// Cm and Rs within 0.5 % and 2 % (1 % and 3 % with 10 pA rms of noise) of
// the cell's own, and of what circuit theory gives for the network the rig
// has after the user's compensations. Without C-slow the monitor carries
// the whole cell through the board's filters, which the calculated
// calibration must take out (filter 1's five poles, filter 2's sections
// where their DACs put them, the Vrl18's timing); with C-slow the lock-in
// must add the compensation network back. The automatic C-fast on this
// board (computed: it has no C-fast table) must take the pipette out whole:
// within 1 % of its C and time constant.
TEST_F(SimulatedLockInTest, CmAndRsOfTheCellAfterCFastOnCellAndTheZap) {
  struct Case {
    const char* name;
    std::string file;  // the cell file
    double rs, rm, cm, noise;
  };
  const AmplCell::Params defaults;
  const std::string other = "Rs = 10e6\nRm = 1e9\nCm = 33e-12\n";
  const Case cases[] = {
      {"default cell", "", defaults.rAccess, defaults.rMembrane, defaults.cMembrane, 0},
      {"10 MOhm, 1 GOhm, 33 pF", other, 10e6, 1e9, 33e-12, 0},
      {"default cell, 10 pA rms", "Noise = 10e-12\n", defaults.rAccess, defaults.rMembrane, defaults.cMembrane, 10e-12},
      {"10 MOhm, 1 GOhm, 33 pF, 10 pA rms", other + "Noise = 10e-12\n", 10e6, 1e9, 33e-12, 10e-12},
  };
  const auto started = std::chrono::steady_clock::now();
  double worstCm = 0, worstRs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.file);
    ASSERT_TRUE(gSeen.window);
    std::printf("%s: C-fast %.3f pF %.2f us; C-slow %.3f pF %.3f MOhm\n", c.name, gSeen.cfast * 1e12,
                gSeen.cfastTau * 1e6, gSeen.cslow * 1e12, gSeen.rseries * 1e-6);
    EXPECT_TRUE(gSeen.brokenIn);
    EXPECT_NEAR(gSeen.cfast, defaults.cPipette, 0.01 * defaults.cPipette);
    EXPECT_NEAR(gSeen.cfastTau, defaults.tauPipette, 0.01 * defaults.tauPipette);
    EXPECT_NEAR(gSeen.cslow, c.cm, 0.02 * c.cm);
    EXPECT_NEAR(gSeen.rseries, c.rs, 0.05 * c.rs);
    AmplCell::Params cell = defaults;
    cell.rAccess = c.rs;
    cell.rMembrane = c.rm;
    cell.cMembrane = c.cm;
    ASSERT_EQ(gSeen.results.size(), 6u);
    const double cmBound = c.noise > 0 ? 0.01 : 0.005, rsBound = c.noise > 0 ? 0.03 : 0.02;
    for (const Result& r : gSeen.results) {
      SCOPED_TRACE(testing::Message() << r.hz << " Hz, " << (r.cslow ? "with" : "without") << " C-slow");
      ASSERT_TRUE(r.recorded) << gSeen.notebook;
      const double rs = r.gs != 0 ? 1 / r.gs : 0;
      const Expected e = ThreeElement(cell, gSeen.cfast, gSeen.cfastTau, r.hz);
      std::printf("  %4.0f Hz %s C-slow: Cm %.3f pF (%+.2f %% of the expected, %+.2f %% of the cell's), "
                  "Rs %.3f MOhm (%+.2f %%, %+.2f %%)\n",
                  r.hz, r.cslow ? "with   " : "without", r.cm * 1e12, 100 * (r.cm / e.cm - 1), 100 * (r.cm / c.cm - 1),
                  rs * 1e-6, 100 * (rs / e.rs - 1), 100 * (rs / c.rs - 1));
      worstCm = std::max(worstCm, std::fabs(r.cm / e.cm - 1));
      worstRs = std::max(worstRs, std::fabs(rs / e.rs - 1));
      EXPECT_NEAR(r.cm, e.cm, cmBound * e.cm);
      EXPECT_NEAR(rs, e.rs, rsBound * e.rs);
      EXPECT_NEAR(r.cm, c.cm, cmBound * c.cm) << "the cell's own";
      EXPECT_NEAR(rs, c.rs, rsBound * c.rs) << "the cell's own";
    }
  }
  std::printf("worst against the expected: Cm %.2f %%, Rs %.2f %%; four runs in %.1f s\n", 100 * worstCm,
              100 * worstRs, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// Automatic C-fast on the sealed pipette (the Amplifier window's C-fast on
// the simulated start, the board without a C-fast table, so the computed
// method) finds the pipette: its C and its time constant within 1 %, also
// on a second press. Pipettes whose time constants sit on the panel's
// 0.5-us steps: the shortest step, a small fast one, a large slow one, and
// the default with noise. (From about 3 us on, the balance of the first two
// samples after the edge against the next two, behind the interface's and
// the headstage's lag and filter 1, has a second zero at a longer step.)
TEST_F(SimulatedLockInTest, CFastOnCellFindsThePipettesCAndTimeConstant) {
  struct Case {
    const char* file;
    double c, tau;
  };
  const Case cases[] = {
      {"", 5e-12, 2e-6},
      {"CPipette = 5e-12\nTauPipette = 0.5e-6\n", 5e-12, 0.5e-6},
      {"CPipette = 3e-12\nTauPipette = 1e-6\n", 3e-12, 1e-6},
      {"CPipette = 10e-12\nTauPipette = 2.5e-6\n", 10e-12, 2.5e-6},
      {"Noise = 10e-12\n", 5e-12, 2e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Run(c.file, &CFastOnlyStart);
    ASSERT_TRUE(gSeen.window);
    std::printf("%.1f pF %.1f us: C-fast %.3f pF %.2f us, again %.3f pF %.2f us\n", c.c * 1e12, c.tau * 1e6,
                gSeen.cfast * 1e12, gSeen.cfastTau * 1e6, gSeen.cfastAgain * 1e12, gSeen.cfastTauAgain * 1e6);
    EXPECT_FALSE(gSeen.brokenIn);
    EXPECT_NEAR(gSeen.cfast, c.c, 0.01 * c.c);
    EXPECT_NEAR(gSeen.cfastTau, c.tau, 0.01 * c.tau);
    EXPECT_NEAR(gSeen.cfastAgain, c.c, 0.01 * c.c);
    EXPECT_NEAR(gSeen.cfastTauAgain, c.tau, 0.01 * c.tau);
  }
}

}  // namespace
