#include "numerics/Angle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

float Library(double y, double x, double perRadian) { return static_cast<float>(std::atan2(y, x) * perRadian); }

// Every angle equals the library's, bit for bit: points of single-precision
// coordinates (as a transform's bins hold them) of every size and sign, the
// axes, zeros of both signs, infinities and NaN, and points on the
// reduction's boundaries (ratios near tan(pi/16), tan(pi/8), tan(3pi/16) and
// 1), in arrays of every length around the vector lanes' widths.
TEST(AngleTest, DegreesAreTheLibrarysAngleBitForBit) {
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::vector<float> ys, xs;
  for (int i = 0; i < 2000000; ++i) {
    ys.push_back(static_cast<float>(std::ldexp(mantissa(random), exponent(random))));
    xs.push_back(static_cast<float>(std::ldexp(mantissa(random), exponent(random))));
  }
  for (const double ratio : {0.19891236737965801, 0.41421356237309503, 0.66817863791929888, 1.0}) {
    for (int k = -2000; k <= 2000; ++k) {
      const double x = 1.0 + k * 1e-7;
      const float fy = static_cast<float>(ratio * x), fx = static_cast<float>(x);
      for (const float sy : {1.0f, -1.0f}) {
        for (const float sx : {1.0f, -1.0f}) {
          ys.insert(ys.end(), {sy * fy, sy * fx});
          xs.insert(xs.end(), {sx * fx, sx * fy});
        }
      }
    }
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> special = {0.0f, -0.0f, 1.0f, -1.0f, 1e-45f, -1e-45f, 3.4e38f, -3.4e38f, inf, -inf, nan};
  for (const float y : special) {
    for (const float x : special) {
      ys.push_back(y);
      xs.push_back(x);
    }
  }
  for (const double perRadian : {kDegrees, 1.0}) {
    std::vector<float> out(ys.size());
    Angle::Degrees(ys.data(), xs.data(), out.data(), static_cast<int32_t>(ys.size()), perRadian);
    int64_t differing = 0;
    for (size_t i = 0; i < ys.size(); ++i) {
      const float library = Library(ys[i], xs[i], perRadian);
      if (Bits(out[i]) != Bits(library) && !(std::isnan(out[i]) && std::isnan(library))) {
        if (++differing <= 5) ADD_FAILURE() << "y " << ys[i] << " x " << xs[i] << ": " << out[i] << " against " << library;
      }
    }
    EXPECT_EQ(differing, 0) << "of " << ys.size();
  }
  // Short arrays: every length up to two lanes of eight, each point its own.
  for (int32_t n = 1; n <= 17; ++n) {
    std::vector<float> out(static_cast<size_t>(n), 7.0f);
    Angle::Degrees(ys.data(), xs.data(), out.data(), n, kDegrees);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Bits(out[static_cast<size_t>(i)]), Bits(Library(ys[i], xs[i], kDegrees)));
  }
}

// Every pair of coordinates from values of every kind, each sign: zeros,
// denormals (the smallest, the largest, between), the smallest and largest
// normal floats, ordinary values, infinities and NaN. The pairs hold the
// quadrants' boundaries exactly (the axes, where one coordinate is a zero,
// and the diagonals, where both have one magnitude) at every magnitude.
TEST(AngleTest, DegreesOfEveryKindOfCoordinateAreTheLibrarys) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float magnitudes[] = {0.0f,    std::numeric_limits<float>::denorm_min(), 3e-42f, 1e-40f,
                              std::nextafter(std::numeric_limits<float>::min(), 0.0f),
                              std::numeric_limits<float>::min(), 1e-30f, 0.5f, 1.0f, 3.0f, 1e30f,
                              std::numeric_limits<float>::max(), inf, nan};
  std::vector<float> values;
  for (const float m : magnitudes) values.insert(values.end(), {m, -m});
  std::vector<float> ys, xs;
  for (const float y : values) {
    for (const float x : values) {
      ys.push_back(y);
      xs.push_back(x);
    }
  }
  for (const double perRadian : {kDegrees, 1.0}) {
    std::vector<float> out(ys.size());
    Angle::Degrees(ys.data(), xs.data(), out.data(), static_cast<int32_t>(ys.size()), perRadian);
    for (size_t i = 0; i < ys.size(); ++i) {
      const float library = Library(ys[i], xs[i], perRadian);
      if (std::isnan(library)) {
        EXPECT_TRUE(std::isnan(out[i])) << "y " << ys[i] << " x " << xs[i];
      } else {
        EXPECT_EQ(Bits(out[i]), Bits(library)) << "y " << ys[i] << " x " << xs[i] << ": " << out[i] << " against "
                                               << library;
      }
    }
  }
}

// Points the library must give (a zero, an infinity, NaN) in every place of
// arrays of every length up to five registers of eight: each place gets its
// own angle, and nothing behind the last point is written.
TEST(AngleTest, DegreesInEveryPlaceAndNothingBehindTheLast) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float odd[][2] = {{0.0f, -1.0f}, {-0.0f, 2.0f}, {inf, 1.0f}, {1.0f, nan}, {-3.0f, 0.0f}};
  for (int32_t n = 1; n <= 40; ++n) {
    for (int32_t at = 0; at < n; ++at) {
      std::vector<float> y(static_cast<size_t>(n)), x(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        y[static_cast<size_t>(i)] = 0.25f + 0.5f * static_cast<float>(i % 7);
        x[static_cast<size_t>(i)] = static_cast<float>(i % 3) - 1.1f;
      }
      const auto& o = odd[(n + at) % 5];
      y[static_cast<size_t>(at)] = o[0];
      x[static_cast<size_t>(at)] = o[1];
      std::vector<float> out(static_cast<size_t>(n) + 9, 7.0f);
      Angle::Degrees(y.data(), x.data(), out.data(), n, kDegrees);
      for (int32_t i = 0; i < n; ++i) {
        const float library = Library(y[static_cast<size_t>(i)], x[static_cast<size_t>(i)], kDegrees);
        const float got = out[static_cast<size_t>(i)];
        EXPECT_TRUE(Bits(got) == Bits(library) || (std::isnan(got) && std::isnan(library)))
            << "n " << n << " point " << i << ": " << got << " against " << library;
      }
      for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) {
        EXPECT_EQ(out[i], 7.0f) << "n " << n << " written at " << i;
      }
    }
  }
}

// Known angles: the quadrants' middles and the axes.
TEST(AngleTest, DegreesOfKnownPoints) {
  const float y[] = {1, 1, -1, -1, 1, 0, -1, 0};
  const float x[] = {1, -1, -1, 1, 0, -1, 0, 1};
  const float want[] = {45, 135, -135, -45, 90, 180, -90, 0};
  float out[8] = {};
  Angle::Degrees(y, x, out, 8, kDegrees);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << y[i] << ", " << x[i];
}

}  // namespace
