// A template series through the sweep cycle on a unit of two boards with
// four probe-selector positions: the cycle's set-up, start, read-out and end
// of series call the probe selector as at the rig (inputs echo the outputs,
// no interface), the experiment is stored in a file, and the data tree and
// the stored sequence must come out with one channel and one trace per probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9window/BravikQor9.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Buffer.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/FileIO.h"
#include "lab/probes/ProbeSelector.h"
#include "records/TreeTools.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/ProbeCells.h"
#include "sim/start/SimStart.h"
#include "shell/ControlDialog.h"
#include "ui/windows/MacEnv.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/base/SmallDisk.h"
#include "tests/lab/probes/ProbeSupport.h"

namespace {

// The virtual clock: the test's own, or the simulated interface's.
double gNow = 0.0;
VrlSim* gRig = nullptr;
double VirtualClock() { return gRig != nullptr ? 1000.0 + gRig->Now() : gNow; }
void VirtualWait(double seconds) {
  if (!(seconds > 0.0)) return;
  if (gRig != nullptr) {
    gRig->Advance(seconds);
  } else {
    gNow += seconds;
  }
}

constexpr double kPulse = 0.01;

class ProbeSeriesTest : public SweepsTest {
 protected:
  void SetUp() override {
    screen.Up();  // the framework's heap first: the cycle's buffers live in it
    SweepsTest::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    Q9Base::InitModule();
    Q9Types::State = Q9Types::Q9StateRecord{};
    AmplSettings::ActiveAmpl = 3;
    Amplifier::ActiveAmplToAmplKind();
    BravikQor9::WindowExists = true;
    Qor9n::InitState();
    ProbeSelector::ModuleInit();
    ProbeSelector::InitModule();
    FileIO::ModuleInit();
    TraceBuffer::InitModule();
    scratch.assign(1 << 16, 0);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    StimBase::State.StoreData = true;
    StimBase::State.Acquiring = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    SetupProcs::InitSettings(false);
    Setup::Settings.FileFlush = 2;  // every sweep in the file once complete
    Setup::Settings.ADBoard = VrlBase::kNoBoard;
    ControlDialog::RunningAverage = 1;
    ControlDialog::TriggerItem = false;
    savedClock = StimRun::Clock;
    savedWait = StimRun::Wait;
    StimRun::Clock = VirtualClock;
    StimRun::Wait = VirtualWait;
    gNow = 1000.0;
    savedPoolTree = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = tree;
    probetest::BuildUnit(2, 4, stim_, imon_, vmon_);
    ASSERT_TRUE(ProbeSelector::Initialize());
    stim->Checking = true;
    stim->NumberSweeps = 3;
    stim->SampleInterval = 1e-4;
    stim->HtTemplate = 1;
    // At the holding, a pulse, at the holding.
    ChannelRecord* c = AddChannel(1, stim_[0], 0.0,
                                  {{Stim::Constant, 1, 0.0, 0.001, 1}, {Stim::Constant, 1, kPulse, 0.002},
                                   {Stim::Constant, 1, 0.0, 0.001, 1}},
                                  1, imon_[0]);
    Strings::Assign(c->AdcUnit, "A");
    Strings::AssignStd(Setup::Settings.DataFile, P("probes"));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  }
  void TearDown() override {
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimBase::State.StoreData = false;
    StimRun::Clock = savedClock;
    StimRun::Wait = savedWait;
    TraceBuffer::Shutdown();
    StimRun::InitAqDescr();
    PgfBase::PgfPoolTree = savedPoolTree;
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    Q9Select::Shutdown();
    Q9Base::InitModule();
    BravikQor9::WindowExists = false;
    Amplifier::AmplifierKind = Amplifier::kNone;
    SweepsTest::TearDown();
    screen.Down();
  }

  // One acquisition of the template sweep at the present position, as
  // protocol execution runs it.
  bool RunOnce(int32_t sweep, bool newSeries) {
    failedAt = "set-up of sweep " + std::to_string(sweep);
    if (!StimRun::SetupSweep(name, stim, newSeries, sweep, true, false, simulated)) return false;
    double start = 0.0;
    failedAt = "start of sweep " + std::to_string(sweep);
    if (!StimRun::StartSweep(newSeries, start, 0.0)) return false;
    return ReadOut(sweep);
  }
  // The read-out of the started sweep at the present position, to its end.
  bool ReadOut(int32_t sweep) {
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    failedAt = "read-out of sweep " + std::to_string(sweep);
    double latest = 0.0;
    for (int32_t poll = 1; poll < 100000; ++poll) {
      VirtualWait(1e-3);
      double now = 0.0;
      bool ok = true;
      if (StimRun::StillAcquiring(latest, now, ok)) continue;
      if (!ok) return false;
      bool waiting = false;
      failedAt = "resume of sweep " + std::to_string(sweep) + " at position counter " +
                 std::to_string(d.ProbeSweepRepeat) + " of " + std::to_string(d.ProbeSweepRepeats);
      if (!StimRun::ResumeMainOrLeak(now, waiting, false, sweep == stim->NumberSweeps)) return false;
      if (!waiting) {
        StimRun::DisplaySweep(sweep == stim->NumberSweeps && d.ProbeSweepRepeat > d.ProbeSweepRepeats);
        return true;
      }
    }
    return false;
  }
  // Probe n holds -n mV.
  static void ProbeHoldings() {
    for (int p = 1; p <= 4; ++p) {
      for (int b = 0; b < 2; ++b) {
        ProbeSelector::SetOnePosition(b, p - 1, true);
        Q9Types::State.VHold = -0.001 * ProbeSelector::StateToAmplIndex(b, p);
      }
    }
    ProbeSelector::DoSetColumn(0, true);
  }
  // Byte 2: the template's sweeps once at each position, each position a
  // series, until the walk is back at the first position.
  bool RunSeriesPerPosition(std::vector<int>& columns) {
    bool next = true;
    for (int round = 0; next && round < 8; ++round) {
      columns.push_back(ProbeSelector::ActiveColumn);
      for (int32_t sweep = 1; sweep <= stim->NumberSweeps; ++sweep)
        if (!RunOnce(sweep, sweep == 1)) return false;
      failedAt = "end of series " + std::to_string(round + 1);
      // After the last position the cycle shows the whole merged series
      // through the replay route, which needs the oscilloscope this
      // fixture has not: only the earlier ends must succeed.
      if (!StimRun::EndOfSeries(next, false) && next) return false;
      if (seriesEnded) seriesEnded();
    }
    return !next;
  }
  // Every template sweep once per active position, then the end of series.
  bool RunSeries(std::vector<int>& columns) {
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    bool first = true;
    for (int32_t sweep = 1; sweep <= stim->NumberSweeps; ++sweep) {
      do {
        columns.push_back(ProbeSelector::ActiveColumn);
        if (!RunOnce(sweep, first)) return false;
        first = false;
      } while (d.ProbeSweepRepeats >= 2 && d.ProbeSweepRepeat <= d.ProbeSweepRepeats);
    }
    bool next = false;
    failedAt = "end of series";
    return StimRun::EndOfSeries(next, false) && !next;
  }
  static std::string Lines() {
    std::string out;
    for (const auto& l : NotebookCapture::Lines()) out += "\n" + l.text;
    for (const auto& m : Alert::Messages()) out += "\nalert: " + m;
    return out;
  }
  static std::string Labels(const void* sweep) {
    std::string out;
    for (int k = 1; k <= Tree::Entries(sweep); ++k)
      out += std::string(out.empty() ? "" : " ") + static_cast<const TraceRecord*>(Tree::Get(sweep, k))->Label;
    return out;
  }

