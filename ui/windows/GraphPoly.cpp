// GraphPoly: see GraphPoly.h.
#include "ui/windows/GraphPoly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "base/Buffer.h"
#include "base/LongMath.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/GraphBase.h"

namespace GraphPoly {

namespace TD = ToolkitDraw;
using Graphics::PolylineStore;

namespace {

// Marks a row or column without a value. ClipQD stops at 32766 on either side, so a clipped
// position does not collide with it, and MakeOverlap can still add or subtract 1 within 16 bits.
constexpr int16_t kGap = -32768;
constexpr int16_t kBeginGroup = 140;  // picture comments around one polyline
constexpr int16_t kEndGroup = 141;
// From this many samples per column on, columns take whole blocks of samples.
constexpr int64_t kBlockSamples = 512;

int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

int64_t Nearest(double v) { return LongMath::ToInt64Sat(std::round(v)); }

// The coordinate system a family of operations uses.
struct Axes {
  // A pixel is (value + offset) * factor. A window holds one such set for real values and another
  // for 16-bit integers.
  double xOffset, xFactor, yOffset, yFactor;
};

Axes RealAxes(const GraphicsWindow* w) {
  return Axes{w->realXOffset, w->realXFactor, w->realYOffset, w->realYFactor};
}
Axes IntAxes(const GraphicsWindow* w) {
  return Axes{w->intXOffset, w->intXFactor, w->intYOffset, w->intYFactor};
}

// Selects the port and opens a picture group; FALSE when nothing may be drawn.
bool LeftParentesis(GraphicsWindow* w, Graphics::PortSave& save) {
  // On failure no group has been opened, so the caller must return without calling
  // RightParentesis.
  if (!Graphics::SetPort(w, save)) return false;
  if (w->outputDevice == Graphics::DevicePictureFile || w->outputDevice == Graphics::DeviceClipboard)
    TD::PicComment(kBeginGroup, nullptr, 0);
  return true;
}

// Undoes LeftParentesis in reverse: the group is closed while the port is still selected, then the
// port is given back. Only after that is an offscreen window brought up to date, if asked for.
void RightParentesis(GraphicsWindow* w, Graphics::PortSave& save, bool update) {
  if (w->outputDevice == Graphics::DevicePictureFile || w->outputDevice == Graphics::DeviceClipboard)
    TD::PicComment(kEndGroup, nullptr, 0);
  Graphics::EndPort(w, save);
  if (update && w->offscreen) FastGraph::Update(w);
}

// Makes sure the store has room for one pair per pixel column of the window.
bool AllocateBuffer(GraphicsWindow* w, PolylineStore& s, int32_t& capacity) {
  s.count = 0;
  // Both edge columns count, hence the 1. Each column takes a pair of 16-bit numbers, which is 4
  // bytes.
  capacity = w->right - w->left + 1;
  if (capacity < 1) return false;
  const int32_t bytes = capacity * 4;
  // A buffer that is large enough is kept, so redrawing at the same width allocates nothing.
  if (s.points && s.bufferSize >= bytes) return true;
  Buffer::NamedBuffer heap = w->programWindow ? w->programWindow->heap : nullptr;
  if (s.points) Buffer::Deallocate(heap, s.bufferSize, s.points);
  // Zeroed before the new request, so a failed allocation does not leave the old size in the
  // store.
  s.bufferSize = 0;
  Buffer::Allocate(heap, bytes, s.points);
  if (!s.points) return false;
  s.bufferSize = bytes;
  return true;
}

// Widens a column's range by one sample; values that are not numbers never
// change it, and a column that starts with one stays a gap.
template <typename T>
inline void Widen(T v, T& lo, T& hi) {
  lo = (v < lo) ? v : lo;
  hi = (v > hi) ? v : hi;
}

// The lowest and highest of a block of samples (first sample included).
template <typename T>
void BlockRange(const T* p, int64_t n, T& lo, T& hi) {
  lo = hi = p[0];
  if constexpr (std::is_floating_point_v<T>) {
    // A column that starts with a gap stays one.
    if (std::isnan(p[0])) return;
  }
  // Four independent accumulators keep the loop free of dependencies.
  T l0 = lo, l1 = lo, l2 = lo, l3 = lo, h0 = hi, h1 = hi, h2 = hi, h3 = hi;
  int64_t i = 1;
  for (; i + 4 <= n; i += 4) {
    Widen(p[i], l0, h0);
    Widen(p[i + 1], l1, h1);
    Widen(p[i + 2], l2, h2);
    Widen(p[i + 3], l3, h3);
  }
  for (; i < n; ++i) Widen(p[i], l0, h0);
  // Every partial result is a sample of the block, so widening both ends with each of them cannot
  // carry the range beyond the true extremes.
  Widen(l1, l0, h0);
  Widen(l2, l0, h0);
  Widen(l3, l0, h0);
  Widen(h1, l0, h0);
  Widen(h2, l0, h0);
  Widen(h3, l0, h0);
  lo = l0;
  hi = h0;
}

// Converts a sample to a pixel row held within the store's y limits; a sample that is not finite
// becomes a gap.
template <typename T>
int16_t Row(T v, const Axes& a, const PolylineStore& s) {
  return S16(ClipY(static_cast<double>(v), a.yOffset, a.yFactor, s.yLimitLow, s.yLimitHigh));
}

// Joins neighbouring columns so a steep trace shows no vertical gaps.
void MakeOverlap(PolylineStore& s) {
  int16_t* p = s.points;
  for (int32_t i = 0; i + 1 < s.count; ++i) {
    int16_t* a = p + 2 * i;
    int16_t* b = a + 2;
    if (a[0] == kGap || b[1] == kGap) continue;
    // The next column lies wholly below: with rows 50 to 40 followed by 80 to 60, its upper end
    // moves from 60 to 51.
    if (a[0] < b[1]) {
      b[1] = S16(a[0] + 1);
    } else if (a[1] != kGap && b[0] != kGap && a[1] > b[0]) {
      // The next column lies wholly above: with rows 50 to 40 followed by 30 to 20, its lower end
      // moves from 30 to 39.
      b[0] = S16(a[1] - 1);
    }
  }
}

// Fills store k and draws it. Samples about a pixel or more apart are stored as points (vector
// form); denser samples are reduced to the lowest and highest row of each pixel column, so the
// drawing work depends on the window's width and not on the sample count, and short peaks survive.
template <typename T>
void DoPolyline(GraphicsWindow* w, int32_t k, double xStart, double width, const T* samples, int32_t count,
                bool drawLines, bool drawMarkers, bool update, bool intAxes) {
  if (!w || !samples || count < 1 || k < 0 || k >= Graphics::PolylineStoreCount) return;
  const Axes a = intAxes ? IntAxes(w) : RealAxes(w);
  PolylineStore& s = w->polylines[k];
  // Pixels from one sample to the next; negative when the trace runs to the left.
  const double d = width * a.xFactor / count;
  double pos = (xStart + a.xOffset) * a.xFactor;
  const double ad = std::fabs(d);
  // The limit just below 1 lets a spacing of one pixel count as vector form in spite of rounding
  // errors.
  s.vector = ad > 0.99997;
  s.count = 0;
  s.direction = d >= 0;
  s.drawLines = drawLines;
  s.drawMarkers = drawMarkers;
  if (!std::isfinite(d) || !std::isfinite(pos)) return;
  const int32_t dir = s.direction ? 1 : -1;

  // Skip the samples outside the window's near edge.
  int64_t n = count;
  const double c = std::trunc(pos);
  int64_t skip = 0;
  if (s.direction) {
    if (c > w->right) return;
    // Distance and d have the same sign, so the quotient is positive: from column -100 to a left
    // edge at 0 with d = 0.5, 200 samples are skipped.
    if (c < w->left) skip = Nearest((w->left - c) / d);
  } else {
    if (c < w->left) return;
    if (c > w->right) skip = Nearest((w->right - c) / d);
  }
  if (skip > 0) {
    if (skip >= n) return;
    pos += static_cast<double>(skip) * d;
    n -= skip;
    samples += skip;
  }
  s.startColumn = LongMath::ToInt32Sat(std::trunc(pos));
  // A vector trace that runs past the right edge is cut to the samples up to it plus two, so its
  // last line still leaves the window. From 0 to an edge at 100 with d = 10 that keeps 12 samples.
  if (s.vector && pos + static_cast<double>(n) * d > w->right)
    n = std::min<int64_t>(n, Nearest((w->right - pos) / d) + 2);
  // A line needs two samples, a marker only one.
  if (n < (drawMarkers ? 1 : 2)) return;

  int32_t capacity = 0;
  if (!AllocateBuffer(w, s, capacity)) return;
  int16_t* out = s.points;

  if (n == 1) {
    // One sample can only be a marker; real samples need lines off for it.
    if (!intAxes && drawLines) return;
    s.vector = true;
    s.drawLines = false;
    // In vector form count is the index of the last point, so 0 stands for one point.
    s.count = 0;
    out[0] = S16(s.startColumn);
    out[1] = Row(samples[0], a, s);
  } else if (s.vector) {
    out[0] = S16(s.startColumn);
    out[1] = Row(samples[0], a, s);
    // Stops at the buffer's capacity; the index count + 1 is the next pair to be written.
    for (int64_t i = 1; i < n && s.count + 1 < capacity; ++i) {
      pos += d;
      ++s.count;
      out[2 * s.count] = S16(ClipQD(pos));
      out[2 * s.count + 1] = Row(samples[i], a, s);
    }
  } else {
    // Whole samples per column. The cap keeps the conversion within 64 bits for a tiny d, and a d
    // of 0 puts everything into one column.
    const int64_t m = ad > 0 ? static_cast<int64_t>(std::min(1.0 / ad, 9.0e18)) : INT64_MAX;
    if (m < kBlockSamples) {
      // Position and boundary both run one column behind, which leaves the crossings where they
      // belong. With a start of 10.5 and d = 0.25, sample 2 reaches the boundary at 10 and closes
      // the first column, which holds samples 0 and 1.
      pos -= dir;
      double boundary = std::trunc(pos) + dir;
      T lo = samples[0], hi = samples[0];
      int64_t i = 1;
      for (;;) {
        pos += d;
        const bool cross = s.direction ? pos >= boundary : pos <= boundary;
        // The finished column is written before the current sample is looked at, since that sample
        // already belongs to the next one.
        if (cross) {
          out[2 * s.count] = Row(lo, a, s);
          out[2 * s.count + 1] = Row(hi, a, s);
          boundary += dir;
          if (++s.count >= capacity) break;
        }
        if (i >= n) break;
        const T v = samples[i];
        const bool last = i == n - 1;
        ++i;
        if (cross) {
          lo = hi = v;
        } else if (lo == lo) {
          // The last sample widens its column too, like every other one.
          Widen(v, lo, hi);
        }
        // After the last sample the position is put on the boundary, so the next pass crosses it,
        // writes the final column and then leaves the loop.
        if (last) pos = boundary;
      }
    } else {
      // Whole blocks: the column boundaries are computed, the inner loop only compares.
      const double pos0 = pos;
      double boundary = std::trunc(pos) + dir;
      int64_t first = 0;
      while (first < n && s.count < capacity) {
        // Index of the first sample at or past the boundary, computed afresh from the start so
        // that no error builds up over long traces. With a start of 0 and d = 0.001 the first
        // column ends at sample 1000.
        int64_t end = ad > 0 ? LongMath::ToInt64Sat(std::ceil((boundary - pos0) / d)) : n;
        // At least one sample per column guarantees progress, and the upper limit keeps the block
        // inside the array.
        end = std::clamp<int64_t>(end, first + 1, n);
        T lo, hi;
        BlockRange(samples + first, end - first, lo, hi);
        out[2 * s.count] = Row(lo, a, s);
        out[2 * s.count + 1] = Row(hi, a, s);
        ++s.count;
        boundary += dir;
        first = end;
      }
    }
    // Needed for the column form only, whose pairs are row ranges; vector pairs are points joined
    // by lines.
    MakeOverlap(s);
  }

  Graphics::PortSave save;
  // The store is already complete here, so Draw can show the polyline later even when the port
  // cannot be selected now.
  if (!LeftParentesis(w, save)) return;
  DoDraw(w, k);
  RightParentesis(w, save, update);
}

// Integers have no gap values, and the choice at compile time keeps std::isfinite away from them.
template <typename T>
bool Finite(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return std::isfinite(v);
  else
    return true;
}

// Draws straight from the caller's points without filling a store, so Draw cannot repeat the
// result.
template <typename T>
void DoPolyvector(GraphicsWindow* w, const T* x, const T* y, int32_t count, bool update, bool intAxes) {
  if (!w || !x || !y || count < 1) return;
  const Axes a = intAxes ? IntAxes(w) : RealAxes(w);
  Graphics::PortSave save;
  if (!LeftParentesis(w, save)) return;
  bool penDown = false;
  for (int32_t i = 0; i < count; ++i) {
    // A point that is not finite lifts the pen; the next good one starts a new stretch instead of
    // being joined across the gap.
    if (!Finite(x[i]) || !Finite(y[i])) {
      penDown = false;
      continue;
    }
    const int32_t px = ClipQD((static_cast<double>(x[i]) + a.xOffset) * a.xFactor);
    const int32_t py = ClipQD((static_cast<double>(y[i]) + a.yOffset) * a.yFactor);
    if (penDown) {
      TD::LineTo(S16(px), S16(py));
    } else {
      TD::MoveTo(S16(px), S16(py));
      penDown = true;
    }
  }
  RightParentesis(w, save, update);
}

template <typename T>
void DoMarkerList(GraphicsWindow* w, const T* x, const T* y, int32_t count, bool update, bool intAxes) {
  if (!w || !x || !y || count < 1) return;
  const Axes a = intAxes ? IntAxes(w) : RealAxes(w);
  Graphics::PortSave save;
  if (!LeftParentesis(w, save)) return;
  for (int32_t i = 0; i < count; ++i) {
    if (!Finite(x[i]) || !Finite(y[i])) continue;
    Graphics::DrawMarker(w, ClipQD((static_cast<double>(x[i]) + a.xOffset) * a.xFactor),
                         ClipQD((static_cast<double>(y[i]) + a.yOffset) * a.yFactor));
  }
  RightParentesis(w, save, update);
}

}  // namespace

int32_t ClipQD(double position) {
  // Tested first, because NaN would pass both range checks and reach the integer conversion.
  if (!std::isfinite(position)) return kGap;
  if (position >= 32766) return 32766;
  if (position <= -32766) return -32766;
  return static_cast<int32_t>(std::round(position));
}

// low and high are pixel rows, not values. A sample beyond them is drawn on the limit instead of
// being dropped.
int32_t ClipY(double value, double yOffset, double yFactor, double low, double high) {
  const double r = (value + yOffset) * yFactor;
  if (!std::isfinite(r)) return kGap;
  if (r > high) return LongMath::ToInt32Sat(high);
  if (r < low) return LongMath::ToInt32Sat(low);
  return static_cast<int32_t>(std::round(r));
}

void PolylineReal(GraphicsWindow* window, int32_t store, double xStart, double width, const float* samples,
                  int32_t count, bool drawLines, bool drawMarkers, bool update) {
  DoPolyline(window, store, xStart, width, samples, count, drawLines, drawMarkers, update, false);
}

void PolylineLongReal(GraphicsWindow* window, int32_t store, double xStart, double width,
                      const double* samples, int32_t count, bool drawLines, bool drawMarkers, bool update) {
  DoPolyline(window, store, xStart, width, samples, count, drawLines, drawMarkers, update, false);
}

// Samples, xStart and width are all taken in the window's integer coordinates here, while the
// float and double versions use the real ones.
void PolylineInt16(GraphicsWindow* window, int32_t store, double xStart, double width, const int16_t* samples,
                   int32_t count, bool drawLines, bool drawMarkers, bool update) {
  DoPolyline(window, store, xStart, width, samples, count, drawLines, drawMarkers, update, true);
}

// Draws a filled store into the port that is already selected. DoPolyline and Draw both call it
// between LeftParentesis and RightParentesis.
void DoDraw(GraphicsWindow* window, int32_t store) {
  if (!window || store < 0 || store >= Graphics::PolylineStoreCount) return;
  const PolylineStore& s = window->polylines[store];
  if (!s.points) return;
  const int16_t* p = s.points;
  if (s.vector) {
    if (s.drawLines) {
      if (s.count < 1) return;
      bool penDown = false;
      // The upper index is included because count is the index of the last point in vector form;
      // in column form below it is the number of columns.
      for (int32_t i = 0; i <= s.count; ++i) {
        const int16_t x = p[2 * i], y = p[2 * i + 1];
        if (x == kGap || y == kGap) {
          penDown = false;
        } else if (penDown) {
          TD::LineTo(x, y);
        } else {
          TD::MoveTo(x, y);
          penDown = true;
        }
      }
    }
    if (s.drawMarkers)
      for (int32_t i = 0; i <= s.count; ++i)
        if (p[2 * i] != kGap && p[2 * i + 1] != kGap) Graphics::DrawMarker(window, p[2 * i], p[2 * i + 1]);
    return;
  }
  if (s.count < 1) return;
  const int32_t dir = s.direction ? 1 : -1;
  // On the screen each column is an upright stroke; on other devices it ends one column further on
  // in the direction of the trace.
  const int32_t slant = window->outputDevice == Graphics::DeviceScreen ? 0 : dir;
  if (s.drawLines) {
    for (int32_t i = 0; i < s.count; ++i) {
      const int16_t a = p[2 * i], b = p[2 * i + 1];
      if (a == kGap || b == kGap) continue;
      const int32_t x = s.startColumn + dir * i;
      TD::MoveTo(S16(x), a);
      TD::LineTo(S16(x + slant), b);
    }
  }
  // The spacing counts columns at 72 dpi: a printed page at a higher
  // resolution has scale-factor columns to each of them.
  const int64_t spacing = int64_t{window->markerSpacing} * Graphics::GetScaleFactor(window);
  // A spacing of 0 or below draws no markers in column form. Vector form does not look at it and
  // marks each point.
  if (s.drawMarkers && spacing > 0) {
    for (int64_t i = 0; i < s.count; i += spacing) {
      const int16_t a = p[2 * i], b = p[2 * i + 1];
      if (a == kGap || b == kGap) continue;
      // The marker sits halfway between the column's two rows: 80 and 60 give 70.
      Graphics::DrawMarker(window, static_cast<int32_t>(s.startColumn + dir * i), (a + b) / 2);
    }
  }
}

// Repeats a stored polyline without its samples. A printer window is passed over, and an offscreen
// window is not brought up to date here.
void Draw(GraphicsWindow* window, int32_t store) {
  if (!window || store < 0 || store >= Graphics::PolylineStoreCount) return;
  if (window->outputDevice == Graphics::DevicePrinter) return;
  Graphics::PortSave save;
  if (!LeftParentesis(window, save)) return;
  DoDraw(window, store);
  RightParentesis(window, save, false);
}

void Clear(GraphicsWindow* window, int32_t store) {
  if (!window || store < 0 || store >= Graphics::PolylineStoreCount) return;
  // The buffer stays allocated for the next polyline.
  window->polylines[store].count = 0;
}

// Takes effect when a store is next filled, because the limits are applied while rows are
// computed, not while they are drawn.
void SetPolylineYLimits(GraphicsWindow* window, int32_t store, double low, double high) {
  if (!window || store < 0 || store >= Graphics::PolylineStoreCount) return;
  PolylineStore& s = window->polylines[store];
  // Two zeros switch the limits off, leaving only the widest drawable range.
  if (low == 0 && high == 0) {
    s.yLimitHigh = 32766;
    s.yLimitLow = -32766;
    return;
  }
  if (std::isnan(low) || low < window->realY0) low = window->realY0;
  if (std::isnan(high) || high > window->realY1) high = window->realY1;
  // Rows grow downwards, so the lower value gives the higher row. With an offset of -100 and a
  // factor of -2, the limits 20 and 80 become rows 160 and 40.
  s.yLimitHigh = ClipQD((low + window->realYOffset) * window->realYFactor);
  s.yLimitLow = ClipQD((high + window->realYOffset) * window->realYFactor);
}

void SetMarkerSpacing(GraphicsWindow* window, int32_t columns) {
  if (window) window->markerSpacing = columns;
}

void SetPersistency(GraphicsWindow*, bool) {}

void PolyvectorReal(GraphicsWindow* window, const float* x, const float* y, int32_t count, bool update) {
  DoPolyvector(window, x, y, count, update, false);
}
void PolyvectorLongReal(GraphicsWindow* window, const double* x, const double* y, int32_t count, bool update) {
  DoPolyvector(window, x, y, count, update, false);
}
void PolyvectorInt16(GraphicsWindow* window, const int16_t* x, const int16_t* y, int32_t count, bool update) {
  DoPolyvector(window, x, y, count, update, true);
}
void MarkerListReal(GraphicsWindow* window, const float* x, const float* y, int32_t count, bool update) {
  DoMarkerList(window, x, y, count, update, false);
}
void MarkerListLongReal(GraphicsWindow* window, const double* x, const double* y, int32_t count, bool update) {
  DoMarkerList(window, x, y, count, update, false);
}
void MarkerListInt16(GraphicsWindow* window, const int16_t* x, const int16_t* y, int32_t count, bool update) {
  DoMarkerList(window, x, y, count, update, true);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Graphics::ModuleInit();
  Buffer::ModuleInit();
  FastGraph::ModuleInit();
  GraphBase::ModuleInit();
  LongMath::ModuleInit();
}

}  // namespace GraphPoly
