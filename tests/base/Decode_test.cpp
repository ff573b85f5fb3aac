#include "base/Decode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "base/EncodeUt.h"
#include "base/LongMath.h"

namespace {

using Strings::Str;

// Runs `f` on a destination of capacity `cap` that already holds `prefix`
// and returns the text (up to the first 0 byte, or the whole capacity). The
// bytes behind the capacity are canaries that must stay untouched.
std::string Dec(const std::function<void(Str)>& f, int32_t cap = 64, const char* prefix = "") {
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  std::strncpy(buf, prefix, static_cast<size_t>(cap));
  if (static_cast<int32_t>(std::strlen(prefix)) < cap) buf[std::strlen(prefix)] = 0;
  f(Str(buf, cap));
  for (int32_t i = cap; i < static_cast<int32_t>(sizeof buf); ++i) EXPECT_EQ(buf[i], '#') << "written at " << i;
  return std::string(buf, strnlen(buf, static_cast<size_t>(cap)));
}

struct Case {
  const char* what;
  std::function<void(Str)> f;
  std::string expected;
};

void Check(const std::vector<Case>& cases, int32_t cap = 64, const char* prefix = "") {
  for (const Case& c : cases) EXPECT_EQ(Dec(c.f, cap, prefix), c.expected) << c.what;
}

TEST(Decode, IntegerForms) {
  Check({
      {"Integer -12 free", [](Str s) { Decode::Integer(-12, s, 0); }, "-12"},
      {"Integer -12 w5", [](Str s) { Decode::Integer(-12, s, 5); }, "  -12"},
      {"Integer 123456 w4", [](Str s) { Decode::Integer(123456, s, 4); }, " ***"},
      {"Integer -123 w3 (no place for sign)", [](Str s) { Decode::Integer(-123, s, 3); }, " **"},
      {"Integer -1 w1", [](Str s) { Decode::Integer(-1, s, 1); }, "*"},
      {"Integer 0 w0", [](Str s) { Decode::Integer(0, s, 0); }, "0"},
      {"Integer min", [](Str s) { Decode::Integer(-2147483647 - 1, s, 0); }, "-2147483648"},
      {"Integer min w11", [](Str s) { Decode::Integer(-2147483647 - 1, s, 11); }, "-2147483648"},
      {"Cardinal max", [](Str s) { Decode::Cardinal(4294967295u, s, 12); }, "  4294967295"},
      {"Hex 255 w4", [](Str s) { Decode::Hexadecimal(255, s, 4); }, "  FF"},
      {"Hex 255 w0", [](Str s) { Decode::Hexadecimal(255, s, 0); }, ""},
      {"Hex max w8", [](Str s) { Decode::Hexadecimal(0xDEADBEEF, s, 8); }, "DEADBEEF"},
      {"Hex w1 too narrow", [](Str s) { Decode::Hexadecimal(0x10, s, 1); }, "*"},
      {"Hex 0 w3", [](Str s) { Decode::Hexadecimal(0, s, 3); }, "  0"},
      {"Octal 8 w3", [](Str s) { Decode::Octal(8, s, 3); }, " 10"},
      {"Octal max w11", [](Str s) { Decode::Octal(4294967295u, s, 11); }, "37777777777"},
  });
}

TEST(Decode, AppendsBehindExistingText) {
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(7, s, 3); }, 64, "n="), "n=  7");
  EXPECT_EQ(Dec([](Str s) { Decode::Fixed(2.5, s, 5, 1); }, 64, "V:"), "V:  2.5");
  EXPECT_EQ(Dec([](Str s) { Decode::Engineering(0.002, s, 7); }, 64, "I="), "I= 2.000m");
}

