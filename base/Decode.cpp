#include "base/Decode.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Powers of ten up to 10^38 (the largest below 2^128) and their bit lengths.
struct PowersOfTen {
  unsigned __int128 value[39];
  int32_t bits[39];
  constexpr PowersOfTen() : value{}, bits{} {
    unsigned __int128 p = 1;
    for (int32_t i = 0; i < 39; ++i) {
      value[i] = p;
      int32_t b = 0;
      for (unsigned __int128 q = p; q != 0; q >>= 1) ++b;
      bits[i] = b;
      p *= 10;
    }
  }
};
constexpr PowersOfTen kTen;

int32_t BitLength(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// "00" to "99".
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last `count` decimal digits of v (zeros in front) at out, two at a
// time and eight digits as two independent halves.
void PutDigits(uint64_t v, int32_t count, char* out) {
  char* p = out + count;
  while (count >= 8) {
    const uint32_t eight = static_cast<uint32_t>(v % 100000000u);
    v /= 100000000u;
    const uint32_t a = eight / 10000u;
    const uint32_t b = eight % 10000u;
    std::memcpy(p - 8, kPairs + 2 * (a / 100u), 2);
    std::memcpy(p - 6, kPairs + 2 * (a % 100u), 2);
    std::memcpy(p - 4, kPairs + 2 * (b / 100u), 2);
    std::memcpy(p - 2, kPairs + 2 * (b % 100u), 2);
    p -= 8;
    count -= 8;
  }
  uint32_t rest = static_cast<uint32_t>(v);
  for (; count >= 2; count -= 2) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (rest % 100u), 2);
    rest /= 100u;
  }
  if (count == 1) *--p = static_cast<char>('0' + rest % 10u);
}

// The digits and decimal exponent of ToE's "%.*E" text for a normal nonzero
// double and 1..19 significant digits, from exact integer arithmetic: the
// double is m * 2^e, and the digits are m * 2^e * 10^q (q = significant - 1
// - k, k the decimal exponent) rounded to an integer, half to even as the C
// conversion rounds, the remainder below the binary point deciding. FALSE
// (nothing found) where the product does not fit 128 bits (a decimal
// exponent at or above the digit count, a value far below 1 with a long
// mantissa), for zero, subnormals, NaN and infinities: the caller converts
// those through std::to_chars.
bool ExactDigits(double v, int32_t significant, uint64_t& digits, int32_t& k) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  if (biased == 0 || biased == 0x7FF || significant < 1 || significant > 19) return false;
  uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  int32_t e = biased - 1075;
  const int32_t zeros = __builtin_ctzll(m);
  m >>= zeros;
  e += zeros;
  // 2^binary <= v < 2^(binary+1): floor(log10 v) is k or k + 1.
  const int32_t binary = e + BitLength(m) - 1;
  k = binary >= 0 ? (binary * 78913) >> 18 : -((-binary * 78913 + (1 << 18) - 1) >> 18);
  const int32_t q = significant - 1 - k;
  const int32_t shift = e < 0 ? -e : 0;
  // One decimal digit more may come out (k + 1): room for the division by 10.
  if (q < 0 || q > 38 || shift > 123 || BitLength(m) + kTen.bits[q] + (e > 0 ? e : 0) > 127) return false;
  unsigned __int128 n = static_cast<unsigned __int128>(m) * kTen.value[q];
  if (e > 0) n <<= e;
  if ((n >> shift) >> 64 != 0) return false;
  uint64_t whole = static_cast<uint64_t>(n >> shift);
  unsigned __int128 rest = n - (static_cast<unsigned __int128>(whole) << shift);
  unsigned __int128 unit = static_cast<unsigned __int128>(1) << shift;  // one in the last digit
  const uint64_t high = static_cast<uint64_t>(kTen.value[significant]);
  if (whole >= high) {  // k was one too small: one digit less
    rest += static_cast<unsigned __int128>(whole % 10) << shift;
    whole /= 10;
    unit *= 10;
    ++k;
  }
  if (whole >= high || whole < static_cast<uint64_t>(kTen.value[significant - 1])) return false;
  const unsigned __int128 twice = rest << 1;  // rest < unit < 2^127
  // Without a branch: the rounding goes either way as often as not.
  whole += static_cast<uint64_t>((twice > unit) | ((twice == unit) & ((whole & 1) != 0)));
  if (whole == high) {
    whole = static_cast<uint64_t>(kTen.value[significant - 1]);
    ++k;
  }
  digits = whole;
  return true;
}

