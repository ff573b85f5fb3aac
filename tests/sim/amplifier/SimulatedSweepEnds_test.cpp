// The ends of recorded sweeps on the "-SIMULATE" rig against the cell's
// circuit. A series of many sweeps steps the model cell (no seal offset, no
// noise) from the amplifier's holding to the sequence's levels and back; a
// sweep's first sample is taken as its first stimulus point goes out, so it
// reads the cell at the command the output held before the sweep (the
// amplifier's holding); the second sample reads the charging of the
// membrane through the access resistance that the first point's step
// started; the last sample reads the cell settled at the last segment's
// level. Every sweep alike, however the program's passes fall on the
// board's sample clock. And the chart recorder's first recording: the
// default pool's sequence records the cell's current.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/q9core/Q9Types.h"
#include "display/oscilloscope/Display.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "records/Tree.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "shell/ControlDialog.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

namespace simulatedsweependstest {

using namespace amplwin;
using namespace simrig;
using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using Vivero::TraceRecord;

// The cell: access 5 MOhm, membrane 500 MOhm || 20 pF, seal 10 GOhm.
constexpr double kEndsRs = 5e6, kEndsRm = 500e6, kEndsCm = 20e-12, kSeal = 10e9;
constexpr double kHolding = -0.02;  // V, the amplifier's
constexpr double kLevels[3] = {-0.06, -0.1, -0.06};  // V, the sequence's segments
constexpr double kSegment = 0.01;                    // s each
constexpr double kEndsInterval = 1e-4;                   // s
constexpr int32_t kSweeps = 104;

// The steady current the cell draws at a pipette potential (A).
double Steady(double v) { return v / kSeal + v / (kEndsRs + kEndsRm); }

struct EndsSeen {
  bool window = false, recorded = false;
  std::vector<std::vector<float>> sweeps;  // the stored current of each sweep (A)
  std::string amplifier, clampMode;        // the Parameters window's amplifier rows
  char holdingTitle = 0;
  double holding = 0, gain = 0, filter2 = 0;
  std::string filter1, filter2Type, calibrationDate, serialNumber, autoCFast, autoCSlow;
  bool compensated = false;  // a series recorded after Auto C-slow
  double cslow = 0, rseries = 0;
  std::string autoCFastAfter, autoCSlowAfter;
  std::string notebook;
};
EndsSeen gEndsSeen;
std::string gEndsDataFile;

struct EndsMachinery : RigSession {
  bool Up() {
    if (!RigSession::Up(false)) return false;
    if (!NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    auto* seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(seq->EntryName, "Steps");
    seq->NumberSweeps = kSweeps;
    seq->SampleInterval = kEndsInterval;
    seq->NoStartWait = true;
    seq->Checking = true;
    auto* ch = rigtest::AddRecordingChannel(stimTree, seq, q.StimDac, q.ImonAdc, kLevels[0], "A");
    for (double level : kLevels) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = level;
      seg->Duration = kSegment;
      seg->DeltaVFactor = 1.0;
      seg->DeltaTFactor = 1.0;
    }
    return OpenExperiment(gEndsDataFile, 2, "Ends");
  }

  // The current trace of every sweep of the last series, read back.
  static std::vector<std::vector<float>> Stored() {
    std::vector<std::vector<float>> out;
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    for (int32_t n = 1; n <= Tree::Entries(series); ++n) {
      auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, n));
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      std::vector<float> samples(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
      if (samples.empty() || !Display::ReadSamples(sweep, t, 0, t->DataPoints, samples.data(), true)) return {};
      out.push_back(std::move(samples));
    }
    return out;
  }
};

