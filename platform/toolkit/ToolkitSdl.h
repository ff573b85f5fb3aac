// ToolkitSdl: the SDL2 backend. One resizable desktop window shows the
// virtual screen (scaled to fit, keeping its aspect); mouse, keyboard,
// clipboard and quit events of the desktop enter the toolkit's event queue.
#pragma once

#include <cairo.h>

#include "platform/toolkit/ToolkitBackend.h"

namespace ToolkitSdl {

// TRUE when DISPLAY or WAYLAND_DISPLAY is set.
bool DisplayAvailable();
// Opens the window of the virtual screen's size; FALSE (with a message in
// `error`) when SDL cannot start.
bool Open(int width, int height, const char* utf8Title, std::string& error);
const ToolkitBackend::Ops& Ops();
// The virtual screen resampled to width x height with a smoothing filter,
// so that a smaller window keeps every text column visible (a new image
// surface the caller destroys).
cairo_surface_t* ScaledScreen(cairo_surface_t* screen, int width, int height);
// Where the window's client area lies on the desktop (for tests).
void WindowPosition(int& x, int& y);

void ModuleInit();

}  // namespace ToolkitSdl
