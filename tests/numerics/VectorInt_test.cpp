/*
 * Checks the 16-bit integer vector routines: checksums, conversion to and from real numbers,
 * scaling, arithmetic, accumulation, statistics and copying. Each test builds its own small arrays
 * and compares results with literal values or with a formula worked out beside the call, so no
 * state passes between tests. Rules that recur are that results keep their low 16 bits unless
 * clipping is asked for, that integer quotients truncate toward zero, and that a null pointer or a
 * count of zero or less does nothing or yields 0. Several routines also have to work with source
 * and destination in the same array.
 */
#include "numerics/VectorInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/LongMath.h"

namespace {

TEST(VectorIntChecksums, SumWordsInMachineOrderAndTheRest) {
  // With the low byte first, the five bytes are the word 0x04030201 plus the single byte 0x05,
  // giving 0x04030206. Three bytes are too short for a 32-bit word, so the rest is taken as 0x0201
  // + 0x03 = 0x0204, not as 0x030201.
  const uint8_t five[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  const uint8_t three[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(VectorInt::Checksum32(five, 5), 0x04030206u);
  EXPECT_EQ(VectorInt::Checksum32(three, 3), 0x0204u);
  EXPECT_EQ(VectorInt::Checksum16(three, 3), 0x0204u);
  EXPECT_EQ(VectorInt::Checksum8(three, 3), 6u);
  // 16-bit words are unsigned and the sum is not folded.
  const uint8_t words[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // 0xFFFF + 0xFFFF = 0x1FFFE. Signed words would give -2, and folding the carry back in would
  // give 0xFFFF.
  EXPECT_EQ(VectorInt::Checksum16(words, 4), 0x1FFFEu);
  for (int32_t length : {0, -1}) {
    EXPECT_EQ(VectorInt::Checksum8(five, length), 0u);
    EXPECT_EQ(VectorInt::Checksum16(five, length), 0u);
    EXPECT_EQ(VectorInt::Checksum32(five, length), 0u);
  }
}

TEST(VectorIntConversion, FloatAndScaleMarksOverloadsAtPlusMinus32767) {
  struct Case {
    int16_t sample;
    int16_t offset;
    float expected;
  };
  // A sample at the limit yields 32767 x factor with its sign, whatever the offset: -32768 gives
  // -65534, not -65536. Below the limit the value is (v + offset) x factor, as in (32666 + 100) x
  // 2 = 65532. For -32767 with offset 100 the sum would be -32667, yet the result is the overload
  // value because the sample alone is tested. For -32668 with offset -100 the sum -32768 triggers
  // it.
  const Case cases[] = {
      {-32768, 0, -65534}, {-32767, 0, -65534}, {32767, 0, 65534}, {100, 0, 200},
      {32667, 100, 65534},  // v + offset reaches 32767
      {32666, 100, 65532},  {-32700, 100, -65200},
      {-32767, 100, -65534},  // with a positive offset the lower test is on v alone
      {-32668, -100, -65534},  // with an offset <= 0 it is on v + offset
  };
  for (const Case& c : cases) {
    float out = 0;
    VectorInt::FloatAndScale(&c.sample, &out, 1, 2.0, c.offset);
    EXPECT_EQ(out, c.expected) << c.sample << " offset " << c.offset;
  }
  const int16_t any[] = {5, -7};
  // Filled with 1 to show that factor 0 really writes zeros and does not skip the work; the offset
  // 3 drops out as well.
  float zero[] = {1, 1};
  VectorInt::FloatAndScale(any, zero, 2, 0.0, 3);
  EXPECT_EQ(zero[0], 0.0f);
  EXPECT_EQ(zero[1], 0.0f);
}

TEST(VectorIntConversion, FloatAndLFloatAreExactAndIgnoreBadArguments) {
  const int16_t in[] = {-32768, -1, 0, 32767};
  float f[4] = {9, 9, 9, 9};
  double d[4] = {9, 9, 9, 9};
  VectorInt::Float(in, f, 4);
  VectorInt::LFloat(in, d, 4);
  for (int i = 0; i < 4; ++i) {
    // Exact comparison is right here: a float has 24 significant bits, enough for every 16-bit
    // integer.
    EXPECT_EQ(f[i], static_cast<float>(in[i]));
    EXPECT_EQ(d[i], static_cast<double>(in[i]));
  }
  float g[2] = {9, 9};
  VectorInt::Float(in, g, 0);
  VectorInt::Float(nullptr, g, 2);
  VectorInt::Float(in, nullptr, 2);  // must not write anywhere
  VectorInt::LFloat(nullptr, d, 2);
  EXPECT_EQ(g[0], 9.0f);
  // Still the value from the conversion above: the call with a null source left it alone.
  EXPECT_EQ(d[0], -32768.0);
}

TEST(VectorIntConversion, RoundingIsHalfAwayFromZeroAndSaturates) {
  const double in[] = {2.5, -2.5, 0.49999, -0.5, 1e9, -1e9, LongMath::NaN};
  // Pairs with the inputs above: halves move away from zero (2.5 to 3, -0.5 to -1), values out of
  // range stop at the nearest limit, and NaN becomes 0.
  const int16_t want[] = {3, -3, 0, -1, 32767, -32768, 0};
  int16_t out[7];
  VectorInt::LRound(in, out, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
  const float fin[] = {1.5f, -1.5f};
  VectorInt::Round(fin, out, 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -2);
}

TEST(VectorIntConversion, ScaleAndRoundClipsOnlyWhenAsked) {
  const float in[] = {1000.0f, -1000.0f, 0.25f};
  int16_t out[3];
  // The offset is added after scaling: 0.25 x 100 + 0.5 = 25.5. The two large values reach about
  // 100000 on either side and stop at the limits.
  VectorInt::ScaleAndRound(in, out, 3, 100.0, 0.5, true);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[2], 26);  // 25.5 rounds away from zero
  VectorInt::ScaleAndRound(in, out, 3, 40.0, 0, false);
  EXPECT_EQ(out[0], static_cast<int16_t>(40000 - 65536));  // low 16 bits
  // Factor 0 leaves just the offset, so every output is -2.5 rounded, which is -3, whatever the
  // input.
  VectorInt::ScaleAndRound(in, out, 3, 0.0, -2.5, false);
  EXPECT_EQ(out[0], -3);
  EXPECT_EQ(out[2], -3);
}

// Every fast path of Scale must agree with the general formula (with the
// rounded offset where the fast path uses it).
TEST(VectorIntScale, FastPathsAgreeWithTheFormula) {
  std::vector<int16_t> src;
  for (int v = -32768; v <= 32767; v += 97) src.push_back(static_cast<int16_t>(v));
  // Steps of 97 from -32768 end at 32707, so the upper limit has to be added by hand.
  src.push_back(32767);
  const int32_t n = static_cast<int32_t>(src.size());
  struct Case {
    double factor, offset;
  };
  // The offsets are picked for their rounding: 7.6 and 7.5 become 8, 3.2 becomes 3, and 0.4
  // becomes 0, which makes {2.5, 0.4} behave as if there were no offset.
  const Case cases[] = {{1, 0}, {1, 7.6}, {-1, 0}, {-1, 3.2}, {2.5, 0}, {2.5, 0.4}, {-0.3, 100}, {3, -12}, {0, 7.5}};
  for (const Case& c : cases) {
    std::vector<int16_t> dst(src.size());
    VectorInt::Scale(src.data(), dst.data(), n, c.factor, c.offset, false);
    const double o = std::round(c.offset);
    for (int32_t i = 0; i < n; ++i) {
      // 64 bits hold the full product before it is cut to 16: 3 x 32767 - 12 = 98289, of which
      // 32753 remains.
      int64_t want;
      if (c.factor == 0) {
        want = static_cast<int64_t>(o);
      } else if (c.factor == 1 || c.factor == -1) {
        want = static_cast<int64_t>(c.factor * src[i] + o);
      } else {
        // In the general case the rounded offset decides just whether there is an offset at all;
        // if so, the unrounded one is added and the sum truncated.
        want = static_cast<int64_t>(std::trunc(c.factor * src[i] + (o == 0 ? 0 : c.offset)));
      }
      ASSERT_EQ(dst[i], static_cast<int16_t>(static_cast<uint16_t>(want)))
          << "factor " << c.factor << " offset " << c.offset << " value " << src[i];
    }
  }
}

TEST(VectorIntScale, InPlaceEqualsOutOfPlace) {
  std::vector<int16_t> a(1000);
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<int16_t>(i * 61 - 30000);
  std::vector<int16_t> out(1000);
  // The separate output has to be computed first, since the second call overwrites its own input.
  VectorInt::Scale(a.data(), out.data(), 1000, -2.75, 3.5, false);
  VectorInt::Scale(a.data(), a.data(), 1000, -2.75, 3.5, false);
  EXPECT_EQ(a, out);
}

TEST(VectorIntScale, ClipSaturatesAndHugeFactorsStayDefined) {
  const int16_t src[] = {-30000, -1, 0, 1, 30000};
  int16_t dst[5];
  // The offset is not rounded to 1 here, otherwise -1 would give -2 + 1 = -1 but 1 would give 3
  // where 2 is expected.
  VectorInt::Scale(src, dst, 5, 2.0, 0.7, true);
  const int16_t clipped[] = {-32768, -1, 0, 2, 32767};  // -1.3 truncates to -1, 2.7 to 2
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i], clipped[i]);
  // A factor whose products leave the 32-bit range: no undefined conversion.
  VectorInt::Scale(src, dst, 5, 1e12, 0, false);
  VectorInt::Scale(src, dst, 5, LongMath::Inf, 0, true);
  EXPECT_EQ(dst[0], -32768);
  EXPECT_EQ(dst[4], 32767);
  EXPECT_EQ(dst[2], 0);  // inf x 0 is NaN, which converts to 0
}

TEST(VectorIntArithmetic, OffsetAddAndScaleAndAddKeepLow16BitsUnlessClipped) {
  const int16_t a[] = {32000, -32000, 5};
  int16_t r[3];
  VectorInt::Offset(a, r, 3, 1000, false);
  // 33000 does not fit 16 bits and wraps to -32536; with clipping the same sum stops at 32767.
  EXPECT_EQ(r[0], static_cast<int16_t>(33000 - 65536));
  VectorInt::Offset(a, r, 3, 1000, true);
  EXPECT_EQ(r[0], 32767);
  VectorInt::Offset(a, r, 3, -1000, true);
  EXPECT_EQ(r[1], -32768);
  const int16_t b[] = {1000, -1000, 3};
  VectorInt::Add(a, b, r, 3);
  EXPECT_EQ(r[0], static_cast<int16_t>(33000 - 65536));
  // The product is truncated before the addition: 1.5 x 3 = 4.5 counts as 4, so 5 becomes 9. The
  // sum -33500 wraps to 32036.
  VectorInt::ScaleAndAdd(b, a, r, 3, 1.5);  // a + trunc(1.5 b)
  EXPECT_EQ(r[2], 5 + 4);
  EXPECT_EQ(r[1], -32000 - 1500 + 65536);
  VectorInt::ScaleAndAdd(b, a, r, 3, -1);  // a - b
  EXPECT_EQ(r[2], 2);
  // The one value without a positive counterpart: 32768 wraps back to -32768.
  const int16_t m = -32768;
  VectorInt::Negate(&m, r, 1);
  EXPECT_EQ(r[0], -32768);
}

TEST(VectorIntArithmetic, MultiplyDivideAndShiftUseLogical32BitShifts) {
  const int16_t a[] = {300, -2, 7, -32768};
  const int16_t b[] = {400, 3, 0, -1};
  int16_t r[4];
  // A positive count shifts the 32-bit product right: 300 x 400 = 120000, divided by 16 is 7500.
  // -6 is 0xFFFFFFFA, and after the shift its low 16 bits are 0xFFFF, so -1.
  VectorInt::Multiply(a, b, r, 4, 4);  // 120000 >> 4
  EXPECT_EQ(r[0], 7500);
  EXPECT_EQ(r[1], static_cast<int16_t>((0xFFFFFFFAu >> 4) & 0xFFFF));  // logical shift of -6
  // A negative count shifts left: 480000, of which the low 16 bits are 21248.
  VectorInt::Multiply(a, b, r, 4, -2);
  EXPECT_EQ(r[0], static_cast<int16_t>((120000u << 2) & 0xFFFF));
  // A count beyond the word width has to give 0; the C++ shift itself would be undefined there.
  VectorInt::Multiply(a, b, r, 4, 40);
  EXPECT_EQ(r[0], 0);
  // Shifting before dividing keeps fraction bits in the quotient: 300 becomes 1200, and 1200 / 400
  // = 3.
  VectorInt::Divide(a, b, r, 4, 2);  // (first << 2) / second
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], -2);  // -8 / 3 truncates toward zero
  EXPECT_EQ(r[2], 32767);  // zero divisor: the overload value, no trap
  EXPECT_EQ(r[3], static_cast<int16_t>(131072 & 0xFFFF));  // -131072 / -1, low 16 bits
  const int16_t s[] = {static_cast<int16_t>(0x8001)};
  // The direction is opposite to Multiply: here a negative count shifts right and a positive one
  // left.
  VectorInt::Shift(s, r, 1, -1);
  EXPECT_EQ(r[0], 0x4000);  // zero fill, sign not kept
  VectorInt::Shift(s, r, 1, 1);
  EXPECT_EQ(r[0], 2);
  VectorInt::Shift(s, r, 1, 16);
  EXPECT_EQ(r[0], 0);
  // The three masks act as and, or and exclusive or: 0x8001 & 0x00FF = 0x0001, with 0x0F00 set
  // 0x0F01, with the bits of 0x0003 flipped 0x0F02.
  VectorInt::Mask(s, r, 1, 0x00FF, 0x0F00, 0x0003);
  EXPECT_EQ(r[0], 0x0F02);
}

