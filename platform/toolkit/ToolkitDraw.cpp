/*
 * Draws shapes, lines, polygons, regions and text into ports, each a 32-bit cairo image surface
 * with its own pen, colours, clip and font. Calls act on the current port set by `SetPort`. Shapes
 * become horizontal spans, which `PaintSpan` cuts to the clip and writes straight into the pixels
 * with pattern and transfer mode; glyphs go through cairo. Direct pixel writes sit between `Begin`
 * and `End`, which keep cairo and the screen informed. While a picture is open on a port, drawing
 * calls also send their state and operation to its recorder, and an open polygon takes lines as
 * points instead.
 */
#include "platform/toolkit/ToolkitDraw.h"

#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "platform/toolkit/ToolkitPicture.h"
#include "platform/toolkit/ToolkitScreen.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace ToolkitDraw {

using ToolkitTypes::EmptyRect;
using ToolkitTypes::SectRect;

namespace {

// The port that drawing calls act on; not owned. `DisposePort` clears it when that port goes, so
// later calls find nullptr and do nothing.
PortRef gPort = nullptr;
// The polygon being collected between `OpenPoly` and `ClosePoly`. There is one for all ports, so
// changing the port does not end it.
Polygon* gPoly = nullptr;

// A picture being recorded and its recorder. It lives on the heap because the port's `picture`
// points at `rec`, which must not move while recording. `pic` turns nullptr when the picture is
// killed before it is closed.
struct OpenPic {
  PicHandle pic = nullptr;
  ToolkitPicture::Recorder rec;
};
// Owns the recordings in progress, one per port, from `OpenPicture` until `ClosePicture` or
// `DisposePort`.
std::map<Port*, OpenPic*> gOpen;

// Keeps the high byte of each 16-bit component and sets alpha to FF: (0xDD6B, 0x08C2, 0x06A2)
// gives 0xFFDD0806.
uint32_t Pack(const RGBColor& c) {
  return 0xFF000000u | (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) |
         uint32_t(c.blue >> 8);
}

// A raw view of a port's surface, to be fetched again after the surface is replaced or cairo has
// drawn on it.
struct Pixels {
  uint32_t* data = nullptr;
  int stride = 0;  // in pixels
  int w = 0, h = 0;
};

// Opens direct pixel access. The flush makes cairo finish its pending drawing first; the stride
// arrives in bytes and is divided by the 4 bytes of an ARGB32 pixel.
Pixels Begin(Port* p) {
  Pixels px;
  cairo_surface_flush(p->surface);
  px.data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(p->surface));
  px.stride = cairo_image_surface_get_stride(p->surface) / 4;
  px.w = cairo_image_surface_get_width(p->surface);
  px.h = cairo_image_surface_get_height(p->surface);
  return px;
}

// Must follow direct writes: cairo may hold cached state of the surface and learns only here that
// its pixels changed. Offscreen ports do not cause a screen refresh.
void End(Port* p) {
  cairo_surface_mark_dirty(p->surface);
  p->changed = true;
  if (!p->offscreen) ToolkitScreen::Invalidate();
}

// The effective clip of a port: clip region within the bounds, optionally
// within a mask region.
std::vector<Rect> ClipRects(Port* p, RgnHandle mask = nullptr) {
  // A port without a clip region yields an empty list, so nothing is drawn. With a mask, each clip
  // rectangle is cut with each mask rectangle. The results stay disjoint if both regions are,
  // which matters because `PaintSpan` paints once per rectangle and an overlap would invert pixels
  // twice.
  std::vector<Rect> out;
  if (!p->clipRgn) return out;
  for (const Rect& r : p->clipRgn->rects) {
    Rect s;
    if (!SectRect(r, p->bounds, s)) continue;
    if (mask) {
      for (const Rect& m : mask->rects) {
        Rect t;
        if (SectRect(s, m, t)) out.push_back(t);
      }
    } else {
      out.push_back(s);
    }
  }
  return out;
}

// How a span changes the pixels it covers. With `invert` set, pattern, mode and colours are
// ignored.
struct Paint {
  Pattern pat;
  int16_t mode = ToolkitTypes::patCopy;
  uint32_t fg = 0xFF000000u;
  uint32_t bg = 0xFFFFFFFFu;
  bool invert = false;  // plain inversion (InvertRect ...)
  int cell = 1;         // pixels a pattern bit covers each way (the port's scale)
};

// The pattern bit of pixel (x, y): on a scaled port (a printed page) each
// bit covers scale x scale pixels, so a pattern keeps its size in points.
inline bool PatternBit(const Paint& p, int x, int y) {
  // `cell` must be at least 1, as it divides. The top bit of a pattern byte is the leftmost pixel:
  // with cell 4, x = 9 falls in pattern column 2 and reads bit 5. Patterns are anchored at the
  // port's origin, so neighbouring shapes join without a seam.
  const int c = p.cell;
  return ((p.pat.pat[(y / c) & 7] >> (7 - ((x / c) & 7))) & 1) != 0;
}

// Combines one pixel with the paint. Inversion flips only the 24 colour bits, so alpha stays at
// FF.
inline void Apply(uint32_t& d, int x, int y, const Paint& p) {
  if (p.invert) {
    d ^= 0x00FFFFFFu;
    return;
  }
  bool bit = PatternBit(p, x, y);
  // Modes 8..15 fold onto 0..7. From 4 up the pattern bit is negated, and the low two bits pick
  // copy, or, xor or clear. Mode 13 becomes 5: negated "or", so the foreground goes where the
  // pattern bit is 0.
  int base = (p.mode >= 8 ? p.mode - 8 : p.mode) & 7;
  bool b = bit != (base >= 4);
  switch (base & 3) {
    case 0:
      d = b ? p.fg : p.bg;
      break;
    case 1:
      if (b) d = p.fg;
      break;
    case 2:
      if (b) d ^= 0x00FFFFFFu;
      break;
    default:
      if (b) d = p.bg;
      break;
  }
}

// Paints pixels x0 up to but not including x1 on row y. Rows and columns outside the surface are
// cut off here, so callers may pass coordinates beyond its edges.
void PaintSpan(Pixels& px, const std::vector<Rect>& clip, int y, int x0, int x1, const Paint& p) {
  if (x1 <= x0 || y < 0 || y >= px.h) return;
  for (const Rect& c : clip) {
    if (y < c.top || y >= c.bottom) continue;
    int a = std::max<int>(x0, c.left), b = std::min<int>(x1, c.right);
    a = std::max(a, 0);
    b = std::min(b, px.w);
    uint32_t* row = px.data + static_cast<ptrdiff_t>(y) * px.stride;
    if (a >= b) continue;
    if (p.invert) {
      for (int x = a; x < b; ++x) row[x] ^= 0x00FFFFFFu;
      continue;
    }
    // A pattern row whose bits all agree (solid black or white, the common
    // case for erasing and filling) paints the span with one value.
    const int base = (p.mode >= 8 ? p.mode - 8 : p.mode) & 7;
    // One pattern byte covers the whole row, so it can be tested once for the span. The row number
    // is divided by `cell` just as in `PatternBit`.
    const uint8_t bits = p.pat.pat[(y / p.cell) & 7];
    if (bits == 0x00 || bits == 0xFF) {
      // This shortcut must give the same pixels as `Apply`; a change to the modes there has to be
      // made here too.
      const bool on = (bits == 0xFF) != (base >= 4);
      switch (base & 3) {
        case 0:
          std::fill(row + a, row + b, on ? p.fg : p.bg);
          break;
        case 1:
          if (on) std::fill(row + a, row + b, p.fg);
          break;
        case 2:
          if (on)
            for (int x = a; x < b; ++x) row[x] ^= 0x00FFFFFFu;
          break;
        default:
          if (on) std::fill(row + a, row + b, p.bg);
          break;
      }
      continue;
    }
    for (int x = a; x < b; ++x) Apply(row[x], x, y, p);
  }
}

