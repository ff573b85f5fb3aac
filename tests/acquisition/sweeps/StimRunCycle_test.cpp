// The sweep cycle as protocol execution drives it: set-up, start, polling on
// a virtual clock, read-out with P/n leak pulses, storing into an experiment
// file (read back), the display route and the end of the series.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "amplifier/control/StimSeal.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "protocols/ProtRun.h"
#include "config/SetupProcs.h"
#include "records/TreeTools.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "shell/ControlDialog.h"
#include "sim/batch/BatchPartner.h"
#include "analysis/OnlineGraphs.h"
#include "stimulus/CheckStim.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "analysis/OnlineRun.h"
#include "tests/analysis/AnalysedSweeps.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

// The virtual clock: the test's own, or the simulated rig's when it runs.
double gNow = 0.0;
VrlSim* gRig = nullptr;
double CycleClock() { return gRig != nullptr ? 1000.0 + gRig->Now() : gNow; }
void CycleWait(double seconds) {
  if (!(seconds > 0.0)) return;
  if (gRig != nullptr) {
    gRig->Advance(seconds);
  } else {
    gNow += seconds;
  }
}

constexpr double kHolding = -0.07;    // -224 DAC units
constexpr double kPulse = 0.01;       // 32 units
constexpr double kLeakHold = -0.1;    // -320 units
constexpr double kLeakSize = 0.25;    // leak pulse level -0.08: -256 units
constexpr double kStep = 1.0 / 3200;  // one converter step in volts

class SweepCycleTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    FileIO::ModuleInit();
    TraceBuffer::InitModule();
    scratch.assign(1 << 16, 0);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    StimBase::State.StoreData = true;
    StimBase::State.ShowAlerts = true;
    StimBase::State.Acquiring = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    SetupProcs::InitSettings(false);  // the configured trace counts among them
    Setup::Settings.FileFlush = 2;
    Setup::Settings.SubtractLeak = true;
    Setup::Settings.CurrentIn = 7;  // no input of these tests is the current input
    Setup::Settings.ADBoard = VrlBase::kNoBoard;
    ControlDialog::RunningAverage = 1;
    ControlDialog::TriggerItem = false;
    savedClock = StimRun::Clock;
    savedWait = StimRun::Wait;
    StimRun::Clock = CycleClock;
    StimRun::Wait = CycleWait;
    gNow = 1000.0;
    stim->Checking = true;
    stim->NumberSweeps = 3;
    stim->SampleInterval = 1e-4;
    channel = AddChannel(1, 0, kHolding,
                         {{Stim::Constant, 1, kHolding, Points(10)},
                          {Stim::Constant, 1, kPulse, Points(20)},
                          {Stim::Constant, 1, kHolding, Points(10)}},
                         1, 0);
    Strings::Assign(channel->AdcUnit, "V");
    channel->ZeroSegment = 1;
    channel->LeakSize = kLeakSize;
    channel->LeakHolding = kLeakHold;
    channel->LeakHoldMode = 0;
    channel->LeakDovurOn = true;  // the output plays the leak pulses
    channel->LeakStoreMode = 1;
    Strings::Assign(Digitizer::IO.Adc[0].Name, "Vmon");
    Digitizer::IO.Adc[0].Factor = 1.0;
    Strings::AssignStd(Setup::Settings.DataFile, P("cycle"));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  }
  void TearDown() override {
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimBase::State.StoreData = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimRun::Clock = savedClock;
    StimRun::Wait = savedWait;
    TraceBuffer::Shutdown();
    StimRun::InitAqDescr();
    SolutionDialog::ShutdownSolBase();  // a base of a test lives in the heaps that go now
    Setup::Settings.IntSols[0] = Setup::Settings.ExtSols[0] = 0;
    SweepsTest::TearDown();
  }

  // One sweep as protocol execution runs it; the dovur kinds in the order
  // they were started. breakAfter > 0: the Break command after that many polls.
  // until: polled like the Break; once it holds the sweep is left running
  // (TRUE) for the test to stop it.
  bool RunSweep(int32_t sweep, std::vector<int>& kinds, int32_t breakAfter = 0, bool (*until)() = nullptr) {
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    if (!StimRun::SetupSweep(seriesName, stim, sweep == 1, sweep, true, false, simulated)) return false;
    double start = 0.0;
    if (!StimRun::StartSweep(sweep == 1, start, 0.0)) return false;
    kinds.push_back(d.DovurKind);
    waits.push_back(d.WaitForTrigger);
    starts.push_back(d.DovurStart);
    double latest = 0.0;
    for (int32_t poll = 1; poll < 100000; ++poll) {
      CycleWait(pollStep);
      if (d.WaitForTrigger && poll % 3 == 0) {
        if (gRig != nullptr) {
          gRig->Trigger();  // the external trigger
        } else {
          ControlDialog::TriggerItem = true;  // the user clicks
        }
      }
      if (perPoll != nullptr) perPoll();
      if (breakAfter > 0 && poll == breakAfter) ControlDialog::SetBreak();
      if (until != nullptr && until()) return true;
      double now = 0.0;
      bool ok = true;
      const double startedBeforePoll = d.DovurStart;
      if (StimRun::StillAcquiring(latest, now, ok)) {
        if (d.DovurStart != startedBeforePoll) {  // a running-average repetition that waited for its time
          kinds.push_back(d.DovurKind);
          waits.push_back(d.WaitForTrigger);
          starts.push_back(d.DovurStart);
        }
        continue;
      }
      if (!ok) return false;
      bool waiting = false;
      const double startedBefore = d.DovurStart;
      if (!StimRun::ResumeMainOrLeak(now, waiting, breakAfter > 0, sweep == stim->NumberSweeps)) return false;
      if (waiting && d.DovurStart != startedBefore) {
        kinds.push_back(d.DovurKind);
        waits.push_back(d.WaitForTrigger);
        starts.push_back(d.DovurStart);
      }
      if (!waiting) {
        StimRun::DisplaySweep(sweep == stim->NumberSweeps);
        return true;
      }
    }
    return false;
  }

  static std::string Lines() {
    std::string out;
    for (const auto& l : NotebookCapture::Lines()) out += "\n" + l.text;
    for (const auto& m : Alert::Messages()) out += "\nalert: " + m;
    return out;
  }

  // The stored samples of a trace, read back from the experiment's data file.
  // One sweep of the sequence recorded and stored without leak traces;
  // the series it went into (nil when it could not be recorded).
  SeriesRecord* RecordOneStoredSweep() {
    stim->NumberLeaks = 0;
    channel->LeakStoreMode = 0;
    stim->NumberSweeps = 1;
    std::vector<int> kinds;
    bool next = false;
    if (!RunSweep(1, kinds) || !StimRun::EndOfSeries(next, false)) return nullptr;
    return static_cast<SeriesRecord*>(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2));
  }
  // While it lives, the display takes at most 16 samples per load and a
  // page is half the sweep (20 of its 40 samples): the traces are longer
  // than the display holds.
  struct SmallDisplay {
    const int32_t maxPoints = StimBase::State.MaxSamplePoints;
    const double start = Setup::Settings.StartTime, end = Setup::Settings.EndTime;
    const double page = StimBase::State.PageNumber;
    SmallDisplay() {
      StimBase::State.MaxSamplePoints = 16;
      Setup::Settings.StartTime = 0.0;
      Setup::Settings.EndTime = 0.5;
    }
    ~SmallDisplay() {
      StimBase::State.MaxSamplePoints = maxPoints;
      Setup::Settings.StartTime = start;
      Setup::Settings.EndTime = end;
      StimBase::State.PageNumber = page;
    }
    // Loads the trace as the display shows it on that page.
    static bool Show(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, double page) {
      StimBase::State.PageNumber = page;
      Display::FlushTrace(trace->TraceCount);
      return Display::LoadTrace(series, sweep, trace, true);
    }
  };
  std::vector<double> StoredSamples(const TraceRecord* trace) {
    const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    std::vector<uint8_t> file = ReadBytes(path.substr(dir_.size() + 1));
    std::vector<double> out;
    const bool real = trace->DataFormat == 2;  // 32-bit floats, else 16-bit integers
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

  std::vector<char> scratch;
  void (*perPoll)() = nullptr;  // what the main filter does besides, on every poll
  double pollStep = 1e-3;       // virtual seconds between polls
  bool simulated = true;  // no board: inputs echo the stimulus
  std::vector<bool> waits;  // whether each dovur started waited for a trigger
  std::vector<double> starts;  // when each dovur started
  StimRun::ClockProc savedClock = nullptr;
  StimRun::WaitProc savedWait = nullptr;
  ChannelRecord* channel = nullptr;
  char seriesName[32] = {};
};

TEST_F(SweepCycleTest, LeakPulsesBeforeOrAfterTheMainDovurAreSubtractedInTheFile) {
  struct Case {
    const char* what;
    int32_t leaks;
    double delay;
    std::vector<int> kinds;  // of each sweep
  };
  const Case cases[] = {
      {"no leak pulses", 0, 0.0, {2}},
      {"leak pulses before the main dovur", 4, -0.002, {1, 1, 1, 1, 2}},
      {"leak pulses after the main dovur", 4, 0.002, {2, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stim->NumberLeaks = c.leaks;
    stim->LeakDelay = c.delay;
    channel->LeakStoreMode = c.leaks > 0 ? 1 : 0;
    analysistest::AnalysedSweeps analysed;
    const bool graph = analysed.ShowGraph();
    for (int32_t sweep = 1; sweep <= stim->NumberSweeps; ++sweep) {
      std::vector<int> kinds;
      ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
      EXPECT_EQ(kinds, c.kinds) << sweep;
      EXPECT_TRUE(StimRun::AqDescr.SweepComplete);
    }
    SeriesRecord* series = StimRun::AqDescr.Series;
    SweepRecord* last = StimRun::AqDescr.Sweep;
    // The display route got every sweep for the online analysis, the last
    // one as the series' last (the graph scaled per series drew it), and
    // the oscilloscope's buffer of trace count 1 holds its samples.
    const std::string path = std::to_string(static_cast<GroupRecord*>(Tree::GetParent(series))->GroupCount) + "_" +
                             std::to_string(series->SeriesCount) + "_";
    std::vector<std::string> expected;
    for (int32_t w = 1; w <= stim->NumberSweeps; ++w)
      expected.push_back("on " + path + std::to_string(w) + (w == 1 ? " first" : "") + " #" + std::to_string(w));
    EXPECT_EQ(analysed.Sweeps(), expected);
    EXPECT_EQ(last->SweepCount, stim->NumberSweeps);
    EXPECT_TRUE(graph && analysed.Plotted(stim->NumberSweeps)) << "the series' last sweep";
    bool next = true;
    ASSERT_TRUE(StimRun::EndOfSeries(next, false));
    EXPECT_FALSE(next);
    EXPECT_EQ(StimRun::AqDescr.SourceStim, nullptr);
    ASSERT_EQ(Tree::Entries(series), 3);
    EXPECT_EQ(series->NumberSweeps, 3);
    for (int32_t s = 1; s <= 3; ++s) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
      ASSERT_EQ(Tree::Entries(sweep), c.leaks > 0 ? 2 : 1);
      auto* main = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      // The main trace minus the mean leak response scaled back by the leak
      // size: the linear echo leaves the holding level everywhere.
      const std::vector<double> stored = StoredSamples(main);
      ASSERT_EQ(stored.size(), 40u);
      for (size_t i = 0; i < stored.size(); ++i) {
        const double raw = i >= 10 && i < 30 ? kPulse : kHolding;
        const double expected = c.leaks > 0 ? kHolding : raw;
        EXPECT_NEAR(stored[i], expected, kStep) << s << " " << i;
      }
      EXPECT_NEAR(main->ZeroOffset, kHolding, kStep);
      if (c.leaks > 0) {
        auto* leak = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
        const std::vector<double> leakSamples = StoredSamples(leak);
        ASSERT_EQ(leakSamples.size(), 40u);
        for (size_t i = 0; i < leakSamples.size(); ++i) {
          const double expected = i >= 10 && i < 30 ? kPulse - kHolding : 0.0;
          EXPECT_NEAR(leakSamples[i], expected, kStep) << s << " " << i;
        }
      }
    }
  }
}

// With hardware leak compensation the leak responses are summed, as floats,
// into the hard-leak buffer; it holds a leak dovur longer than the sample
// points of a trace.
TEST_F(SweepCycleTest, HardwareLeakCompensationSumsTheLeakResponses) {
  stim->NumberLeaks = 4;
  stim->LeakDelay = 0.002;
  stim->LeakCompMode = 1;
  stim->NumberSweeps = 1;
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  ASSERT_GE(d.LeakPoints, 40);
  const float* sum = StimGen::GetHardLeakBuffer(d.LeakPoints);
  ASSERT_NE(sum, nullptr);
  // Four leak pulses of 0.25 x the main pulse rise above one common level.
  for (int32_t i = 1; i < 40; ++i) {
    const double rise = i >= 10 && i < 30 ? 4 * kLeakSize * (kPulse - kHolding) : 0.0;
    EXPECT_NEAR(sum[i] - sum[0], rise, 4 * kStep) << i;
  }
  // A request beyond the sample points of a trace gets room for all of it.
  const int32_t many = StimBase::State.MaxSamplePoints * 3;
  float* big = StimGen::GetHardLeakBuffer(many);
  ASSERT_NE(big, nullptr);
  std::fill(big, big + many, 1.0F);
  EXPECT_EQ(StimGen::GetHardLeakBuffer(many / 2), big);
  char error[256] = {};
  EXPECT_TRUE(Buffer::Verify(error)) << error;
}

TEST_F(SweepCycleTest, EverySweepIsInTheTreeFileAfterReopening) {
  stim->NumberLeaks = 2;
  stim->LeakDelay = -0.001;
  for (int32_t sweep = 1; sweep <= 3; ++sweep) {
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(sweep, kinds));
  }
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  StimBase::State.Acquiring = false;  // protocol execution ends its run
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("cycle.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Lines();
  void* s = Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2);
  ASSERT_NE(s, nullptr);
  auto* series = static_cast<SeriesRecord*>(s);
  ASSERT_EQ(Tree::Entries(series), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
    const std::vector<double> stored = StoredSamples(main);
    ASSERT_EQ(stored.size(), 40u);
    for (double v : stored) EXPECT_NEAR(v, kHolding, kStep);
  }
}

