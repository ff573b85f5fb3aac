/*
 * Builds a picture as a growing byte stream of version-2 opcodes held in a Recorder. Begin resets
 * the recorder and writes the header, the state and drawing functions append to it, and End closes
 * the stream and fills in the size word that Begin reserved, so calls must come in that order.
 * Most state functions compare with the last value kept in the Recorder and write only a change,
 * which is why Begin must clear it. Finished bytes go to WriteFile, and ReadFrame gets the frame
 * back from such bytes, with or without the file header.
 */
#include "platform/toolkit/ToolkitPicture.h"

#include "platform/toolkit/ToolkitDraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace ToolkitPicture {

namespace {

void Put8(std::vector<uint8_t>& d, uint8_t v) { d.push_back(v); }
// Keeps only the low 16 bits, high byte first, so negative coordinates and unsigned colour
// channels both pass through: -2 becomes FF FE.
void Put16(std::vector<uint8_t>& d, int32_t v) {
  d.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  d.push_back(static_cast<uint8_t>(v & 0xFF));
}
void Put32(std::vector<uint8_t>& d, uint32_t v) {
  Put16(d, static_cast<int32_t>(v >> 16));
  Put16(d, static_cast<int32_t>(v & 0xFFFF));
}
// The format's order is top, left, bottom, right; ReadFrame relies on it.
void PutRect(std::vector<uint8_t>& d, const Rect& r) {
  Put16(d, r.top);
  Put16(d, r.left);
  Put16(d, r.bottom);
  Put16(d, r.right);
}
// Vertical comes before horizontal in the stream.
void PutPoint(std::vector<uint8_t>& d, Point p) {
  Put16(d, p.v);
  Put16(d, p.h);
}
// Every opcode starts on an even offset of the picture.
void Op(Recorder& r, int16_t op) {
  // Data of odd length, such as the single face byte or a counted text, leaves the stream odd; the
  // zero is added only when the next opcode comes.
  if (r.data.size() % 2) r.data.push_back(0);
  Put16(r.data, op);
}
bool SamePattern(const Pattern& a, const Pattern& b) { return std::memcmp(a.pat, b.pat, 8) == 0; }
bool SameColor(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

void Begin(Recorder& r, const Rect& frame) {
  // Drops the state of an earlier picture, so that the first font, pen, colour and clip of this
  // one are recorded even if they equal the last ones used.
  r = Recorder{};
  r.frame = frame;
  Put16(r.data, 0);  // size, set by End
  PutRect(r.data, frame);
  Put16(r.data, 0x0011);  // version opcode
  Put16(r.data, 0x02FF);  // version 2
  Put16(r.data, 0x0C00);  // header
  Put16(r.data, -2);      // extended version 2
  Put16(r.data, 0);
  // Resolutions are 16.16 fixed point: 72 in the high word gives the bytes 00 48 00 00.
  Put32(r.data, 72u << 16);  // 72 dpi
  Put32(r.data, 72u << 16);
  PutRect(r.data, frame);
  Put32(r.data, 0);
  Op(r, 0x001E);  // default highlight
}

void End(Recorder& r) {
  Op(r, 0x00FF);
  // Measured after the end opcode and its possible pad byte. Only the low 16 bits are stored:
  // 70000 bytes (0x11170) give 0x1170.
  uint32_t size = static_cast<uint32_t>(r.data.size());
  r.data[0] = static_cast<uint8_t>((size >> 8) & 0xFF);
  r.data[1] = static_cast<uint8_t>(size & 0xFF);
}

// Scans the distinct top and bottom edges downwards and writes, for each, the x positions where
// coverage changes. Example in (top, left, bottom, right): (0,0,10,20) and (10,0,20,10) form an L.
// Row 0 gives 0 20, row 10 turns {0,20} into {0,10} and gives 10 20, row 20 closes with 0 10. With
// the end marks that is 13 words after the 10 header bytes, so the size word is 36.
std::vector<uint8_t> RegionBytes(const std::vector<Rect>& rects) {
  Rect box{0, 0, 0, 0};
  bool first = true;
  std::vector<int16_t> rows;
  for (const Rect& q : rects) {
    if (q.left >= q.right || q.top >= q.bottom) continue;
    if (first) {
      box = q;
      first = false;
    } else {
      box.top = std::min(box.top, q.top);
      box.left = std::min(box.left, q.left);
      box.bottom = std::max(box.bottom, q.bottom);
      box.right = std::max(box.right, q.right);
    }
    rows.push_back(q.top);
    rows.push_back(q.bottom);
  }
  std::vector<uint8_t> out;
  // Already the right size for the two early results, a plain rectangle and the bounding box; only
  // the full form overwrites it.
  Put16(out, 10);
  PutRect(out, box);
  int64_t area = 0;
  for (const Rect& q : rects) {
    if (q.left < q.right && q.top < q.bottom) area += int64_t{q.right - q.left} * (q.bottom - q.top);
  }
  // Disjoint rectangles whose areas add up to the area of the box must fill it, so no inversion
  // points are needed. With no usable rectangle the box stays all zero.
  if (first || area == int64_t{box.right - box.left} * (box.bottom - box.top)) return out;  // a rectangle
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // The coverage of a row changes only where a rectangle starts or ends;
  // the inversion points of a row are the boundaries (x where the coverage
  // turns on or off) that differ from those of the row above.
  auto boundaries = [&rects](int16_t y) {
    // A rectangle covers its top row but not its bottom row. At the lowest edge the list is
    // therefore empty, and the difference closes whatever is still open.
    std::vector<std::pair<int16_t, int16_t>> spans;
    for (const Rect& q : rects) {
      if (q.left < q.right && q.top <= y && y < q.bottom) spans.emplace_back(q.left, q.right);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<int16_t> b;
    for (const auto& [l, rt] : spans) {
      if (!b.empty() && b.back() >= l) {
        b.back() = std::max(b.back(), rt);  // touching or overlapping spans join
      } else {
        b.push_back(l);
        b.push_back(rt);
      }
    }
    return b;
  };
  std::vector<int16_t> above;
  for (const int16_t y : rows) {
    const std::vector<int16_t> row = boundaries(y);
    std::vector<int16_t> inversions;
    // Needs both lists in ascending order; sorting and joining the spans in boundaries ensures it.
    std::set_symmetric_difference(above.begin(), above.end(), row.begin(), row.end(), std::back_inserter(inversions));
    if (!inversions.empty()) {
      Put16(out, y);
      for (const int16_t x : inversions) Put16(out, x);
      Put16(out, 0x7FFF);
    }
    above = row;
  }
  Put16(out, 0x7FFF);
  if (out.size() > 0x7FFF) {
    // Cutting back to 10 bytes leaves the size word and box written at the start, which form a
    // complete rectangular region.
    out.resize(10);  // too large for the size word: the bounding box
    return out;
  }
  out[0] = static_cast<uint8_t>(out.size() >> 8);
  out[1] = static_cast<uint8_t>(out.size() & 0xFF);
  return out;
}

void Clip(Recorder& r, const std::vector<Rect>& region) {
  auto same = [](const std::vector<Rect>& a, const std::vector<Rect>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Rect& x, const Rect& y) { return ToolkitTypes::EqualRect(x, y); });
  };
  // Compares the rectangles one by one in order, so the same area cut up differently is recorded
  // again. clipSet tells "nothing recorded yet" from an empty region, which would otherwise match
  // the initial empty list.
  if (r.clipSet && same(r.clip, region)) return;
  r.clipSet = true;
  r.clip = region;
  Op(r, 0x0001);
  const std::vector<uint8_t> bytes = RegionBytes(region);
  r.data.insert(r.data.end(), bytes.begin(), bytes.end());
}

void BackPattern(Recorder& r, const Pattern& pat) {
  // A pattern has no spare value to mean "not recorded", hence the flag.
  if (r.bkPatSet && SamePattern(pat, r.bkPat)) return;
  r.bkPatSet = true;
  r.bkPat = pat;
  Op(r, 0x0002);
  r.data.insert(r.data.end(), pat.pat, pat.pat + 8);
}

// The initial values in the Recorder (-1, and 0xFF for the face) differ from ordinary settings, so
// the first call normally writes all four.
void TextState(Recorder& r, int16_t font, uint8_t face, int16_t mode, int16_t size,
               const std::string& fontName) {
  if (font != r.font) {
    // The name goes out once per font and picture, ahead of the font opcode that uses the number.
    if (!fontName.empty() &&
        std::find(r.namedFonts.begin(), r.namedFonts.end(), font) == r.namedFonts.end()) {
      r.namedFonts.push_back(font);
      size_t n = std::min<size_t>(fontName.size(), 255);
      Op(r, 0x002C);
      // The length counts the font number, the count byte and the name, but not itself: a 6-letter
      // name gives 9.
      Put16(r.data, static_cast<int32_t>(2 + 1 + n));
      Put16(r.data, font);
      Put8(r.data, static_cast<uint8_t>(n));
      r.data.insert(r.data.end(), fontName.begin(), fontName.begin() + static_cast<ptrdiff_t>(n));
    }
    r.font = font;
    Op(r, 0x0003);
    Put16(r.data, font);
  }
  if (face != r.face) {
    r.face = face;
    Op(r, 0x0004);
    Put8(r.data, face);
  }
  if (mode != r.txMode) {
    r.txMode = mode;
    Op(r, 0x0005);
    Put16(r.data, mode);
  }
  if (size != r.txSize) {
    r.txSize = size;
    Op(r, 0x000D);
    Put16(r.data, size);
  }
}

void PenState(Recorder& r, Point size, int16_t mode, const Pattern& pat) {
  if (size.h != r.pnSize.h || size.v != r.pnSize.v) {
    r.pnSize = size;
    Op(r, 0x0007);
    PutPoint(r.data, size);
  }
  if (mode != r.pnMode) {
    r.pnMode = mode;
    Op(r, 0x0008);
    Put16(r.data, mode);
  }
  // Size and mode start at -1 and need no flag; the pattern does.
  if (!r.pnPatSet || !SamePattern(pat, r.pnPat)) {
    r.pnPatSet = true;
    r.pnPat = pat;
    Op(r, 0x0009);
    r.data.insert(r.data.end(), pat.pat, pat.pat + 8);
  }
}

void Colors(Recorder& r, const RGBColor& fg, const RGBColor& bk) {
  if (!r.fgSet || !SameColor(fg, r.fg)) {
    r.fgSet = true;
    r.fg = fg;
    Op(r, 0x001A);
    Put16(r.data, fg.red);
    Put16(r.data, fg.green);
    Put16(r.data, fg.blue);
  }
  if (!r.bkSet || !SameColor(bk, r.bk)) {
    r.bkSet = true;
    r.bk = bk;
    Op(r, 0x001B);
    Put16(r.data, bk.red);
    Put16(r.data, bk.green);
    Put16(r.data, bk.blue);
  }
}

void OvalSize(Recorder& r, Point size) {
  if (size.h == r.ovSize.h && size.v == r.ovSize.v) return;
  r.ovSize = size;
  Op(r, 0x000B);
  PutPoint(r.data, size);
}

void FillPattern(Recorder& r, const Pattern& pat) {
  // Written on every call, since the Recorder keeps no last fill pattern to compare with.
  Op(r, 0x000A);
  r.data.insert(r.data.end(), pat.pat, pat.pat + 8);
}

void LineOp(Recorder& r, Point from, Point to) {
  Op(r, 0x0020);
  PutPoint(r.data, from);
  PutPoint(r.data, to);
}

void TextOp(Recorder& r, Point at, const char* macRoman, int32_t length) {
  if (!macRoman || length <= 0) return;
  // The count is a single byte; text beyond 255 bytes is not recorded by this call.
  int32_t n = std::min<int32_t>(length, 255);
  Op(r, 0x0028);
  PutPoint(r.data, at);
  Put8(r.data, static_cast<uint8_t>(n));
  r.data.insert(r.data.end(), macRoman, macRoman + n);
}

// Opcode is the shape's base plus the verb: shape 1 with verb 2 gives 0x0042. Round rectangles
// carry no corner size here, so OvalSize has to be recorded before them. Other shapes or verbs
// write nothing.
void ShapeOp(Recorder& r, int shape, int verb, const Rect& rect) {
  static const int16_t base[3] = {0x0030, 0x0040, 0x0050};
  if (shape < 0 || shape > 2 || verb < 0 || verb > 4) return;
  Op(r, static_cast<int16_t>(base[shape] + verb));
  PutRect(r.data, rect);
}

void PolyOp(Recorder& r, int verb, const std::vector<Point>& points) {
  if (points.empty() || verb < 0 || verb > 4) return;
  // Starts from the first point rather than zeros, so the box does not stretch to the origin.
  Rect box{points[0].v, points[0].h, points[0].v, points[0].h};
  for (const Point& p : points) {
    box.top = std::min(box.top, p.v);
    box.left = std::min(box.left, p.h);
    box.bottom = std::max(box.bottom, p.v);
    box.right = std::max(box.right, p.h);
  }
  Op(r, static_cast<int16_t>(0x0070 + verb));
  // Size word (2), box (8) and 4 bytes a point: a triangle gives 22.
  Put16(r.data, static_cast<int32_t>(10 + 4 * points.size()));
  PutRect(r.data, box);
  for (const Point& p : points) PutPoint(r.data, p);
}

void RegionOp(Recorder& r, int verb, const std::vector<Rect>& region) {
  if (verb < 0 || verb > 4) return;
  Op(r, static_cast<int16_t>(0x0080 + verb));
  const std::vector<uint8_t> bytes = RegionBytes(region);
  r.data.insert(r.data.end(), bytes.begin(), bytes.end());
}

void Comment(Recorder& r, int16_t kind, const uint8_t* data, int16_t size) {
  // Without data the short form is used, which has no size word.
  if (!data || size <= 0) {
    Op(r, 0x00A0);
    Put16(r.data, kind);
    return;
  }
  Op(r, 0x00A1);
  Put16(r.data, kind);
  Put16(r.data, size);
  r.data.insert(r.data.end(), data, data + size);
}

std::vector<uint8_t> FileImage(const std::vector<uint8_t>& picture) {
  // Sized once and copied into place: the header of zeros, then the picture.
  std::vector<uint8_t> out(512 + picture.size(), 0);
  std::copy(picture.begin(), picture.end(), out.begin() + 512);
  return out;
}

ToolkitTypes::Status WriteFile(const std::vector<uint8_t>& picture, const char* utf8Path) {
  if (!utf8Path) return ToolkitTypes::paramErr;
  std::FILE* f = std::fopen(utf8Path, "wb");
  if (!f) return ToolkitTypes::ioErr;
  std::vector<uint8_t> image = FileImage(picture);
  bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose comes first in the expression so that the file is closed even after a failed write. Its
  // result counts too, because buffered bytes may reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  return ok ? ToolkitTypes::noErr : ToolkitTypes::ioErr;
}

bool ReadFrame(const std::vector<uint8_t>& picture, Rect& frame) {
  size_t off = 0;
  // A file image starts with 512 zero bytes; a bare picture starts with its size.
  if (picture.size() >= 522 && std::all_of(picture.begin(), picture.begin() + 512, [](uint8_t b) { return b == 0; }))
    off = 512;
  // Ten bytes hold the size word and the frame. On failure frame is left untouched.
  if (picture.size() < off + 10) return false;
  // The cast to 16 bits restores the sign of negative coordinates.
  auto g = [&](size_t i) { return static_cast<int16_t>((picture[off + i] << 8) | picture[off + i + 1]); };
  frame = Rect{g(2), g(4), g(6), g(8)};
  return true;
}

void ModuleInit() {}

}  // namespace ToolkitPicture
