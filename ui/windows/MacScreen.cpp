// MacScreen: see MacScreen.h.
#include "ui/windows/MacScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/windows/MacEnv.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"

namespace MacScreen {

namespace {

// The last progress message drawn (Mac Roman): the console shows each once.
std::string gLastMessage;

// The logo window on the screen, and the places in it, in points (scaled
// by MacEnv::ScreenFactor; text sizes by MacEnv::FontFactor).
constexpr int16_t kLogoLeft = 140, kLogoTop = 102, kLogoRight = 468, kLogoBottom = 344;
constexpr int16_t kLogoKind = 0;

// The menu bar loaded at start: the about menu. The program's other menus
// are made through ModMenus.
struct MenuBar {
  ToolkitMenus::MenuRef menus[1] = {};
};
MenuBar gMenuBar;

void OnToolkitQuit() { HostSystem::PostQuit(); }

void StopToolkit() { ToolkitScreen::Stop(); }

ToolkitWindows::WindowRef Win(void* window) {
  auto* w = static_cast<ToolkitWindows::WindowRef>(window);
  return w != nullptr && ToolkitWindows::IsValidWindow(w) ? w : nullptr;
}

int16_t Scaled(int v) { return static_cast<int16_t>(std::lround(v * MacEnv::ScreenFactor)); }

ToolkitTypes::Rect ScaledRect(int left, int top, int right, int bottom) {
  return ToolkitTypes::Rect{Scaled(top), Scaled(left), Scaled(bottom), Scaled(right)};
}

void SetText(int size, int32_t color) {
  ToolkitDraw::TextFont(ToolkitTypes::geneva);
  ToolkitDraw::TextSize(static_cast<int16_t>(std::max<long>(1, std::lround(size * MacEnv::FontFactor))));
  ToolkitDraw::TextFace(0);
  ToolkitDraw::ForeColor(color);
}

void DrawAt(int h, int v, const std::string& text) {
  ToolkitDraw::MoveTo(Scaled(h), Scaled(v));
  ToolkitDraw::DrawText(text.c_str(), 0, static_cast<int32_t>(text.size()));
}

// The maker's mark: a current trace of a voltage step, in white on a blue
// plate, inside (11, 94) to (142, 131).
void DrawMakerMark() {
  ToolkitDraw::ForeColor(ToolkitTypes::blueColor);
  ToolkitDraw::PaintRoundRect(ScaledRect(11, 94, 142, 131), Scaled(10), Scaled(10));
  ToolkitDraw::ForeColor(ToolkitTypes::whiteColor);
  ToolkitDraw::PenSize(std::max<int16_t>(1, Scaled(2)), std::max<int16_t>(1, Scaled(2)));
  static const int16_t kTrace[][2] = {{20, 120}, {48, 120}, {50, 100}, {54, 114}, {62, 117}, {100, 117},
                                      {102, 126}, {106, 122}, {112, 120}, {133, 120}};
  ToolkitDraw::MoveTo(Scaled(kTrace[0][0]), Scaled(kTrace[0][1]));
  for (const auto& p : kTrace) ToolkitDraw::LineTo(Scaled(p[0]), Scaled(p[1]));
  ToolkitDraw::PenNormal();
}

// The logo contents: the mark, the program's name, version and notice, and
// the contact block.
void DrawContents(ToolkitWindows::WindowRef w) {
  ToolkitDraw::ForeColor(ToolkitTypes::blackColor);
  ToolkitDraw::EraseRect(ToolkitWindows::GetWindowPortBounds(w));
  DrawMakerMark();
  SetText(18, ToolkitTypes::blueColor);
  DrawAt(10, 24, Strings::ToStd(MacEnv::LongName));
  SetText(12, ToolkitTypes::redColor);
  DrawAt(10, 62, Strings::ToStd(MacEnv::Version));
  DrawAt(10, 80, Strings::ToStd(MacEnv::Notice));
  SetText(12, ToolkitTypes::blackColor);
  static const char* const kContact[] = {"Torvane project", "Patch-clamp acquisition", "and analysis",
                                         "Help: see the README"};
  int v = 115;
  for (const char* line : kContact) {
    DrawAt(148, v, line);
    v += 16;
  }
}

// Runs `draw` in the window's port and puts the result on the screen; the
// window is drawn whole, so no update event is to follow.
template <typename Draw>
void InWindow(ToolkitWindows::WindowRef w, Draw draw) {
  ToolkitDraw::SavedPort saved;
  ToolkitDraw::SavePort(saved);
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(w));
  draw();
  ToolkitDraw::ForeColor(ToolkitTypes::blackColor);
  ToolkitDraw::PortChanged(ToolkitDraw::GetPort());
  ToolkitWindows::ValidWindowRect(w, ToolkitWindows::GetWindowPortBounds(w));
  ToolkitDraw::RestorePort(saved);
  ToolkitScreen::Refresh();
}

}  // namespace

void StartToolkit() {
  if (ToolkitScreen::Started()) return;
  ToolkitScreen::ScreenConfig config;
  config.screenFactor = MacEnv::ScreenFactor > 0 ? MacEnv::ScreenFactor : 1.0;
  config.fontFactor = MacEnv::FontFactor > 0 ? MacEnv::FontFactor : 1.0;
  const std::string title = MacRoman::ToUtf8(Strings::ToStd(MacEnv::LongName));
  config.title = title.c_str();
  const char* wanted = std::getenv("TORVANE_BACKEND");
  const bool headless = wanted != nullptr && std::strcmp(wanted, "headless") == 0;
  if (ToolkitScreen::Start(config, headless ? ToolkitScreen::Backend::Headless
                                            : ToolkitScreen::Backend::Automatic) != ToolkitTypes::noErr) {
    std::fprintf(stderr, "The window toolkit could not be started.\n");
    return;
  }
  ToolkitEvents::SetQuitHandler(&OnToolkitQuit);
  // The user may end the program from the shell that started it, with or
  // without a display: the signal becomes a quit request, so the program
  // winds down through its normal shutdown. Set again after the start, in
  // case the display's library put in a handler of its own.
  HostSystem::CatchTerminationSignals();
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(&StopToolkit);
  }
}

