// A new user's first start of the acquisition program on the "-SIMULATE"
// rig, from an empty settings folder: the template pool is the ready-made
// one the build delivers beside the program for the amplifier. Its "Test"
// shows the model cell's answer to a 10 mV step (the capacitive transient
// and the steady current of its circuit), its "IV", run by the ready-made
// protocol pool's protocol "IV", gives steady currents on the cell's
// current-voltage line. Each delivered pool reads under its own amplifier
// without a word, passes the stimulus validator there and is written back
// byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "lab/probes/ProbeSelector.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimStart.h"
#include "stimulus/CheckStim.h"
#include "stimulus/DefaultPools.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

// A namespace of its own: the folder's sources are compiled together.
namespace firststartpools {

using namespace amplwin;
using namespace simrig;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The start-up's hardware step on the amplifier the simulated start found:
// the amplifier into service; a model-9/10 amplifier gives the program its
// monitor and stimulus channels and scales. The program's sample and
// output limits as its start leaves them (the configuration's).
void HardwareStep() {
  Amplifier::InitializeHardware(true, false);
  if (StimBase::State.AmplifierKind == Amplifier::kQor9 && Vrl::Status() != 0) {
    Amplifier::SetDefaultChannels();
    AmplInit::UpdateAmplifierSettings(Setup::Settings.ActiveAmpl);
  }
  StimBase::StateRecord& state = StimBase::State;
  if (state.MaxSamplePoints == 0) state.MaxSamplePoints = Setup::Settings.NextMaxSamplePoints;
  if (state.MaxStimPoints == 0) state.MaxStimPoints = Setup::Settings.NextMaxStimPoints;
  if (state.DacsAllocated == 0) state.DacsAllocated = 5;
}

std::vector<std::string> PoolNames() {
  std::vector<std::string> names;
  for (int32_t i = 1; PgfBase::PgfPoolRoot != nullptr && i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i)
    names.push_back(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i))->EntryName);
  return names;
}

std::string Said() {
  std::string text;
  for (const auto& m : Alert::Messages()) text += "alert: " + m + "\n";
  for (const auto& q : Alert::Questions()) text += "asked: " + q.text + "\n";
  for (const auto& l : NotebookCapture::Lines()) text += l.text + "\n";
  return text;
}

// ---- the first recordings ----

// A click on an item of a window, through the main loop.
void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Screen::Middle(d, *DialogTypes::ItemOf(d, item)));
  Screen::Drain();
}

struct Recorded {
  bool loaded = false, control = false, protocols = false, ivEnded = false;
  std::vector<std::string> pool;        // the first start's sequences
  std::string poolFile;                 // the pool file the configuration names then
  std::vector<std::string> buttons;     // the Control window's sequence buttons
  std::vector<std::vector<float>> test, iv;
  double holding = 0;                   // V, the amplifier's holding potential
  std::string loadSaid, said;           // the messages of the pool's load, of the whole run
  bool analysis = false;                // the Analysis window was made
  std::string method;                   // its active method
  std::vector<std::pair<double, double>> graph;  // the points of its first graph
};
Recorded gRecorded;
std::string gHome;