// The smallest double at or above 10^j for j = -307..308 (the powers of ten
// among the normal doubles): |v| >= 10^j exactly when |v| >= up[j + 307].
// Made once, from the nearest double to 10^j and the first digit of its
// exact decimal value (a 9: it lies below).
struct PowerBounds {
  double up[616] = {};
  PowerBounds() {
    for (int32_t j = -307; j <= 308; ++j) {
      char text[16] = "1e";
      const auto exponent = std::to_chars(text + 2, text + sizeof text, j);
      double d = 0.0;
      (void)std::from_chars(text, exponent.ptr, d);  // "1e<j>" always reads
      // 41 digits tell which side d lies on unless they round to exactly
      // 10^j; then all of them (a double has at most 767).
      static thread_local char digits[800];
      auto r = std::to_chars(digits, digits + sizeof digits, d, std::chars_format::scientific, 40);
      if (digits[0] == '1' && std::strspn(digits + 2, "0") >= 40) {
        r = std::to_chars(digits, digits + sizeof digits, d, std::chars_format::scientific, 780);
      }
      (void)r;
      if (digits[0] == '9') d = std::nextafter(d, HUGE_VAL);
      up[j + 307] = d;
    }
  }
};

const PowerBounds& Bounds() {
  static const PowerBounds bounds;
  return bounds;
}

constexpr uint64_t kPow10[20] = {1u,
                                 10u,
                                 100u,
                                 1000u,
                                 10000u,
                                 100000u,
                                 1000000u,
                                 10000000u,
                                 100000000u,
                                 1000000000u,
                                 10000000000u,
                                 100000000000u,
                                 1000000000000u,
                                 10000000000000u,
                                 100000000000000u,
                                 1000000000000000u,
                                 10000000000000000u,
                                 100000000000000000u,
                                 1000000000000000000u,
                                 10000000000000000000u};

// ExactDigits for the values of samples and times (a normal double below
// 2^52 whose digits need at most 10^19 as the scale, 1e-19 .. 1e19 for 10
// digits): the decimal exponent found first by one comparison with the
// power of ten its binary exponent leaves open, so that one 64 x 64-bit
// product gives the digits and the bits behind them, with nothing to
// correct afterwards. FALSE for every other value (ExactDigits then).
[[gnu::always_inline]] inline bool QuickDigits(double v, int32_t significant, uint64_t& digits, int32_t& k) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  if (biased == 0 || biased == 0x7FF || significant < 1 || significant > 19) return false;
  const int32_t binary = biased - 1023;      // 2^binary <= |v| < 2^(binary+1)
  const int32_t k0 = (binary * 78913) >> 18;  // floor(binary log10 2): k is k0 or k0 + 1
  k = k0 + (std::fabs(v) >= Bounds().up[k0 + 1 + 307] ? 1 : 0);
  const int32_t q = significant - 1 - k;
  const int32_t shift = 1075 - biased;
  if (q < 0 || q > 19 || shift < 1 || shift > 127) return false;
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // 10^(significant-1) <= |v| 10^q < 10^significant: the integer part fits 64 bits.
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * kPow10[q];
  uint64_t whole = static_cast<uint64_t>(n >> shift);
  const unsigned __int128 one = 1;
  const unsigned __int128 rest = n & ((one << shift) - 1);
  const unsigned __int128 half = one << (shift - 1);
  // Half to even, as the C conversion rounds; without a branch.
  whole += static_cast<uint64_t>((rest > half) | ((rest == half) & ((whole & 1) != 0)));
  if (whole == kPow10[significant]) {
    whole = kPow10[significant - 1];
    ++k;
  }
  digits = whole;
  return true;
}

