// A reader of picture files written from the picture format itself, not
// from the writer: a file is 512 header bytes, then the picture: its size
// word, its frame (top, left, bottom, right), the version opcode 0x0011 with
// 0x02FF, the header opcode 0x0C00 with its 24 bytes, and two-byte opcodes,
// each at an even offset, up to the end opcode 0x00FF. The opcodes of line
// drawings are drawn onto a white page of the frame's size the way the
// classic drawing layer draws them: lines with the pen hanging below and to
// the right of the point, rectangles, ovals (as their rectangles), polygons
// (framed), regions, all clipped to the clip region, in the RGB fore and
// back colours; patterns count as solid (a dotted line is drawn whole), text
// is skipped. An opcode this reader does not know ends the reading as
// invalid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace picttest {

struct Rgb {
  uint16_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

inline constexpr Rgb kWhite{0xFFFF, 0xFFFF, 0xFFFF};

struct Page {
  bool valid = false;
  std::string error;
  int top = 0, left = 0, bottom = 0, right = 0;  // the frame
  std::vector<Rgb> pixels;                       // row by row, frame-relative
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // The pixel at picture coordinates (h, v).
  Rgb At(int h, int v) const { return pixels[static_cast<size_t>(v - top) * Width() + (h - left)]; }
};

inline Page DecodePicture(const std::string& file) {
  Page page;
  if (file.size() < 512 + 12) {
    page.error = "shorter than the header, size and frame";
    return page;
  }
  const auto* d = reinterpret_cast<const uint8_t*>(file.data()) + 512;
  const size_t n = file.size() - 512;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>((d[at] << 8) | d[at + 1]); };
  auto s16 = [&](size_t at) { return static_cast<int16_t>(u16(at)); };
  page.top = s16(2), page.left = s16(4), page.bottom = s16(6), page.right = s16(8);
  if (page.Width() <= 0 || page.Height() <= 0) {
    page.error = "empty frame";
    return page;
  }
  page.pixels.assign(static_cast<size_t>(page.Width()) * page.Height(), kWhite);
  // Clip mask, frame-relative; everything at the start.
  std::vector<uint8_t> clip(page.pixels.size(), 1);
  Rgb fg{0, 0, 0}, bk = kWhite;
  int penH = 1, penV = 1;
  auto plot = [&](int h, int v, const Rgb& c) {
    if (h < page.left || h >= page.right || v < page.top || v >= page.bottom) return;
    const size_t i = static_cast<size_t>(v - page.top) * page.Width() + (h - page.left);
    if (clip[i]) page.pixels[i] = c;
  };
  auto fillRect = [&](int top, int left, int bottom, int right, const Rgb& c) {
    for (int v = top; v < bottom; ++v)
      for (int h = left; h < right; ++h) plot(h, v, c);
  };
  auto line = [&](int h0, int v0, int h1, int v1) {
    // Every point of the line, with the pen's rectangle below and right.
    const int steps = std::max(std::abs(h1 - h0), std::abs(v1 - v0));
    for (int i = 0; i <= steps; ++i) {
      const int h = steps == 0 ? h0 : h0 + static_cast<int>(std::lround(static_cast<double>(h1 - h0) * i / steps));
      const int v = steps == 0 ? v0 : v0 + static_cast<int>(std::lround(static_cast<double>(v1 - v0) * i / steps));
      fillRect(v, h, v + penV, h + penH, fg);
    }
  };
  auto frameRect = [&](int top, int left, int bottom, int right) {
    if (right - left < 2 * penH || bottom - top < 2 * penV) {
      fillRect(top, left, bottom, right, fg);
      return;
    }
    fillRect(top, left, top + penV, right, fg);
    fillRect(bottom - penV, left, bottom, right, fg);
    fillRect(top, left, bottom, left + penH, fg);
    fillRect(top, right - penH, bottom, right, fg);
  };
  // A region's coverage, frame-relative: rectangle regions are their box;
  // others list, row by row, the inversion points (each pair of x inverts
  // the coverage of that span from this row down).
  auto region = [&](size_t at, std::vector<uint8_t>& mask) {
    const uint16_t size = u16(at);
    const int top = s16(at + 2), left = s16(at + 4), bottom = s16(at + 6), right = s16(at + 8);
    mask.assign(page.pixels.size(), 0);
    auto set = [&](int h, int v, uint8_t x) {
      if (h >= page.left && h < page.right && v >= page.top && v < page.bottom)
        mask[static_cast<size_t>(v - page.top) * page.Width() + (h - page.left)] ^= x;
    };
    if (size == 10) {
      for (int v = top; v < bottom; ++v)
        for (int h = left; h < right; ++h) set(h, v, 1);
      return size;
    }
    std::vector<uint8_t> row(static_cast<size_t>(std::max(0, right - left)), 0);
    size_t p = at + 10;
    int y = s16(p);
    while (y != 0x7FFF && p + 2 <= at + size) {
      p += 2;
      std::vector<int> xs;
      for (int x = s16(p); x != 0x7FFF; x = s16(p)) {
        xs.push_back(x);
        p += 2;
      }
      p += 2;
      for (size_t k = 0; k + 1 < xs.size(); k += 2)
        for (int x = xs[k]; x < xs[k + 1]; ++x) row[static_cast<size_t>(x - left)] ^= 1;
      const int next = s16(p);
      for (int v = y; v < (next == 0x7FFF ? y : next); ++v)
        for (int x = left; x < right; ++x)
          if (row[static_cast<size_t>(x - left)]) set(x, v, 1);
      y = next;
    }
    return size;
  };
  size_t at = 10;
  if (u16(at) != 0x0011 || u16(at + 2) != 0x02FF) {
    page.error = "no version-2 opcode after the frame";
    return page;
  }
  at += 4;
  if (u16(at) != 0x0C00) {
    page.error = "no header opcode after the version";
    return page;
  }
  at += 2 + 24;
  while (at + 2 <= n) {
    // Data of odd length is followed by one zero byte: every opcode starts
    // at an even offset of the picture.
    if (at % 2) {
      if (d[at] != 0) {
        page.error = "no zero pad byte before the opcode at " + std::to_string(at + 1);
        return page;
      }
      ++at;
    }
    const uint16_t op = u16(at);
    at += 2;
    std::vector<uint8_t> mask;
    switch (op) {
      case 0x0000: case 0x001E: break;
      case 0x0001:
        at += region(at, clip);
        break;
      case 0x0002: case 0x0009: case 0x000A: at += 8; break;
      case 0x0003: case 0x0005: case 0x0008: case 0x000D: case 0x00A0: at += 2; break;
      case 0x0004: at += 1; break;
      case 0x0007:
        penV = s16(at), penH = s16(at + 2);
        at += 4;
        break;
      case 0x000B: at += 4; break;
      case 0x001A: case 0x001B: {
        const Rgb c{u16(at), u16(at + 2), u16(at + 4)};
        (op == 0x001A ? fg : bk) = c;
        at += 6;
        break;
      }
      case 0x0020:
        line(s16(at + 2), s16(at), s16(at + 6), s16(at + 4));
        at += 8;
        break;
      case 0x0028: at += 5 + d[at + 4]; break;
      case 0x002C: at += 2 + u16(at); break;
      case 0x00A1: at += 4 + u16(at + 2); break;
      case 0x0070: case 0x0071: case 0x0072: case 0x0073: case 0x0074: {
        const uint16_t size = u16(at);
        for (size_t p = at + 10; p + 8 <= at + size; p += 4) line(s16(p + 2), s16(p), s16(p + 6), s16(p + 4));
        at += size;
        break;
      }
      case 0x0080: case 0x0081: case 0x0082: case 0x0083: case 0x0084: {
        at += region(at, mask);
        if (op == 0x0081 || op == 0x0082 || op == 0x0084) {
          const Rgb c = op == 0x0082 ? bk : fg;
          for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] && clip[i]) page.pixels[i] = c;
        }
        break;
      }
      case 0x00FF:
        page.valid = at <= n;
        return page;
      default:
        if (op >= 0x0030 && op <= 0x0054 && (op & 0x0F) <= 4) {
          const int top = s16(at), left = s16(at + 2), bottom = s16(at + 4), right = s16(at + 6);
          switch (op & 0x0F) {
            case 0: frameRect(top, left, bottom, right); break;
            case 1: case 4: fillRect(top, left, bottom, right, fg); break;
            case 2: fillRect(top, left, bottom, right, bk); break;
            default: break;  // invert: not used by line drawings
          }
          at += 8;
          break;
        }
        page.error = "unknown opcode " + std::to_string(op) + " at " + std::to_string(at - 2);
        return page;
    }
  }
  page.error = "no end opcode";
  return page;
}

}  // namespace picttest