TEST_F(SweepCycleTest, WithFileFlushEverySweepStoredBeforeAKillLoads) {
  // A child records with "FileFlush" 2 and is killed without closing after
  // `sweeps` sweeps; every one of them loads from the files it left.
  Setup::Settings.FileFlush = 2;
  stim->NumberSweeps = 4;
  stim->NumberLeaks = 2;
  stim->LeakDelay = 0.001;
  for (int32_t sweeps : {1, 3}) {
    SCOPED_TRACE(sweeps);
    const std::string name = "killed" + std::to_string(sweeps);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileIO::CloseFiles(false);
      Strings::AssignStd(Setup::Settings.DataFile, P(name));
      if (!FileIO::OpenFiles(false, false, 2, false)) ::_exit(2);
      for (int32_t sweep = 1; sweep <= sweeps; ++sweep) {
        std::vector<int> kinds;
        if (!RunSweep(sweep, kinds)) ::_exit(3);
      }
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    FileIO::CloseFiles(false);
    Strings::AssignStd(Setup::Settings.DataFile, P(name + ".dat"));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Lines();
    auto* series = static_cast<SeriesRecord*>(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(series), sweeps);
    for (int32_t n = 1; n <= sweeps; ++n) {
      auto* sweep = Tree::Get(series, n);
      ASSERT_EQ(Tree::Entries(sweep), 2) << n;
      const std::vector<double> main = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
      ASSERT_EQ(main.size(), 40u) << n;
      for (double v : main) EXPECT_NEAR(v, kHolding, kStep) << n;  // leak-subtracted echo
      ASSERT_EQ(StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2))).size(), 40u) << n;
    }
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    Strings::AssignStd(Setup::Settings.DataFile, P("cycle"));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  }
}

// Series deleted as the Replay window's Delete removes them, after the
// tree files listed them: the experiment's only series with the trees
// written at each series' end ("After Series"; the deletion stores them
// again), or, with the trees written only by Update File, the only series
// or the last of two after an Update File (the files keep listing it).
// Then a new series is recorded with another pulse and the program is
// killed in the middle of it. Each sweep steps its pulse 10 mV further than
// the one before. Whatever the files left list, every sweep there reads
// back the pulse its own stimulus record plays in it (the inputs echo the
// outputs): no listed sweep holds another sweep's samples.
TEST_F(SweepCycleTest, AfterTheOnlySeriesIsDeletedAKillLeavesNoSweepWithAnothersSamples) {
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  stim->NumberSweeps = 3;
  auto* pulse = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  pulse->DeltaVIncrement = 0.01;
  constexpr double kOtherPulse = 0.03;
  struct Case {
    const char* name;
    int16_t flush;    // "FileFlush"
    int32_t before;   // series recorded before the deletion; the last is deleted
    bool update;      // Update File before the deletion
  };
  const Case cases[] = {{"afterseries", 1, 1, false}, {"updateonly", 0, 1, true}, {"updatelast", 0, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup::Settings.FileFlush = c.flush;
    pulse->Voltage = kPulse;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileIO::CloseFiles(false);
      Strings::AssignStd(Setup::Settings.DataFile, P(c.name));
      if (!FileIO::OpenFiles(false, false, 2, false)) ::_exit(2);
      for (int32_t n = 1; n <= c.before; ++n) {
        pulse->Voltage = kPulse + 0.005 * (n - 1);
        for (int32_t sweep = 1; sweep <= 3; ++sweep) {
          std::vector<int> kinds;
          if (!RunSweep(sweep, kinds)) ::_exit(3);
        }
        bool next = false;
        if (!StimRun::EndOfSeries(next, false)) ::_exit(4);
        StimBase::State.Acquiring = false;
      }
      if (c.update) FileIO::DoUpdate();
      void* last = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
      if (last == nullptr || !FileIO::Remove(last, false, true)) ::_exit(5);
      pulse->Voltage = kOtherPulse;
      for (int32_t sweep = 1; sweep <= 2; ++sweep) {
        std::vector<int> kinds;
        if (!RunSweep(sweep, kinds)) ::_exit(6);
      }
      ::kill(::getpid(), SIGKILL);
      ::_exit(7);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    FileIO::CloseFiles(false);
    Strings::AssignStd(Setup::Settings.DataFile, P(std::string(c.name) + ".dat"));
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Lines();
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    int32_t listed = 0;
    for (void* s = Tree::SearchFirst(h.ViveroRoot, 2); s != nullptr && Tree::GetLevel(s) == 2; s = Tree::NextSister(s)) {
      for (int32_t w = 1; w <= Tree::Entries(s); ++w) {
        SCOPED_TRACE("sweep " + std::to_string(w));
        ++listed;
        auto* sweep = static_cast<SweepRecord*>(Tree::Get(s, w));
        auto* played = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
        ASSERT_NE(played, nullptr);
        const auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(played, 1), 2));
        const double level = segment->Voltage + segment->DeltaVIncrement * (sweep->SweepCount - 1);
        const std::vector<double> stored = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
        ASSERT_EQ(stored.size(), 40u);
        EXPECT_NEAR(stored[5], kHolding, kStep);
        EXPECT_NEAR(stored[15], level, kStep) << "the samples of the pulse its stimulus record played";
      }
    }
    // Written only by Update File, the trees still list the deleted series:
    // they are the only ones a kill leaves.
    if (c.update) EXPECT_EQ(listed, 3 * c.before) << Lines();
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(h);
  }
  Strings::AssignStd(Setup::Settings.DataFile, P("cycle"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
}

TEST_F(SweepCycleTest, ATraceBufferReplacesAStoredTrace) {
  Setup::Settings.SubtractZero = false;  // the samples shown are those stored
  SeriesRecord* series = RecordOneStoredSweep();
  ASSERT_NE(series, nullptr) << Lines();
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  h.Series = series;
  h.Sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  h.Group = static_cast<GroupRecord*>(Tree::GetParent(series));
  TraceRecord* trace = static_cast<TraceRecord*>(Tree::Get(h.Sweep, 1));
  h.Trace = trace;
  h.TargetLevel = 4;
  const std::vector<double> before = StoredSamples(trace);
  ASSERT_EQ(before.size(), 40u);
  // Buffer 1 := the trace + 10 mV, 30 points of it.
  Setup::Settings.TBufFullTrace = true;
  TraceBuffer::InitContext();
  TraceBuffer::ProcessTrace(TraceBuffer::OpAdd);
  TraceBuffer::ScaleTarget(1.0, 0.01);
  TraceBuffer::Current[0].Points = 30;
  struct Case {
    const char* what;
    bool writable, glp, computed;
    const char* refusal;
  };
  const Case cases[] = {
      {"read-only data file", false, false, false, "Trace cannot be replaced: data file is read-only."},
      {"GLP mode and a recorded trace", true, true, false, "Only \"virtual\" traces can be replaced."},
      {"replaced", true, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotebookCapture::ClearLines();
    h.Writable = c.writable;
    StimBase::State.GlpMode = c.glp;
    TraceBuffer::ReplaceTarget();
    StimBase::State.GlpMode = false;
    h.Writable = true;
    const std::vector<double> after = StoredSamples(trace);
    ASSERT_EQ(after.size(), 40u);
    if (c.refusal != nullptr) {
      EXPECT_NE(Lines().find(c.refusal), std::string::npos) << Lines();
      EXPECT_EQ(after, before);
      continue;
    }
    // The buffer's 30 points replace the first 30; the rest stays.
    for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(after[i], before[i] + (i < 30 ? 0.01 : 0.0), kStep) << i;
  }

  // The trace longer than the display holds, shown on its second page: the
  // display holds samples 20..39 only, and the buffer still replaces the
  // trace's first 30 samples, the 10 behind them staying as stored.
  SmallDisplay display;
  ASSERT_TRUE(SmallDisplay::Show(h.Series, h.Sweep, trace, 2.0));
  ASSERT_EQ(trace->DataFirst, 20);
  TraceBuffer::ScaleTarget(1.0, 0.01);  // the buffer: the first 30 samples + 20 mV
  NotebookCapture::ClearLines();
  TraceBuffer::ReplaceTarget();
  const std::vector<double> paged = StoredSamples(trace);
  ASSERT_EQ(paged.size(), 40u) << Lines();
  for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(paged[i], before[i] + (i < 30 ? 0.02 : 0.0), kStep) << i << Lines();

  // "Use Full Trace" takes the whole trace from its first sample, whichever
  // page the display holds.
  ASSERT_TRUE(SmallDisplay::Show(h.Series, h.Sweep, trace, 2.0));
  ASSERT_EQ(trace->DataFirst, 20);
  TraceBuffer::Clear();
  TraceBuffer::ProcessTrace(TraceBuffer::OpAdd);
  ASSERT_EQ(TraceBuffer::Current[0].Points, 40);
  const float* whole = TraceBuffer::Data(0);
  ASSERT_NE(whole, nullptr);
  for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(whole[i], paged[i], kStep) << i;
}

TEST_F(SweepCycleTest, TheZeroOffsetOfATraceLongerThanTheDisplayHoldsIsTakenFromItsSamples) {
  Setup::Settings.SubtractZero = false;
  SeriesRecord* series = RecordOneStoredSweep();
  ASSERT_NE(series, nullptr) << Lines();
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  const std::vector<double> stored = StoredSamples(trace);
  ASSERT_EQ(stored.size(), 40u);
  double expected = 0.0;
  for (size_t i = 30; i < 40; ++i) expected += stored[i] / 10;  // the third segment: samples 30..39

  // The display holds the first page only (samples 0..19: the page ends
  // beyond the first 16 samples, so only its window is read); what lies
  // behind them in its buffer belongs to no sample of this trace.
  SmallDisplay display;
  ASSERT_TRUE(SmallDisplay::Show(series, sweep, trace, 1.0));
  ASSERT_EQ(trace->DataFirst, 0);
  ASSERT_EQ(trace->DataCount, 20);
  float* held = StimBase::State.TraceDisplay[trace->TraceCount].Samples;
  ASSERT_NE(held, nullptr);
  for (int32_t i = 20; i < 32; ++i) held[i] = 1.0e3F;  // the buffer holds 2 x 16

  // The zero offset of the trace over its third segment, whole (as the
  // Replay window's zero-offset command asks for it).
  trace->ZeroOffset = 0.5;
  auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
  ASSERT_NE(stimulation, nullptr);
  VectorUt::ComputeZeroData(sweep, trace, stimulation, 3, 0.0, 1.0);
  EXPECT_NEAR(trace->ZeroOffset, expected, kStep) << Lines();
}

TEST_F(SweepCycleTest, TheZeroOffsetOfARecordedRampIsTheMeanOfTheSecondHalfOfItsSegment) {
  // The zero segment ramps, so a window one sample off changes the mean;
  // half of these durations over their intervals falls just below a whole
  // count in doubles (8.7 ms / 2 / 145 us is 29.999999999999996), with the
  // rig's clock ticks of 1 us as of 5 us.
  struct Case {
    double interval, duration;
    size_t points;  // of the ramp
  } cases[] = {{145e-6, 0.0087, 60}, {195e-6, 0.26013, 1334}};
  Setup::Settings.SubtractZero = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    stim->SampleInterval = c.interval;
    auto* ramp = static_cast<StimSegmentRecord*>(Tree::Get(channel, 1));
    ramp->SegmentClass = Stim::Ramp;
    ramp->Duration = c.duration;
    ramp->Voltage = 0.9;
    for (int32_t s = 2; s <= 3; ++s) static_cast<StimSegmentRecord*>(Tree::Get(channel, s))->Duration = 10 * c.interval;
    ASSERT_NE(RecordOneStoredSweep(), nullptr) << Lines();
    auto* group = static_cast<GroupRecord*>(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 1));
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));  // this case's
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    const std::vector<double> stored = StoredSamples(trace);
    ASSERT_EQ(stored.size(), c.points + 20);
    ASSERT_GT(stored[c.points - 1] - stored[c.points / 2], 0.4) << "the echo ramps";
    double expected = 0.0;
    for (size_t i = c.points / 2; i < c.points; ++i) expected += stored[i];
    expected /= static_cast<double>(c.points / 2);
    EXPECT_NEAR(trace->ZeroOffset, expected, 1e-9) << Lines();
  }
}