  frametest::HeldFramework screen;
  std::vector<char> scratch;
  StimRun::ClockProc savedClock = nullptr;
  StimRun::WaitProc savedWait = nullptr;
  Tree::TreeDescriptor* savedPoolTree = nullptr;
  int16_t stim_[8] = {}, imon_[8] = {}, vmon_[8] = {};
  char name[32] = {};
  std::string failedAt;
  // Called after each series end of RunSeriesPerPosition.
  std::function<void()> seriesEnded;
  bool simulated = true;  // no interface: inputs echo the outputs
};

TEST_F(ProbeSeriesTest, EverySweepHoldsTheTracesOfEveryProbe) {
  std::vector<int> columns;
  ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
  EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  auto* group = static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 1);
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  ASSERT_EQ(Tree::Entries(series), 3);
  for (int s = 1; s <= 3; ++s) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
    EXPECT_EQ(Labels(sweep), "Imon-01 Imon-02 Imon-03 Imon-04 Imon-05 Imon-06 Imon-07 Imon-08") << s;
    EXPECT_STREQ(sweep->Label, "1-8");
  }
  // The stored sequence: one channel per probe with its board's outputs.
  auto* stored = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, 1));
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(Tree::Entries(stored), 8);
  for (int n = 1; n <= 8; ++n) {
    const auto* c = static_cast<ChannelRecord*>(Tree::Get(stored, n));
    const int board = (n - 1) % 2;
    EXPECT_EQ(c->DacChannel, stim_[board]) << n;
    EXPECT_EQ(c->AdcChannel, imon_[board]) << n;
    EXPECT_EQ(c->LinkedChannel, n);
  }
  // The pool's template is one channel again.
  EXPECT_EQ(Tree::Entries(stim), 1);
  EXPECT_FALSE(stim->HtExpanded);
}

// The template is expanded into one channel per probe at the series'
// set-up; a step after that which refuses the series leaves the user's
// template as it was (one channel, not expanded, its storing), and the
// next series runs over every probe.
TEST_F(ProbeSeriesTest, ARefusalAfterTheExpansionGivesBackTheTemplate) {
  ChannelRecord* only = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  Buffer::NamedBuffer heap = nullptr;
  struct Case {
    const char* refusal;
    std::function<void(bool)> set;
    const char* alert;
  } cases[] = {
      // a current-clamp stimulus while the boards clamp the voltage
      {"the amplifier's mode", [&](bool on) { only->AmplMode = on ? 2 : 0; }, "Channel is for CC-Mode only !"},
      {"no memory for the AD buffers",
       [&](bool on) {
         if (on) {
           ContAlloc::DeallocateTraceAndAdcBuffers();
           heap = StimBase::State.ScratchHeap;
           StimBase::State.ScratchHeap = nullptr;
         } else {
           StimBase::State.ScratchHeap = heap;
         }
       },
       "Adc Buffers could not be allocated."},
  };
  for (const Case& c : cases) {
    c.set(true);
    Alert::ClearMessages();
    Alert::ClearQuestions();
    EXPECT_FALSE(StimRun::SetupSweep(name, stim, true, 1, true, false, simulated)) << c.refusal;
    const std::string shown = !Alert::Messages().empty()    ? Alert::Messages()[0]
                              : !Alert::Questions().empty() ? Alert::Questions()[0].text
                                                            : std::string();
    EXPECT_EQ(shown.rfind(c.alert, 0), 0u) << c.refusal << ": " << shown;
    EXPECT_EQ(Tree::Entries(stim), 1) << c.refusal;
    EXPECT_EQ(Tree::Get(stim, 1), only) << c.refusal;
    EXPECT_FALSE(stim->HtExpanded) << c.refusal;
    EXPECT_TRUE(only->DoWrite) << c.refusal;
    c.set(false);
  }
  std::vector<int> columns;
  ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
  EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(Tree::Entries(stim), 1);
}

// Memory running out at the rig: the system gives no more, and what is left
// of the buffer heap is taken by other buffers (a loaded file, trace
// buffers). Each piece given back lets the next series get a little further
// through its set-up and start before it is refused.
class HeapTaken {
 public:
  static constexpr int32_t kPiece = 2048;  // the heap's segment unit
  HeapTaken() {
    Buffer::SetSystemAllocator(&Refuse, nullptr);
    directory_ = Buffer::Create("/HeapTaken", Buffer::OrgDirectory);
    // The holders are made while there is room for their descriptors.
    for (int n = 0; n < 4000; ++n) {
      Buffer::NamedBuffer b = Buffer::Create(Strings::CStr::Of("/HeapTaken/" + std::to_string(n)), Buffer::OrgBlock);
      if (b == nullptr) break;
      free_.push_back(b);
    }
    // Everything in blocks as large as they come, the largest first; then
    // the smallest blocks up to two megabytes are taken again in single
    // pieces, to be given back one by one.
    for (int32_t size = 1 << 26; size >= kPiece; size /= 2) {
      while (Take(size)) {
      }
    }
    for (int64_t split = 0; split < (2 << 20) && !held_.empty();) {
      split += held_.back()->headerLength;
      Buffer::Delete(held_.back());
      free_.push_back(Buffer::Create(Strings::CStr::Of("/HeapTaken/again" + std::to_string(split)), Buffer::OrgBlock));
      held_.pop_back();
    }
    while (Take(kPiece)) {
    }
    for (Buffer::NamedBuffer& b : free_) Buffer::Delete(b);
    free_.clear();
  }
  ~HeapTaken() {
    while (GiveBackOne()) {
    }
    Buffer::Delete(directory_);
    Buffer::SetSystemAllocator(nullptr, nullptr);
  }
  bool HoldsAll() const { return !held_.empty(); }
  // The smallest piece held goes back to the heap.
  bool GiveBackOne() {
    if (held_.empty()) return false;
    Buffer::Delete(held_.back());
    held_.pop_back();
    return true;
  }

