// ToolkitSdl: the SDL2 backend. One resizable desktop window shows the
// virtual screen (scaled to fit, keeping its aspect); mouse, keyboard,
// clipboard and quit events of the desktop enter the toolkit's event queue.
#pragma once

#include <cairo.h>

#include "platform/toolkit/ToolkitBackend.h"

union SDL_Event;

namespace ToolkitSdl {

// TRUE when DISPLAY or WAYLAND_DISPLAY is set.
bool DisplayAvailable();
// Opens the window of the virtual screen; FALSE (with a message in `error`)
// when SDL cannot start. The screen takes the display's usable size (what
// the desktop leaves free of its own panels); width and height come back
// with it, and are kept when the display does not tell its size.
bool Open(int& width, int& height, const char* utf8Title, std::string& error);
// The size the screen takes on a display of the given usable size: the
// display's, at least 320 x 200 and at most what the toolkit's coordinates
// hold; the requested size when the display's is unknown (0).
void FitToDisplay(int displayWidth, int displayHeight, int& width, int& height);
const ToolkitBackend::Ops& Ops();
// The virtual screen resampled to width x height with a smoothing filter,
// so that a smaller window keeps every text column visible (a new image
// surface the caller destroys).
cairo_surface_t* ScaledScreen(cairo_surface_t* screen, int width, int height);
// Where the window's client area lies on the desktop (for tests).
void WindowPosition(int& x, int& y);
// One event of the desktop into the toolkit's event queue, as the backend's
// pump hands it on (tests give it events of their own).
void Deliver(const SDL_Event& e);

void ModuleInit();

}  // namespace ToolkitSdl
