// The program run as a child process, for the tests that drive the whole
// program end to end: its start protocol "Record" written for it, started
// in a folder of the test's, without a display unless one is named, its
// standard error kept in a log file; waited for with a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Strings.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/Tree.h"

extern char** environ;

namespace programprocess {

using AddEvent = std::function<ProtBase::EventRecord*(uint8_t kind)>;

// Makes `sequence` (the default pool's three-segment sequence) a voltage
// step: `sweeps` sweeps back to back at `interval`, segments of `segment`
// seconds, the middle one at `step` volts.
inline void MakeStepSequence(Stim::StimulationRecord* sequence, int32_t sweeps, double interval, double segment,
                             double step) {
  ASSERT_NE(sequence, nullptr);
  sequence->NumberSweeps = sweeps;
  sequence->SampleInterval = interval;
  sequence->SweepInterval = 0;
  auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, 1));
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(Tree::Entries(channel), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    auto* segment3 = static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, n));
    segment3->Duration = segment;
    segment3->Voltage = n == 2 ? step : 0.0;
  }
}

// A private X server (Xvfb) for the runs that need a display, with the
// display's name (":N"); none when Xvfb is not installed.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char number[16] = {};
    size_t got = 0;
    while (pid_ != 0 && got < sizeof number - 1) {
      const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (std::strchr(number, '\n') != nullptr) break;
    }
    ::close(fds[0]);
    if (got > 0) display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    if (display_.size() < 2) {
      display_.clear();
      Stop();
    }
  }
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  void Stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  bool Running() const { return pid_ != 0; }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};


// The protocol file `file` with the protocol "Record": a File event that
// stores into a new experiment (automatically named with no experiment
// open), group "Cell 1", then the events `more` adds.
inline void WriteRecordProtocol(const std::string& file, const std::function<void(const AddEvent&)>& more) {
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ASSERT_NE(tree, nullptr);
  auto* root = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  root->Version = ProtTree::VersionNumber;
  auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, root));
  Strings::Assign(protocol->Name, "Record");
  const AddEvent add = [&](uint8_t kind) {
    auto* event = static_cast<ProtBase::EventRecord*>(Tree::Create(tree, protocol));
    event->Kind = kind;
    ProtASCII::EventToString(*event);
    return event;
  };
  ProtBase::FileParams& f = add(ProtBase::File)->Params.File;
  f.FileStore = 1;
  Strings::Assign(f.FileName, "Cell 1");
  f.FileNewExperiment = true;
  more(add);
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(file), root));
  Tree::Shutdown(tree);
}

// An empty shortcut-key file in the program's folder, as an installed
// program has one: without it the start reports the missing file in an
// alert, which waits on a display.
inline void WriteKeyFile(const std::string& folder) {
  std::ofstream(folder + "/Torvane.key") << "MACRO-FILE 900\n";
}

// Starts the program (TORVANE_PROGRAM, or another edition's `program`) with
// `options` in `folder`, its standard error into the file `log`, its
// standard output dropped. Without
// `display` it runs without a display, else on that X display (":1"). The
// process id, or 0 when it could not start.
inline pid_t Start(const std::vector<std::string>& options, const std::string& folder, const std::string& log,
                   const std::string& display = "", const std::string& program = TORVANE_PROGRAM) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.emplace_back(*e);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Waits for the process to end; FALSE when it did not end by itself within
// `seconds` (it is then killed).
inline bool WaitForEnd(pid_t pid, int& status, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

// The text of the log file `log`.
inline std::string ReadLog(const std::string& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace programprocess
