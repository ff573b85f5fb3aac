/*
 * Exercises the host services: the request queue and its handlers, termination signals, home
 * folder, process arguments, program launch, disk space, beeps and pointer warping. The queue
 * tests post requests, take them in order with NextRequest and pass them to Dispatch, which calls
 * the installed handler. The handlers record into gOpened and gQuits, which the tests read back.
 * Queue and handlers outlive a single test, so the fixture resets them around each one.
 */
#include "platform/HostSystem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostClock.h"

namespace {

std::vector<std::string> gOpened;
int gQuits = 0;

int OnQuit() {
  ++gQuits;
  return HostSystem::kNoError;
}

// Answers an error for any count but one, so a two-path request shows that Dispatch returns the
// handler's own result.
int OnOpen(const std::vector<std::string>& paths) {
  gOpened.insert(gOpened.end(), paths.begin(), paths.end());
  return paths.size() == 1 ? HostSystem::kNoError : -43;
}

class RequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSystem::ClearRequests();
    gOpened.clear();
    gQuits = 0;
  }
  void TearDown() override {
    // Handlers left installed would break the check that a dispatch without them goes unhandled.
    HostSystem::InstallQuitHandler(nullptr);
    HostSystem::InstallOpenDocumentsHandler(nullptr);
    HostSystem::ClearRequests();
  }
};

TEST_F(RequestsTest, RequestsArriveInOrderAndGoToTheirHandlers) {
  HostSystem::Request r;
  EXPECT_FALSE(HostSystem::NextRequest(r, 0.0));
  HostSystem::PostOpenDocuments({"/a"});
  HostSystem::PostQuit();
  HostSystem::PostOpenDocuments({"/b", "/c"});

  // Without handlers nothing is handled.
  ASSERT_TRUE(HostSystem::NextRequest(r, 0.0));
  EXPECT_EQ(HostSystem::Dispatch(r), HostSystem::kEventNotHandled);

  HostSystem::InstallQuitHandler(&OnQuit);
  HostSystem::InstallOpenDocumentsHandler(&OnOpen);
  ASSERT_TRUE(HostSystem::NextRequest(r, 0.0));
  EXPECT_EQ(r.kind, HostSystem::RequestKind::Quit);
  EXPECT_EQ(HostSystem::Dispatch(r), 0);
  ASSERT_TRUE(HostSystem::NextRequest(r, 0.0));
  EXPECT_EQ(HostSystem::Dispatch(r), -43);  // the handler's answer comes back
  EXPECT_FALSE(HostSystem::NextRequest(r, 0.0));
  EXPECT_EQ(gQuits, 1);
  // "/a" is absent: it was taken and dispatched before a handler existed, and an unhandled request
  // does not return to the queue.
  EXPECT_EQ(gOpened, (std::vector<std::string>{"/b", "/c"}));
}

TEST_F(RequestsTest, WaitsForARequestFromAnotherThread) {
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    HostSystem::PostQuit();
  });
  HostSystem::Request r;
  const double start = HostClock::ElapsedSeconds();
  EXPECT_TRUE(HostSystem::NextRequest(r, 5.0));
  // The post comes after about 30 ms, so ending well below the 5 s limit shows that the request
  // ended the wait, not the timeout.
  EXPECT_LT(HostClock::ElapsedSeconds() - start, 4.0);
  poster.join();
  EXPECT_FALSE(HostSystem::NextRequest(r, 0.05));  // times out
}

TEST_F(RequestsTest, TerminationSignalBecomesAQuitRequest) {
  struct sigaction old {};
  // A null new action only reads the current one, kept here to be put back.
  sigaction(SIGTERM, nullptr, &old);
  HostSystem::CatchTerminationSignals();
  raise(SIGTERM);
  HostSystem::Request r;
  const bool got = HostSystem::NextRequest(r, 1.0);
  // Restored before the assertion, because a failing ASSERT leaves the test at once and would skip
  // this.
  sigaction(SIGTERM, &old, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(r.kind, HostSystem::RequestKind::Quit);
}

TEST(HostSystemTest, HomeFolderHoldsTheExecutable) {
  std::string folder;
  ASSERT_TRUE(HostSystem::HomeFolder(folder));
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(folder, exe.parent_path().string());
  EXPECT_NE(folder.back(), '/');
}

TEST(HostSystemTest, ProcessArguments) {
  char a0[] = "prog", a1[] = "x";
  char* argv[] = {a0, a1, nullptr};
  HostSystem::SetProcessArguments(2, argv, nullptr);
  EXPECT_EQ(HostSystem::ArgumentCount(), 2);
  EXPECT_STREQ(HostSystem::Argument(1), "x");
  EXPECT_EQ(HostSystem::Argument(2), nullptr);
  EXPECT_EQ(HostSystem::Argument(-1), nullptr);
  EXPECT_NE(HostSystem::Environment(), nullptr);  // the process's own when none was given
  // argv and its strings are locals, so the arguments are reset before they go out of scope.
  HostSystem::SetProcessArguments(0, nullptr, nullptr);
}

TEST(HostSystemTest, LaunchStartsTheProgramWithoutWaiting) {
  const auto folder = std::filesystem::temp_directory_path() / ("launch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto script = folder / "marker.sh";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is launched. $0 is the script's path, which puts the marker beside it.
  std::ofstream(script) << "#!/bin/sh\ntouch \"$0.ran\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(HostSystem::LaunchApplication(script.c_str()));
  const auto marker = folder / "marker.sh.ran";
  // Polls because the launch does not wait for the script; 500 rounds of 10 ms allow about 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(HostSystem::LaunchApplication((folder / "missing").c_str()));
  EXPECT_FALSE(HostSystem::LaunchApplication(folder.c_str()));
  std::filesystem::remove_all(folder);
}

TEST(HostSystemTest, FreeDiskBytes) {
  double bytes = -1;
  EXPECT_TRUE(HostSystem::FreeDiskBytes("/", bytes));
  EXPECT_GT(bytes, 0.0);
  EXPECT_FALSE(HostSystem::FreeDiskBytes("/no/such/place", bytes));
  // Failure overwrites the earlier positive result with 0.
  EXPECT_EQ(bytes, 0.0);
}

int gWarps = 0;
void CountWarp(double, double) { ++gWarps; }

TEST(HostSystemTest, BeepAndWarpHooks) {
  const int64_t before = HostSystem::BeepCount();
  HostSystem::Beep();
  EXPECT_EQ(HostSystem::BeepCount(), before + 1);
  EXPECT_FALSE(HostSystem::WarpPointer(1, 2));
  HostSystem::SetWarpHook(&CountWarp);
  EXPECT_TRUE(HostSystem::WarpPointer(1, 2));
  HostSystem::SetWarpHook(nullptr);
  // Only the call made while the hook was set counts.
  EXPECT_EQ(gWarps, 1);
}

}  // namespace
