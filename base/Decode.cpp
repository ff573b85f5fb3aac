#include "base/Decode.h"

#include <charconv>
#include <cstring>

#include "base/EncodeUt.h"
#include "base/LongMath.h"

namespace Decode {

namespace {

using Strings::Str;

constexpr int32_t kWork = 80;       // work text for digits and real texts
constexpr int32_t kMaxDigits = 32;  // significant digits that fit the 39-character conversion text

// Index of the first 0 byte, or -1 when the string fills its capacity.
int32_t FindEnd(Str dst) {
  for (int32_t i = 0; i < dst.cap; ++i)
    if (dst.p[i] == 0) return i;
  return -1;
}

// Fills `width` places from `start` with the overflow mark; the mark never
// reaches the last place of the string, and a 0 byte follows it.
void Mark(Str dst, int32_t start, int32_t width) {
  const int32_t h = dst.cap - 1;
  if (start + width > h) width = h - start;
  if (width < 0) return;
  for (int32_t i = 0; i < width; ++i) dst.p[start + i] = '*';
  if (width >= 3) dst.p[start] = ' ';
  dst.p[start + width] = 0;
}

// Writes `digits` (n characters, plus an optional '-') right-aligned into a
// field of `width` places at the end of the destination (width > 0), or in
// free format (width <= 0), following the integer rules.
void PlaceInteger(Str dst, const char* digits, int32_t n, bool negative, int32_t width) {
  const int32_t s = FindEnd(dst);
  if (s < 0) return;
  const int32_t h = dst.cap - 1;
  const int32_t need = n + (negative ? 1 : 0);
  if (width <= 0) {
    if (s + need - 1 <= h - 1) {
      int32_t i = s;
      if (negative) dst.p[i++] = '-';
      std::memcpy(dst.p + i, digits, static_cast<size_t>(n));
      dst.p[i + n] = 0;
    } else {
      Mark(dst, s, h - s);
    }
    return;
  }
  if (s + width - 1 > h) return;
  if (s + width - 1 < h) dst.p[s + width] = 0;
  if (need > width) {
    Mark(dst, s, width);
    return;
  }
  const int32_t first = s + width - n;
  std::memcpy(dst.p + first, digits, static_cast<size_t>(n));
  int32_t i = first;
  if (negative) dst.p[--i] = '-';
  while (i > s) dst.p[--i] = ' ';
}

// Digits of `v` in `radix` (2..16, capitals) into buf; returns the count.
int32_t Digits(uint32_t v, uint32_t radix, char (&buf)[kWork]) {
  char tmp[40];
  int32_t n = 0;
  do {
    tmp[n++] = "0123456789ABCDEF"[v % radix];
    v /= radix;
  } while (v != 0);
  for (int32_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  return n;
}

// Appends a real form's work text: blanks so that it ends at S + W when it
// is shorter than W, then the text, as far as the capacity allows (rule T).
void PlaceReal(Str dst, const char* text, int32_t width) {
  const int32_t s = FindEnd(dst);
  if (s < 0) return;
  const int32_t h = dst.cap - 1;
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  int32_t blankEnd = s + width - len;
  if (blankEnd > h) blankEnd = h;
  int32_t i = s;
  for (; i < blankEnd; ++i) dst.p[i] = ' ';
  for (int32_t k = 0; k < len && i < h; ++k) dst.p[i++] = text[k];
  dst.p[i] = 0;
}

int32_t ReduceWidth(Str dst, int32_t width) { return width > dst.cap - 1 ? dst.cap - 1 : width; }

// "%.*E" form with `significant` digits: d.dddE+xx, capital E, at least two
// exponent digits (correctly rounded, like the C library's conversion, but
// never through the locale). Returns the length (text 0-terminated).
int32_t ToE(double v, int32_t significant, char (&out)[kWork]) {
  if (significant < 1) significant = 1;
  if (significant > kMaxDigits) significant = kMaxDigits;
  auto r = std::to_chars(out, out + kWork - 1, v, std::chars_format::scientific, significant - 1);
  *r.ptr = 0;
  for (char* c = out; c < r.ptr; ++c)
    if (*c == 'e') *c = 'E';
  return static_cast<int32_t>(r.ptr - out);
}

// The exponent of an "E" text, and the index of its 'E'.
int32_t ExponentOf(const char* text, int32_t& ePos) {
  const char* e = std::strchr(text, 'E');
  ePos = static_cast<int32_t>(e - text);
  int32_t x = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), e + std::strlen(e), x);
  return x;
}

bool Invalid(double v, Str dst, int32_t width) {
  if (LongMath::IsValidNumber(v)) return false;
  PlaceReal(dst, LongMath::IsNaN(v) ? "NAN" : "INF", width);
  return true;
}

}  // namespace

void Integer(int32_t value, Str dst, int32_t width) {
  char buf[kWork];
  const bool negative = value < 0;
  const uint32_t mag = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  PlaceInteger(dst, buf, Digits(mag, 10, buf), negative, width);
}

