/*
 * Checks two checksums over a byte area, one adding 32-bit little-endian groups plus a rest and
 * one adding single bytes, including wrap-around and empty input.
 */
#include "base/Checksum.h"

#include <gtest/gtest.h>


namespace {

struct SumCase {
  const char* bytes;
  int32_t length;
  uint32_t sum32;
  uint32_t sum8;
};

TEST(Checksum, SumsOfShortAreasFollowTheGroupAndRestRules) {
  // In a rest, the second byte counts 256 times and the third once, so "A 1" gives 65 + 8192 + 49
  // = 8306.
  const SumCase cases[] = {
      {"", 0, 0, 0},
      {"A", 1, 65, 65},
      {"A 1", 3, 65 + 256 * 32 + 49, 65 + 32 + 49},             // rest of 3: third byte unshifted
      {"AB", 2, 65 + 256 * 66, 131},
      {"ABCD", 4, 0x44434241u, 65 + 66 + 67 + 68},                // one little-endian group
      {"ABCDE", 5, 0x44434241u + 69, 65 + 66 + 67 + 68 + 69},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Checksum::Sum32(c.bytes, c.length), c.sum32) << c.bytes;
    EXPECT_EQ(Checksum::Sum8(c.bytes, c.length), c.sum8) << c.bytes;
  }
}

TEST(Checksum, Sum32WrapsModulo2To32AndHighBytesCountUnsigned) {
  const unsigned char ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0};
  EXPECT_EQ(Checksum::Sum32(ff, 8), 1u);  // 0xFFFFFFFF + 2 wraps to 1
  EXPECT_EQ(Checksum::Sum8(ff, 4), 4u * 255u);
  const unsigned char rest3[3] = {0x80, 0x80, 0x80};
  // The sum is 0x8100; bytes taken as signed would subtract instead.
  EXPECT_EQ(Checksum::Sum32(rest3, 3), 0x80u + 0x8000u + 0x80u);
}

TEST(Checksum, EmptyNilAndNegativeLengthsGiveZero) {
  const char a[4] = {1, 2, 3, 4};
  // A null area gives 0 even with a positive length.
  EXPECT_EQ(Checksum::Sum32(nullptr, 4), 0u);
  EXPECT_EQ(Checksum::Sum8(nullptr, 4), 0u);
  EXPECT_EQ(Checksum::Sum32(a, -3), 0u);
  EXPECT_EQ(Checksum::Sum8(a, -3), 0u);
}

}  // namespace
