// Slow one-point acquisition on the "-SIMULATE" rig against the cell's
// circuit. With the marker file "AllowSlowAq.On" a sequence sampled every
// 1.5 s records one point per interval: the program puts out the next
// stimulus point, lets the amplifier's monitor read the inputs and stores
// what it read. Nothing of the test refreshes a reading: the points are what
// the monitor read from the simulated board while the series ran, so they
// follow the steps of the command as the model cell settles at each level.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/IOFiles.h"
#include "display/oscilloscope/Display.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

namespace simulatedslowtest {

using namespace amplwin;
using namespace simrig;
using Vivero::TraceRecord;

// A leaky cell, so that every level's current lies well inside the range of
// the gain the window sets (0.5 mV/pA: 20 nA full scale) and the automatic
// current range of slow acquisition keeps that gain: access 5 MOhm,
// membrane 10 MOhm || 20 pF, seal 10 GOhm.
constexpr double kRs = 5e6, kRm = 10e6, kCm = 20e-12, kSeal = 10e9;
constexpr double kHolding = -0.06;  // V, the amplifier's and the sequence's
constexpr double kPulse = -0.1;     // V
constexpr double kInterval = 1.5;   // s, one point each

// The current the cell draws once settled at a pipette potential (A): the
// seal in parallel with the access and membrane resistances in series.
double Steady(double v) { return v / kSeal + v / (kRs + kRm); }

struct SlowSeen {
  bool window = false, allowed = false, recorded = false;
  std::vector<float> points;  // the stored current (A)
  std::string notebook;
};
SlowSeen gSeen;
std::string gFolder;

// The marker file in the program's folder, read as the start-up reads it;
// only the permission is taken from that reading.
bool AllowSlowAcquisition() {
  char kept[256] = {};
  IOFiles::GetDirectory(kept);
  EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(gFolder)));
  std::ofstream(gFolder + "AllowSlowAq.On").put('\n');
  const StimBase::StateRecord state = StimBase::State;
  StimBase::InitModule();
  const bool allowed = StimBase::State.SlowAcquisition;
  StimBase::State = state;
  StimBase::State.SlowAcquisition = allowed;
  std::remove((gFolder + "AllowSlowAq.On").c_str());
  EXPECT_TRUE(IOFiles::SetDirectory(kept));
  return allowed;
}

bool RecordSlowly() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  gSeen.allowed = AllowSlowAcquisition();
  gRig = &VrlSim::Get();
  PlayEntry(138, 7);        // 0.5 mV/pA
  PlayReal(142, kHolding);  // the amplifier's holding
  // The monitor goes by the program's clock, as the series does.
  const StimSeal::ClockProc sealClock = StimSeal::Clock;
  StimSeal::Clock = &ProgramClock;
  RigSession m;
  if (m.Up(false) && m.NewSequencePool() && m.OpenExperiment(gFolder + "slow", 2, "Slow")) {
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    Stim::StimulationRecord* seq = m.NewSweepSequence("Slow", kInterval);
    Stim::ChannelRecord* ch = rigtest::AddRecordingChannel(m.stimTree, seq, q.StimDac, q.ImonAdc, kHolding, "A");
    ch->CompressionMode = 1;  // float samples
    m.AddSteps(ch, {{kHolding, 2 * kInterval}, {kPulse, 3 * kInterval}, {kHolding, 2 * kInterval}});
    m.ClearProtocol();
    Strings::Assign(m.Add(ProtBase::Series)->Params.Sequence.SequenceName, "Slow");
    gSeen.recorded = m.RunProtocol(60.0);
    Vivero::SweepRecord* sweep = RigSession::LastSeriesSweep();
    auto* t = sweep != nullptr ? static_cast<TraceRecord*>(Tree::Get(sweep, 1)) : nullptr;
    if (t != nullptr && t->DataPoints > 0) {
      gSeen.points.assign(static_cast<size_t>(t->DataPoints), 0.0f);
      if (!Display::ReadSamples(sweep, t, 0, t->DataPoints, gSeen.points.data(), true)) gSeen.points.clear();
    }
  }
  gSeen.notebook = NotebookText();
  m.Down();
  StimSeal::Clock = sealClock;
  gRig = nullptr;
  CloseWindow();
  return true;
}

class SimulatedSlowAcquisitionTest : public SimulatedRunTest {
 protected:
  SimulatedSlowAcquisitionTest() : SimulatedRunTest("simslow") {}
};

// Each point is the cell's current at the level the point put out: two at
// the holding, three at the pulse, two at the holding again. The monitor
// reads the inputs in one burst right after the point goes out (15 inputs,
// 10 us each), so the first point after a step catches the membrane still
// charging through the access resistance, some 0.1 to 1 ms after the step;
// the others find the cell settled.
TEST_F(SimulatedSlowAcquisitionTest, EachPointIsTheCellsCurrentAtTheLevelItPutOut) {
  gFolder = folder;
  gSeen = {};
  StartWithCell(Cell("slow.cell", QuietWholeCell(kRs, kRm, kCm, kSeal)), &RecordSlowly);
  ASSERT_TRUE(gSeen.window);
  ASSERT_TRUE(gSeen.allowed);
  ASSERT_TRUE(gSeen.recorded) << gSeen.notebook;
  const double levels[7] = {kHolding, kHolding, kPulse, kPulse, kPulse, kHolding, kHolding};
  ASSERT_EQ(gSeen.points.size(), 7u) << gSeen.notebook;
  const double unit = 1.0 / 3200 / 5e8;  // one converter unit at 0.5 mV/pA (A)
  const double tau = kCm * (kRs * kRm / (kRs + kRm));
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    const double settled = Steady(levels[i]);
    const double before = i > 0 ? levels[i - 1] : kHolding;
    if (levels[i] == before) {
      EXPECT_NEAR(gSeen.points[i], settled, 2 * unit + 0.01 * std::fabs(settled));
      continue;
    }
    // The step's current through the access resistance, less what the
    // membrane takes over as it charges towards the new steady current.
    const double step = levels[i] - before;
    auto charging = [&](double t) {
      return settled + (step / kRs - (settled - Steady(before))) * std::exp(-t / tau);
    };
    const double early = charging(1e-4), late = charging(1e-3);
    EXPECT_GE(gSeen.points[i], std::min(early, late) - 2 * unit);
    EXPECT_LE(gSeen.points[i], std::max(early, late) + 2 * unit);
  }
}

}  // namespace simulatedslowtest