bool RecordTheFirstSeries() {
  RigSession rig;
  if (!rig.Up(false)) return true;
  HardwareStep();
  FirstStartSettings(gHome, READY_MADE_HOME);
  Alert::ClearMessages();
  Alert::ClearQuestions();
  NotebookCapture::ClearLines();
  // The start-up's template step, then a new experiment.
  gRecorded.loaded = SetupProcs::LoadDefPool();
  gRecorded.pool = PoolNames();
  gRecorded.poolFile = Setup::Settings.PgfFile;
  gRecorded.loadSaid = Said();
  // The start-up's analysis step: the Analysis window with the first
  // start's analysis.
  gRecorded.analysis = OnlineDialog::Initialize();
  if (gRecorded.analysis && OnlineBase::OnlineMethod != nullptr) gRecorded.method = OnlineBase::OnlineMethod->Name;
  if (rig.OpenExperiment(gHome + "first", 2, "Record")) {
    // The Control window's first sequence button: "Test".
    gRecorded.control = simwin::RecordTheFirstSequenceFromTheControlWindow(&ClickIn);
    // The row's six switches (every second item) and the names they show.
    for (int32_t i = 0; gRecorded.control && i < ControlDialog::RowButtons; ++i) {
      const DialogTypes::DialogItem* b = DialogTypes::ItemOf(ControlDialog::Dialog, ControlDialog::kPgFirst + 2 * i);
      if (b != nullptr && b->text[0] != 0) gRecorded.buttons.push_back(b->text);
    }
    gRecorded.test = RigSession::LastSeriesTraces(1);
    gRecorded.holding = Q9Types::State.VHold;
    // The ready-made protocol pool of the first start, and its "IV" run as
    // the Control window runs a protocol chosen by name.
    ProtBase::ProtocolTree = nullptr;  // the session's own protocol stays the session's
    ProtBase::ProtocolRoot = nullptr;
    ProtBase::Protocol = nullptr;
    gRecorded.protocols = ProtProcs::Load(false, true) && ControlDialog::RunProtocolbyName("IV");
    const double end = rigtest::RigClock() + 60.0;
    ProtRun::NextProtocol();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && rigtest::RigClock() < end) {
      rigtest::RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    gRecorded.ivEnded = !StimBase::State.ProtocolRunning;
    gRecorded.iv = RigSession::LastSeriesTraces(1);
    // The points the analysis's first graph holds.
    int32_t index = 0, state = 0;
    while (gRecorded.analysis && OnlineRun::ForEachDo(0, true, index, state))
      gRecorded.graph.push_back({OnlineRun::GetResult_X(index, 0, 0), OnlineRun::GetResult_Y(index, 0, 0)});
    if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
    ProtBase::ProtocolTree = nullptr;
    ProtBase::ProtocolRoot = nullptr;
    ProtBase::Protocol = nullptr;
    if (gRecorded.control) ControlDialog::Shutdown();
  }
  gRecorded.said = Said();
  if (gRecorded.analysis) OnlineDialog::Shutdown();
  PgfPool::Shutdown();
  PgfBase::PgfPoolTree = nullptr;
  rig.Down();
  return true;
}

class FirstStartPoolsTest : public SimulatedRunTest {
 protected:
  FirstStartPoolsTest() : SimulatedRunTest("firstpools") {}
  void TearDown() override {
    SetupProcs::ReadyMadeFolder.clear();
    ProtProcs::DefaultSettings = false;
    PgfBase::LoadStartupPgf = true;
    SimulatedRunTest::TearDown();
  }
};