// The span of a shape on pixel row y: kind 0 rect, 1 round rect, 2 oval.
bool ShapeSpan(const Rect& r, int kind, int ow, int oh, int y, int& x0, int& x1) {
  // Answers the half-open range x0..x1 for row y, or false when the row holds nothing. `ow` and
  // `oh` are the full width and height of the corner ovals, not radii.
  if (EmptyRect(r) || y < r.top || y >= r.bottom) return false;
  int w = r.right - r.left, h = r.bottom - r.top;
  // An oval is a round rectangle whose corners take up the whole shape, so the sizes passed for it
  // are replaced.
  if (kind == 2) {
    ow = w;
    oh = h;
  }
  // Corners larger than the shape are cut to it; otherwise the left and right arcs would cross.
  ow = std::min(ow, w);
  oh = std::min(oh, h);
  x0 = r.left;
  x1 = r.right;
  if (kind == 0 || ow <= 0 || oh <= 0) return true;
  // The curve is sampled at the row's centre, y + 0.5. Rows between the upper and lower corners
  // keep the full width.
  double rx = ow / 2.0, ry = oh / 2.0, yc = y + 0.5, cy;
  if (yc < r.top + ry)
    cy = r.top + ry;
  else if (yc > r.bottom - ry)
    cy = r.bottom - ry;
  else
    return true;
  // For a 10 x 10 oval at 0, row 0 has yc = 0.5 and cy = 5, so t = -0.9, dx is about 2.18 and the
  // inset 5 - 2.18 rounds to 3: pixels 3..6 are painted. The inset is applied to both sides, which
  // keeps the shape symmetrical.
  double t = (yc - cy) / ry;
  double dx = rx * std::sqrt(std::max(0.0, 1.0 - t * t));
  int inset = static_cast<int>(std::floor(rx - dx + 0.5));
  x0 = r.left + inset;
  x1 = r.right - inset;
  return x1 > x0;
}

// Paint for framing, painting and lines: pen pattern and pen mode. The scale is raised to at least
// 1 because `PatternBit` divides by it.
Paint PenPaint(Port* p) {
  Paint pt;
  pt.cell = std::max<int>(1, p->scale);
  pt.pat = p->pen.pnPat;
  pt.mode = p->pen.pnMode;
  pt.fg = Pack(p->fgColor);
  pt.bg = Pack(p->bkColor);
  return pt;
}

// Erasing copies the back pattern whatever the pen mode is; the pattern's set bits take the
// foreground colour, the others the background colour.
Paint ErasePaint(Port* p) {
  Paint pt;
  pt.cell = std::max<int>(1, p->scale);
  pt.pat = p->bkPat;
  pt.mode = ToolkitTypes::patCopy;
  pt.fg = Pack(p->fgColor);
  pt.bg = Pack(p->bkColor);
  return pt;
}

// Filling is erasing with another pattern, so it ignores the pen's pattern and mode as well.
Paint FillPaint(Port* p, const Pattern& pat) {
  Paint pt = ErasePaint(p);
  pt.pat = pat;
  return pt;
}

Paint InvertPaint() {
  Paint pt;
  pt.invert = true;
  return pt;
}

// ---- picture recording ----

ToolkitPicture::Recorder* Rec(Port* p) { return p->picture; }

// A missing clip region is recorded as an empty list, in line with `ClipRects`, which draws
// nothing then.
void RecordClip(Port* p) {
  if (auto* r = Rec(p)) {
    ToolkitPicture::Clip(*r, p->clipRgn != nullptr ? p->clipRgn->rects : std::vector<Rect>{});
  }
}

// Before an erase: the colours and the back pattern it paints with.
void RecordErase(Port* p) {
  if (auto* r = Rec(p)) {
    RecordClip(p);
    ToolkitPicture::Colors(*r, p->fgColor, p->bkColor);
    ToolkitPicture::BackPattern(*r, p->bkPat);
  }
}

// Puts out the clip, colours and pen that the next operation depends on, since the operation
// itself carries only its geometry.
void RecordPen(Port* p) {
  if (auto* r = Rec(p)) {
    RecordClip(p);
    ToolkitPicture::Colors(*r, p->fgColor, p->bkColor);
    ToolkitPicture::PenState(*r, p->pen.pnSize, p->pen.pnMode, p->pen.pnPat);
  }
}

// As `RecordPen`, for text: the font goes out with both its number and its name.
void RecordText(Port* p) {
  if (auto* r = Rec(p)) {
    RecordClip(p);
    ToolkitPicture::Colors(*r, p->fgColor, p->bkColor);
    char name[64];
    // an unknown font number gives the empty name, which the picture records as such
    (void)ToolkitFonts::GetFontName(p->txFont, name, sizeof name);
    ToolkitPicture::TextState(*r, p->txFont, p->txFace, p->txMode, p->txSize, name);
  }
}

// verb: 0 frame, 1 paint, 2 erase, 3 invert, 4 fill.
void DrawShape(int kind, int verb, const Rect& r, int ow, int oh, const Pattern* pat) {
  // The one routine behind the rectangle, round rectangle and oval calls. A hidden pen stops
  // framing and painting only; erase, invert and fill do not use the pen and go ahead.
  Port* p = gPort;
  if (!p || EmptyRect(r)) return;
  if ((verb == 0 || verb == 1) && p->penHidden > 0) return;
  // Recording comes before the pixels and does not depend on what the clip leaves visible. The
  // state must precede `ShapeOp`, which is given only kind, verb and rectangle.
  if (auto* rec = Rec(p)) {
    RecordPen(p);
    if (verb == 2) ToolkitPicture::BackPattern(*rec, p->bkPat);
    // `Point` holds v before h, hence the height first.
    if (kind == 1) ToolkitPicture::OvalSize(*rec, Point{static_cast<int16_t>(oh), static_cast<int16_t>(ow)});
    if (verb == 4 && pat) ToolkitPicture::FillPattern(*rec, *pat);
    ToolkitPicture::ShapeOp(*rec, kind, verb, r);
  }
  Paint paint = verb == 0 || verb == 1 ? PenPaint(p)
                : verb == 2          ? ErasePaint(p)
                : verb == 3          ? InvertPaint()
                                     : FillPaint(p, pat ? *pat : Black());
  std::vector<Rect> clip = ClipRects(p);
  Pixels px = Begin(p);
  int pw = p->pen.pnSize.h, ph = p->pen.pnSize.v;
  // A frame is the shape less the same shape shrunk by the pen size on each side. The pen
  // therefore stays inside the rectangle.
  Rect inner = r;
  inner.left = static_cast<int16_t>(inner.left + pw);
  inner.right = static_cast<int16_t>(inner.right - pw);
  inner.top = static_cast<int16_t>(inner.top + ph);
  inner.bottom = static_cast<int16_t>(inner.bottom - ph);
  bool innerEmpty = EmptyRect(inner);
  for (int y = r.top; y < r.bottom; ++y) {
    int x0, x1;
    if (!ShapeSpan(r, kind, ow, oh, y, x0, x1)) continue;
    if (verb != 0) {
      PaintSpan(px, clip, y, x0, x1, paint);
      continue;
    }
    // A pen without width or height leaves no frame, though the shape has been recorded.
    if (pw <= 0 || ph <= 0) continue;
    int i0, i1;
    // With a 1 x 1 pen on a rectangle 0..10, row 5 has the inner span 1..9, so 0..1 and 9..10 are
    // painted. Rows 0 and 9 lie outside the inner shape and are painted whole. The corner ovals
    // shrink by twice the pen size to keep the border even.
    if (!innerEmpty && ShapeSpan(inner, kind, ow - 2 * pw, oh - 2 * ph, y, i0, i1)) {
      // The limits against x1 and x0 keep both pieces inside the outer span where the rounded
      // inner span reaches past it.
      PaintSpan(px, clip, y, x0, std::min(i0, x1), paint);
      PaintSpan(px, clip, y, std::max(i1, x0), x1, paint);
    } else {
      PaintSpan(px, clip, y, x0, x1, paint);
    }
  }
  End(p);
}

