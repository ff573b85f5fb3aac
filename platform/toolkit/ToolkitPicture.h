// ToolkitPicture: our own encoder of the classic picture format (version 2,
// 72 dpi) for what the drawing layer records.
//
// Recorded opcodes: clip region (0x0001), back pattern (0x0002), text font (0x0003), face (0x0004),
// mode (0x0005), pen size (0x0007), pen mode (0x0008), pen pattern (0x0009),
// fill pattern (0x000A), oval size (0x000B), text size (0x000D), RGB fore and
// back colour (0x001A, 0x001B), default highlight (0x001E), lines (0x0020),
// text (0x0028 long text; 0x002C font name before a font's first use),
// rectangles (0x0030..0x0034), round rectangles (0x0040..0x0044), ovals
// (0x0050..0x0054), polygons (0x0070..0x0074), regions (0x0080..0x0084),
// short and long comments
// (0x00A0, 0x00A1) and the end (0x00FF). All data are big-endian, every
// opcode starts on an even offset, and the picture starts with the
// version-2 header (0x0011 0x02FF, 0x0C00 with version -2 and 72 dpi).
// A picture file is 512 zero bytes followed by the picture.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ToolkitPicture {

using ToolkitTypes::Pattern;
using ToolkitTypes::Point;
using ToolkitTypes::Rect;
using ToolkitTypes::RGBColor;

// The recording state of one open picture (owned by ToolkitDraw).
struct Recorder {
  std::vector<uint8_t> data;
  Rect frame;
  // Last recorded state, to record changes only.
  int16_t font = -1;
  uint8_t face = 0xFF;
  int16_t txMode = -1;
  int16_t txSize = -1;
  Point pnSize{-1, -1};
  int16_t pnMode = -1;
  Pattern pnPat;
  bool pnPatSet = false;
  Point ovSize{-1, -1};
  RGBColor fg, bk;
  bool fgSet = false, bkSet = false;
  std::vector<int16_t> namedFonts;
  Pattern bkPat;
  bool bkPatSet = false;
  bool clipSet = false;
  std::vector<Rect> clip;
};

// A region in the picture format: its size word (10 for a rectangle or an
// empty region), its bounding box, and for any other shape the inversion
// points row by row (the row, the x of each point where the coverage of
// that row differs from the row above, 0x7FFF) and a final 0x7FFF. The
// rectangles are disjoint and none is empty. A region whose data would not
// fit the 16-bit size word is recorded as its bounding box.
std::vector<uint8_t> RegionBytes(const std::vector<Rect>& rects);

// Starts a picture of the frame (writes size, frame and the version-2 header).
void Begin(Recorder& r, const Rect& frame);
// Ends it (end opcode; the size word is set to the low 16 bits of the length).
void End(Recorder& r);

// State recording (each writes only when the value changed).
void Clip(Recorder& r, const std::vector<Rect>& region);
void BackPattern(Recorder& r, const Pattern& pat);
void TextState(Recorder& r, int16_t font, uint8_t face, int16_t mode, int16_t size,
               const std::string& fontName);
void PenState(Recorder& r, Point size, int16_t mode, const Pattern& pat);
void Colors(Recorder& r, const RGBColor& fg, const RGBColor& bk);
void OvalSize(Recorder& r, Point size);
void FillPattern(Recorder& r, const Pattern& pat);

// Drawing.
void LineOp(Recorder& r, Point from, Point to);
// One text opcode holds at most 255 bytes; the caller splits longer texts.
inline constexpr int32_t MaxTextOp = 255;
void TextOp(Recorder& r, Point at, const char* macRoman, int32_t length);
// verb: 0 frame, 1 paint, 2 erase, 3 invert, 4 fill; shape: 0 rect,
// 1 round rect, 2 oval.
void ShapeOp(Recorder& r, int shape, int verb, const Rect& rect);
void PolyOp(Recorder& r, int verb, const std::vector<Point>& points);
// verb as for shapes: frameRgn .. fillRgn.
void RegionOp(Recorder& r, int verb, const std::vector<Rect>& region);
void Comment(Recorder& r, int16_t kind, const uint8_t* data, int16_t size);

// The bytes of a picture file: 512 zero bytes and the picture.
std::vector<uint8_t> FileImage(const std::vector<uint8_t>& picture);
// Writes a picture file (UTF-8 path): noErr or ioErr.
ToolkitTypes::Status WriteFile(const std::vector<uint8_t>& picture, const char* utf8Path);

// Reads the frame of a picture (the bytes after the 512-byte header or
// without it); FALSE when it is too short.
bool ReadFrame(const std::vector<uint8_t>& picture, Rect& frame);

void ModuleInit();

}  // namespace ToolkitPicture
