// ModWindow: the program's windows.
//
// A program window is a toolkit window together with its
// `Graphics::ProgramWindow` record (tag "WIND") and the root
// `GraphicsWindow` of its drawing tree, both carved from the graphics
// workspace heap by the drawing layer (`Graphics::NewProgramWindow`). Every
// other module knows a program window by its root graphics window; the
// toolkit window's reference value is left to the window's owner (a terminal
// stores itself there).
//
// All procedures accept nil and then do nothing (or answer nil / 0). Main
// thread only.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/Strings.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"

namespace Graphics {
struct GraphicsWindow;
struct ProgramWindow;
}

namespace ModWindow {

// A program window's saved geometry: the window's content rectangle in
// global (screen) pixels, then the window font's number and size.
struct WindowParameters {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
  int16_t fontNumber = 0, fontSize = 0;
};

// The window layer's own data of a program window (ProgramWindow::layerData).
struct WindowData {
  WindowParameters parameters;  // the current geometry, as last read
};

// The program window of a graphics window; nil for nil.
Graphics::ProgramWindow* ProgramWindowOf(Graphics::GraphicsWindow* window);

// Creates a program window (see the file comment). With a resource number
// above 0 the toolkit template is tried first; the toolkit carries none, so
// the window is made from the parameters' rectangle, which is first limited
// to the screen below the menu bar. windowKind 8 makes a document window
// with size and zoom box, 2 a dialog window without them. The parameters'
// font and size become the root graphics window's font. inFront places the
// window before all others, else behind them. nil when memory or the toolkit
// window cannot be had.
Graphics::GraphicsWindow* Create(int32_t resourceId, const WindowParameters& parameters, int32_t windowKind,
                                 Strings::CStr title, bool inFront, bool closeBox, bool visible);
// Hides and disposes of the window, its graphics windows and its record;
// sets the variable to nil.
void Remove(Graphics::GraphicsWindow*& window);

// Shows the window and makes it the front window.
void BringToFront(Graphics::GraphicsWindow* window);
// Limits a global window rectangle to the main screen below the menu bar.
void ClipToActiveScreen(ToolkitTypes::Rect& rect);
// Zooms out (to the maximal size) or in (to the user size) when the window
// can zoom and its zoomed state differs; rect gets the new port rectangle,
// which is invalidated.
void DoZoom(Graphics::GraphicsWindow* window, ToolkitTypes::Rect& rect, bool zoomOut);
void ZoomOut(Graphics::GraphicsWindow* window);
void ZoomIn(Graphics::GraphicsWindow* window);
// Pixel depth of the window's port; 0 for nil.
int32_t GetColors(Graphics::GraphicsWindow* window);
// The toolkit window of a program window; nil for nil.
ToolkitWindows::WindowRef GetMacWindow(Graphics::GraphicsWindow* window);
// The window's current content rectangle (global), font number and size;
// also stored as the record's current parameters. The root graphics window
// is brought to the port's size first (after a resize or zoom).
void GetWindowParameters(Graphics::GraphicsWindow* window, WindowParameters& parameters);
void SetTitle(Graphics::GraphicsWindow* window, Strings::CStr title);
// Marks the whole content as drawn (no update event follows for it).
void Validate(Graphics::GraphicsWindow* window);

void ModuleInit();

}  // namespace ModWindow
