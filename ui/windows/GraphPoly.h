// GraphPoly: long sample arrays drawn fast and kept for redrawing.
//
// A polyline is a run of samples at a constant x step: sample i lies at
// x start + i * width / count. It is drawn point by point when the points are
// at least about one pixel apart (vector mode), else reduced to one vertical
// segment per pixel column spanning the column's lowest and highest sample
// (column mode), so drawing time is bound by the window's width. Each graphics
// window has 40 stores (0..39); a polyline is drawn into one store and `Draw`
// redraws it later without the samples.
//
// Real samples use the window's real coordinate system, 16-bit samples its
// integer system. Values that are not finite numbers are gaps. The update flag
// copies an offscreen window to the screen when the drawing is done.
#pragma once

#include <cstdint>

#include "ui/windows/Graphics.h"

namespace GraphPoly {

using Graphics::GraphicsWindow;

void PolylineReal(GraphicsWindow* window, int32_t store, double xStart, double width, const float* samples,
                  int32_t count, bool drawLines, bool drawMarkers, bool update);
void PolylineLongReal(GraphicsWindow* window, int32_t store, double xStart, double width,
                      const double* samples, int32_t count, bool drawLines, bool drawMarkers, bool update);
void PolylineInt16(GraphicsWindow* window, int32_t store, double xStart, double width, const int16_t* samples,
                   int32_t count, bool drawLines, bool drawMarkers, bool update);

// Redraws a store (0..39) as last filled; nothing while the window prints.
void Draw(GraphicsWindow* window, int32_t store);
void DoDraw(GraphicsWindow* window, int32_t store);
// Empties a store; stores outside 0..39 are ignored.
void Clear(GraphicsWindow* window, int32_t store);
// Limits the rows stored values may take to the real y range low..high
// (both 0: no limits).
void SetPolylineYLimits(GraphicsWindow* window, int32_t store, double low, double high);
void SetMarkerSpacing(GraphicsWindow* window, int32_t columns);
// Kept for its callers; has no effect.
void SetPersistency(GraphicsWindow* window, bool flag);

// Unstored (x, y) polylines and marker lists.
void PolyvectorReal(GraphicsWindow* window, const float* x, const float* y, int32_t count, bool update);
void PolyvectorLongReal(GraphicsWindow* window, const double* x, const double* y, int32_t count, bool update);
void PolyvectorInt16(GraphicsWindow* window, const int16_t* x, const int16_t* y, int32_t count, bool update);
void MarkerListReal(GraphicsWindow* window, const float* x, const float* y, int32_t count, bool update);
void MarkerListLongReal(GraphicsWindow* window, const double* x, const double* y, int32_t count, bool update);
void MarkerListInt16(GraphicsWindow* window, const int16_t* x, const int16_t* y, int32_t count, bool update);

// The pixel conversions of the polylines: an x position (already in pixels)
// to a 16-bit column, and a value to a row within a store's limits; -32768
// for values that are not finite.
int32_t ClipQD(double position);
int32_t ClipY(double value, double yOffset, double yFactor, double low, double high);

void ModuleInit();

}  // namespace GraphPoly