// The user's way: the Amplifier window sets the gain, the holding and a
// wide filter 1 with filter 2 bypassed; a protocol of one Series event.
bool RecordTheSeries() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gEndsSeen.window = true;
  gRig = &VrlSim::Get();
  PlayEntry(138, 7);        // 0.5 mV/pA: the charging current stays within the input's range
  PlayReal(142, kHolding);  // the amplifier's holding
  PlayEntry(191, 2);        // filter 2: "Bypass"
  PlayEntry(133, 0);        // filter 1: "Bessel 100 kHz"
  EndsMachinery m;
  if (m.Up()) {
    m.ClearProtocol();
    Strings::Assign(m.Add(ProtBase::Series)->Params.Sequence.SequenceName, "Steps");
    gEndsSeen.recorded = m.RunProtocol(60.0);
    gEndsSeen.sweeps = EndsMachinery::Stored();
    // The Parameters window (as start-up makes it, brought up by its entry
    // in the window list) on the first recorded sweep: its amplifier rows
    // show the state stored with it.
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = group != nullptr ? Tree::Get(group, Tree::Entries(group)) : nullptr;
    const bool opened = !ShowVivero::Dialog.open && ShowVivero::Initialize();
    if (series != nullptr) {
      ShowVivero::BringToFront();
      void* sweep = Tree::Get(series, 1);
      ShowVivero::Target(static_cast<Vivero::ViveroRootRecord*>(root), static_cast<Vivero::GroupRecord*>(group),
                         static_cast<Vivero::SeriesRecord*>(series), static_cast<Vivero::SweepRecord*>(sweep),
                         static_cast<TraceRecord*>(Tree::Get(sweep, 1)), 4);
      const auto& items = ShowViveroBase::ItemVector;
      gEndsSeen.amplifier = items[756].Text;
      gEndsSeen.clampMode = items[759].Text;
      gEndsSeen.holdingTitle = ShowViveroBase::Title(762)[0];
      gEndsSeen.holding = items[762].Value;
      gEndsSeen.gain = items[765].Value;
      gEndsSeen.filter1 = items[774].Text;
      gEndsSeen.filter2 = items[777].Value;
      gEndsSeen.filter2Type = items[780].Text;
      gEndsSeen.calibrationDate = items[840].Text;
      gEndsSeen.serialNumber = items[858].Text;
      gEndsSeen.autoCFast = items[831].Text;
      gEndsSeen.autoCSlow = items[834].Text;
      // Auto C-slow in the Amplifier window, then one sweep more: the next
      // series keeps the compensation it found.
      EXPECT_TRUE(ModDialog::BringToFront(Window()));
      Click(175);
      static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1))->NumberSweeps = 1;
      m.ClearProtocol();
      Strings::Assign(m.Add(ProtBase::Series)->Params.Sequence.SequenceName, "Steps");
      if (m.RunProtocol(60.0)) {
        void* next = Tree::Get(group, Tree::Entries(group));
        void* first = Tree::Get(next, 1);
        ShowVivero::BringToFront();
        ShowVivero::Target(static_cast<Vivero::ViveroRootRecord*>(root), static_cast<Vivero::GroupRecord*>(group),
                           static_cast<Vivero::SeriesRecord*>(next), static_cast<Vivero::SweepRecord*>(first),
                           static_cast<TraceRecord*>(Tree::Get(first, 1)), 4);
        gEndsSeen.compensated = true;
        gEndsSeen.cslow = items[792].Value;
        gEndsSeen.rseries = items[798].Value;
        gEndsSeen.autoCFastAfter = items[831].Text;
        gEndsSeen.autoCSlowAfter = items[834].Text;
      }
    }
    if (opened) ShowVivero::Shutdown();
  }
  gEndsSeen.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// Writes the cell file of the tests here (the cell above, broken in, no
// seal offset, no noise) at `path`; its path.
std::string WriteCell(const std::string& path) {
  std::ofstream(path) << QuietWholeCell(kEndsRs, kEndsRm, kEndsCm, kSeal);
  return path;
}

class SimulatedSweepEndsTest : public SimulatedRunTest {
 protected:
  SimulatedSweepEndsTest() : SimulatedRunTest("simends") {}
};