// Paints the region on the current port. It serves as the mask in `ClipRects`, so each resulting
// rectangle is already cut to the clip and the port and is passed to `PaintSpan` as its own clip.
void PaintRegion(RgnHandle rgn, const Paint& paint) {
  Port* p = gPort;
  if (!p || !rgn) return;
  std::vector<Rect> clip = ClipRects(p, rgn);
  Pixels px = Begin(p);
  for (const Rect& c : clip)
    for (int y = c.top; y < c.bottom; ++y) PaintSpan(px, {c}, y, c.left, c.right, paint);
  End(p);
}

// Pixels covered by the pen moving from a to b (pen hanging below-right).
void StrokeLineUnguarded(Port* p, Point a, Point b);

// The row lists and the clip are built before the first pixel is written, so running out of memory
// leaves no half-drawn line.
void StrokeLine(Port* p, Point a, Point b) {
  try {
    StrokeLineUnguarded(p, a, b);
  } catch (const std::bad_alloc&) {
    // Out of memory: the line is not drawn.
  }
}

void StrokeLineUnguarded(Port* p, Point a, Point b) {
  // Collects the spans the pen covers on each row first and paints them merged. Successive pen
  // positions overlap, and painting them one by one would flip pixels back and forth in an xor
  // mode.
  int pw = p->pen.pnSize.h, ph = p->pen.pnSize.v;
  if (pw <= 0 || ph <= 0 || p->penHidden > 0) return;
  std::map<int, std::vector<std::pair<int, int>>> rows;
  int x0 = a.h, y0 = a.v, x1 = b.h, y1 = b.v;
  // Bresenham's line walk: `dx` is positive and `dy` negative, and `err` tells which axis is due.
  // Both steps may happen in one round, which gives a diagonal move.
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int rowTop = p->bounds.top, rowBottom = p->bounds.bottom;
  for (;;) {
    // Rows are limited to the port here so that a line running far outside does not fill the map;
    // columns are cut later by `PaintSpan`.
    for (int y = std::max(y0, rowTop); y < std::min(y0 + ph, rowBottom); ++y) rows[y].emplace_back(x0, x0 + pw);
    // Tested after the pen has been stamped, so both end points are covered and a line of no
    // length still leaves one pen-sized dot.
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  Paint paint = PenPaint(p);
  std::vector<Rect> clip = ClipRects(p);
  Pixels px = Begin(p);
  for (auto& [y, spans] : rows) {
    if (spans.empty()) continue;
    // Merging needs the spans sorted by their left edge, as the walk may run leftwards. A pen 2
    // wide going from 0 to 2 gives 0..2, 1..3 and 2..4, painted as one span 0..4.
    std::sort(spans.begin(), spans.end());
    int s = spans[0].first, e = spans[0].second;
    for (size_t i = 1; i < spans.size(); ++i) {
      // Touching spans are joined too, since the ends are exclusive.
      if (spans[i].first <= e) {
        e = std::max(e, spans[i].second);
      } else {
        PaintSpan(px, clip, y, s, e, paint);
        s = spans[i].first;
        e = spans[i].second;
      }
    }
    PaintSpan(px, clip, y, s, e, paint);
  }
  End(p);
}

// Even-odd scan fill: each row's centre line is cut with the edges, and the pixels between each
// pair of crossings are painted. Fewer than three points enclose nothing.
void FillPolygon(const std::vector<Point>& pts, const Paint& paint) {
  Port* p = gPort;
  if (!p || pts.size() < 3) return;
  int top = pts[0].v, bottom = pts[0].v;
  for (const Point& q : pts) {
    top = std::min<int>(top, q.v);
    bottom = std::max<int>(bottom, q.v);
  }
  std::vector<Rect> clip = ClipRects(p);
  Pixels px = Begin(p);
  for (int y = top; y < bottom; ++y) {
    double yc = y + 0.5;
    std::vector<double> xs;
    // The last point is joined to the first, so the outline need not be closed by the caller.
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point& a = pts[i];
      const Point& b = pts[(i + 1) % pts.size()];
      // The centre line lies at a half while vertices are whole numbers, so it never passes
      // through a vertex and crossings come in pairs. Horizontal edges fail both tests, which also
      // rules out a division by zero.
      if ((a.v <= yc && b.v > yc) || (b.v <= yc && a.v > yc))
        xs.push_back(a.h + (yc - a.v) * (b.h - a.h) / double(b.v - a.v));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // A pixel belongs to the span when its centre lies from the left crossing up to, but not on,
      // the right one, so polygons sharing an edge do not overlap. For the triangle (0,0), (10,0),
      // (0,10), row 0 crosses at 0 and 9.5 and paints pixels 0..8.
      int xa = static_cast<int>(std::ceil(xs[i] - 0.5));
      int xb = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
      PaintSpan(px, clip, y, xa, xb, paint);
    }
  }
  End(p);
}

// Text size in pixels: size 12 on a port of scale 4 gives 48. Sizes of 0 or less count as 12, and
// the result is held within what an int16_t can carry.
int16_t EffectiveSize(Port* p) {
  int s = p->txSize <= 0 ? 12 : p->txSize;
  return static_cast<int16_t>(std::clamp<int>(s * std::max(1, p->scale), 1, 32767));
}

}  // namespace

// ---- ports ----