 private:
  static void* Refuse(int64_t) { return nullptr; }
  bool Take(int32_t size) {
    if (free_.empty()) return false;
    void* block = nullptr;
    Buffer::AllocateBlock(free_.back(), size, block);
    if (block == nullptr) return false;
    held_.push_back(free_.back());
    free_.pop_back();
    return true;
  }
  Buffer::NamedBuffer directory_ = nullptr;
  std::vector<Buffer::NamedBuffer> free_, held_;
};

// Wherever memory runs out in a series' set-up or start, after the template
// was expanded into one channel per probe, the refusal leaves the user's
// template as it was: also where the refusal has already let go of the
// series' stimulation (the copy of the sequence into the experiment, the
// copy of its analysis method, a leak trace) and where the first sweep's
// start is dropped. With the memory back, the series runs over every probe.
TEST_F(ProbeSeriesTest, WhereverMemoryRunsOutTheTemplateComesBack) {
  ChannelRecord* only = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  stim->NumberSweeps = 1;
  stim->NumberLeaks = 1;
  only->LeakStoreMode = 1;  // each probe's leak trace stored
  // A sequence of many segments, whose copy into the experiment needs
  // more memory than the new experiment's sequence tree has at hand.
  for (int k = 0; k < 24; ++k) AddSegment(only, {Stim::Constant, 1, 0.0, 0.0002});
  // The analysis a start loads, with its methods copied into the
  // experiment with the first series that names each (the assigned-analysis
  // mode, which the marker file beside the program switches on at start);
  // the second method has many functions.
  std::ofstream(P("EnableAssignedPool.On")) << "";
  OnlineDialog::InitVariables();
  ASSERT_TRUE(OnlineBase::UseAssignedPool);
  OnlineProcs::InitAnalyses();
  struct AnalysisUnloaded {
    ~AnalysisUnloaded() {
      Tree::TreeDescriptor* analysis = OnlineBase::MasterPool;
      Tree::Shutdown(analysis);
      OnlineBase::Reset();
      OnlineProcs::InitVariables();
    }
  } unloaded;
  Strings::Assign(stim->AnalName, Strings::CStr(OnlineBase::OnlineMethod->Name));
  auto* many = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
  OnlineProcs::FillDefaultMethod(OnlineBase::OnlineRoot, many);
  Strings::Assign(many->Name, "Many");
  for (int k = 0; k < 40; ++k) {
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, many)), 7));
  }
  // A first series while memory lasts.
  {
    std::vector<int> columns;
    ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
  }
  Strings::Assign(stim->AnalName, "Many");
  std::vector<std::string> refusals;  // where each kind of refusal came, and its alert
  const auto seen = [&](const std::string& refusal) {
    return std::find(refusals.begin(), refusals.end(), refusal) != refusals.end();
  };
  const std::string copyRefused = "set-up of sweep 1: Allocation of sequence in StimTree failed";
  const std::string analysisRefused = "set-up of sweep 1: Allocation of Analysis-Plot failed";
  const std::string startRefused = "start of sweep 1: ";
  {
    HeapTaken taken;
    ASSERT_TRUE(taken.HoldsAll());
    // Series after series, as a long experiment records them, with a piece
    // of memory given back after each refusal, until each of those
    // refusals came.
    for (int attempt = 0; attempt < 5000; ++attempt) {
      Alert::ClearMessages();
      NotebookCapture::ClearLines();
      std::vector<int> columns;
      if (RunSeries(columns)) continue;  // a series in the memory left
      const std::string refusal = failedAt + ": " + (Alert::Messages().empty() ? "" : Alert::Messages()[0]);
      if (!seen(refusal)) refusals.push_back(refusal);
      ASSERT_EQ(Tree::Entries(stim), 1) << refusal;
      EXPECT_EQ(Tree::Get(stim, 1), only) << refusal;
      EXPECT_FALSE(stim->HtExpanded) << refusal;
      EXPECT_TRUE(only->DoWrite) << refusal;
      EXPECT_EQ(StimRun::AqDescr.SourceStim, nullptr) << refusal;
      if (seen(copyRefused) && seen(analysisRefused) && seen(startRefused)) break;
      ASSERT_TRUE(taken.GiveBackOne()) << testing::PrintToString(refusals);
    }
  }
  EXPECT_TRUE(seen(copyRefused)) << testing::PrintToString(refusals);
  EXPECT_TRUE(seen(analysisRefused)) << testing::PrintToString(refusals);
  EXPECT_TRUE(seen(startRefused)) << testing::PrintToString(refusals);
  // With the memory back, the next series runs over every probe.
  std::vector<int> columns;
  ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
  EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Tree::Entries(stim), 1);
  EXPECT_FALSE(stim->HtExpanded);
}

// A template series needs storing: with storing off (and no automatic file
// name to switch it on with) it is refused before anything is acquired.
// With storing on, the sweep of the second position
// is merged into the first one, and the cycle goes on with that sweep with
// the experiment's selection brought to it.
TEST_F(ProbeSeriesTest, StoringMustBeOnAndAMergedSweepBringsTheSelectionAlong) {
  const bool autoName = Setup::Settings.AutoName;
  Setup::Settings.AutoName = false;
  StimBase::State.StoreData = false;
  Alert::ClearMessages();
  EXPECT_FALSE(StimRun::SetupSweep(name, stim, true, 1, true, false, simulated));
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages()[0], "HT-Template: Storing must be active to acquire!");
  StimBase::State.StoreData = true;
  Setup::Settings.AutoName = autoName;

  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  int view = 0;
  h.TreeView = &view;  // the Replay window's view: the selection is kept
  ASSERT_TRUE(RunOnce(1, true)) << failedAt << Lines();
  SweepRecord* first = d.Sweep;
  ASSERT_NE(first, nullptr);
  h.TargetLevel = 1;  // the selection elsewhere
  h.Series = nullptr;
  h.Sweep = nullptr;
  ASSERT_TRUE(RunOnce(1, false)) << failedAt << Lines();  // position 2: merged
  ASSERT_NE(d.Series, nullptr);
  EXPECT_EQ(Tree::Entries(d.Series), 1);
  EXPECT_EQ(d.Sweep, first);
  EXPECT_EQ(h.TargetLevel, 3);
  EXPECT_EQ(h.Sweep, first);
  EXPECT_EQ(h.Series, d.Series);
  EXPECT_EQ(Labels(first), "Imon-01 Imon-02 Imon-03 Imon-04");
  h.TreeView = nullptr;
}