// The text of ExactDigits without its sign at out: first digit, point and
// the other digits, 'E', the exponent's sign and two or three digits.
void PutBody(uint64_t digits, int32_t significant, int32_t k, char* out) {
  PutDigits(digits, significant, out + 1);
  out[0] = out[1];
  int32_t n = 1;
  if (significant > 1) {
    out[1] = '.';
    n += significant;
  }
  out[n++] = 'E';
  out[n++] = k < 0 ? '-' : '+';
  const int32_t x = k < 0 ? -k : k;
  if (x >= 100) out[n++] = static_cast<char>('0' + x / 100);
  std::memcpy(out + n, kPairs + 2 * (x % 100), 2);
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

namespace {

// Eight decimal digits of x (below 10^8) as eight characters in one word,
// the first digit in the first byte in memory: the halves, quarters and
// single digits split in lanes of the word at once (x / 100 is x * 10486
// >> 20 below 10^4, x / 10 is x * 103 >> 10 below 100).
uint64_t EightDigits(uint32_t x) {
  const uint64_t high = x / 10000u;
  uint64_t v = high | (static_cast<uint64_t>(x - high * 10000u) << 32);
  uint64_t t = ((v * 10486u) >> 20) & 0x0000007F0000007Fu;
  v = t | ((v - t * 100u) << 16);
  t = ((v * 103u) >> 10) & 0x000F000F000F000Fu;
  v = t | ((v - t * 10u) << 8);
  v |= 0x3030303030303030u;
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The field of 16 places (10 digits) with an exponent of two digits, the
// one the text exports write for every sample: sign or blank, d.ddddddddd,
// 'E', the exponent's sign and digits.
void PutField16(uint64_t digits, int32_t k, bool negative, char* out) {
  const uint32_t two = static_cast<uint32_t>(digits >> 8) / 390625u;  // digits / 10^8 (digits < 2^34)
  const uint64_t eight = EightDigits(static_cast<uint32_t>(digits - uint64_t{two} * 100000000u));
  const uint32_t x = static_cast<uint32_t>(k < 0 ? -k : k);
  out[0] = negative ? '-' : ' ';
  out[1] = kPairs[2 * two];
  out[2] = '.';
  out[3] = kPairs[2 * two + 1];
  std::memcpy(out + 4, &eight, 8);
  out[12] = 'E';
  out[13] = k < 0 ? '-' : '+';
  std::memcpy(out + 14, kPairs + 2 * x, 2);
}

}  // namespace

int32_t ScientificField(double value, char* out, int32_t width) {
  uint64_t digits = 0;
  int32_t k = 0;
  const int32_t significant = width - 6;
  if (width == 16 && QuickDigits(value, 10, digits, k) && k > -100 && k < 100) {
    PutField16(digits, k, std::signbit(value), out);
    return 16;
  }
  if (width > 6 && (QuickDigits(value, significant, digits, k) || ExactDigits(value, significant, digits, k))) {
    // The text goes straight to out (copying it from a scratch text would
    // read back bytes still on their way to memory). With width - 6
    // digits the field has at most two places in front of the text
    // without its sign: blanks, the last one the sign.
    const int32_t body = significant + (significant > 1 ? 1 : 0) + (k <= -100 || k >= 100 ? 5 : 4);
    const bool negative = std::signbit(value);
    const int32_t len = body + (negative ? 1 : 0);
    const int32_t total = width > len ? width : len;
    const int32_t lead = total - body;
    if (lead > 0) {
      out[0] = ' ';
      if (lead > 1) out[1] = ' ';
      out[lead - 1] = negative ? '-' : ' ';
    }
    PutBody(digits, significant, k, out + lead);
    return total;
  }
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

namespace {

#if defined(__x86_64__)

// GCC 12 takes the intrinsics' deliberately undefined operands for
// uninitialized values once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// 10^0 .. 10^23 (10^22 is the largest exact one; 10^23 is never used).
alignas(64) constexpr double kTenPowers[24] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23};

// 10^q in each lane (q 0..23).
__attribute__((target("avx512f"))) __m512d TenPower(__m512i q) {
  const __m512d low = _mm512_permutex2var_pd(_mm512_load_pd(kTenPowers), q, _mm512_load_pd(kTenPowers + 8));
  const __m512d high = _mm512_permutexvar_pd(q, _mm512_load_pd(kTenPowers + 16));
  return _mm512_mask_blend_pd(_mm512_cmpge_epi64_mask(q, _mm512_set1_epi64(16)), low, high);
}

// The 16-place fields of eight values, the field of lane i at out + i *
// stride for the lanes set in `lanes`; the lanes whose value the vector
// arithmetic does not take (zero, subnormals, NaN, infinities and
// magnitudes beyond 10^-13 .. 10^10), whose field the caller writes.
//
// A double's decimal exponent k is k0 = floor(binary exponent * log10 2)
// or k0 + 1 (2^binary <= |v| < 2^(binary+1) < 10^(k0+2)). With q = 9 - k
// in 0..22, 10^q is exact and |v| 10^q is the ten digits and what follows
// them; the product p rounded to a double and its error e (a fused
// multiply-subtract gives it exactly) are the exact value p + e. k0 + 1 is
// the exponent when the product for k0 reaches 10^10 (a product that only
// rounds up to 10^10 lies within half a unit of it and rounds to 10^10
// either way: the carry then gives the same field). With t = p truncated
// (p > 2^29: its fraction f = p - t and f - 1/2 are exact), the digits are
// t + 1 when f + e > 1/2 (f - 1/2 > -e), or when it equals 1/2 and t is
// odd (half to even, as the C conversion rounds); f + e lies in
// (-1/2, 1), so t or t + 1 is the nearest integer. Each step exact:
// the same digits as QuickDigits.
__attribute__((target("avx512f"))) unsigned Fields8(__m512d x, unsigned lanes, char* out, int32_t stride) {
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i bits = _mm512_castpd_si512(x);
  const __m512i biased = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7FF));
  const __m512i binary = _mm512_sub_epi64(biased, _mm512_set1_epi64(1023));
  __m512i k = _mm512_srai_epi64(_mm512_mul_epi32(binary, _mm512_set1_epi64(78913)), 18);
  // k0 in -13..8 (q 1..22 and 0..21 for k0 + 1): a normal double; the
  // other lanes compute with k0 = 0 and are left to the caller.
  const __mmask8 valid =
      _mm512_cmpge_epi64_mask(k, _mm512_set1_epi64(-13)) & _mm512_cmple_epi64_mask(k, _mm512_set1_epi64(8));
  k = _mm512_maskz_mov_epi64(valid, k);
  const __m512i q = _mm512_sub_epi64(_mm512_set1_epi64(9), k);
  const __m512d scale0 = TenPower(q);
  const __m512d scale1 = TenPower(_mm512_sub_epi64(q, one));
  const __m512d a = _mm512_castsi512_pd(_mm512_and_si512(bits, _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
  const __m512d p0 = _mm512_mul_pd(a, scale0);
  const __mmask8 higher = _mm512_cmp_pd_mask(p0, _mm512_set1_pd(1e10), _CMP_GE_OQ);
  const __m512d scale = _mm512_mask_blend_pd(higher, scale0, scale1);
  const __m512d p = _mm512_mask_blend_pd(higher, p0, _mm512_mul_pd(a, scale1));
  k = _mm512_mask_add_epi64(k, higher, k, one);
  const __m512d e = _mm512_fmsub_pd(a, scale, p);
  const __m512d t = _mm512_roundscale_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m512d d = _mm512_sub_pd(_mm512_sub_pd(p, t), _mm512_set1_pd(0.5));
  const __m512d minusE = _mm512_sub_pd(_mm512_setzero_pd(), e);
  // t below 2^52: its integer is the low bits of t + 2^52.
  const __m512d magic = _mm512_set1_pd(4503599627370496.0);
  __m512i whole = _mm512_sub_epi64(_mm512_castpd_si512(_mm512_add_pd(t, magic)), _mm512_castpd_si512(magic));
  const __mmask8 up = _mm512_cmp_pd_mask(d, minusE, _CMP_GT_OQ) |
                      (_mm512_cmp_pd_mask(d, minusE, _CMP_EQ_OQ) & _mm512_test_epi64_mask(whole, one));
  whole = _mm512_mask_add_epi64(whole, up, whole, one);
  const __mmask8 carry = _mm512_cmpeq_epi64_mask(whole, _mm512_set1_epi64(10000000000));
  whole = _mm512_mask_mov_epi64(whole, carry, _mm512_set1_epi64(1000000000));
  k = _mm512_mask_add_epi64(k, carry, k, one);
  // whole / 10^8 = (whole >> 8) / 5^8 (below 2^26): times ceil(2^50 / 5^8), >> 50.
  const __m512i two = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(whole, 8), _mm512_set1_epi64(2882303762)), 50);
  const __m512i eight = _mm512_sub_epi64(whole, _mm512_mul_epu32(two, _mm512_set1_epi64(100000000)));
  // EightDigits in lanes: the halves, then the quarters and single digits
  // in the 32-bit halves of each lane.
  const __m512i high = _mm512_srli_epi64(_mm512_mul_epu32(eight, _mm512_set1_epi64(0xD1B71759)), 45);
  __m512i v = _mm512_or_si512(
      high, _mm512_slli_epi64(_mm512_sub_epi64(eight, _mm512_mul_epu32(high, _mm512_set1_epi64(10000))), 32));
  __m512i w = _mm512_srli_epi32(_mm512_mullo_epi32(v, _mm512_set1_epi32(10486)), 20);
  v = _mm512_or_si512(w, _mm512_slli_epi32(_mm512_sub_epi32(v, _mm512_mullo_epi32(w, _mm512_set1_epi32(100))), 16));
  w = _mm512_and_si512(_mm512_srli_epi32(_mm512_mullo_epi32(v, _mm512_set1_epi32(103)), 10),
                       _mm512_set1_epi32(0x000F000F));
  v = _mm512_or_si512(w, _mm512_slli_epi32(_mm512_sub_epi32(v, _mm512_mullo_epi32(w, _mm512_set1_epi32(10))), 8));
  v = _mm512_or_si512(v, _mm512_set1_epi32(0x30303030));
  // Sign, first digit, point and second digit; 'E', the exponent's sign and digits.
  const __m512i tens = _mm512_srli_epi64(_mm512_mul_epu32(two, _mm512_set1_epi64(103)), 10);
  const __m512i ones = _mm512_sub_epi64(two, _mm512_mul_epu32(tens, _mm512_set1_epi64(10)));
  const __m512i sign = _mm512_mask_blend_epi64(
      _mm512_test_epi64_mask(bits, _mm512_set1_epi64(static_cast<int64_t>(uint64_t{1} << 63))),
      _mm512_set1_epi64(' '), _mm512_set1_epi64('-'));
  const __m512i head = _mm512_or_si512(
      _mm512_or_si512(sign, _mm512_set1_epi64(0x302E3000)),
      _mm512_or_si512(_mm512_slli_epi64(tens, 8), _mm512_slli_epi64(ones, 24)));
  const __mmask8 negative = _mm512_cmplt_epi64_mask(k, _mm512_setzero_si512());
  __m512i x10 = _mm512_abs_epi64(k);  // 0..10
  const __mmask8 two_digit = _mm512_cmpge_epi64_mask(x10, _mm512_set1_epi64(10));
  x10 = _mm512_mask_sub_epi64(x10, two_digit, x10, _mm512_set1_epi64(10));
  __m512i tail = _mm512_mask_blend_epi64(negative, _mm512_set1_epi64(0x3030'2B45), _mm512_set1_epi64(0x3030'2D45));
  tail = _mm512_mask_add_epi64(tail, two_digit, tail, _mm512_set1_epi64(0x0001'0000));
  tail = _mm512_add_epi64(tail, _mm512_slli_epi64(x10, 24));
  const __m512i lo = _mm512_or_si512(head, _mm512_slli_epi64(v, 32));
  const __m512i hi = _mm512_or_si512(_mm512_srli_epi64(v, 32), _mm512_slli_epi64(tail, 32));
  const __m512i first = _mm512_permutex2var_epi64(lo, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), hi);
  const __m512i second = _mm512_permutex2var_epi64(lo, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), hi);
  if (stride == 16 && lanes == 0xFF) {
    _mm512_storeu_si512(out, first);
    _mm512_storeu_si512(out + 64, second);
  } else if (lanes == 0xFF) {
    const ptrdiff_t step = stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_castsi512_si128(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + step), _mm512_extracti32x4_epi32(first, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * step), _mm512_extracti32x4_epi32(first, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * step), _mm512_extracti32x4_epi32(first, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * step), _mm512_castsi512_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 5 * step), _mm512_extracti32x4_epi32(second, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6 * step), _mm512_extracti32x4_epi32(second, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 7 * step), _mm512_extracti32x4_epi32(second, 3));
  } else {
    alignas(64) char fields[128];
    _mm512_store_si512(fields, first);
    _mm512_store_si512(fields + 64, second);
    for (unsigned open = lanes; open != 0; open &= open - 1) {
      const int32_t i = std::countr_zero(open);
      std::memcpy(out + static_cast<ptrdiff_t>(i) * stride, fields + 16 * i, 16);
    }
  }
  return lanes & ~static_cast<unsigned>(valid);
}

