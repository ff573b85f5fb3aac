// ToolkitDraw: drawing ports and the classic 2-D drawing calls.
//
// A port is a pixel surface with its own drawing state: pen (position, size,
// mode, pattern), text (font, size, face, mode), fore and back colour, back
// pattern and clip region. Every window has one port (made by
// ToolkitWindows); offscreen buffers (`NewGWorld`) and printed pages have
// their own. Drawing goes to the current port (`SetPort`).
//
// Pixel rules:
//  - Shapes are given by rectangles whose coordinates lie between pixels.
//    Frames are drawn inside the rectangle with the pen's width and height.
//    Paint, erase, invert and fill cover exactly the pixels of the rectangle.
//  - The pen hangs below and to the right of the pen position: a line from
//    (h0, v0) to (h1, v1) covers, for every point of the line, the pen
//    rectangle whose top-left corner is that point; both ends are drawn.
//  - Pen modes: patCopy draws the pattern's set bits in the fore colour and
//    its clear bits in the back colour; patOr draws only the set bits;
//    patXor inverts the pixels under set bits; patBic sets the pixels under
//    set bits to the back colour; the not- variants use the inverted pattern.
//    Source modes given as pen mode act as their pattern counterpart.
//  - Patterns align to the port's local coordinates (bit (v mod 8, h mod 8));
//    on a scaled port (a printed page, `scale` pixels a point) each bit
//    covers scale x scale pixels, so patterns keep their size in points.
//  - Text modes: srcCopy paints the text's background (ascent + descent high,
//    advance wide) in the back colour first; srcOr draws only the glyphs;
//    notSrcCopy paints the background in the fore colour and the glyphs in the
//    back colour; other modes draw as srcOr.
//  - All drawing is clipped to the port's clip region and its bounds.
//  - While a picture is open on the port (`OpenPicture`), drawing is both
//    drawn and recorded.
//  - A port with a text list (printed pages) keeps its texts as text runs
//    instead of glyph pixels; the printing session draws them as text on
//    the page's PDF over the page's pixels.
// A nil current port makes every drawing call do nothing.
#pragma once

#include "platform/toolkit/ToolkitRegions.h"
#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace ToolkitPicture {
struct Recorder;
}

