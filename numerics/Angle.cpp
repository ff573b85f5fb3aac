#include "numerics/Angle.h"

#include <bit>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Angle {

namespace {

constexpr double kPiEighth = 0.39269908169872414;
constexpr double kPiQuarter = 0.7853981633974483;
constexpr double kPiHalf = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTanPiEighth = 0.41421356237309503;
constexpr double kTanPiSixteenth = 0.19891236737965801;
constexpr double kTanThreePiSixteenth = 0.66817863791929888;
// The coordinates the series takes: neither zero nor infinite (nor NaN).
constexpr double kTiny = 1e-300, kHuge = 1e300;
// The margin around the series' angle, relative to it: the series and the
// reduction stay within a few units of the double's last place, and 2^-40
// of the value is a margin a thousand times wider.
constexpr double kMargin = 0x1p-40;

// The angle as the library gives it, which the series' must equal.
float Library(float y, float x, double degreesPerRadian) {
  return static_cast<float>(std::atan2(static_cast<double>(y), x) * degreesPerRadian);
}

// The series' angle of each point, or NaN where the library must give it.
// Branch-free, so that the loop runs in vector lanes (the clones for
// processors with wider vectors take two or four points at a time; no
// fused multiply-add: the numerics library is built without contraction).
// The file is compiled without trapping math (see numerics/CMakeLists.txt):
// a compiler that keeps floating-point traps in mind may not compute in
// every lane the arm of a select or the comparison after && that the
// source leaves to one side, and leaves the loop scalar.
__attribute__((target_clones("avx2", "default"))) void Series(const float* y, const float* x, float* out,
                                                              int32_t count, double degreesPerRadian) {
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
    // The float is taken only where every value within the margin rounds
    // to it. Zeros, infinities and NaN (and values beyond the margin's
    // reach) are left to the library.
    const double margin = std::fabs(p) * kMargin;
    const float below = static_cast<float>(p - margin), above = static_cast<float>(p + margin);
    const bool ordinary = ax > kTiny && ay > kTiny && ax < kHuge && ay < kHuge;
    out[i] = ordinary && below == above ? below : marked;
  }
}