TEST(Decode, IntegerFieldsRespectTheCapacity) {
  // A field that would end beyond the string appends nothing.
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(5, s, 10); }, 8), "");
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(5, s, 4); }, 8, "abcde"), "abcde");
  // A field that ends exactly at the last place gets no 0 byte.
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(42, s, 3); }, 8, "abcde"), "abcde 42");
  // ... and its overflow mark stops short of the last place.
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(4242, s, 3); }, 8, "abcde"), "abcde**");
  // Free format that does not fit: the rest of the string becomes the mark.
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(123456, s, 0); }, 8, "abc"), "abc ***");
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(1234, s, 0); }, 8, "abc"), "abc1234");
  // A full destination (no 0 byte) is left unchanged.
  EXPECT_EQ(Dec([](Str s) { Decode::Integer(1, s, 0); }, 4, "abcd"), "abcd");
  EXPECT_EQ(Dec([](Str s) { Decode::Set16(1, s, 0, 16); }, 4, "abcd"), "abcd");
}

TEST(Decode, Sets) {
  const uint16_t s02 = 0b101;
  Check({
      {"free", [=](Str s) { Decode::Set16(s02, s, 0, 16); }, "101"},
      {"w16", [=](Str s) { Decode::Set16(s02, s, 16, 16); }, "0000000000000101"},
      {"w8 < 16 bits", [=](Str s) { Decode::Set16(s02, s, 8, 16); }, " *******"},
      {"w6 of 4 bits", [=](Str s) { Decode::Set16(s02, s, 6, 4); }, "  0101"},
      {"bit count 0 means 16", [=](Str s) { Decode::Set16(s02, s, 8, 0); }, " *******"},
      {"empty set", [](Str s) { Decode::Set32(0, s, 0, 32); }, "0"},
      {"top bit", [](Str s) { Decode::Set32(0x80000000u, s, 0, 32); }, "1" + std::string(31, '0')},
      {"member above bit count", [](Str s) { Decode::Set32(1u << 5, s, 6, 4); }, " *****"},
  });
  // A field beyond the capacity gives the mark within the string.
  EXPECT_EQ(Dec([](Str s) { Decode::Set32(0xFF, s, 0, 32); }, 6), " ****");
  // A field ending at the last place has no 0 byte.
  EXPECT_EQ(Dec([](Str s) { Decode::Set32(0xF, s, 0, 32); }, 4), "1111");
}

