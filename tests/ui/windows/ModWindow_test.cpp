// Program windows: creation from window parameters, geometry read back,
// zooming, titles, validation and removal.
#include "ui/windows/ModWindow.h"

#include <string>
#include <vector>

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

TEST_F(ModWindowTest, CreateOrdersTheRectangleAndRefusesAnEmptyTitle) {
  ModWindow::WindowParameters p{300, 400, 100, 100, 22, 12};  // top below bottom, left right of right
  EXPECT_EQ(ModWindow::Create(0, p, 8, "", true, false, true), nullptr);
  Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, 4, "Reversed", true, false, false);
  ASSERT_NE(gw, nullptr);
  ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(gw);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(w), TT::Rect{100, 100, 300, 400}));
  EXPECT_EQ(p.top, 100);  // the actual rectangle comes back
  EXPECT_EQ(p.right, 400);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(w));
  EXPECT_EQ(ModWindow::DataOf(gw)->procId, 4);
  // Until an owner takes it, the reference value names the window record.
  EXPECT_EQ(ToolkitWindows::GetWRefCon(w), reinterpret_cast<intptr_t>(gw->programWindow));
  ModWindow::Remove(gw);
}

TEST_F(ModWindowTest, SetWindowParametersMovesSizesAndReportsTheActualRectangle) {
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(front.gw, p);
  const ModWindow::WindowParameters before = p;
  ModWindow::SetWindowParameters(front.gw, p);  // the same values: nothing moves
  EXPECT_EQ(p.top, before.top);
  EXPECT_EQ(p.right, before.right);

  ModWindow::WindowParameters q{400, 50, 200, 350, 4, 9};  // top below bottom
  ModWindow::SetWindowParameters(front.gw, q);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), TT::Rect{200, 50, 400, 350}));
  EXPECT_EQ(q.top, 200);
  EXPECT_EQ(q.bottom, 400);
  EXPECT_EQ(front.gw->right, 299);  // the root follows the new size
  EXPECT_EQ(front.gw->fontSize, 9);
  ModWindow::WindowParameters back;
  ModWindow::GetWindowParameters(front.gw, back);
  EXPECT_EQ(back.fontNumber, 4);
  EXPECT_EQ(back.fontSize, 9);
}

// A stored place applied to a window that exists (settings made for
// another screen): the window moves, keeping its size, until its title bar
// lies on the screen below the menu bar.
TEST_F(ModWindowTest, AStoredPlaceNeverPutsTheTitleBarOffTheScreen) {
  struct Case {
    const char* name;
    ModWindow::WindowParameters in;
    int32_t kind;
  };
  const Case cases[] = {
      {"content at the top edge", {10, 100, 210, 400, 0, 12}, 8},
      {"title bar under the menu bar", {25, 300, 225, 600, 0, 12}, 4},
      {"above the screen", {-300, 50, -100, 350, 0, 12}, 8},
      {"beyond the right edge", {200, 1100, 400, 1400, 0, 12}, 8},
      {"dialog frame at the top", {2, 10, 100, 100, 0, 12}, ModWindow::kDialogFrame},
  };
  const TT::Rect screen = ToolkitScreen::ScreenBounds();
  for (const Case& c : cases) {
    ModWindow::WindowParameters p{200, 200, 400, 500, 0, 12};
    Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, c.kind, "Placed", true, true, true);
    ASSERT_NE(gw, nullptr) << c.name;
    ModWindow::WindowParameters q = c.in;
    ModWindow::SetWindowParameters(gw, q);
    ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(gw);
    const TT::Rect frame = ToolkitWindows::GetWindowStructureRect(w);
    const TT::Rect content = ToolkitWindows::GetWindowContentRect(w);
    EXPECT_GE(frame.top, ToolkitScreen::MenuBarHeight()) << c.name;
    EXPECT_GE(frame.left, screen.left) << c.name;
    EXPECT_LE(frame.right, screen.right) << c.name;
    EXPECT_EQ(content.right - content.left, c.in.right - c.in.left) << c.name;
    EXPECT_EQ(content.bottom - content.top, c.in.bottom - c.in.top) << c.name;
    // The parameters report where the window is.
    EXPECT_EQ(q.top, content.top) << c.name;
    EXPECT_EQ(q.left, content.left) << c.name;
    ModWindow::Remove(gw);
  }
}

