// The toolkit's behaviour at the desktop's edges: which SDL drivers count as
// a display, growing a window up to the screen's edge, and the smooth
// scaling of the screen into a smaller desktop window.
#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitSdl.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <cairo.h>

namespace TE = ToolkitEvents;
namespace TW = ToolkitWindows;
using namespace ToolkitTypes;

namespace {

TEST(ToolkitDesktopTest, OnlyDesktopDriversCountAsADisplay) {
  EXPECT_TRUE(ToolkitSdl::IsDesktopDriver("x11"));
  EXPECT_TRUE(ToolkitSdl::IsDesktopDriver("wayland"));
  for (const char* name : {"offscreen", "dummy", "evdev", ""}) EXPECT_FALSE(ToolkitSdl::IsDesktopDriver(name)) << name;
  EXPECT_FALSE(ToolkitSdl::IsDesktopDriver(nullptr));
}

// A display variable that names no X server: the toolkit runs headless and
// says why, instead of running on an invisible driver.
TEST(ToolkitDesktopTest, AnUnreachableDisplayFallsBackToHeadless) {
  const int status = [] {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", ":54321", 1);
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("SDL_VIDEODRIVER");
      ToolkitScreen::ScreenConfig config;
      const bool started = ToolkitScreen::Start(config, ToolkitScreen::Backend::Automatic) == 0;
      const bool headless = ToolkitScreen::ActiveBackend() == ToolkitScreen::Backend::Headless;
      const bool said = std::string(ToolkitScreen::FallbackMessage()).find("headless") != std::string::npos;
      std::_Exit(started && headless && said ? 0 : 1);
    }
    int rc = 0;
    ::waitpid(pid, &rc, 0);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }();
  EXPECT_EQ(status, 0);
}

class GrowLimitTest : public ToolkitTest {};

TEST_F(GrowLimitTest, GrowingStopsAtTheScreensEdge) {
  TW::WindowRef w = TW::NewCWindow(R(600, 400, 700, 500), "Grow", true, zoomDocProc, TW::InFront, true, 0);
  ASSERT_NE(w, nullptr);
  const Rect screen = ToolkitScreen::ScreenBounds();
  const Point start = Pt(695, 495);  // in the size box
  TE::PostMouseDown(start);
  TE::PostMouseMove(Pt(2000, 1500));
  TE::PostMouseUp(Pt(2000, 1500));
  EventRecord e{};
  while (e.what != mouseDown && TE::WaitNextEvent(everyEvent, e, 0)) {
  }
  ASSERT_EQ(e.what, mouseDown);
  const int32_t size = TW::GrowWindow(w, e.where, R(32, 32, 32767, 32767));
  ASSERT_NE(size, 0);
  EXPECT_EQ(600 + (size & 0xFFFF), screen.right - 1);
  EXPECT_EQ(400 + (size >> 16), screen.bottom - 1);
  // Shrinking is not limited.
  TE::PostMouseDown(start);
  TE::PostMouseMove(Pt(650, 450));
  TE::PostMouseUp(Pt(650, 450));
  e = EventRecord{};
  while (e.what != mouseDown && TE::WaitNextEvent(everyEvent, e, 0)) {
  }
  EXPECT_EQ(TW::GrowWindow(w, e.where, R(32, 32, 32767, 32767)), (55 << 16) | 55);
  TW::DisposeWindow(w);
}

// An inactive window's size box leaves no trace (no frame beside the
// window's own, no pixel where the hidden scroll bars met); the active
// window's box is framed.
TEST_F(GrowLimitTest, InactiveWindowsShowNoSizeBox) {
  TW::WindowRef back = TW::NewCWindow(R(50, 50, 250, 250), "Back", true, zoomDocProc, TW::InFront, true, 0);
  TW::WindowRef front = TW::NewCWindow(R(400, 50, 600, 250), "Front", true, zoomDocProc, TW::InFront, true, 0);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(front, nullptr);
  for (TW::WindowRef w : {back, front}) {
    TW::DrawGrowIcon(w);
    const Rect b = TW::GetWindowPortBounds(w);
    const bool active = w == TW::FrontWindow();
    const uint32_t corner = ToolkitDraw::GetPixel32(TW::GetWindowPort(w), static_cast<int16_t>(b.right - 16),
                                                    static_cast<int16_t>(b.bottom - 16));
    EXPECT_EQ(corner == 0xFFFFFF, !active) << (active ? "front" : "back");
  }
  TW::DisposeWindow(front);
  TW::DisposeWindow(back);
}

// A pattern of one-pixel black columns every third pixel, scaled to 40 %:
// a nearest-pixel scaling loses whole columns, the smooth one keeps a trace
// of every column.
TEST(ToolkitDesktopTest, SmoothScalingKeepsEveryColumn) {
  const int w = 300, h = 20;
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(screen);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int x = 0; x < w; x += 3) cairo_rectangle(cr, x, 0, 1, h);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_t* small = ToolkitSdl::ScaleScreen(screen, 120, 8, nullptr);
  ASSERT_NE(small, nullptr);
  const unsigned char* data = cairo_image_surface_get_data(small);
  const int stride = cairo_image_surface_get_stride(small);
  // Every output column covers 2.5 input columns, so it holds some of a
  // black column: none stays white, and none turns fully black.
  for (int x = 0; x < 120; ++x) {
    const unsigned char green = data[stride * 4 + 4 * x + 1];
    EXPECT_LT(green, 250) << x;
    EXPECT_GT(green, 5) << x;
  }
  cairo_surface_t* again = ToolkitSdl::ScaleScreen(screen, 120, 8, small);  // reused at the same size
  EXPECT_EQ(again, small);
  cairo_surface_destroy(again);
  cairo_surface_destroy(screen);
}

}  // namespace