TEST_F(SimulatedSweepEndsTest, FirstAndLastSamplesFollowTheCellAtTheCommandThenApplied) {
  const std::string cellFile = WriteCell(folder + "ends.cell");
  gEndsDataFile = folder + "ends";
  gEndsSeen = {};
  StartWithCell(cellFile, &RecordTheSeries);
  ASSERT_TRUE(gEndsSeen.window);
  ASSERT_TRUE(gEndsSeen.recorded) << gEndsSeen.notebook;
  ASSERT_EQ(gEndsSeen.sweeps.size(), static_cast<size_t>(kSweeps)) << gEndsSeen.notebook;
  // One converter unit of the monitor at 0.5 mV/pA, in amperes.
  const double unit = 1.0 / 3200 / 5e8;
  // After the first point's step of the command the membrane charges
  // through the access resistance: the current falls from the step over
  // Rs with the time constant Cm (Rs || Rm) towards the new steady current.
  // The second sample reads it one interval after the step, less what
  // passes before the step reaches the cell and the reading: the stimulus
  // filter's two stages, the converters' and the current path's delays,
  // together some 30 us at most.
  const double step = kLevels[0] - kHolding;
  const double tau = kEndsCm * (kEndsRs * kEndsRm / (kEndsRs + kEndsRm));
  auto charging = [&](double t) {
    const double settled = Steady(kLevels[0]);
    return settled + (step / kEndsRs - (settled - Steady(kHolding))) * std::exp(-t / tau);
  };
  const double late = charging(kEndsInterval), early = charging(kEndsInterval - 4e-5);
  for (size_t n = 0; n < gEndsSeen.sweeps.size(); ++n) {
    SCOPED_TRACE("sweep " + std::to_string(n + 1));
    const std::vector<float>& s = gEndsSeen.sweeps[n];
    ASSERT_EQ(s.size(), static_cast<size_t>(3 * kSegment / kEndsInterval + 0.5));
    // the first sample: the cell settled at the amplifier's holding
    EXPECT_NEAR(s[0], Steady(kHolding), 2 * unit + 0.01 * std::fabs(Steady(kHolding)));
    // the second: charging at the first segment's level
    EXPECT_LE(s[1], late);
    EXPECT_GE(s[1], early);
    // the last: settled at the last segment's level
    EXPECT_NEAR(s.back(), Steady(kLevels[2]), 2 * unit + 0.01 * std::fabs(Steady(kLevels[2])));
  }
  // The series keeps the state of the amplifier start-up found, the
  // simulated QOR10_Plus, in voltage clamp.
  EXPECT_EQ(gEndsSeen.amplifier, "QOR10_Plus");
  EXPECT_EQ(gEndsSeen.clampMode, "V-Clamp");
  // The rows the Amplifier window set: the holding, the gain of 0.5 mV/pA,
  // filter 1 at 100 kHz, which alone bounds the current with filter 2
  // bypassed; the board's serial number and version letter and its
  // calibration of the day, from the board's EEPROM.
  EXPECT_EQ(gEndsSeen.holdingTitle, 'V');
  EXPECT_NEAR(gEndsSeen.holding, kHolding, 1e-9) << "V-pipette";
  EXPECT_NEAR(gEndsSeen.gain, 0.5e-3, 1e-9) << "Gain, V/pA";
  EXPECT_EQ(gEndsSeen.filter1, "Bessel-100kHz");
  EXPECT_EQ(gEndsSeen.filter2Type, "Bypass");
  EXPECT_DOUBLE_EQ(gEndsSeen.filter2, 100000) << "Filter 2: the current's bandwidth";
  EXPECT_EQ(gEndsSeen.serialNumber, "100001-Q");
  char today[16] = {};
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%d-%b-%Y", std::localtime(&now));
  EXPECT_EQ(gEndsSeen.calibrationDate, today);
  // No automatic compensation ran before the first series; Auto C-slow
  // before the next finds the cell's membrane capacitance and access
  // resistance, and says so.
  EXPECT_EQ(gEndsSeen.autoCFast, "undefined");
  EXPECT_EQ(gEndsSeen.autoCSlow, "undefined");
  ASSERT_TRUE(gEndsSeen.compensated) << gEndsSeen.notebook;
  EXPECT_EQ(gEndsSeen.autoCSlowAfter, "success");
  EXPECT_EQ(gEndsSeen.autoCFastAfter, "undefined");
  EXPECT_NEAR(gEndsSeen.cslow, kEndsCm, 0.02 * kEndsCm) << "C-slow";
  EXPECT_NEAR(gEndsSeen.rseries, kEndsRs, 0.02 * kEndsRs) << "R-series";
}


// The chart recorder's first recording: the default pool's sequence "Test",
// run as a new user runs it, records the cell's current at the amplifier's
// holding, on the cell above.
constexpr double kChartHolding = -0.06;  // V, the amplifier's

struct ChartSeen {
  bool window = false, recorded = false;
  int16_t adc = -1, imon = -1;
  std::vector<float> current;  // the first sweep's stored trace
  std::string notebook;
};
ChartSeen gChart;
std::string gChartFile;