TEST(VectorIntAccumulation, DivArray32HandlesZeroHugeAndMostNegative) {
  const int32_t acc[] = {700, -700, std::numeric_limits<int32_t>::min()};
  int16_t out[3];
  // Divisor 0 gives 32767 for negative sums too; the sign of the dividend does not matter.
  VectorInt::DivArray32(acc, out, 3, 0);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[2], 32767);
  VectorInt::DivArray32(acc, out, 3, -40000);
  EXPECT_EQ(out[0], 0);
  VectorInt::DivArray32(acc, out, 3, 32768);
  EXPECT_EQ(out[1], 0);
  VectorInt::DivArray32(acc, out, 3, 3);
  EXPECT_EQ(out[0], 233);
  EXPECT_EQ(out[1], -233);
  // The quotient 2^31 is one more than a 32-bit integer can hold, and the low 16 bits of it are 0.
  VectorInt::DivArray32(acc, out, 3, -1);  // -(-2^31) does not trap
  EXPECT_EQ(out[2], 0);
  int32_t sum[2] = {2147483647, 0};
  const int16_t samples[] = {1, -5};
  // The sum array is input and output at once, as when sweeps are added up one after another.
  VectorInt::AccumArray32(samples, sum, sum, 2);
  EXPECT_EQ(sum[0], std::numeric_limits<int32_t>::min());  // wraps, defined
  EXPECT_EQ(sum[1], -5);
}