PortRef NewPort(int16_t width, int16_t height) {
  // Makes sure the modules used below are set up before the port needs regions and fonts.
  ModuleInit();
  if (width < 1 || height < 1) return nullptr;
  Port* p = new (std::nothrow) Port();
  if (!p) return nullptr;
  p->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // cairo reports failure through the surface's status, not a null pointer, and even a failed
  // surface has to be destroyed.
  if (cairo_surface_status(p->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(p->surface);
    delete p;
    return nullptr;
  }
  p->clipRgn = ToolkitRegions::NewRgn();
  // The clip region and the bounds must exist before `InitPortState`, which sets the clip to the
  // bounds.
  p->bounds = Rect{0, 0, height, width};
  InitPortState(p);
  // A new ARGB32 surface is fully transparent; painting it white also makes it opaque, which the
  // inverting modes rely on as they leave alpha alone.
  cairo_t* cr = cairo_create(p->surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return p;
}

// Also accepts nullptr. A recording still open on the port is dropped with its recorder; the
// picture stays with the caller but gets no data, as only `ClosePicture` hands that over.
void DisposePort(PortRef port) {
  if (!port) return;
  if (gPort == port) gPort = nullptr;
  auto it = gOpen.find(port);
  if (it != gOpen.end()) {
    delete it->second;
    gOpen.erase(it);
  }
  cairo_surface_destroy(port->surface);
  ToolkitRegions::DisposeRgn(port->clipRgn);
  delete port;
}

bool ResizePort(PortRef port, int16_t width, int16_t height) {
  if (!port || width < 1 || height < 1) return false;
  // The new surface is made before anything is touched, so on failure the port keeps its old size
  // and content.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  // White first, then the old pixels at the top left: a larger port gains white margins, a smaller
  // one loses its right and bottom parts.
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, port->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(port->surface);
  port->surface = s;
  // A clip that covered exactly the old bounds grows or shrinks with the port; a narrower one set
  // by the program is kept as it is.
  ToolkitRegions::Region oldBounds;
  oldBounds.rects.push_back(port->bounds);
  bool clipWasBounds = ToolkitRegions::EqualRgn(port->clipRgn, &oldBounds);
  port->bounds = Rect{0, 0, height, width};
  if (clipWasBounds) ToolkitRegions::RectRgn(port->clipRgn, port->bounds);
  End(port);
  return true;
}

// Resets pen, text state, colours, back pattern and clip. Pixels, origin and scale stay as they
// are.
void InitPortState(PortRef port) {
  if (!port) return;
  port->pen = PenState{};
  port->pen.pnPat = Black();
  port->penHidden = 0;
  port->txFont = ToolkitTypes::systemFont;
  port->txFace = 0;
  port->txMode = ToolkitTypes::srcOr;
  port->txSize = 12;
  port->fgColor = RGBColor{0, 0, 0};
  port->bkColor = RGBColor{65535, 65535, 65535};
  port->bkPat = White();
  ToolkitRegions::RectRgn(port->clipRgn, port->bounds);
}

// Accepts nullptr, after which drawing calls have no effect until a port is set again.
void SetPort(PortRef port) { gPort = port; }
PortRef GetPort() { return gPort; }
void SavePort(SavedPort& save) { save.port = gPort; }
// The saved port must still exist: `DisposePort` clears the current port but cannot reach saved
// copies.
void RestorePort(const SavedPort& save) { gPort = save.port; }
// Only marks the port; unlike `End` it does not ask for a screen refresh.
void PortChanged(PortRef port) {
  if (port) port->changed = true;
}

// ---- patterns ----

Pattern Black() { return Pattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}; }
Pattern White() { return Pattern{}; }
Pattern Gray() { return Pattern{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}}; }
Pattern LtGray() { return Pattern{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}}; }
Pattern DkGray() { return Pattern{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}}; }

// Indexes count from 1. For an unknown list or index it answers false and leaves `pat` untouched.
bool GetIndPattern(int16_t listId, int16_t index, Pattern& pat) {
  if (listId == 145) {
    // Each row is the row above turned one pixel to the right: a line in
    // any direction gets the same dashes, and a vertical line is dashed
    // wherever it lies (a pattern whose rows are all alike would draw it
    // solid on some columns and not at all on others).
    static const Pattern kLines[4] = {
        Black(),
        Pattern{{0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1}},  // 4 on, 4 off
        Pattern{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},  // every other pixel
        Pattern{{0xF2, 0x79, 0xBC, 0x5E, 0x2F, 0x97, 0xCB, 0xE5}},  // dash, dot
    };
    if (index < 1 || index > 4) return false;
    pat = kLines[index - 1];
    return true;
  }
  if (listId == 0) {
    const Pattern list[5] = {Black(), DkGray(), Gray(), LtGray(), White()};
    if (index < 1 || index > 5) return false;
    pat = list[index - 1];
    return true;
  }
  return false;
}

// ---- pen ----

void GetPenState(PenState& state) {
  if (gPort) state = gPort->pen;
}
void SetPenState(const PenState& state) {
  if (gPort) gPort->pen = state;
}
// Resets size, mode and pattern; the pen's location and its hidden count stay.
void PenNormal() {
  if (!gPort) return;
  gPort->pen.pnSize = Point{1, 1};
  gPort->pen.pnMode = ToolkitTypes::patCopy;
  gPort->pen.pnPat = Black();
}
// `Point` takes the height first. Negative sizes become 0, and with a 0 in either direction lines
// and frames leave no mark.
void PenSize(int16_t width, int16_t height) {
  if (gPort) gPort->pen.pnSize = Point{std::max<int16_t>(0, height), std::max<int16_t>(0, width)};
}
// Modes outside 0..15 are ignored and the earlier one stays in force.
void PenMode(int16_t mode) {
  if (gPort && mode >= 0 && mode <= 15) gPort->pen.pnMode = mode;
}
void PenPat(const Pattern& pat) {
  if (gPort) gPort->pen.pnPat = pat;
}
// Hiding is counted, so nested pairs work: after two calls the pen needs two `ShowPen` calls to
// draw again.
void HidePen() {
  if (gPort) ++gPort->penHidden;
}
// The count stops at 0, so a surplus call does not cancel a later `HidePen`.
void ShowPen() {
  if (gPort && gPort->penHidden > 0) --gPort->penHidden;
}

// With a polygon open, this discards the points collected so far and starts it anew here.
void MoveTo(int16_t h, int16_t v) {
  if (!gPort) return;
  gPort->pen.pnLoc = Point{v, h};
  if (gPoly) {
    gPoly->points.clear();
    gPoly->points.push_back(Point{v, h});
  }
}
// Goes through `MoveTo`, so it restarts an open polygon as well.
void Move(int16_t dh, int16_t dv) {
  if (gPort)
    MoveTo(static_cast<int16_t>(gPort->pen.pnLoc.h + dh), static_cast<int16_t>(gPort->pen.pnLoc.v + dv));
}
// The pen moves to the end point even when it is hidden or a polygon is being collected.
void LineTo(int16_t h, int16_t v) {
  Port* p = gPort;
  if (!p) return;
  Point from = p->pen.pnLoc, to{v, h};
  p->pen.pnLoc = to;
  // Lines of an open polygon are only collected: they are neither drawn nor recorded until the
  // finished polygon is used.
  if (gPoly) {
    if (gPoly->points.empty()) gPoly->points.push_back(from);
    gPoly->points.push_back(to);
    return;
  }
  if (auto* rec = Rec(p)) {
    // A hidden pen's lines must stay out of the picture; `StrokeLine` makes the same test for the
    // pixels.
    if (p->penHidden == 0) {
      RecordPen(p);
      ToolkitPicture::LineOp(*rec, from, to);
    }
  }
  StrokeLine(p, from, to);
}
void Line(int16_t dh, int16_t dv) {
  if (gPort)
    LineTo(static_cast<int16_t>(gPort->pen.pnLoc.h + dh), static_cast<int16_t>(gPort->pen.pnLoc.v + dv));
}
Point GetPen() { return gPort ? gPort->pen.pnLoc : Point{}; }