TEST_F(ModWindowTest, ParametersAreKeptOnTheScreenBelowTheMenuBar) {
  struct Case {
    const char* name;
    ModWindow::WindowParameters in, out;
  };
  // Screen 1024 x 768; the usable edges are one pixel in: right 1023, bottom 767.
  const int16_t bar = static_cast<int16_t>(ModWindow::MenuBarHeight());
  const Case cases[] = {
      {"inside", {100, 100, 300, 400, 0, 12}, {100, 100, 300, 400, 0, 12}},
      {"under the menu bar", {0, 100, 205, 400, 0, 12}, {static_cast<int16_t>(bar + 3), 100, 205, 400, 0, 12}},
      {"too narrow", {100, 100, 300, 105, 0, 12}, {100, 100, 300, 120, 0, 12}},
      {"huge font", {100, 100, 300, 400, 0, 72}, {100, 100, 300, 400, 0, 48}},
      {"tiny font", {100, 100, 300, 400, 0, 2}, {100, 100, 300, 400, 0, 6}},
      {"beyond every edge", {-50, -50, 2000, 3000, 0, 12}, {static_cast<int16_t>(bar + 3), 1, 767, 1023, 0, 12}},
      {"left of the right edge", {100, 1020, 300, 1100, 0, 12}, {100, 1003, 300, 1023, 0, 12}},
      {"below the bottom", {900, 10, 950, 200, 0, 12}, {757, 10, 767, 200, 0, 12}},
  };
  for (const Case& c : cases) {
    ModWindow::WindowParameters p = c.in;
    ModWindow::ClipToMainScreen(p);
    EXPECT_EQ(p.top, c.out.top) << c.name;
    EXPECT_EQ(p.left, c.out.left) << c.name;
    EXPECT_EQ(p.bottom, c.out.bottom) << c.name;
    EXPECT_EQ(p.right, c.out.right) << c.name;
    EXPECT_EQ(p.fontSize, c.out.fontSize) << c.name;
  }
}

TEST_F(ModWindowTest, NewWindowsAreMadeWithTheirTitleBarBelowTheMenuBarAndOnScreen) {
  // Screen 1024 x 768: each window is moved, never resized, until its frame
  // (title bar included) lies on the screen below the menu bar.
  struct Case {
    const char* name;
    ModWindow::WindowParameters in;
    int32_t kind;
    bool moved;
  };
  const Case cases[] = {
      {"inside", {100, 100, 300, 400, 0, 12}, 8, false},
      {"title under the menu bar", {22, 100, 200, 400, 0, 12}, 8, true},
      {"off the right edge", {100, 900, 300, 1200, 0, 12}, 8, true},
      {"below the bottom", {700, 10, 900, 200, 0, 12}, 4, true},
      {"dialog frame at the top", {10, 10, 100, 100, 0, 12}, ModWindow::kDialogFrame, true},
  };
  const TT::Rect screen = ToolkitScreen::ScreenBounds();
  for (const Case& c : cases) {
    ModWindow::WindowParameters p = c.in;
    Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, c.kind, "Placed", true, true, true);
    ASSERT_NE(gw, nullptr) << c.name;
    ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(gw);
    const TT::Rect frame = ToolkitWindows::GetWindowStructureRect(w);
    const TT::Rect content = ToolkitWindows::GetWindowContentRect(w);
    EXPECT_GE(frame.top, ToolkitScreen::MenuBarHeight()) << c.name;
    EXPECT_GE(frame.left, screen.left) << c.name;
    EXPECT_LE(frame.right, screen.right) << c.name;
    EXPECT_LE(frame.bottom, screen.bottom) << c.name;
    EXPECT_EQ(content.right - content.left, c.in.right - c.in.left) << c.name;
    EXPECT_EQ(content.bottom - content.top, c.in.bottom - c.in.top) << c.name;
    EXPECT_EQ(content.top != c.in.top || content.left != c.in.left, c.moved) << c.name;
    ModWindow::Remove(gw);
  }
}

