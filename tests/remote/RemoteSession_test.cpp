// The whole program driven by an outside program through the batch folder:
// Torvane runs headless on the simulated rig as a receiver of the batch
// link, and BatchPartner, in this test's process, writes command blocks
// into "Q9Batch.In" and reads the answers from "Q9Batch.Out". After every
// exchange both files' bytes are compared with the blocks computed here.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "sim/batch/BatchPartner.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/shell/ProgramProcessSupport.h"

extern char** environ;

namespace {

using BatchPartner::MakeBlock;

std::string Bytes(const std::string& file, int64_t from, int64_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(from);
  std::string bytes(static_cast<size_t>(count), '\0');
  in.read(bytes.data(), count);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

struct Config {
  const char* name;
  bool polling;
  int32_t connections;
  int32_t target;  // counted from 1
};

class RemoteSessionTest : public FilesTest, public ::testing::WithParamInterface<Config> {
 protected:
  pid_t pid = 0;
  std::string batch;
  std::unique_ptr<BatchPartner::Partner> partner;
  int32_t region = 0;

  void TearDown() override {
    if (pid != 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    FilesTest::TearDown();
  }

  // The acquisition program's settings from their defaults, the test
  // folder the common folder, the batch folder "batch" in it and the
  // experiment `dataFile` (in "data").
  void SessionSettings(const std::string& dataFile) {
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    SetupProcs::InitSettings(false);
    Setup::SettingsRecord& s = Setup::Settings;
    std::filesystem::create_directories(P("batch"));
    std::filesystem::create_directories(P("data"));
    batch = P("batch") + "/";
    Strings::AssignStd(s.CommonPath, dir_ + "/");
    Strings::AssignStd(s.DataFile, P(dataFile));
    Strings::AssignStd(s.BatchCommPath, batch);
  }
  // The settings as the program's settings file "Torvane.set".
  void StoreSettings() {
    Strings::AssignStd(StimBase::SettingsFile, P("Torvane.set"));
    StimBase::State.SetupReadOnly = false;
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    programprocess::WriteKeyFile(dir_);
  }

  void WriteSettings(const Config& c, bool record = false) {
    SessionSettings("data/Remote.dat");
    Setup::SettingsRecord& s = Setup::Settings;
    s.BatchCommKind = 1;
    s.BatchCommPolling = c.polling;
    s.BatchCommAddresses = static_cast<uint8_t>(c.connections - 1);
    s.BatchCommTarget = static_cast<uint8_t>(c.target);
    s.AskForData = false;
    if (record) WriteRecording();
    if (HasFatalFailure()) return;
    StoreSettings();
  }

  // The start-up protocol "Record": a new experiment with one series of
  // three voltage steps on the simulated cell.
  void WriteRecording(const char* slaveReference = nullptr) {
    auto& s = Setup::Settings;
    Strings::AssignStd(s.PgfFile, P("data/Remote.pgf"));
    Strings::AssignStd(s.ProtocolFile, P("data/Remote.pro"));
    Strings::Assign(s.StartProtocol, "Record");
    s.AutoName = true;
    s.UseBundle = true;
    s.HoldOut = 3;
    s.CurrentIn = 6;
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* sequence = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(sequence, nullptr);
    Strings::Assign(sequence->EntryName, "Step");
    sequence->NumberSweeps = 3;
    sequence->SampleInterval = 20e-6;
    sequence->SweepInterval = 0;
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, 1));
    ASSERT_NE(channel, nullptr);
    if (slaveReference != nullptr) {
      // The trace comes from a slave: kept as 32-bit reals.
      Strings::Assign(channel->BuildInstruction, Strings::CStr::Z(slaveReference));
      channel->CompressionMode = static_cast<uint16_t>(channel->CompressionMode | 1u);
    }
    for (int32_t n = 1; n <= Tree::Entries(channel); ++n) {
      auto* segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, n));
      segment->Duration = 0.01;
      segment->Voltage = n == 2 ? 0.005 : 0.0;
    }
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
    programprocess::WriteRecordProtocol(P("data/Remote.pro"), [](const programprocess::AddEvent& add) {
      Strings::Assign(add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    });
  }