namespace ToolkitDraw {

using ToolkitTypes::Pattern;
using ToolkitTypes::Point;
using ToolkitTypes::Rect;
using ToolkitTypes::RGBColor;
using ToolkitRegions::RgnHandle;

struct PenState {
  Point pnLoc;
  Point pnSize{1, 1};
  int16_t pnMode = ToolkitTypes::patCopy;
  Pattern pnPat;
};

// A text drawn on a port with a text list: the baseline's start, the font
// (font number, size in the port's pixels, face), the colour, the clip
// rectangles it was drawn under and the text in UTF-8.
struct TextRun {
  Point at;
  int16_t font = 0;
  int16_t size = 12;
  uint8_t face = 0;
  RGBColor color;
  std::vector<Rect> clip;
  std::string utf8;
};

// A drawing port. The fields belong to the toolkit; callers use the calls.
struct Port {
  cairo_surface_t* surface = nullptr;  // ARGB32 image of the port's pixels (alpha unused)
  Rect bounds;                         // local coordinates of the whole surface, top-left (0, 0)
  RgnHandle clipRgn = nullptr;         // local coordinates
  PenState pen;
  int16_t penHidden = 0;               // HidePen depth; drawing of shapes and lines is off above 0
  int16_t txFont = ToolkitTypes::systemFont;
  uint8_t txFace = 0;
  int16_t txMode = ToolkitTypes::srcOr;
  int16_t txSize = 12;
  RGBColor fgColor;                    // black
  RGBColor bkColor{65535, 65535, 65535};
  Pattern bkPat;                       // white
  int32_t scale = 1;                   // pixels per point of the port (printer pages)
  void* owner = nullptr;               // the window or page that owns the port
  Point origin;                        // global position of local (0, 0) (window ports)
  ToolkitPicture::Recorder* picture = nullptr;
  std::vector<TextRun>* texts = nullptr;  // set for printed pages: texts go here, not into the pixels
  bool offscreen = false;
  bool changed = false;                // set by `PortChanged`, cleared when composited
};
using PortRef = Port*;

// Port lifecycle (used by windows, offscreen buffers and printing).
// A new port of width x height pixels, white, with default state; nil when
// memory is exhausted or a size is below 1.
PortRef NewPort(int16_t width, int16_t height);
void DisposePort(PortRef port);
// Changes a port's pixel size keeping the pixels that still fit; new pixels
// are white. FALSE when memory is exhausted (the port is unchanged).
bool ResizePort(PortRef port, int16_t width, int16_t height);
// Resets the drawing state to the defaults: pen at (0, 0), 1 x 1, patCopy,
// black pattern; system font 12, plain, srcOr; black on white; clip = bounds.
void InitPortState(PortRef port);

// The current port.
void SetPort(PortRef port);
PortRef GetPort();
// Saves the current port and state of a port (the caller's save area) and
// restores them.
struct SavedPort {
  PortRef port = nullptr;
};
void SavePort(SavedPort& save);
void RestorePort(const SavedPort& save);
void PortChanged(PortRef port);

// Pattern lists: list 145 holds the four line patterns (1 solid, 2 dashed,
// 3 dotted, 4 dash-dot); list 0 the system's grey patterns (1 black, 2 dark
// grey, 3 grey, 4 light grey, 5 white). FALSE (pattern unchanged) for any
// other list or index.
[[nodiscard]] bool GetIndPattern(int16_t listId, int16_t index, Pattern& pat);

// Standard patterns.
Pattern Black();
Pattern White();
Pattern Gray();     // 0xAA / 0x55 checkerboard
Pattern LtGray();
Pattern DkGray();

// Pen.
void GetPenState(PenState& state);
void SetPenState(const PenState& state);
void PenNormal();
void PenSize(int16_t width, int16_t height);
void PenMode(int16_t mode);
void PenPat(const Pattern& pat);
void HidePen();
void ShowPen();
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);
Point GetPen();

// Colours. `ForeColor` and `BackColor` take the classic colour constants
// (blackColor ... yellowColor); unknown constants give black or white.
void RGBForeColor(const RGBColor& c);
void RGBBackColor(const RGBColor& c);
void GetForeColor(RGBColor& c);
void GetBackColor(RGBColor& c);
void ForeColor(int32_t classicColor);
void BackColor(int32_t classicColor);
RGBColor ClassicColor(int32_t classicColor);
void BackPat(const Pattern& pat);

// Rectangles, rounded rectangles (corner diameters ovalWidth x ovalHeight)
// and ovals (inscribed in the rectangle).
void FrameRect(const Rect& r);
void PaintRect(const Rect& r);
void EraseRect(const Rect& r);
void InvertRect(const Rect& r);
void FillRect(const Rect& r, const Pattern& pat);
void FrameRoundRect(const Rect& r, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect& r, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect& r, int16_t ovalWidth, int16_t ovalHeight);
void InvertRoundRect(const Rect& r, int16_t ovalWidth, int16_t ovalHeight);
void FillRoundRect(const Rect& r, int16_t ovalWidth, int16_t ovalHeight, const Pattern& pat);
void FrameOval(const Rect& r);
void PaintOval(const Rect& r);
void EraseOval(const Rect& r);
void InvertOval(const Rect& r);
void FillOval(const Rect& r, const Pattern& pat);

// Polygons: the points drawn between OpenPoly and ClosePoly (with MoveTo,
// LineTo, Line) form the polygon; nothing is drawn meanwhile. The handle is
// owned by the caller (KillPoly). Painting fills by the even-odd rule.
struct Polygon {
  std::vector<Point> points;
  Rect bbox;
};
using PolyHandle = Polygon*;
PolyHandle OpenPoly();
void ClosePoly();
void KillPoly(PolyHandle poly);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly);