// A window shown after the others (the start's "Get File") whose own place
// lies on them goes to the nearest free place beside or below one of them,
// the others staying where they are; already free, or with no free place on
// the screen, it stays.
TEST_F(ModWindowTest, AWindowShownLastGoesWhereItCoversNoOther) {
  ToolkitWindows::HideWindow(front.window);
  const int16_t t = static_cast<int16_t>(ToolkitScreen::MenuBarHeight() + 20);  // content top below a title bar
  struct Case {
    const char* name;
    std::vector<TT::Rect> shown;  // content rectangles
    TT::Rect last;                // the content of the window shown last
    bool moved;
  };
  const Case cases[] = {
      // The first start's places of the Amplifier window, the
      // Oscilloscope, the Notebook and the Control window; the last window
      // at (40, 40) lies on the Amplifier window and the Oscilloscope.
      {"first start",
       {{t, 0, static_cast<int16_t>(t + 395), 212},
        {t, 213, static_cast<int16_t>(t + 307), 638},
        {static_cast<int16_t>(t + 330), 213, static_cast<int16_t>(t + 422), 638},
        {static_cast<int16_t>(t + 445), 0, static_cast<int16_t>(t + 543), 638}},
       {40, 40, 222, 286},
       true},
      {"already free", {{t, 0, static_cast<int16_t>(t + 300), 300}}, {t, 400, static_cast<int16_t>(t + 182), 646}, false},
      {"no room", {{t, 1, 740, 1023}}, {100, 100, 282, 346}, false},
  };
  for (const Case& c : cases) {
    std::vector<Graphics::GraphicsWindow*> made;
    for (const TT::Rect& r : c.shown) {
      ModWindow::WindowParameters p{r.top, r.left, r.bottom, r.right, 0, 12};
      made.push_back(ModWindow::Create(0, p, 8, "Shown", true, true, true));
      ASSERT_NE(made.back(), nullptr) << c.name;
    }
    std::vector<TT::Rect> before;
    for (Graphics::GraphicsWindow* gw : made) {
      before.push_back(ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(gw)));
    }
    ModWindow::WindowParameters p{c.last.top, c.last.left, c.last.bottom, c.last.right, 0, 12};
    Graphics::GraphicsWindow* last = ModWindow::Create(0, p, 8, "Get File", false, true, true);
    ASSERT_NE(last, nullptr) << c.name;
    ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(last);
    const TT::Rect was = ToolkitWindows::GetWindowContentRect(w);
    EXPECT_EQ(ModWindow::PlaceClear(w), c.moved) << c.name;
    ToolkitWindows::ShowWindow(w);
    const TT::Rect frame = ToolkitWindows::GetWindowStructureRect(w);
    const TT::Rect content = ToolkitWindows::GetWindowContentRect(w);
    EXPECT_EQ(content.right - content.left, was.right - was.left) << c.name;
    EXPECT_EQ(content.bottom - content.top, was.bottom - was.top) << c.name;
    if (!c.moved) {
      EXPECT_TRUE(TT::EqualRect(content, was)) << c.name;
    }
    const TT::Rect screen = ToolkitScreen::ScreenBounds();
    EXPECT_GE(frame.top, ToolkitScreen::MenuBarHeight()) << c.name;
    EXPECT_LE(frame.bottom, screen.bottom) << c.name;
    EXPECT_GE(frame.left, screen.left) << c.name;
    EXPECT_LE(frame.right, screen.right) << c.name;
    for (size_t i = 0; i < made.size(); ++i) {
      ToolkitWindows::WindowRef other = ModWindow::GetMacWindow(made[i]);
      EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(other), before[i])) << c.name << " " << i;
      TT::Rect common;
      // Frames may share their border lines, no more.
      const TT::Rect inner{static_cast<int16_t>(frame.top + 4), static_cast<int16_t>(frame.left + 4),
                           static_cast<int16_t>(frame.bottom - 4), static_cast<int16_t>(frame.right - 4)};
      if (c.moved) {
        EXPECT_FALSE(TT::SectRect(inner, ToolkitWindows::GetWindowStructureRect(other), common)) << c.name << " " << i;
      }
    }
    ModWindow::Remove(last);
    for (Graphics::GraphicsWindow* gw : made) ModWindow::Remove(gw);
  }
}