// Each probe's trace and stored channel carry that probe's own holding,
// and the later series of a per-position run end up in the first.
TEST_F(ProbeSeriesTest, EachProbeKeepsItsHoldingAndSeriesMergeIntoTheFirst) {
  ProbeHoldings();
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    stim->HtTemplate = mode;
    std::vector<int> columns;
    ASSERT_TRUE(mode == 1 ? RunSeries(columns) : RunSeriesPerPosition(columns)) << failedAt << Lines();
    const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    auto* group = static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(Tree::Entries(group), mode);  // the second run adds one series
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, mode));
    ASSERT_EQ(Tree::Entries(series), 3);
    for (int s = 1; s <= 3; ++s) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
      ASSERT_EQ(Tree::Entries(sweep), 8) << s;
      for (int k = 1; k <= 8; ++k) {
        const auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, k));
        EXPECT_EQ(static_cast<int>(t->AmplIndex), k) << s << " " << k;
        EXPECT_NEAR(t->Holding, -0.001 * k, 1e-9) << s << " " << k;
      }
    }
    auto* stored = static_cast<StimulationRecord*>(
        Tree::Get(h.StimRoot, static_cast<SweepRecord*>(Tree::Get(series, 1))->StimIndex));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(Tree::Entries(stored), 8);
    for (int n = 1; n <= 8; ++n)
      EXPECT_NEAR(static_cast<ChannelRecord*>(Tree::Get(stored, n))->Holding, -0.001 * n, 1e-9) << n;
    if (mode == 2) {
      EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4}));
      EXPECT_EQ(StimRun::AqDescr.ProbeSeriesRepeats, 0) << "the run is over: the next series starts one";
    }
    EXPECT_EQ(Tree::Entries(stim), 1);
  }
}

// An inactive probe: its board's output stays at the probe's holding for
// that position's sweeps, and whatever is recorded from it is not drawn.
TEST_F(ProbeSeriesTest, AnInactiveProbeHoldsAndIsNotShown) {
  ProbeHoldings();
  ProbeSelector::ProbeBox[1][2] = false;  // probe 6: board 2 at position 3
  ASSERT_FALSE(ProbeSelector::ProbeFlag(2, 3));
  stim->NumberSweeps = 1;
  std::vector<int> columns;
  ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  auto* group = static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(Tree::Get(group, 1), 1));
  ASSERT_NE(sweep, nullptr);
  std::vector<int> shown;
  for (int k = 1; k <= Tree::Entries(sweep); ++k) {
    const auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, k));
    if (!t->Hidden) shown.push_back(t->AmplIndex);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 7, 8}));
  EXPECT_FALSE(Lines().find("HT-Template") != std::string::npos) << Lines();
}

// The same unit on the simulated interface: the selectors' words reach the
// simulated boards, and a cell sits behind every probe (probe k: k x 100
// MOhm), each board's monitor on its own input.
void ToCells(void*, int32_t, int32_t channel, int16_t value, double) { ProbeCells::AnalogOutput(channel, value); }
int16_t FromCells(void*, int32_t kind, int32_t input, int16_t loopback, double time) {
  return ProbeCells::Answer(kind, input, loopback, time);
}

class ProbeRigSeriesTest : public ProbeSeriesTest {
 protected:
  void SetUp() override {
    ProbeSeriesTest::SetUp();
    if (HasFatalFailure()) return;
    VrlSim& sim = VrlSim::Get();
    ASSERT_NE(sim.Reset, nullptr) << "board simulator not loaded from " << VRL_SIM_LIBRARY;
    vrltest::RestartFront(sim);
    sim.SetVirtualClock(1, 1e-4);
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl18)) << VrlBase::ErrorText;
    AmplSim::Reset();
    ProbeCells::Reset();
    const ProbeCells::BoardWiring wiring[2] = {{stim_[0], imon_[0]}, {stim_[1], imon_[1]}};
    ProbeCells::Configure(2, wiring, VrlBase::AdcUnitsPerVolt[0]);
    sim.SetDigitalListener(&AmplSim::Listener, nullptr);
    sim.SetAnalogListener(&ToCells, nullptr);
    sim.SetInputSource(&FromCells, nullptr);
    Setup::Settings.ADBoard = VrlBase::kVrl18;
    Q9Set::SendToHardware = true;
    gRig = &sim;
    simulated = false;
    // The boards take their settings at position 1 as the selectors move
    // there (the window switched them before the interface was open).
    ProbeSelector::DoSetColumn(1, true);
    ProbeSelector::DoSetColumn(0, true);
    ASSERT_EQ(ProbeCells::PositionOf(0), 1);
    ASSERT_EQ(ProbeCells::PositionOf(1), 1);
  }
  void TearDown() override {
    gRig = nullptr;
    Q9Set::SendToHardware = false;
    VrlSim& sim = VrlSim::Get();
    if (sim.Reset != nullptr) {
      sim.SetDigitalListener(nullptr, nullptr);
      sim.SetAnalogListener(nullptr, nullptr);
      sim.SetInputSource(nullptr, nullptr);
      sim.SetVirtualClock(1, 1e-3);
      Vrl::Shutdown();
    }
    AmplSim::Reset();
    ProbeCells::Reset();
    ProbeSeriesTest::TearDown();
  }
  // The stored samples of a trace, from the experiment's data file.
  std::vector<double> Stored(const TraceRecord* trace) {
    const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    const std::vector<uint8_t> file = ReadBytes(path.substr(dir_.size() + 1));
    std::vector<double> out;
    const bool real = trace->DataFormat == 2;
    const size_t size = real ? 4 : 2;
    for (int32_t i = 0; i < trace->DataPoints; ++i) {
      const size_t at = static_cast<size_t>(trace->DataOffset) + size * static_cast<size_t>(i);
      if (at + size > file.size()) break;
      if (real) {
        float f = 0.0F;
        std::memcpy(&f, file.data() + at, 4);
        out.push_back(f);
      } else {
        int16_t v = 0;
        std::memcpy(&v, file.data() + at, 2);
        out.push_back(v * trace->DataFactor);
      }
    }
    return out;
  }
};

