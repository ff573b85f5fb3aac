// FastGraph: offscreen twins of graphics windows.
//
// An offscreen window is an ordinary `Graphics::GraphicsWindow` nested in the
// on-screen window it doubles, with the same rectangle, whose drawing goes
// into a pixel buffer of its own. A picture is built there without flicker
// and copied to the screen in one step (`Update`). Every drawing operation of
// Graphics and GraphPoly works unchanged on it: `Graphics::SetPort` and
// `Graphics::EndPort` call this module to select and release the pixels.
//
// Pixels that could not be rebuilt (after the window was resized) are marked
// lost: drawing into the window is refused until a rebuild succeeds, so no
// drawing lands in a buffer of the wrong size.
#pragma once

#include "ui/windows/Graphics.h"

namespace FastGraph {

using Graphics::GraphicsWindow;
using Graphics::PortSave;

// The offscreen twin of an on-screen window, cleared, with the parent's state
// and coordinates; nil (and nothing left behind) when the parent is nil, has
// no clip region or the pixels cannot be had.
GraphicsWindow* CreateOffscreenWindow(GraphicsWindow* parent);
// Copies an offscreen window's pixels to its parent; nothing for others.
void Update(GraphicsWindow* window);
// Copies the pixels of one window into the other (one offscreen, one on the
// screen); nothing for nil or identical windows.
void CopyWindow(GraphicsWindow* source, GraphicsWindow* destination);
// Saves the current port; for an offscreen window selects and locks its
// pixels (rebuilding lost ones). FALSE for nil, missing pixels or a failed
// rebuild (the saved port is then current again).
bool SetPort(GraphicsWindow* window, PortSave& save);
// Unlocks an offscreen window's pixels and restores the saved port.
void EndPort(GraphicsWindow* window, PortSave& save);
// Rebuilds an offscreen window's pixels (empty) after its rectangle changed.
void OffsetWindowInt(GraphicsWindow* window);
// Rebuilds the pixels at the window's rectangle and clears the window.
bool UpdateGWorld(GraphicsWindow* window);
// Releases the pixels and clears the offscreen flag.
void Deallocate(GraphicsWindow* window);

void ModuleInit();

}  // namespace FastGraph