// Windows placed from stored settings made for a smaller Amplifier window:
// the Oscilloscope lay on the Amplifier window's title bar, the Control
// window on its lower part and the Amplifier window on the Notebook.
TEST_F(ModWindowTest, SeparatedWindowsLieApartOnScreenWithTheirTitleBarsFree) {
  ToolkitWindows::HideWindow(front.window);
  struct Placement {
    const char* name;
    TT::Rect content;
  };
  struct Case {
    const char* name;
    std::vector<Placement> windows;  // made in this order, each in front
    int32_t moved;
  };
  const Case cases[] = {
      {"stored session places",
       {{"Notebook", {370, 213, 462, 638}},
        {"Oscilloscope", {40, 213, 347, 638}},
        {"Amplifier", {40, 1, 542, 375}},
        {"Control", {487, 1, 565, 639}}},
       3},
      {"already apart", {{"A", {40, 10, 200, 300}}, {"B", {40, 320, 200, 600}}, {"C", {240, 10, 400, 600}}}, 0},
      // Frames sharing their border lines hide nothing.
      {"edge to edge", {{"Left", {40, 1, 400, 212}}, {"Right", {40, 213, 347, 638}}}, 0},
      // Two windows as wide as the screen: no free place beside or below,
      // so the second stays where it is rather than leave the screen.
      {"no room", {{"Wide 1", {40, 10, 700, 1010}}, {"Wide 2", {60, 10, 720, 1010}}}, 0},
  };
  const TT::Rect screen = ToolkitScreen::ScreenBounds();
  for (const Case& c : cases) {
    std::vector<Graphics::GraphicsWindow*> made;
    for (const Placement& w : c.windows) {
      ModWindow::WindowParameters p{w.content.top, w.content.left, w.content.bottom, w.content.right, 0, 12};
      made.push_back(ModWindow::Create(0, p, 8, Strings::CStr::Z(w.name), true, true, true));
      ASSERT_NE(made.back(), nullptr) << c.name;
    }
    std::vector<TT::Rect> before;
    for (Graphics::GraphicsWindow* gw : made) {
      before.push_back(ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(gw)));
    }
    EXPECT_EQ(ModWindow::SeparateWindows(), c.moved) << c.name;
    std::vector<TT::Rect> frames, titles;
    for (size_t i = 0; i < made.size(); ++i) {
      ToolkitWindows::WindowRef w = ModWindow::GetMacWindow(made[i]);
      const TT::Rect frame = ToolkitWindows::GetWindowStructureRect(w);
      const TT::Rect content = ToolkitWindows::GetWindowContentRect(w);
      frames.push_back(frame);
      // The title bar within its border lines (a neighbour edge to edge
      // shares those).
      titles.push_back(TT::Rect{frame.top, static_cast<int16_t>(frame.left + 2), content.top,
                                static_cast<int16_t>(frame.right - 2)});
      // Moved, never resized; on screen below the menu bar.
      EXPECT_EQ(content.right - content.left, before[i].right - before[i].left) << c.name << " " << i;
      EXPECT_EQ(content.bottom - content.top, before[i].bottom - before[i].top) << c.name << " " << i;
      EXPECT_GE(frame.top, ToolkitScreen::MenuBarHeight()) << c.name << " " << i;
      EXPECT_GE(frame.left, screen.left) << c.name << " " << i;
      EXPECT_LE(frame.right, screen.right) << c.name << " " << i;
    }
    for (size_t i = 0; i < made.size(); ++i) {
      for (size_t j = 0; j < made.size(); ++j) {
        if (i == j) continue;
        TT::Rect common;
        // No window covers another's title bar; where there was room none
        // covers another at all.
        if (c.moved == 0 && std::string(c.name) == "no room") continue;
        EXPECT_FALSE(TT::SectRect(frames[i], titles[j], common)) << c.name << ": " << i << " on the title of " << j;
        if (c.moved > 0 && j > i) {
          EXPECT_FALSE(TT::SectRect(frames[i], frames[j], common)) << c.name << ": " << i << " on " << j;
        }
      }
    }
    if (std::string(c.name) == "stored session places") {
      // The largest window keeps its place; the Oscilloscope goes beside it,
      // the Control window below it.
      EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(made[2])), before[2]));
      const TT::Rect osci = ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(made[1]));
      EXPECT_GT(osci.left, before[2].right);
      EXPECT_EQ(osci.top, before[1].top);
      const TT::Rect control = ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(made[3]));
      EXPECT_EQ(control.left, before[3].left);
      EXPECT_GT(control.top, before[2].bottom);
    }
    for (Graphics::GraphicsWindow* gw : made) ModWindow::Remove(gw);
  }
  // The start-up logo, a bare toolkit window in front of a program window,
  // moves nothing.
  ModWindow::WindowParameters p{100, 100, 300, 400, 0, 12};
  Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, 8, "Under the logo", false, true, true);
  ToolkitWindows::WindowRef logo = ToolkitWindows::NewCWindow(TT::Rect{80, 80, 400, 600}, "", true, TT::dBoxProc,
                                                              ToolkitWindows::InFront, false, 0);
  EXPECT_EQ(ModWindow::SeparateWindows(), 0);
  ToolkitWindows::DisposeWindow(logo);
  ModWindow::Remove(gw);
}