TEST_F(ProbeRigSeriesTest, EachTraceRecordsItsOwnProbesCell) {
  stim->NumberSweeps = 1;
  // Probe k's cell: k x 10 MOhm (a current well above the monitor's
  // resolution at the boards' gain).
  for (int k = 1; k <= 8; ++k) ProbeCells::SetResistance((k - 1) % 2, (k - 1) / 2 + 1, k * 10e6);
  std::vector<int> columns;
  ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  auto* group = static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(Tree::Get(group, 1), 1));
  ASSERT_EQ(Tree::Entries(sweep), 8);
  // The pulse drives 10 mV over probe k's k x 10 MOhm: the current times
  // k is the same for every probe of a board.
  double first[2] = {0, 0};
  for (int k = 1; k <= 8; ++k) {
    const auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, k));
    ASSERT_EQ(static_cast<int>(t->AmplIndex), k);
    const std::vector<double> samples = Stored(t);
    ASSERT_EQ(samples.size(), 40u) << k;
    double pulse = 0;
    for (int i = 15; i < 25; ++i) pulse += samples[static_cast<size_t>(i)] / 10;
    const int board = (k - 1) % 2;
    if (first[board] == 0) first[board] = pulse * k;
    ASSERT_NE(first[board], 0) << k;
    EXPECT_NEAR(pulse * k / first[board], 1.0, 0.03) << "probe " << k;
  }
}

// Template series recorded "After Sweeps" into an experiment on a small
// disk of its own, each with its own pulse: a template series reaches the
// tree files whole when it ends. When the disk refuses that (with no room
// at all, or with room for its stimulus and amplifier records but not for
// the data tree's), the recording stops ("Storing traces failed.") and the
// series stays in the experiment: its samples are in the data file. A close
// that cannot store it keeps the experiment open and says so, rather than
// closing without it. Once there is room, the next series brings it into
// the tree files (a program that ended then would leave it listed, not
// only the next series behind it), and the close stores all four series.
// Reopened, every trace of every series holds its own probe's cell's
// current for its own series' pulse.
TEST_F(ProbeRigSeriesTest, ATemplateSeriesTheDiskRefusesAtItsEndStaysUntilItIsStored) {
  stim->NumberSweeps = 1;  // a sweep of the four positions merged
  for (int k = 1; k <= 8; ++k) ProbeCells::SetResistance((k - 1) % 2, (k - 1) / 2 + 1, k * 10e6);
  ASSERT_EQ(Setup::Settings.FileFlush, 2);
  auto* pulseSegment = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(stim, 1), 2));
  ASSERT_NE(pulseSegment, nullptr);
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  // One template series of the pulse; `beforeEnd` runs after its last sweep.
  const auto record = [&](double pulse, const std::function<void()>& beforeEnd) {
    pulseSegment->Voltage = pulse;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    bool first = true;
    for (int32_t sweep = 1; sweep <= stim->NumberSweeps; ++sweep) {
      do {
        if (!RunOnce(sweep, first)) return false;
        first = false;
      } while (d.ProbeSweepRepeats >= 2 && d.ProbeSweepRepeat <= d.ProbeSweepRepeats);
    }
    if (beforeEnd) beforeEnd();
    bool next = false;
    failedAt = "end of series";
    const bool ended = StimRun::EndOfSeries(next, false) && !next;
    StimBase::State.Acquiring = false;  // as protocol execution leaves it after a series
    return ended;
  };
  const double pulses[] = {0.01, 0.02, 0.03, 0.04};
  // The experiment's series, each trace checked against its probe's cell.
  const auto read = [&]() {
    auto* group = Tree::Get(h.ViveroRoot, 1);
    double gain = 0;
    for (int n = 1; n <= Tree::Entries(group) && n <= 4; ++n) {
      auto* series = Tree::Get(group, n);
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
      if (Tree::Entries(series) != 1 || Tree::Entries(sweep) != 8) {
        ADD_FAILURE() << "series " << n << ": not one sweep of eight traces";
        continue;
      }
      for (int k = 1; k <= 8; ++k) {
        const std::vector<double> v = Stored(static_cast<const TraceRecord*>(Tree::Get(sweep, k)));
        if (v.size() != 40u) {
          ADD_FAILURE() << "series " << n << " probe " << k << ": " << v.size() << " samples";
          continue;
        }
        double base = 0, pulse = 0;
        for (int i = 2; i < 9; ++i) base += v[static_cast<size_t>(i)] / 7;
        for (int i = 15; i < 25; ++i) pulse += v[static_cast<size_t>(i)] / 10;
        // The pulse over probe k's k x 10 MOhm, seen through one gain.
        const double g = (pulse - base) * k / pulses[n - 1];
        if (gain == 0) gain = g;
        EXPECT_NEAR(g / gain, 1.0, 0.03) << "series " << n << " probe " << k;
      }
    }
    return Tree::Entries(group);
  };
  // The bytes a file of the experiment has.
  const auto size = [&](const std::string& file) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    return ec ? int64_t{0} : static_cast<int64_t>(bytes);
  };
  // The pages of 4 KB a file of `bytes` takes on the disk more when it
  // grows by `more`.
  const auto pagesMore = [](int64_t bytes, int64_t more) { return (bytes + more + 4095) / 4096 - (bytes + 4095) / 4096; };

  struct Case {
    const char* name;
    bool roomForMembers;   // the disk takes the series' stimulus and amplifier records
    bool closeOnFullDisk;  // File > Close before the user makes room
  };
  for (const Case c : {Case{"no room, closed on the full disk", false, true},
                       Case{"room for the stimulus and amplifier records, the next series", true, false}}) {
    SCOPED_TRACE(c.name);
    const bool roomForMembers = c.roomForMembers;
    FileIO::CloseFiles(false);
    smalldisk::SmallDisk disk;
    std::string why;
    const std::string folder = P(roomForMembers ? "members" : "full");
    if (!disk.Mount(folder, "512k", why)) GTEST_SKIP() << why;
    const std::string run = folder + "/run";
    Strings::AssignStd(Setup::Settings.DataFile, run);
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
    ASSERT_TRUE(record(pulses[0], nullptr)) << failedAt << Lines();
    // A second series with room: how much each tree file grows by a series.
    std::map<std::string, int64_t> before;
    for (const char* e : {".pgf", ".amp", ".pul"}) before[e] = size(run + e);
    ASSERT_TRUE(record(pulses[1], nullptr)) << failedAt << Lines();
    std::map<std::string, int64_t> growth;
    for (const char* e : {".pgf", ".amp", ".pul"}) growth[e] = size(run + e) - before[e];

    std::string filler;
    NotebookCapture::ClearLines();
    const bool ended = record(pulses[2], [&] {
      filler = disk.Fill();
      if (!roomForMembers) return;
      // Room for the pages the stimulus and amplifier records take, none
      // for the data tree's.
      const int64_t pages =
          pagesMore(size(run + ".pgf"), growth[".pgf"]) + pagesMore(size(run + ".amp"), growth[".amp"]);
      ASSERT_GT(pagesMore(size(run + ".pul"), growth[".pul"]), 0) << "the data tree's records fit";
      std::filesystem::resize_file(filler, static_cast<uintmax_t>(size(filler) - pages * 4096));
    });
    EXPECT_FALSE(ended) << "the series' store failed";
    EXPECT_NE(Lines().find("Storing traces failed."), std::string::npos) << Lines();
    EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
    ASSERT_EQ(Tree::Entries(Tree::Get(h.ViveroRoot, 1)), 3) << "the series stays";

    if (c.closeOnFullDisk) {
      Alert::QueueAnswers(std::vector<int32_t>(40, 2));  // "Abort" to each member file
      FileIO::DoClose();
      Alert::QueueAnswers({});
      ASSERT_TRUE(h.DataFileRec.isOpen) << "closed without the series the files do not hold" << Lines();
      EXPECT_NE(
          Lines().find("## The experiment could not be stored: it stays open. Make room, then close it again. ##"),
          std::string::npos)
          << Lines();
    }

    std::filesystem::remove(filler);
    ASSERT_TRUE(record(pulses[3], nullptr)) << failedAt << Lines();
    // What a program that ended now would leave: the files as they are.
    const std::string image = folder + "-image";
    std::filesystem::create_directories(image);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::filesystem::copy_file(entry.path(), image + "/" + entry.path().filename().string());
    }
    FileIO::DoClose();
    ASSERT_FALSE(h.DataFileRec.isOpen) << Lines();

    for (const std::string& at : {image, folder}) {
      SCOPED_TRACE(at == image ? "the files before the close" : "the files after the close");
      Strings::AssignStd(Setup::Settings.DataFile, at + "/run");
      ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Lines();
      EXPECT_EQ(read(), 4);
      FileIO::CloseFiles(false);
    }
  }
}

