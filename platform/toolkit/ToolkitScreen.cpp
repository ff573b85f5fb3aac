#include "platform/toolkit/ToolkitScreen.h"

#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitPicture.h"
#include "platform/toolkit/ToolkitPrint.h"
#include "platform/toolkit/ToolkitSdl.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ToolkitScreen {

using namespace ToolkitTypes;

namespace {

bool gStarted = false;
Backend gBackend = Backend::Headless;
ScreenConfig gConfig;
std::string gTitle;
std::string gFallback;
ToolkitDraw::PortRef gScreen = nullptr;
bool gDirty = true;
bool gCompositing = false;
// A composite not yet shown by the SDL2 backend (a reader may composite
// between two presented frames).
bool gUnshown = true;

}  // namespace

Status Start(const ScreenConfig& config, Backend backend) {
  ModuleInit();
  if (gStarted) return noErr;
  if (config.width < 320 || config.height < 200 || !(config.screenFactor > 0) || !(config.fontFactor > 0))
    return paramErr;
  gConfig = config;
  gTitle = (config.title && *config.title) ? config.title : "Torvane";
  gConfig.title = gTitle.c_str();
  gFallback.clear();
  ToolkitBackend::SetActive(ToolkitBackend::Headless());
  gBackend = Backend::Headless;
  if (backend != Backend::Headless) {
    std::string error;
    bool display = ToolkitSdl::DisplayAvailable();
    int width = config.width, height = config.height;
    if (display && ToolkitSdl::Open(width, height, gTitle.c_str(), error)) {
      ToolkitBackend::SetActive(ToolkitSdl::Ops());
      gBackend = Backend::Sdl;
      // The virtual screen is the display's.
      gConfig.width = static_cast<int16_t>(width);
      gConfig.height = static_cast<int16_t>(height);
    } else if (backend == Backend::Sdl) {
      return resNotFound;
    } else {
      gFallback = display ? "The display cannot be used (" + error + "): running without a window (headless)."
                          : std::string("No display available (DISPLAY and WAYLAND_DISPLAY are not set): "
                                        "running without a window (headless).");
      std::fprintf(stderr, "%s\n", gFallback.c_str());
    }
  }
  gScreen = ToolkitDraw::NewPort(gConfig.width, gConfig.height);
  if (!gScreen) return memFullErr;
  gScreen->offscreen = true;
  gStarted = true;
  gDirty = true;
  gUnshown = true;
  ToolkitCursors::InitCursor();
  return noErr;
}

void Stop() {
  if (!gStarted) return;
  ToolkitDialogs::DisposeAll();
  ToolkitWindows::DisposeAll();
  ToolkitMenus::DisposeAll();
  ToolkitEvents::ResetInput();
  const auto& ops = ToolkitBackend::Active();
  if (ops.shutdown) ops.shutdown();
  ToolkitBackend::SetActive(ToolkitBackend::Headless());
  ToolkitDraw::DisposePort(gScreen);
  gScreen = nullptr;
  gStarted = false;
}

bool Started() { return gStarted; }
Backend ActiveBackend() { return gBackend; }
const char* FallbackMessage() { return gFallback.c_str(); }
const ScreenConfig& Config() { return gConfig; }

Rect ScreenBounds() { return Rect{0, 0, gConfig.height, gConfig.width}; }
int16_t ScreenDepth() { return 32; }
int16_t Scaled(int v) { return static_cast<int16_t>(std::lround(v * gConfig.screenFactor)); }
int16_t ScaledFont(int size) {
  long s = std::lround(size * gConfig.fontFactor);
  return static_cast<int16_t>(s < 1 ? 1 : s);
}
int16_t MenuBarHeight() { return Scaled(20); }
Rect AvailableBounds() {
  Rect r = ScreenBounds();
  r.top = MenuBarHeight();
  return r;
}

void Invalidate() {
  if (!gCompositing) gDirty = true;
}

namespace {

// Composites the screen when something changed since the last composite.
// The whole screen is rebuilt from the windows, frames and menus, so the
// result depends only on their state when it runs, not on how often it ran.
void Composite() {
  if (!gStarted || !gScreen || !gDirty) return;
  gCompositing = true;
  ToolkitDraw::SavedPort save;
  ToolkitDraw::SavePort(save);
  ToolkitDraw::SetPort(gScreen);
  ToolkitDraw::InitPortState(gScreen);
  ToolkitDraw::RGBBackColor(RGBColor{0x7777, 0x8888, 0x9999});
  ToolkitDraw::EraseRect(ScreenBounds());
  ToolkitDraw::RestorePort(save);
  ToolkitWindows::CompositeWindows(gScreen->surface);
  ToolkitMenus::CompositeMenus(gScreen->surface);
  gCompositing = false;
  gDirty = false;
  gUnshown = true;
}

}  // namespace

void Refresh() {
  if (!gStarted || !gScreen) return;
  // Without a display nobody looks at the screen between events: it is
  // composited only when read (ScreenSurface, ScreenPixel, SaveScreenPNG).
  const auto& ops = ToolkitBackend::Active();
  if (!ops.present) return;
  Composite();
  if (!gUnshown) return;
  gUnshown = false;
  ops.present(gScreen->surface);
}

cairo_surface_t* ScreenSurface() {
  Composite();
  return gScreen ? gScreen->surface : nullptr;
}

ToolkitDraw::PortRef ScreenPort() { return gScreen; }

uint32_t ScreenPixel(int16_t h, int16_t v) {
  Composite();
  return ToolkitDraw::GetPixel32(gScreen, h, v);
}

Status SaveScreenPNG(const char* utf8Path) {
  Composite();
  return ToolkitDraw::WritePNG(gScreen, utf8Path);
}

void BringProcessToFront() {
  const auto& ops = ToolkitBackend::Active();
  if (ops.raise) ops.raise();
}

void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ToolkitTypes::ModuleInit();
    ToolkitBackend::ModuleInit();
    ToolkitDraw::ModuleInit();
    ToolkitFonts::ModuleInit();
    ToolkitPicture::ModuleInit();
    ToolkitEvents::ModuleInit();
    ToolkitWindows::ModuleInit();
    ToolkitMenus::ModuleInit();
    ToolkitControls::ModuleInit();
    ToolkitDialogs::ModuleInit();
    ToolkitClipboard::ModuleInit();
    ToolkitCursors::ModuleInit();
    ToolkitPrint::ModuleInit();
    ToolkitSdl::ModuleInit();
  });
}

}  // namespace ToolkitScreen