// Fields8 in four lanes of 256 bits (processors with AVX2 and fused
// multiply-add, without 512-bit vectors): the same steps, the lanes'
// choices in vector masks instead of mask registers, the powers of ten
// gathered, and the decimal exponent kept 400 above its value (no
// arithmetic shift of 64-bit lanes).
__attribute__((target("avx2,fma"))) unsigned Fields4(__m256d x, unsigned lanes, char* out, int32_t stride) {
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF));
  const __m256i binary = _mm256_sub_epi64(biased, _mm256_set1_epi64x(1023));
  // k0 + 400 = (binary * 78913 + 400 * 2^18) >> 18, the sum positive.
  const __m256i raised = _mm256_srli_epi64(
      _mm256_add_epi64(_mm256_mul_epi32(binary, _mm256_set1_epi64x(78913)), _mm256_set1_epi64x(400 << 18)), 18);
  const __m256i valid = _mm256_and_si256(_mm256_cmpgt_epi64(raised, _mm256_set1_epi64x(400 - 14)),
                                         _mm256_cmpgt_epi64(_mm256_set1_epi64x(400 + 9), raised));
  // q = 9 - k0, 9 in the lanes left to the caller.
  const __m256i q = _mm256_blendv_epi8(_mm256_set1_epi64x(9), _mm256_sub_epi64(_mm256_set1_epi64x(409), raised), valid);
  __m256i k = _mm256_sub_epi64(_mm256_set1_epi64x(9), q);
  const __m256d scale0 = _mm256_i64gather_pd(kTenPowers, q, 8);
  const __m256d scale1 = _mm256_i64gather_pd(kTenPowers, _mm256_sub_epi64(q, one), 8);
  const __m256d a = _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
  const __m256d p0 = _mm256_mul_pd(a, scale0);
  const __m256d higher = _mm256_cmp_pd(p0, _mm256_set1_pd(1e10), _CMP_GE_OQ);
  const __m256d scale = _mm256_blendv_pd(scale0, scale1, higher);
  const __m256d p = _mm256_blendv_pd(p0, _mm256_mul_pd(a, scale1), higher);
  k = _mm256_sub_epi64(k, _mm256_castpd_si256(higher));  // a lane's mask is -1
  const __m256d e = _mm256_fmsub_pd(a, scale, p);
  const __m256d t = _mm256_round_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d d = _mm256_sub_pd(_mm256_sub_pd(p, t), _mm256_set1_pd(0.5));
  const __m256d minusE = _mm256_sub_pd(_mm256_setzero_pd(), e);
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);
  __m256i whole = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(t, magic)), _mm256_castpd_si256(magic));
  const __m256i odd = _mm256_cmpeq_epi64(_mm256_and_si256(whole, one), one);
  const __m256i up = _mm256_or_si256(
      _mm256_castpd_si256(_mm256_cmp_pd(d, minusE, _CMP_GT_OQ)),
      _mm256_and_si256(_mm256_castpd_si256(_mm256_cmp_pd(d, minusE, _CMP_EQ_OQ)), odd));
  whole = _mm256_sub_epi64(whole, up);
  const __m256i carry = _mm256_cmpeq_epi64(whole, _mm256_set1_epi64x(10000000000));
  whole = _mm256_blendv_epi8(whole, _mm256_set1_epi64x(1000000000), carry);
  k = _mm256_sub_epi64(k, carry);
  const __m256i two =
      _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(whole, 8), _mm256_set1_epi64x(2882303762)), 50);
  const __m256i eight = _mm256_sub_epi64(whole, _mm256_mul_epu32(two, _mm256_set1_epi64x(100000000)));
  const __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(eight, _mm256_set1_epi64x(0xD1B71759)), 45);
  __m256i v = _mm256_or_si256(
      high, _mm256_slli_epi64(_mm256_sub_epi64(eight, _mm256_mul_epu32(high, _mm256_set1_epi64x(10000))), 32));
  __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(10486)), 20);
  v = _mm256_or_si256(w, _mm256_slli_epi32(_mm256_sub_epi32(v, _mm256_mullo_epi32(w, _mm256_set1_epi32(100))), 16));
  w = _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(103)), 10),
                       _mm256_set1_epi32(0x000F000F));
  v = _mm256_or_si256(w, _mm256_slli_epi32(_mm256_sub_epi32(v, _mm256_mullo_epi32(w, _mm256_set1_epi32(10))), 8));
  v = _mm256_or_si256(v, _mm256_set1_epi32(0x30303030));
  const __m256i tens = _mm256_srli_epi64(_mm256_mul_epu32(two, _mm256_set1_epi64x(103)), 10);
  const __m256i ones = _mm256_sub_epi64(two, _mm256_mul_epu32(tens, _mm256_set1_epi64x(10)));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sign =
      _mm256_blendv_epi8(_mm256_set1_epi64x(' '), _mm256_set1_epi64x('-'), _mm256_cmpgt_epi64(zero, bits));
  const __m256i head = _mm256_or_si256(_mm256_or_si256(sign, _mm256_set1_epi64x(0x302E3000)),
                                       _mm256_or_si256(_mm256_slli_epi64(tens, 8), _mm256_slli_epi64(ones, 24)));
  const __m256i negative = _mm256_cmpgt_epi64(zero, k);
  __m256i x10 = _mm256_blendv_epi8(k, _mm256_sub_epi64(zero, k), negative);  // 0..13
  const __m256i twoDigit = _mm256_cmpgt_epi64(x10, _mm256_set1_epi64x(9));
  x10 = _mm256_sub_epi64(x10, _mm256_and_si256(twoDigit, _mm256_set1_epi64x(10)));
  __m256i tail = _mm256_blendv_epi8(_mm256_set1_epi64x(0x30302B45), _mm256_set1_epi64x(0x30302D45), negative);
  tail = _mm256_add_epi64(tail, _mm256_and_si256(twoDigit, _mm256_set1_epi64x(0x00010000)));
  tail = _mm256_add_epi64(tail, _mm256_slli_epi64(x10, 24));
  const __m256i lo = _mm256_or_si256(head, _mm256_slli_epi64(v, 32));
  const __m256i hi = _mm256_or_si256(_mm256_srli_epi64(v, 32), _mm256_slli_epi64(tail, 32));
  const __m256i even = _mm256_unpacklo_epi64(lo, hi);  // fields 0 and 2
  const __m256i odds = _mm256_unpackhi_epi64(lo, hi);  // fields 1 and 3
  if (lanes == 0xF) {
    const ptrdiff_t step = stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + step), _mm256_castsi256_si128(odds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * step), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * step), _mm256_extracti128_si256(odds, 1));
  } else {
    alignas(32) char fields[64];
    _mm256_store_si256(reinterpret_cast<__m256i*>(fields), _mm256_permute2x128_si256(even, odds, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(fields + 32), _mm256_permute2x128_si256(even, odds, 0x31));
    for (unsigned open = lanes; open != 0; open &= open - 1) {
      const int32_t i = std::countr_zero(open);
      std::memcpy(out + static_cast<ptrdiff_t>(i) * stride, fields + 16 * i, 16);
    }
  }
  return lanes & ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(valid)));
}