// The default pool as the program makes it at a first start, and one
// Series event of its sequence.
struct ChartMachinery : RigSession {
  bool Up() {
    if (!RigSession::Up(false)) return false;
    if (!PgfPool::GenDefPool()) return false;
    return OpenExperiment(gChartFile, 2, "Chart");
  }
  // a protocol of one Series event of the default sequence "Test"
  void SetTheTestSeries() {
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Test");
  }
};

// The Amplifier window opened on the simulated rig at the amplifier's
// holding; false when the window does not open.
bool OpenTheChart(bool& window) {
  if (!simwin::OpenAmplifierWindow()) return false;
  window = true;
  gRig = &VrlSim::Get();
  PlayReal(142, kChartHolding);  // the amplifier's holding
  return true;
}

// The notebook read, the machinery down and the window closed.
bool CloseTheChart(ChartMachinery& m, std::string& notebook) {
  notebook = NotebookText();
  m.Down();
  PgfPool::Shutdown();
  gRig = nullptr;
  CloseWindow();
  return true;
}

bool RecordTheDefaultSequence() {
  if (!OpenTheChart(gChart.window)) return true;
  ChartMachinery m;
  if (m.Up()) {
    auto* test = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    auto* channel = test != nullptr ? static_cast<Stim::ChannelRecord*>(Tree::Get(test, 1)) : nullptr;
    if (channel != nullptr) gChart.adc = channel->AdcChannel;
    gChart.imon = Q9Types::State.ImonAdc;
    m.SetTheTestSeries();
    gChart.recorded = m.RunProtocol(60.0);
    const std::vector<std::vector<float>> sweeps = EndsMachinery::Stored();
    if (!sweeps.empty()) gChart.current = sweeps.front();
  }
  return CloseTheChart(m, gChart.notebook);
}

class SimulatedChartRecorderTest : public SimulatedRunTest {
 protected:
  SimulatedChartRecorderTest() : SimulatedRunTest("simchart") {}
  void SetUp() override {
    savedKind_ = StimBase::ProgramKind;
    StimBase::ProgramKind = StimBase::KindChart;
    SimulatedRunTest::SetUp();
  }
  void TearDown() override {
    SimulatedRunTest::TearDown();
    StimBase::ProgramKind = savedKind_;
  }
  uint8_t savedKind_ = 0;
};

TEST_F(SimulatedChartRecorderTest, TheDefaultSequenceRecordsTheCellsCurrent) {
  const std::string cellFile = WriteCell(folder + "chart.cell");
  gChartFile = folder + "chart";
  gChart = {};
  StartWithCell(cellFile, &RecordTheDefaultSequence);
  ASSERT_TRUE(gChart.window);
  ASSERT_TRUE(gChart.recorded) << gChart.notebook;
  EXPECT_EQ(gChart.adc, gChart.imon) << "the amplifier's current monitor";
  ASSERT_FALSE(gChart.current.empty()) << gChart.notebook;
  // At the holding the cell draws V / (Rs + Rm) through the membrane and
  // V / Rseal through the seal: -0.1257 nA.
  const double expected = Steady(kChartHolding);
  double sum = 0;
  for (float v : gChart.current) sum += v;
  const double mean = sum / static_cast<double>(gChart.current.size());
  EXPECT_NEAR(mean, expected, 0.02 * std::fabs(expected)) << gChart.notebook;
}


// The default "Test" sequence recorded through a protocol, then made
// gap-free and recorded again, ended while its first sweep still runs: by
// the protocol's stop (as quitting does) or by Break from the Control
// window. The unfinished series goes with its stimulation copy, the series
// ends without touching it, and the series recorded before stays.
enum class ChartEnd { StopProtocol, Break };
struct GapFreeStopSeen {
  bool window = false, first = false, gapFree = false, running = false, ended = false;
  int32_t seriesBefore = 0, seriesAfter = 0;
  std::vector<std::vector<float>> kept;  // the first series' sweeps, read back after the stop
  std::string notebook;
};
GapFreeStopSeen gStop;
ChartEnd gStopHow = ChartEnd::StopProtocol;