// ---- colours ----

RGBColor ClassicColor(int32_t c) {
  // Black is the answer for any number not listed.
  switch (c) {
    case ToolkitTypes::whiteColor: return RGBColor{65535, 65535, 65535};
    case ToolkitTypes::redColor: return RGBColor{0xDD6B, 0x08C2, 0x06A2};
    case ToolkitTypes::greenColor: return RGBColor{0x0000, 0x8000, 0x11B0};
    case ToolkitTypes::blueColor: return RGBColor{0x0000, 0x0000, 0xD400};
    case ToolkitTypes::cyanColor: return RGBColor{0x0241, 0xAB54, 0xEAFF};
    case ToolkitTypes::magentaColor: return RGBColor{0xF2D7, 0x0856, 0x84EC};
    case ToolkitTypes::yellowColor: return RGBColor{0xFC00, 0xF37D, 0x052F};
    default: return RGBColor{0, 0, 0};
  }
}
void RGBForeColor(const RGBColor& c) {
  if (gPort) gPort->fgColor = c;
}
void RGBBackColor(const RGBColor& c) {
  if (gPort) gPort->bkColor = c;
}
void GetForeColor(RGBColor& c) { c = gPort ? gPort->fgColor : RGBColor{}; }
void GetBackColor(RGBColor& c) { c = gPort ? gPort->bkColor : RGBColor{65535, 65535, 65535}; }
void ForeColor(int32_t classicColor) { RGBForeColor(ClassicColor(classicColor)); }
// A background of 0 counts as white here, while `ClassicColor` answers black for numbers it does
// not know.
void BackColor(int32_t classicColor) {
  RGBBackColor(classicColor == ToolkitTypes::blackColor ? RGBColor{} : ClassicColor(classicColor == 0 ? ToolkitTypes::whiteColor : classicColor));
}
void BackPat(const Pattern& pat) {
  if (gPort) gPort->bkPat = pat;
}

// ---- shapes ----

void FrameRect(const Rect& r) { DrawShape(0, 0, r, 0, 0, nullptr); }
void PaintRect(const Rect& r) { DrawShape(0, 1, r, 0, 0, nullptr); }
void EraseRect(const Rect& r) { DrawShape(0, 2, r, 0, 0, nullptr); }
void InvertRect(const Rect& r) { DrawShape(0, 3, r, 0, 0, nullptr); }
void FillRect(const Rect& r, const Pattern& pat) { DrawShape(0, 4, r, 0, 0, &pat); }
// `ow` and `oh` are corner diameters; `ShapeSpan` limits them to the size of the rectangle.
void FrameRoundRect(const Rect& r, int16_t ow, int16_t oh) { DrawShape(1, 0, r, ow, oh, nullptr); }
void PaintRoundRect(const Rect& r, int16_t ow, int16_t oh) { DrawShape(1, 1, r, ow, oh, nullptr); }
void EraseRoundRect(const Rect& r, int16_t ow, int16_t oh) { DrawShape(1, 2, r, ow, oh, nullptr); }
void InvertRoundRect(const Rect& r, int16_t ow, int16_t oh) { DrawShape(1, 3, r, ow, oh, nullptr); }
void FillRoundRect(const Rect& r, int16_t ow, int16_t oh, const Pattern& pat) {
  DrawShape(1, 4, r, ow, oh, &pat);
}
// Ovals pass 0 for the corner sizes because `ShapeSpan` takes them from the rectangle.
void FrameOval(const Rect& r) { DrawShape(2, 0, r, 0, 0, nullptr); }
void PaintOval(const Rect& r) { DrawShape(2, 1, r, 0, 0, nullptr); }
void EraseOval(const Rect& r) { DrawShape(2, 2, r, 0, 0, nullptr); }
void InvertOval(const Rect& r) { DrawShape(2, 3, r, 0, 0, nullptr); }
void FillOval(const Rect& r, const Pattern& pat) { DrawShape(2, 4, r, 0, 0, &pat); }

// ---- polygons ----

PolyHandle OpenPoly() {
  // Only one polygon can be open; a second call answers nullptr and leaves the first one running.
  // Collection starts at the pen's location, so a `LineTo` may follow at once.
  if (!gPort || gPoly) return nullptr;
  gPoly = new (std::nothrow) Polygon();
  if (gPoly) gPoly->points.push_back(gPort->pen.pnLoc);
  return gPoly;
}

// Computes the bounding box and stops collecting. Its right and bottom are the largest coordinates
// themselves. The polygon remains the caller's, to be freed with `KillPoly`.
void ClosePoly() {
  if (!gPoly) return;
  Rect box{};
  bool first = true;
  for (const Point& q : gPoly->points) {
    if (first) {
      box = Rect{q.v, q.h, q.v, q.h};
      first = false;
    }
    box.top = std::min(box.top, q.v);
    box.left = std::min(box.left, q.h);
    box.bottom = std::max(box.bottom, q.v);
    box.right = std::max(box.right, q.h);
  }
  gPoly->bbox = box;
  gPoly = nullptr;
}

// Killing the polygon still being collected also ends the collection, so later lines do not write
// to freed memory.
void KillPoly(PolyHandle poly) {
  if (poly == gPoly) gPoly = nullptr;
  delete poly;
}

// Strokes from point to point without joining the last to the first, and leaves the pen at the
// last point. A polygon still open is refused.
void FramePoly(PolyHandle poly) {
  Port* p = gPort;
  if (!p || !poly || poly->points.size() < 2 || poly == gPoly) return;
  if (auto* rec = Rec(p)) {
    RecordPen(p);
    ToolkitPicture::PolyOp(*rec, 0, poly->points);
  }
  for (size_t i = 0; i + 1 < poly->points.size(); ++i)
    StrokeLine(p, poly->points[i], poly->points[i + 1]);
  p->pen.pnLoc = poly->points.back();
}

// Closes the outline by itself, unlike `FramePoly`, and does not move the pen.
void PaintPoly(PolyHandle poly) {
  Port* p = gPort;
  if (!p || !poly || poly == gPoly || p->penHidden > 0) return;
  if (auto* rec = Rec(p)) {
    RecordPen(p);
    ToolkitPicture::PolyOp(*rec, 1, poly->points);
  }
  FillPolygon(poly->points, PenPaint(p));
}

// ---- regions ----

namespace {

// Records a region operation with the state it draws with.
void RecordRegion(int verb, RgnHandle rgn, const Pattern* pat) {
  // The caller must have checked the current port, as `Rec` reads from it. Each verb puts out only
  // the state it draws with: inversion, for instance, needs the clip but no colours.
  Port* p = gPort;
  auto* rec = Rec(p);
  if (rec == nullptr || rgn == nullptr) return;
  if (verb == 0 || verb == 1) RecordPen(p);
  if (verb == 2) RecordErase(p);
  if (verb == 3) RecordClip(p);
  if (verb == 4) {
    RecordClip(p);
    ToolkitPicture::Colors(*rec, p->fgColor, p->bkColor);
    if (pat != nullptr) ToolkitPicture::FillPattern(*rec, *pat);
  }
  ToolkitPicture::RegionOp(*rec, verb, rgn->rects);
}

}  // namespace

