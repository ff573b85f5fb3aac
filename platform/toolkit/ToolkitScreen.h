// ToolkitScreen: the one virtual screen and the backend that shows it.
//
// The virtual screen (default 1440 x 900) holds the menu bar along its top
// and the program's windows in z-order. It is composited from the windows'
// ports, their frames and the menus lazily: only when it is shown or read.
//
// Two backends serve it behind one interface:
//  - headless: no display; the tests fill the event queue
//    (ToolkitEvents::Post...), the clock is virtual, and `SaveScreenPNG`
//    writes what the screen shows;
//  - SDL2: one resizable desktop window shows the virtual screen (scaled to
//    fit when the desktop window is resized) and feeds real mouse, keyboard,
//    clipboard and quit events.
// `Start` with `Backend::Automatic` picks SDL2 when a display is available
// (DISPLAY or WAYLAND_DISPLAY set and SDL initialises) and otherwise says so
// plainly on standard error and runs headless.
#pragma once

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace ToolkitScreen {

enum class Backend { Automatic, Headless, Sdl };

struct ScreenConfig {
  int16_t width = 1440;
  int16_t height = 900;
  // The program environment's factors: the screen factor scales the
  // toolkit's own geometry (menu bar, title bars, dialogs); the font factor
  // its own text sizes.
  double screenFactor = 1.0;
  double fontFactor = 1.0;
  // Name of the SDL window ("" gives "Torvane").
  const char* title = "";
  // What the host system is: the toolkit version it reports (0x160 is 1.6),
  // and whether it gives menus at all (FALSE: `NewMenu` answers nil, as on
  // a host whose menu resources are exhausted).
  int32_t version = 0x160;
  bool menus = true;
  // Whether it gives new windows (FALSE: `NewCWindow` and `GetNewCWindow`
  // answer nil, as on a host whose window memory is exhausted).
  bool windows = true;
};

// Starts the toolkit (once; a second call answers the running backend's
// status). noErr, or paramErr for a size below 320 x 200, or resNotFound when
// SDL2 was asked for explicitly and cannot start (the toolkit then stays
// stopped). Starting initialises every toolkit module.
ToolkitTypes::Status Start(const ScreenConfig& config, Backend backend);
// Closes every window, menu and the backend; `Start` may be called again.
void Stop();
bool Started();
Backend ActiveBackend();
// The message given when the automatic choice fell back to headless
// ("" otherwise).
const char* FallbackMessage();

const ScreenConfig& Config();
// Main screen bounds (0, 0, height, width) and depth (32).
ToolkitTypes::Rect ScreenBounds();
int16_t ScreenDepth();
// Height of the menu bar (20 x screen factor, rounded).
int16_t MenuBarHeight();
// Screen bounds without the menu bar: where windows may be placed.
ToolkitTypes::Rect AvailableBounds();
// Scales a toolkit geometry value by the screen factor (rounded).
int16_t Scaled(int v);
// The toolkit's own text size scaled by the font factor (at least 1).
int16_t ScaledFont(int size);

// On the SDL2 backend: composites the screen (windows back to front, frames,
// menu bar, open menus) if anything changed and shows it. Headless it does
// nothing: the screen is composited only when read (`ScreenSurface`,
// `ScreenPixel`, `SaveScreenPNG`). Cheap when nothing changed.
void Refresh();
// The composited screen (ARGB32, width x height); valid until the next Stop.
cairo_surface_t* ScreenSurface();
// The screen's port (the toolkit draws frames and menus into it).
ToolkitDraw::PortRef ScreenPort();
// One pixel of the composited screen as 0x00RRGGBB (composites first).
uint32_t ScreenPixel(int16_t h, int16_t v);
// Writes the composited screen as PNG (UTF-8 path). noErr or ioErr.
ToolkitTypes::Status SaveScreenPNG(const char* utf8Path);

// Brings the program to the front of the desktop (SDL2: raises its window).
void BringProcessToFront();

// Marks the screen as needing compositing (called by the other modules).
void Invalidate();

void ModuleInit();

}  // namespace ToolkitScreen