// The same series on the unit the program's simulated start ("-SIMULATE")
// makes for a configuration with probe selectors: two model 10 Plus boards
// found by the amplifier's own start-up, each behind a selector of four
// positions, and a cell per probe. The test's steps run as the edition's
// start procedure, while the simulated rig is up.
class ProbeSimulateTest : public ProbeRigSeriesTest {
 protected:
  void SetUp() override {
    ProbeSeriesTest::SetUp();
    if (HasFatalFailure()) return;
    std::memcpy(savedCommandLine, MacEnv::CommandLine, sizeof savedCommandLine);
    std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
    SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
  }
  void TearDown() override {
    gRig = nullptr;
    Q9Set::SendToHardware = false;
    std::memcpy(MacEnv::CommandLine, savedCommandLine, sizeof savedCommandLine);
    ProbeSeriesTest::TearDown();
  }
  // Runs `steps` on the simulated rig with the probe unit started; FALSE
  // when the unit was not found.
  bool OnTheRig(const std::function<void()>& steps) {
    current = this;
    body = steps;
    started = false;
    // The program starts from a configuration of one board; the settings
    // file read at start asks for the selectors.
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    Q9Select::Shutdown();
    Q9Base::InitModule();
    Setup::Settings.Probes = 0;
    Setup::Settings.AmplBoards = 1;
    StimBase::State.MultiAmplifier = false;
    SimStart::Wrap(&Edition)();
    current = nullptr;
    return started;
  }
  static bool Edition() {
    ProbeSimulateTest& t = *current;
    Setup::Settings.ActiveAmpl = 2;
    Setup::Settings.Probes = 4;
    bool dialog = true;
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    SimStart::AfterConfiguration(dialog);
    if (Q9Base::Q9Boards != 2 || Q9Base::MaxSelectors != 4) return true;
    Setup::Settings.AmplBoards = 2;
    if (!ProbeSelector::Initialize()) return true;
    for (int b = 0; b < 2; ++b) {
      const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
      if (s == nullptr) return true;
      t.stim_[b] = s->StimDac;
      t.imon_[b] = s->ImonAdc;
    }
    ChannelRecord* c = static_cast<ChannelRecord*>(Tree::Get(t.stim, 1));
    c->DacChannel = t.stim_[0];
    c->AdcChannel = t.imon_[0];
    c->StimToDacFlags |= CheckStim::kApplyStimScale;  // as the pool's amplifier channel
    // the Amplifier window's initialisation scales the active board's
    // channels; every other board's take its scaling as it becomes active
    AmplGain::UpdateAdcAndDacValues();
    // The program's clock is the test's own: the simulated start's board
    // follows it while a series acquires, as it follows the wall clock.
    gRig = nullptr;
    t.simulated = false;
    t.started = true;
    t.body();
    return true;
  }
  // The mean current of a stored trace over samples [from, to).
  double MeanOf(const TraceRecord* t, int from, int to) {
    const std::vector<double> v = Stored(t);
    if (static_cast<int>(v.size()) < to) return NAN;
    double sum = 0;
    for (int i = from; i < to; ++i) sum += v[static_cast<size_t>(i)];
    return sum / (to - from);
  }

  static inline ProbeSimulateTest* current = nullptr;
  std::function<void()> body;
  bool started = false;
  char savedCommandLine[sizeof MacEnv::CommandLine] = {};
};

// What a sweep recorded from the probes: its traces' labels, and for each
// trace its probe, whether it is drawn, and its current at the holding and
// during the pulse.
struct ProbeTrace {
  int probe;
  bool hidden;
  double base, pulse;
};