TEST_F(SweepCycleTest, ABreakKeepsTheShortenedSweepOnlyWithBreakStore) {
  struct Case {
    bool breakStore;
    int32_t sweepsLeft;
  };
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
    SCOPED_TRACE(c.breakStore);
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    Setup::Settings.BreakStore = c.breakStore;
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds));
    // The Break arrives while the second sweep has half of its samples.
    EXPECT_EQ(RunSweep(2, kinds, 2), c.breakStore);
    SeriesRecord* series = StimRun::AqDescr.Series;
    SweepRecord* second = StimRun::AqDescr.Sweep;
    bool next = false;
    EXPECT_TRUE(StimRun::EndOfSeries(next, true));
    EXPECT_FALSE(StimRun::AqRunning);
    ASSERT_EQ(Tree::Entries(series), c.sweepsLeft);
    EXPECT_EQ(series->NumberSweeps, c.sweepsLeft);
    if (c.breakStore) {
      auto* main = static_cast<TraceRecord*>(Tree::Get(second, 1));
      EXPECT_GT(main->DataPoints, 0);
      EXPECT_LT(main->DataPoints, 40);
      EXPECT_EQ(StoredSamples(main).size(), static_cast<size_t>(main->DataPoints));
    }
  }
}

TEST_F(SweepCycleTest, AChannelsBreakConditionEndsTheSeriesAfterTheSweep) {
  // The pulse lies 80 mV above the zero offset (the holding level).
  struct Case {
    const char* what;
    uint8_t mode;
    double level;
    uint8_t statusBefore, statusAfter;
  };
  const Case cases[] = {
      {"met", 1, 0.05, StimBase::StatusRunning, StimBase::StatusNext},
      {"not met", 1, 0.1, StimBase::StatusRunning, StimBase::StatusRunning},
      {"absolute, met", 3, 0.05, StimBase::StatusRunning, StimBase::StatusNext},
      {"met after a Stop", 1, 0.05, StimBase::StatusStop, StimBase::StatusStop},
  };
  Setup::Settings.SubtractZero = true;
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->BreakMode = c.mode;
    channel->BreakLevel = c.level;
    ControlDialog::SetStatus(c.statusBefore);
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
    // The sweep itself is complete and stored in full.
    EXPECT_TRUE(StimRun::AqDescr.SweepComplete);
    EXPECT_EQ(StoredSamples(static_cast<TraceRecord*>(Tree::Get(StimRun::AqDescr.Sweep, 1))).size(), 40u);
    EXPECT_EQ(StimBase::State.ProgramStatus, c.statusAfter);
    bool next = false;
    ASSERT_TRUE(StimRun::EndOfSeries(next, false));
    StimBase::State.Acquiring = false;
  }
}

TEST_F(SweepCycleTest, AFailedStoreDropsTheSweepAtTheEndOfTheSeries) {
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  // A trace larger than the scratch area cannot be stored.
  StimBase::State.ScratchSize = 16;
  EXPECT_FALSE(RunSweep(2, kinds));
  EXPECT_NE(Lines().find("Storing traces failed."), std::string::npos);
  EXPECT_FALSE(StimRun::AqDescr.SweepComplete);
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  EXPECT_TRUE(StimRun::EndOfSeries(next, true));
  ASSERT_EQ(Tree::Entries(series), 1);
  EXPECT_EQ(series->NumberSweeps, 1);
  // The raw data end where the first sweep's traces end.
  auto* kept = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
  EXPECT_EQ(StimBase::State.DataFile.WritePos, kept->DataOffset + 2 * kept->DataPoints);
}

// A slave program serves the sweep's second trace ("SLAVE=3"); the link's
// time runs on as the slave is served between the passes of the wait.
double gLinkNow = 0.0;
double LinkClock() { return gLinkNow; }
BatchPartner::Partner* gSlave = nullptr;
void ServeSlave() {
  gLinkNow += 0.05;
  if (gSlave != nullptr) gSlave->Serve(0);
}

// The slave fails to describe its sweep: its trace stays empty, but the
// sweep recorded here is kept with its local samples, in the file that is
// opened again after the series.
TEST_F(SweepCycleTest, ASlavesFailureKeepsTheLocallyRecordedSweep) {
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  stim->NumberSweeps = 1;
  ChannelRecord* second = AddChannel(0, 0, 0.0, {}, 1, 1);
  second->LinkedChannel = Tree::GetEntry(channel);
  Strings::Assign(second->AdcUnit, "V");
  Strings::Assign(second->BuildInstruction, "SLAVE=3");
  Strings::Assign(Digitizer::IO.Adc[1].Name, "Aux");
  Digitizer::IO.Adc[1].Factor = 1.0;

  const Setup::SettingsRecord saved = Setup::Settings;
  std::filesystem::create_directories(P("batch"));
  Strings::AssignStd(Setup::Settings.BatchCommPath, P("batch") + "/");
  Setup::Settings.BatchCommKind = 2;
  Setup::Settings.BatchCommPolling = true;
  Setup::Settings.BatchCommAddresses = 0;
  StimBase::State.RemoteActive = true;
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  BatchComm::SetClock(&LinkClock);
  TvnComm::SetIdleProc(&ServeSlave);
  gLinkNow = 5000.0;
  BatchPartner::Options options;
  options.folder = P("batch") + "/";
  options.driving = false;
  options.polling = true;
  BatchPartner::Partner partner(options);
  ASSERT_TRUE(partner.Prepare());
  partner.fixture.dataFile = P("slave.dat");
  partner.fixture.traces = {BatchPartner::SlaveTrace{3, std::vector<float>(40, 0.5f), 1e-4, 1.0, 64}};
  partner.fixture.answerNil = true;
  ASSERT_TRUE(partner.fixture.Write());
  ASSERT_TRUE(TvnComm::Startup());
  gSlave = &partner;

  std::vector<int> kinds;
  EXPECT_FALSE(RunSweep(1, kinds)) << "the slave's failure is reported";
  EXPECT_NE(Lines().find(" ## Communication error: source trace missing ## "), std::string::npos) << Lines();
  EXPECT_TRUE(StimRun::AqDescr.SweepComplete);
  bool next = false;
  EXPECT_TRUE(StimRun::EndOfSeries(next, true));
  gSlave = nullptr;
  TvnCommIO::Close();
  TvnComm::Close();
  TvnComm::InitModules();
  TvnComm::SetIdleProc(nullptr);
  BatchComm::SetClock(nullptr);
  StimBase::State.RemoteActive = false;
  StimBase::State.Acquiring = false;
  FileIO::CloseFiles(true);
  Setup::Settings = saved;

  Strings::AssignStd(Setup::Settings.DataFile, P("cycle.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 1) << "the sweep is kept";
  auto* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 2);
  const std::vector<double> local = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
  ASSERT_EQ(local.size(), 40u);
  EXPECT_NEAR(local[5], kHolding, kStep);
  EXPECT_NEAR(local[15], kPulse, kStep);
  EXPECT_EQ(static_cast<TraceRecord*>(Tree::Get(sweep, 2))->DataPoints, 0) << "the slave's trace was not read";
}

// A sweep copies its solutions from the solution base into the experiment;
// a number the base lacks keeps the sweep from starting.
TEST_F(SweepCycleTest, ASolutionMissingFromTheBaseKeepsTheSweepFromStarting) {
  ASSERT_TRUE(Setup::Settings.SolBaseOn);
  ASSERT_NE(StimBase::State.DataFile.SolTree, nullptr) << "a new experiment has a solution tree";
  solbase::Make({{1, "Ringer"}, {4, "Pipette"}});
  Setup::Settings.IntSols[0] = 4;
  Setup::Settings.ExtSols[0] = 5;
  std::vector<int> kinds;
  EXPECT_FALSE(RunSweep(1, kinds));
  EXPECT_NE(Lines().find(" # Failed to locate the solution with index: 5 # "), std::string::npos) << Lines();
  Setup::Settings.ExtSols[0] = 1;
  EXPECT_TRUE(RunSweep(1, kinds)) << Lines();
  EXPECT_EQ(solbase::Indices(StimBase::State.DataFile.SolRoot), (std::vector<int32_t>{4, 1}));
}

TEST_F(SweepCycleTest, TriggerModesChooseTheDovursThatWait) {
  stim->NumberLeaks = 2;
  stim->LeakDelay = -0.001;
  stim->NumberSweeps = 2;
  struct Case {
    uint8_t mode;
    std::vector<bool> waits;  // leak 1, leak 2, main; of both sweeps
  };
  const Case cases[] = {
      {0, {false, false, false, false, false, false}},
      {1, {true, false, false, false, false, false}},  // only the first dovur of the series
      {2, {true, true, true, true, true, true}},
      {3, {false, false, true, false, false, true}},  // each main dovur
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    stim->ExtTrigger = c.mode;
    waits.clear();
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds));
    ASSERT_TRUE(RunSweep(2, kinds));
    EXPECT_EQ(waits, c.waits);
    bool next = false;
    EXPECT_TRUE(StimRun::EndOfSeries(next, false));
  }
}

TEST_F(SweepCycleTest, LeakOptions) {
  stim->NumberLeaks = 4;
  stim->LeakDelay = 0.001;
  stim->NumberSweeps = 1;
  struct Case {
    const char* what;
    bool alternate;
    uint8_t leakMode;
    bool subtractLeak;
  };
  const Case cases[] = {
      {"alternating leak polarity averages to the same leak", true, 1, true},
      {"a leak trace not stored still corrects the stored main trace", false, 3, true},
      {"without SubtractLeak memory keeps the raw response", false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->LeakAlternate = c.alternate;
    channel->LeakStoreMode = c.leakMode;
    Setup::Settings.SubtractLeak = c.subtractLeak;
    Setup::Settings.SubtractZero = false;  // memory keeps the samples as stored
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
    SweepRecord* sweep = StimRun::AqDescr.Sweep;
    auto* main = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    auto* leak = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
    ASSERT_NE(leak, nullptr);
    const std::vector<double> stored = StoredSamples(main);
    ASSERT_EQ(stored.size(), 40u);
    for (double v : stored) EXPECT_NEAR(v, kHolding, kStep);
    EXPECT_EQ(Tree::GetStore(leak), c.leakMode != 3);
    EXPECT_EQ(main->LeakCount == 0, c.leakMode == 3);
    // In memory: subtracted, or the raw response again.
    const double pulse = c.subtractLeak ? kHolding : kPulse;
    EXPECT_NEAR(main->DataPtr[15], pulse, kStep);
    EXPECT_NEAR(main->DataPtr[5], kHolding, kStep);
    bool next = false;
    EXPECT_TRUE(StimRun::EndOfSeries(next, false));
  }
}

// With storing off, a series keeps one sweep record for all its sweeps; a
// leak trace kept only for the correction must correct every one of them.
TEST_F(SweepCycleTest, EverySweepOfASeriesNotStoredIsLeakCorrected) {
  StimBase::State.StoreData = false;
  stim->NumberLeaks = 4;
  stim->LeakDelay = 0.001;
  stim->NumberSweeps = 3;
  channel->LeakStoreMode = 3;
  Setup::Settings.SubtractZero = false;
  for (int32_t sweep = 1; sweep <= 3; ++sweep) {
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
    SweepRecord* record = StimRun::AqDescr.Sweep;
    auto* main = static_cast<TraceRecord*>(Tree::Get(record, 1));
    auto* leak = static_cast<TraceRecord*>(Tree::Get(record, 2));
    ASSERT_NE(leak, nullptr);
    EXPECT_GT(leak->TraceID, main->TraceID) << sweep;
    EXPECT_EQ(leak->LeakCount, main->TraceID) << sweep;
    // The inputs echo the command: the pulse less the scaled leak response
    // is the holding level.
    EXPECT_NEAR(main->DataPtr[15], kHolding, kStep) << sweep;
    EXPECT_NEAR(main->DataPtr[5], kHolding, kStep) << sweep;
  }
  bool next = false;
  EXPECT_TRUE(StimRun::EndOfSeries(next, false));
}

TEST_F(SweepCycleTest, FileFlushDecidesWhenTheTreeFileGrows) {
  struct Case {
    int8_t flush;
    bool afterFirstSweep;  // the tree file grew after the first sweep
    bool atTheEnd;         // ... by the end of the series
  };
  for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.flush));
    Setup::Settings.FileFlush = c.flush;
    const size_t before = ReadBytes("cycle.pul").size();
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds));
    EXPECT_EQ(ReadBytes("cycle.pul").size() > before, c.afterFirstSweep);
    ASSERT_TRUE(RunSweep(2, kinds));
    ASSERT_TRUE(RunSweep(3, kinds));
    bool next = false;
    EXPECT_TRUE(StimRun::EndOfSeries(next, false));
    EXPECT_EQ(ReadBytes("cycle.pul").size() > before, c.atTheEnd);
  }
}