#if defined(__x86_64__)
// Series eight points at a time in the 512-bit registers of the processors
// that have them (the last points under a lane mask), the points it cannot
// settle given the library's angle at once: the whole of Degrees in one
// pass. Each lane does Series' operations in Series' order, its selections
// made by lane masks, so every float is the one Series gives.
__attribute__((target("avx512f,avx512vl"))) void DegreesAvx512(const float* y, const float* x, float* out,
                                                                int32_t count, double degreesPerRadian) {
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  const __m512d tanHigh = _mm512_set1_pd(kTanThreePiSixteenth), tanMiddle = _mm512_set1_pd(kTanPiSixteenth);
  const __m512d tanEighth = _mm512_set1_pd(kTanPiEighth), quarter = _mm512_set1_pd(kPiQuarter);
  const __m512d eighth = _mm512_set1_pd(kPiEighth), half = _mm512_set1_pd(kPiHalf), pi = _mm512_set1_pd(kPi);
  const __m512d tiny = _mm512_set1_pd(kTiny), huge = _mm512_set1_pd(kHuge), relative = _mm512_set1_pd(kMargin);
  const __m512d perRadian = _mm512_set1_pd(degreesPerRadian);
  const __m512d c3 = _mm512_set1_pd(1.0 / 3), c5 = _mm512_set1_pd(1.0 / 5), c7 = _mm512_set1_pd(1.0 / 7);
  const __m512d c9 = _mm512_set1_pd(1.0 / 9), c11 = _mm512_set1_pd(1.0 / 11), c13 = _mm512_set1_pd(1.0 / 13);
  const __m512d c15 = _mm512_set1_pd(1.0 / 15), c17 = _mm512_set1_pd(1.0 / 17), c19 = _mm512_set1_pd(1.0 / 19);
  const __m512d c21 = _mm512_set1_pd(1.0 / 21), c23 = _mm512_set1_pd(1.0 / 23);
  for (int32_t i = 0; i < count; i += 8) {
    // The lanes that hold points: all eight but at the end. The others load
    // nothing (a 1 in each, so that they compute quietly) and store nothing.
    const int32_t left = count - i;
    const __mmask8 lanes = left >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << left) - 1u);
    const __m256 ones = _mm256_set1_ps(1.0f);
    // The masked conversions take a zero for their lanes left out (the
    // unmasked ones an undefined register): none is left out here.
    const __m512d xi = _mm512_maskz_cvtps_pd(0xFF, _mm256_mask_loadu_ps(ones, lanes, x + i));
    const __m512d yi = _mm512_maskz_cvtps_pd(0xFF, _mm256_mask_loadu_ps(ones, lanes, y + i));
    const __m512d ax = _mm512_abs_pd(xi), ay = _mm512_abs_pd(yi);
    // Ordered comparisons: a NaN lane compares false, as in Series.
    const __mmask8 steep = _mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ);
    const __m512d n = _mm512_mask_blend_pd(steep, ay, ax), m = _mm512_mask_blend_pd(steep, ax, ay);
    const __mmask8 high = _mm512_cmp_pd_mask(n, _mm512_mul_pd(tanHigh, m), _CMP_GT_OQ);
    const __mmask8 middle = _mm512_cmp_pd_mask(n, _mm512_mul_pd(tanMiddle, m), _CMP_GT_OQ);
    const __m512d tanAnchor = _mm512_mask_blend_pd(high, _mm512_mask_blend_pd(middle, zero, tanEighth), one);
    const __m512d anchor = _mm512_mask_blend_pd(high, _mm512_mask_blend_pd(middle, zero, eighth), quarter);
    const __m512d z = _mm512_div_pd(_mm512_sub_pd(n, _mm512_mul_pd(m, tanAnchor)),
                                    _mm512_add_pd(m, _mm512_mul_pd(n, tanAnchor)));
    const __m512d u = _mm512_mul_pd(z, z), u2 = _mm512_mul_pd(u, u), u4 = _mm512_mul_pd(u2, u2),
                  u8 = _mm512_mul_pd(u4, u4);
    const __m512d p0 = _mm512_sub_pd(one, _mm512_mul_pd(u, c3)), p1 = _mm512_sub_pd(c5, _mm512_mul_pd(u, c7));
    const __m512d p2 = _mm512_sub_pd(c9, _mm512_mul_pd(u, c11)), p3 = _mm512_sub_pd(c13, _mm512_mul_pd(u, c15));
    const __m512d p4 = _mm512_sub_pd(c17, _mm512_mul_pd(u, c19)), p5 = _mm512_sub_pd(c21, _mm512_mul_pd(u, c23));
    const __m512d lower = _mm512_add_pd(_mm512_add_pd(p0, _mm512_mul_pd(u2, p1)),
                                        _mm512_mul_pd(u4, _mm512_add_pd(p2, _mm512_mul_pd(u2, p3))));
    const __m512d series = _mm512_add_pd(lower, _mm512_mul_pd(u8, _mm512_add_pd(p4, _mm512_mul_pd(u2, p5))));
    __m512d a = _mm512_add_pd(anchor, _mm512_mul_pd(z, series));
    a = _mm512_mask_sub_pd(a, steep, half, a);
    a = _mm512_mask_sub_pd(a, _mm512_cmp_pd_mask(xi, zero, _CMP_LT_OQ), pi, a);
    // -a as a sign flip (0 - a would turn a zero's sign otherwise).
    a = _mm512_castsi512_pd(_mm512_mask_xor_epi64(
        _mm512_castpd_si512(a), _mm512_cmp_pd_mask(yi, zero, _CMP_LT_OQ), _mm512_castpd_si512(a),
        _mm512_castpd_si512(_mm512_set1_pd(-0.0))));
    const __m512d p = _mm512_mul_pd(a, perRadian);
    const __m512d margin = _mm512_mul_pd(_mm512_abs_pd(p), relative);
    const __m256 below = _mm512_maskz_cvtpd_ps(0xFF, _mm512_sub_pd(p, margin));
    const __m256 above = _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(p, margin));
    const __mmask8 ordinary = _mm512_cmp_pd_mask(ax, tiny, _CMP_GT_OQ) & _mm512_cmp_pd_mask(ay, tiny, _CMP_GT_OQ) &
                              _mm512_cmp_pd_mask(ax, huge, _CMP_LT_OQ) & _mm512_cmp_pd_mask(ay, huge, _CMP_LT_OQ);
    const unsigned same = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(below, above, _CMP_EQ_OQ)));
    const unsigned settled = ordinary & same;
    _mm256_mask_storeu_ps(out + i, lanes, below);
    for (unsigned open = lanes & ~settled; open != 0; open &= open - 1) {
      const int32_t k = i + std::countr_zero(open);
      out[k] = Library(y[k], x[k], degreesPerRadian);
    }
  }
}
#endif

}  // namespace

void Degrees(const float* y, const float* x, float* out, int32_t count, double degreesPerRadian) {
  if (y == nullptr || x == nullptr || out == nullptr || count <= 0) return;
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  if (wide) {
    DegreesAvx512(y, x, out, count, degreesPerRadian);
    return;
  }
#endif
  Series(y, x, out, count, degreesPerRadian);
  for (int32_t i = 0; i < count; ++i) {
    if (std::isnan(out[i])) out[i] = Library(y[i], x[i], degreesPerRadian);
  }
}

}  // namespace Angle