// Regions drawn in the current port.
// Region drawing; FrameRgn paints the pen-sized border inside the region.
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern& pat);

// Clipping (local coordinates of the current port).
void ClipRect(const Rect& r);
void SetClip(RgnHandle rgn);   // copies the region
void GetClip(RgnHandle rgn);   // copies into the region

// Text (Mac Roman). Drawing starts at the pen position on the base line and
// moves the pen by the text's width.
void TextFont(int16_t font);
void TextFace(uint8_t face);
void TextMode(int16_t mode);
void TextSize(int16_t size);   // 0 means 12; the port's scale multiplies it
void DrawText(const char* text, int32_t first, int32_t length);
void DrawString(const char* zeroTerminated);
void DrawChar(char ch);
int16_t TextWidth(const char* text, int32_t first, int32_t length);
int16_t StringWidth(const char* zeroTerminated);
int16_t CharWidth(char ch);
struct FontInfo {
  int16_t ascent = 0;
  int16_t descent = 0;
  int16_t widMax = 0;
  int16_t leading = 0;
};
// Metrics of the current port's font, size and face.
void GetFontInfo(FontInfo& info);

// Pixels.
// Moves the pixels of r (clipped to the clip region) by (dh, dv); the
// uncovered part of r is erased and added to updateRgn when it is not nil.
void ScrollRect(const Rect& r, int16_t dh, int16_t dv, RgnHandle updateRgn);
// Copies srcRect of src into dstRect of dst (scaled by nearest pixel when the
// sizes differ), clipped to dst's clip region and to maskRgn when given.
// Modes: srcCopy copies; srcOr copies only non-white pixels; srcXor inverts
// the destination under non-white source pixels; srcBic sets the destination
// under non-white source pixels to the back colour; others act as srcCopy.
void CopyBits(PortRef src, PortRef dst, const Rect& srcRect, const Rect& dstRect, int16_t mode,
              RgnHandle maskRgn);
// The colour of one pixel of a port (local coordinates); black outside.
RGBColor GetPixel(PortRef port, int16_t h, int16_t v);
// The same as 0x00RRGGBB (8 bits per component).
uint32_t GetPixel32(PortRef port, int16_t h, int16_t v);

// Offscreen buffers: a port of the rectangle's size whose local coordinates
// run from (0, 0); it is never shown. nil when the size is empty or memory is
// exhausted.
PortRef NewGWorld(const Rect& bounds);
void DisposeGWorld(PortRef world);
// Saves the port as a PNG file (UTF-8 path). noErr or ioErr.
ToolkitTypes::Status WritePNG(PortRef port, const char* utf8Path);

// Pictures. `OpenPicture` starts recording everything drawn in the current
// port (as well as drawing it) and returns the picture handle, owned by the
// caller (KillPicture); `ClosePicture` ends the recording. Only one picture
// is recorded per port at a time; opening a second one while one is open
// returns nil.
struct Picture {
  std::vector<uint8_t> data;  // the picture (version 2) without the 512-byte file header
  Rect frame;
};
using PicHandle = Picture*;
PicHandle OpenPicture(const Rect& frame);
void ClosePicture();
void KillPicture(PicHandle pic);
// A picture comment (kind, optional data) recorded into an open picture.
void PicComment(int16_t kind, const uint8_t* data, int16_t size);

// Coordinates: local of the current port to global and back (window ports
// only; offscreen and page ports have the identity).
void LocalToGlobal(Point& p);
void GlobalToLocal(Point& p);

// Shapes as spans (used by the toolkit's own widget drawing and the picture
// replay). Not part of the program's interface.
namespace Internal {
void FillSpansWithPattern(PortRef port, const Rect& r, int kind, int16_t ow, int16_t oh, bool frame,
                          const Pattern& pat, int16_t mode);
}

void ModuleInit();

}  // namespace ToolkitDraw