TEST_F(SweepCycleTest, ARunningAverageRepeatsTheSweepRecord) {
  ControlDialog::RunningAverage = 3;
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  stim->NumberSweeps = 1;
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds));
  EXPECT_EQ(kinds, (std::vector<int>{2, 2, 2}));
  SweepRecord* sweep = StimRun::AqDescr.Sweep;
  EXPECT_EQ(Tree::Entries(StimRun::AqDescr.Series), 1);
  auto* main = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  EXPECT_EQ(main->AverageCount, 3);
  const std::vector<double> stored = StoredSamples(main);
  ASSERT_EQ(stored.size(), 40u);
  EXPECT_NEAR(stored[15], kPulse, kStep);
  EXPECT_NEAR(stored[5], kHolding, kStep);
}

// A running average of 3 with a sweep interval of 50 ms: each repetition
// begins one sweep interval after the one before it began, whether its leak
// pulses come before the main dovur or run on behind it.
TEST_F(SweepCycleTest, RunningAverageRepetitionsFollowTheSweepInterval) {
  struct Case {
    const char* what;
    int32_t leaks;
    double delay;
    std::vector<int> kinds;  // of the dovurs of one repetition
  };
  const Case cases[] = {
      {"no leak pulses", 0, 0.0, {2}},
      {"two leak pulses 10 ms behind the main dovur", 2, 0.01, {2, 3, 3}},
      {"two leak pulses 10 ms before the main dovur", 2, -0.01, {1, 1, 2}},
  };
  constexpr double kInterval = 0.05;
  ControlDialog::RunningAverage = 3;
  stim->NumberSweeps = 1;
  stim->SweepInterval = kInterval;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stim->NumberLeaks = c.leaks;
    stim->LeakDelay = c.delay;
    channel->LeakStoreMode = c.leaks > 0 ? 1 : 0;
    std::vector<int> kinds;
    starts.clear();
    ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
    const size_t perRepetition = c.kinds.size();
    ASSERT_EQ(kinds.size(), 3 * perRepetition);
    ASSERT_EQ(starts.size(), kinds.size());
    for (size_t r = 0; r < 3; ++r) {
      const std::vector<int> repetition(kinds.begin() + r * perRepetition, kinds.begin() + (r + 1) * perRepetition);
      EXPECT_EQ(repetition, c.kinds) << r;
      // The first dovur of repetition r + 1 starts r sweep intervals after
      // the first dovur of the sweep.
      EXPECT_NEAR(starts[r * perRepetition] - starts[0], r * kInterval, 1e-9) << r;
    }
    bool next = false;
    ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  }
}

TEST_F(SweepCycleTest, WithoutABoardAnInputWithoutAnOutputAtItsPositionReadsZeros) {
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  stim->NumberSweeps = 1;
  // A second input recorded against the first channel's stimulus: the DAC
  // list has one entry, the ADC list two.
  ChannelRecord* second = AddChannel(0, 0, 0.0, {}, 1, 1);
  second->LinkedChannel = Tree::GetEntry(channel);
  Strings::Assign(second->AdcUnit, "V");
  Strings::Assign(Digitizer::IO.Adc[1].Name, "Aux");
  Digitizer::IO.Adc[1].Factor = 1.0;
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  SweepRecord* sweep = StimRun::AqDescr.Sweep;
  ASSERT_EQ(Tree::Entries(sweep), 2);
  const std::vector<double> echo = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
  const std::vector<double> none = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2)));
  ASSERT_EQ(echo.size(), 40u);
  EXPECT_NEAR(echo[15], kPulse, kStep);
  EXPECT_EQ(none, std::vector<double>(40, 0.0));
}

TEST_F(SweepCycleTest, ATriggeredSeriesWaitsForTheTriggerItem) {
  stim->ExtTrigger = 1;  // before the first dovur of the series
  stim->NumberSweeps = 1;
  ASSERT_TRUE(StimRun::SetupSweep(seriesName, stim, true, 1, true, false, true));
  double start = 0.0;
  ASSERT_TRUE(StimRun::StartSweep(true, start, 0.0));
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  EXPECT_TRUE(d.WaitForTrigger);
  EXPECT_NE(d.StartFlags & StimRun::StartExternalTrigger, 0);
  double latest = 0.0, now = 0.0;
  bool ok = true;
  for (int i = 0; i < 50; ++i) {
    gNow += 1e-3;
    ASSERT_TRUE(StimRun::StillAcquiring(latest, now, ok));
  }
  EXPECT_GE(latest, gNow);  // the stimulus end moves while waiting
  ControlDialog::TriggerItem = true;
  const double clicked = gNow + 1e-3;
  int polls = 0;
  do {
    gNow += 1e-3;
    ++polls;
  } while (StimRun::StillAcquiring(latest, now, ok) && polls < 1000);
  EXPECT_FALSE(d.WaitForTrigger);
  EXPECT_FALSE(ControlDialog::TriggerItem);
  // The simulated data began 1.5 sample intervals before the click.
  EXPECT_NEAR(d.SimulatedStart, clicked - 1.5 * stim->SampleInterval, 1e-9);
}

TEST_F(SweepCycleTest, ARequestedStartIsWaitedFor) {
  stim->NumberSweeps = 1;
  ASSERT_TRUE(StimRun::SetupSweep(seriesName, stim, true, 1, true, false, true));
  double start = 0.0;
  ASSERT_TRUE(StimRun::StartSweep(true, start, gNow + 0.3));
  EXPECT_DOUBLE_EQ(start, 1000.3);
  EXPECT_DOUBLE_EQ(StimRun::AqDescr.DovurStart, 1000.3);
}

// The model cell on input 0 of the simulated rig: a leak conductance that
// echoes the command, and a second conductance that opens above 0 V and
// doubles the response there. The leak pulses stay below 0 V.
int16_t CellResponse(int16_t command) {
  return command > 0 ? static_cast<int16_t>(std::min(2 * command, 32767)) : command;
}
int16_t Cell(void* /*context*/, int32_t /*kind*/, int32_t input, int16_t loopback, double /*time*/) {
  return input == 0 ? CellResponse(loopback) : loopback;
}

class SweepRigTest : public SweepCycleTest {
 protected:
  void SetUp() override {
    SweepCycleTest::SetUp();
    if (HasFatalFailure()) return;
    VrlSim& sim = VrlSim::Get();
    ASSERT_NE(sim.Reset, nullptr) << "board simulator not loaded from " << VRL_SIM_LIBRARY;
    vrltest::RestartFront(sim);
    sim.SetVirtualClock(1, 1e-4);  // every count query moves the clock a little
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl18)) << VrlBase::ErrorText;
    sim.SetInputSource(Cell, nullptr);
    Setup::Settings.ADBoard = VrlBase::kVrl18;
    StimBase::State.HardwareAccess = true;  // as the program's state starts
    // The amplifier's monitor goes by the rig's clock, as the series does.
    savedSealClock = StimSeal::Clock;
    StimSeal::Clock = CycleClock;
    gRig = &sim;
    simulated = false;
  }
  void TearDown() override {
    gRig = nullptr;
    VrlSim& sim = VrlSim::Get();
    if (sim.Reset != nullptr) {
      sim.SetVirtualClock(1, 1e-3);
      Vrl::Shutdown();
    }
    StimSeal::Clock = savedSealClock;
    SweepCycleTest::TearDown();
  }
  StimSeal::ClockProc savedSealClock = nullptr;
};

TEST_F(SweepRigTest, LeakSubtractionLeavesTheCellsNonlinearResponse) {
  stim->NumberLeaks = 4;
  stim->LeakDelay = -0.002;
  for (int32_t sweep = 1; sweep <= 3; ++sweep) {
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
    EXPECT_EQ(kinds, (std::vector<int>{1, 1, 1, 1, 2}));
  }
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  EXPECT_FALSE(StimRun::AqRunning);
  ASSERT_EQ(Tree::Entries(series), 3);
  // Independently: the leak average is the linear response to the pulse
  // scaled back by the leak size, so the stored trace is the cell's response
  // to the command less that linear part.
  const int16_t holding = Word(3200, kHolding), pulse = Word(3200, kPulse);
  const int16_t leakHold = Word(3200, kLeakHold), leakPulse = Word(3200, kLeakHold + kLeakSize * (kPulse - kHolding));
  const double leakMean = 4.0 * (leakPulse - leakHold) / (kLeakSize * 4.0);
  for (int32_t s = 1; s <= 3; ++s) {
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, s), 1));
    const std::vector<double> stored = StoredSamples(main);
    ASSERT_EQ(stored.size(), 40u);
    for (size_t i = 0; i < stored.size(); ++i) {
      const bool inPulse = i >= 10 && i < 30;
      const double expected =
          (inPulse ? CellResponse(pulse) - leakMean : CellResponse(holding)) / 3200.0;
      EXPECT_NEAR(stored[i], expected, kStep) << s << " " << i;
    }
  }
}

// The expected samples of a sweep recorded on the rig with the leak pulses
// of the fixture: the main trace is the cell's response less the linear leak
// response scaled back by the leak size, the leak trace that linear part.
void ExpectLeakCorrectedSweep(const std::vector<double>& main, const std::vector<double>& leak, int32_t sweep) {
  auto units = [](double volts) { return static_cast<int16_t>(std::lround(3200 * volts)); };
  const int16_t holding = units(kHolding), pulse = units(kPulse);
  const int16_t leakHold = units(kLeakHold), leakPulse = units(kLeakHold + kLeakSize * (kPulse - kHolding));
  const double leakMean = (leakPulse - leakHold) / kLeakSize;
  ASSERT_EQ(main.size(), 40u) << sweep;
  ASSERT_EQ(leak.size(), 40u) << sweep;
  for (size_t i = 0; i < 40; ++i) {
    const bool inPulse = i >= 10 && i < 30;
    EXPECT_NEAR(main[i], (inPulse ? CellResponse(pulse) - leakMean : CellResponse(holding)) / 3200.0, kStep)
        << "sweep " << sweep << " main " << i;
    EXPECT_NEAR(leak[i], inPulse ? leakMean / 3200.0 : 0.0, kStep) << "sweep " << sweep << " leak " << i;
  }
}

// The stream file of a gap-free series in the test's folder, the stream on
// the rig's virtual clock, the one the series' cycle reads (as in the
// program, where both read the same clock); the file goes at the end.
struct GapFreeOnTheRig {
  explicit GapFreeOnTheRig(const std::string& folder) {
    Strings::AssignStd(Setup::Settings.TempPath, folder);
    GapFree::Clock = CycleClock;
    GapFree::Wait = CycleWait;
  }
  ~GapFreeOnTheRig() {
    GapFree::EndOfSeries();
    GapFree::Shutdown();
    GapFree::Clock = RealTime::GetTime;
    GapFree::Wait = RealTime::Wait;
  }
};