TEST(Decode, RealForms) {
  const double nan = LongMath::NaN, inf = LongMath::Inf;
  Check({
      {"Fixed pi", [](Str s) { Decode::Fixed(3.14159, s, 8, 2); }, "    3.14"},
      {"Fixed negative", [](Str s) { Decode::Fixed(-2.5, s, 6, 1); }, "  -2.5"},
      {"Fixed rounds the stored value", [](Str s) { Decode::Fixed(0.125, s, 5, 2); }, " 0.12"},
      {"Fixed 0 decimals", [](Str s) { Decode::Fixed(2.5, s, 3, 0); }, "  2"},
      {"Fixed huge -> scientific", [](Str s) { Decode::Fixed(1.0E40, s, 10, 2); }, " 1.000E+40"},
      {"Fixed too long -> scientific", [](Str s) { Decode::Fixed(123456789.0, s, 8, 2); }, " 1.2E+08"},
      {"Fixed too long, sci at most 12", [](Str s) { Decode::Fixed(1.5e20, s, 20, 2); }, " 1.50000E+20"},
      {"Fixed width < decimals+2", [](Str s) { Decode::Fixed(1.0, s, 3, 2); }, "***"},
      {"Fixed negative decimals", [](Str s) { Decode::Fixed(1.0, s, 5, -1); }, "  ***"},
      {"Fixed NaN", [=](Str s) { Decode::Fixed(nan, s, 6, 2); }, "   NAN"},
      {"Fixed -Inf", [=](Str s) { Decode::Fixed(-inf, s, 6, 2); }, "   INF"},
      {"Sci w6", [](Str s) { Decode::Scientific(123456.0, s, 6); }, "   ***"},
      {"Sci w7", [](Str s) { Decode::Scientific(123456.0, s, 7); }, "  1E+05"},
      {"Sci negative", [](Str s) { Decode::Scientific(-1.5, s, 10); }, "-1.500E+00"},
      {"Sci 3-digit exponent", [](Str s) { Decode::Scientific(1.5e-300, s, 10); }, "1.500E-300"},
      {"Sci 3 significant", [](Str s) { Decode::Scientific(2e5, s, 9); }, " 2.00E+05"},
      {"Sci Inf", [=](Str s) { Decode::Scientific(inf, s, 4); }, " INF"},
      {"Eng k", [](Str s) { Decode::Engineering(123456.789, s, 8); }, " 123.46k"},
      {"Eng micro", [](Str s) { Decode::Engineering(0.00012, s, 8); }, " 120.00\xB5"},
      {"Eng no letter", [](Str s) { Decode::Engineering(1.5, s, 8); }, " 1.5000 "},
      {"Eng negative milli", [](Str s) { Decode::Engineering(-0.047, s, 9); }, "-47.0000m"},
      {"Eng zero", [](Str s) { Decode::Engineering(0.0, s, 8); }, " 0.0000 "},
      {"Eng rounding carries", [](Str s) { Decode::Engineering(999.99996, s, 8); }, " 1.0000k"},
      {"Eng beyond Y", [](Str s) { Decode::Engineering(1.0E30, s, 8); }, "1.0000E+30"},
      {"Eng below y", [](Str s) { Decode::Engineering(1.0E-25, s, 8); }, "1.0000E-25"},
      {"Eng minimum 3 digits", [](Str s) { Decode::Engineering(12345.0, s, 6); }, " 12.3k"},
      {"Eng w5", [](Str s) { Decode::Engineering(1.5, s, 5); }, "  ***"},
      {"Eng NaN", [=](Str s) { Decode::Engineering(nan, s, 5); }, "  NAN"},
  });
}

// The one-pass field of the text writers: the text Scientific appends to an
// empty string, with no 0 byte behind it and nothing written past its length.
TEST(Decode, ScientificFieldWritesTheScientificText) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct FieldCase {
    const char* what;
    double value;
    int32_t width;
    std::string expected;
  };
  const std::vector<FieldCase> cases = {
      {"one digit", 123456.0, 7, "  1E+05"},
      {"negative", -1.5, 10, "-1.500E+00"},
      {"3-digit exponent fills the field", 1.5e-300, 16, "1.500000000E-300"},
      {"longer than the field, written whole", -1.5e-300, 16, "-1.500000000E-300"},
      {"a float sample", static_cast<double>(0.1f), 16, " 1.000000015E-01"},
      {"negative float sample", static_cast<double>(-2.5e-12f), 16, "-2.499999990E-12"},
      {"zero", 0.0, 16, " 0.000000000E+00"},
      {"rounding carries into the exponent", 9.9999999999, 16, " 1.000000000E+01"},
      {"too narrow", 123456.0, 6, "   ***"},
      {"NaN", nan, 16, "             NAN"},
      {"-Inf", -inf, 8, "     INF"},
  };
  for (const FieldCase& c : cases) {
    char out[Decode::ScientificRoom + 8];
    std::memset(out, '#', sizeof out);
    const int32_t n = Decode::ScientificField(c.value, out, c.width);
    ASSERT_GE(n, 0) << c.what;
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << c.what;
    for (size_t i = static_cast<size_t>(n); i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << c.what << " at " << i;
  }
  // Over many floats of every magnitude and sign, and the widths the
  // writers use: the same bytes as Scientific.
  uint32_t seed = 7;
  for (int32_t k = 0; k < 20000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    float f = 0.0f;
    const uint32_t bits = seed;
    std::memcpy(&f, &bits, sizeof f);
    for (const int32_t width : {12, 16, 24}) {
      char out[Decode::ScientificRoom];
      const int32_t n = Decode::ScientificField(static_cast<double>(f), out, width);
      EXPECT_EQ(std::string(out, static_cast<size_t>(n)),
                Dec([=](Str s) { Decode::Scientific(static_cast<double>(f), s, width); }))
          << bits << " w" << width;
    }
  }
}