TEST(VectorIntAccumulation, CompressIgnoresTheIncompleteLastGroup) {
  int16_t src[10];
  for (int i = 0; i < 10; ++i) src[i] = static_cast<int16_t>(i);
  float dst[4] = {-1, -1, -1, -1};
  // Ten samples in threes give three outputs; sample 9 is dropped and dst[3] stays -1. Each output
  // is the group's mean x 2 + 1: 0, 1, 2 have mean 1 and give 3, and 6, 7, 8 have mean 7 and give
  // 15.
  VectorInt::Compress(src, dst, 10, 3, 2.0, 1.0);
  EXPECT_FLOAT_EQ(dst[0], 2.0f / 3 * 3 + 1);
  EXPECT_FLOAT_EQ(dst[2], 2.0f / 3 * 21 + 1);
  EXPECT_EQ(dst[3], -1);
  // Adds to what the call before left in dst: 3 plus the mean 1 makes 4.
  VectorInt::CompressAndAdd(src, dst, 10, 3, 1.0, 0.0);
  EXPECT_FLOAT_EQ(dst[0], 2.0f / 3 * 3 + 1 + 1);
  int16_t ints[3];
  VectorInt::CompressInt(src, ints, 10, 3);
  EXPECT_EQ(ints[2], 7);
  const int16_t neg[] = {-3, -4};
  VectorInt::CompressInt(neg, ints, 2, 2);
  EXPECT_EQ(ints[0], -3);  // -7 / 2 truncates toward zero
}