// A gap-free series refused after its stream was built (at the set-up by a
// running average over more traces than it can hold, at the start by a
// solution missing from the base) leaves no stream behind: the ordinary
// series that follows starts the interface itself, its sweep carries the
// after-stimulus points again and records the cell.
TEST_F(SweepRigTest, ARefusedGapFreeSeriesLeavesNoStreamBehind) {
  GapFreeOnTheRig stream(P(""));
  ASSERT_EQ(StimGen::AfterStimPoints, 8);
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  enum { AtSetUp, AtStart };
  for (const int refusal : {AtSetUp, AtStart}) {
    SCOPED_TRACE(refusal == AtSetUp ? "refused at the set-up" : "refused at the start");
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    stim->SlowSampling = true;  // gap-free
    stim->NumberSweeps = 2;
    std::vector<ChannelRecord*> more;
    if (refusal == AtSetUp) {
      ControlDialog::RunningAverage = 2;
      for (int16_t n = 1; n <= 4; ++n) {
        more.push_back(AddChannel(1, 0, kHolding, {{Stim::Constant, 1, kHolding, Points(40)}}, 1, n));
      }
    } else {
      solbase::Make({{1, "Ringer"}, {4, "Pipette"}});
      Setup::Settings.IntSols[0] = 4;
      Setup::Settings.ExtSols[0] = 5;
    }
    std::vector<int> kinds;
    ASSERT_FALSE(RunSweep(1, kinds));
    const char* why = refusal == AtSetUp ? "Running Average cannot handle more than 4 traces and leaks!"
                                         : " # Failed to locate the solution with index: 5 # ";
    EXPECT_NE(Lines().find(why), std::string::npos) << Lines();
    EXPECT_FALSE(GapFree::IsAcquiring());
    EXPECT_EQ(StimGen::AfterStimPoints, 8);

    for (ChannelRecord* c : more) Tree::Delete(tree, c);
    ControlDialog::RunningAverage = 1;
    Setup::Settings.ExtSols[0] = 1;
    stim->SlowSampling = false;
    stim->NumberSweeps = 1;
    ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
    EXPECT_EQ(StimRun::AqDescr.MainPoints, 40 + 8) << "the sweep's after-stimulus points";
    SweepRecord* sweep = StimRun::AqDescr.Sweep;
    bool next = false;
    ASSERT_TRUE(StimRun::EndOfSeries(next, false));
    const std::vector<double> stored = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
    ASSERT_EQ(stored.size(), 40u);
    for (size_t i = 0; i < stored.size(); ++i) {
      const int16_t command = Word(3200, i >= 10 && i < 30 ? kPulse : kHolding);
      EXPECT_NEAR(stored[i], CellResponse(command) / 3200.0, kStep) << i;
    }
  }
}

// A gap-free series refused at its set-up for its mode switch: the refusal
// names the reason, nothing of the series stays in the experiment, and the
// comment typed for it ("ClearComment" on) is back in the Control window's
// field, for the next series, which records it.
TEST_F(SweepRigTest, ARefusedGapFreeSeriesGivesItsCommentBack) {
  GapFreeOnTheRig stream(P(""));
  Setup::Settings.ClearComment = true;
  Strings::Assign(StimBase::State.Comment, "washout");
  stim->SlowSampling = true;  // gap-free
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  ChannelRecord* word = AddChannel(2, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(40)}}, 0, 0);
  Strings::Assign(channel->BuildInstruction, "VC-SWITCH=2");
  std::vector<int> kinds;
  ASSERT_FALSE(RunSweep(1, kinds));
  EXPECT_NE(Lines().find("Mode switching not allowed for gap-free acquisition."), std::string::npos) << Lines();
  EXPECT_EQ(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2), nullptr) << "no series";
  EXPECT_STREQ(StimBase::State.Comment, "washout");

  Tree::Delete(tree, word);
  channel->BuildInstruction[0] = 0;
  stim->SlowSampling = false;
  stim->NumberSweeps = 1;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  EXPECT_STREQ(series->Comment, "washout");
  EXPECT_STREQ(StimBase::State.Comment, "");
}

// Gap-free with leak pulses that follow the main dovur at once (a leak delay
// of 0): the stream holds them, so every sweep is corrected with its own
// leak responses, never with the next sweep's main response.
TEST_F(SweepRigTest, GapFreeLeakPulsesRightAfterTheMainDovurAreTheSweepsOwn) {
  GapFreeOnTheRig stream(P(""));
  stim->SlowSampling = true;  // gap-free
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 2;
  stim->LeakDelay = 0.0;
  for (int32_t sweep = 1; sweep <= 2; ++sweep) {
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
  }
  // One block per dovur: main, leak, leak of each sweep.
  EXPECT_EQ(GapFree::BlockCount(), 6);
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  EXPECT_FALSE(GapFree::IsAcquiring());
  ASSERT_EQ(Tree::Entries(series), 2);
  for (int32_t s = 1; s <= 2; ++s) {
    void* sweep = Tree::Get(series, s);
    ASSERT_EQ(Tree::Entries(sweep), 2);
    ExpectLeakCorrectedSweep(StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1))),
                             StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2))), s);
  }
}

// A settings file whose "OnlineSweeps" is below "OnlineMaxSwp" loads with
// the pair repaired, so the sweeps acquired on the rig reach the graph:
// no alert, one point per sweep.
// The cell on input 0 drifts from one repetition of a running average to the
// next: repetition k reads 100 units (k - 1) above the cell's response.
int16_t DriftingCell(void* /*context*/, int32_t /*kind*/, int32_t input, int16_t loopback, double /*time*/) {
  if (input != 0) return loopback;
  return static_cast<int16_t>(CellResponse(loopback) + 100 * TraceBuffer::AverageCount());
}

// A series of two averaged 40-point sweeps on the drifting cell (an offset
// of 0, 100 and 200 units in the repetitions): the first stored as the mean
// of three, (0 + 100 + 200) / 3, the second of the two full ones, (0 +
// 100) / 2. `stored` reads a trace's samples back from the data file;
// `holding` and `pulse` are the command's DAC words.
template <typename Stored>
void ExpectMeansOfThreeThenTwo(SeriesRecord* series, Stored stored, int16_t holding, int16_t pulse) {
  const double offsets[] = {100.0, 50.0};
  for (int32_t s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, s), 1));
    EXPECT_EQ(main->AverageCount, s == 1 ? 3 : 2);
    const std::vector<double> samples = stored(main);
    ASSERT_EQ(samples.size(), 40u);
    for (size_t i = 0; i < samples.size(); ++i)
      EXPECT_NEAR(samples[i], (CellResponse(i >= 10 && i < 30 ? pulse : holding) + offsets[s - 1]) / 3200.0, kStep)
          << i;
  }
}

// A Break (with "BreakStore") during the third of three repetitions of the
// second sweep: that repetition stays out of the mean, and the sweep keeps
// the mean of the two repetitions that ran in full, in the file as in memory.
TEST_F(SweepRigTest, ARepetitionCutShortByABreakStaysOutOfTheMean) {
  VrlSim::Get().SetInputSource(DriftingCell, nullptr);
  ControlDialog::RunningAverage = 3;
  Setup::Settings.BreakStore = true;
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  // The Break two polls into the third repetition.
  static int32_t polls;
  polls = 0;
  perPoll = [] {
    if (TraceBuffer::AverageCount() == 2 && ++polls == 2) ControlDialog::SetBreak();
  };
  ASSERT_TRUE(RunSweep(2, kinds)) << Lines();
  perPoll = nullptr;
  ASSERT_EQ(polls, 2) << "the Break came during the third repetition";
  SeriesRecord* series = StimRun::AqDescr.Series;
  auto* cut = static_cast<TraceRecord*>(Tree::Get(StimRun::AqDescr.Sweep, 1));
  const std::vector<float> inMemory(cut->DataPtr, cut->DataPtr + std::max(cut->DataCount, 0));
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, true));
  ASSERT_EQ(Tree::Entries(series), 2) << "the averaged sweep is kept";
  const int16_t holding = Word(3200, kHolding), pulse = Word(3200, kPulse);
  ExpectMeansOfThreeThenTwo(series, [this](const TraceRecord* t) { return StoredSamples(t); }, holding, pulse);
  // the second sweep's trace in memory holds the same mean
  ASSERT_EQ(inMemory.size(), 40u);
  for (size_t i = 0; i < inMemory.size(); ++i)
    EXPECT_NEAR(inMemory[i], (CellResponse(i >= 10 && i < 30 ? pulse : holding) + 50.0) / 3200.0, kStep) << i;
}

// A 3 s sweep is read chunk by chunk. When the interface read fails half-way
// through, acquisition and the series stop, and what was recorded stays in
// the experiment: the sweep is stored with the samples that arrived, and the
// next series finds it there.
TEST_F(SweepRigTest, AFailedReadInALongSweepKeepsWhatWasRecorded) {
  stim->NumberSweeps = 1;
  stim->NumberLeaks = 0;
  stim->SampleInterval = 1e-3;
  ClearChannels();
  channel = AddChannel(1, 0, kHolding,
                       {{Stim::Constant, 1, kHolding, 1.0},
                        {Stim::Constant, 1, kPulse, 1.0},
                        {Stim::Constant, 1, kHolding, 1.0}},
                       1, 0);
  Strings::Assign(channel->AdcUnit, "V");
  pollStep = 0.05;
  static int32_t polls;
  polls = 0;
  perPoll = [] {
    if (++polls == 30) VrlSim::Get().FailNext("Vrl18_ReadFIFO", 3);
  };
  std::vector<int> kinds;
  RunSweep(1, kinds);
  perPoll = nullptr;
  EXPECT_TRUE(Continuous::Running()) << "the sweep is read chunk by chunk";
  EXPECT_NE(Lines().find("## Reading data from the interface failed ! -> Acquisition stopped. ##"), std::string::npos)
      << Lines();
  GroupRecord* group = StimRun::AqDescr.Group;
  SeriesRecord* series = StimRun::AqDescr.Series;
  SweepRecord* sweep = StimRun::AqDescr.Sweep;
  bool next = false;
  StimRun::EndOfSeries(next, false);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);

  ASSERT_EQ(Tree::Entries(sweep), 1);
  auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  for (void* entry : {static_cast<void*>(trace), static_cast<void*>(sweep), static_cast<void*>(series)}) {
    EXPECT_TRUE(Tree::GetStore(entry));
  }
  EXPECT_NE(sweep->Label[0], '#');
  EXPECT_NE(series->Label[0], '#');
  // About 1.5 s arrived (30 polls of 50 ms); every stored sample is the
  // cell's response to the command at its time.
  const std::vector<double> stored = StoredSamples(trace);
  ASSERT_EQ(static_cast<int32_t>(stored.size()), trace->DataPoints);
  EXPECT_GE(trace->DataPoints, 1300);
  EXPECT_LE(trace->DataPoints, 1600);
  const int16_t holding = Word(3200, kHolding), pulse = Word(3200, kPulse);
  int32_t wrong = 0;
  for (size_t i = 0; i < stored.size() && wrong < 5; ++i) {
    const double expected = CellResponse(i < 1000 ? holding : pulse) / 3200.0;
    if (std::abs(stored[i] - expected) > kStep) {
      ADD_FAILURE() << "sample " << i << ": " << stored[i] << " instead of " << expected;
      ++wrong;
    }
  }

  // The next series clears what was not stored before it begins.
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  const int32_t seriesBefore = Tree::Entries(group);
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  ASSERT_EQ(Tree::Entries(group), seriesBefore + 1);
  EXPECT_EQ(Tree::Get(group, seriesBefore), series);
  EXPECT_EQ(Tree::Entries(series), 1);
}

// Protocol execution on the test's clock, for stopping a series the way the
// user does.
struct ProtRunOnTheRig {
  ProtRun::ClockProc clock = ProtRun::Clock;
  ProtRunOnTheRig() {
    ProtRun::ModuleInit();
    ProtRun::InitModule();
    ProtRun::Clock = CycleClock;
    ProtRun::Cycle = ProtRun::StimRunCycle();
  }
  ~ProtRunOnTheRig() {
    ProtRun::Clock = clock;
    ProtRun::InitModule();
    StimBase::State.Acquiring = false;
  }
  // Stops the running series: the Break command, which the main loop's next
  // pass turns into the end of the sequence, or a break key of the series
  // event, which stops it with the program still running.
  static void Stop(bool breakKey) {
    if (breakKey) {
      ProtRun::StopAcquiring(true);
      return;
    }
    StimBase::State.Acquiring = true;  // as the sequence's start left them
    ProtRun::AcquiringAD = true;
    ControlDialog::SetBreak();
    ProtRun::NextProtocol();
  }
};