// The field's digits come from exact integer arithmetic where the value
// allows it; the value classes where that could go wrong, with the text from
// the exact decimal value of the double rounded by hand (ties to even, as C's
// "%.*E" rounds).
TEST(Decode, ScientificFieldRoundsEveryValueClassExactly) {
  struct FieldCase {
    const char* what;
    double value;
    int32_t width;
    std::string expected;
  };
  const double tie = 1234567890.5;  // exactly halfway between two 10-digit texts
  const std::vector<FieldCase> cases = {
      {"tie, even digit kept", tie, 16, " 1.234567890E+09"},
      {"tie, odd digit rounded up", 1234567891.5, 16, " 1.234567892E+09"},
      {"just above a tie", std::nextafter(tie, HUGE_VAL), 16, " 1.234567891E+09"},
      {"just below a tie", std::nextafter(tie, 0.0), 16, " 1.234567890E+09"},
      {"two-digit tie, even", 0.125, 8, " 1.2E-01"},
      {"two-digit tie, odd", 0.375, 8, " 3.8E-01"},
      {"carry into the exponent", 9.99999999951, 16, " 1.000000000E+01"},
      {"no carry", 9.99999999949, 16, " 9.999999999E+00"},
      {"just below one", std::nextafter(1.0, 0.0), 16, " 1.000000000E+00"},
      {"a power of ten", 1e-4, 16, " 1.000000000E-04"},
      {"a sample time", 3 * 1e-4, 16, " 3.000000000E-04"},
      {"float picoampere sample", static_cast<double>(1e-12f), 16, " 9.999999960E-13"},
      {"negative float sample", static_cast<double>(-0.7f), 16, "-6.999999881E-01"},
      {"at or above 10^digits", 98765432109.0, 16, " 9.876543211E+10"},
      {"negative zero", -0.0, 16, "-0.000000000E+00"},
      {"smallest normal", 2.2250738585072014e-308, 16, "2.225073859E-308"},
      {"smallest subnormal", 4.9406564584124654e-324, 16, "4.940656458E-324"},
      {"subnormal", 1.2345678901e-310, 16, "1.234567890E-310"},
      {"largest double", 1.7976931348623157e308, 16, "1.797693135E+308"},
      {"19 digits", 0.1, 25, " 1.000000000000000056E-01"},
      {"20 digits", 0.1, 26, " 1.0000000000000000555E-01"},
  };
  for (const FieldCase& c : cases) {
    char out[Decode::ScientificRoom];
    const int32_t n = Decode::ScientificField(c.value, out, c.width);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << c.what;
  }
  // Over doubles of every magnitude and sign and every digit count the
  // exact arithmetic takes (and one beyond): the same bytes as Scientific.
  uint64_t seed = 11;
  for (int32_t k = 0; k < 20000; ++k) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // Every other value between about 1e-18 and 1e12, where samples and
    // times lie.
    const uint64_t bits = k % 2 == 0 ? seed : (seed & 0x800FFFFFFFFFFFFFu) | ((960 + (seed >> 52) % 104) << 52);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    for (const int32_t width : {7, 12, 16, 20, 25, 26}) {
      char out[Decode::ScientificRoom];
      const int32_t n = Decode::ScientificField(v, out, width);
      EXPECT_EQ(std::string(out, static_cast<size_t>(n)), Dec([=](Str s) { Decode::Scientific(v, s, width); }))
          << bits << " w" << width;
    }
  }
}