void Cardinal(uint32_t value, Str dst, int32_t width) {
  char buf[kWork];
  PlaceInteger(dst, buf, Digits(value, 10, buf), false, width);
}

void Hexadecimal(uint32_t value, Str dst, int32_t width) {
  if (width <= 0) return;
  char buf[kWork];
  PlaceInteger(dst, buf, Digits(value, 16, buf), false, width);
}

void Octal(uint32_t value, Str dst, int32_t width) {
  if (width <= 0) return;
  char buf[kWork];
  PlaceInteger(dst, buf, Digits(value, 8, buf), false, width);
}

void Set32(uint32_t set, Str dst, int32_t width, int32_t bitCount) {
  const int32_t s = FindEnd(dst);
  if (s < 0) return;
  const int32_t h = dst.cap - 1;
  if (bitCount < 1 || bitCount > 32) bitCount = 32;
  int32_t top = 0;
  for (int32_t k = 31; k >= 0; --k)
    if (set & (1u << k)) {
      top = k;
      break;
    }
  int32_t field = width > 0 ? width : top + 1;
  if ((width > 0 && width < bitCount) || top >= bitCount || s + field - 1 > h) {
    Mark(dst, s, field);
    return;
  }
  const int32_t shown = width > 0 ? bitCount : top + 1;
  const int32_t end = s + field;  // one past the field
  for (int32_t i = s; i < end - shown; ++i) dst.p[i] = ' ';
  for (int32_t b = 0; b < shown; ++b) dst.p[end - 1 - b] = (set & (1u << b)) ? '1' : '0';
  if (end <= h) dst.p[end] = 0;
}

void Set16(uint16_t set, Str dst, int32_t width, int32_t bitCount) {
  if (bitCount < 1 || bitCount > 16) bitCount = 16;
  Set32(set, dst, width, bitCount);
}

void Scientific(double value, Str dst, int32_t width) {
  width = ReduceWidth(dst, width);
  if (Invalid(value, dst, width)) return;
  char text[kWork];
  if (width > 6) {
    ToE(value, width - 6, text);  // the exponent has two digits, three from 100 on
  } else {
    std::strcpy(text, "***");
  }
  PlaceReal(dst, text, width);
}

int32_t ScientificField(double value, char* out, int32_t width) {
  if (width > 6 && width - 6 <= kMaxDigits && LongMath::IsValidNumber(value)) {
    // Mantissa, 'e', sign and two or three exponent digits: the 'e' is
    // among the last five characters.
    char text[kWork];
    const auto r = std::to_chars(text, text + kWork - 1, value, std::chars_format::scientific, width - 7);
    const int32_t len = static_cast<int32_t>(r.ptr - text);
    char* e = r.ptr - 4;
    if (*e != 'e') --e;
    *e = 'E';
    const int32_t pad = width > len ? width - len : 0;
    std::memset(out, ' ', static_cast<size_t>(pad));
    std::memcpy(out + pad, text, static_cast<size_t>(len));
    return pad + len;
  }
  char text[kWork] = {};
  Scientific(value, Str(text), width);
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  std::memcpy(out, text, static_cast<size_t>(len));
  return len;
}

void Fixed(double value, Str dst, int32_t width, int32_t decimals) {
  width = ReduceWidth(dst, width);
  if (Invalid(value, dst, width)) return;
  if (decimals < 0 || width < decimals + 2) {
    PlaceReal(dst, "***", width);
    return;
  }
  if (value > 9.999999999999995E31 || value < -9.999999999999995E31) {
    Scientific(value, dst, width);
    return;
  }
  char text[kWork];
  auto r = std::to_chars(text, text + kWork - 1, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc() && r.ptr - text <= width) {
    *r.ptr = 0;
    PlaceReal(dst, text, width);
    return;
  }
  // Too long for the field (or for the work text): scientific, at most 12 wide.
  Scientific(value, dst, width < 12 ? width : 12);
}

void Engineering(double value, Str dst, int32_t width) {
  width = ReduceWidth(dst, width);
  if (Invalid(value, dst, width)) return;
  if (width <= 5) {
    PlaceReal(dst, "***", width);
    return;
  }
  char text[kWork];
  ToE(value, width - 3 < 3 ? 3 : width - 3, text);
  int32_t ePos = 0;
  const int32_t e = ExponentOf(text, ePos);
  const int32_t k = e >= 0 ? e / 3 : -((-e + 2) / 3);
  const int32_t r = e - 3 * k;
  if (k >= -8 && k <= 8) {
    // Move the point r places to the right; enough digits follow it.
    char* point = std::strchr(text, '.');
    if (point != nullptr) {
      for (int32_t i = 0; i < r && point + 1 < text + ePos; ++i) {
        point[0] = point[1];
        point[1] = '.';
        ++point;
      }
    }
    text[ePos] = EncodeUt::GetMagnitudeUnit(k);
    text[ePos + 1] = 0;
  }
  PlaceReal(dst, text, width);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  LongMath::ModuleInit();
  EncodeUt::ModuleInit();
}

}  // namespace Decode