TEST(VectorIntStatistics, SumsMeansAndVariance) {
  // The sum, 2293690000, exceeds the largest 32-bit integer, so an int32 accumulator would fail
  // here.
  std::vector<int16_t> big(70000, 32767);
  EXPECT_EQ(VectorInt::Sum(big.data(), 70000), 70000.0 * 32767);
  EXPECT_EQ(VectorInt::Mean(big.data(), 70000), 32767.0);
  const int16_t a[] = {2, 4, 4, 4, 5, 5, 7, 9};
  double mean = -1;
  // The squared deviations from 5 add up to 32 and are divided by n - 1 = 7.
  EXPECT_DOUBLE_EQ(VectorInt::Variance(a, 8, mean), 32.0 / 7);
  EXPECT_DOUBLE_EQ(mean, 5.0);
  // One value has no variance: the result is 0 and mean is not written, so a caller must not read
  // it then.
  mean = -1;
  EXPECT_EQ(VectorInt::Variance(a, 1, mean), 0.0);
  EXPECT_EQ(mean, -1.0);
  EXPECT_EQ(VectorInt::ScalarProduct(a, a, 3), 36.0);
  EXPECT_EQ(VectorInt::Mean(a, 0), 0.0);
  EXPECT_EQ(VectorInt::Sum(nullptr, 3), 0.0);
}

