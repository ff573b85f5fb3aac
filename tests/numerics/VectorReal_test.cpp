/*
 * Checks the vector routines for float and double arrays, with most of the effort on finding the
 * limits of an array. The routine Limits has to return the value and index of the first smallest
 * and first largest sample that counts, so its results are compared with a plain scan over random,
 * hand-placed and ramp data of many lengths. The other tests compare statistics, histograms,
 * conversions, scaling, powers, compression and correlation with small worked values or the
 * defining formula. NaN and infinity appear throughout, because callers choose in some routines
 * whether invalid numbers are skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "base/LongMath.h"
#include "numerics/VectorLongReal.h"
#include "numerics/VectorReal.h"

namespace {

const float NaNf = static_cast<float>(LongMath::NaN);

TEST(VectorRealStatistics, MeanOfInvalidAndEmptyArrays) {
  // Skipping invalid numbers leaves nothing to average, and the answer is then NaN. An empty array
  // differs: its mean is 0.
  const float nans[3] = {NaNf, NaNf, NaNf};
  EXPECT_TRUE(LongMath::IsNaN(VectorReal::Mean(nans, 3, true)));
  EXPECT_TRUE(std::isnan(VectorReal::Mean(nans, 3, false)));
  EXPECT_EQ(VectorReal::Mean(nans, 0, true), 0);
  const float mixed[4] = {1, NaNf, 3, static_cast<float>(LongMath::Inf)};
  // The divisor is the number of samples that count, not the array length: (1 + 3) / 2 = 2.
  EXPECT_EQ(VectorReal::Mean(mixed, 4, true), 2);
  EXPECT_EQ(VectorReal::Sum(mixed, 4, true), 4);
  const double d[3] = {1, 2, 4};
  double mean = 0;
  // Mean and variance happen to coincide: the squares add up to 21, less 49 / 3 leaves 14 / 3, and
  // divided by n - 1 = 2 that is 7 / 3.
  EXPECT_DOUBLE_EQ(VectorLongReal::Variance(d, 3, mean), 7.0 / 3);
  EXPECT_DOUBLE_EQ(mean, 7.0 / 3);
}

TEST(VectorRealStatistics, LimitsSkipInvalidNumbersAndOptionallyZeros) {
  const float a[] = {NaNf, 0, 5, -2, 5, -2};
  double mn = 0, mx = 0;
  int32_t imn = 9, imx = 9;
  // Both limits occur twice, -2 at 3 and 5 and the value 5 at 2 and 4; the earlier index is
  // expected.
  VectorReal::Limits(a, 6, mn, mx, imn, imx, false);
  EXPECT_EQ(mn, -2);
  EXPECT_EQ(imn, 3);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(imx, 2);
  VectorReal::Limits(a, 2, mn, mx, imn, imx, false);  // nothing counts: the first element, index 0
  EXPECT_TRUE(std::isnan(mn));
  EXPECT_EQ(imn, 0);
  VectorReal::Limits(a, 2, mn, mx, imn, imx, true);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(imn, 1);
}

// Long arrays whose limits lie in every lane and in the tail, repeated,
// beside infinities, NaN and zeros of both signs: the first occurrence of
// each limit, as a scan element by element finds it.
TEST(VectorRealStatistics, LimitsOfLongArraysAreTheFirstOccurrences) {
  const float inf = static_cast<float>(LongMath::Inf);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int32_t> pick(0, 9);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (int32_t trial = 0; trial < 400; ++trial) {
    // Lengths run from 1 to 37, so short arrays and varied remainders occur. The fixed seed makes
    // a failure repeatable.
    const int32_t n = 1 + trial % 37;
    std::vector<float> a(static_cast<size_t>(n));
    for (float& v : a) {
      const int32_t k = pick(gen);
      // Six of the ten draws are special values. The repeated 2 and -2 create ties, and the sign
      // of the infinity changes from trial to trial so that each could spoil one limit.
      v = k == 0 ? NaNf : k == 1 ? (trial % 2 != 0 ? inf : -inf) : k == 2 ? 0.0f : k == 3 ? -0.0f
        : k == 4 ? 2.0f : k == 5 ? -2.0f : value(gen);
    }
    for (const bool zeroIsValue : {false, true}) {
      int32_t wantMin = -1, wantMax = -1;
      for (int32_t i = 0; i < n; ++i) {
        const float v = a[static_cast<size_t>(i)];
        if (std::isnan(v) || std::isinf(v) || (!zeroIsValue && v == 0)) continue;
        // Strict comparison keeps the earlier of equal values. As -0.0 and 0.0 compare equal, the
        // first zero of either sign stays.
        if (wantMin < 0 || v < a[static_cast<size_t>(wantMin)]) wantMin = i;
        if (wantMax < 0 || v > a[static_cast<size_t>(wantMax)]) wantMax = i;
      }
      double mn = 7, mx = 7;
      int32_t imn = 99, imx = 99;
      VectorReal::Limits(a.data(), n, mn, mx, imn, imx, zeroIsValue);
      SCOPED_TRACE(testing::Message() << "trial " << trial << " zeroIsValue " << zeroIsValue);
      // With no sample that counts, just the indices are checked: the returned value is the first
      // element, which may be NaN and would not compare equal to itself. Going on would also index
      // the array with -1.
      if (wantMin < 0) {
        EXPECT_EQ(imn, 0);
        EXPECT_EQ(imx, 0);
        continue;
      }
      EXPECT_EQ(imn, wantMin);
      EXPECT_EQ(imx, wantMax);
      const float vmin = a[static_cast<size_t>(wantMin)], vmax = a[static_cast<size_t>(wantMax)];
      EXPECT_EQ(mn, vmin);
      EXPECT_EQ(mx, vmax);
      // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign needs its own check.
      EXPECT_EQ(std::signbit(mn), std::signbit(vmin));
      EXPECT_EQ(std::signbit(mx), std::signbit(vmax));
    }
  }
}

// The first occurrence of each limit, scanned sample by sample: {-1, -1}
// when no sample counts.
std::pair<int32_t, int32_t> FirstLimits(const std::vector<float>& a, bool zeroIsValue) {
  // -1 marks "none yet" and lets the first sample that counts become both limits, so the two are
  // either both -1 or both valid.
  int32_t lo = -1, hi = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(a.size()); ++i) {
    const float v = a[static_cast<size_t>(i)];
    if (std::isnan(v) || std::isinf(v) || (!zeroIsValue && v == 0)) continue;
    if (lo < 0 || v < a[static_cast<size_t>(lo)]) lo = i;
    if (hi < 0 || v > a[static_cast<size_t>(hi)]) hi = i;
  }
  return {lo, hi};
}

// Arrays of thousands of samples, long enough to be taken block by block
// and register by register: a limit's value placed at several places (in
// different lanes of one register, in both registers of a step, in
// different blocks, in the samples after the last whole step), the first
// place given first or last, beside samples that do not count; the first
// place wins, as sample by sample.
TEST(VectorRealStatistics, LimitsOfBlockedArraysAreTheFirstOccurrences) {
  const float inf = static_cast<float>(LongMath::Inf);
  struct Placed {
    int32_t at;
    float value;
  };
  // The arrays are filled with 1, so a limit for which nothing beats that value is expected at
  // index 0. In the second case, for example, the minimum -3 is first at 2050 and the maximum is
  // the 1 at index 0.
  const struct {
    const char* what;
    int32_t n;
    std::vector<Placed> placed;
    bool zeroIsValue;
    int32_t minIndex, maxIndex;
  } cases[] = {
      {"equal maxima in two blocks, the later one placed first", 5000, {{2100, 3}, {1030, 3}, {4999, 3}, {17, -3}},
       false, 17, 1030},
      {"equal minima in the lanes of one register", 5000, {{2053, -3}, {2050, -3}, {2055, -3}}, false, 2050, 0},
      {"equal maxima in the two registers of a step", 5000, {{2059, 3}, {2055, 3}}, false, 0, 2055},
      {"a later block's greater maximum replaces", 5000, {{100, 3}, {3000, 4}, {3001, 4}}, false, 0, 3000},
      {"a block's equal value wins over the samples after it", 5007, {{5004, -3}, {4000, -3}, {5003, -3}}, false,
       4000, 0},
      {"a limit only in the samples after the last step", 5007, {{5005, -3}, {5006, 3}}, false, 5005, 5006},
      {"the first zero of either sign", 3000, {{1500, 0.0f}, {1200, -0.0f}, {2500, -0.0f}}, true, 1200, 0},
      {"zeros skipped", 3000, {{1500, 0.0f}, {1200, -0.0f}}, false, 0, 0},
      {"infinities and NaN do not count", 3000,
       {{10, -inf}, {11, NaNf}, {12, inf}, {2999, 5}, {2998, -5}, {2000, -inf}}, false, 2998, 2999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> a(static_cast<size_t>(c.n), 1.0f);
    // Written in the order listed, which has no effect on the data but keeps the cases readable.
    for (const Placed& p : c.placed) a[static_cast<size_t>(p.at)] = p.value;
    double mn = 7, mx = 7;
    int32_t imn = -9, imx = -9;
    VectorReal::Limits(a.data(), c.n, mn, mx, imn, imx, c.zeroIsValue);
    EXPECT_EQ(imn, c.minIndex);
    EXPECT_EQ(imx, c.maxIndex);
    // The values as stored at those places (a zero's sign included).
    const double wantMin = a[static_cast<size_t>(c.minIndex)], wantMax = a[static_cast<size_t>(c.maxIndex)];
    // Comparing bits instead of values distinguishes -0.0 from 0.0; widening a float to double
    // keeps that sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(mn), std::bit_cast<uint64_t>(wantMin));
    EXPECT_EQ(std::bit_cast<uint64_t>(mx), std::bit_cast<uint64_t>(wantMax));
  }
  // Ramps, whose every block beats the limit before it, and arrays of a few
  // repeated values (ties everywhere), of lengths around the steps and the
  // blocks.
  std::mt19937 gen(23);
  std::uniform_int_distribution<int32_t> pick(0, 8);
  const float alphabet[] = {NaNf, inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f};
  for (const int32_t n : {16, 17, 31, 1023, 1024, 1025, 1040, 2048, 4111}) {
    std::vector<float> up(static_cast<size_t>(n)), down(static_cast<size_t>(n)), few(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      up[static_cast<size_t>(i)] = static_cast<float>(i);
      // Falls to 1 at the last sample, so the minimum keeps moving while the maximum stays at
      // index 0; the rising array does the reverse. That one starts with 0, so its minimum is at
      // index 1 when zeros are skipped.
      down[static_cast<size_t>(i)] = static_cast<float>(n - i);
      few[static_cast<size_t>(i)] = alphabet[pick(gen)];
    }
    for (const std::vector<float>* a : {&up, &down, &few}) {
      for (const bool zeroIsValue : {false, true}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " array " << (a == &up ? "up" : a == &down ? "down" : "few")
                                        << " zeroIsValue " << zeroIsValue);
        const auto [lo, hi] = FirstLimits(*a, zeroIsValue);
        double mn = 7, mx = 7;
        int32_t imn = -9, imx = -9;
        VectorReal::Limits(a->data(), n, mn, mx, imn, imx, zeroIsValue);
        // The scan reports -1 when nothing counts, where Limits reports index 0.
        EXPECT_EQ(imn, std::max(lo, 0));
        EXPECT_EQ(imx, std::max(hi, 0));
      }
    }
  }
}

TEST(VectorRealHistogram, TruncationTowardZeroAndInvalidValues) {
  const float v[] = {-0.5f, -1.0f, 0.2f, 2.9f, 3.0f, NaNf};
  float bins[3] = {9, 9, 9};
  int32_t below = 7, above = 7;
  // Start and width are 0 and 1: -0.5 truncates to bin 0, -1.0 to -1 and so below, 3.0 to 3 and so
  // above the last bin. The old contents of bins and counters are overwritten.
  VectorReal::Histogram(v, 6, 0.0, 1.0, bins, 3, below, above);
  EXPECT_EQ(bins[0], 2);  // -0.5 and 0.2
  EXPECT_EQ(bins[1], 0);
  EXPECT_EQ(bins[2], 1);
  EXPECT_EQ(below, 1);
  EXPECT_EQ(above, 1);  // NaN is counted nowhere
  double lbins[2];
  const double lv[] = {10, 14.9, 15};
  // The third argument is added to the value before dividing, so bins starting at 10 need -10:
  // (14.9 - 10) / 5 = 0.98 falls in bin 0 and (15 - 10) / 5 = 1 in bin 1.
  VectorLongReal::Histogram(lv, 3, -10, 5, lbins, 2, below, above);
  EXPECT_EQ(lbins[0], 2);
  EXPECT_EQ(lbins[1], 1);
}

TEST(VectorRealConversion, InPlaceWideningAndNarrowing) {
  // 4 floats followed by room for their doubles, all in one byte area.
  alignas(8) unsigned char area[32];
  const float in[4] = {1.5f, -2.25f, 3e10f, NaNf};
  std::memcpy(area, in, sizeof in);
  // Double i covers the bytes of floats 2i and 2i + 1, so writing double 0 first would destroy
  // float 1 before it is read. Widening in place has to run from the end; narrowing has to run
  // from the start.
  VectorReal::ShortToLong(reinterpret_cast<float*>(area), reinterpret_cast<double*>(area), 4);
  double out[4];
  std::memcpy(out, area, sizeof out);
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], -2.25);
  // 3e10 has no exact float, so the expected value is the rounded float widened, not the double
  // constant.
  EXPECT_EQ(out[2], static_cast<double>(3e10f));
  EXPECT_TRUE(std::isnan(out[3]));
  VectorReal::LongToShort(reinterpret_cast<double*>(area), reinterpret_cast<float*>(area), 4);
  float back[4];
  std::memcpy(back, area, sizeof back);
  EXPECT_EQ(back[1], -2.25f);
  EXPECT_EQ(back[2], 3e10f);
  int32_t ints[3];
  const float f[3] = {-2.7f, 1e20f, NaNf};
  // Truncates -2.7 to -2, stops 1e20 at the largest 32-bit integer and turns NaN into 0.
  VectorReal::ToInt32(f, ints, 3);
  EXPECT_EQ(ints[0], -2);
  EXPECT_EQ(ints[1], 2147483647);
  EXPECT_EQ(ints[2], 0);
}

// Every fast path of Scale equals factor x value + offset, except that
// Negate flips the sign of zeros and NaNs.
TEST(VectorRealScale, FastPathsAgreeWithTheFormula) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> d(-1e3, 1e3);
  std::vector<double> src(257);
  for (double& v : src) v = d(gen);
  const double factors[] = {0, 1, -1, 2.5}, offsets[] = {0, 3.25};
  for (double f : factors) {
    for (double o : offsets) {
      std::vector<double> dst(src.size());
      VectorLongReal::Scale(src.data(), dst.data(), 257, f, o);
      // Exact equality, without tolerance: a fast path may save work but must round like a
      // multiplication followed by an addition.
      for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(dst[i], f * src[i] + o) << f << " " << o;
      std::vector<float> fs(src.begin(), src.end()), fd(src.size());
      VectorReal::Scale(fs.data(), fd.data(), 257, f, o);
      for (size_t i = 0; i < src.size(); ++i) {
        // The float version has to compute in double and narrow once at the end; float arithmetic
        // throughout would round differently.
        ASSERT_EQ(fd[i], static_cast<float>(f * static_cast<double>(fs[i]) + o)) << f << " " << o;
      }
    }
  }
  const float z[2] = {0.0f, NaNf};
  float n[2];
  // Subtracting from 0 would give +0.0 for a zero, so the sign bit itself has to change.
  VectorReal::Negate(z, n, 2);
  EXPECT_TRUE(std::signbit(n[0]));
  EXPECT_TRUE(std::signbit(n[1]));
}

TEST(VectorRealArithmetic, PowersAndInverse) {
  const double x[4] = {2, -3, 0.5, 4};
  double r[4];
  // Covers exponent 0, negative exponents and odd powers of the negative base; x holds no zero, so
  // the negative ones stay finite.
  for (int32_t p : {0, 1, 2, 3, -1, -2, 5}) {
    VectorLongReal::PowerInt(x, r, 4, p);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r[i], std::pow(x[i], p)) << p;
  }
  // A real exponent has no real result for -3, hence NaN, whereas PowerInt handles that base.
  VectorLongReal::Power(x, r, 4, 0.5);
  EXPECT_DOUBLE_EQ(r[3], 2);
  EXPECT_TRUE(std::isnan(r[1]));
  // The last argument is the numerator: 3 / 0.5 = 6.
  VectorLongReal::Inverse(x, r, 4, 3);
  EXPECT_DOUBLE_EQ(r[2], 6);
  const float fx[2] = {4, 9};
  float fr[2];
  VectorReal::sqrt(fx, fr, 2);
  EXPECT_EQ(fr[1], 3);
  VectorReal::ln(fx, fr, 2);
  EXPECT_FLOAT_EQ(fr[0], static_cast<float>(std::log(4.0)));
  const int16_t samples[2] = {3, -4};
  // Adds integer samples to a float array: -4 + 9 = 5.
  VectorReal::Accumulate(samples, fx, fr, 2);
  EXPECT_EQ(fr[1], 5);
  VectorReal::ScaleAndAdd(fx, fx, fr, 2, -1);
  EXPECT_EQ(fr[0], 0);
}

TEST(VectorRealCompress, CountMustBeAMultipleOfN) {
  std::vector<float> a(10);
  for (int i = 0; i < 10; ++i) a[i] = static_cast<float>(i);
  std::vector<float> out(4, -1);
  // Stricter than the integer version, which drops an incomplete last group: here the output is
  // not touched at all.
  VectorReal::Compress(a.data(), out.data(), 10, 3, 1, 0);
  EXPECT_EQ(out[0], -1);  // 10 is not a multiple of 3: nothing
  VectorReal::Compress(a.data(), out.data(), 9, 3, 2, 1);
  EXPECT_EQ(out[0], 2 * 1 + 1);
  EXPECT_EQ(out[2], 2 * 7 + 1);
  EXPECT_EQ(out[3], -1);
  // The mean 1 is added to the 3 already in out[0].
  VectorReal::CompressAndAdd(a.data(), out.data(), 9, 3, 1, 0);
  EXPECT_EQ(out[0], 3 + 1);
  // In place: outputs never overtake inputs.
  VectorReal::Compress(a.data(), a.data(), 10, 2, 1, 0);
  // Output i is written after inputs 2i and 2i + 1 have been read: (0 + 1) / 2 = 0.5 and (8 + 9) /
  // 2 = 8.5.
  EXPECT_EQ(a[0], 0.5f);
  EXPECT_EQ(a[4], 8.5f);
}

TEST(VectorRealCorrelate, CircularAndLinear) {
  const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
  double r[3];
  // Element k is the sum of x[i] x y[i + k]. In the linear form, pairs running past the end are
  // left out, so r[2] is just 1 x 6. The sums are not divided by the number of pairs.
  VectorLongReal::Correlate(x, y, r, 3, false);
  EXPECT_EQ(r[0], 4 + 10 + 18);
  EXPECT_EQ(r[1], 1 * 5 + 2 * 6);
  EXPECT_EQ(r[2], 6);
  // The circular form wraps y around to its start: for k = 1 the pair 3 x 4 joins in, raising 17
  // to 29.
  VectorLongReal::Correlate(x, y, r, 3, true);
  EXPECT_EQ(r[1], 1 * 5 + 2 * 6 + 3 * 4);
  EXPECT_EQ(r[2], 1 * 6 + 2 * 4 + 3 * 5);
}

TEST(VectorRealMisc, ClipSearchSortAndBadArguments) {
  float a[5] = {3, -1, 2, 8, 0};
  float r[5];
  int32_t lc = 0, hc = 0;
  // Limits count as outside here too: 3 and 8 become 5, -1 and 0 become -5, and only 2 passes
  // unchanged.
  VectorReal::Clip(a, r, 5, 0, -5, lc, 3, 5, hc);
  EXPECT_EQ(r[0], 5);
  EXPECT_EQ(r[1], -5);
  EXPECT_EQ(r[2], 2);
  EXPECT_EQ(lc, 2);
  EXPECT_EQ(hc, 2);
  // Looks for the first value within a range, not for an exact match. It has to come before
  // InsertSort, which reorders the same array.
  EXPECT_EQ(VectorReal::Search(a, 5, 1.5, 2.5), 2);
  EXPECT_EQ(VectorReal::Search(a, 5, 10, 20), -1);
  VectorReal::InsertSort(a, 5);
  EXPECT_EQ(a[0], -1);
  EXPECT_EQ(a[4], 8);
  // A negative count and a null pointer are both ignored; a[0] keeps the smallest value from the
  // sort.
  VectorReal::Set(a, -1, 7);
  VectorReal::Set(nullptr, 5, 7);
  EXPECT_EQ(a[0], -1);
  EXPECT_EQ(VectorReal::Sum(nullptr, 5, false), 0);
  EXPECT_EQ(VectorLongReal::ScalarProduct(nullptr, nullptr, 5), 0);
}

}  // namespace
