// The start-up chain from `main`'s hand-over to the end of the process,
// driven with a test edition in a child process.
#include "ui/windows/Startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Program.h"
#include "ui/windows/RunTime.h"
#include "ui/windows/Shell.h"
#include "base/UserQueue.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"
#include "platform/toolkit/ToolkitScreen.h"

namespace {

// Runs inside a death test's child process, where the parent judges only how the child ends. A
// failed check therefore names its condition on stderr and leaves with code 1, which the parent's
// ExitedWithCode(0) turns into a test failure. The do/while wrapper makes it one statement, so it
// can be the body of a loop without braces.
#define CHILD_CHECK(cond)                                      \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "child check failed: %s\n", #cond); \
      std::_Exit(1);                                           \
    }                                                          \
  } while (0)

// One log for two sources: the program's trace hook and the test's own procedures both append
// here, so their relative order can be compared. It is filled in the child only, so each death
// test starts with it empty.
std::vector<std::string> gSteps;
bool gStartRan = false;
std::string gLineSeen;
std::string gDefaultDirSeen;

void Record(const char *step) { gSteps.emplace_back(step); }

// Three procedures with different names, so that a reversal shows: installed A, B, C, they must be
// logged as C, B, A.
void AfterA() { Record("after A"); }
void AfterB() { Record("after B"); }
void AfterC() { Record("after C"); }

// Called by the chain through MacEnv::StartupProc once the shell and editor are up. It copies what
// it sees into globals, because the checks run after Main has returned, when Buffer::Shutdown is
// already done.
bool TestStart() {
  gStartRan = true;
  Record("start");
  gLineSeen = Strings::ToStd(MacEnv::CommandLine);
  char dirPath[256];
  Buffer::GetSpec(Buffer::GetDefaultDirectory(), dirPath);
  gDefaultDirSeen = Strings::ToStd(dirPath);
  // The && chain stops at the first refused installation, and the start then reports false.
  return UserQueue::InstallAfterProc(&AfterA) && UserQueue::InstallAfterProc(&AfterB) &&
         UserQueue::InstallAfterProc(&AfterC);
}

// Main reaches this through Program::Edition, within the Program::Define step. StartupProc has to
// be set here for the chain to find it later.
void TestEdition() {
  Record("edition");
  Strings::Assign(MacEnv::ShortName, "Testo");
  Strings::Assign(MacEnv::LongName, "Testo");
  MacEnv::StartupProc = &TestStart;
  Program::SetDefaultHeapSizes();
}

void *RefuseMemory(int64_t) { return nullptr; }

// A test edition whose shell buffers cannot be made: "User" is already a
// directory, or the system refuses all memory.
void EditionWithUserTaken() {
  TestEdition();
  Buffer::Create("User", Buffer::OrgDirectory);
}
void EditionWithoutMemory() {
  TestEdition();
  // Exchanged only in the edition step, so the modules ahead of it in the order have started with
  // the usual allocator.
  Buffer::SetSystemAllocator(&RefuseMemory, nullptr);
}

// Takes the arguments by value, since it adds the program path and hands out writable pointers
// into the strings. The trace hook is set before Main, so the very first step is logged too.
int RunMain(std::vector<std::string> args, Program::DefineProc edition) {
  MacEnv::SetTrace(&Record);
  Program::Edition = edition;
  // Must come before the pointers are collected: inserting moves the strings and would leave
  // earlier pointers dangling.
  args.insert(args.begin(), "/opt/test/bin/Testo");
  std::vector<char *> argv;
  for (std::string &s : args) argv.push_back(s.data());
  // The closing null is not counted in argc: two arguments give argc 3 and four pointers.
  argv.push_back(nullptr);
  return RunTime::Main(static_cast<int>(args.size()), argv.data(), nullptr);
}

