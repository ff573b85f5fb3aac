// Format conversion of the sample formats: rounding, truncation, saturation
// and the refusals.
#include "acquisition/sweeps/VectorUt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(VectorUtConvert, RoundingTruncationAndSaturation) {
  // The third value is the largest double below one half. Adding 0.5 to it gives exactly 1.0 in
  // double arithmetic, so rounding by floor(x + 0.5) would yield 1 where 0 is expected. NaN has no
  // integer counterpart and is expected as 0.
  const double reals[] = {2.5, -2.5, 0.49999999999999994, 40000.0, -1e300, std::nan("")};
  int16_t words[6] = {};
  ASSERT_TRUE(VectorUt::ConvertFormat(3, 0, reals, words, 6, 1.0, 0.0, false));
  EXPECT_EQ(words[0], 3);
  EXPECT_EQ(words[1], -3);
  EXPECT_EQ(words[2], 0);
  EXPECT_EQ(words[3], 32767);
  EXPECT_EQ(words[4], -32768);
  EXPECT_EQ(words[5], 0);
  const int32_t ints[] = {7, -7};
  int32_t halves[2] = {};
  ASSERT_TRUE(VectorUt::ConvertFormat(1, 1, ints, halves, 2, 0.5, 0.0, false));
  EXPECT_EQ(halves[0], 3);   // integers truncate
  EXPECT_EQ(halves[1], -3);
  // To values: factor and offset; int16 in place to the wider float32 target.
  int16_t block[4] = {1, -2, 3, -4};
  float values[4] = {};
  ASSERT_TRUE(VectorUt::ConvertFormat(0, 2, block, values, 4, 0.5, 1.0, true));
  EXPECT_EQ(values[3], -1.0f);
  // Both views start at the same address: f[0] covers w[0] and w[1]. Writing the floats from the
  // front without a copy would destroy w[1] before it is read, so the expected 40 in the last
  // element shows that the samples survived the overlap.
  union {
    int16_t w[8];
    float f[4];
  } shared{{10, 20, 30, 40}};
  ASSERT_TRUE(VectorUt::ConvertFormat(0, 2, shared.w, shared.f, 4, 1.0, 0.0, true));
  EXPECT_EQ(shared.f[0], 10.0f);
  EXPECT_EQ(shared.f[3], 40.0f);
}

TEST(VectorUtConvert, Refusals) {
  float in[1] = {1.0f};
  int16_t out[1] = {};
  EXPECT_FALSE(VectorUt::ConvertFormat(2, 0, in, out, 1, 1.0, 0.0, true));  // no int16 in memory
  EXPECT_FALSE(VectorUt::ConvertFormat(2, 9, in, out, 1, 1.0, 0.0, false));
  EXPECT_FALSE(VectorUt::ConvertFormat(9, 0, in, out, 1, 1.0, 0.0, false));
  EXPECT_FALSE(VectorUt::ConvertFormat(2, 0, nullptr, out, 1, 1.0, 0.0, false));
  // A count of zero is no refusal: with valid formats and pointers the call succeeds with nothing
  // to convert.
  EXPECT_TRUE(VectorUt::ConvertFormat(2, 0, in, out, 0, 1.0, 0.0, false));
}

}  // namespace
