/*
 * Checks the numeric helpers: special values, powers, angle conversion and the conversions from
 * double to integers. Most tests run a table of cases and compare exactly, since the expected
 * results can be represented without rounding. The special values are compared by their bits,
 * because a NaN is unequal even to itself.
 */
#include "base/LongMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using LongMath::Inf;
using LongMath::NaN;

TEST(LongMath, SpecialValuesHaveTheirStoredBitPatterns) {
  EXPECT_EQ(std::bit_cast<uint64_t>(NaN), 0x7FFF000000000000ULL);
  EXPECT_EQ(std::bit_cast<uint32_t>(LongMath::NaN_Short), 0x7FF80000U);
  EXPECT_EQ(std::bit_cast<uint64_t>(Inf), 0x7FF0000000000000ULL);
  EXPECT_EQ(std::bit_cast<uint64_t>(LongMath::DegFactor), 0x3F91DF46A2529D37ULL);
}

TEST(LongMath, ClassifiesByBitPattern) {
  const double maxFinite = std::numeric_limits<double>::max();
  // Neither the sign nor the exact bits of a NaN may matter: the module's own, its negative and
  // the standard library's quiet NaN all count. The largest finite numbers and the smallest
  // denormal border on the special values and must still be valid.
  struct Case {
    double x;
    bool valid, nan, inf;
  } cases[] = {
      {NaN, false, true, false},
      {-NaN, false, true, false},
      {std::numeric_limits<double>::quiet_NaN(), false, true, false},
      {Inf, false, false, true},
      {-Inf, false, false, true},
      {maxFinite, true, false, false},
      {-maxFinite, true, false, false},
      {0.0, true, false, false},
      {std::numeric_limits<double>::denorm_min(), true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongMath::IsValidNumber(c.x), c.valid) << c.x;
    EXPECT_EQ(LongMath::IsNaN(c.x), c.nan) << c.x;
    EXPECT_EQ(LongMath::IsInf(c.x), c.inf) << c.x;
  }
}

TEST(LongMath, IntegerPower) {
  struct Case {
    double base;
    int32_t n;
    double expected;
  } cases[] = {
      {-2.0, 3, -8.0}, {-2.0, 2, 4.0},  {2.0, -2, 0.25}, {-2.0, -1, -0.5}, {10.0, 0, 1.0},
      {NaN, 0, 1.0},   {0.0, 3, 0.0},   {0.0, 0, 1.0},   {-Inf, 3, -Inf},  {3.0, 1, 3.0},
  };
  // Exponent 0 gives 1 for every base, NaN and 0 included. A negative exponent gives the
  // reciprocal, so 2 to the -2 is 0.25, and an odd one keeps the sign of the base.
  for (const Case& c : cases) EXPECT_EQ(LongMath::powerI(c.base, c.n), c.expected) << c.base << "^" << c.n;
}

TEST(LongMath, IntegerPowerOfNaNIsNaNAndZeroToNegativeIsInfinite) {
  EXPECT_TRUE(LongMath::IsNaN(LongMath::powerI(NaN, 2)));
  EXPECT_TRUE(LongMath::IsNaN(LongMath::powerI(NaN, -3)));
  EXPECT_EQ(LongMath::powerI(0.0, -1), Inf);
  // The even exponent removes the sign of the negative zero, so the result is positive infinity.
  EXPECT_EQ(LongMath::powerI(-0.0, -2), Inf);
}

TEST(LongMath, RealPowerIsOneForExponentZeroOnly) {
  EXPECT_EQ(LongMath::power(NaN, 0.0), 1.0);
  EXPECT_EQ(LongMath::power(2.0, 0.5), std::sqrt(2.0));
  // A NaN base gives 1 for exponent 0 alone; any other exponent must let the NaN through.
  EXPECT_TRUE(LongMath::IsNaN(LongMath::power(NaN, 1.0)));
}

