// Format conversion of every source/target format pair against the element
// by element arithmetic written out here: random values and the formats'
// edge values, with and without scaling, between apart arrays and in place.
#include "acquisition/sweeps/VectorUt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Every value as a double, the way the source format holds it.
struct Values {
  // 0 is int16, 1 is int32, 2 is float and 3 is double. A double holds the values of the other
  // three exactly, so At loses nothing.
  uint8_t format;
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  double At(int32_t i) const {
    switch (format) {
      // The bytes are copied out because the byte vector holds no objects of these types to read
      // through a cast pointer.
      case 0: { int16_t v; std::memcpy(&v, bytes.data() + 2 * i, 2); return v; }
      case 1: { int32_t v; std::memcpy(&v, bytes.data() + 4 * i, 4); return v; }
      case 2: { float v; std::memcpy(&v, bytes.data() + 4 * i, 4); return v; }
      default: { double v; std::memcpy(&v, bytes.data() + 8 * i, 8); return v; }
    }
  }
};

int32_t Width(uint8_t format) { return format == 0 ? 2 : format == 3 ? 8 : 4; }

template <typename T>
void Put(std::vector<uint8_t>& bytes, T v) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  std::memcpy(bytes.data() + at, &v, sizeof(T));
}

// Edge values of the format, then random ones; an odd count so that no
// widened loop ends evenly.
Values Make(uint8_t format, std::mt19937& rng) {
  Values v{format, {}, 0};
  const double f = std::numeric_limits<float>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Halves test the rounding direction, and values around the int16 and int32 limits test
  // saturation. 0.49999999999999994 is just below one half: adding 0.5 and cutting off would give
  // 1, but it must round to 0. 16777217 is the first whole number a float cannot hold.
  std::vector<double> reals = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 32767.5, -32768.5, 32767.49,
                               -32768.49, 2147483647.5, -2147483648.5, 1e-45, -1e-300, 1e300, -1e300, f, -f,
                               inf, -inf, nan, 0.49999999999999994, 16777217.0, 3.4028235677973366e38};
  switch (format) {
    case 0:
      for (int32_t w : {-32768, -32767, -1, 0, 1, 32766, 32767}) Put(v.bytes, static_cast<int16_t>(w));
      for (int i = 0; i < 1001; ++i) Put(v.bytes, static_cast<int16_t>(rng() & 0xFFFF));
      break;
    case 1:
      for (int64_t w : {INT32_MIN, INT32_MIN + 1, -16777217, -1, 0, 1, 16777217, 16777219, INT32_MAX}) {
        Put(v.bytes, static_cast<int32_t>(w));
      }
      for (int i = 0; i < 1001; ++i) Put(v.bytes, static_cast<int32_t>(rng()));
      break;
    case 2: {
      // Finite values beyond the float range are scaled down before the cast, so 1e300 becomes
      // 1e10. Infinities and NaN pass unchanged.
      for (double r : reals) Put(v.bytes, static_cast<float>(std::isfinite(r) && std::fabs(r) > f ? r / 1e290 : r));
      std::uniform_real_distribution<float> d(-40000.0f, 40000.0f);
      for (int i = 0; i < 1001; ++i) Put(v.bytes, d(rng));
      break;
    }
    default: {
      for (double r : reals) Put(v.bytes, r);
      std::uniform_real_distribution<double> d(-3e9, 3e9);
      for (int i = 0; i < 1001; ++i) Put(v.bytes, d(rng));
      break;
    }
  }
  v.count = static_cast<int32_t>(v.bytes.size()) / Width(format);
  return v;
}

double Saturated(double r, double low, double high) {
  // NaN has to be caught first: both comparisons below are false for it, so it would come through,
  // and casting it to an integer is undefined. The clamping keeps the casts in range for the same
  // reason.
  if (std::isnan(r)) return 0.0;
  return r < low ? low : r > high ? high : r;
}

// The expected target bytes of value x.
std::vector<uint8_t> Expected(uint8_t from, uint8_t to, double x, double factor, double offset) {
  std::vector<uint8_t> out;
  // Real sources round half away from zero, integer sources are cut off towards zero. With factor
  // 0.5 and offset 1, the value 3 gives 2.5, which becomes 3 from a float but 2 from an int16.
  const bool fromReal = from >= 2;
  switch (to) {
    case 0: {
      const double v = factor * x + offset;
      Put(out, static_cast<int16_t>(Saturated(fromReal ? std::round(v) : std::trunc(v), -32768.0, 32767.0)));
      break;
    }
    case 1: {
      const double v = factor * x + offset;
      Put(out, static_cast<int32_t>(
                   Saturated(fromReal ? std::round(v) : std::trunc(v), -2147483648.0, 2147483647.0)));
      break;
    }
    case 2: {
      // For a float target the source value is narrowed before scaling, then the result is
      // narrowed again. An int32 of 16777217 thus enters the product as 16777216, which a
      // conversion scaling the original value could miss by a bit.
      const double narrowed = static_cast<float>(x);
      Put(out, static_cast<float>(factor * narrowed + offset));
      break;
    }
    default: Put(out, factor * x + offset); break;
  }
  return out;
}

