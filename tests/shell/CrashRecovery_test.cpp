// The program ended from outside in the middle of recording: run headless
// on the simulated rig with the settings a first start gives, driven through
// the batch folder as an outside program drives it ("OpenFile NEW",
// "ExecuteSequence"), and killed (SIGKILL) or told to end (SIGTERM) at
// chosen moments. The moment is found by watching the data file grow, never
// by waiting a fixed time. The program is then started again, opens each
// experiment with "OpenFile MODIFY" and records on; the test reads the
// experiments back: every sweep whose samples were complete before the end
// is there with its samples, at most the sweep in flight is missing. A kill
// while a recorded series is being exported as text ("Export") leaves the
// experiment as it was: the export only reads it. A disk that fills up
// while the program records (DiskFullTest) costs at most the sweep in flight
// in the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/AmplTree.h"
#include "files/FileIO.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "sim/batch/BatchPartner.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/shell/ProgramProcessSupport.h"

extern char** environ;

namespace {

using Vivero::SeriesRecord;
using Vivero::SweepRecord;
using Vivero::TraceRecord;

// The sweeps: holding 0, a 5 mV step, holding 0, each segment 5 ms sampled
// every 50 us: 300 int16 samples of the current, 600 bytes a sweep behind
// the data file's 256-byte header.
constexpr double kInterval = 50e-6;
constexpr double kSegment = 0.005;
constexpr double kStep = 0.005;
constexpr int32_t kPoints = 300;
constexpr int64_t kSweepBytes = 2 * kPoints;
constexpr int64_t kHeader = 256;
constexpr int32_t kLongSweeps = 400;   // "Long": ended from outside
constexpr int32_t kShortSweeps = 3;    // "Short": runs to its end
// The whole cell of the simulated rig: the step's steady current.
constexpr double kSteady = kStep / (5e6 + 500e6) + kStep / 10e9;

using programprocess::XServer;

// Where the program is ended.
enum class Moment { AfterCreation, FirstSeries, SeriesStart, MidSeries, SeriesEnd, Exporting };

struct Kill {
  const char* name;
  Moment moment;
  std::string experiment;
  bool shortFirst = false;  // a complete series of "Short" lies before it
  int64_t sizeAtEnd = 0;    // the data file's length just before the signal
  int32_t before = 0;       // sweeps of the killed series complete on disk then
  int32_t after = 0;        // and once the program had ended
  int64_t exportSize = 0;   // Exporting: the export file's length at the kill
};

class CrashTest : public FilesTest {
 protected:
  // The program starts in a folder one level down in the test's own: its
  // default data folder, "Data" beside the folder it starts in, which the
  // start makes, stays inside what the test removes.
  void SetUp() override {
    FilesTest::SetUp();
    if (HasFatalFailure()) return;
    root_ = dir_;
    dir_ = root_ + "/run";
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
  }
  void TearDown() override {
    if (pid != 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    PgfPool::Shutdown();
    if (!root_.empty()) dir_ = root_;
    FilesTest::TearDown();
  }

  std::string root_;  // the temporary folder the run's folder lies in
  pid_t pid = 0;
  std::unique_ptr<BatchPartner::Partner> partner;

  // The settings a first start gives, with the batch link on and the two
  // sequences "Long" and "Short" in the template pool. With a display the
  // amplifier is chosen already, so that no start-up selection waits.
  void WriteSettings(bool display = false) {
    SetupProcs::InitSettings(false);
    Setup::SettingsRecord& s = Setup::Settings;
    std::filesystem::create_directories(P("data"));
    std::filesystem::create_directories(P("batch"));
    Strings::AssignStd(s.CommonPath, dir_ + "/");
    Strings::AssignStd(s.DataFile, P("data/start.dat"));
    Strings::AssignStd(s.PgfFile, P("Crash.pgf"));
    // A protocol file, so that no message about a missing one waits on the
    // display; its protocol is never run.
    Strings::AssignStd(s.ProtocolFile, P("Crash.pro"));
    programprocess::WriteRecordProtocol(P("Crash.pro"), [](const programprocess::AddEvent&) {});
    if (HasFatalFailure()) return;
    Strings::AssignStd(s.BatchCommPath, P("batch") + "/");
    s.BatchCommKind = 1;
    s.BatchCommPolling = false;
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 1;
    s.AskForData = false;
    s.HoldOut = 3;
    s.CurrentIn = 6;
    if (display) {
      s.ActiveAmpl = 2;
      s.SolBaseOn = false;
    }
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* longSeq = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(longSeq, nullptr);
    Strings::Assign(longSeq->EntryName, "Long");
    auto* shortSeq = PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "Short");
    ASSERT_NE(shortSeq, nullptr);
    for (auto [sequence, sweeps] : {std::pair{longSeq, kLongSweeps}, std::pair{shortSeq, kShortSweeps}}) {
      programprocess::MakeStepSequence(sequence, sweeps, kInterval, kSegment, kStep);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
    Strings::AssignStd(StimBase::SettingsFile, P("Torvane.set"));
    StimBase::State.SetupReadOnly = false;
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    std::ofstream(P("whole.cell")) << "Patch = WholeCell\n";
    programprocess::WriteKeyFile(dir_);
  }

  std::string Log() const { return programprocess::ReadLog(P("session.log")); }

  // Starts the program and waits for its "Started" on the batch link.
  void StartLinked(const std::string& display = "") {
    BatchPartner::Options options;
    options.folder = P("batch") + "/";
    options.driving = true;
    options.polling = false;
    options.connections = 1;
    partner = std::make_unique<BatchPartner::Partner>(options);
    // The files of a run before are gone: its last answer is no "Started".
    std::filesystem::remove(partner->InPath());
    std::filesystem::remove(partner->OutPath());
    ASSERT_TRUE(partner->Prepare());
    ASSERT_TRUE(partner->Send({"SetValue 5 7"}, 40));  // taken as seen
    pid = programprocess::Start({"-NOLOGO", "-SIMULATE", P("Torvane.set"), P("whole.cell")}, dir_,
                                P("session.log"), display);
    ASSERT_NE(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    BatchPartner::Block started;
    while (std::chrono::steady_clock::now() < deadline) {
      started = partner->Read();
      if (started.complete) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(started.complete) << Log();
    ASSERT_EQ(started.lines, std::vector<std::string>{"Started"});
    partner->SetNextSignature(0, 42);
  }

  std::vector<std::string> Ask(const std::vector<std::string>& lines, double seconds = 60.0) {
    std::vector<std::string> answer;
    EXPECT_TRUE(partner->Request(lines, answer, 0, seconds)) << lines.front() << "\n" << Log();
    return answer;
  }

  // Idle twice, a moment apart: the series has ended.
  bool WaitIdle() {
    const std::vector<std::string> idle = {"Query_Idle"};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    int32_t seen = 0;
    std::vector<std::string> answer;
    do {
      answer = Ask({"Query"});
      seen = answer == idle ? seen + 1 : 0;
      if (seen == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(seen == 1 ? 300 : 50));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "not idle: the last answer to \"Query\" was " << ::testing::PrintToString(answer);
    return false;
  }

  // Records the whole series of "Long", targets it and asks for its export
  // as text without waiting for the answer; returns once the export file
  // has grown past its first written block while the answer is still
  // missing: the export is under way. The export file's length then.
  int64_t StartExport(const std::string& experiment, int64_t earlier, int32_t seriesNumber) {
    EXPECT_EQ(Ask({"ExecuteSequence Long"}), std::vector<std::string>{"ExecuteSequence  Done"});
    if (!WaitIdle()) {
      ADD_FAILURE() << "the series did not end\n" << Log();
      return -1;
    }
    EXPECT_EQ(SizeOf(experiment), earlier + kLongSweeps * kSweepBytes) << "the series' samples";
    // Group 1, the series, at the series' level; neither shown nor analysed.
    EXPECT_EQ(Ask({"SetTarget 1," + std::to_string(seriesNumber) + ",1,1,2,FALSE,FALSE"}),
              std::vector<std::string>{"SetTarget  Done"})
        << Log();
    const std::string file = experiment.substr(0, experiment.size() - 4) + ".asc";
    std::filesystem::remove(P("data/" + file));
    const int32_t signature = partner->NextSignature(0);
    EXPECT_TRUE(partner->Send({"Export OVERWRITE \"" + file + "\""}, signature));
    partner->SetNextSignature(0, signature + 2);
    auto answered = [&] {
      const BatchPartner::Block b = partner->Read();
      return b.complete && b.signature == signature;
    };
    // The text goes out in blocks of 256 KB: a length past the first block
    // is a second block on its way.
    const int64_t block = 1 << 18;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int64_t size = SizeOf(file);
    while (size <= block && !answered() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      size = SizeOf(file);
    }
    if (answered()) {
      ADD_FAILURE() << "the export ended before it could be caught: " << file << " " << SizeOf(file) << " bytes";
      return -1;
    }
    return size;
  }

  int64_t SizeOf(const std::string& name) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(P("data/" + name), ec);
    return ec ? -1 : static_cast<int64_t>(size);
  }

  // Polls the data file until it holds at least `bytes`; its length then.
  int64_t WaitForSize(const std::string& name, int64_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int64_t size = SizeOf(name);
    while (size < bytes && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      size = SizeOf(name);
    }
    return size;
  }

  // Ends the program with the signal; for SIGTERM waits for its own end.
  void End(int signal, int& status) {
    ::kill(pid, signal);
    if (signal == SIGKILL) {
      ::waitpid(pid, &status, 0);
    } else {
      EXPECT_TRUE(programprocess::WaitForEnd(pid, status, 120)) << "did not end\n" << Log();
    }
    pid = 0;
  }

  // Records into a new experiment up to the moment, then ends the program
  // with the signal. Fills the kill's figures.
  void RecordAndEnd(Kill& k, int signal, const std::string& display = "") {
    StartLinked(display);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Ask({"OpenFile NEW \"" + k.experiment + "\""}), std::vector<std::string>{}) << Log();
    int64_t earlier = kHeader;
    if (k.shortFirst) {
      EXPECT_EQ(Ask({"ExecuteSequence Short"}), std::vector<std::string>{"ExecuteSequence  Done"});
      ASSERT_TRUE(WaitIdle()) << Log();
      earlier += kShortSweeps * kSweepBytes;
      ASSERT_EQ(SizeOf(k.experiment), earlier) << "the first series' samples";
    }
    int64_t wanted = 0;
    switch (k.moment) {
      case Moment::AfterCreation: wanted = kHeader; break;
      case Moment::FirstSeries:
      case Moment::MidSeries: wanted = earlier + 5 * kSweepBytes; break;
      case Moment::SeriesStart: wanted = earlier + 1; break;
      case Moment::SeriesEnd: wanted = earlier + kShortSweeps * kSweepBytes; break;
      case Moment::Exporting: wanted = earlier + kLongSweeps * kSweepBytes; break;
    }
    if (k.moment == Moment::Exporting) {
      k.exportSize = StartExport(k.experiment, earlier, k.shortFirst ? 2 : 1);
      ASSERT_GT(k.exportSize, 0) << Log();
    } else if (k.moment != Moment::AfterCreation) {
      const char* sequence = k.moment == Moment::SeriesEnd ? "Short" : "Long";
      EXPECT_EQ(Ask({std::string("ExecuteSequence ") + sequence}), std::vector<std::string>{"ExecuteSequence  Done"});
    }
    k.sizeAtEnd = WaitForSize(k.experiment, wanted);
    ASSERT_GE(k.sizeAtEnd, wanted) << Log();
    k.before = static_cast<int32_t>((k.sizeAtEnd - earlier) / kSweepBytes);
    int status = 0;
    End(signal, status);
    k.after = static_cast<int32_t>((SizeOf(k.experiment) - earlier) / kSweepBytes);
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
    }
  }

  // The series of the experiment, read back by this process: for each its
  // sweeps, every one checked to hold the cell's step response. With
  // `sequences`, also the name of the stimulus each series' first sweep
  // refers to; each series must then have amplifier states of its own.
  std::vector<int32_t> SeriesIn(const std::string& experiment, std::vector<std::string>* sequences = nullptr) {
    std::vector<int32_t> counts;
    Strings::AssignStd(Setup::Settings.DataFile, P("data/" + experiment));
    StimBase::State.MaxSamplePoints = 1 << 20;
    if (!FileIO::OpenFiles(true, false, 5, true)) {
      ADD_FAILURE() << experiment << " cannot be read back";
      return counts;
    }
    const std::vector<uint8_t> bytes = ReadBytes("data/" + experiment);
    std::vector<SeriesRecord*> all;
    void* root = StimBase::State.DataFile.ViveroRoot;
    for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
      for (int32_t n = 1; n <= Tree::Entries(Tree::Get(root, g)); ++n) {
        all.push_back(static_cast<SeriesRecord*>(Tree::Get(Tree::Get(root, g), n)));
      }
    }
    std::vector<int32_t> states;
    for (SeriesRecord* series : all) {
      counts.push_back(Tree::Entries(series));
      if (sequences != nullptr) {
        auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
        auto* stimulus = first == nullptr ? nullptr
                                          : static_cast<Stim::StimulationRecord*>(
                                                Tree::Get(StimBase::State.DataFile.StimRoot, first->StimIndex));
        sequences->push_back(stimulus == nullptr ? "(none)" : Strings::ToStd(stimulus->EntryName));
        EXPECT_NE(AmplTree::GetSeries(series->AmplStateSeries), nullptr)
            << experiment << " series " << counts.size() << ": no amplifier states";
        EXPECT_EQ(std::count(states.begin(), states.end(), series->AmplStateSeries), 0)
            << experiment << " series " << counts.size() << ": the amplifier states of another series";
        states.push_back(series->AmplStateSeries);
      }
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
        auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
        const bool shaped = Tree::Entries(sweep) == 1 && trace->DataPoints == kPoints && trace->DataFormat == 0 &&
                            trace->DataOffset >= kHeader &&
                            static_cast<size_t>(trace->DataOffset) + kSweepBytes <= bytes.size();
        if (!shaped) {
          ADD_FAILURE() << experiment << " sweep " << w << ": not one trace of " << kPoints
                        << " 16-bit samples inside the file";
          continue;
        }
        auto mean = [&](int32_t from, int32_t to) {
          double sum = 0;
          for (int32_t i = from; i < to; ++i) {
            int16_t v = 0;
            std::memcpy(&v, bytes.data() + trace->DataOffset + 2 * i, 2);
            sum += v * trace->DataFactor;
          }
          return sum / (to - from);
        };
        // The last fifth of the step against the last fifth before it.
        const int32_t seg = kPoints / 3;
        const double steady = mean(2 * seg - seg / 5, 2 * seg) - mean(seg - seg / 5, seg);
        EXPECT_NEAR(steady, kSteady, 0.3 * kSteady) << experiment << " sweep " << w;
      }
    }
    FileIO::CloseFiles(false);
    return counts;
  }

