#include "platform/toolkit/ToolkitSdl.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitMenus.h"

#include <cairo.h>

#include <algorithm>
#include <regex>

namespace {

// The SDL2 backend under a virtual display shows exactly the headless
// rendering of the same scene.
TEST(ToolkitSdl, VirtualDisplayShowsTheHeadlessScenePixelForPixel) {
  if (!HaveProgram("xvfb-run") || !HaveProgram("xauth") || !HaveProgram("import"))
    GTEST_SKIP() << "xvfb-run, xauth or ImageMagick's import is not installed";
  auto dir = ToolkitTest::TempDir("sdl");
  std::string scene = TOOLKIT_SCENE;
  std::string headless = (dir / "headless.png").string();
  std::string shot = (dir / "shot.png").string();
  int status = 0;
  std::string out = RunCommand("'" + scene + "' headless '" + headless + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  out = RunCommand("xvfb-run -a -s '-screen 0 800x600x24' '" + scene + "' sdl '" + shot + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(POS (-?\d+) (-?\d+))"))) << out;
  int x0 = std::stoi(m[1]), y0 = std::stoi(m[2]);

  cairo_surface_t* a = cairo_image_surface_create_from_png(headless.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS);
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  ASSERT_EQ(w, 640);
  ASSERT_GE(cairo_image_surface_get_width(b), x0 + w);
  ASSERT_GE(cairo_image_surface_get_height(b), y0 + h);
  auto px = [](cairo_surface_t* s, int x, int y) {
    const uint8_t* d = cairo_image_surface_get_data(s);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(s));
    return row[x] & 0x00FFFFFFu;
  };
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px(a, x, y) != px(b, x0 + x, y0 + y)) ++differing;
  EXPECT_EQ(differing, 0);
  // The scene is not blank: the red oval is there.
  EXPECT_EQ(px(b, x0 + 200 + 60, y0 + 120 + 40), 0xFF0000u);
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  std::filesystem::remove_all(dir);
}

TEST(ToolkitSdl, AutomaticChoiceFallsBackToHeadlessWithoutDisplay) {
  if (ToolkitSdl::DisplayAvailable()) GTEST_SKIP() << "a display is available here";
  ToolkitScreen::ScreenConfig config;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Automatic), 0);
  EXPECT_EQ(ToolkitScreen::ActiveBackend(), ToolkitScreen::Backend::Headless);
  EXPECT_NE(std::string(ToolkitScreen::FallbackMessage()).find("headless"), std::string::npos);
  ToolkitScreen::Stop();
  EXPECT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Sdl), ToolkitTypes::resNotFound);
  EXPECT_FALSE(ToolkitScreen::Started());
}

// A display variable that names no reachable server: headless with a
// message, never an invisible window.
TEST(ToolkitSdl, AnUnreachableDisplayFallsBackToHeadless) {
  const char* oldDisplay = std::getenv("DISPLAY");
  const char* oldWayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedDisplay = oldDisplay ? oldDisplay : "";
  const std::string savedWayland = oldWayland ? oldWayland : "";
  setenv("DISPLAY", ":4711", 1);
  unsetenv("WAYLAND_DISPLAY");
  ToolkitScreen::ScreenConfig config;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Automatic), 0);
  EXPECT_EQ(ToolkitScreen::ActiveBackend(), ToolkitScreen::Backend::Headless);
  EXPECT_NE(std::string(ToolkitScreen::FallbackMessage()).find("The display cannot be used"), std::string::npos);
  ToolkitScreen::Stop();
  if (oldDisplay) {
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  if (oldWayland) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

// A window smaller than the virtual screen still shows every one-pixel
// column of text, greyed rather than dropped.
TEST(ToolkitSdl, ScaledScreensKeepEveryColumn) {
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 480);
  cairo_t* cr = cairo_create(screen);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int x = 1; x < 640; x += 4) cairo_rectangle(cr, x, 0, 1, 480);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(screen);
  cairo_surface_t* small = ToolkitSdl::ScaledScreen(screen, 400, 300);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(cairo_image_surface_get_width(small), 400);
  const uint8_t* row = cairo_image_surface_get_data(small) + 150 * cairo_image_surface_get_stride(small);
  auto grey = [&](int x) { return reinterpret_cast<const uint32_t*>(row)[x] & 0xFF; };
  for (int x = 1; x < 636; x += 4) {
    const int at = static_cast<int>(x * 400.0 / 640.0);
    const uint32_t darkest = std::min({grey(std::max(at - 1, 0)), grey(at), grey(std::min(at + 1, 399))});
    EXPECT_LT(darkest, 0xE0u) << "column " << x;
  }
  cairo_surface_destroy(small);
  cairo_surface_destroy(screen);
  EXPECT_EQ(ToolkitSdl::ScaledScreen(nullptr, 10, 10), nullptr);
}

}  // namespace