void FrameRgn(RgnHandle rgn) {
  Port* p = gPort;
  if (!p || !rgn || p->penHidden > 0) return;
  RecordRegion(0, rgn, nullptr);
  // The frame: the region less the region shrunk by the pen size (every
  // point whose pen-sized neighbourhood lies inside stays unpainted).
  ToolkitRegions::Region inner, shifted, step;
  ToolkitRegions::CopyRgn(rgn, &inner);
  const int pw = p->pen.pnSize.h, ph = p->pen.pnSize.v;
  // Intersecting the copies shifted by each offset shrinks the region sideways: 0..10 with a pen 1
  // wide becomes 1..9. The offsets in between are needed for narrow holes: around a hole one pixel
  // wide at 5, a pen 3 wide must clear 2..8, and the offsets -3, 0 and 3 alone would leave 3, 4, 6
  // and 7.
  for (int d = -pw; d <= pw; ++d) {
    ToolkitRegions::CopyRgn(rgn, &shifted);
    ToolkitRegions::OffsetRgn(&shifted, static_cast<int16_t>(d), 0);
    ToolkitRegions::SectRgn(&inner, &shifted, &inner);
  }
  // The vertical pass shifts this copy of the sideways result, because `inner` itself changes with
  // each intersection.
  ToolkitRegions::CopyRgn(&inner, &step);
  for (int d = -ph; d <= ph; ++d) {
    ToolkitRegions::CopyRgn(&step, &shifted);
    ToolkitRegions::OffsetRgn(&shifted, 0, static_cast<int16_t>(d));
    ToolkitRegions::SectRgn(&inner, &shifted, &inner);
  }
  ToolkitRegions::Region frame;
  ToolkitRegions::DiffRgn(rgn, &inner, &frame);
  PaintRegion(&frame, PenPaint(p));
}
void PaintRgn(RgnHandle rgn) {
  if (!gPort || gPort->penHidden != 0) return;
  RecordRegion(1, rgn, nullptr);
  PaintRegion(rgn, PenPaint(gPort));
}
// Needs no visible pen, like the inverting and filling calls below.
void EraseRgn(RgnHandle rgn) {
  if (!gPort) return;
  RecordRegion(2, rgn, nullptr);
  PaintRegion(rgn, ErasePaint(gPort));
}
void InvertRgn(RgnHandle rgn) {
  if (!gPort) return;
  RecordRegion(3, rgn, nullptr);
  PaintRegion(rgn, InvertPaint());
}
void FillRgn(RgnHandle rgn, const Pattern& pat) {
  if (!gPort) return;
  RecordRegion(4, rgn, &pat);
  PaintRegion(rgn, FillPaint(gPort, pat));
}

// ---- clipping ----

void ClipRect(const Rect& r) {
  // Replaces the clip. It may reach beyond the port, as `ClipRects` cuts it to the bounds when
  // something is drawn.
  if (gPort) ToolkitRegions::RectRgn(gPort->clipRgn, r);
}
// Copies the region, so the caller keeps its own and may change or free it afterwards.
void SetClip(RgnHandle rgn) {
  if (gPort) ToolkitRegions::CopyRgn(rgn, gPort->clipRgn);
}
void GetClip(RgnHandle rgn) {
  if (gPort) ToolkitRegions::CopyRgn(gPort->clipRgn, rgn);
}

// ---- text ----

void TextFont(int16_t font) {
  if (gPort) gPort->txFont = font;
}
void TextFace(uint8_t face) {
  if (gPort) gPort->txFace = face;
}
// `DrawText` treats srcCopy and notSrcCopy specially; with other modes it draws just the glyphs in
// the foreground colour.
void TextMode(int16_t mode) {
  if (gPort) gPort->txMode = mode;
}
void TextSize(int16_t size) {
  if (gPort) gPort->txSize = size <= 0 ? 12 : size;
}

// `first` and `length` count bytes of Mac Roman text. The width is in the port's pixels, so it
// grows with the port's scale.
int16_t TextWidth(const char* text, int32_t first, int32_t length) {
  if (!gPort || !text || length <= 0) return 0;
  return ToolkitFonts::TextWidth(gPort->txFont, EffectiveSize(gPort), gPort->txFace, text + first, length);
}
int16_t StringWidth(const char* z) { return z ? TextWidth(z, 0, static_cast<int32_t>(std::strlen(z))) : 0; }
int16_t CharWidth(char ch) { return TextWidth(&ch, 0, 1); }

// The metrics are cleared first, so without a port the caller gets an empty record, not stale
// values.
void GetFontInfo(FontInfo& info) {
  info = FontInfo{};
  if (!gPort) return;
  ToolkitFonts::FontInfo f = ToolkitFonts::GetFontInfo(gPort->txFont, EffectiveSize(gPort), gPort->txFace);
  info.ascent = f.ascent;
  info.descent = f.descent;
  info.widMax = f.widMax;
  info.leading = f.leading;
}