class ProbeSimulateSeriesTest : public ProbeSimulateTest {
 protected:
  std::vector<ProbeTrace> Traces(const SweepRecord* sweep) {
    std::vector<ProbeTrace> out;
    for (int k = 1; k <= Tree::Entries(sweep); ++k) {
      const auto* t = static_cast<const TraceRecord*>(Tree::Get(sweep, k));
      out.push_back({t->AmplIndex, t->Hidden != 0, MeanOf(t, 2, 9), MeanOf(t, 15, 25)});
    }
    return out;
  }
  // Every probe's trace carries its own cell's current: its holding and the
  // 10 mV pulse over its resistance, read through the same monitor gain for
  // all (found from the pulses); none is hidden.
  static void ExpectTheProbesCells(const std::vector<ProbeTrace>& traces, double holdingPerProbe = 0) {
    double gain = 0;
    for (const ProbeTrace& t : traces) gain += t.pulse * Cell(t.probe) / kPulse;
    ASSERT_FALSE(traces.empty());
    gain /= static_cast<double>(traces.size());
    ASSERT_GT(gain, 0);
    for (const ProbeTrace& t : traces) {
      const double step = gain * kPulse / Cell(t.probe), tolerance = 0.03 * step;
      EXPECT_NEAR(t.pulse, step, tolerance) << "probe " << t.probe;
      EXPECT_NEAR(t.base, gain * holdingPerProbe * t.probe / Cell(t.probe), tolerance) << "probe " << t.probe;
      EXPECT_FALSE(t.hidden) << "probe " << t.probe;
    }
  }
  // The resistance of a probe's cell (probes numbered board first).
  static double Cell(int probe) { return ProbeCells::Resistance((probe - 1) % 2, (probe - 1) / 2 + 1); }
  static std::vector<int> Probes(const std::vector<ProbeTrace>& traces) {
    std::vector<int> out;
    for (const ProbeTrace& t : traces) out.push_back(t.probe);
    return out;
  }
  static SeriesRecord* LastSeries(int expectedSeries) {
    const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    auto* group = static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
    if (group == nullptr || Tree::Entries(group) != expectedSeries) return nullptr;
    return static_cast<SeriesRecord*>(Tree::Get(group, expectedSeries));
  }
};

// Mode 1, three sweeps, every probe active: one series of three sweeps, each
// with the eight probes' traces, and the stored stimulation with a channel
// per probe carrying its holding and its board's outputs.
TEST_F(ProbeSimulateSeriesTest, SequentialSweepsRecordEveryProbesCell) {
  ASSERT_TRUE(OnTheRig([&] {
    ProbeHoldings();
    std::vector<int> columns;
    ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
    EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    SeriesRecord* series = LastSeries(1);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(series), 3);
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n));
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, n));
      EXPECT_EQ(Labels(sweep), "Imon-01 Imon-02 Imon-03 Imon-04 Imon-05 Imon-06 Imon-07 Imon-08");
      EXPECT_STREQ(sweep->Label, "1-8");
      const std::vector<ProbeTrace> traces = Traces(sweep);
      EXPECT_EQ(Probes(traces), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
      ExpectTheProbesCells(traces, -0.001);
      for (int k = 1; k <= Tree::Entries(sweep); ++k)
        EXPECT_NEAR(static_cast<TraceRecord*>(Tree::Get(sweep, k))->Holding, -0.001 * k, 1e-9) << k;
    }
    const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    auto* stored = static_cast<StimulationRecord*>(
        Tree::Get(h.StimRoot, static_cast<SweepRecord*>(Tree::Get(series, 1))->StimIndex));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(Tree::Entries(stored), 8);
    ASSERT_NE(stim_[0], stim_[1]);
    for (int n = 1; n <= 8; ++n) {
      const auto* c = static_cast<ChannelRecord*>(Tree::Get(stored, n));
      EXPECT_EQ(c->DacChannel, stim_[(n - 1) % 2]) << n;
      EXPECT_EQ(c->AdcChannel, imon_[(n - 1) % 2]) << n;
      EXPECT_NEAR(c->Holding, -0.001 * n, 1e-9) << n;
    }
    EXPECT_EQ(Tree::Entries(stim), 1);
  })) << "the simulated probe unit was not found" << Lines();
}

// Positions 2 and 4 active: position 3 is skipped, and each sweep holds the
// traces of probes 3, 4, 7 and 8.
TEST_F(ProbeSimulateSeriesTest, InactivePositionsAreSkipped) {
  stim->NumberSweeps = 2;
  ASSERT_TRUE(OnTheRig([&] {
    // the window's check boxes of positions 1 and 3 cleared
    for (int p : {0, 2}) {
      ProbeSelector::PositionBox[p] = false;
      for (int b = 0; b < 2; ++b) ProbeSelector::ProbeBox[b][p] = false;
    }
    ASSERT_FALSE(ProbeSelector::PositionFlag(3));
    std::vector<int> columns;
    ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
    // the columns before each set-up: the window's 1, from which the run
    // moves to position 2 first
    EXPECT_EQ(columns, (std::vector<int>{1, 4, 2, 4}));
    SeriesRecord* series = LastSeries(1);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(series), 2);
    for (int n = 1; n <= 2; ++n) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, n));
      EXPECT_EQ(Labels(sweep), "Imon-03 Imon-04 Imon-07 Imon-08") << n;
      EXPECT_STREQ(sweep->Label, "3-8");
      const std::vector<ProbeTrace> traces = Traces(sweep);
      EXPECT_EQ(Probes(traces), (std::vector<int>{3, 4, 7, 8}));
      ExpectTheProbesCells(traces);
    }
  })) << Lines();
}

// Mode 2: each position records a series of its own, and the later ones
// are merged into the first.
TEST_F(ProbeSimulateSeriesTest, SequentialSeriesMergeIntoTheFirst) {
  stim->HtTemplate = 2;
  ASSERT_TRUE(OnTheRig([&] {
    std::vector<int> columns;
    ASSERT_TRUE(RunSeriesPerPosition(columns)) << failedAt << Lines();
    EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4}));
    SeriesRecord* series = LastSeries(1);
    ASSERT_NE(series, nullptr) << "one series left";
    ASSERT_EQ(Tree::Entries(series), 3);
    for (int n = 1; n <= 3; ++n) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, n));
      const std::vector<ProbeTrace> traces = Traces(sweep);
      EXPECT_EQ(Probes(traces), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << n;
      ExpectTheProbesCells(traces);
    }
  })) << Lines();
}