  // Opens each experiment again in a new run of the program and records one
  // series of "Short" into it; "Shutdown" closes the last.
  void ReopenAndRecordOn(const std::vector<Kill>& kills) {
    StartLinked();
    if (HasFatalFailure()) return;
    for (const Kill& k : kills) {
      EXPECT_EQ(Ask({"OpenFile MODIFY \"" + k.experiment + "\""}), std::vector<std::string>{}) << k.name << "\n"
                                                                                               << Log();
      EXPECT_EQ(Ask({"ExecuteSequence Short"}), std::vector<std::string>{"ExecuteSequence  Done"}) << k.name;
      ASSERT_TRUE(WaitIdle()) << k.name << "\n" << Log();
    }
    EXPECT_EQ(Ask({"Shutdown"}), std::vector<std::string>{"Shutdown Done"});
    int status = 0;
    EXPECT_TRUE(programprocess::WaitForEnd(pid, status, 120)) << Log();
    pid = 0;
  }
};

// SIGKILL at each moment: each series completed before the kill whole, the
// killed series with every sweep but at most the one in flight (a series
// being exported has ended: every sweep); the experiment opens again and the
// new series follows.
TEST_F(CrashTest, AKillLosesAtMostTheSweepInFlight) {
  WriteSettings();
  if (HasFatalFailure()) return;
  std::vector<Kill> kills = {
      {"after the file's creation", Moment::AfterCreation, "created.dat"},
      {"in the first series", Moment::FirstSeries, "first.dat"},
      {"at a series' start", Moment::SeriesStart, "start.dat", true},
      {"mid-series", Moment::MidSeries, "mid.dat", true},
      {"at a series' end", Moment::SeriesEnd, "end.dat"},
      {"during an export", Moment::Exporting, "export.dat", true},
  };
  for (Kill& k : kills) {
    SCOPED_TRACE(k.name);
    RecordAndEnd(k, SIGKILL);
    if (HasFatalFailure()) return;
  }
  ReopenAndRecordOn(kills);
  if (HasFatalFailure()) return;
  for (const Kill& k : kills) {
    SCOPED_TRACE(k.name);
    const std::vector<int32_t> series = SeriesIn(k.experiment);
    std::printf("%-26s %4d sweeps complete on disk at the kill, series read back:", k.name, k.before);
    for (int32_t n : series) std::printf(" %d", n);
    if (k.moment == Moment::Exporting) std::printf(" (export file %lld bytes at the kill)", static_cast<long long>(k.exportSize));
    std::printf("\n");
    std::vector<int32_t> expected;
    if (k.shortFirst) expected.push_back(kShortSweeps);
    if (series.size() < expected.size() + 1) {
      ADD_FAILURE() << "series missing: " << ::testing::PrintToString(series);
      continue;
    }
    // The killed series (none after the creation), then the new one. The
    // killed series is absent when the kill came before its first sweep's
    // tree entries were on disk: it then kept no sweep, which the sweep in
    // flight allows only while at most one sweep was complete.
    if (k.moment != Moment::AfterCreation) {
      const bool absent = series.size() == expected.size() + 1;
      const int32_t kept = absent ? 0 : series[expected.size()];
      EXPECT_GE(kept, k.before - 1) << "at most the sweep in flight is missing";
      EXPECT_LE(kept, k.after);
      if (k.moment == Moment::Exporting) {
        EXPECT_EQ(kept, kLongSweeps) << "the exported series whole";
      }
      if (!absent) expected.push_back(kept);
    }
    expected.push_back(kShortSweeps);
    EXPECT_EQ(series, expected);
  }
}