// Draws with the baseline starting at the pen: records the text, fills the background in the copy
// modes, draws or stores the glyphs, adds the underline and moves the pen on by the measured
// width.
void DrawText(const char* text, int32_t first, int32_t length) {
  Port* p = gPort;
  if (!p || !text || length <= 0) return;
  const char* t = text + first;
  int16_t size = EffectiveSize(p);
  int16_t width = ToolkitFonts::TextWidth(p->txFont, size, p->txFace, t, length);
  ToolkitFonts::FontInfo fi = ToolkitFonts::GetFontInfo(p->txFont, size, p->txFace);
  Point at = p->pen.pnLoc;
  if (auto* rec = Rec(p)) {
    RecordText(p);
    // A text opcode holds 255 bytes: a longer text goes out in pieces, each
    // placed where the one before it ends.
    Point piece = at;
    // With the limit of 255, a text of 600 bytes is recorded as pieces of 255, 255 and 90.
    for (int32_t done = 0; done < length;) {
      const int32_t n = std::min(length - done, ToolkitPicture::MaxTextOp);
      ToolkitPicture::TextOp(*rec, piece, t + done, n);
      piece.h = static_cast<int16_t>(piece.h + ToolkitFonts::TextWidth(p->txFont, size, p->txFace, t + done, n));
      done += n;
    }
  }
  uint32_t textColor = Pack(p->fgColor);
  std::vector<Rect> clip = ClipRects(p);
  // The copy modes fill the text's box, from ascent to descent, before the glyphs go on top.
  // notSrcCopy swaps the two colours: the box takes the foreground and the glyphs the background.
  if (p->txMode == ToolkitTypes::srcCopy || p->txMode == ToolkitTypes::notSrcCopy) {
    Paint bg;
    bg.pat = Black();
    bg.mode = ToolkitTypes::patCopy;
    bg.fg = p->txMode == ToolkitTypes::srcCopy ? Pack(p->bkColor) : Pack(p->fgColor);
    if (p->txMode == ToolkitTypes::notSrcCopy) textColor = Pack(p->bkColor);
    Pixels px = Begin(p);
    for (int y = at.v - fi.ascent; y < at.v + fi.descent; ++y) PaintSpan(px, clip, y, at.h, at.h + width, bg);
    End(p);
  }
  cairo_scaled_font_t* sf = ToolkitFonts::ScaledFont(p->txFont, size, p->txFace);
  if (sf && !clip.empty() && p->texts != nullptr) {
    // A printed page keeps the text as text: the session writes it on the
    // page's PDF over the pixels, where it can be searched and copied.
    TextRun run;
    run.at = at;
    run.font = p->txFont;
    run.size = size;
    run.face = p->txFace;
    // Multiplying by 257 spreads 8 bits over 16, so 0xFF becomes 65535 and 0xDD becomes 0xDDDD.
    run.color = RGBColor{static_cast<uint16_t>(((textColor >> 16) & 0xFF) * 257),
                         static_cast<uint16_t>(((textColor >> 8) & 0xFF) * 257),
                         static_cast<uint16_t>((textColor & 0xFF) * 257)};
    // The clip is stored with the run because the port's clip may have changed by the time the run
    // is used.
    run.clip = clip;
    run.utf8 = MacRoman::ToUtf8(std::string_view(t, static_cast<size_t>(length)));
    p->texts->push_back(std::move(run));
    if (p->txFace & ToolkitTypes::underline) {
      Paint ul;
      ul.pat = Black();
      ul.fg = textColor;
      Pixels px = Begin(p);
      PaintSpan(px, clip, at.v + 1, at.h, at.h + width, ul);
      End(p);
    }
  } else if (sf && !clip.empty()) {
    cairo_surface_flush(p->surface);
    cairo_t* cr = cairo_create(p->surface);
    // cairo does not go through `PaintSpan`, so the port's clip has to be given to it as a path.
    for (const Rect& c : clip) cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
    cairo_clip(cr);
    cairo_set_scaled_font(cr, sf);
    cairo_set_source_rgb(cr, ((textColor >> 16) & 0xFF) / 255.0, ((textColor >> 8) & 0xFF) / 255.0,
                         (textColor & 0xFF) / 255.0);
    std::string utf8 = MacRoman::ToUtf8(std::string_view(t, static_cast<size_t>(length)));
    cairo_move_to(cr, at.h, at.v);
    cairo_show_text(cr, utf8.c_str());
    cairo_destroy(cr);
    if (p->txFace & ToolkitTypes::underline) {
      Paint ul;
      ul.pat = Black();
      ul.fg = textColor;
      // `Begin` flushes the glyphs cairo has just drawn before the underline is written directly,
      // one row below the baseline. The `End` that follows serves both.
      Pixels px = Begin(p);
      PaintSpan(px, clip, at.v + 1, at.h, at.h + width, ul);
    }
    End(p);
  }
  // The pen advances even when the clip hid the text or no font was found, so following text keeps
  // its place.
  p->pen.pnLoc.h = static_cast<int16_t>(p->pen.pnLoc.h + width);
}

void DrawString(const char* z) {
  if (z) DrawText(z, 0, static_cast<int32_t>(std::strlen(z)));
}
void DrawChar(char ch) { DrawText(&ch, 0, 1); }

// ---- pixels ----

void ScrollRect(const Rect& r, int16_t dh, int16_t dv, RgnHandle updateRgn) {
  Port* p = gPort;
  // Emptied before the early exits, so a scroll that does nothing reports nothing to redraw.
  if (updateRgn) ToolkitRegions::SetEmptyRgn(updateRgn);
  if (!p) return;
  Rect area;
  // Scrolling is confined to the rectangle within the clip's bounding box and the port; pixels
  // outside this area neither move nor get overwritten.
  if (!SectRect(r, ToolkitRegions::RgnBBox(p->clipRgn), area) || !SectRect(area, p->bounds, area)) return;
  int w = area.right - area.left, h = area.bottom - area.top;
  Pixels px = Begin(p);
  // The columns that stay inside the area, moved in place a row at a time;
  // rows are taken in the order that never overwrites a row still to move.
  const int x0 = std::max(0, -dh), x1 = std::min(w, w - dh);
  // In an area 100 wide, dh = 10 moves columns 0..89 to 10..99, and dh = -10 moves 10..99 to
  // 0..89. A shift of the full width or more leaves x1 <= x0 and no pixels are moved.
  for (int i = 0; i < h && x1 > x0; ++i) {
    const int y = dv > 0 ? h - 1 - i : i;
    const int ty = area.top + y + dv;
    if (ty < area.top || ty >= area.bottom) continue;
    // memmove, because with dv = 0 source and target overlap within the same row.
    std::memmove(px.data + ty * px.stride + area.left + x0 + dh, px.data + (area.top + y) * px.stride + area.left + x0,
                 static_cast<size_t>(x1 - x0) * 4);
  }
  End(p);
  // The uncovered part: area minus the moved area.
  std::vector<Rect> uncovered{area};
  // What the moved area no longer covers is erased with the back pattern and handed to the caller
  // as the part to redraw. A shift past the whole area uncovers all of it.
  Rect moved = area;
  ToolkitTypes::OffsetRect(moved, dh, dv);
  ToolkitRegions::Subtract(uncovered, moved);
  ToolkitRegions::Region rg;
  rg.rects = uncovered;
  PaintRegion(&rg, ErasePaint(p));
  if (updateRgn) updateRgn->rects = uncovered;
}

void CopyBits(PortRef src, PortRef dst, const Rect& srcRect, const Rect& dstRect, int16_t mode,
              RgnHandle maskRgn) {
  // Works on the two ports given, not on the current one. The destination's clip and the optional
  // mask limit what is written.
  if (!src || !dst || EmptyRect(srcRect) || EmptyRect(dstRect)) return;
  try {
    int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    int dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
    // Copy the part of the source that exists first (source and destination
    // may be the same port); the copy is never larger than the source port.
    Rect have;
    if (!SectRect(srcRect, src->bounds, have)) return;
    int hw = have.right - have.left, hh = have.bottom - have.top;
    Pixels sp = Begin(src);
    std::vector<uint32_t> s(static_cast<size_t>(hw) * hh);
    for (int y = 0; y < hh; ++y)
      std::memcpy(&s[static_cast<size_t>(y) * hw], sp.data + (have.top + y) * sp.stride + have.left,
                  static_cast<size_t>(hw) * 4);
    std::vector<Rect> clip = ClipRects(dst, maskRgn);
    Pixels dp = Begin(dst);
    // Used by srcBic, which paints the destination's background colour where the source is not
    // white.
    uint32_t bg = Pack(dst->bkColor);
    for (const Rect& c : clip) {
      Rect area;
      if (!SectRect(c, dstRect, area)) continue;
      for (int y = area.top; y < area.bottom; ++y) {
        // Picks the nearest source row by proportion: stretching 10 rows to 20, row 7 reads source
        // row 7 * 10 / 20 = 3. The product is taken in 64 bits so that large rectangles cannot
        // overflow it.
        int sy = srcRect.top + static_cast<int>(int64_t(y - dstRect.top) * sh / dh);
        // Where the source rectangle reaches outside its port, the destination keeps its pixels.
        if (sy < have.top || sy >= have.bottom) continue;
        if (mode == ToolkitTypes::srcCopy && sw == dw) {
          // Unscaled copy (compositing a window, scrolling): one source pixel
          // per destination pixel along the row.
          const int shift = srcRect.left - dstRect.left;
          // The column range is narrowed so that x + shift stays within the copied part. With
          // source left 10 and destination left 50 the shift is -40, and x = 50 reads source
          // column 10. Rows may still be scaled here, as `sy` is worked out for each one.
          const int x0 = std::max<int>(area.left, have.left - shift);
          const int x1 = std::min<int>(area.right, have.right - shift);
          const uint32_t* from = s.data() + static_cast<size_t>(sy - have.top) * hw;
          uint32_t* to = dp.data + y * dp.stride;
          for (int x = x0; x < x1; ++x) to[x] = from[x + shift - have.left] | 0xFF000000u;
          continue;
        }
        for (int x = area.left; x < area.right; ++x) {
          int sx = srcRect.left + static_cast<int>(int64_t(x - dstRect.left) * sw / dw);
          if (sx < have.left || sx >= have.right) continue;
          uint32_t v = s[static_cast<size_t>(sy - have.top) * hw + (sx - have.left)] | 0xFF000000u;
          uint32_t& d = dp.data[y * dp.stride + x];
          // In the or, xor and bic modes a white source pixel leaves the destination alone; modes
          // without a case of their own copy it.
          bool white = (v & 0x00FFFFFFu) == 0x00FFFFFFu;
          switch (mode) {
            case ToolkitTypes::srcOr:
              if (!white) d = v;
              break;
            case ToolkitTypes::srcXor:
              if (!white) d ^= 0x00FFFFFFu;
              break;
            case ToolkitTypes::srcBic:
              if (!white) d = bg;
              break;
            default:
              d = v;
              break;
          }
        }
      }
    }
    End(dst);
  } catch (const std::bad_alloc&) {
    // Out of memory: nothing is copied.
  }
}