namespace {

// The virtual screen takes the display's usable size, within what the
// toolkit can address; an unknown display size keeps the requested one.
TEST(ToolkitSdl, TheScreenTakesTheDisplaysSize) {
  struct Case {
    int displayWidth, displayHeight, width, height;
  } cases[] = {{1400, 1000, 1400, 1000}, {1280, 800, 1280, 800}, {0, 0, 1440, 900},
               {200, 100, 320, 200},     {40000, 900, 32000, 900}};
  for (const Case& c : cases) {
    int width = 1440, height = 900;
    ToolkitSdl::FitToDisplay(c.displayWidth, c.displayHeight, width, height);
    EXPECT_EQ(width, c.width) << c.displayWidth;
    EXPECT_EQ(height, c.height) << c.displayHeight;
  }
}

}  // namespace

#include <SDL.h>

namespace {

class ToolkitSdlKeys : public ToolkitTest {
 protected:
  static SDL_Event KeyDown(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
  }
  static SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return e;
  }
  // The key-downs in the queue: character, with "^" before a command key.
  static std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    ToolkitTypes::EventRecord e;
    while (ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, e, 0)) {
      if (e.what != ToolkitTypes::keyDown) continue;
      std::string key = (e.modifiers & ToolkitTypes::cmdKey) != 0 ? "^" : "";
      key += static_cast<char>(e.message & ToolkitTypes::charCodeMask);
      keys.push_back(key);
    }
    return keys;
  }
};

// A key pressed with Ctrl is a command key; the desktop may send its
// character once more as text input (X11 does for Ctrl-.), which must not
// become a typed character (Ctrl-. cancelled a dialog and typed "." into the
// Notebook behind it). Text typed afterwards still arrives.
TEST_F(ToolkitSdlKeys, ACommandKeysCharacterIsNotTypedAgain) {
  const SDL_Event ctrlPeriod = KeyDown(SDLK_PERIOD, SDL_SCANCODE_PERIOD, KMOD_LCTRL);
  const SDL_Event period = KeyDown(SDLK_PERIOD, SDL_SCANCODE_PERIOD, 0);
  const SDL_Event ctrlA = KeyDown(SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  const SDL_Event a = KeyDown(SDLK_a, SDL_SCANCODE_A, 0);
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"Ctrl-. and its echo", {ctrlPeriod, Text(".")}, {"^."}},
      {"Ctrl-. then a typed period", {ctrlPeriod, Text("."), period, Text(".")}, {"^.", "."}},
      {"Ctrl-A without echo, then a typed a", {ctrlA, a, Text("a")}, {"^a", "a"}},
      {"typed text alone", {period, Text(".")}, {"."}},
  };
  for (const Case& c : cases) {
    for (const SDL_Event& e : c.events) ToolkitSdl::Deliver(e);
    EXPECT_EQ(Keys(), c.keys) << c.name;
  }
}

// The desktop's wheel reaches a held pop-up list through the SDL2 backend:
// turned towards the user it scrolls a list of 69 entries on a 600-px
// screen to its end, so the last entry fills the lowest row; a desktop
// that reports the wheel flipped (natural scrolling) is read the same.
TEST_F(ToolkitSdlKeys, TheWheelScrollsAHeldList) {
  ToolkitMenus::MenuRef pop = ToolkitMenus::NewMenu(30, "");
  for (int i = 1; i <= 69; ++i) ToolkitMenus::AppendMenuItemText(pop, ("Entry " + std::to_string(i)).c_str());
  ToolkitMenus::InsertMenu(pop, ToolkitMenus::hierMenu);
  const int16_t h = ToolkitMenus::MenuItemHeight();
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "normal");
    ToolkitEvents::PostMouseDown(Pt(310, 205));
    ToolkitTypes::EventRecord e;
    ASSERT_TRUE(ToolkitEvents::WaitNextEvent(1u << ToolkitTypes::mouseDown, e, 0));
    ToolkitEvents::PostMouseMove(Pt(330, 300));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = flipped ? 30 : -30;
    wheel.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    ToolkitSdl::Deliver(wheel);
    const ToolkitTypes::Point last = Pt(330, 600 - h / 2);
    ToolkitEvents::PostMouseMove(last);
    ToolkitEvents::PostMouseUp(last);
    EXPECT_EQ(ToolkitMenus::PopUpMenuSelect(pop, 200, 300, 1), (30 << 16) | 69);
    ToolkitEvents::FlushEvents(ToolkitTypes::everyEvent, 0);
  }
}

}  // namespace
