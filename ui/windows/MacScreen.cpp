// MacScreen: see MacScreen.h.
#include "ui/windows/MacScreen.h"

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

constexpr int16_t kLogoWidth = 420;
constexpr int16_t kLogoHeight = 180;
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

void Draw(ToolkitWindows::WindowRef w, int16_t h, int16_t v, int16_t font, int16_t size, uint8_t face,
          const std::string& text) {
  ToolkitDraw::TextFont(font);
  ToolkitDraw::TextSize(size);
  ToolkitDraw::TextFace(face);
  ToolkitDraw::MoveTo(h, v);
  ToolkitDraw::DrawText(text.c_str(), 0, static_cast<int32_t>(text.size()));
  (void)w;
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
  const ToolkitTypes::Rect screen = ToolkitScreen::ScreenBounds();
  const int16_t left = static_cast<int16_t>((screen.right - kLogoWidth) / 2);
  const int16_t top = static_cast<int16_t>((screen.bottom - kLogoHeight) / 3);
  const ToolkitTypes::Rect bounds{top, left, static_cast<int16_t>(top + kLogoHeight),
                                  static_cast<int16_t>(left + kLogoWidth)};
  ToolkitWindows::WindowRef w =
      ToolkitWindows::NewCWindow(bounds, "", true, ToolkitTypes::dBoxProc, ToolkitWindows::InFront, false, 0);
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
  // Each progress message once on the console (the about box redraws the
  // last one).
  if (text != gLastMessage) std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(text).c_str());
  gLastMessage = text;
  ToolkitWindows::WindowRef w = Win(window);
  if (w == nullptr) return;
  ToolkitDraw::SavedPort saved;
  ToolkitDraw::SavePort(saved);
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(w));
  const ToolkitTypes::Rect r = ToolkitWindows::GetWindowPortBounds(w);
  ToolkitDraw::EraseRect(r);
  ToolkitDraw::FrameRect(r);
  Draw(w, 24, 50, ToolkitTypes::helvetica, 28, ToolkitTypes::bold, Strings::ToStd(MacEnv::LongName));
  Draw(w, 24, 80, ToolkitTypes::helvetica, 12, 0, Strings::ToStd(MacEnv::Version));
  Draw(w, 24, 100, ToolkitTypes::helvetica, 12, 0, Strings::ToStd(MacEnv::Notice));
  Draw(w, 24, static_cast<int16_t>(r.bottom - 20), ToolkitTypes::helvetica, 12, 0, text);
  ToolkitDraw::PortChanged(ToolkitDraw::GetPort());
  // Drawn whole: no update event is to follow (nobody else reads them).
  ToolkitWindows::ValidWindowRect(w, r);
  ToolkitDraw::RestorePort(saved);
  ToolkitScreen::Refresh();
}

void DrawMark(void* window, char mark) {
  ToolkitWindows::WindowRef w = Win(window);
  if (w == nullptr || mark < '1' || mark > '9') return;
  ToolkitDraw::SavedPort saved;
  ToolkitDraw::SavePort(saved);
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(w));
  const ToolkitTypes::Rect r = ToolkitWindows::GetWindowPortBounds(w);
  const int16_t step = static_cast<int16_t>((r.right - 48) / 6);
  const int16_t n = static_cast<int16_t>(mark - '0');
  ToolkitDraw::PaintRect(ToolkitTypes::Rect{static_cast<int16_t>(r.bottom - 12), 24,
                                            static_cast<int16_t>(r.bottom - 8),
                                            static_cast<int16_t>(24 + n * step)});
  ToolkitDraw::PortChanged(ToolkitDraw::GetPort());
  ToolkitDraw::RestorePort(saved);
  ToolkitScreen::Refresh();
}

void RunAbout(void* window) {
  if (Win(window) == nullptr) return;
  ToolkitScreen::Refresh();
  const uint16_t mask = (1u << ToolkitTypes::mouseDown) | (1u << ToolkitTypes::keyDown);
  for (int pass = 0; !MacEnv::Terminated; ++pass) {
    ToolkitTypes::EventRecord event;
    if (ToolkitEvents::WaitNextEvent(mask, event, 6)) break;
    // Without a display nothing can arrive once the queue is empty.
    if (ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0) break;
  }
}

void ModuleInit() {}

}  // namespace MacScreen
