// ModWindow: the program's windows.
//
// A program window is a toolkit window together with its
// `Graphics::ProgramWindow` record (tag "WIND") and the root
// `GraphicsWindow` of its drawing tree, both carved from the graphics
// workspace heap by the drawing layer (`Graphics::NewProgramWindow`). Every
// other module knows a program window by its root graphics window. The
// toolkit window's reference value starts out pointing at the
// `ProgramWindow`; the window's owner (a dialog or a terminal) replaces it
// with its own record.
//
// The window layer's own part of the record (`WindowData`, behind
// `ProgramWindow::layerData`) keeps the window kind and the two zoom
// rectangles; `ProgramWindow::zoomable` and `zoomed` are its zoom flags.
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

// Window kinds (toolkit window definitions).
inline constexpr int16_t kDialogFrame = 1;    // dialog-box frame
inline constexpr int16_t kNoGrowWindow = 4;   // document window without size box
inline constexpr int16_t kZoomWindow = 8;     // document window with size and zoom box

// The window layer's own data of a program window (ProgramWindow::layerData).
struct WindowData {
  int16_t procId = kZoomWindow;   // the window kind it was made with
  ToolkitTypes::Rect userRect{};  // global rectangle of the user size
  ToolkitTypes::Rect zoomRect{};  // global rectangle of the maximal size
  bool ownZoom = false;           // zoom between userRect and zoomRect here
};

// The program window of a graphics window; nil for nil.
Graphics::ProgramWindow* ProgramWindowOf(Graphics::GraphicsWindow* window);
// The layer data of a top-level window; nil for nil or a nested window.
WindowData* DataOf(Graphics::GraphicsWindow* window);

// Makes a program window. With a resource number above 0 the toolkit
// template is asked first (the toolkit carries none); otherwise, or when it
// has none, the window is made from the parameters' rectangle (top and
// bottom, left and right exchanged where reversed). procId is a window kind
// above (any other value: kZoomWindow). An empty title makes no window. The
// window goes in front of all windows or behind all of them. On success the
// parameters receive the actual content rectangle; the parameters' font and
// size become the root graphics window's. nil when the workspace, memory or
// the toolkit window is missing; nothing is left behind then.
// Where a window of the kind with the given content rectangle is made: moved
// (never resized) so that its title bar lies below the menu bar and, as far
// as its size allows, the whole window on the screen. The rectangle as it
// is while the toolkit is not started.
ToolkitTypes::Rect OnScreen(ToolkitTypes::Rect content, int16_t kind);
// Moves the visible windows apart so that none lies on another where the
// screen has room, none is resized. The largest windows keep their places
// first; a window that overlaps one placed before it goes to the nearest
// free place right of or below a placed window (on screen, title bar below
// the menu bar). Where no such place is free, a place where no title bar is
// covered will do; failing that the window stays. Toolkit windows that are
// no program window's (the start-up logo) are left out. Dialog records keep their
// own copy of their window's place: their owners update it afterwards.
// Returns the number of windows moved.
int32_t SeparateWindows();
// Makes every visible program window's title bar visible in the present
// stacking: on the screen below the menu bar and under no window in front
// of it. Nothing changes where that holds already. Otherwise the front
// window stays in front; the other windows whose title bars lie on another
// window's title bar or under the front window go to the nearest place
// where theirs lies free of both, and each window goes in front of those
// whose title bars its frame would cover. Where the front window leaves no
// such place, the windows are stepped from the top left, each one title
// bar lower than the one behind it. None is resized. Comes after the last
// window was brought to the front; dialog records update their places
// afterwards. Returns the number of windows moved.
int32_t ShowAllTitleBars();
// Moves a window that is about to be shown, when its frame lies on another
// shown program window, to the nearest place on the screen (title bar below
// the menu bar) right of or below a shown window where its frame lies on
// none; where there is no such place it stays. None is resized. TRUE when
// it was moved; its dialog record updates its place afterwards.
bool PlaceClear(ToolkitWindows::WindowRef window);
Graphics::GraphicsWindow* Create(int32_t resourceId, WindowParameters& parameters, int32_t procId,
                                 Strings::CStr title, bool inFront, bool closeBox, bool visible);
// For a top-level window: hides and disposes of the window, its graphics
// windows and its record; sets the variable to nil. A nested drawing window
// is left alone.
void Remove(Graphics::GraphicsWindow*& window);

// The window's content rectangle (global), font number and size. The root
// graphics window is brought to the port's size (after a resize or zoom).
void GetWindowParameters(Graphics::GraphicsWindow* window, WindowParameters& parameters);
// Moves and sizes the window to the (ordered) rectangle, sets its font and
// writes the resulting rectangle back. Ends the zoomed state. An empty
// rectangle, or the current one, does not move the window. A terminal's
// scroll bars and resize procedure follow a new size.
void SetWindowParameters(Graphics::GraphicsWindow* window, WindowParameters& parameters);

void SetTitle(Graphics::GraphicsWindow* window, Strings::CStr title);
// Shows the window and makes it the front window.
void BringToFront(Graphics::GraphicsWindow* window);
void Show(Graphics::GraphicsWindow* window);
void Hide(Graphics::GraphicsWindow* window);
// TRUE when the program is in the foreground and the window is in front.
bool IsInFront(Graphics::GraphicsWindow* window);
// The toolkit window of a program window; nil for nil.
ToolkitWindows::WindowRef GetMacWindow(Graphics::GraphicsWindow* window);
// Erases the window's drawing area.
void Clear(Graphics::GraphicsWindow* window);
// Marks the whole content as drawn (no update event follows for it).
void Validate(Graphics::GraphicsWindow* window);
// Pixel depth of the window's port; 0 for nil.
int32_t GetColors(Graphics::GraphicsWindow* window);

// Zooms to the maximal size or back to the user size, and redraws.
void ZoomOut(Graphics::GraphicsWindow* window);
void ZoomIn(Graphics::GraphicsWindow* window);
// The zoom step: nothing unless the window can zoom and zoomOut differs
// from its zoomed state. rect gets the new (local) content rectangle, which
// is invalidated.
void DoZoom(Graphics::GraphicsWindow* window, ToolkitTypes::Rect& rect, bool zoomOut, bool front);

// Keeps the parameters on the main screen below the menu bar: font size
// 6..48, edges inside the screen (one pixel in on the left, right and
// bottom), the top at least three pixels below the menu bar, at least 20
// pixels wide and 10 high.
void ClipToMainScreen(WindowParameters& parameters);
// The same; the menu bar counts only when the main screen is the current
// drawing device (always so on this toolkit).
void ClipToActiveScreen(WindowParameters& parameters);
// The same for a bare rectangle (no font).
void ClipToActiveScreen(ToolkitTypes::Rect& rect);
int32_t MenuBarHeight();
// Makes the program the front process (on a display: raises its window).
void AllToFront();
// The shell's root window.
Graphics::GraphicsWindow* MainRootWindow();
// Frame windows do not exist on this system: both do nothing.
void SetFrameWindowRect(ToolkitTypes::Rect& rect);
void GetFrameWindowRect(ToolkitTypes::Rect& rect);

void ModuleInit();

}  // namespace ModWindow