TEST_F(ModWindowTest, ZoomOutAndBackIn) {
  Graphics::GraphicsWindow* gw = front.gw;
  const TT::Rect user = ToolkitWindows::GetWindowContentRect(front.window);
  TT::Rect port;
  ModWindow::DoZoom(gw, port, true, true);
  EXPECT_TRUE(gw->programWindow->zoomed);
  EXPECT_TRUE(TT::EqualRect(ModWindow::DataOf(gw)->userRect, user));
  EXPECT_GT(port.right, 600);
  EXPECT_EQ(gw->right, port.right - 1);  // the root follows the port
  const TT::Rect zoomed = ToolkitWindows::GetWindowContentRect(front.window);
  ModWindow::ZoomOut(gw);  // already zoomed: size and user rectangle stay
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), zoomed));
  EXPECT_TRUE(TT::EqualRect(ModWindow::DataOf(gw)->userRect, user));
  ModWindow::ZoomIn(gw);
  EXPECT_FALSE(gw->programWindow->zoomed);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), user));
  EXPECT_EQ(gw->right, 599);
}

TEST_F(ModWindowTest, OwnZoomUsesTheStoredRectanglesAndNotZoomableWindowsStay) {
  Graphics::GraphicsWindow* gw = front.gw;
  ModWindow::WindowData* data = ModWindow::DataOf(gw);
  data->ownZoom = true;
  data->zoomRect = TT::Rect{50, 30, 450, 530};
  ModWindow::ZoomOut(gw);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), data->zoomRect));
  ModWindow::ZoomIn(gw);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), TT::Rect{100, 100, 300, 700}));

  gw->programWindow->zoomable = false;
  const TT::Rect userBefore = data->userRect;
  ModWindow::ZoomOut(gw);
  EXPECT_FALSE(gw->programWindow->zoomed);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(front.window), TT::Rect{100, 100, 300, 700}));
  EXPECT_TRUE(TT::EqualRect(data->userRect, userBefore));
}

TEST_F(ModWindowTest, TheSizeBoxStopsAtTheScreenEdge) {
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(front.window);
  const TT::Point corner{static_cast<int16_t>(content.bottom - 5), static_cast<int16_t>(content.right - 5)};
  const TT::Point far{2000, 3000};
  ToolkitEvents::PostMouseDown(corner);
  ToolkitEvents::PostMouseMove(far);
  ToolkitEvents::PostMouseUp(far);
  Drain(front);
  const TT::Rect grown = ToolkitWindows::GetWindowContentRect(front.window);
  const TT::Rect screen = ToolkitScreen::ScreenBounds();
  EXPECT_GT(grown.right, content.right);
  EXPECT_LE(grown.right, screen.right);
  EXPECT_LE(grown.bottom, screen.bottom);
}

TEST_F(ModWindowTest, ShowHideAndFrontInTheForegroundOnly) {
  ModWindow::Hide(front.gw);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(front.window));
  ModWindow::Show(front.gw);
  EXPECT_TRUE(ToolkitWindows::IsWindowVisible(front.window));
  ModWindow::BringToFront(front.gw);
  EXPECT_TRUE(ModWindow::IsInFront(front.gw));
  MacEnv::gInBackground = true;
  EXPECT_FALSE(ModWindow::IsInFront(front.gw));
  MacEnv::gInBackground = false;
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