// The widest lanes the processor has: 8 (512-bit vectors), 4 (AVX2 with
// fused multiply-add) or 1 (one value at a time).
int32_t Lanes() {
  static const int32_t lanes = __builtin_cpu_supports("avx512f")                                   ? 8
                               : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 4
                                                                                                   : 1;
  return lanes;
}

// ScientificFields16 four values at a time (Fields4), as FieldsWide.
template <typename T, typename Rest>
__attribute__((target("avx2,fma"))) bool FieldsAvx2(const T* values, int32_t count, char* out, int32_t stride,
                                                   Rest rest) {
  for (int32_t i = 0; i < count; i += 4) {
    const int32_t n = count - i < 4 ? count - i : 4;
    T group[4] = {1, 1, 1, 1};
    const T* from = values + i;
    if (n < 4) {
      std::memcpy(group, from, sizeof(T) * static_cast<size_t>(n));
      from = group;
    }
    __m256d x;
    if constexpr (sizeof(T) == 4) {
      x = _mm256_cvtps_pd(_mm_loadu_ps(from));
    } else {
      x = _mm256_loadu_pd(from);
    }
    char* at = out + static_cast<ptrdiff_t>(i) * stride;
    for (unsigned open = Fields4(x, (1u << n) - 1, at, stride); open != 0; open &= open - 1) {
      const int32_t j = i + std::countr_zero(open);
      if (!rest(j)) return false;
    }
  }
  return true;
}