// The 16 places the text exports write for every sample and time have a
// path of their own: the decimal exponent is decided by a comparison with
// the power of ten the binary exponent leaves open. The values where that
// decision or the rounding could go wrong, and the values the exports
// meet, give the same bytes as Scientific.
TEST(Decode, ScientificFieldOfSixteenPlacesDecidesTheExponentExactly) {
  struct FieldCase {
    const char* what;
    double value;
    std::string expected;
  };
  const std::vector<FieldCase> cases = {
      {"a power of ten", 1e-5, " 1.000000000E-05"},
      {"just below a power of ten", std::nextafter(1e-5, 0.0), " 1.000000000E-05"},
      {"just below one", std::nextafter(1.0, 0.0), " 1.000000000E+00"},
      {"one", 1.0, " 1.000000000E+00"},
      {"ten", 10.0, " 1.000000000E+01"},
      {"below the carry", 9.9999999994, " 9.999999999E+00"},
      {"carry into the exponent", 9.9999999996, " 1.000000000E+01"},
      {"carry to a two-digit exponent", 9.99999999996e-10, " 1.000000000E-09"},
      {"carry to a three-digit exponent", 9.99999999996e99, "1.000000000E+100"},
      {"tie, even digit kept", 1234567890.5, " 1.234567890E+09"},
      {"tie, odd digit rounded up", 1234567891.5, " 1.234567892E+09"},
      {"negative sample", static_cast<double>(-0.7f), "-6.999999881E-01"},
      {"picoampere sample", static_cast<double>(3.5e-12f), " 3.499999986E-12"},
      {"sample time", 0.0003, " 3.000000000E-04"},
      {"negative zero", -0.0, "-0.000000000E+00"},
      {"subnormal", -4.9406564584124654e-324, "-4.940656458E-324"},
      {"largest double", 1.7976931348623157e308, "1.797693135E+308"},
      {"NaN", std::nan(""), "             NAN"},
      {"infinity", -HUGE_VAL, "             INF"},
  };
  for (const FieldCase& c : cases) {
    char out[Decode::ScientificRoom];
    const int32_t n = Decode::ScientificField(c.value, out, 16);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << c.what;
  }
  auto same = [](double v, int32_t width = 16) {
    char out[Decode::ScientificRoom];
    const int32_t n = Decode::ScientificField(v, out, width);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), Dec([=](Str s) { Decode::Scientific(v, s, width); }))
        << std::hexfloat << v << " w" << width;
  };
  // Every power of ten among the doubles and the doubles beside it, of
  // both signs, and the values whose rounding carries into the exponent.
  // Also with 14 and 19 digits, laid out by the general path.
  for (int32_t j = -310; j <= 308; ++j) {
    const double p = std::pow(10.0, j);
    double below = p;
    double above = p;
    for (int32_t s = 0; s < 3; ++s) {
      for (const int32_t width : {16, 20, 25}) {
        same(below, width);
        same(-above, width);
      }
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
    }
    same(9.9999999995 * std::pow(10.0, j - 1));
    same(std::nextafter(9.9999999995 * std::pow(10.0, j - 1), 0.0));
  }
  // Stored samples (16-bit integers times a factor, as floats) and sample
  // times, as an export meets them.
  for (const double factor : {1.5 / 32768.0, 1e-12 / 32768.0, 2e-3 / 3.0}) {
    for (int32_t i = -32768; i < 32768; i += 7) same(static_cast<double>(static_cast<float>(i * factor)));
  }
  for (const double dt : {1e-4, 2e-5, 1.0 / 3e4}) {
    for (int32_t j = 0; j < 20000; ++j) same(12.5 + dt * j);
  }
}

// The C library's "%.9E" of a value in the 16 places of the text exports:
// right-aligned, written whole when longer; NAN and INF without a sign.
std::string CField16(double v) {
  char text[64];
  if (std::isnan(v) || std::isinf(v)) {
    std::snprintf(text, sizeof text, "%16s", std::isnan(v) ? "NAN" : "INF");
  } else {
    std::snprintf(text, sizeof text, "%16.9E", v);
  }
  return text;
}