// Answers the colour without alpha. Outside the port it answers 0, which cannot be told from a
// black pixel.
uint32_t GetPixel32(PortRef port, int16_t h, int16_t v) {
  if (!port) return 0;
  Pixels px = Begin(port);
  if (h < 0 || v < 0 || h >= px.w || v >= px.h) return 0;
  return px.data[v * px.stride + h] & 0x00FFFFFFu;
}

// Only the high byte of a colour is stored, so a component drawn as 0xDD6B reads back as 0xDDDD.
RGBColor GetPixel(PortRef port, int16_t h, int16_t v) {
  uint32_t c = GetPixel32(port, h, v);
  auto ex = [](uint32_t b) { return static_cast<uint16_t>(b * 257); };
  return RGBColor{ex((c >> 16) & 0xFF), ex((c >> 8) & 0xFF), ex(c & 0xFF)};
}

// Only the size of `bounds` counts: left 10 to right 110 gives a port 100 wide whose own
// coordinates start at 0. The offscreen mark keeps its drawing from refreshing the screen.
PortRef NewGWorld(const Rect& bounds) {
  if (EmptyRect(bounds)) return nullptr;
  PortRef p = NewPort(static_cast<int16_t>(bounds.right - bounds.left), static_cast<int16_t>(bounds.bottom - bounds.top));
  if (p) p->offscreen = true;
  return p;
}

void DisposeGWorld(PortRef world) { DisposePort(world); }

// Answers paramErr for a missing port or path, and ioErr for any failure cairo reports while
// writing.
ToolkitTypes::Status WritePNG(PortRef port, const char* utf8Path) {
  if (!port || !utf8Path) return ToolkitTypes::paramErr;
  cairo_surface_flush(port->surface);
  return cairo_surface_write_to_png(port->surface, utf8Path) == CAIRO_STATUS_SUCCESS ? ToolkitTypes::noErr
                                                                                      : ToolkitTypes::ioErr;
}

// ---- pictures ----

PicHandle OpenPicture(const Rect& frame) {
  Port* p = gPort;
  // A port records one picture at a time; a second request answers nullptr.
  if (!p || p->picture) return nullptr;
  auto* op = new (std::nothrow) OpenPic();
  if (!op) return nullptr;
  op->pic = new (std::nothrow) Picture();
  if (!op->pic) {
    delete op;
    return nullptr;
  }
  op->pic->frame = frame;
  ToolkitPicture::Begin(op->rec, frame);
  // From here on drawing on this port is recorded as well as drawn. The handle is returned at
  // once, but its data is filled in only by `ClosePicture`.
  p->picture = &op->rec;
  gOpen[p] = op;
  return op->pic;
}

// Closes the recording of the current port, so the port that was current at `OpenPicture` has to
// be current again.
void ClosePicture() {
  Port* p = gPort;
  if (!p) return;
  auto it = gOpen.find(p);
  if (it == gOpen.end()) return;
  OpenPic* op = it->second;
  // The recorder is finished before its data is copied. The copy is skipped if the picture was
  // killed meanwhile, and the port must let go of the recorder before it is deleted.
  ToolkitPicture::End(op->rec);
  if (op->pic) op->pic->data = op->rec.data;
  p->picture = nullptr;
  delete op;
  gOpen.erase(it);
}

// If the picture is still being recorded, its entry forgets it, so that `ClosePicture` does not
// write to freed memory. The recording itself runs on until it is closed.
void KillPicture(PicHandle pic) {
  if (!pic) return;
  for (auto& [port, op] : gOpen)
    if (op->pic == pic) op->pic = nullptr;
  delete pic;
}

void PicComment(int16_t kind, const uint8_t* data, int16_t size) {
  if (gPort && gPort->picture) ToolkitPicture::Comment(*gPort->picture, kind, data, size);
}

// ---- coordinates ----

void LocalToGlobal(Point& p) {
  if (!gPort) return;
  // `origin` is the global position of the port's (0, 0): with h = 100 and v = 50, the local point
  // h 5, v 5 becomes h 105, v 55.
  p.h = static_cast<int16_t>(p.h + gPort->origin.h);
  p.v = static_cast<int16_t>(p.v + gPort->origin.v);
}

void GlobalToLocal(Point& p) {
  if (!gPort) return;
  p.h = static_cast<int16_t>(p.h - gPort->origin.h);
  p.v = static_cast<int16_t>(p.v - gPort->origin.v);
}

namespace Internal {
// Frames or paints a shape with a pattern and mode that apply to this call only. `DrawShape` works
// on the current port and its pen, so both are set and then put back. `port` must not be nullptr;
// its pen size gives the frame's thickness, and a hidden pen draws nothing.
void FillSpansWithPattern(PortRef port, const Rect& r, int kind, int16_t ow, int16_t oh, bool frame,
                          const Pattern& pat, int16_t mode) {
  SavedPort save;
  SavePort(save);
  SetPort(port);
  PenState ps = port->pen;
  port->pen.pnPat = pat;
  port->pen.pnMode = mode;
  DrawShape(kind, frame ? 0 : 1, r, ow, oh, nullptr);
  port->pen = ps;
  RestorePort(save);
}
}  // namespace Internal

// Sets up the modules used here once, however often it is called; `NewPort` calls it, so creating
// a port is enough.
void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ToolkitTypes::ModuleInit();
    ToolkitRegions::ModuleInit();
    ToolkitFonts::ModuleInit();
    ToolkitPicture::ModuleInit();
  });
}

}  // namespace ToolkitDraw