// The child's part of the order test.
[[noreturn]] void RunWholeChain() {
  const int status = RunMain({"-NOLOGO", "a b.set"}, &TestEdition);
  const std::vector<std::string> expected = {
      "KdrlTypes::InitModule", "UserQueue::InitModule", "Buffer::InitModule", "Graphics::InitModule",
      "IOBase::Initialize", "EncodeUt::InitModule", "RealTime::InitModule", "ModMenus::InitModule",
      "TermIO::InitModule", "LogUtil::InitModule", "Program::Define", "edition", "InstallHandlers",
      "LoadMenuBar", "CheckVersion", "DeliverRequests", "LongMath::InitModule", "ModSound::InitModule",
      "DialogUtils::InitModule", "ScrollBars::InitModule", "Printer::Initialize", "FileSelect::Initialize",
      "Shell::Initialize", "Shell::InitializeVariables", "Shell::InitializeConsole", "Editor::Initialize",
      "Editor::EditShell", "start",
      // Shutdown: the after-procedures, last installed first.
      "UserQueue::ExecuteAfterStack", "after C", "after B", "after A", "ModSound::Off", "Buffer::Shutdown",
      "DisposeLogo", "FileSelect::Shutdown"};
  // Runs to the longer of the two lists, so a missing or an extra step prints as "(none)".
  // Differences are printed here first because the check below ends the child at once.
  for (size_t i = 0; i < std::max(gSteps.size(), expected.size()); ++i) {
    const std::string got = i < gSteps.size() ? gSteps[i] : "(none)";
    const std::string want = i < expected.size() ? expected[i] : "(none)";
    if (got != want) std::fprintf(stderr, "step %zu: got %s, want %s\n", i, got.c_str(), want.c_str());
  }
  CHILD_CHECK(gSteps == expected);
  CHILD_CHECK(status == 0);
  // The program path is left out, and the argument with a blank in it stays one quoted item.
  CHILD_CHECK(gLineSeen == "\"-NOLOGO\", \"a b.set\"");
  CHILD_CHECK(gDefaultDirSeen == "/User");
  CHILD_CHECK(Strings::ToStd(MacEnv::LongName) == "Testo");
  CHILD_CHECK(!MacEnv::Terminated);
  CHILD_CHECK(Alert::Messages().empty());
  for (auto slot : UserQueue::AfterProcsStack) CHILD_CHECK(slot == nullptr);
  std::_Exit(0);
}

TEST(StartupDeathTest, RunsEveryStepInOrderAndExitsWithZero) {
  // The empty pattern matches any stderr output, so the exit code alone decides.
  EXPECT_EXIT(RunWholeChain(), ::testing::ExitedWithCode(0), "");
}

TEST(StartupDeathTest, ShellBuffersThatCannotBeMadeEndStartUpInOrder) {
  const Program::DefineProc editions[] = {&EditionWithUserTaken, &EditionWithoutMemory};
  for (Program::DefineProc edition : editions) {
    // Each pass gets a new child, so the taken name or the refused memory of one edition cannot
    // reach the next.
    EXPECT_EXIT(
        {
          const int status = RunMain({"-NOLOGO"}, edition);
          auto has = [](const char *step) {
            for (const std::string &s : gSteps) {
              if (s == step) return true;
            }
            return false;
          };
          CHILD_CHECK(status == 0);
          CHILD_CHECK(MacEnv::Terminated);
          CHILD_CHECK(!Alert::Messages().empty());
          CHILD_CHECK(Alert::Messages().back() == "Shell buffers could not be created!");
          // No console, no editor, and the program itself is not run ...
          CHILD_CHECK(!has("Shell::InitializeConsole"));
          CHILD_CHECK(!has("Editor::Initialize"));
          CHILD_CHECK(!gStartRan);
          // ... but the end is the normal one.
          CHILD_CHECK(has("Buffer::Shutdown"));
          CHILD_CHECK(gSteps.back() == "FileSelect::Shutdown");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The edition is the ordinary one here; the failure comes from the host started before Main.
// Passing Main's own status to _Exit lets the parent judge it, and the check on Terminated keeps a
// start that succeeded from passing.
TEST(StartupDeathTest, ExitStatusIsZeroAfterAFailedStartUp) {
  EXPECT_EXIT(
      {
        ToolkitScreen::ScreenConfig host;  // a host that gives no menus
        host.menus = false;
        ToolkitScreen::Start(host, ToolkitScreen::Backend::Headless);
        const int status = RunMain({}, &TestEdition);
        CHILD_CHECK(MacEnv::Terminated);
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

#undef CHILD_CHECK
