/*
 * Feeds short texts to the number readers and checks two outcomes of a call: the value left in the
 * variable and the returned int32_t. That return is -1 when the reader is satisfied and otherwise
 * an index into the text that tells where reading ended or overflowed. The EncodeNext tests use a
 * running position instead, which a successful call moves forward and the next call starts from.
 * Decode's output is then read back, and readings are repeated under comma locales. The comma
 * permission and the locales are process-wide, so tests that change them put them back.
 */
#include "base/Encode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>

#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/EncodeUt.h"
#include "base/LongMath.h"

namespace {

using Strings::CStr;

CStr Z(const std::string& s) { return CStr::Of(s); }

// Text behind the number, as in 42abc, does not bother Integer. Without any digit the value is 0,
// and on overflow it is the nearest limit. 3000000000 returns 9, the index of the digit that
// passes 2147483647, and the minus sign shifts this to 10. 3G returns 2, behind the letter,
// because 3 itself fits and only the multiplication overflows.
TEST(Encode, Integer) {
  struct Case {
    const char* text;
    int32_t value, result;
  } cases[] = {
      {"  -42", -42, -1},
      {"42abc", 42, -1},
      {"+7", 7, -1},
      {"- 5", -5, -1},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 1},
      {"12;", 12, -1},
      {"2147483647", 2147483647, -1},
      {"-2147483647", -2147483647, -1},
      {"3000000000", 2147483647, 9},
      {"-3000000000", -2147483647 - 1, 10},
      {"5000000000", 2147483647, 9},
      {"10k", 10000, -1},
      {"2M", 2000000, -1},
      {"3G", 2147483647, 2},  // the multiplied value overflows
      {"10 k", 10, -1},       // the blank ends the number
      {"10m", 10, -1},        // a negative-power letter has no effect
  };
  for (const auto& c : cases) {
    // 99 is no row's value, so a reader that leaves the variable untouched on failure is caught:
    // abc must give 0.
    int32_t v = 99;
    EXPECT_EQ(Encode::Integer(Z(c.text), v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// The unsigned limit is exact: 4294967295 passes, one more is clamped to it with index 9. A minus
// sign gives 0 with index 1, behind the sign.
TEST(Encode, Cardinal) {
  struct Case {
    const char* text;
    uint32_t value;
    int32_t result;
  } cases[] = {
      {"4294967295", 4294967295u, -1}, {"4294967296", 4294967295u, 9}, {"-1", 0, 1}, {" 4k", 4000, -1},
  };
  for (const auto& c : cases) {
    uint32_t v = 99;
    EXPECT_EQ(Encode::Cardinal(Z(c.text), v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Unlike Integer, these readers report what follows the digits: 1g stops at 1, octal 78 at its 8.
// Overflow clamps to 4294967295. Octal 40000000000 is 4 * 8^10 = 2^32, just too large, and is
// reported at its eleventh digit, index 10. A blank behind eight hexadecimal digits is reported
// too, though the value is complete.
TEST(Encode, HexadecimalAndOctal) {
  struct Case {
    bool hex;
    const char* text;
    uint32_t value;
    int32_t result;
  } cases[] = {
      {true, "ff", 255, -1},
      {true, "  DeadBeef", 0xDEADBEEF, -1},
      {true, "12345678 ", 305419896, 8},
      {true, "123456789", 4294967295u, 8},
      {true, "   ", 0, -1},
      {true, "1g", 1, 1},
      {false, "777", 511, -1},
      {false, "78", 7, 1},
      {false, "40000000000", 4294967295u, 10},
  };
  for (const auto& c : cases) {
    uint32_t v = 99;
    EXPECT_EQ(c.hex ? Encode::Hexadecimal(Z(c.text), v) : Encode::Octal(Z(c.text), v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Each further digit moves the earlier ones up one bit, so 102 has gathered 0b10 when it stops at
// index 2. A comma ends a set without complaint, any other foreign character is reported.
TEST(Encode, Sets) {
  struct Case {
    const char* text;
    uint32_t value;
    int32_t result;
  } cases[] = {
      {"101", 0b101, -1}, {" 1 ", 1, -1}, {"11,0", 3, -1}, {"102", 0b10, 2}, {"", 0, 0}, {"  x", 0, 2},
  };
  for (const auto& c : cases) {
    uint16_t v16 = 99;
    uint32_t v32 = 99;
    EXPECT_EQ(Encode::Set16(Z(c.text), v16), c.result) << c.text;
    EXPECT_EQ(v16, c.value) << c.text;
    EXPECT_EQ(Encode::Set32(Z(c.text), v32), c.result) << c.text;
    EXPECT_EQ(v32, c.value) << c.text;
  }
  // Only the first 16 (32) digits count; the rest are consumed.
  uint16_t v16 = 0;
  // The leading 1 and fifteen zeros fill 16 bits as 0x8000. If the seventeenth digit were shifted
  // in as well, the 1 would fall out and leave 0.
  EXPECT_EQ(Encode::Set16(Z("1" + std::string(16, '0')), v16), -1);
  EXPECT_EQ(v16, 0x8000);
  uint32_t v32 = 0;
  EXPECT_EQ(Encode::Set32(Z(std::string(33, '1')), v32), -1);
  EXPECT_EQ(v32, 0xFFFFFFFFu);
}

// A missing mantissa before an exponent counts as 1, so E3 is 1000. An E without digits keeps the
// mantissa and returns 4 for 1.5E, the length of the text. Blanks behind a number are consumed,
// but the one behind inf is reported at 3. Magnitude letters are foreign here: 1.5m stops at the
// m.
TEST(Encode, Real) {
  struct Case {
    const char* text;
    double value;
    int32_t result;
  } cases[] = {
      {"1,5", 1.5, -1},
      {" .5 ", 0.5, -1},
      {"-0.25e-2", -0.0025, -1},
      {"+3", 3.0, -1},
      {"007.5", 7.5, -1},
      {"E3", 1000.0, -1},
      {"-e2", -100.0, -1},
      {"12abc", 12.0, 2},
      {"1.5E", 1.5, 4},
      {"1.5m", 1.5, 3},
      {"1.2.3", 1.2, 3},
      {"", 0.0, 0},
      {"abc", 0.0, 0},
      {"inf", LongMath::Inf, -1},
      {"inf ", LongMath::Inf, 3},
      {"-INF", -LongMath::Inf, -1},
  };
  for (const auto& c : cases) {
    double v = 99.0;
    EXPECT_EQ(Encode::Real(Z(c.text), v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  double v = 0;
  EXPECT_EQ(Encode::Real(Z("1e400"), v), 5);
  EXPECT_EQ(Encode::Real(Z("nan"), v), -1);
  EXPECT_TRUE(LongMath::IsNaN(v));
  // Digits beyond the work text's room still count for the magnitude.
  EXPECT_EQ(Encode::Real(Z("1" + std::string(99, '0')), v), -1);
  EXPECT_DOUBLE_EQ(v, 1e99);
}

TEST(Encode, CommaIsADecimalPointOnlyWhilePermitted) {
  double v = 0;
  // AllowComma returns the setting it replaces. The second call therefore both restores the old
  // setting and proves that false was in force.
  const bool previous = EncodeUt::AllowComma(false);
  EXPECT_EQ(Encode::Real(Z("1,5"), v), 1);
  EXPECT_EQ(v, 1.0);
  EXPECT_FALSE(EncodeUt::AllowComma(previous));
  EXPECT_EQ(Encode::Real(Z("1,5"), v), -1);
  EXPECT_EQ(v, 1.5);
}

// The expected values are written as products because the comparison is exact and rounding depends
// on the order of multiplication. A blank may stand between number and letter, yet 3 x is reported
// at the x. An E is an exponent only when a number follows it: 2E3 is 2000, 2E is 2e18.
TEST(Encode, Engineering) {
  struct Case {
    const char* text;
    double value;
    int32_t result;
  } cases[] = {
      {"1.5m", 1.5 * 0.001, -1},
      {"10 k", 10000.0, -1},
      {"2.2u", 2.2 * 0.001 * 0.001, -1},
      {"2.2\xB5", 2.2 * 0.001 * 0.001, -1},
      {"-3.3M ", -3.3e6, -1},
      {"7 ", 7.0, -1},
      {"3 x", 3.0, 2},
      {"1k5", 1000.0, 2},
      {"INF", LongMath::Inf, -1},
      {"2E", 2e18, -1},    // the exa letter, not an exponent
      {"2 E", 2e18, -1},
      {"2E3", 2000.0, -1},
      {"2E-3m", 2e-6, -1},
  };
  for (const auto& c : cases) {
    double v = 99.0;
    EXPECT_EQ(Encode::Engineering(Z(c.text), v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(Encode, EngineeringReadsEveryMagnitudeLetter) {
  const char* letters = "yzafpn\xB5m kMGTPEZY";
  for (int k = -8; k <= 8; ++k) {
    // At most one of the two loops runs. For k = -2 the letter is at index 6 and 2.0 is multiplied
    // by 0.001 twice; for k = 0 the letter is the blank and the value stays 2.0.
    double expected = 2.0;
    for (int i = 0; i < -k; ++i) expected *= 0.001;
    for (int i = 0; i < k; ++i) expected *= 1000.0;
    std::string text = "2";
    text += letters[k + 8];
    double v = 0;
    EXPECT_EQ(Encode::Engineering(Z(text), v), -1) << text;
    EXPECT_EQ(v, expected) << text;
    EXPECT_EQ(EncodeUt::GetMagnitudeUnit(k), letters[k + 8]);
  }
}

// The array has no terminating 0, so the readers must take the end from its size, also when
// looking for a letter or exponent behind the last digit.
TEST(Encode, StopsAtTheCapacityWithoutA0Byte) {
  const char digits[3] = {'1', '2', '3'};
  int32_t i = 0;
  EXPECT_EQ(Encode::Integer(digits, i), -1);
  EXPECT_EQ(i, 123);
  double r = 0;
  EXPECT_EQ(Encode::Engineering(digits, r), -1);
  EXPECT_EQ(r, 123.0);
  uint32_t h = 0;
  EXPECT_EQ(Encode::Hexadecimal(digits, h), -1);
  EXPECT_EQ(h, 0x123u);
}

TEST(EncodeNext, ReadsNumberAfterNumber) {
  const std::string text = "12,34";
  int32_t pos = 0, v = 0;
  ASSERT_TRUE(EncodeNext::Integer(Z(text), pos, v));
  EXPECT_EQ(v, 12);
  EXPECT_EQ(pos, 2);
  ++pos;  // the caller skips the comma
  ASSERT_TRUE(EncodeNext::Integer(Z(text), pos, v));
  EXPECT_EQ(v, 34);
  // The position is now 5, the end of the text, and having nothing left to read counts as failure.
  // This is how a reading loop ends.
  EXPECT_FALSE(EncodeNext::Integer(Z(text), pos, v));

  pos = 0;
  ASSERT_TRUE(EncodeNext::Int32(Z("4k7"), pos, v));
  EXPECT_EQ(v, 4000);
  EXPECT_EQ(pos, 2);

  const std::string reals = "1.5  -2e3 7m";
  double r = 0;
  pos = 0;
  ASSERT_TRUE(EncodeNext::Real(Z(reals), pos, r));
  EXPECT_EQ(r, 1.5);
  // Real swallows the blanks at 3 and 4, so the next number starts directly at 5. Set32 below does
  // not: it stays on the blank at 3.
  EXPECT_EQ(pos, 5);  // behind the trailing blanks
  ASSERT_TRUE(EncodeNext::Real(Z(reals), pos, r));
  EXPECT_EQ(r, -2000.0);
  ASSERT_TRUE(EncodeNext::Engineering(Z(reals), pos, r));
  EXPECT_EQ(r, 7.0 * 0.001);
  EXPECT_EQ(pos, 12);

  uint32_t set = 0;
  pos = 0;
  ASSERT_TRUE(EncodeNext::Set32(Z("110 1"), pos, set));
  EXPECT_EQ(set, 6u);
  EXPECT_EQ(pos, 3);
}

// A value outside the type gives false but still stores the nearest limit: 70000 becomes 32767 as
// Int16 and 65535 as Card16.
TEST(EncodeNext, RangesAndOverflow) {
  struct Case {
    const char* text;
    int64_t i16, c16;
    bool ok16, okC16;
  } cases[] = {
      {"32767", 32767, 32767, true, true},
      {"-32767", -32767, 0, true, false},
      {"40000", 32767, 40000, false, true},
      {"-40000", -32768, 0, false, false},
      {"70000", 32767, 65535, false, false},
  };
  for (const auto& c : cases) {
    int32_t pos = 0;
    int16_t i16 = 0;
    EXPECT_EQ(EncodeNext::Int16(Z(c.text), pos, i16), c.ok16) << c.text;
    EXPECT_EQ(i16, c.i16) << c.text;
    // The first reader moved the position, so it must go back to 0 before the same text is read
    // again.
    pos = 0;
    uint16_t c16 = 0;
    EXPECT_EQ(EncodeNext::Card16(Z(c.text), pos, c16), c.okC16) << c.text;
    EXPECT_EQ(c16, c.c16) << c.text;
  }
  int32_t pos = 0;
  uint32_t c32 = 0;
  EXPECT_TRUE(EncodeNext::Card32(Z("4294967295"), pos, c32));
  EXPECT_EQ(c32, 4294967295u);
}

// Decode's texts read back through Encode, NAN and INF included.
TEST(Encode, ReadsWhatDecodeWrites) {
  const double values[] = {0.0, 1.5, -0.047, 123456.789, 2.2e-6, 3.5e18, 6.02e23, 1e-300, LongMath::Inf};
  for (double x : values) {
    Strings::Text<40> t;
    // This form must return exactly the same double, whereas the engineering form below may differ
    // by a relative 1e-8, about 0.0012 for 123456.789.
    Decode::Scientific(x, t, 24);
    double back = 0;
    EXPECT_EQ(Encode::Real(t, back), -1) << t.str();
    EXPECT_EQ(back, x) << t.str();

    Strings::Text<40> e;
    Decode::Engineering(x, e, 12);
    EXPECT_EQ(Encode::Engineering(e, back), -1) << e.str();
    // Infinity needs its own comparison, since the difference of two infinities is NaN and would
    // fail the tolerance check.
    if (LongMath::IsInf(x)) EXPECT_EQ(back, x);
    else EXPECT_NEAR(back, x, std::fabs(x) * 1e-8) << e.str();
  }
  Strings::Text<8> n;
  Decode::Fixed(LongMath::NaN, n, 5, 2);
  double back = 0;
  EXPECT_EQ(Encode::Real(n, back), -1);
  EXPECT_TRUE(LongMath::IsNaN(back));
}

struct DecimalCommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(Encode, ReadingDoesNotDependOnTheLocale) {
  auto check = [] {
    double v = 0;
    EXPECT_EQ(Encode::Real(Z("1234.5e-1"), v), -1);
    EXPECT_EQ(v, 123.45);
    EXPECT_EQ(Encode::Engineering(Z("2.5k"), v), -1);
    EXPECT_EQ(v, 2500.0);
  };
  check();
  // The locale object takes ownership of the facet, so nothing deletes it here.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalCommaPunct));
  check();
  std::locale::global(previous);
  // The text is copied because a later setlocale call may overwrite the buffer it points to.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  check();
  std::setlocale(LC_ALL, old.c_str());
}

}  // namespace