  pid_t Start() { return StartWith({"-NOLOGO", "-SIMULATE", P("Torvane.set")}); }
  // display: the X display to show the program on ("": none).
  pid_t StartWith(const std::vector<std::string>& options, const std::string& display = "") {
    return programprocess::Start(options, dir_, P("session.log"), display);
  }

  std::string Log() const { return programprocess::ReadLog(P("session.log")); }

  // Both files' bytes in the connection's region are the blocks of the
  // last exchange: the partner's block and the program's answer.
  void ExpectFiles(int32_t signature, const std::vector<std::string>& lines, int32_t answerSignature,
                   const std::vector<std::string>& answer) {
    const bool multi = partner->Multi();
    const int64_t start = multi ? static_cast<int64_t>(region) * BatchPartner::RegionSize : 0;
    const std::string sent = MakeBlock('+', signature, lines, multi);
    const std::string answered = MakeBlock('+', answerSignature, answer, multi);
    EXPECT_EQ(Bytes(partner->InPath(), start, static_cast<int64_t>(sent.size())), sent);
    EXPECT_EQ(Bytes(partner->OutPath(), start, static_cast<int64_t>(answered.size())), answered);
    if (multi) {
      EXPECT_EQ(std::filesystem::file_size(partner->InPath()),
                static_cast<uintmax_t>(partner->Multi() ? GetParam().connections : 1) * BatchPartner::RegionSize);
      EXPECT_EQ(std::filesystem::file_size(partner->OutPath()),
                static_cast<uintmax_t>(GetParam().connections) * BatchPartner::RegionSize);
    } else {
      EXPECT_EQ(std::filesystem::file_size(partner->InPath()), sent.size());
      EXPECT_EQ(std::filesystem::file_size(partner->OutPath()), answered.size());
    }
  }

  // One exchange; the answer lines.
  std::vector<std::string> Ask(const std::vector<std::string>& lines) {
    std::vector<std::string> answer;
    const int32_t signature = partner->NextSignature(region);
    EXPECT_TRUE(partner->Request(lines, answer, region, 20.0)) << lines.front() << "\n" << Log();
    const int32_t answered = partner->NextSignature(region) - 2;
    ExpectFiles(signature, lines, answered, answer);
    return answer;
  }
  std::string Reply(const std::string& word) { return GetParam().polling ? "Reply_" + word : word; }
  void StartLinked(const std::string& display = "");
  void RunCommands();
};

TEST_P(RemoteSessionTest, APartnerDrivesTheProgramThroughTheBatchFolder) {
  const Config& c = GetParam();
  WriteSettings(c);
  if (HasFatalFailure()) return;
  StartLinked();
  if (HasFatalFailure()) return;
  RunCommands();
}