TEST_F(FirstStartPoolsTest, TheFirstStartRecordsTheCellsTestPulseAndItsCurrentVoltageLine) {
  gRecorded = {};
  gHome = folder;
  StartWithCell(Cell("whole.cell", "Patch = WholeCell\nNoise = 0\n"), &RecordTheFirstSeries);
  ASSERT_TRUE(gRecorded.loaded) << gRecorded.said;
  // The delivered pool, kept in the settings folder as the default pool.
  EXPECT_EQ(gRecorded.pool, (std::vector<std::string>{"Test", "IV"})) << gRecorded.said;
  EXPECT_EQ(gRecorded.poolFile, folder + "DefPgf.pgf");
  EXPECT_TRUE(std::filesystem::exists(folder + "DefPgf.pgf"));
  EXPECT_EQ(gRecorded.loadSaid, "");
  ASSERT_TRUE(gRecorded.control);
  EXPECT_EQ(gRecorded.buttons, (std::vector<std::string>{"Test", "IV"}));

  // The model cell's circuit (the simulated start's defaults): the step
  // drives a steady current through access and membrane and through the
  // seal; the membrane's capacitive transient starts at the step's part
  // over the access resistance and decays with the membrane's time
  // constant seen through the access resistance; the pipette's capacitance
  // adds its own charge within microseconds.
  const AmplCell::Params cell;
  const double step = 0.010, interval = 20e-6, segment = 0.010;
  const double r = 1.0 / (1.0 / (cell.rAccess + cell.rMembrane) + 1.0 / cell.rSeal);
  const double steady = step / r;                                                          // 20.8 pA
  const double tau = cell.rAccess * cell.cMembrane * cell.rMembrane / (cell.rAccess + cell.rMembrane);  // 99 us
  const double start = step / cell.rAccess - step / (cell.rAccess + cell.rMembrane);      // 2 nA
  const double charge = start * tau + cell.cPipette * step;                               // 248 fC
  ASSERT_EQ(gRecorded.test.size(), 1u) << gRecorded.said;
  const std::vector<float>& current = gRecorded.test[0];
  const size_t onset = static_cast<size_t>(segment / interval + 0.5);
  ASSERT_EQ(current.size(), 3 * onset);
  const double baseline = Mean(current, onset / 2, onset);
  const double late = Mean(current, 2 * onset - onset / 4, 2 * onset) - baseline;
  EXPECT_NEAR(late, steady, 0.05 * steady) << "steady current";
  double area = 0;
  for (size_t i = onset; i < 2 * onset; ++i) area += (current[i] - baseline - late) * interval;
  EXPECT_NEAR(area, charge, 0.1 * charge) << "charge of the transient";
  // The decay: a straight line through the logarithm of the transient
  // from 300 us to 600 us after the step, when the filters have settled.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t n = 0;
  for (size_t i = onset + 15; i <= onset + 30; ++i) {
    const double above = current[i] - baseline - late;
    ASSERT_GT(above, 0.0) << "a transient at sample " << i - onset;
    const double x = static_cast<double>(i - onset) * interval, y = std::log(above);
    sx += x, sy += y, sxx += x * x, sxy += x * y, ++n;
  }
  EXPECT_NEAR(-(n * sxx - sx * sx) / (n * sxy - sx * sy), tau, 0.1 * tau) << "time constant";
  // The step ends: the current back at its baseline.
  EXPECT_NEAR(Mean(current, 3 * onset - onset / 4, 3 * onset), baseline, 0.05 * steady);

  // "IV": eleven sweeps, -80 mV to +20 mV, each step's steady current over
  // the holding's on the line of slope 1/R through the holding potential.
  EXPECT_TRUE(gRecorded.protocols) << gRecorded.said;
  EXPECT_TRUE(gRecorded.ivEnded);
  ASSERT_EQ(gRecorded.iv.size(), 11u) << gRecorded.said;
  const size_t before = static_cast<size_t>(0.010 / interval + 0.5), during = static_cast<size_t>(0.050 / interval + 0.5);
  double vx = 0, vy = 0, vxx = 0, vxy = 0;
  for (size_t k = 0; k < gRecorded.iv.size(); ++k) {
    const std::vector<float>& sweep = gRecorded.iv[k];
    SCOPED_TRACE("sweep " + std::to_string(k + 1));
    ASSERT_EQ(sweep.size(), 2 * before + during);
    const double v = -0.080 + 0.010 * static_cast<double>(k);
    const double i = Mean(sweep, before + during - during / 5, before + during) - Mean(sweep, before / 2, before);
    EXPECT_NEAR(i, (v - gRecorded.holding) / r, 0.05 * std::fabs(0.080 / r)) << v;
    vx += v, vy += i, vxx += v * v, vxy += v * i;
  }
  const double m = static_cast<double>(gRecorded.iv.size());
  EXPECT_NEAR((m * vxy - vx * vy) / (m * vxx - vx * vx), 1.0 / r, 0.03 / r) << "slope of the line";

  // The first start's analysis draws that line: its first graph has a
  // point for every sweep, the step's voltage over the steady current at
  // its end, the last eleven those of "IV".
  ASSERT_TRUE(gRecorded.analysis);
  EXPECT_EQ(gRecorded.method, "IV");
  ASSERT_GE(gRecorded.graph.size(), 11u) << gRecorded.said;
  const size_t first = gRecorded.graph.size() - 11;
  double gx = 0, gy = 0, gxx = 0, gxy = 0;
  for (size_t k = 0; k < 11; ++k) {
    const auto [v, i] = gRecorded.graph[first + k];
    EXPECT_NEAR(v, -0.080 + 0.010 * static_cast<double>(k), 1e-4) << k;
    gx += v, gy += i, gxx += v * v, gxy += v * i;
  }
  EXPECT_NEAR((11 * gxy - gx * gy) / (11 * gxx - gx * gx), 1.0 / r, 0.03 / r) << "the graph's slope";
}

// ---- each delivered pool under its amplifier ----

// The configurations that take each pool, as the simulated start makes
// them from the configuration's amplifier choice: one model 10 Plus board,
// the two-board unit of probe selectors, the two-electrode clamp on the
// Mdk 8+8.
struct PoolCase {
  DefaultPools::Kind kind;
  uint8_t activeAmpl;
  int16_t probes;
  std::vector<std::string> names;
  int32_t testChannels;
};
const PoolCase kPoolCases[] = {
    {DefaultPools::Kind::Single, 2, 0, {"Test", "IV"}, 1},
    {DefaultPools::Kind::Multi, 2, 2, {"Test", "IV"}, 2},
    {DefaultPools::Kind::Sivr, 0, 0, {"Test", "IV", "CC"}, 2},
};

struct PoolSeen {
  bool loaded = false, rewritten = false;
  uint8_t amplifierKind = 255;
  bool multi = false;
  std::vector<std::string> names;
  int32_t testChannels = 0;
  std::vector<std::string> invalid;  // the validator's messages
  std::string said;
};
PoolSeen gPoolSeen;
const PoolCase* gPoolCase = nullptr;

