// FastGraph: see FastGraph.h.
//
// The pixel buffer of an offscreen window is a toolkit offscreen port whose
// local coordinates are those of the window's own port: it covers the pixels
// from (0, 0) to the window's bottom-right corner, so every pixel rectangle
// of the window means the same pixels in both ports and drawing needs no
// translation.
#include "ui/windows/FastGraph.h"

#include "base/KdrlTypes.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/windows/GraphBase.h"

namespace FastGraph {

namespace TD = ToolkitDraw;
using ToolkitTypes::Rect;

namespace {

// Narrows without a range check, so a larger value would not survive; UpdateGWorld tests
// UsableRect before it narrows a window's edges.
int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

// Window edges are inclusive while a Rect's bottom and right are exclusive, hence the + 1: left 10
// and right 109 give 10 to 110, which is 100 pixels.
Rect PixelRect(const GraphicsWindow* w) {
  return Rect{S16(w->top), S16(w->left), S16(w->bottom + 1), S16(w->right + 1)};
}

// The edges must stay below 32767 because right + 1 and bottom + 1 have to fit in 16 bits: 32766
// still gives 32767.
bool UsableRect(const GraphicsWindow* w) {
  return w->left >= 0 && w->top >= 0 && w->right >= w->left && w->bottom >= w->top && w->right < 32767 &&
         w->bottom < 32767;
}

}  // namespace

GraphicsWindow* CreateOffscreenWindow(GraphicsWindow* parent) {
  if (!parent || !parent->clipRegion) return nullptr;
  GraphicsWindow* w = Graphics::CreateWindowInt(parent, parent->left, parent->top, parent->right, parent->bottom);
  // Done before the null test, so the parent is the active window on the failure path too.
  if (parent->programWindow) parent->programWindow->active = parent;
  if (!w) return nullptr;
  const Rect bounds = ToolkitRegions::RgnBBox(parent->clipRegion);
  TD::SavedPort saved;
  TD::SavePort(saved);
  TD::PortRef world = nullptr;
  // The buffer starts at (0, 0) and cannot cover negative coordinates; such bounds, or empty ones,
  // leave world null and the new window is removed again.
  if (!ToolkitTypes::EmptyRect(bounds) && bounds.left >= 0 && bounds.top >= 0)
    world = TD::NewGWorld(Rect{0, 0, bounds.bottom, bounds.right});
  TD::RestorePort(saved);
  if (!world) {
    Graphics::RemoveWindow(w);
    return nullptr;
  }
  // Must be set before FastGraph::SetPort below, which selects pixels only for windows flagged
  // offscreen.
  w->offscreen = true;
  w->pixelsLocked = false;
  w->pixelsLost = false;
  w->offscreenPixels = world;
  w->left = bounds.left;
  w->top = bounds.top;
  // Back from exclusive to inclusive edges, the inverse of PixelRect.
  w->right = bounds.right - 1;
  w->bottom = bounds.bottom - 1;
  PortSave save;
  if (!FastGraph::SetPort(w, save)) {
    FastGraph::EndPort(w, save);
    Graphics::RemoveWindow(w);
    return nullptr;
  }
  FastGraph::EndPort(w, save);
  Graphics::ResetWindow(w);
  Graphics::ClearWindow(w);
  return w;
}

void Update(GraphicsWindow* window) {
  if (window && window->offscreen) CopyWindow(window, window->parent);
}

void CopyWindow(GraphicsWindow* source, GraphicsWindow* destination) {
  if (!source || !destination || source == destination) return;
  PortSave save;
  // Selecting the source is only a probe here: it rebuilds lost pixels, or stops the copy if that
  // fails, before the pixel reference is read.
  if (!FastGraph::SetPort(source, save)) return;
  Rect sourceRect;
  TD::PortRef sourcePixels, destinationPixels;
  if (source->offscreen) {
    sourceRect = PixelRect(source);
    sourcePixels = source->offscreenPixels;
    destinationPixels = Graphics::PortOf(destination);
  } else {
    // For the on-screen side the bounding box of the clip region is used, as in
    // CreateOffscreenWindow, so both rectangles normally match and nothing is scaled.
    sourceRect = ToolkitRegions::RgnBBox(source->clipRegion);
    sourcePixels = Graphics::PortOf(source);
    destinationPixels = destination->offscreenPixels;
  }
  FastGraph::EndPort(source, save);
  if (!sourcePixels || !destinationPixels) return;
  if (!FastGraph::SetPort(destination, save)) return;
  const Rect destinationRect =
      destination->offscreen ? PixelRect(destination) : ToolkitRegions::RgnBBox(destination->clipRegion);
  FastGraph::EndPort(destination, save);
  // The copy runs with the on-screen window's port current, whichever direction the pixels go.
  GraphicsWindow* onScreen = destination->offscreen ? source : destination;
  if (!Graphics::SetPort(onScreen, save)) return;
  ToolkitTypes::RGBColor fore, back;
  TD::GetForeColor(fore);
  TD::GetBackColor(back);
  // CopyBits colorizes with the current port's colors; black on white copies pixels unchanged. The
  // old colors are put back afterwards.
  TD::ForeColor(ToolkitTypes::blackColor);
  TD::BackColor(ToolkitTypes::whiteColor);
  TD::CopyBits(sourcePixels, destinationPixels, sourceRect, destinationRect, ToolkitTypes::srcCopy, nullptr);
  TD::RGBForeColor(fore);
  TD::RGBBackColor(back);
  Graphics::EndPort(onScreen, save);
}

bool SetPort(GraphicsWindow* window, PortSave& save) {
  save = PortSave{};
  if (!window) return false;
  save.port = TD::GetPort();
  save.held = true;
  // For an on-screen window only the current port is recorded; selecting the window's own port is
  // left to the caller.
  if (!window->offscreen) return true;
  if (!window->offscreenPixels) return false;
  TD::SetPort(window->offscreenPixels);
  if (window->pixelsLost && !UpdateGWorld(window)) {
    // With the port restored here and the record emptied, a later EndPort with this record changes
    // no port.
    TD::SetPort(save.port);
    save = PortSave{};
    return false;
  }
  TD::SetPort(window->offscreenPixels);
  window->pixelsLocked = true;
  return true;
}

void EndPort(GraphicsWindow* window, PortSave& save) {
  if (window && window->offscreen && window->pixelsLocked) window->pixelsLocked = false;
  // The record is emptied after use, so a repeated call cannot restore an outdated port.
  if (save.held) {
    TD::SetPort(save.port);
    save = PortSave{};
  }
}

bool UpdateGWorld(GraphicsWindow* window) {
  if (!window || !window->offscreen || !window->offscreenPixels || !UsableRect(window)) return false;
  // The size is counted from (0, 0), not from the window's corner: a window from 10 to 109 needs a
  // buffer 110 wide.
  if (!TD::ResizePort(window->offscreenPixels, S16(window->right + 1), S16(window->bottom + 1))) return false;
  // Cleared before ClearWindow, whose drawing selects these pixels through SetPort and would
  // otherwise start another rebuild.
  window->pixelsLost = false;
  // The world's state was reset by nobody, but its clip must follow the new rectangle.
  if (window->programWindow && window->programWindow->active == window) window->programWindow->active = nullptr;
  Graphics::ClearWindow(window);
  return true;
}

void OffsetWindowInt(GraphicsWindow* window) {
  if (!window || !window->offscreen) return;
  TD::SavedPort saved;
  TD::SavePort(saved);
  // A failed rebuild leaves the pixels unusable rather than drawing into a
  // buffer of the old size: SetPort retries the rebuild and refuses until
  // it works.
  if (!UpdateGWorld(window)) window->pixelsLost = true;
  TD::RestorePort(saved);
}

// Frees only the pixels, not the window record; nulling the reference makes a second call
// harmless.
void Deallocate(GraphicsWindow* window) {
  if (!window) return;
  if (window->offscreenPixels) TD::DisposeGWorld(window->offscreenPixels);
  window->offscreenPixels = nullptr;
  window->offscreen = false;
  window->pixelsLocked = false;
  window->pixelsLost = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that leads back here does not recurse.
  done = true;
  Graphics::ModuleInit();
  GraphBase::ModuleInit();
  KdrlTypes::ModuleInit();
}

}  // namespace FastGraph
