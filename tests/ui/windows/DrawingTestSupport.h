// Shared fixture of the drawing-layer tests: a headless screen with one
// toolkit window and its program window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Graphics.h"

// Brings up a headless 800 x 600 screen, initializes Graphics on it and opens one toolkit window
// with a program window attached, so that a test can draw and read the pixels back. SetUp builds
// these layers from the screen upwards and TearDown takes them down in the reverse order. An
// ASSERT that fails in SetUp leaves the pointers it has not reached at nullptr, and the test body
// is not run.
class DrawingTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWhite = 0xFFFFFF;
  static constexpr uint32_t kBlack = 0x000000;

  void SetUp() override {
    ToolkitScreen::ScreenConfig config;
    config.width = 800;
    config.height = 600;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ASSERT_TRUE(Graphics::Initialize());
    NotebookCapture::ClearLines();
    // Content 300 x 200 pixels at (50, 60) on the screen.
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(50, 60, 350, 260), "Drawing", true,
                                           ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    ASSERT_NE(macWindow, nullptr);
    program = Graphics::NewProgramWindow(macWindow, nullptr, 1);
    ASSERT_NE(program, nullptr);
    root = program->root;
  }
  void TearDown() override {
    Graphics::DisposeProgramWindow(program);
    ToolkitWindows::DisposeWindow(macWindow);
    ToolkitScreen::Stop();
  }

  ToolkitDraw::PortRef Port() const { return ToolkitWindows::GetWindowPort(macWindow); }
  // A pixel of the window's port as 0x00RRGGBB.
  uint32_t Px(int h, int v) const {
    return ToolkitDraw::GetPixel32(Port(), static_cast<int16_t>(h), static_cast<int16_t>(v));
  }
  static uint32_t Px(ToolkitDraw::PortRef port, int h, int v) {
    return ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v));
  }
  // Pixels that are not white in the inclusive rectangle.
  static int Inked(ToolkitDraw::PortRef port, int left, int top, int right, int bottom) {
    // The comparison adds 1 for a pixel that is not white and 0 otherwise. Both edges belong to
    // the rectangle: 0, 0, 9, 9 looks at 100 pixels, and a right edge below the left one gives 0.
    int n = 0;
    for (int v = top; v <= bottom; ++v)
      for (int h = left; h <= right; ++h) n += Px(port, h, v) != kWhite;
    return n;
  }
  int Inked(int left, int top, int right, int bottom) const { return Inked(Port(), left, top, right, bottom); }

  static std::filesystem::path TempDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("drawing_test_" + name + "_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process number left behind. A second call with the
    // same name in one process empties the first directory as well.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }

  ToolkitWindows::WindowRef macWindow = nullptr;
  Graphics::ProgramWindow* program = nullptr;
  Graphics::GraphicsWindow* root = nullptr;
};