// A series stopped (with "BreakStore") during the third of three
// repetitions of its second sweep, by the Break command or by a break key,
// halfway through the repetition or before its first sample: the cut
// repetition stays out of the mean every time, and the sweep keeps all 40
// points of the mean of the two repetitions that ran in full.
TEST_F(SweepRigTest, ARepetitionCutShortByAStopStaysOutOfTheMean) {
  struct Case {
    bool breakKey;
    double pollStep;  // virtual seconds between the polls of the second sweep
    int32_t polls;    // into its third repetition when the series is stopped
  };
  const Case cases[] = {{false, 1e-3, 2}, {true, 1e-3, 2}, {false, 0.0, 1}, {true, 0.0, 1}};
  ProtRunOnTheRig run;
  VrlSim::Get().SetInputSource(DriftingCell, nullptr);
  ControlDialog::RunningAverage = 3;
  Setup::Settings.BreakStore = true;
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  for (const Case& c : cases) {
    const bool breakKey = c.breakKey;
    SCOPED_TRACE(std::string(breakKey ? "break key" : "Break") + (c.pollStep > 0.0 ? ", halfway" : ", at once"));
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    std::vector<int> kinds;
    pollStep = 1e-3;
    ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
    static int32_t polls, stopAt;
    polls = 0;
    stopAt = c.polls;
    pollStep = c.pollStep;
    ASSERT_TRUE(RunSweep(2, kinds, 0, [] { return TraceBuffer::AverageCount() == 2 && ++polls == stopAt; }))
        << Lines();
    SeriesRecord* series = StimRun::AqDescr.Series;
    // Without a pause between the polls the stop comes before the board has
    // a sample of the repetition: from now on its clock creeps.
    if (c.pollStep == 0.0) gRig->SetVirtualClock(1, 1e-7);
    ProtRunOnTheRig::Stop(breakKey);
    gRig->SetVirtualClock(1, 1e-4);
    EXPECT_FALSE(StimRun::AqRunning);
    ASSERT_EQ(Tree::Entries(series), 2) << "the averaged sweep is kept";
    ExpectMeansOfThreeThenTwo(series, [this](const TraceRecord* t) { return StoredSamples(t); },
                              Word(3200, kHolding), Word(3200, kPulse));
  }
}

// A running average of 3 with a sweep interval of 1 s, stopped in the pause
// after the first repetition, half a second or 50 ms before the second is
// due: no repetition starts any more, and the series keeps its sweep with
// the one repetition that ran, whether "BreakStore" is on or off.
TEST_F(SweepRigTest, StoppingBeforeADueRepetitionKeepsTheAveragedSweep) {
  struct Case {
    double before;  // seconds before the repetition is due
    bool breakKey;
    bool breakStore;
  };
  const Case cases[] = {
      {0.5, false, false}, {0.05, false, false}, {0.05, true, false}, {0.05, false, true}, {0.05, true, true},
  };
  ProtRunOnTheRig run;
  ControlDialog::RunningAverage = 3;
  stim->NumberLeaks = 0;
  channel->LeakStoreMode = 0;
  stim->NumberSweeps = 1;
  stim->SweepInterval = 1.0;
  const int16_t holding = Word(3200, kHolding), pulse = Word(3200, kPulse);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.breakKey ? " s, break key" : " s, Break") +
                 (c.breakStore ? ", BreakStore" : ""));
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    Setup::Settings.BreakStore = c.breakStore;
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds, 0, [] { return StimRun::AqDescr.RepeatTime > 0.0; })) << Lines();
    ASSERT_EQ(TraceBuffer::AverageCount(), 1);
    SeriesRecord* series = StimRun::AqDescr.Series;
    gRig->Advance(StimRun::AqDescr.NextSweepTime - c.before - CycleClock());
    ProtRunOnTheRig::Stop(c.breakKey);
    EXPECT_FALSE(StimRun::AqRunning);
    EXPECT_EQ(Tree::Entries(series), 1) << "the averaged sweep is kept";
    if (Tree::Entries(series) != 1) continue;
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
    EXPECT_EQ(main->AverageCount, 1);
    const std::vector<double> stored = StoredSamples(main);
    EXPECT_EQ(stored.size(), 40u);
    if (stored.size() != 40u) continue;
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_NEAR(stored[i], CellResponse(i >= 10 && i < 30 ? pulse : holding) / 3200.0, kStep) << i;
    }
  }
}

// The external solution changed during the second sweep of a series to one
// the solution base lacks: the sweep's leak pulses cannot start and the
// series ends. The sweep cut short goes, and the series counts the one sweep
// it keeps.
TEST_F(SweepRigTest, ASweepWhoseLeakPulsesCannotStartGoesWithTheSeriesEnd) {
  ProtRunOnTheRig run;
  solbase::Make({{1, "Ringer"}, {4, "Pipette"}});
  Setup::Settings.IntSols[0] = 4;
  Setup::Settings.ExtSols[0] = 1;
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 2;
  stim->LeakDelay = 0.01;
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  ASSERT_TRUE(RunSweep(2, kinds, 0, [] { return true; })) << Lines();  // its main dovur runs
  SeriesRecord* series = StimRun::AqDescr.Series;
  ASSERT_EQ(Tree::Entries(series), 2);
  Setup::Settings.ExtSols[0] = 5;
  // The main loop drives the series on until it ends.
  StimBase::State.Acquiring = true;
  ProtRun::AcquiringAD = true;
  for (int32_t pass = 0; pass < 1000 && StimBase::State.Acquiring; ++pass) {
    CycleWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.Acquiring);
  EXPECT_NE(Lines().find(" # Failed to locate the solution with index: 5 # "), std::string::npos) << Lines();
  EXPECT_FALSE(StimRun::AqRunning);
  EXPECT_EQ(Tree::Entries(series), 1);
  EXPECT_EQ(series->NumberSweeps, 1);
}

// A gap-free series of two sweeps averaged three times each, a sweep
// interval of 0.3 s: every repetition after the stream's first dovur is due
// a sweep interval after it started, so the series ends with both sweeps,
// each the mean of three repetitions of the cell's response.
TEST_F(SweepRigTest, GapFreeRepetitionsOfARunningAverageEachStartWhenDue) {
  GapFreeOnTheRig stream(P(""));
  stim->SlowSampling = true;  // gap-free
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 0;
  stim->SweepInterval = 0.3;
  channel->LeakStoreMode = 0;
  ControlDialog::RunningAverage = 3;
  for (int32_t sweep = 1; sweep <= 2; ++sweep) {
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
    EXPECT_EQ(kinds.size(), 3u) << sweep;
  }
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  ASSERT_EQ(Tree::Entries(series), 2);
  for (int32_t s = 1; s <= 2; ++s) {
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, s), 1));
    EXPECT_EQ(main->AverageCount, 3) << s;
    const std::vector<double> stored = StoredSamples(main);
    ASSERT_EQ(stored.size(), 40u) << s;
    for (size_t i = 0; i < stored.size(); ++i) {
      const int16_t command = Word(3200, i >= 10 && i < 30 ? kPulse : kHolding);
      EXPECT_NEAR(stored[i], CellResponse(command) / 3200.0, kStep) << s << " " << i;
    }
  }
}

// A running average of 2 with a sweep interval of 0.2 s whose second
// repetition cannot start: the interface refuses the start (its acquisition
// cannot be set up), or the board refuses it and the interface tells only at
// the next poll. Nothing is read from the buffers of the first repetition
// as the second's: the sweep is not kept as complete (the series it was the
// only sweep of goes with it) and the series ends with the interface's
// message, shown once.
TEST_F(SweepRigTest, ARepetitionThatCannotStartEndsTheSeriesWithoutTheSweep) {
  ProtRunOnTheRig run;
  ControlDialog::RunningAverage = 2;
  stim->NumberSweeps = 1;
  stim->NumberLeaks = 0;
  stim->SweepInterval = 0.2;
  channel->LeakStoreMode = 0;
  for (const char* refusing : {"Vrl18_InitializeAcquisition", "Vrl18_Start"}) {
    SCOPED_TRACE(refusing);
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds, 0, [] { return StimRun::AqDescr.RepeatTime > 0.0; })) << Lines();
    ASSERT_EQ(TraceBuffer::AverageCount(), 1);
    GroupRecord* group = StimRun::AqDescr.Group;
    const int32_t before = Tree::Entries(group);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    gRig->FailNext(refusing, 3);
    // The main loop drives the series on until it ends.
    StimBase::State.Acquiring = true;
    ProtRun::AcquiringAD = true;
    for (int32_t pass = 0; pass < 1000 && StimBase::State.Acquiring; ++pass) {
      CycleWait(1e-3);
      ProtRun::NextProtocol();
    }
    EXPECT_FALSE(StimBase::State.Acquiring);
    EXPECT_FALSE(StimRun::AqRunning);
    EXPECT_NE(Lines().find("Vrl-18[PCI-0] error: Invalid argument."), std::string::npos) << Lines();
    EXPECT_LE(Alert::Messages().size(), 1u) << "the interface's error is shown once" << Lines();
    EXPECT_EQ(Tree::Entries(group), before - 1) << "the sweep and its series are gone";
    Vrl::Halt();
  }
}

TEST_F(SweepRigTest, AnalysisSweepsBelowTheRedrawnCountAreRaisedOnLoad) {
  const std::string path = P("Rig.set");
  Strings::AssignStd(StimBase::SettingsFile, path);
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  configtest::Lines lines = configtest::ReadLines(path);
  configtest::SetLine(lines, "OnlineSweeps", "50");
  configtest::SetLine(lines, "OnlineMaxSwp", "100");
  configtest::FixCRC(lines);
  configtest::WriteLines(path, lines);
  bool startup = false;
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(configtest::NotebookHas("\"Analysis Sweeps\" raised"));
  Setup::Settings.OnlineControl = 0;
  analysistest::Analysis analysis;
  analysis.Create(16);
  analysis.Add(0);                     // X: the sweep count
  analysis.Add(28)->Constant = 1;      // Y: a constant
  analysis.root->GraphWindow[0] = 1;
  OnlineGraphRecord& graph = analysis.method->Graph[0];
  graph.On = true;
  graph.Entry[0].On = true;
  graph.Entry[0].XFunction = 1;
  graph.Entry[0].YFunction = 2;
  Alert::ClearMessages();
  for (int32_t sweep = 1; sweep <= 3; ++sweep) {
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
  }
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  EXPECT_TRUE(Alert::Messages().empty()) << Lines();
  EXPECT_EQ(OnlineGraphs::GraphDescr[0].Highest, 2);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(OnlineRun::GetResult_X(i, 0, 0), i + 1) << i;
}