// The values a 16-place field must get right, as doubles: random bits of
// floats and doubles of every class (NaN, infinities, subnormals, zeros
// among them), doubles where samples and times lie, stored 16-bit samples
// of several scales, every power of ten and the doubles beside it, the
// values whose rounding carries into the exponent, and the exact ties of
// every scale that has them (v = m / 2^(q+1), m odd: v 10^q ends in .5).
std::vector<double> FieldValues(bool floats) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
  auto add = [&](double v) { values.push_back(floats ? static_cast<double>(static_cast<float>(v)) : v); };
  uint64_t seed = 99;
  for (int32_t i = 0; i < (1 << 20); ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    if (floats) {
      float f = 0.0f;
      const auto bits = static_cast<uint32_t>(seed >> 32);
      std::memcpy(&f, &bits, sizeof f);
      values.push_back(static_cast<double>(f));
    } else {
      // Every other value with an exponent between 2^-50 and 2^40.
      const uint64_t bits = i % 2 == 0 ? seed : (seed & 0x800FFFFFFFFFFFFFu) | ((973 + (seed >> 52) % 91) << 52);
      double v = 0.0;
      std::memcpy(&v, &bits, sizeof v);
      values.push_back(v);
    }
  }
  for (const double factor : {1.5 / 32768.0, 1e-12 / 32768.0, 2e-3 / 3.0, 10.0 / 32768.0}) {
    for (int32_t i = -32768; i < 32768; ++i) add(i * factor);
  }
  for (int32_t j = -46; j <= 40; ++j) {
    for (const double centre : {std::pow(10.0, j), 9.9999999995 * std::pow(10.0, j - 1)}) {
      double below = centre;
      double above = centre;
      for (int32_t s = 0; s < 4; ++s) {
        add(below);
        add(-above);
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, HUGE_VAL);
      }
    }
  }
  for (int32_t q = 0; q <= 22; ++q) {
    const double five = std::pow(5.0, q);
    for (double m = 1; m * five / 2 < 1e10; m += 2) {
      if (m * five / 2 >= 1e9) add(std::ldexp(m, -(q + 1)));
      if (m > 4000) m += 2 * std::floor(m / 4000);  // a few thousand of each scale
    }
  }
  const float subnormal = std::numeric_limits<float>::denorm_min();
  for (const double v : {static_cast<double>(subnormal), -static_cast<double>(subnormal),
                         static_cast<double>(std::numeric_limits<float>::min()),
                         static_cast<double>(std::numeric_limits<float>::max()), 4.9406564584124654e-324,
                         -2.2250738585072014e-308, 1.7976931348623157e308, -1.5e-300}) {
    add(v);
  }
  return values;
}