// SIGTERM ends the program through its normal shutdown, with and without a
// display: the experiment is closed into one bundle and holds every sweep
// recorded before the signal.
TEST_F(CrashTest, ATerminationSignalClosesTheExperimentIntact) {
  struct Case {
    const char* name;
    bool display;
  };
  for (const Case& c : {Case{"on a display", true}, Case{"without a display", false}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XServer> x;
    if (c.display) {
      x = std::make_unique<XServer>();
      if (x->Display().empty()) {
        std::printf("Xvfb is not installed: the display case is left out\n");
        continue;
      }
    }
    WriteSettings(c.display);
    if (HasFatalFailure()) return;
    Kill k{c.name, Moment::MidSeries, c.display ? "term-display.dat" : "term.dat"};
    RecordAndEnd(k, SIGTERM, c.display ? x->Display() : "");
    if (HasFatalFailure()) return;
    EXPECT_FALSE(std::filesystem::exists(P("data/" + k.experiment.substr(0, k.experiment.size() - 4) + ".pul")))
        << "closed into one bundle\n"
        << Log();
    const std::vector<int32_t> series = SeriesIn(k.experiment);
    std::printf("SIGTERM %-18s %4d sweeps complete on disk at the signal, series read back:", c.name, k.before);
    for (int32_t n : series) std::printf(" %d", n);
    std::printf("\n");
    ASSERT_EQ(series.size(), 1u) << Log();
    EXPECT_GE(series[0], k.before);
  }
}

// A kill before any one write, truncation or rename of the experiment's
// files, from its creation through a first series of "Short" to the first
// sweep of "Long" after it: the library preloaded into the program copies
// the files as they are on disk before each of these operations, so every
// moment is reached without timing luck. Each copy is opened again and
// recorded on. Every sweep complete before the moment comes back, with its
// own stimulus and amplifier states; only the last one may be missing, and
// only when the moment fell into the writing of its tree entries (before
// the next sweep's samples, those are always on disk).
TEST_F(CrashTest, AKillBeforeAnyFileOperationLosesAtMostTheSweepInFlight) {
  WriteSettings();
  if (HasFatalFailure()) return;
  const std::string snapshots = P("snapshots");
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options = sanitizer == nullptr ? "" : sanitizer;
  setenv("LD_PRELOAD", std::string(DISK_SNAPSHOTS_LIBRARY).c_str(), 1);
  // The library comes before the address sanitizer's runtime.
  setenv("ASAN_OPTIONS", (options + ":verify_asan_link_order=0").c_str(), 1);
  setenv("TORVANE_SNAPSHOT_STEM", "run.", 1);
  setenv("TORVANE_SNAPSHOT_DIR", snapshots.c_str(), 1);
  setenv("TORVANE_SNAPSHOT_MAX", "60", 1);
  StartLinked();
  for (const char* name : {"LD_PRELOAD", "TORVANE_SNAPSHOT_STEM", "TORVANE_SNAPSHOT_DIR", "TORVANE_SNAPSHOT_MAX"}) {
    unsetenv(name);
  }
  if (sanitizer != nullptr) {
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  if (HasFatalFailure()) return;
  const std::vector<std::string> done = {"ExecuteSequence  Done"};
  EXPECT_EQ(Ask({"OpenFile NEW \"run.dat\""}), std::vector<std::string>{}) << Log();
  EXPECT_EQ(Ask({"ExecuteSequence Short"}), done);
  ASSERT_TRUE(WaitIdle()) << Log();
  const int64_t earlier = kHeader + kShortSweeps * kSweepBytes;
  EXPECT_EQ(Ask({"ExecuteSequence Long"}), done);
  // The second sweep's samples: the copies before them hold the first
  // sweep of "Long" with every tree entry.
  ASSERT_GE(WaitForSize("run.dat", earlier + 2 * kSweepBytes), earlier + 2 * kSweepBytes) << Log();
  int status = 0;
  End(SIGKILL, status);

  struct Copy {
    std::string operation;  // what came next: "write run.pul" ...
    int32_t complete;       // sweeps whose samples were all in the data file
  };
  std::vector<Copy> copies;
  std::vector<Kill> kills;
  std::deque<std::string> names;  // the kills' names
  for (int32_t n = 1; std::filesystem::exists(snapshots + "/" + std::to_string(n)); ++n) {
    const std::string folder = snapshots + "/" + std::to_string(n);
    // The operation's name is written last: without it the kill came while
    // the files were being copied.
    std::ifstream in(folder + "/operation");
    std::string operation;
    if (!std::getline(in, operation)) break;
    std::error_code ec;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(folder + "/run.dat", ec));
    const int32_t complete = ec || size < kHeader ? 0 : static_cast<int32_t>((size - kHeader) / kSweepBytes);
    if (complete > kShortSweeps + 1) break;  // beyond the first sweep of "Long"
    const std::string stem = "at" + std::to_string(n);
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      const std::string name = file.path().filename().string();
      if (name.rfind("run.", 0) != 0) continue;
      std::filesystem::copy_file(file.path(), P("data/" + stem + name.substr(3)));
    }
    copies.push_back({operation, complete});
    names.push_back(stem + ", before \"" + operation + "\"");
    kills.push_back({names.back().c_str(), Moment::SeriesStart, stem + ".dat"});
  }
  // The moments reach from the data file's creation to the first sweep of
  // "Long" complete, with the tree files written whole once and appended to.
  ASSERT_FALSE(copies.empty()) << "the preloaded library took no copies";
  EXPECT_EQ(copies.front().operation, "truncate run.dat");
  EXPECT_EQ(copies.back().complete, kShortSweeps + 1);
  EXPECT_EQ(copies.back().operation, "write run.dat");
  int32_t renames = 0;
  for (const Copy& c : copies) renames += c.operation.rfind("rename ", 0) == 0 ? 1 : 0;
  EXPECT_GE(renames, 2) << "the tree files written whole";
  EXPECT_GE(copies.size(), 15u);

  ReopenAndRecordOn(kills);
  if (HasFatalFailure()) return;
  for (size_t i = 0; i < copies.size(); ++i) {
    const Copy& c = copies[i];
    SCOPED_TRACE("before \"" + c.operation + "\" with " + std::to_string(c.complete) + " sweeps complete");
    std::vector<std::string> sequences;
    const std::vector<int32_t> series = SeriesIn(kills[i].experiment, &sequences);
    std::printf("before %-18s %d sweeps complete, series read back:", c.operation.c_str(), c.complete);
    for (size_t s = 0; s < series.size(); ++s) std::printf(" %d (%s)", series[s], sequences[s].c_str());
    std::printf("\n");
    // Every sweep complete on disk: "Short" first, then "Long".
    std::vector<int32_t> whole;
    std::vector<std::string> names;
    if (c.complete > 0) {
      whole.push_back(std::min(c.complete, kShortSweeps));
      names.push_back("Short");
    }
    if (c.complete > kShortSweeps) {
      whole.push_back(c.complete - kShortSweeps);
      names.push_back("Long");
    }
    // Without the last sweep: its tree entries were being written.
    std::vector<int32_t> lost = whole;
    std::vector<std::string> lostNames = names;
    if (!lost.empty() && --lost.back() == 0) {
      lost.pop_back();
      lostNames.pop_back();
    }
    for (auto* list : {&whole, &lost}) list->push_back(kShortSweeps);  // the new series
    names.push_back("Short");
    lostNames.push_back("Short");
    const bool inFlight = c.operation != "write run.dat" && c.operation != "truncate run.dat";
    if (series == whole) {
      EXPECT_EQ(sequences, names);
    } else if (inFlight && series == lost) {
      EXPECT_EQ(sequences, lostNames);
    } else {
      ADD_FAILURE() << "series read back " << ::testing::PrintToString(series) << ", complete on disk "
                    << ::testing::PrintToString(whole) << (inFlight ? " or without the sweep in flight" : "");
    }
  }
}