// ScientificFields16 eight values at a time, the last group through a
// copy filled with ones; the values the lanes leave to the caller through
// `rest`, FALSE when one stops the doubles.
template <typename T, typename Rest>
__attribute__((target("avx512f"))) bool FieldsWide(const T* values, int32_t count, char* out, int32_t stride,
                                                   Rest rest) {
  for (int32_t i = 0; i < count; i += 8) {
    const int32_t n = count - i < 8 ? count - i : 8;
    T group[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const T* from = values + i;
    if (n < 8) {
      std::memcpy(group, from, sizeof(T) * static_cast<size_t>(n));
      from = group;
    }
    __m512d x;
    if constexpr (sizeof(T) == 4) {
      x = _mm512_cvtps_pd(_mm256_loadu_ps(from));
    } else {
      x = _mm512_loadu_pd(from);
    }
    char* at = out + static_cast<ptrdiff_t>(i) * stride;
    for (unsigned open = Fields8(x, (1u << n) - 1, at, stride); open != 0; open &= open - 1) {
      const int32_t j = i + std::countr_zero(open);
      if (!rest(j)) return false;
    }
  }
  return true;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

void ScientificFields16(const float* values, int32_t count, char* out, int32_t stride) {
  if (values == nullptr || out == nullptr || stride < 16) return;
  auto one = [&](int32_t i) {
    (void)ScientificField(static_cast<double>(values[i]), out + static_cast<ptrdiff_t>(i) * stride,
                          16);  // a float's field is always 16 wide
    return true;
  };
#if defined(__x86_64__)
  if (Lanes() == 8) {
    (void)FieldsWide(values, count, out, stride, one);  // `one` never stops the walk
    return;
  }
  if (Lanes() == 4) {
    (void)FieldsAvx2(values, count, out, stride, one);  // `one` never stops the walk
    return;
  }
#endif
  for (int32_t i = 0; i < count; ++i) (void)one(i);  // always TRUE
}

int32_t ScientificFields16(const double* values, int32_t count, char* out, int32_t stride) {
  if (values == nullptr || out == nullptr || stride < 16) return 0;
  int32_t stop = count;
  auto one = [&](int32_t i) {
    char field[ScientificRoom];
    if (ScientificField(values[i], field, 16) != 16) {
      stop = i;
      return false;
    }
    std::memcpy(out + static_cast<ptrdiff_t>(i) * stride, field, 16);
    return true;
  };
#if defined(__x86_64__)
  if (Lanes() == 8) {
    (void)FieldsWide(values, count, out, stride, one);  // where it stopped is in `stop`
    return count > 0 ? stop : 0;
  }
  if (Lanes() == 4) {
    (void)FieldsAvx2(values, count, out, stride, one);  // where it stopped is in `stop`
    return count > 0 ? stop : 0;
  }
#endif
  for (int32_t i = 0; i < count; ++i) {
    if (!one(i)) break;
  }
  return count > 0 ? stop : 0;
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