// A table of sequences on the simulated rig: each output n plays its own
// pulse on DAC n, input n records it (input 0 through the cell, the others
// by loop-back); every stored point is the response to the DAC words, and
// with leak pulses the response less the leak average scaled back.
TEST_F(SweepRigTest, SequencesStoreTheResponseToTheirDacWords) {
  struct Case {
    const char* what;
    int32_t channels;
    int32_t leaks;
    double delay;
    int32_t compression;
    int32_t sweeps;
    uint8_t trigger;
  };
  const Case cases[] = {
      {"one channel, three sweeps", 1, 0, 0.0, 1, 3, 0},
      {"two channels, leak pulses before", 2, 4, -0.002, 1, 2, 0},
      {"three channels, leak pulses after", 3, 4, 0.002, 1, 2, 0},
      {"four channels compressed by 2", 4, 0, 0.0, 2, 2, 0},
      {"two channels, every dovur waits for the external trigger", 2, 4, -0.002, 1, 2, 2},
      {"one channel compressed by 4 with leak pulses after", 1, 4, 0.001, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearChannels();
    stim->NumberSweeps = c.sweeps;
    stim->NumberLeaks = c.leaks;
    stim->LeakDelay = c.delay;
    stim->ExtTrigger = c.trigger;
    std::vector<double> pulses;
    for (int16_t n = 0; n < c.channels; ++n) {
      const double pulse = kPulse + 0.002 * n;
      pulses.push_back(pulse);
      ChannelRecord* ch = AddChannel(1, n, kHolding,
                                     {{Stim::Constant, 1, kHolding, Points(10)},
                                      {Stim::Constant, 1, pulse, Points(20)},
                                      {Stim::Constant, 1, kHolding, Points(10)}},
                                     1, n);
      Strings::Assign(ch->AdcUnit, "V");
      ch->ZeroSegment = 1;
      ch->LeakSize = kLeakSize;
      ch->LeakHolding = kLeakHold;
      ch->LeakDovurOn = true;
      ch->LeakStoreMode = c.leaks > 0 ? 1 : 0;
      ch->CompressionFactor = c.compression;
      Strings::AssignStd(Digitizer::IO.Adc[n].Name, "In" + std::to_string(n));
      Digitizer::IO.Adc[n].Factor = 1.0;
    }
    waits.clear();
    for (int32_t sweep = 1; sweep <= c.sweeps; ++sweep) {
      std::vector<int> kinds;
      ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
      EXPECT_EQ(static_cast<int32_t>(kinds.size()), c.leaks + 1);
    }
    if (c.trigger == 2) {
      EXPECT_EQ(std::count(waits.begin(), waits.end(), true), c.sweeps * (c.leaks + 1));
    }
    SeriesRecord* series = StimRun::AqDescr.Series;
    bool next = false;
    ASSERT_TRUE(StimRun::EndOfSeries(next, false));
    ASSERT_EQ(Tree::Entries(series), c.sweeps);
    const int32_t points = 40 / c.compression;
    for (int32_t s = 1; s <= c.sweeps; ++s) {
      auto* sweep = Tree::Get(series, s);
      for (int32_t n = 0; n < c.channels; ++n) {
        auto* main = static_cast<TraceRecord*>(Tree::Get(sweep, n + 1));
        ASSERT_NE(main, nullptr) << n;
        const std::vector<double> stored = StoredSamples(main);
        ASSERT_EQ(static_cast<int32_t>(stored.size()), points) << n;
        const int16_t holding = Word(3200, kHolding), pulse = Word(3200, pulses[n]);
        const int16_t leakHold = Word(3200, kLeakHold);
        const int16_t leakPulse = Word(3200, kLeakHold + kLeakSize * (pulses[n] - kHolding));
        const double leakMean = (leakPulse - leakHold) / kLeakSize;
        auto response = [n](int16_t w) { return n == 0 ? CellResponse(w) : w; };
        for (int32_t j = 0; j < points; ++j) {
          const int32_t k = j * c.compression;  // the sample each point keeps
          const bool inPulse = k >= 10 && k < 30;
          double expected = response(inPulse ? pulse : holding);
          if (c.leaks > 0 && inPulse) expected -= leakMean;
          EXPECT_NEAR(stored[j], expected / 3200.0, kStep) << "sweep " << s << " input " << n << " point " << j;
        }
      }
    }
  }
}

// Two inputs whose channels keep segment times of their own, the first 50 ms
// (input 1, looping back its output held at 50 mV), the second 100 ms (input
// 0, the cell stepped from the holding): the interface samples both inputs
// for the whole 100 ms, and the first one's late samples stay out of the
// second one's trace, which holds the cell's current from its first point.
TEST_F(SweepRigTest, AnInputOfShorterTimingKeepsOutOfTheNextInputsSamples) {
  constexpr double kLevel = 0.05;
  ClearChannels();
  stim->NumberSweeps = 1;
  stim->NumberLeaks = 0;
  ChannelRecord* shorter = AddChannel(1, 1, kLevel, {{Stim::Constant, 1, kLevel, Points(500)}}, 1, 1);
  ChannelRecord* longer = AddChannel(1, 0, kHolding,
                                     {{Stim::Constant, 1, kHolding, Points(100)},
                                      {Stim::Constant, 1, kPulse, Points(800)},
                                      {Stim::Constant, 1, kHolding, Points(100)}},
                                     1, 0);
  for (ChannelRecord* ch : {shorter, longer}) Strings::Assign(ch->AdcUnit, "V");
  Strings::Assign(Digitizer::IO.Adc[1].Name, "Aux");
  Digitizer::IO.Adc[1].Factor = 1.0;
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  auto* sweep = Tree::Get(series, 1);
  const std::vector<double> first = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
  const std::vector<double> second = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2)));
  ASSERT_EQ(first.size(), 500u);
  ASSERT_EQ(second.size(), 1000u);
  for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(first[i], Word(3200, kLevel) / 3200.0, kStep) << i;
  for (size_t i = 0; i < second.size(); ++i) {
    const int16_t command = Word(3200, i >= 100 && i < 900 ? kPulse : kHolding);
    ASSERT_NEAR(second[i], CellResponse(command) / 3200.0, kStep) << i;
  }
}

// "Max.Stim.Traces" 9: the configuration's start-up gives the program nine
// stimulus traces, so a sequence with six outputs passes the check and is
// recorded on a Vrl1600 of two racks (eight outputs), each on an input
// that loops its output's pulse back.
TEST_F(SweepCycleTest, NineStimTracesRecordSixOutputsOnEightOutputs) {
  VrlSim& sim = VrlSim::Get();
  ASSERT_NE(sim.Reset, nullptr) << "board simulator not loaded from " << VRL_SIM_LIBRARY;
  vrltest::RestartFront(sim);
  sim.SetRacks(2, 1001, 1002);
  sim.SetVirtualClock(1, 1e-4);
  ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl1600)) << VrlBase::ErrorText;
  ASSERT_EQ(VrlBase::NumberDacChannels, 8);
  Setup::Settings.ADBoard = VrlBase::kVrl1600;
  gRig = &sim;
  simulated = false;

  // The configuration's start-up: the program's limits and scratch memory
  // from the settings, in place of the fixture's small heap.
  Buffer::Delete(StimBase::State.ScratchHeap);
  Setup::Settings.MaxStimTraces = 9;
  Setup::Settings.NextMaxSamplePoints = 16382;
  Setup::Settings.NextMaxStimPoints = 16382;
  ASSERT_TRUE(SetupProcs::Initialize());
  EXPECT_EQ(StimBase::State.DacsAllocated, 9);
  StimBase::State.MaxOutVolts = VrlBase::MaxOutVolts;  // as the amplifier's start takes it from the interface

  ClearChannels();
  stim->NumberSweeps = 1;
  stim->NumberLeaks = 0;
  std::vector<double> pulses;
  for (int16_t n = 0; n < 6; ++n) {
    const double pulse = kPulse + 0.002 * n;
    pulses.push_back(pulse);
    // A rack's eight inputs loop back its four outputs: output n is
    // recorded on an input of its own rack.
    const int16_t in = static_cast<int16_t>(n < 4 ? n : n + 4);
    ChannelRecord* ch = AddChannel(1, n, kHolding,
                                   {{Stim::Constant, 1, kHolding, Points(10)},
                                    {Stim::Constant, 1, pulse, Points(20)},
                                    {Stim::Constant, 1, kHolding, Points(10)}},
                                   1, in);
    Strings::Assign(ch->AdcUnit, "V");
    ch->LeakStoreMode = 0;
    ch->RelevantXSegment = 2;  // the pulse, as the template editor sets them
    ch->RelevantYSegment = 2;
    Strings::AssignStd(Digitizer::IO.Adc[in].Name, "In" + std::to_string(in));
    Digitizer::IO.Adc[in].Factor = 1.0;
  }
  bool warnings = false;
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  EXPECT_TRUE(CheckStim::Check(tree, stim, warnings, false, false)) << CheckStim::ErrorMessage;
  sim.SetInputSource(nullptr, nullptr);  // every input is its output's loop-back
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  auto* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 6);
  for (int32_t n = 0; n < 6; ++n) {
    const std::vector<double> stored = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, n + 1)));
    ASSERT_EQ(stored.size(), 40u) << n;
    for (size_t i = 0; i < stored.size(); ++i) {
      const double level = i >= 10 && i < 30 ? pulses[n] : kHolding;
      EXPECT_NEAR(stored[i], Word(3200, level) / 3200.0, kStep) << "output " << n << " point " << i;
    }
  }
  gRig = nullptr;
  sim.SetVirtualClock(1, 1e-3);
  Vrl::Shutdown();
}

// Slow acquisition: one point per sample interval of 1.5 s, allowed by the
// marker file; after each point the amplifier's monitor reads the inputs
// from the board (nothing of the test refreshes them).
TEST_F(SweepRigTest, SlowOnePointAcquisitionWithItsMarkerFile) {
  WriteBytes("AllowSlowAq.On", {});
  {
    // The program's start-up reads the marker file.
    const StimBase::StateRecord kept = StimBase::State;
    StimBase::InitModule();
    const bool allowed = StimBase::State.SlowAcquisition;
    StimBase::State = kept;
    StimBase::State.SlowAcquisition = allowed;
  }
  ASSERT_TRUE(StimBase::State.SlowAcquisition);
  ClearChannels();
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 0;
  stim->ExtTrigger = 0;
  stim->SampleInterval = 1.5;
  ChannelRecord* ch = AddChannel(1, 1, kHolding,
                                 {{Stim::Constant, 1, kHolding, 3.0},
                                  {Stim::Constant, 1, kPulse, 4.5},
                                  {Stim::Constant, 1, kHolding, 3.0}},
                                 1, 1);
  ch->CompressionMode = 1;  // float samples
  Strings::Assign(ch->AdcUnit, "V");
  Strings::Assign(Digitizer::IO.Adc[1].Name, "In1");
  Digitizer::IO.Adc[1].Factor = 1.0;
  pollStep = 0.05;
  Vrl::SetDacReal(1, kHolding);  // the output holds before the series
  for (int32_t sweep = 1; sweep <= 2; ++sweep) {
    std::vector<int> kinds;
    const double before = CycleClock();
    ASSERT_TRUE(RunSweep(sweep, kinds)) << sweep << Lines();
    EXPECT_TRUE(StimRun::AqDescr.SlowMode);
    EXPECT_GE(CycleClock() - before, 7 * 1.5);  // one point every 1.5 s
  }
  SeriesRecord* series = StimRun::AqDescr.Series;
  bool next = false;
  ASSERT_TRUE(StimRun::EndOfSeries(next, false));
  for (int32_t s = 1; s <= 2; ++s) {
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, s), 1));
    ASSERT_EQ(main->DataPoints, 7);
    // Every point is the loop-back of a level of the sequence, and the pulse
    // lasts three points.
    const std::vector<double> stored = StoredSamples(main);
    ASSERT_EQ(stored.size(), 7u);
    std::string levels;
    for (double v : stored) {
      const bool pulse = std::fabs(v - kPulse) <= kStep;
      EXPECT_TRUE(pulse || std::fabs(v - kHolding) <= kStep) << s << ": " << v;
      levels += pulse ? 'P' : 'h';
    }
    EXPECT_NE(levels.find("hPPPh"), std::string::npos) << levels;
  }
}

// Slow acquisition that waits for the external trigger: the FIFO overflows
// twice before the trigger comes, and the interface stops. A stopped
// interface's count stands for "stopped", not for a trigger: the sweep ends
// as failed, the user is told, and no point is recorded as if triggered.
TEST_F(SweepRigTest, SlowTriggeredAcquisitionTakesAnInterfaceStoppedByOverflowsAsAFailureNotATrigger) {
  WriteBytes("AllowSlowAq.On", {});
  {
    const StimBase::StateRecord kept = StimBase::State;
    StimBase::InitModule();
    const bool allowed = StimBase::State.SlowAcquisition;
    StimBase::State = kept;
    StimBase::State.SlowAcquisition = allowed;
  }
  ASSERT_TRUE(StimBase::State.SlowAcquisition);
  ClearChannels();
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 0;
  stim->ExtTrigger = 2;  // before every dovur
  stim->SampleInterval = 1.5;
  ChannelRecord* ch = AddChannel(1, 1, kHolding,
                                 {{Stim::Constant, 1, kHolding, 3.0},
                                  {Stim::Constant, 1, kPulse, 4.5},
                                  {Stim::Constant, 1, kHolding, 3.0}},
                                 1, 1);
  ch->CompressionMode = 1;
  Strings::Assign(ch->AdcUnit, "V");
  Strings::Assign(Digitizer::IO.Adc[1].Name, "In1");
  Digitizer::IO.Adc[1].Factor = 1.0;
  pollStep = 0.05;
  Vrl::SetDacReal(1, kHolding);
  // The overflows come on the first poll, before any trigger.
  static bool injected;
  injected = false;
  perPoll = [] {
    if (!injected) VrlSim::Get().InjectOverflow(2);
    injected = true;
  };
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  std::vector<int> kinds;
  EXPECT_FALSE(RunSweep(1, kinds)) << "a stopped interface is no trigger" << Lines();
  EXPECT_TRUE(StimRun::AqDescr.SlowMode);
  const std::string said = Lines();
  EXPECT_NE(said.find("FIFO overflow."), std::string::npos) << said;
  StimRun::Halt();
  EXPECT_EQ(Vrl::Status(), 1) << "the interface is halted, not left stopped by the overflow";
  VrlSim::Get().InjectOverflow(0);
  perPoll = nullptr;
}

