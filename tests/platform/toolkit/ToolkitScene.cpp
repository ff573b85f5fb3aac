// Draws a known scene on the virtual screen and saves it, for the test that
// compares the SDL2 backend's window with the headless rendering.
//   toolkit_scene headless <out.png>   saves the composited screen
//   toolkit_scene sdl <out.png>        shows it in the SDL2 window, takes a
//                                      screenshot of the display with
//                                      ImageMagick's import and prints the
//                                      window's position as "POS x y"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitSdl.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace ToolkitTypes;
namespace TD = ToolkitDraw;

namespace {

void Scene() {
  ToolkitMenus::MenuRef file = ToolkitMenus::NewMenu(2, "File");
  ToolkitMenus::AppendMenuItemText(file, "Quit");
  ToolkitMenus::InsertMenu(file, 0);
  ToolkitMenus::MenuRef edit = ToolkitMenus::NewMenu(3, "Edit");
  ToolkitMenus::InsertMenu(edit, 0);
  ToolkitWindows::WindowRef back =
      ToolkitWindows::NewCWindow(MakeRect(30, 60, 330, 260), "Back \xB5V", true, noGrowDocProc, ToolkitWindows::InFront, true, 0);
  ToolkitWindows::WindowRef w =
      ToolkitWindows::NewCWindow(MakeRect(200, 120, 560, 360), "Scene", true, zoomDocProc, ToolkitWindows::InFront, true, 0);
  TD::SetPort(ToolkitWindows::GetWindowPort(back));
  TD::FillRect(ToolkitWindows::GetWindowPortBounds(back), TD::LtGray());
  TD::SetPort(ToolkitWindows::GetWindowPort(w));
  TD::RGBForeColor(RGBColor{0xFFFF, 0, 0});
  TD::PaintOval(MakeRect(10, 10, 110, 70));
  TD::RGBForeColor(RGBColor{0, 0, 0xFFFF});
  TD::PenSize(3, 2);
  TD::FrameRoundRect(MakeRect(130, 10, 250, 70), 16, 16);
  TD::ForeColor(blackColor);
  TD::PenNormal();
  TD::PenPat(TD::Gray());
  TD::PaintRect(MakeRect(10, 90, 110, 140));
  TD::PenNormal();
  TD::MoveTo(10, 160);
  TD::LineTo(300, 200);
  TD::TextFont(helvetica);
  TD::TextSize(14);
  TD::MoveTo(130, 110);
  TD::DrawString("R = 5 M\xBD, 2 \xB5" "A");
  TD::TextFont(courier);
  TD::TextSize(12);
  TD::TextMode(srcCopy);
  TD::RGBBackColor(RGBColor{0xFFFF, 0xFFFF, 0});
  TD::MoveTo(130, 140);
  TD::DrawString("Courier 12");
  ToolkitControls::NewControl(w, MakeRect(345, -1, 361, 226), "", true, 3, 0, 10, ToolkitControls::scrollBarProc, 0);
  ToolkitWindows::DrawGrowIcon(w);
  // Serve the pending activate and update events as a program would.
  EventRecord e;
  while (ToolkitEvents::WaitNextEvent(everyEvent, e, 0)) {
    if (e.what == updateEvt) {
      ToolkitWindows::WindowRef u = ToolkitWindows::FindWindowById(e.message);
      ToolkitWindows::BeginUpdate(u);
      ToolkitWindows::EndUpdate(u);
    }
    if (e.what == activateEvt) ToolkitControls::DrawControls(ToolkitWindows::FindWindowById(e.message));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: toolkit_scene headless|sdl out.png\n");
    return 2;
  }
  bool sdl = std::strcmp(argv[1], "sdl") == 0;
  ToolkitScreen::ScreenConfig config;
  config.width = 640;
  config.height = 400;
  config.title = "Scene";
  if (ToolkitScreen::Start(config, sdl ? ToolkitScreen::Backend::Sdl : ToolkitScreen::Backend::Headless) != noErr) {
    std::fprintf(stderr, "toolkit_scene: the backend cannot start\n");
    return 3;
  }
  Scene();
  if (!sdl) {
    int rc = ToolkitScreen::SaveScreenPNG(argv[2]) == noErr ? 0 : 4;
    ToolkitScreen::Stop();
    return rc;
  }
  // Let the window appear, present the screen a few times, then take the shot.
  for (int i = 0; i < 20; ++i) {
    ToolkitScreen::Invalidate();
    ToolkitScreen::Refresh();
    EventRecord e;
    ToolkitEvents::WaitNextEvent(0, e, 3);
  }
  ToolkitScreen::Invalidate();
  ToolkitScreen::Refresh();
  SDL_Delay(200);
  int x = 0, y = 0;
  ToolkitSdl::WindowPosition(x, y);
  std::string cmd = std::string("import -window root '") + argv[2] + "'";
  int rc = std::system(cmd.c_str());
  std::printf("POS %d %d\n", x, y);
  ToolkitScreen::Stop();
  return rc == 0 ? 0 : 5;
}
