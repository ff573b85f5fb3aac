/*
 * Converts between Mac Roman bytes, Unicode code points and UTF-8. A single table serves both
 * directions: ToUnicode indexes it and FromUnicode searches it, so a byte turned into UTF-8 comes
 * back as the same byte. The string functions work through these two, one character at a time. The
 * way from UTF-8 loses characters that the table lacks.
 */
#include "platform/MacRoman.h"

#include <array>

namespace MacRoman {

namespace {
// Code points of the bytes 0x80 to 0xFF.
constexpr std::array<uint16_t, 128> kHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};
}  // namespace

// Example: 0xA1 reads kHigh[0x21], which is 0x00B0.
uint32_t ToUnicode(unsigned char byte) { return byte < 0x80 ? byte : kHigh[byte - 0x80]; }

unsigned char FromUnicode(uint32_t cp, unsigned char fallback) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  // Look-alikes that other systems produce for the same characters.
  if (cp == 0x03BC) cp = 0x00B5;  // Greek small mu -> micro sign
  if (cp == 0x2126) cp = 0x03A9;  // ohm sign -> Greek capital omega
  // The index gives the byte: 0x00B5 is found at 53 (0x35), so the result is 0xB5.
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return fallback;
}

std::string ToUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    uint32_t cp = ToUnicode(static_cast<unsigned char>(ch));
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Two bytes carry 5 and 6 bits: 0x00B0 becomes C2 B0.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Three bytes are enough, as every table entry fits in 16 bits: 0x2022 becomes E2 80 A2.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string FromUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      // The mask keeps the payload bits of the lead byte. For C2 B0, cp starts as 2 and the loop
      // below makes it (2 << 6) | 0x30 = 0xB0.
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      // A byte that cannot start a sequence costs one '?', and the scan resumes at the next byte.
      out.push_back('?');
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= extra && i + k < in.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (k <= extra) {  // truncated or malformed sequence
      out.push_back('?');
      // Skips the lead byte and the continuation bytes accepted so far, but not the byte that
      // broke the sequence: E2 80 41 gives '?' and then 'A'.
      i += k;
      continue;
    }
    out.push_back(static_cast<char>(FromUnicode(cp)));
    i += extra + 1;
  }
  return out;
}

bool IsUtf8(std::string_view in) {
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    size_t extra = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only spell values below 0x80 in two bytes, so they are refused; leads above
    // F4 would exceed U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The last byte of the sequence is at i + extra; a text that ends before it is cut off, and
    // the loop below must not read past the end.
    if (i + extra >= in.size()) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

void ModuleInit() {}

}  // namespace MacRoman