// An input with a scale factor of 2 and an offset of 50 mV records each
// level of the sequence as (level + 0.05) x 2 whether the series runs as
// slow one-point acquisition (1.5 s per point) or as ordinary sweeps: the
// offset is added once, before the scaling, in both. A series with a short
// sample interval after a slow one is no longer slow.
TEST_F(SweepRigTest, SlowAndOrdinarySweepsScaleAnInputAlike) {
  WriteBytes("AllowSlowAq.On", {});
  {
    const StimBase::StateRecord kept = StimBase::State;
    StimBase::InitModule();
    const bool allowed = StimBase::State.SlowAcquisition;
    StimBase::State = kept;
    StimBase::State.SlowAcquisition = allowed;
  }
  ASSERT_TRUE(StimBase::State.SlowAcquisition);
  struct Case {
    double interval;
    bool slow;
  };
  // The ordinary series follows the slow one: it runs as ordinary sweeps again.
  for (const Case& c : {Case{1.5, true}, Case{1e-3, false}}) {
    SCOPED_TRACE(c.interval);
    ClearChannels();
    stim->NumberSweeps = 1;
    stim->NumberLeaks = 0;
    stim->ExtTrigger = 0;
    stim->SampleInterval = c.interval;
    ChannelRecord* ch = AddChannel(1, 1, kHolding,
                                   {{Stim::Constant, 1, kHolding, 2 * c.interval},
                                    {Stim::Constant, 1, kPulse, 3 * c.interval},
                                    {Stim::Constant, 1, kHolding, 2 * c.interval}},
                                   1, 1);
    ch->CompressionMode = 1;  // float samples
    Strings::Assign(ch->AdcUnit, "V");
    Strings::Assign(Digitizer::IO.Adc[1].Name, "In1");
    Digitizer::IO.Adc[1].Factor = 2.0;
    Digitizer::IO.Adc[1].Offset = 0.05;
    pollStep = c.slow ? 0.05 : 1e-3;
    Vrl::SetDacReal(1, kHolding);
    std::vector<int> kinds;
    ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
    EXPECT_EQ(StimRun::AqDescr.SlowMode, c.slow);
    SeriesRecord* series = StimRun::AqDescr.Series;
    bool next = false;
    ASSERT_TRUE(StimRun::EndOfSeries(next, false));
    auto* main = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
    const std::vector<double> stored = StoredSamples(main);
    ASSERT_GE(stored.size(), 6u);
    std::string levels;
    for (double v : stored) {
      const bool pulse = std::fabs(v - (kPulse + 0.05) * 2) <= 2 * kStep;
      EXPECT_TRUE(pulse || std::fabs(v - (kHolding + 0.05) * 2) <= 2 * kStep) << v;
      levels += pulse ? 'P' : 'h';
    }
    EXPECT_NE(levels.find("hPPPh"), std::string::npos) << levels;
  }
  Digitizer::IO.Adc[1].Factor = 1.0;
  Digitizer::IO.Adc[1].Offset = 0.0;
}

}  // namespace

namespace {

// A spectroscopy chirp through the whole sweep: synthesised by the
// generator, played on the echoing inputs, and turned into spectra in the
// sweep's own result traces after the sweep. An input that echoes its
// output sample for sample has the transfer function of an instant echo:
// against a held, band-limited path, magnitude x / sin x and phase -x at
// bin k (x = pi k / n), within the few percent by which the smoothed chirp
// departs from the ideal one.
TEST_F(SweepCycleTest, SpectroscopyChirpGivesTheSpectraAfterTheSweep) {
  constexpr int32_t kN = 1024;
  StimBase::State.MaxSamplePoints = 100000;
  StimBase::State.MaxStimPoints = 100000;
  Setup::Settings.SpectroscopyOn = true;
  ClearChannels();
  stim->NumberSweeps = 1;
  stim->SampleInterval = 1e-5;
  stim->ChirpWaves = true;
  ChannelRecord* da = AddChannel(1, 0, 0.0,
                                 {{Stim::Chirp, 1, 0.0, Points(kN)},
                                  {Stim::Chirp, 1, 0.0, Points(kN)},
                                  {Stim::Chirp, 1, 0.0, Points(kN)}},
                                 1, 0);
  Strings::Assign(da->AdcUnit, "V");
  da->StimToDacFlags = Chirp::kUseForSpectroscopy;
  da->ChirpWave = true;
  da->ChirpKind = Chirp::ModeSpectroscopy;
  da->ChirpMinPoints = 4;
  da->ChirpAmplitude = 0.5;
  da->ChirpSkip = 1;
  ASSERT_TRUE(Chirp::CheckChannel(stim, da, false));
  for (int32_t kind : {Chirp::KindAvg, Chirp::KindAdmitY, Chirp::KindPhase}) {
    ChannelRecord* c = AddChannel(0, 0, 0.0, {}, 4, static_cast<int16_t>(kind));
    c->LinkedChannel = 1;
    Chirp::GetStimDefaults(stim, c);
  }
  std::vector<int> kinds;
  ASSERT_TRUE(RunSweep(1, kinds)) << Lines();
  SweepRecord* sweep = StimRun::AqDescr.Sweep;
  ASSERT_NE(sweep, nullptr);
  TraceRecord* admit = nullptr;
  TraceRecord* phase = nullptr;
  TraceRecord* average = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (!Chirp::IsChirpTrace(t)) continue;
    if (t->SourceNumber == Chirp::KindAdmitY) admit = t;
    if (t->SourceNumber == Chirp::KindPhase) phase = t;
    if (t->SourceNumber == Chirp::KindAvg) average = t;
  }
  ASSERT_TRUE(admit != nullptr && phase != nullptr && average != nullptr) << Lines();
  ASSERT_NE(admit->DataPtr, nullptr);
  EXPECT_EQ(admit->DataPoints, kN / 4 - 1);
  EXPECT_STREQ(admit->Label, "Admit(Y)");
  EXPECT_DOUBLE_EQ(admit->XStart, 1.0 / (kN * 1e-5));
  EXPECT_EQ(average->AverageCount, 2) << "two chirps after the skipped one";
  for (int32_t j = 0; j < kN / 4 - 1; j += 10) {
    const double x = 3.14159265358979323846 * (j + 1) / kN;
    EXPECT_NEAR(admit->DataPtr[j], x / std::sin(x), 0.04) << j;
    EXPECT_NEAR(phase->DataPtr[j], -x * 180.0 / 3.14159265358979323846, 4.0) << j;
  }
}

// The Oscilloscope window open while the series runs.
class SweepOscilloscopeTest : public SweepCycleTest {
 protected:
  void SetUp() override {
    framework_.Up();
    SweepCycleTest::SetUp();
    auto& s = Setup::Settings;
    s.OsciLeft = 40;
    s.OsciTop = 60;
    s.OsciWidth = 400;
    s.OsciHeight = 289;
    s.DialogFontSize = 9;
    OsciDialog::ModuleInit();
    OsciDialog::InitModule();
    ASSERT_TRUE(OsciDialog::Initialize());
  }
  void TearDown() override {
    OsciDialog::Shutdown();
    SweepCycleTest::TearDown();
    framework_.Down();
  }
  static std::string Statistics() {
    const DialogTypes::DialogItem* it = DialogTypes::ItemOf(OsciDialog::Dialog, 11);
    return it == nullptr ? std::string("(none)") : std::string(it->text);
  }
  static inline std::string firstPoll;
  static void NoteStatistics() {
    if (firstPoll.empty()) firstPoll = Statistics();
  }
  frametest::HeldFramework framework_;
};

// While a sweep is acquired the status line names it, not the sweep shown
// before it.
TEST_F(SweepOscilloscopeTest, TheStatusLineNamesTheSweepBeingAcquired) {
  perPoll = &NoteStatistics;
  std::vector<int> kinds;
  for (int32_t sweep = 1; sweep <= 2; ++sweep) {
    firstPoll.clear();
    ASSERT_TRUE(RunSweep(sweep, kinds)) << Lines();
    EXPECT_EQ(firstPoll, "1_1_" + std::to_string(sweep) + " of 3") << sweep;
  }
}

// A click in the middle of item `item` of window `d`, brought to the front,
// through the event loop.
void ClickItem(DialogTypes::DialogRecord& d, int32_t item) {
  EXPECT_TRUE(ModDialog::BringToFront(d));
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item)));
  frametest::HeldFramework::Drain();
}

// A chunk-wise series (a 1 s sweep) refused at its set-up (23 inputs, more
// than there are ADC buffers) or at the start of its sweep (32 traces, one
// more than the chunked acquisition handles) leaves nothing behind: no
// series in the experiment, no chunk-wise acquisition (the oscilloscope's
// "Auto Ser" is enabled and scanning is allowed again).
TEST_F(SweepOscilloscopeTest, ARefusedChunkWiseSeriesGivesTheOscilloscopeBack) {
  struct Case {
    const char* what;
    int16_t inputs;     // analog inputs 0, 1, ...
    int16_t digitals;   // digital-word inputs besides
    const char* reason;
  };
  const Case cases[] = {
      {"refused at the set-up", 23, 0, "Too many AD-Channels!"},
      {"refused at the sweep's start", 1, 31, "This sweep has too many traces. "},
  };
  stim->SampleInterval = 1e-3;
  stim->NumberSweeps = 1;
  stim->NumberLeaks = 0;
  // Trace properties for 32 traces: each gets a trace count of its own.
  Setup::Settings.TcCount = 32;
  for (int16_t n = 0; n < 32; ++n) Setup::Settings.TcTable[n] = {n, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearChannels();
    for (int16_t n = 0; n < c.inputs + c.digitals; ++n) {
      ChannelRecord* ch = AddChannel(n == 0 ? 1 : 0, 0, kHolding, {{Stim::Constant, 1, kHolding, 1.0}},
                                     n < c.inputs ? 1 : 2, n < c.inputs ? n : 0);
      ch->LinkedChannel = 1;
    }
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    std::vector<int> kinds;
    EXPECT_FALSE(RunSweep(1, kinds));
    EXPECT_NE(Lines().find(c.reason), std::string::npos) << Lines();
    EXPECT_EQ(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2), nullptr) << "no series";
    EXPECT_FALSE(Continuous::Running());
    EXPECT_TRUE(DialogTypes::ItemOf(OsciDialog::Dialog, 26)->enabled) << "Auto Ser";
    NotebookCapture::ClearLines();
    ClickItem(OsciDialog::Dialog, 9);  // Scan
    EXPECT_EQ(Lines().find("Cannot scan during continuous acquisition!"), std::string::npos) << Lines();
    StimBase::State.ScanCursors = false;
    ProtRun::InitAqVariables();  // as protocol execution leaves a refused series
  }
}

// A comment typed into the Control window after a series ended, with
// "ClearComment" on, reaches the series recorded last: it is in the
// experiment's file when read back, and the field is cleared. Once the
// experiment is closed, no series takes the comment.
TEST_F(SweepOscilloscopeTest, ACommentTypedAfterASeriesReachesIt) {
  Setup::Settings.ClearComment = true;
  ASSERT_NE(RecordOneStoredSweep(), nullptr) << Lines();
  auto& s = Setup::Settings;
  s.CtrlLeft = 20;
  s.CtrlTop = 400;
  s.CtrlWidth = 640;
  s.CtrlHeight = 0;
  s.CtrlShow = true;
  ControlDialog::ModuleInit();
  ControlDialog::InitModule();
  ASSERT_TRUE(ControlDialog::Initialize());
  // A click in the field selects its text; the text typed over it is
  // entered with Return.
  DialogTypes::DialogRecord& control = ControlDialog::Dialog;
  EXPECT_TRUE(ModDialog::BringToFront(control));
  ModDialogLoop::ActiveDialogPtr = &control;
  ModDialogLoop::ActiveTerminal = control.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(
      frametest::HeldFramework::Middle(control, *DialogTypes::ItemOf(control, ControlDialog::kComment)));
  ToolkitEvents::PostText("washout");
  ToolkitEvents::PostKeyDown(13, 0x24);
  ToolkitEvents::PostKeyUp(13, 0x24);
  frametest::HeldFramework::Drain();
  EXPECT_STREQ(StimBase::State.Comment, "");
  ControlDialog::Shutdown();
  // The experiment closed as the user closes it (its series no longer
  // takes a comment) and read back.
  StimBase::State.Acquiring = false;  // protocol execution ended its run
  FileIO::CloseFiles(true);
  EXPECT_EQ(StimBase::State.RecordingSeries, nullptr);
  Strings::AssignStd(Setup::Settings.DataFile, P("cycle.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  EXPECT_STREQ(series->Comment, "washout");
}

}  // namespace