// The running recording ended as `how` says; after Break, the main loop's
// passes of 1 ms until the program is idle (5 s at the most).
void EndTheRecording(ChartEnd how) {
  if (how == ChartEnd::StopProtocol) {
    ProtRun::StopProtocol();
  } else {
    ControlDialog::SetBreak();
    const double limit = RigClock() + 5.0;
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < limit) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
  }
}

int32_t SeriesInGroup() {
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* group = root != nullptr ? Tree::Get(root, Tree::Entries(root)) : nullptr;
  return Tree::Entries(group);
}

bool RecordTheGapFreeSequenceAndEndIt() {
  if (!OpenTheChart(gStop.window)) return true;
  ChartMachinery m;
  if (m.Up()) {
    auto* test = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    m.SetTheTestSeries();
    gStop.first = m.RunProtocol(60.0);
    gStop.seriesBefore = SeriesInGroup();
    if (test != nullptr) {
      test->SlowSampling = true;  // "gap free"
      test->NumberSweeps = 20;
    }
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    // 0.1 s: within the first sweep, which with the sequence's four leak
    // pulses and its leak delay takes 5 x 30 ms + 10 ms
    const double until = RigClock() + 0.1;
    ProtRun::NextProtocol();
    while (StimBase::State.ProtocolRunning && RigClock() < until) {
      gStop.gapFree = gStop.gapFree || GapFree::IsAcquiring();
      RigWait(1e-3);
      ProtRun::NextProtocol();
      GapFree::PeriodicTask();
    }
    gStop.running = StimBase::State.ProtocolRunning && StimBase::State.Acquiring;
    EndTheRecording(gStopHow);
    gStop.ended = !StimBase::State.ProtocolRunning && !StimBase::State.Acquiring && !GapFree::IsAcquiring();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    gStop.seriesAfter = SeriesInGroup();
    // the first series, read back
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, 1);
    for (int32_t n = 1; n <= Tree::Entries(series); ++n) {
      auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, n));
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      std::vector<float> samples(static_cast<size_t>(t == nullptr ? 0 : std::max(t->DataPoints, 0)), 0.0f);
      if (!samples.empty() && Display::ReadSamples(sweep, t, 0, t->DataPoints, samples.data(), true)) {
        gStop.kept.push_back(std::move(samples));
      }
    }
  }
  return CloseTheChart(m, gStop.notebook);
}

TEST_F(SimulatedChartRecorderTest, EndingAGapFreeRecordingWhileItRunsKeepsTheRecordedSeries) {
  const std::string cellFile = WriteCell(folder + "chart.cell");
  const struct {
    const char* name;
    ChartEnd how;
  } cases[] = {{"stop protocol", ChartEnd::StopProtocol}, {"break", ChartEnd::Break}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gChartFile = folder + "chart_" + std::to_string(static_cast<int>(c.how));
    gStop = {};
    gStopHow = c.how;
    StartWithCell(cellFile, &RecordTheGapFreeSequenceAndEndIt);
    ASSERT_TRUE(gStop.window);
    ASSERT_TRUE(gStop.first) << gStop.notebook;
    EXPECT_TRUE(gStop.gapFree) << gStop.notebook;
    ASSERT_TRUE(gStop.running) << "ended before it was stopped" << gStop.notebook;
    EXPECT_TRUE(gStop.ended) << gStop.notebook;
    EXPECT_EQ(gStop.seriesBefore, 1);
    EXPECT_EQ(gStop.seriesAfter, 1) << "the unfinished series goes, the first stays" << gStop.notebook;
    // the first series' sweep stays, with the cell's current
    ASSERT_EQ(gStop.kept.size(), 1u) << gStop.notebook;
    double sum = 0;
    for (float v : gStop.kept.front()) sum += v;
    EXPECT_NEAR(sum / static_cast<double>(gStop.kept.front().size()), Steady(kChartHolding),
                0.02 * std::fabs(Steady(kChartHolding)));
  }
}

// A gap-free recording on the simulated rig takes the time it records.
// The program's clock is the test's (standing in for the wall clock); the
// main loop's passes are 1 ms of it each. The recording, ended by the
// protocol's stop or by Break at a moment of that clock, holds the samples
// of the time it ran and no more, and its last sweep was recorded before
// the program went idle.
constexpr double kRunFor = 0.5;  // s of the program's clock before the end
constexpr double kPass = 1e-3;   // s, one pass of the main loop