void* LoadMenuBar(int32_t) {
  StartToolkit();
  // The toolkit frees its menus when it stops; make them again then.
  if (ToolkitMenus::GetMenuHandle(kAppleMenu) == nullptr) {
    std::string about = "About " + Strings::ToStd(MacEnv::LongName) + "...";
    ToolkitMenus::MenuRef apple = ToolkitMenus::NewMenu(kAppleMenu, MacEnv::ShortName);
    if (apple == nullptr) return nullptr;
    ToolkitMenus::AppendMenuItemText(apple, about.c_str());
    // The application menu keeps the Quit command (the system's quit request).
    const std::string quit = "Quit " + Strings::ToStd(MacEnv::ShortName);
    ToolkitMenus::AppendMenuItemText(apple, "-");
    ToolkitMenus::AppendMenuItemText(apple, " ");
    ToolkitMenus::SetMenuItemText(apple, 3, quit.c_str());
    ToolkitMenus::SetItemCmd(apple, 3, 'Q');
    gMenuBar.menus[0] = apple;
  }
  return &gMenuBar;
}

void InstallMenuBar(void* menuBar) {
  if (menuBar == nullptr) return;
  for (ToolkitMenus::MenuRef m : static_cast<MenuBar*>(menuBar)->menus)
    if (m != nullptr) ToolkitMenus::InsertMenu(m, 0);
  ToolkitMenus::DrawMenuBar();
}

int32_t ToolkitVersion() { return ToolkitScreen::Config().version; }

void* CreateLogoWindow() {
  StartToolkit();
  const ToolkitTypes::Rect bounds = ScaledRect(kLogoLeft, kLogoTop, kLogoRight, kLogoBottom);
  ToolkitWindows::WindowRef w =
      ToolkitWindows::NewCWindow(bounds, "About", true, ToolkitTypes::dBoxProc, ToolkitWindows::InFront, false, 0);
  // Not a program window: its activate and update events are none of the
  // program's windows' business.
  ToolkitWindows::SetWindowKind(w, kLogoKind);
  return w;
}

void ShowWindow(void* window) {
  if (auto* w = Win(window)) {
    ToolkitWindows::ShowWindow(w);
    ToolkitWindows::BringToFront(w);
  }
}

void HideWindow(void* window) {
  if (auto* w = Win(window)) ToolkitWindows::HideWindow(w);
}

void DisposeWindow(void* window) {
  if (auto* w = Win(window)) ToolkitWindows::DisposeWindow(w);
}

void DrawLogo(void* window, Strings::CStr message) {
  const std::string text = Strings::ToStd(message);
  // Each progress message once on the console (a redraw repeats the last).
  if (text != gLastMessage) std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(text).c_str());
  gLastMessage = text;
  ToolkitWindows::WindowRef w = Win(window);
  if (w == nullptr) return;
  InWindow(w, [&] {
    DrawContents(w);
    // The progress strip with the message.
    ToolkitDraw::EraseRect(ScaledRect(0, 201, 324, 230));
    SetText(12, ToolkitTypes::blueColor);
    DrawAt(10, 224, text);
  });
}

void DrawMark(void* window, char mark) {
  ToolkitWindows::WindowRef w = Win(window);
  if (w == nullptr) return;
  InWindow(w, [&] {
    // The blanks take the place of the mark before.
    SetText(12, ToolkitTypes::blackColor);
    ToolkitDraw::TextMode(ToolkitTypes::srcCopy);
    DrawAt(270, 224, "  ");
    DrawAt(274, 224, std::string(1, mark));
    ToolkitDraw::TextMode(ToolkitTypes::srcOr);
  });
}

void DrawAbout(void* window) {
  ToolkitWindows::WindowRef w = Win(window);
  if (w == nullptr) return;
  InWindow(w, [&] {
    DrawContents(w);
    // The default button "OK": a rounded frame and, with a 3 by 3 pen, the
    // default ring 4 points outside it.
    const ToolkitTypes::Rect button = ScaledRect(124, 211, 204, 230);
    ToolkitDraw::FrameRoundRect(button, Scaled(10), Scaled(10));
    ToolkitDraw::PenSize(3, 3);
    ToolkitTypes::Rect ring = button;
    ToolkitTypes::InsetRect(ring, static_cast<int16_t>(-Scaled(4)), static_cast<int16_t>(-Scaled(4)));
    ToolkitDraw::FrameRoundRect(ring, Scaled(16), Scaled(16));
    ToolkitDraw::PenNormal();
    SetText(12, ToolkitTypes::blackColor);
    ToolkitDraw::FontInfo info;
    ToolkitDraw::GetFontInfo(info);
    const int16_t width = ToolkitDraw::StringWidth("OK");
    ToolkitDraw::MoveTo(static_cast<int16_t>((button.left + button.right - width) / 2),
                        static_cast<int16_t>((button.top + button.bottom + info.ascent - info.descent) / 2));
    ToolkitDraw::DrawText("OK", 0, 2);
  });
}

void ModuleInit() {}

}  // namespace MacScreen
