// Program windows: creation from window parameters, geometry read back,
// zooming, titles, validation and removal.
#include "ui/windows/ModWindow.h"

#include "tests/ui/windows/TerminalTestSupport.h"

namespace {

using termtest::TerminalFixture;
namespace TT = ToolkitTypes;

class ModWindowTest : public TerminalFixture {};

TEST_F(ModWindowTest, CreateMakesAWindowFromItsParameters) {
  ModWindow::WindowParameters p;
  p.top = 120;
  p.left = 60;
  p.bottom = 320;
  p.right = 460;
  p.fontNumber = 4;
  p.fontSize = 10;
  Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, 8, "Notes", false, true, true);
  ASSERT_NE(gw, nullptr);
  ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(gw);
  ASSERT_NE(w, nullptr);
  // Behind the window that was in front.
  EXPECT_EQ(ToolkitWindows::FrontWindow(), front.window);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(w), TT::Rect{120, 60, 320, 460}));
  EXPECT_EQ(ToolkitWindows::GetWindowKind(w), TT::userKind);
  char title[32];
  ToolkitWindows::GetWTitle(w, title, sizeof title);
  EXPECT_STREQ(title, "Notes");

  Graphics::ProgramWindow* pw = gw->programWindow;
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(std::string(pw->tag, 4), "WIND");
  EXPECT_EQ(pw->root, gw);
  EXPECT_EQ(pw->scaleFactor, 1);
  EXPECT_EQ(ModWindow::GetColors(gw), 32);
  EXPECT_TRUE(pw->zoomable);
  EXPECT_FALSE(pw->zoomed);
  // The root covers the content and carries the parameters' font.
  EXPECT_EQ(gw->left, 0);
  EXPECT_EQ(gw->top, 0);
  EXPECT_EQ(gw->right, 399);
  EXPECT_EQ(gw->bottom, 199);
  EXPECT_EQ(gw->font, 4);
  EXPECT_EQ(gw->fontSize, 10);

  ModWindow::WindowParameters back;
  ModWindow::GetWindowParameters(gw, back);
  EXPECT_EQ(back.top, 120);
  EXPECT_EQ(back.left, 60);
  EXPECT_EQ(back.bottom, 320);
  EXPECT_EQ(back.right, 460);
  EXPECT_EQ(back.fontNumber, 4);
  EXPECT_EQ(back.fontSize, 10);

  ModWindow::BringToFront(gw);
  EXPECT_EQ(ToolkitWindows::FrontWindow(), w);
  ANSIEvents::FoundWindow = w;
  ModWindow::Remove(gw);
  EXPECT_EQ(ANSIEvents::FoundWindow, nullptr);
  EXPECT_EQ(gw, nullptr);
  EXPECT_FALSE(ToolkitWindows::IsValidWindow(w));
  ModWindow::Remove(gw);  // nil is ignored
}

TEST_F(ModWindowTest, DialogWindowsCannotZoomAndHiddenWindowsStayHidden) {
  ModWindow::WindowParameters p{100, 100, 200, 300, 22, 12};
  Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, 2, "Dialog", true, false, false);
  ASSERT_NE(gw, nullptr);
  ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(gw);
  EXPECT_EQ(ToolkitWindows::GetWindowKind(w), TT::dialogKind);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(w));
  EXPECT_FALSE(gw->programWindow->zoomable);
  TT::Rect r;
  ModWindow::DoZoom(gw, r, true);
  EXPECT_FALSE(gw->programWindow->zoomed);
  ModWindow::Remove(gw);
}

TEST_F(ModWindowTest, RectanglesAreKeptOnTheScreenBelowTheMenuBar) {
  struct Case {
    const char* name;
    TT::Rect in, out;
  };
  // The screen is 1024 x 768 with a 20-pixel menu bar; a window also needs
  // 20 pixels for its title bar above the content.
  const Case cases[] = {
      {"inside", {100, 100, 300, 400}, {100, 100, 300, 400}},
      {"under the menu bar", {5, 100, 205, 400}, {40, 100, 205, 400}},
      {"off the right edge", {100, 900, 300, 1200}, {100, 724, 300, 1024}},
      {"off the bottom", {700, 10, 900, 200}, {568, 10, 768, 200}},
      {"larger than the screen", {0, -50, 2000, 3000}, {40, 0, 768, 1024}},
  };
  for (const Case& c : cases) {
    TT::Rect r = c.in;
    ModWindow::ClipToActiveScreen(r);
    EXPECT_TRUE(TT::EqualRect(r, c.out))
        << c.name << ": " << r.top << " " << r.left << " " << r.bottom << " " << r.right;
  }
}

TEST_F(ModWindowTest, ZoomOutAndBackIn) {
  Graphics::GraphicsWindow* gw = front.gw;
  const TT::Rect user = ToolkitWindows::GetWindowContentRect(front.window);
  TT::Rect port;
  ModWindow::DoZoom(gw, port, true);
  EXPECT_TRUE(gw->programWindow->zoomed);
  EXPECT_GT(port.right, 600);
  EXPECT_EQ(gw->right, port.right - 1);  // the root follows the port
  ModWindow::DoZoom(gw, port, true);     // already zoomed: nothing
  EXPECT_TRUE(gw->programWindow->zoomed);
  ModWindow::ZoomIn(gw);
  EXPECT_FALSE(gw->programWindow->zoomed);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), user));
  EXPECT_EQ(gw->right, 599);
}

TEST_F(ModWindowTest, TitleAndValidation) {
  ModWindow::SetTitle(front.gw, "Renamed");
  ModWindow::SetTitle(front.gw, "");  // ignored
  char title[32];
  ToolkitWindows::GetWTitle(front.window, title, sizeof title);
  EXPECT_STREQ(title, "Renamed");

  ToolkitWindows::InvalWindowRect(front.window, TT::Rect{0, 0, 50, 50});
  ModWindow::Validate(front.gw);
  EXPECT_FALSE(Next(front.term).ok);  // no update follows
}

TEST_F(ModWindowTest, NilWindowsAreIgnored) {
  EXPECT_EQ(ModWindow::GetMacWindow(static_cast<Graphics::GraphicsWindow*>(nullptr)), nullptr);
  EXPECT_EQ(ModWindow::GetColors(nullptr), 0);
  ModWindow::WindowParameters p{1, 2, 3, 4, 5, 6};
  ModWindow::GetWindowParameters(nullptr, p);
  EXPECT_EQ(p.top, 1);
  ModWindow::BringToFront(nullptr);
  ModWindow::ZoomOut(nullptr);
  ModWindow::SetTitle(nullptr, "x");
  ModWindow::Validate(nullptr);
}

}  // namespace