// The whole program records into folders on small disks of their own
// until each disk is full, at a sweep's samples or at its tree records.
// The disks are folders named "disk-<bytes>" that the preloaded library
// (DiskFullAt) turns into disks of that size made of blocks, as a file
// system's are: each refuses at a byte fixed by the size alone, never by
// the machine's speed. Every sweep whose samples reached the data file
// whole comes back, but at most the one in flight, after the program closed
// the experiment; the program opens it again; the next experiment, in a
// folder with room, records normally.
class DiskFullTest : public CrashTest {
 protected:
  // Starts the program with the disks of `block`-byte blocks.
  void StartOnDisks(int64_t block) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = sanitizer == nullptr ? "" : sanitizer;
    setenv("LD_PRELOAD", std::string(DISK_FULL_AT_LIBRARY).c_str(), 1);
    // The library comes before the address sanitizer's runtime.
    setenv("ASAN_OPTIONS", (options + ":verify_asan_link_order=0").c_str(), 1);
    setenv("TORVANE_DISK_BLOCK", std::to_string(block).c_str(), 1);
    StartLinked();
    for (const char* name : {"LD_PRELOAD", "TORVANE_DISK_BLOCK"}) unsetenv(name);
    if (sanitizer != nullptr) {
      setenv("ASAN_OPTIONS", options.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }

  struct Disk {
    int64_t bytes;
    int32_t whole = 0;  // sweeps whose samples the data file held whole
    std::string Experiment() const { return "disk-" + std::to_string(bytes) + "/run.dat"; }
  };

  // Records "Long" onto each disk until it is full, then "Short" into an
  // experiment with room (which closes the last full one), opens every full
  // one again and ends the program. Each disk's `whole` is set from its
  // data file at the fault.
  void FillEach(std::vector<Disk>& disks, int64_t block) {
    for (const Disk& d : disks) std::filesystem::create_directories(P("data/disk-" + std::to_string(d.bytes)));
    StartOnDisks(block);
    if (HasFatalFailure()) return;
    const std::vector<std::string> done = {"ExecuteSequence  Done"};
    for (Disk& d : disks) {
      SCOPED_TRACE(std::to_string(d.bytes) + " bytes");
      EXPECT_EQ(Ask({"OpenFile NEW \"" + P("data/" + d.Experiment()) + "\""}), std::vector<std::string>{})
          << Log();
      EXPECT_EQ(Ask({"ExecuteSequence Long"}), done);
      ASSERT_TRUE(WaitIdle()) << Log();
      // The sweeps whose samples the data file holds whole: the blocks of a
      // sweep's bytes behind the header, up to the first the file does not
      // hold whole or that begins a tree file's image (the tree files go
      // behind the samples when there is no room beside them).
      const std::vector<uint8_t> bytes = ReadBytes("data/" + d.Experiment());
      const uint8_t tree[4] = {0x65, 0x65, 0x72, 0x54};
      while (kHeader + (d.whole + 1) * kSweepBytes <= static_cast<int64_t>(bytes.size()) &&
             std::memcmp(bytes.data() + kHeader + d.whole * kSweepBytes, tree, 4) != 0) {
        ++d.whole;
      }
      EXPECT_LT(d.whole, kLongSweeps) << "the disk filled up";
    }
    // The last one closed by the next experiment, opened again by the program.
    EXPECT_EQ(Ask({"OpenFile NEW \"" + P("data/room.dat") + "\""}), std::vector<std::string>{}) << Log();
    EXPECT_EQ(Ask({"ExecuteSequence Short"}), done);
    ASSERT_TRUE(WaitIdle()) << Log();
    for (const Disk& d : disks) {
      EXPECT_EQ(Ask({"OpenFile MODIFY \"" + P("data/" + d.Experiment()) + "\""}), std::vector<std::string>{})
          << d.bytes << " bytes\n"
          << Log();
    }
    EXPECT_EQ(Ask({"Shutdown"}), std::vector<std::string>{"Shutdown Done"});
    int status = 0;
    EXPECT_TRUE(programprocess::WaitForEnd(pid, status, 120)) << Log();
    pid = 0;
  }

  // Every disk's experiment holds one series with the sweeps whose samples
  // were whole at the fault, at most the one in flight missing.
  void CheckEach(const std::vector<Disk>& disks) {
    for (const Disk& d : disks) {
      SCOPED_TRACE(std::to_string(d.bytes) + " bytes");
      const std::vector<int32_t> series = SeriesIn(d.Experiment());
      std::printf("%lld bytes: %d sweeps whole in the data file at the fault, series read back:",
                  static_cast<long long>(d.bytes), d.whole);
      for (int32_t n : series) std::printf(" %d", n);
      std::printf("\n");
      ASSERT_EQ(series.size(), 1u);
      EXPECT_GE(series[0], d.whole - 1) << "at most the sweep in flight is missing";
      EXPECT_LE(series[0], d.whole);
    }
    EXPECT_EQ(SeriesIn("room.dat"), std::vector<int32_t>{kShortSweeps});
  }
};

// Disks of 48, 56 and 64 KB in blocks of 4 KB.
TEST_F(DiskFullTest, ASeriesThatFillsTheDiskKeepsEverySweepBeforeIt) {
  WriteSettings();
  if (HasFatalFailure()) return;
  std::vector<Disk> disks = {{48 * 1024}, {56 * 1024}, {64 * 1024}};
  FillEach(disks, 4096);
  if (HasFatalFailure()) return;
  CheckEach(disks);
}

}  // namespace