TEST_P(RemoteSessionTest, TheRecordedSweepIsDescribedAndTheExperimentReopened) {
  const Config& c = GetParam();
  WriteSettings(c, true);
  if (HasFatalFailure()) return;
  StartLinked();
  if (HasFatalFailure()) return;
  // The start-up protocol records while the link already answers.
  std::vector<std::string> answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Idle before the protocol started, or between its sweeps, is not the end:
  // wait for the series' last sweep too.
  do {
    answer = Ask({"Query"});
    if (answer == std::vector<std::string>{"Query_Idle"}) {
      const std::vector<std::string> sweep = Ask({"SweepInfoExt"});
      if (sweep.size() == 1 && sweep[0].find("1_1_3;") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  ASSERT_EQ(answer, std::vector<std::string>{"Query_Idle"}) << Log();
  answer = Ask({"SweepInfo", "SweepInfoExt", "GetParameters DataFile, SweepName"});
  ASSERT_EQ(answer.size(), 3u);
  const std::string info = Reply("SweepInfo ");
  ASSERT_EQ(answer[0].rfind(info, 0), 0u) << answer[0];
  EXPECT_EQ(std::count(answer[0].begin(), answer[0].end(), ','), 4) << answer[0];
  EXPECT_EQ(answer[0].substr(info.size(), 7), "1, 1500") << answer[0];
  const std::string ext = Reply("SweepInfoExt Query_Idle, 1_1_3; 1, 1500, ");
  EXPECT_EQ(answer[1].rfind(ext, 0), 0u) << answer[1];
  EXPECT_EQ(std::count(answer[1].begin(), answer[1].end(), ','), 13) << answer[1];
  const size_t quote = answer[2].find('"');
  ASSERT_NE(quote, std::string::npos) << answer[2];
  const std::string experiment = answer[2].substr(quote + 1, answer[2].find('"', quote + 1) - quote - 1);
  EXPECT_EQ(std::filesystem::path(experiment).parent_path(), std::filesystem::path(P("data"))) << answer[2];
  // Reopened read-only by name: no answer line, the same file open.
  answer = Ask({"OpenFile READ \"" + std::filesystem::path(experiment).filename().string() + "\"",
                "GetParameters DataFile"});
  ASSERT_EQ(answer.size(), 1u) << ::testing::PrintToString(answer);
  EXPECT_EQ(answer[0], Reply("GetParameters \"" + experiment + "\""));
  EXPECT_EQ(Ask({"Shutdown"}), std::vector<std::string>{Reply("Shutdown Done")});
}

// The second command set runs an experiment without the user: sequences
// built, checked and recorded, the recorded series addressed, a marker, a
// pool record written back, the user interface locked and unlocked.
TEST_P(RemoteSessionTest, APartnerRunsAnExperimentWithoutTheUser) {
  const Config& c = GetParam();
  WriteSettings(c, true);
  if (HasFatalFailure()) return;
  StartLinked();
  if (HasFatalFailure()) return;
  // Idle twice, half a second apart: between two events of a protocol the
  // program may be idle for a moment, which a loaded machine stretches.
  auto waitIdle = [&] {
    const std::vector<std::string> idle = {"Query_Idle"};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int32_t seen = 0;
    do {
      seen = Ask({"Query"}) == idle ? seen + 1 : 0;
      if (seen == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(seen == 1 ? 500 : 100));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  };
  ASSERT_TRUE(waitIdle()) << Log();
  using Lines = std::vector<std::string>;
  EXPECT_EQ(Ask({"ListSequences"}), Lines{Reply("ListSequences  \"Step\"")});
  EXPECT_EQ(Ask({"NewSequence Step,Copy1,0,0,2,3,10m,0,10m,5m,10m,0", "ListSequences"}),
            (Lines{Reply("NewSequence  Done"), Reply("ListSequences  \"Step\",\"Copy1\"")}));
  const Lines checked = Ask({"CheckSequence Copy1"});
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_TRUE(checked[0] == Reply("CheckSequence  Passed") || checked[0] == Reply("CheckSequence  Modified"))
      << checked[0];
  EXPECT_EQ(Ask({"ExecuteSequence Copy1"}), Lines{Reply("ExecuteSequence  Done")});
  ASSERT_TRUE(waitIdle()) << Log();
  // The start-up protocol's series and this one.
  EXPECT_EQ(Ask({"GetChildren 1,1,1,1,1", "GetChildren 1,2,1,1,2"}),
            (Lines{Reply("GetChildren  2"), Reply("GetChildren  2")}));
  EXPECT_EQ(Ask({"SetComment 1,2,1,1,2,\"by remote\"", "GetComment 1,2,1,1,2", "GetComment 1,2,1,1,3"}),
            (Lines{Reply("SetComment  Done"), Reply("GetComment  \"by remote\""),
                   "error_range: " + Reply("GetComment  \": \"GetComment \"")}));
  EXPECT_EQ(Ask({"SetMarkerGeneral 0,1,\"drug on\"", "GetMarker 0"}),
            (Lines{Reply("SetMarkerGeneral  Done"), Reply("GetMarker  1")}));
  // A segment of the pool out and back in.
  const Lines block = Ask({"GetSeqBlock 1,1,2,3"});
  ASSERT_EQ(block.size(), 1u);
  const std::string head = Reply("GetSeqBlock  ");
  ASSERT_EQ(block[0].rfind(head, 0), 0u) << block[0];
  EXPECT_EQ(Ask({"SetSeqBlock 1,1,2,3," + block[0].substr(head.size()), "GetSeqBlock 1,1,2,3"}),
            (Lines{Reply("SetSeqBlock  3, Done"), block[0]}));
  // Two locks, one unlock: no answer lines, and the program still answers.
  EXPECT_EQ(Ask({"DisableUserActions", "DisableUserActions", "EnableUserActions", "Query"}), Lines{"Query_Idle"});
  EXPECT_EQ(Ask({"DeleteSequence Copy1", "DeleteSequence Step", "ListSequences"}),
            (Lines{Reply("DeleteSequence  Done"), Reply("DeleteSequence  last_entry"),
                   Reply("ListSequences  \"Step\"")}));
  // The start-up protocol once more: a new experiment (group) with one series.
  EXPECT_EQ(Ask({"ExecuteProtocol Nope", "ExecuteProtocol Record"}),
            (Lines{Reply("ExecuteProtocol  not_found"), Reply("ExecuteProtocol  Done")}));
  Lines series;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    series = Ask({"GetChildren 1,1,1,1,0"});
  } while (series == Lines{Reply("GetChildren  1")} && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(series, Lines{Reply("GetChildren  2")}) << Log();
  EXPECT_EQ(Ask({"GetChildren 2,1,1,1,1"}), Lines{Reply("GetChildren  1")});
  ASSERT_TRUE(waitIdle()) << Log();
  EXPECT_EQ(Ask({"Shutdown"}), Lines{Reply("Shutdown Done")});
}

// A private X server (Xvfb) with the program and another client on it.
class XDisplay {
 public:
  XDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    server_ = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char number[16] = {};
    size_t got = 0;
    while (server_ != 0 && got < sizeof number - 1) {
      const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (std::strchr(number, '\n') != nullptr) break;
    }
    ::close(fds[0]);
    if (got > 0) display_ = ":" + std::string(number, std::strcspn(number, "\n"));
  }
  ~XDisplay() {
    for (pid_t p : {client_, server_}) {
      if (p == 0) continue;
      ::kill(p, SIGTERM);
      ::waitpid(p, nullptr, 0);
    }
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  const std::string& Name() const { return display_; }
  // Another client's window ("xlogo"), mapped on top when it starts.
  bool StartOtherClient() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    client_ = Spawn({"xlogo", "-display", display_, "-geometry", "200x200+0+0"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return client_ != 0;
  }
  // The named top-level windows, the top one first (xwininfo lists the
  // root's children from the top of the stack down).
  std::vector<std::string> Stack() const {
    std::vector<std::string> names;
    FILE* in = ::popen(("xwininfo -display " + display_ + " -root -children 2>/dev/null").c_str(), "r");
    if (in == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) {
      const std::string l = line;
      const size_t open = l.find(" \"");
      if (l.find("0x") == std::string::npos || open == std::string::npos) continue;
      const size_t close = l.find('"', open + 2);
      if (close != std::string::npos) names.push_back(l.substr(open + 2, close - open - 2));
    }
    ::pclose(in);
    return names;
  }

 private:
  static pid_t Spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t p = 0;
    return posix_spawnp(&p, argv[0], actions, nullptr, argv.data(), environ) == 0 ? p : 0;
  }
  pid_t server_ = 0, client_ = 0;
  std::string display_;
};

// "SystemEvent Application ToFront" brings the program's window above the window of
// another client that was mapped after it.
class RemoteDisplayTest : public RemoteSessionTest {};

TEST_P(RemoteDisplayTest, ApplicationToFrontRaisesTheProgramAboveAnotherClient) {
  XDisplay x;
  if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed";
  WriteSettings(GetParam(), true);  // with its pool and protocol files
  if (HasFatalFailure()) return;
  // An amplifier chosen (the simulated start's model 10 Plus): no start-up
  // selection waits for a click on the display.
  Setup::Settings.ActiveAmpl = 2;
  Setup::Settings.SolBaseOn = false;  // no question for a solution base either
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  StartLinked(x.Name());
  if (HasFatalFailure()) return;
  // The program's window is up: a named window that is not the other client's.
  auto programIndex = [](const std::vector<std::string>& stack) {
    for (size_t i = 0; i < stack.size(); ++i)
      if (stack[i] != "xlogo" && stack[i] != "(has no name)") return static_cast<int>(i);
    return -1;
  };
  auto otherIndex = [](const std::vector<std::string>& stack) {
    const auto at = std::find(stack.begin(), stack.end(), std::string("xlogo"));
    return at == stack.end() ? -1 : static_cast<int>(at - stack.begin());
  };
  ASSERT_GE(programIndex(x.Stack()), 0) << ::testing::PrintToString(x.Stack());
  if (!x.StartOtherClient()) GTEST_SKIP() << "xlogo is not installed";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (otherIndex(x.Stack()) < 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> stack = x.Stack();
  ASSERT_GE(otherIndex(stack), 0) << "the other client's window did not come up";
  ASSERT_LT(otherIndex(stack), programIndex(stack)) << "the other client starts on top: " << ::testing::PrintToString(stack);
  EXPECT_EQ(Ask({"SystemEvent Application ToFront"}), std::vector<std::string>{});
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    stack = x.Stack();
    if (programIndex(stack) < otherIndex(stack)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  EXPECT_LT(programIndex(stack), otherIndex(stack)) << ::testing::PrintToString(stack) << Log();
  EXPECT_EQ(Ask({"Shutdown"}), std::vector<std::string>{Reply("Shutdown Done")});
}

void RemoteSessionTest::StartLinked(const std::string& display) {
  const Config& c = GetParam();
  BatchPartner::Options options;
  options.folder = batch;
  options.driving = true;
  options.polling = c.polling;
  options.connections = c.connections;
  partner = std::make_unique<BatchPartner::Partner>(options);
  region = c.target - 1;
  ASSERT_TRUE(partner->Prepare());
  // A block waiting when the program starts is taken as seen.
  ASSERT_TRUE(partner->Send({"SetValue 5 7"}, 40, region));
  pid = display.empty() ? Start() : StartWith({"-NOLOGO", "-SIMULATE", P("Torvane.set")}, display);
  ASSERT_NE(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  BatchPartner::Block started;
  while (std::chrono::steady_clock::now() < deadline) {
    started = partner->Read(region);
    if (started.complete) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(started.complete) << Log();
  EXPECT_EQ(started.signature, 0);
  EXPECT_EQ(started.lines, std::vector<std::string>{"Started"});
  partner->SetNextSignature(region, 42);
}

void RemoteSessionTest::RunCommands() {
  const Config& c = GetParam();
  // Idle, or between two passes of the Amplifier window's test pulse, which
  // runs while nothing is acquired.
  const std::vector<std::string> query = Ask({"Query"});
  EXPECT_TRUE(query == std::vector<std::string>{"Query_Idle"} || query == std::vector<std::string>{"Query_TestDovur"})
      << (query.empty() ? std::string("(no answer)") : query[0]);
  // The echo comes back as a message (polling) or as the answer block,
  // raised by 2 so that it counts as a new block (bidirectional).
  EXPECT_EQ(Ask({"Echo hello, there"}), std::vector<std::string>{"hello, there"});
  EXPECT_EQ(Ask({"SetSleep 50m", "GetTime"}).size(), 1u);
  // Items of the Control window ("N"): a macro line sets the comment, "Get "
  // reads it back; an item that does not exist is a syntax error.
  EXPECT_EQ(Ask({"Set \"N Comment remote\"", "Get N Comment", "GetItemStatus N Store", "Get N Nothing"}),
            (std::vector<std::string>{Reply("Get Comment remote"),
                                      Reply("GetItemStatus Store  = Enabled, Visible, Executable"),
                                      "error_syntax: \"Get \""}));
  auto answer = Ask({"Heartbeat", "GetTime", "ConnectionIdentify"});
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].rfind("Heartbeat ", 0), 0u);
  EXPECT_EQ(answer[1].rfind("Time ", 0), 0u);
  EXPECT_EQ(answer[2].rfind(std::string("ConnectionProperties Receiver, ") + (c.polling ? "Polling" : "Bidirectional") +
                                ", Connections= " + std::to_string(c.connections) +
                                ", Target= " + std::to_string(c.target),
                            0),
            0u)
      << answer[2];
  answer = Ask({"SetValue 5 2.5", "GetParameters Value-5, DataFile", "GetSettings", "SetValue 32 1", "SweepInfo",
                "SweepInfoExt", "ShowWindow Notebook", "SetWindow Notebook 40 10 300 500", "Bogus 1"});
  const std::vector<std::string> expected = {Reply("SetValue  Done"),
                                             Reply("GetParameters  2.50000E+00,\"\""),
                                             "",
                                             "error_range: \"SetValue \"",
                                             Reply("SweepInfo error_file_not_open"),
                                             Reply("SweepInfoExt error_file_not_open"),
                                             Reply("ShowWindow  Done"),
                                             "error_not_found: \"Bogus \""};
  ASSERT_EQ(answer.size(), expected.size()) << ::testing::PrintToString(answer);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i == 2) {
      EXPECT_EQ(answer[i].rfind(Reply("GetSettings  ActiveAmpl="), 0), 0u) << answer[i];
      continue;
    }
    if (i == 1) {
      EXPECT_NE(answer[i].find("2.5"), std::string::npos) << answer[i];
      EXPECT_NE(answer[i].find(",\"\""), std::string::npos) << answer[i];
      continue;
    }
    EXPECT_EQ(answer[i], expected[i]) << i;
  }

  // An over-long line is refused whole, garbage is an unknown command; the
  // lines behind them still run.
  answer = Ask({std::string(20000, 'x'), std::string("\x01\x7f\xa5 junk"), "GetTime"});
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].rfind("error_range: \"xxx", 0), 0u);
  EXPECT_EQ(answer[1], "error_not_found: \"\x01\x7f\xa5 \"");
  EXPECT_EQ(answer[2].rfind("Time ", 0), 0u);

  // Paths outside the configured folders are refused and nothing changes.
  char elsewhereName[] = "/tmp/tvnelsewhereXXXXXX";
  ASSERT_NE(::mkdtemp(elsewhereName), nullptr);
  const std::string elsewhere = elsewhereName;
  auto listing = [&]() {
    std::vector<std::string> names;
    for (const std::string& root : {dir_, elsewhere})
      for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().string().find("/batch") == std::string::npos && e.path().filename() != "session.log")
          names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listing();
  answer = Ask({"OpenFile NEW \"" + P("data") + "/../../" + elsewhere.substr(5) + "/x.dat\"",
                "OpenFile READ \"/etc/passwd\"", "Export OVERWRITE \"" + elsewhere + "/out.asc\""});
  EXPECT_EQ(answer, (std::vector<std::string>{"error_open_denied", "error_open_denied",
                                              Reply("Export error: the file lies outside the configured folders")}));
  EXPECT_EQ(listing(), before);
  std::filesystem::remove_all(elsewhere);

  // A block still being written is not read; its '+' makes it count.
  const int32_t stuck = partner->NextSignature(region);
  ASSERT_TRUE(partner->WriteRaw(MakeBlock('-', stuck, {"GetTime"}, partner->Multi()), region));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_NE(partner->Read(region).signature, stuck);
  // A bad header executes nothing.
  ASSERT_TRUE(partner->WriteRaw(std::string("+") + "0000004x\nShutdown\n", region));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_NE(partner->Read(region).signature, stuck);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "still running";

  answer = Ask({"Shutdown", "GetTime"});
  EXPECT_EQ(answer, std::vector<std::string>{Reply("Shutdown Done")});
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended) << Log();
  if (ended) pid = 0;
}

// This program as the sender: its start-up protocol records a sequence
// whose channel reads "SLAVE2=3" while BatchPartner, in this process, plays
// the slave on connection 2 and serves its trace 3 from a data-file fixture.
class RemoteSenderTest : public RemoteSessionTest {};

TEST_P(RemoteSenderTest, TheSlavesTraceIsRecordedInTheSweeps) {
  const bool little = GetParam().target == 1;
  SessionSettings("data/Sender.dat");
  Setup::SettingsRecord& s = Setup::Settings;
  s.BatchCommKind = 2;
  s.BatchCommPolling = true;
  s.BatchCommAddresses = 1;
  s.AskForData = false;
  WriteRecording("SLAVE2=3");
  if (HasFatalFailure()) return;
  StoreSettings();
  if (HasFatalFailure()) return;

  BatchPartner::Options options;
  options.folder = batch;
  options.driving = false;
  options.polling = true;
  options.connections = 2;
  BatchPartner::Partner slave(options);
  ASSERT_TRUE(slave.Prepare());
  slave.fixture.dataFile = P("slave.dat");
  slave.fixture.littleEndian = little;
  slave.fixture.traces = {BatchPartner::SlaveTrace{3, {}, 20e-6, 1.0, 512}};
  for (int i = 0; i < 1500; ++i) slave.fixture.traces[0].samples.push_back(static_cast<float>(i % 97) * 1e-12f);
  ASSERT_TRUE(slave.fixture.Write());

  std::vector<std::string> args = {"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set")};
  pid = StartWith(args);
  ASSERT_NE(pid, 0);
  int status = 0;
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    slave.Serve(1);
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ended) << Log();
  pid = 0;
  EXPECT_EQ(Log().find("Communication error"), std::string::npos) << Log();

  std::string experiment;
  for (const auto& e : std::filesystem::directory_iterator(P("data")))
    if (e.path().extension() == ".dat") experiment = e.path().string();
  ASSERT_FALSE(experiment.empty()) << Log();
  Strings::AssignStd(Setup::Settings.DataFile, experiment);
  StimBase::State.MaxSamplePoints = 1 << 20;
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true));
  const std::string bytes = Bytes(experiment, 0, static_cast<int64_t>(std::filesystem::file_size(experiment)));
  int32_t sweeps = 0;
  for (void* node = Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 3); node != nullptr && Tree::GetLevel(node) == 3;
       node = Tree::NextSister(node)) {
    ++sweeps;
    const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(node, 1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->DataFormat, 2);
    ASSERT_EQ(trace->DataPoints, 1500);
    for (int32_t i = 0; i < trace->DataPoints; ++i) {
      uint32_t u = 0;
      std::memcpy(&u, bytes.data() + trace->DataOffset + 4 * i, 4);
      if ((trace->DataKind & 1) == 0) u = __builtin_bswap32(u);
      float v = 0;
      std::memcpy(&v, &u, 4);
      ASSERT_EQ(v, slave.fixture.traces[0].samples[static_cast<size_t>(i)]) << "sweep " << sweeps << " sample " << i;
    }
  }
  EXPECT_EQ(sweeps, 3);
  FileIO::CloseFiles(false);
}

// target 1: the slave's file in little-endian order, 2: big-endian.
INSTANTIATE_TEST_SUITE_P(Slaves, RemoteSenderTest,
                         ::testing::Values(Config{"LittleEndian", true, 2, 1}, Config{"BigEndian", true, 2, 2}),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Display, RemoteDisplayTest, ::testing::Values(Config{"Bidirectional", false, 1, 1}),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Links, RemoteSessionTest,
                         ::testing::Values(Config{"Bidirectional", false, 1, 1}, Config{"PollingFour", true, 4, 3}),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
