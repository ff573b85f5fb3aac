// ToolkitSdl: the SDL2 backend. One resizable desktop window shows the
// virtual screen (scaled to fit, keeping its aspect); mouse, keyboard,
// clipboard and quit events of the desktop enter the toolkit's event queue.
#pragma once

#include "platform/toolkit/ToolkitBackend.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ToolkitSdl {

// TRUE when DISPLAY or WAYLAND_DISPLAY is set.
bool DisplayAvailable();
// TRUE for the drivers that show a desktop window (x11, wayland); SDL's
// offscreen and dummy drivers show nothing.
bool IsDesktopDriver(const char* name);
// The screen scaled smoothly to width x height (each output pixel averages
// the pixels it covers), drawn into `reuse` when that has the size, else
// into a new surface (`reuse` is then destroyed); nil on failure.
cairo_surface_t* ScaleScreen(cairo_surface_t* screen, int width, int height, cairo_surface_t* reuse);
// Opens the window of the virtual screen's size; FALSE (with a message in
// `error`) when SDL cannot start.
bool Open(int width, int height, const char* utf8Title, std::string& error);
const ToolkitBackend::Ops& Ops();
// Where the window's client area lies on the desktop (for tests).
void WindowPosition(int& x, int& y);

void ModuleInit();

}  // namespace ToolkitSdl