struct TimedSeen {
  bool window = false, running = false, ended = false;
  double started = 0, stopped = 0, idle = 0;  // the program's clock
  std::vector<double> stamps, lengths;         // the recording's sweeps: start times, s of samples
  std::string notebook;
};
TimedSeen gTimed;

bool RecordGapFreeForAWhileAndEndIt() {
  if (!OpenTheChart(gTimed.window)) return true;
  ChartMachinery m;
  if (m.Up()) {
    auto* test = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    if (test != nullptr) {
      test->SlowSampling = true;  // "gap free"
      test->NumberSweeps = 1000;  // far more than the run records
      test->NumberLeaks = 0;      // no leak pulses between the stored sweeps
    }
    m.SetTheTestSeries();
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    gTimed.started = RigClock();
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    ProtRun::NextProtocol();
    while (StimBase::State.ProtocolRunning && RigClock() < gTimed.started + kRunFor) {
      RigWait(kPass);
      ProtRun::NextProtocol();
      GapFree::PeriodicTask();
    }
    gTimed.running = StimBase::State.ProtocolRunning && GapFree::IsAcquiring();
    gTimed.stopped = RigClock();
    EndTheRecording(gStopHow);
    gTimed.ended = !StimBase::State.ProtocolRunning && !StimBase::State.Acquiring && !GapFree::IsAcquiring();
    gTimed.idle = RigClock();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    for (int32_t n = 1; n <= Tree::Entries(series); ++n) {
      auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, n));
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      gTimed.stamps.push_back(sweep->Time);
      gTimed.lengths.push_back(t == nullptr ? 0.0 : t->DataPoints * t->XInterval);
    }
  }
  return CloseTheChart(m, gTimed.notebook);
}

TEST_F(SimulatedChartRecorderTest, AGapFreeRecordingHoldsTheTimeItRanAndNoMore) {
  const std::string cellFile = WriteCell(folder + "chart.cell");
  const struct {
    const char* name;
    ChartEnd how;
  } cases[] = {{"stop protocol", ChartEnd::StopProtocol}, {"break", ChartEnd::Break}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gChartFile = folder + "timed_" + std::to_string(static_cast<int>(c.how));
    gTimed = {};
    gStopHow = c.how;
    StartWithCell(cellFile, &RecordGapFreeForAWhileAndEndIt);
    ASSERT_TRUE(gTimed.window);
    ASSERT_TRUE(gTimed.running) << "ended before it was stopped" << gTimed.notebook;
    EXPECT_TRUE(gTimed.ended) << gTimed.notebook;
    ASSERT_FALSE(gTimed.stamps.empty()) << gTimed.notebook;
    // the default sequence's sweep: three segments of 10 ms
    const double length = 0.03;
    double recorded = 0;
    for (size_t n = 0; n < gTimed.stamps.size(); ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n + 1));
      // whole sweeps, but for the last, which the end may cut short
      if (n + 1 < gTimed.stamps.size()) EXPECT_NEAR(gTimed.lengths[n], length, 1e-9);
      else EXPECT_LE(gTimed.lengths[n], length + 1e-9);
      // the stored sweeps follow one another without gaps, from the start
      // of the stream on, which is not before the protocol started
      if (n == 0) EXPECT_GE(gTimed.stamps[n], gTimed.started - 1e-6);
      else EXPECT_NEAR(gTimed.stamps[n] - gTimed.stamps[n - 1], gTimed.lengths[n - 1], 1e-6);
      recorded += gTimed.lengths[n];
    }
    // The last sweep's samples were all taken before the program went
    // idle: the recording holds no time that had not yet passed.
    EXPECT_LE(gTimed.stamps.back() + gTimed.lengths.back(), gTimed.idle + kPass)
        << "the last sweep ends " << gTimed.stamps.back() + gTimed.lengths.back() - gTimed.idle
        << " s after the program went idle";
    EXPECT_LE(recorded, gTimed.idle - gTimed.started + kPass) << "stored " << gTimed.stamps.size() << " sweeps";
    // and the time it ran is in it, but for the sweep the end cut short
    EXPECT_GE(recorded, gTimed.stopped - gTimed.started - 2 * length) << "stored " << gTimed.stamps.size()
                                                                       << " sweeps";
  }
}

}  // namespace
using namespace simulatedsweependstest;