struct Scale {
  double factor, offset;
};
// The identity leaves the format change alone, 0.5 produces halves from odd integers, and 1/3 has
// no exact binary form. The negative factor swaps the ends of the range: -32768 becomes 237570.5,
// which saturates at 32767 in an int16.
const Scale kScales[] = {{1.0, 0.0}, {0.5, 1.0}, {3.0517578125e-05, -0.0123}, {1.0 / 3.0, 1e-7}, {-7.25, 2.5}};

void Check(const Values& in, uint8_t to, const Scale& s, const uint8_t* got, const char* where) {
  const int32_t w = Width(to);
  for (int32_t i = 0; i < in.count; ++i) {
    const std::vector<uint8_t> want = Expected(in.format, to, in.At(i), s.factor, s.offset);
    // Comparing bytes is stricter than comparing values: it tells -0.0 from 0.0 and lets a NaN
    // match a NaN of the same bits. A failing ASSERT leaves only this function, so the calling
    // test goes on with its next combination.
    ASSERT_EQ(0, std::memcmp(want.data(), got + static_cast<size_t>(i) * w, static_cast<size_t>(w)))
        << where << " from " << int(in.format) << " to " << int(to) << " factor " << s.factor << " offset "
        << s.offset << " element " << i << " value " << in.At(i);
  }
}

TEST(VectorUtConvertPairs, EveryPairApartEqualsTheElementArithmetic) {
  std::mt19937 rng(20261215);
  for (uint8_t from = 0; from <= 3; ++from) {
    const Values in = Make(from, rng);
    for (uint8_t to = 0; to <= 3; ++to) {
      for (const Scale& s : kScales) {
        // Eight extra bytes with a known pattern follow the target, to reveal writes past its end.
        std::vector<uint8_t> out(static_cast<size_t>(in.count) * Width(to) + 8, 0xEE);
        ASSERT_TRUE(VectorUt::ConvertFormat(from, to, in.bytes.data(), out.data(), in.count, s.factor, s.offset,
                                            false));
        Check(in, to, s, out.data(), "apart");
        // Nothing written past the last element.
        for (size_t b = static_cast<size_t>(in.count) * Width(to); b < out.size(); ++b) ASSERT_EQ(out[b], 0xEE);
      }
    }
  }
}

TEST(VectorUtConvertPairs, EveryPairInPlaceEqualsTheElementArithmetic) {
  // The fixed seed gives the same random values in every run, so a reported element can be
  // reproduced.
  std::mt19937 rng(7);
  for (uint8_t from = 0; from <= 3; ++from) {
    const Values in = Make(from, rng);
    for (uint8_t to = 0; to <= 3; ++to) {
      for (const Scale& s : kScales) {
        // Source and target start at the same address, as a load converts
        // its samples in their own buffer.
        std::vector<uint8_t> area(static_cast<size_t>(in.count) * 8, 0);
        // The source is copied in again for every scale because the conversion overwrites it. The
        // check reads the untouched original.
        std::memcpy(area.data(), in.bytes.data(), in.bytes.size());
        ASSERT_TRUE(
            VectorUt::ConvertFormat(from, to, area.data(), area.data(), in.count, s.factor, s.offset, false));
        Check(in, to, s, area.data(), "in place");
      }
    }
  }
}

TEST(VectorUtConvertPairs, ShortRunsAndOffsetStarts) {
  // Counts around a widened loop's step and a target one element after the
  // source: every element still the element arithmetic.
  std::mt19937 rng(99);
  const Values in = Make(0, rng);
  for (int32_t count = 1; count <= 19; ++count) {
    for (int32_t start = 0; start <= 3; ++start) {
      // The target starts at index 1, which leaves a marker of -1 before the run and more behind
      // it to show writes outside it.
      std::vector<float> out(static_cast<size_t>(count) + 4, -1.0f);
      ASSERT_TRUE(VectorUt::ConvertFormat(0, 2, in.bytes.data() + 2 * start, out.data() + 1, count, 0.25, -3.0, true));
      for (int32_t i = 0; i < count; ++i) {
        // A quarter of an int16 minus 3 fits a float exactly, for example 32767 gives 8188.75, so
        // exact equality can be demanded.
        const float want = static_cast<float>(0.25 * in.At(start + i) + -3.0);
        ASSERT_EQ(out[static_cast<size_t>(i) + 1], want) << count << " " << start << " " << i;
      }
      EXPECT_EQ(out[0], -1.0f);
      EXPECT_EQ(out[static_cast<size_t>(count) + 1], -1.0f);
    }
  }
}

}  // namespace