TEST(LongMath, DegreesAndRadiansUseTheStoredFactor) {
  // The factor has 16 digits and is not the double nearest to pi / 180. The exact comparison ties
  // results to this constant, so a more precise one could change the last bits.
  EXPECT_EQ(LongMath::DegToRad(180.0), 180.0 * 0.01745329251994329);
  EXPECT_EQ(LongMath::RadToDeg(LongMath::DegToRad(90.0)), 90.0);
}

TEST(LongMath, IsEven) {
  EXPECT_TRUE(LongMath::IsEven(0));
  EXPECT_TRUE(LongMath::IsEven(-4));
  // In C++ -3 % 2 is -1, so a parity check that compares the remainder with 1 would take negative
  // odd numbers for even.
  EXPECT_FALSE(LongMath::IsEven(-3));
  EXPECT_FALSE(LongMath::IsEven(std::numeric_limits<int32_t>::max()));
}

TEST(LongMath, SaturatingConversionsTruncateAndClamp) {
  struct Case {
    double x;
    // The expected values are held as int64_t, wide enough for every target type, so that one row
    // can serve all five conversions.
    int64_t i16, i32, i64, u16, u32;
  } cases[] = {
      {NaN, 0, 0, 0, 0, 0},
      {Inf, 32767, 2147483647, INT64_MAX, 65535, 4294967295},
      {-Inf, -32768, -2147483648LL, INT64_MIN, 0, 0},
      {2.9, 2, 2, 2, 2, 2},
      {-2.9, -2, -2, -2, 0, 0},
      {-0.9, 0, 0, 0, 0, 0},
      {32767.9, 32767, 32767, 32767, 32767, 32767},
      {32768.0, 32767, 32768, 32768, 32768, 32768},
      {-32768.9, -32768, -32768, -32768, 0, 0},
      {-32769.0, -32768, -32769, -32769, 0, 0},
      {65535.9, 32767, 65535, 65535, 65535, 65535},
      {65536.0, 32767, 65536, 65536, 65535, 65536},
      {2147483647.5, 32767, 2147483647, 2147483647, 65535, 2147483647},
      {2147483648.0, 32767, 2147483647, 2147483648LL, 65535, 2147483648U},
      {-2147483648.9, -32768, -2147483648LL, -2147483648LL, 0, 0},
      {-2147483649.0, -32768, -2147483648LL, -2147483649LL, 0, 0},
      {4294967295.5, 32767, 2147483647, 4294967295LL, 65535, 4294967295U},
      {4294967296.0, 32767, 2147483647, 4294967296LL, 65535, 4294967295U},
      {9223372036854775808.0, 32767, 2147483647, INT64_MAX, 65535, 4294967295U},
      {-9223372036854775808.0, -32768, -2147483648LL, INT64_MIN, 0, 0},
      {1e300, 32767, 2147483647, INT64_MAX, 65535, 4294967295U},
  };
  // The fraction is cut toward zero and values beyond a type's range stop at its limit. For 16
  // bits 32767.9 is cut to 32767, 32768.0 is clamped to the same value, and -32768.9 still fits as
  // -32768. Unsigned types turn everything negative into 0, and NaN becomes 0 throughout. A plain
  // C++ cast would be undefined for the values out of range.
  for (const Case& c : cases) {
    EXPECT_EQ(LongMath::ToInt16Sat(c.x), c.i16) << c.x;
    EXPECT_EQ(LongMath::ToInt32Sat(c.x), c.i32) << c.x;
    EXPECT_EQ(LongMath::ToInt64Sat(c.x), c.i64) << c.x;
    EXPECT_EQ(LongMath::ToUInt16Sat(c.x), c.u16) << c.x;
    EXPECT_EQ(LongMath::ToUInt32Sat(c.x), c.u32) << c.x;
  }
  // The largest double below 2^63 is in range and converts exactly.
  const double below = std::nextafter(9223372036854775808.0, 0.0);
  // Doubles just below 2^63 lie 1024 apart, so the result is 9223372036854774784 and not the
  // clamped INT64_MAX.
  EXPECT_EQ(LongMath::ToInt64Sat(below), static_cast<int64_t>(below));
}

}  // namespace