TEST(VectorIntStatistics, LimitsSkipZerosUnlessTheyCount) {
  struct Case {
    std::vector<int16_t> a;
    bool zeroIsValue;
    int32_t min, max, minIndex, maxIndex;
  };
  const Case cases[] = {
      {{0, 5, 0, -3}, false, -3, 5, 3, 1},
      {{0, 5, 0, -3}, true, -3, 5, 3, 1},
      {{0, 0}, false, 0, 0, 0, 0},
      {{4, 4, 1, 1}, true, 1, 4, 2, 0},  // ties keep the earlier index
      {{0, 2}, true, 0, 2, 0, 1},
  };
  for (const Case& c : cases) {
    // Starting at 99 proves that all four outputs are written, also for the array in which nothing
    // counts.
    int32_t mn = 99, mx = 99, imn = 99, imx = 99;
    VectorInt::Limits(c.a.data(), static_cast<int32_t>(c.a.size()), mn, mx, imn, imx, c.zeroIsValue);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(imn, c.minIndex);
    EXPECT_EQ(imx, c.maxIndex);
  }
}

TEST(VectorIntStatistics, ClipSearchSortAndHistogram) {
  const int16_t a[] = {-10, 0, 10, 20};
  int16_t r[4];
  int32_t lowCount = 1, highCount = 0;
  // Values equal to a limit are replaced too: 0 becomes -1 and 10 becomes 99. The counter for the
  // low side starts at 1 and two replacements make it 3.
  VectorInt::Clip(a, r, 4, 0, -1, lowCount, 10, 99, highCount);
  EXPECT_EQ(r[0], -1);
  EXPECT_EQ(r[1], -1);
  EXPECT_EQ(r[2], 99);
  EXPECT_EQ(lowCount, 3);  // incremented, never reset
  EXPECT_EQ(highCount, 2);
  // With both limits at 5 the lower replacement wins even for 20, and the low counter does not
  // move.
  VectorInt::Clip(a, r, 4, 5, 7, lowCount, 5, 99, highCount);
  EXPECT_EQ(r[3], 7);
  EXPECT_EQ(lowCount, 3);
  EXPECT_EQ(VectorInt::Search(a, 4, 10), 2);
  EXPECT_EQ(VectorInt::Search(a, 4, 11), -1);
  EXPECT_EQ(VectorInt::Search(nullptr, 4, 10), -1);
  int16_t s[] = {3, -1, 2, -1, 0};
  VectorInt::InsertSort(s, 5);
  const int16_t sorted[] = {-1, -1, 0, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], sorted[i]);

  // In bins of width 2, truncation makes the first bin twice as wide: -1, 0 and 1 all land there.
  // Unlike the counters of Clip, below and above are set afresh, so the 5s disappear.
  const int16_t values[] = {-5, -1, 0, 1, 3, 4, 9};
  float bins[3] = {7, 7, 7};
  int32_t below = 5, above = 5;
  VectorInt::Histogram(values, 7, 0, 2, bins, 3, below, above);
  EXPECT_EQ(below, 1);  // -5 / 2 = -2; -1 / 2 truncates to bin 0
  EXPECT_EQ(above, 1);  // 9 / 2 = 4
  EXPECT_EQ(bins[0], 3.0f);
  EXPECT_EQ(bins[1], 1.0f);
  EXPECT_EQ(bins[2], 1.0f);
}

TEST(VectorIntCopy, CopySkipDeinterleavesAndBadArgumentsDoNothing) {
  const int16_t interleaved[] = {1, 10, 2, 20, 3, 30};
  int16_t channel[3] = {};
  // Starting one element in with source step 2 and destination step 1 picks out the second
  // channel: 10, 20, 30.
  VectorInt::CopySkip(interleaved + 1, channel, 3, 2, 1);
  EXPECT_EQ(channel[2], 30);
  int16_t buf[] = {1, 2, 3, 4};
  // The result is 1, 1, 2, 3; a plain forward loop would spread the first 1 over the whole array.
  VectorInt::Copy(buf, buf + 1, 3);  // overlapping move
  EXPECT_EQ(buf[3], 3);
  VectorInt::Set(buf, 0, 9);
  VectorInt::Set(nullptr, 4, 9);
  EXPECT_EQ(buf[0], 1);
  // Two elements, two apart: indices 0 and 2 are set and index 1 between them is left.
  VectorInt::SetSkip(buf, 2, 2, 9);
  EXPECT_EQ(buf[2], 9);
  EXPECT_EQ(buf[1], 1);
}

}  // namespace