// Every 16-place field, one at a time and in blocks of every length and
// two strides, has the C library's bytes; the blocks write nothing between
// their fields, and the doubles stop before a field longer than 16 places.
TEST(Decode, SixteenPlaceFieldsMatchTheCLibrary) {
  const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");  // the reference's decimal point
  for (const bool floats : {true, false}) {
    const std::vector<double> values = FieldValues(floats);
    std::vector<std::string> expected(values.size());
    int32_t wrong = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      expected[i] = CField16(values[i]);
      char out[Decode::ScientificRoom];
      const int32_t n = Decode::ScientificField(values[i], out, 16);
      if (std::string(out, static_cast<size_t>(n)) != expected[i] && ++wrong <= 10) {
        ADD_FAILURE() << std::hexfloat << values[i] << ": " << std::string(out, static_cast<size_t>(n)) << " not "
                      << expected[i];
      }
    }
    std::vector<float> asFloats(values.size());
    for (size_t i = 0; i < values.size(); ++i) asFloats[i] = static_cast<float>(values[i]);
    std::vector<char> out;
    size_t at = 0;
    for (int32_t length = 1; at < values.size(); length = length % 37 + 1) {
      const int32_t n = static_cast<int32_t>(std::min(values.size() - at, static_cast<size_t>(length)));
      const int32_t stride = length % 2 == 0 ? 16 : 19;
      out.assign(static_cast<size_t>(n) * static_cast<size_t>(stride) + 8, '#');
      int32_t written = n;
      if (floats) {
        Decode::ScientificFields16(asFloats.data() + at, n, out.data(), stride);
      } else {
        written = Decode::ScientificFields16(values.data() + at, n, out.data(), stride);
        int32_t longer = n;
        for (int32_t i = 0; i < n && longer == n; ++i) {
          if (expected[at + static_cast<size_t>(i)].size() > 16) longer = i;
        }
        if (written != longer && ++wrong <= 10) ADD_FAILURE() << "stopped at " << written << " not " << longer;
      }
      for (int32_t i = 0; i < std::min(written, n); ++i) {
        const char* field = out.data() + static_cast<ptrdiff_t>(i) * stride;
        const std::string& e = expected[at + static_cast<size_t>(i)];
        const bool gapKept = std::string(field + 16, static_cast<size_t>(stride - 16)) == std::string(stride - 16, '#');
        if ((std::string(field, 16) != e || !gapKept) && ++wrong <= 10) {
          ADD_FAILURE() << std::hexfloat << values[at + static_cast<size_t>(i)] << " in a block of " << n
                        << ", stride " << stride << ": " << std::string(field, static_cast<size_t>(stride))
                        << " not " << e;
        }
      }
      at += static_cast<size_t>(n);
    }
    EXPECT_EQ(wrong, 0) << (floats ? "floats" : "doubles");
  }
  std::setlocale(LC_NUMERIC, locale.c_str());
}

TEST(Decode, EngineeringUsesEveryMagnitudeLetter) {
  const char* letters = "yzafpn\xB5m kMGTPEZY";
  for (int k = -8; k <= 8; ++k) {
    const double v = 1.5 * std::pow(10.0, 3 * k);
    std::string expected = " 1.5000";
    expected += letters[k + 8];
    EXPECT_EQ(Dec([=](Str s) { Decode::Engineering(v, s, 8); }), expected) << "k=" << k;
  }
}

TEST(Decode, RealWidthIsReducedToTheCapacity) {
  EXPECT_EQ(Dec([](Str s) { Decode::Fixed(1.0, s, 20, 2); }, 8), "   1.00");
  // Longer than the room behind a label: cut by the capacity.
  EXPECT_EQ(Dec([](Str s) { Decode::Fixed(123.456, s, 7, 3); }, 8, "ab"), "ab123.4");
  EXPECT_EQ(Dec([](Str s) { Decode::Fixed(1.0, s, 4, 1); }, 4, "abcd"), "abcd");
  // Very wide requests stay inside the work texts.
  EXPECT_EQ(Dec([](Str s) { Decode::Scientific(1.0 / 3.0, s, 100); }, 120).size(), 100u);
  EXPECT_EQ(Dec([](Str s) { Decode::Fixed(1.0 / 3.0, s, 100, 90); }, 120).size(), 12u);
}

// A numpunct that writes a decimal comma and groups digits: printing or
// reading numbers through the locale would show it.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

std::string DecodedSample() {
  return Dec([](Str s) {
    Decode::Fixed(1234.5, s, 9, 2);
    Decode::Scientific(-0.25, s, 10);
    Decode::Engineering(0.0015, s, 8);
    Decode::Integer(1234567, s, 0);
  });
}

TEST(Decode, OutputDoesNotDependOnTheLocale) {
  const std::string expected = "  1234.50-2.500E-01 1.5000m1234567";
  ASSERT_EQ(DecodedSample(), expected);
  {
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(DecodedSample(), expected);
    std::locale::global(previous);
  }
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  EXPECT_EQ(DecodedSample(), expected);
  std::setlocale(LC_ALL, old.c_str());
}

}  // namespace