bool ReadTheDeliveredPool() {
  const PoolCase& c = *gPoolCase;
  Setup::Settings.ActiveAmpl = c.activeAmpl;
  Setup::Settings.Probes = c.probes;
  ProbeSelector::Shutdown();
  ProbeSelector::InitModule();
  bool dialog = true;
  SimStart::AfterConfiguration(dialog);
  HardwareStep();
  gPoolSeen.amplifierKind = StimBase::State.AmplifierKind;
  gPoolSeen.multi = StimBase::State.MultiAmplifier;
  FirstStartSettings(gHome, READY_MADE_HOME);
  Alert::ClearMessages();
  Alert::ClearQuestions();
  NotebookCapture::ClearLines();
  StimBase::State.ShowAlerts = true;
  gPoolSeen.loaded = SetupProcs::LoadDefPool();
  gPoolSeen.said = Said();
  gPoolSeen.names = PoolNames();
  if (!gPoolSeen.names.empty()) gPoolSeen.testChannels = Tree::Entries(Tree::Get(PgfBase::PgfPoolRoot, 1));
  for (int32_t i = 1; i <= static_cast<int32_t>(gPoolSeen.names.size()); ++i) {
    bool warnings = false;
    auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i));
    if (!CheckStim::Check(PgfBase::PgfPoolTree, sequence, warnings, false, false))
      gPoolSeen.invalid.push_back(CheckStim::ErrorMessage);
  }
  // Written back as the program stores it, with the file's own version text
  // and sample limit. The channels' time offsets are the interface's (every
  // check computes them for the one in use from its sampling slots): the
  // delivered files, made for any interface, hold none.
  for (int32_t i = 1; i <= static_cast<int32_t>(gPoolSeen.names.size()); ++i) {
    void* sequence = Tree::Get(PgfBase::PgfPoolRoot, i);
    for (int32_t k = 1; k <= Tree::Entries(sequence); ++k) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Get(sequence, k));
      channel->DacTimeOffset = channel->AdcTimeOffset = 0.0;
    }
  }
  if (PgfBase::PgfPoolRoot != nullptr) {
    const std::string version = StimBase::TextVersion;
    const int32_t limit = StimBase::State.MaxSamplePoints;
    Strings::Assign(StimBase::TextVersion, PgfBase::PgfPoolRoot->VersionName);
    StimBase::State.MaxSamplePoints = PgfBase::PgfPoolRoot->MaxSamplePoints;
    Strings::AssignStd(Setup::Settings.PgfFile, gHome + "again.pgf");
    gPoolSeen.rewritten = PgfPool::Save();
    Strings::AssignStd(StimBase::TextVersion, version);
    StimBase::State.MaxSamplePoints = limit;
  }
  PgfPool::Shutdown();
  PgfBase::PgfPoolTree = nullptr;
  ProbeSelector::Shutdown();
  return true;
}

TEST_F(FirstStartPoolsTest, EachDeliveredPoolReadsCleanlyUnderItsAmplifierAndWritesBackAsDelivered) {
  for (const PoolCase& c : kPoolCases) {
    const std::string file = DefaultPools::FileName(c.kind);
    SCOPED_TRACE(file);
    gPoolSeen = {};
    gPoolCase = &c;
    const Setup::SettingsRecord settings = Setup::Settings;
    const StimBase::StateRecord state = StimBase::State;
    gHome = folder + file + "/";
    std::filesystem::create_directories(gHome);
    StartWithCell(Cell("cell.cell", "Noise = 0\n"), &ReadTheDeliveredPool);
    Setup::Settings = settings;
    StimBase::State = state;
    EXPECT_EQ(gPoolSeen.amplifierKind, c.kind == DefaultPools::Kind::Sivr ? Amplifier::kSivr : Amplifier::kQor9);
    EXPECT_EQ(gPoolSeen.multi, c.kind == DefaultPools::Kind::Multi);
    ASSERT_TRUE(gPoolSeen.loaded);
    EXPECT_EQ(gPoolSeen.said, "");
    EXPECT_EQ(gPoolSeen.names, c.names);
    EXPECT_EQ(gPoolSeen.testChannels, c.testChannels);
    EXPECT_EQ(gPoolSeen.invalid, std::vector<std::string>{});
    ASSERT_TRUE(gPoolSeen.rewritten);
    const std::string delivered = ReadBytes(std::string(READY_MADE_HOME) + "/Setup_Protocols/" + file);
    ASSERT_FALSE(delivered.empty());
    const std::string again = ReadBytes(gHome + "again.pgf");
    size_t at = 0;
    while (at < again.size() && at < delivered.size() && again[at] == delivered[at]) ++at;
    EXPECT_EQ(at, delivered.size()) << "written back differently from byte " << at << " (of " << again.size() << ")";
    EXPECT_EQ(again.size(), delivered.size());
  }
}

}  // namespace firststartpools