// Mode 2: each series after the first position is merged into the first and
// its records go. The Oscilloscope showed the merged series' sweeps as they
// were recorded; after every series end, before and after a redraw (as a
// zoom or the next page makes it), the last drawn records it starts from are
// all in the experiment's tree, none of the series taken out.
TEST_F(ProbeSimulateSeriesTest, TheOscilloscopeKeepsNoRecordOfAMergedSeries) {
  stim->HtTemplate = 2;
  // Every group, series, sweep and trace of the experiment.
  const auto inTree = [](const void* node) {
    if (node == nullptr) return true;
    for (void* g = Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 1); g != nullptr; g = Tree::NextSister(g)) {
      if (g == node) return true;
      for (int32_t s = 1; s <= Tree::Entries(g); ++s) {
        void* series = Tree::Get(g, s);
        if (series == node) return true;
        for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
          void* sweep = Tree::Get(series, w);
          if (sweep == node) return true;
          for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
            if (Tree::Get(sweep, t) == node) return true;
          }
        }
      }
    }
    return false;
  };
  int ends = 0;
  seriesEnded = [&] {
    ++ends;
    SCOPED_TRACE("series end " + std::to_string(ends));
    for (const char* when : {"before a redraw", "after a redraw"}) {
      SCOPED_TRACE(when);
      const Display::LastDrawn& last = Display::Last;
      EXPECT_TRUE(inTree(last.Group));
      EXPECT_TRUE(inTree(last.Series));
      EXPECT_TRUE(inTree(last.Sweep));
      EXPECT_TRUE(inTree(last.Trace));
      OsciProcs::DrawLast();
    }
  };
  ASSERT_TRUE(OnTheRig([&] {
    std::vector<int> columns;
    ASSERT_TRUE(RunSeriesPerPosition(columns)) << failedAt << Lines();
    EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NE(LastSeries(1), nullptr) << "one series left";
  })) << Lines();
  EXPECT_EQ(ends, 4);
  seriesEnded = nullptr;
}

// Mode 1, one sweep over the four positions, a Mean over the middle of the
// pulse of every probe's trace to the Notebook: the merged sweep is shown and
// analysed with each probe's own samples, the ones stored for it, not those
// the last position left in the acquisition's trace buffers.
TEST_F(ProbeSimulateSeriesTest, TheMergedSweepIsAnalysedWithEveryProbesOwnSamples) {
  stim->NumberSweeps = 1;
  static_cast<ChannelRecord*>(Tree::Get(stim, 1))->RelevantYSegment = 2;
  Setup::Settings.OnlineResults = 16;
  Setup::Settings.OnlineSweeps = 100;
  analysistest::Analysis analysis;
  ASSERT_TRUE(OnTheRig([&] {
    ProbeHoldings();
    analysis.Create(16);
    for (int16_t k = 1; k <= 8; ++k) {
      OnlineFunctionRecord* mean = analysis.Add(10);
      mean->ToNotebook = true;
      mean->YTrace = k;  // the trace count of probe k's trace
      mean->CursorSource = 0;
      mean->LBound = 0.25;  // samples 15 to 24 of the 20-sample pulse from sample 10
      mean->RBound = 0.75;
    }
    std::vector<int> columns;
    ASSERT_TRUE(RunSeries(columns)) << failedAt << Lines();
    SeriesRecord* series = LastSeries(1);
    ASSERT_NE(series, nullptr);
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    ASSERT_EQ(Tree::Entries(sweep), 8);
    std::vector<double> means;
    for (int k = 1; k <= 8; ++k) {
      const auto* t = static_cast<const TraceRecord*>(Tree::Get(sweep, k));
      ASSERT_EQ(t->TraceCount, k);
      means.push_back(MeanOf(t, 15, 25));
    }
    // The probes' cells differ: a probe analysed with another's samples shows.
    for (int k = 1; k <= 8; ++k) {
      const double tolerance = 1e-4 * std::fabs(means[static_cast<size_t>(k - 1)]) + 1e-15;
      EXPECT_NEAR(OnlineRun::GetLastResult(k), means[static_cast<size_t>(k - 1)], tolerance) << "probe " << k;
      if (k > 2) {
        EXPECT_GT(std::fabs(means[static_cast<size_t>(k - 1)] - means[static_cast<size_t>(k - 3)]), 100 * tolerance);
      }
    }
  })) << Lines();
}

// An inactive probe (probe 6: board 2 at position 3): through that
// position's sweep its board's output stays at the probe's holding while
// the other board's carries the pulse, and its trace, not stored, does not
// reach the merged sweep.
std::vector<std::pair<int, int16_t>> gWrites;  // (board 2's position, value) of its stimulus output
int32_t gBoard2Output = -1;
void RecordingCells(void*, int32_t, int32_t channel, int16_t value, double) {
  if (channel == gBoard2Output) gWrites.emplace_back(ProbeCells::PositionOf(1), value);
  ProbeCells::AnalogOutput(channel, value);
}

TEST_F(ProbeSimulateSeriesTest, AnInactiveProbeHoldsAndIsLeftOut) {
  stim->NumberSweeps = 1;
  ASSERT_TRUE(OnTheRig([&] {
    ProbeHoldings();
    ProbeSelector::ProbeBox[1][2] = false;
    gWrites.clear();
    gBoard2Output = Vrl::DacMappings[stim_[1]];
    VrlSim::Get().SetAnalogListener(&RecordingCells, nullptr);
    std::vector<int> columns;
    const bool ran = RunSeries(columns);
    VrlSim::Get().SetAnalogListener(nullptr, nullptr);
    ASSERT_TRUE(ran) << failedAt << Lines();
    SeriesRecord* series = LastSeries(1);
    ASSERT_NE(series, nullptr);
    const std::vector<ProbeTrace> traces = Traces(static_cast<SweepRecord*>(Tree::Get(series, 1)));
    EXPECT_EQ(Probes(traces), (std::vector<int>{1, 2, 3, 4, 5, 7, 8}));
    ExpectTheProbesCells(traces, -0.001);
    // board 2's output at each position: the values it took and how often;
    // the sweep's holding is the most frequent one, the pulse the highest
    std::map<int, std::map<int16_t, int>> taken;
    for (const auto& [position, value] : gWrites) ++taken[position][value];
    ASSERT_EQ(taken.size(), 4u);
    auto holding = [&](int position) {
      const auto& values = taken[position];
      return std::max_element(values.begin(), values.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
             })->first;
    };
    const int16_t pulse = taken[1].rbegin()->first;
    ASSERT_GT(pulse, 0);
    for (int p : {1, 2, 4}) EXPECT_EQ(taken[p].rbegin()->first, pulse) << "the pulse at position " << p;
    EXPECT_LT(taken[3].rbegin()->first, 0) << "no pulse at the inactive probe";
    // the holdings: probe 2's (-2 mV) at position 1, probe 6's (-6 mV) at 3
    ASSERT_LT(holding(1), 0);
    EXPECT_NEAR(holding(3), 3.0 * holding(1), 1.5);
  })) << Lines();
}

}  // namespace
