// Shared fixture of the toolkit tests: a fresh headless screen per test.
#pragma once

#include "platform/toolkit/ToolkitEvents.h"
#include "tests/platform/toolkit/RealClockBackend.h"
#include "platform/toolkit/ToolkitScreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests place points by this 800 by 600 size; the zoom test, for one, expects a zoomed window
    // to be wider than 700.
    ToolkitScreen::ScreenConfig config;
    config.width = 800;
    config.height = 600;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
  }
  void TearDown() override { ToolkitScreen::Stop(); }

 public:
  // A fresh folder for files the test writes.
  static std::filesystem::path TempDir(const std::string& name) {
    // The process id keeps test programs that run at the same time out of each other's folders.
    // Within one process the same name gives the same folder again, emptied first.
    auto dir = std::filesystem::temp_directory_path() /
               ("toolkit_test_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
};

// Runs a shell command; its standard output, and the exit status in `status`.
inline std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  // The pipe carries standard output alone, so a caller that wants error text in the result adds
  // 2>&1 to the command.
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) {
    status = -1;
    return out;
  }
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int rc = ::pclose(f);
  // A command ended by a signal has no exit code and reports -1, as a failed popen does; an
  // ordinary exit 3 reports 3.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool HaveProgram(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null 2>&1", status);
  return status == 0;
}

// Takes the horizontal value first, while Point stores the vertical one first: Pt(5, 6) has h 5
// and v 6.
inline ToolkitTypes::Point Pt(int h, int v) {
  return ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}
inline ToolkitTypes::Rect R(int left, int top, int right, int bottom) {
  return ToolkitTypes::MakeRect(static_cast<int16_t>(left), static_cast<int16_t>(top),
                                static_cast<int16_t>(right), static_cast<int16_t>(bottom));
}

