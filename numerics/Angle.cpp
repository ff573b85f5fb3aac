#include "numerics/Angle.h"

#include <cmath>
#include <limits>

namespace Angle {

namespace {

constexpr double kPiEighth = 0.39269908169872414;
constexpr double kPiQuarter = 0.7853981633974483;
constexpr double kPiHalf = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTanPiEighth = 0.41421356237309503;
constexpr double kTanPiSixteenth = 0.19891236737965801;
constexpr double kTanThreePiSixteenth = 0.66817863791929888;

// The series' angle of each point, or NaN where the library must give it.
// Branch-free, so that the loop runs in vector lanes (the clones for
// processors with wider vectors take four or eight points at a time; no
// fused multiply-add: the numerics library is built without contraction).
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void Series(const float* y, const float* x,
                                                                                  float* out, int32_t count,
                                                                                  double degreesPerRadian) {
  const float marked = std::numeric_limits<float>::quiet_NaN();
  for (int32_t i = 0; i < count; ++i) {
    const double xi = x[i], yi = y[i];
    const double ax = std::fabs(xi), ay = std::fabs(yi);
    // The smaller coordinate over the larger, t = n / m in (0, 1], moved to
    // within tan(pi/16) of an anchor a: atan(t) = a + atan(z) with
    // z = (t - tan a) / (1 + t tan a) = (n - m tan a) / (m + n tan a), one
    // quotient.
    const bool steep = ay > ax;
    const double n = steep ? ax : ay, m = steep ? ay : ax;
    const bool high = n > kTanThreePiSixteenth * m, middle = n > kTanPiSixteenth * m;
    const double tanAnchor = high ? 1.0 : middle ? kTanPiEighth : 0.0;
    const double anchor = high ? kPiQuarter : middle ? kPiEighth : 0.0;
    const double z = (n - m * tanAnchor) / (m + n * tanAnchor);
    // atan(z) / z for |z| <= 0.2 by the series 1 - u/3 + u^2/5 - ... to
    // u^11 (u = z^2 <= 0.0396): it alternates, so the first term left out
    // (u^12/25 < 2^-60) bounds the truncation's error. Evaluated in pairs
    // (Estrin's scheme): four levels of products instead of eleven in a row.
    const double u = z * z, u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
    const double p0 = 1.0 - u * (1.0 / 3), p1 = 1.0 / 5 - u * (1.0 / 7), p2 = 1.0 / 9 - u * (1.0 / 11),
                 p3 = 1.0 / 13 - u * (1.0 / 15), p4 = 1.0 / 17 - u * (1.0 / 19), p5 = 1.0 / 21 - u * (1.0 / 23);
    const double series = (p0 + u2 * p1 + u4 * (p2 + u2 * p3)) + u8 * (p4 + u2 * p5);
    double a = anchor + z * series;
    a = steep ? kPiHalf - a : a;
    a = xi < 0 ? kPi - a : a;
    a = yi < 0 ? -a : a;
    const double p = a * degreesPerRadian;
    // The series and the reduction stay within a few units of the double's
    // last place; 2^-40 of the value is a margin a thousand times wider. The
    // float is taken only where every value within the margin rounds to
    // it. Zeros, infinities and NaN (and values beyond the margin's reach)
    // are left to the library.
    const double margin = std::fabs(p) * 0x1p-40;
    const float below = static_cast<float>(p - margin), above = static_cast<float>(p + margin);
    const bool ordinary = ax > 1e-300 && ay > 1e-300 && ax < 1e300 && ay < 1e300;
    out[i] = ordinary && below == above ? below : marked;
  }
}

}  // namespace

void Degrees(const float* y, const float* x, float* out, int32_t count, double degreesPerRadian) {
  if (y == nullptr || x == nullptr || out == nullptr || count <= 0) return;
  Series(y, x, out, count, degreesPerRadian);
  for (int32_t i = 0; i < count; ++i) {
    if (std::isnan(out[i])) out[i] = static_cast<float>(std::atan2(static_cast<double>(y[i]), x[i]) * degreesPerRadian);
  }
}

}  // namespace Angle
