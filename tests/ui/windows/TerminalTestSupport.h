// Shared fixture of the event-source and terminal tests: a fresh headless
// screen, the buffer heap, the drawing layer and one front program window
// with its terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ScrollBars.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace termtest {

// Holds the result of one NextEvent call. The byte outputs are widened to int, so a failed
// comparison prints them as numbers instead of raw characters.
struct Event {
  bool ok = false;
  int key = 0;
  int ch = 0;
  int mods = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.ok << ", " << e.key << ", " << e.ch << ", " << e.mods << "}";
}
inline bool operator==(const Event& a, const Event& b) {
  return a.ok == b.ok && a.key == b.key && a.ch == b.ch && a.mods == b.mods;
}

// Plain pointers without ownership: copies name the same window and terminal, and TearDown
// releases them through the windows list.
struct Win {
  Graphics::GraphicsWindow* gw = nullptr;
  ANSITerm::Terminal* term = nullptr;
  ToolkitWindows::WindowRef window = nullptr;
};

class TerminalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    // A failed ASSERT leaves SetUp at once. The test body is then skipped, but TearDown still
    // runs, with windows possibly empty.
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Buffer::InitModule();
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    ASSERT_TRUE(ANSITerm::Initialize());
    HostSystem::ClearRequests();
    MacEnv::gInBackground = false;
    MacEnv::Terminated = false;
    front = MakeWindow(100, 100, 300, 700, false);
    // Uses up the events pending after the window's creation, so that a test's first read doesn't
    // return them.
    Drain(front);
  }

  void TearDown() override {
    for (Win& w : windows) {
      // The terminal was created on this window, so it is closed while the window still exists.
      ANSITerm::Close(w.term);
      ModWindow::Remove(w.gw);
    }
    windows.clear();
    ToolkitScreen::Stop();
    Buffer::Shutdown();
    HostSystem::ClearRequests();
    MacEnv::gInBackground = false;
  }

  // A visible program window in front of the others, with its terminal.
  Win MakeWindow(int top, int left, int bottom, int right, bool scrollBars) {
    ModWindow::WindowParameters p;
    p.top = static_cast<int16_t>(top);
    p.left = static_cast<int16_t>(left);
    p.bottom = static_cast<int16_t>(bottom);
    p.right = static_cast<int16_t>(right);
    p.fontNumber = 22;
    p.fontSize = 12;
    Win w;
    w.gw = ModWindow::Create(0, p, 8, "Window", true, true, true);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the code runs on with the null pointer.
    EXPECT_NE(w.gw, nullptr);
    w.term = ANSITerm::Create(scrollBars, w.gw);
    EXPECT_NE(w.term, nullptr);
    if (scrollBars) ScrollBars::Create(w.term);
    w.window = ModWindow::GetMacWindow(w.gw);
    ToolkitWindows::SetWRefCon(w.window, reinterpret_cast<intptr_t>(w.term));
    // Registers the window for TearDown; front is in this list too.
    windows.push_back(w);
    return w;
  }

  // Reads one event for the terminal.
  static Event Next(ANSITerm::Terminal* term) {
    Event e;
    uint8_t k = 0, c = 0, m = 0;
    e.ok = ANSITerm::NextEvent(term, k, c, m);
    e.key = k;
    e.ch = c;
    e.mods = m;
    return e;
  }

  // Reads until a few passes find nothing; answers the events returned.
  static std::vector<Event> Drain(const Win& w) {
    std::vector<Event> seen;
    // An event resets the count, so only three empty reads in a row end the loop. Event, none,
    // none, event, none, none, none takes seven reads and returns two events.
    for (int idle = 0; idle < 3;) {
      Event e = Next(w.term);
      if (e.ok) {
        seen.push_back(e);
        idle = 0;
      } else {
        ++idle;
      }
    }
    return seen;
  }

  // Global point of the middle of a cell (0-based row and column).
  static ToolkitTypes::Point CellPoint(const Win& w, int row, int column) {
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(w.window);
    ToolkitTypes::Point p;
    // Half a line height moves the point from the cell's top edge to its middle. With content.top
    // 100, term->top 4, lineHeight 12 and row 2: 100 + 4 + 24 + 6 = 134.
    p.v = static_cast<int16_t>(content.top + w.term->top + row * w.term->lineHeight + w.term->lineHeight / 2);
    p.h = static_cast<int16_t>(content.left + w.term->left + column * w.term->charWidth + w.term->charWidth / 2);
    return p;
  }

  // Takes h before v, the reverse of the order in which CellPoint fills its point.
  static uint32_t Pixel(const Win& w, int h, int v) {
    return ToolkitDraw::GetPixel32(ToolkitWindows::GetWindowPort(w.window), static_cast<int16_t>(h),
                                   static_cast<int16_t>(v));
  }

  std::vector<Win> windows;
  Win front;
};

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kBlack = 0x000000;

}  // namespace termtest
