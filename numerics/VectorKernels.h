// VectorKernels: the element-type-generic bodies shared by VectorReal (REAL)
// and VectorLongReal (LONGREAL), and by VectorInt (16-bit integers) where its
// rules are the same: copying, converting, sorting, clipping, limits, scalar
// products and the counting of histogram bins. Internal to the numerics
// library: callers use the modules, whose headers document each operation.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/Bytes.h"
#include "base/LongMath.h"

namespace VectorKernels {

// Finite: the exponent bits are not all 1 (LongMath::IsValidNumber's test),
// inline so that the loops over samples need no call per element.
inline bool Finite(double x) {
  constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;
  return (std::bit_cast<uint64_t>(x) & kExponentBits) != kExponentBits;
}

template <typename T>
inline bool Bad(const T* a, int32_t count) {
  return a == nullptr || count <= 0;
}

template <typename T>
inline T Store(double v) {
  return static_cast<T>(v);
}

template <typename T>
void Set(T* a, int32_t count, double value) {
  if (Bad(a, count)) return;
  std::fill(a, a + count, static_cast<T>(value));
}

template <typename T>
void Copy(const T* src, T* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  Bytes::CopyArray(src, dst, static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T)));
}

template <typename T>
void CopySkip(const T* src, T* dst, int32_t count, int32_t srcStep, int32_t dstStep) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int64_t i = 0, s = 0, d = 0; i < count; ++i, s += srcStep, d += dstStep) dst[d] = src[s];
}

// Integers to reals, each element rounded once to T.
template <typename S, typename T>
void Convert(const S* src, T* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<T>(src[i]);
}

template <typename T>
void ToInt32(const T* src, int32_t* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = LongMath::ToInt32Sat(static_cast<double>(src[i]));
}

template <typename T>
void Negate(const T* src, T* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = -src[i];  // flips the sign bit, NaNs included
}

template <typename T>
void Offset(const T* src, T* dst, int32_t count, double offset) {
  if (Bad(src, count) || dst == nullptr) return;
  if (offset == 0) {
    Copy(src, dst, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) dst[i] = Store<T>(static_cast<double>(src[i]) + offset);
}

template <typename T>
void Scale(const T* src, T* dst, int32_t count, double factor, double offset) {
  if (Bad(src, count) || dst == nullptr) return;
  if (factor == 0) {
    Set(dst, count, offset);
  } else if (factor == 1) {
    Offset(src, dst, count, offset);
  } else if (factor == -1) {
    if (offset == 0) {
      Negate(src, dst, count);
    } else {
      for (int32_t i = 0; i < count; ++i) dst[i] = Store<T>(offset - static_cast<double>(src[i]));
    }
  } else if (offset == 0) {
    for (int32_t i = 0; i < count; ++i) dst[i] = Store<T>(factor * static_cast<double>(src[i]));
  } else {
    for (int32_t i = 0; i < count; ++i) dst[i] = Store<T>(factor * static_cast<double>(src[i]) + offset);
  }
}

template <typename T>
void Add(const T* a, const T* b, T* r, int32_t count) {
  if (Bad(a, count) || b == nullptr || r == nullptr) return;
  for (int32_t i = 0; i < count; ++i) r[i] = a[i] + b[i];
}

template <typename T>
void Subtract(const T* a, const T* b, T* r, int32_t count) {
  if (Bad(a, count) || b == nullptr || r == nullptr) return;
  for (int32_t i = 0; i < count; ++i) r[i] = a[i] - b[i];
}

template <typename T>
void Multiply(const T* a, const T* b, T* r, int32_t count) {
  if (Bad(a, count) || b == nullptr || r == nullptr) return;
  for (int32_t i = 0; i < count; ++i) r[i] = a[i] * b[i];
}

template <typename T>
void Divide(const T* a, const T* b, T* r, int32_t count) {
  if (Bad(a, count) || b == nullptr || r == nullptr) return;
  for (int32_t i = 0; i < count; ++i) r[i] = a[i] / b[i];
}

template <typename T>
void ScaleAndAdd(const T* first, const T* second, T* result, int32_t count, double factor) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  if (factor == 0) {
    Copy(second, result, count);
  } else if (factor == 1) {
    Add(first, second, result, count);
  } else if (factor == -1) {
    Subtract(second, first, result, count);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      result[i] = Store<T>(static_cast<double>(second[i]) + factor * static_cast<double>(first[i]));
    }
  }
}

template <typename T>
void Square(const T* src, T* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = src[i] * src[i];
}

template <typename T>
void PowerOfThree(const T* src, T* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = src[i] * src[i] * src[i];
}

template <typename T>
void Inverse(const T* src, T* dst, int32_t count, double numerator) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = Store<T>(numerator / static_cast<double>(src[i]));
}

template <typename T, typename F>
void Apply(const T* src, T* dst, int32_t count, F f) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = Store<T>(f(static_cast<double>(src[i])));
}

template <typename T>
void Power(const T* src, T* dst, int32_t count, double power) {
  if (Bad(src, count) || dst == nullptr) return;
  if (power == 0) {
    Set(dst, count, 1.0);
  } else if (power == 1) {
    Copy(src, dst, count);
  } else if (power == -1) {
    Inverse(src, dst, count, 1.0);
  } else {
    Apply(src, dst, count, [power](double x) { return std::pow(x, power); });
  }
}

template <typename T>
void PowerInt(const T* src, T* dst, int32_t count, int32_t power) {
  switch (power) {
    case 0:
      if (!Bad(src, count) && dst != nullptr) Set(dst, count, 1.0);
      break;
    case 1: Copy(src, dst, count); break;
    case 2: Square(src, dst, count); break;
    case 3: PowerOfThree(src, dst, count); break;
    case -1: Inverse(src, dst, count, 1.0); break;
    default: Power(src, dst, count, static_cast<double>(power)); break;
  }
}

template <typename T>
void Accumulate(const int16_t* samples, const T* acc, T* result, int32_t count) {
  if (Bad(samples, count) || acc == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) result[i] = acc[i] + static_cast<T>(samples[i]);
}

template <typename T>
void Compress(const T* src, T* dst, int32_t count, int32_t n, double factor, double offset, bool add) {
  if (Bad(src, count) || dst == nullptr || n <= 0 || count < n || count % n != 0) return;
  if (n == 1 && !add) {
    Scale(src, dst, count, factor, offset);
    return;
  }
  const int32_t groups = count / n;
  const double f = factor / n;
  for (int32_t k = 0; k < groups; ++k) {
    const T* g = src + static_cast<int64_t>(k) * n;
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += static_cast<double>(g[j]);
    const double v = f * sum + offset;
    dst[k] = add ? Store<T>(static_cast<double>(dst[k]) + v) : Store<T>(v);
  }
}

template <typename T>
double Sum(const T* a, int32_t count, bool skipInvalid, int32_t* summed = nullptr) {
  int32_t m = 0;
  double sum = 0;
  if (!Bad(a, count)) {
    for (int32_t i = 0; i < count; ++i) {
      const double v = static_cast<double>(a[i]);
      if (skipInvalid && !Finite(v)) continue;
      sum += v;
      ++m;
    }
  }
  if (summed != nullptr) *summed = m;
  return sum;
}

template <typename T>
double Mean(const T* a, int32_t count, bool skipInvalid) {
  if (Bad(a, count)) return 0;
  int32_t m = 0;
  const double sum = Sum(a, count, skipInvalid, &m);
  if (m == 0) return skipInvalid ? LongMath::NaN : 0.0;
  return sum / m;
}

template <typename T>
double Variance(const T* a, int32_t count, double& mean) {
  if (Bad(a, count) || count <= 1) return 0;
  double sum = 0, squares = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double v = static_cast<double>(a[i]);
    sum += v;
    squares += v * v;
  }
  mean = sum / count;
  return (squares - sum * sum / count) / (count - 1);
}

template <typename T>
double ScalarProduct(const T* a, const T* b, int32_t count) {
  if (Bad(a, count) || b == nullptr) return 0;
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
  return sum;
}

#if defined(__x86_64__)
// The least and the greatest lane of v (no lane NaN).
__attribute__((target("avx2"))) inline float LeastLane(__m256 v) {
  __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_min_ps(m, _mm_movehl_ps(m, m));
  return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(m, m, 1)));
}

__attribute__((target("avx2"))) inline float GreatestLane(__m256 v) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}

// The first index in from .. end - 1 (a multiple of 8 apart) whose value
// equals v, where one does.
__attribute__((target("avx2"))) inline int32_t FirstEqual(const float* a, int32_t from, int32_t end, float v) {
  const __m256 wanted = _mm256_set1_ps(v);
  for (int32_t i = from; i < end; i += 8) {
    const int hits = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(a + i), wanted, _CMP_EQ_OQ));
    if (hits != 0) return i + std::countr_zero(static_cast<unsigned>(hits));
  }
  return -1;
}

// FloatLimits' limits over a's first `whole` samples (a multiple of 16), in
// blocks of 1024 samples in 256-bit registers: the least and greatest
// counted value of each block, without their places, and only where a
// block's value beats the limit so far (strictly: an equal value of a later
// block does not replace it) is the block searched for the first sample
// equal to it. Values compare equal across the signs of zero as they do in
// the loop, so the first zero of either sign is found. lo, hi, loAt and
// hiAt as FloatLimits keeps them.
__attribute__((target("avx2"))) inline void FloatLimitsAvx2(const float* a, int32_t whole, bool zeroIsValue, float& lo,
                                                            float& hi, int32_t& loAt, int32_t& hiAt) {
  constexpr int32_t kBlock = 1024;
  const __m256 plus = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 minus = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  const __m256 sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
  for (int32_t from = 0; from < whole; from += kBlock) {
    const int32_t end = std::min(from + kBlock, whole);
    // Two registers per step, so that the chains of minima and maxima
    // overlap. A sample that does not count (infinite, NaN, or a zero that
    // is no value) stands in as +inf for the minimum and -inf for the
    // maximum.
    __m256 lo0 = plus, lo1 = plus, hi0 = minus, hi1 = minus;
    for (int32_t i = from; i < end; i += 16) {
      const __m256 v0 = _mm256_loadu_ps(a + i), v1 = _mm256_loadu_ps(a + i + 8);
      __m256 c0 = _mm256_cmp_ps(_mm256_andnot_ps(sign, v0), plus, _CMP_LT_OQ);
      __m256 c1 = _mm256_cmp_ps(_mm256_andnot_ps(sign, v1), plus, _CMP_LT_OQ);
      if (!zeroIsValue) {
        c0 = _mm256_and_ps(c0, _mm256_cmp_ps(v0, zero, _CMP_NEQ_OQ));
        c1 = _mm256_and_ps(c1, _mm256_cmp_ps(v1, zero, _CMP_NEQ_OQ));
      }
      lo0 = _mm256_min_ps(lo0, _mm256_blendv_ps(plus, v0, c0));
      lo1 = _mm256_min_ps(lo1, _mm256_blendv_ps(plus, v1, c1));
      hi0 = _mm256_max_ps(hi0, _mm256_blendv_ps(minus, v0, c0));
      hi1 = _mm256_max_ps(hi1, _mm256_blendv_ps(minus, v1, c1));
    }
    // A block without a counted sample gives +inf and -inf: neither beats.
    const float least = LeastLane(_mm256_min_ps(lo0, lo1)), greatest = GreatestLane(_mm256_max_ps(hi0, hi1));
    if (least < lo) {
      lo = least;
      loAt = FirstEqual(a, from, end, least);
    }
    if (greatest > hi) {
      hi = greatest;
      hiAt = FirstEqual(a, from, end, greatest);
    }
  }
}
#endif

// The limits of single-precision samples: the first occurrence of the
// smallest and of the largest counted value (a later equal value does not
// replace it; values compare as floats, so -0 and +0 are equal and the
// first zero counts), their values as stored there (a zero keeps its sign).
// Processors with 256-bit registers take the samples in blocks
// (FloatLimitsAvx2), the rest one by one. FALSE when no sample counts.
inline bool FloatLimits(const float* a, int32_t count, double& minimum, double& maximum, int32_t& minIndex,
                        int32_t& maxIndex, bool zeroIsValue) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float lo = kInf, hi = -kInf;
  int32_t loAt = -1, hiAt = -1;
  int32_t i = 0;
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) {
    i = count & ~15;
    FloatLimitsAvx2(a, i, zeroIsValue, lo, hi, loAt, hiAt);
  }
#endif
  for (; i < count; ++i) {
    const float v = a[i];
    if (!Finite(v) || (!zeroIsValue && v == 0)) continue;
    if (loAt < 0 || v < lo) {
      lo = v;
      loAt = i;
    }
    if (hiAt < 0 || v > hi) {
      hi = v;
      hiAt = i;
    }
  }
  if (loAt < 0) return false;
  minIndex = loAt;
  maxIndex = hiAt;
  minimum = a[minIndex];
  maximum = a[maxIndex];
  return true;
}

// V is the type of the reported limits (double for reals, int32_t for
// integers); non-finite reals never count.
template <typename T, typename V>
void Limits(const T* a, int32_t count, V& minimum, V& maximum, int32_t& minIndex, int32_t& maxIndex,
            bool zeroIsValue) {
  minIndex = 0;
  maxIndex = 0;
  if (Bad(a, count)) return;
  if constexpr (std::is_same_v<T, float> && std::is_same_v<V, double>) {
    if (FloatLimits(a, count, minimum, maximum, minIndex, maxIndex, zeroIsValue)) return;
    minIndex = maxIndex = 0;
    minimum = maximum = a[0];
    return;
  }
  minimum = maximum = static_cast<V>(a[0]);
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    const V v = static_cast<V>(a[i]);
    if constexpr (std::is_floating_point_v<V>) {
      if (!Finite(v)) continue;
    }
    if (!zeroIsValue && v == 0) continue;
    if (!found) {
      found = true;
      minimum = maximum = v;
      minIndex = maxIndex = i;
    } else if (v < minimum) {
      minimum = v;
      minIndex = i;
    } else if (v > maximum) {
      maximum = v;
      maxIndex = i;
    }
  }
}

// V is the type of the bounds and replacement values; elements are compared
// as V (double for reals, the element type for integers).
template <typename T, typename V>
void Clip(const T* src, T* dst, int32_t count, V low, V lowValue, int32_t& lowCount, V high, V highValue,
          int32_t& highCount) {
  if (Bad(src, count) || dst == nullptr) return;
  const T lv = static_cast<T>(lowValue), hv = static_cast<T>(highValue);
  if (low >= high) {
    std::fill(dst, dst + count, lv);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const V v = static_cast<V>(src[i]);
    if (v <= low) {
      dst[i] = lv;
      ++lowCount;
    } else if (v >= high) {
      dst[i] = hv;
      ++highCount;
    } else {
      dst[i] = src[i];
    }
  }
}

template <typename T>
int32_t Search(const T* a, int32_t count, double lower, double upper) {
  if (Bad(a, count)) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const double v = static_cast<double>(a[i]);
    if (lower <= v && v <= upper) return i;
  }
  return -1;
}

template <typename T>
void InsertSort(T* a, int32_t count) {
  if (Bad(a, count) || count <= 1) return;
  for (int32_t i = 1; i < count; ++i) {
    const T v = a[i];
    int32_t j = i;
    while (j > 0 && a[j - 1] > v) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

// Counts values 0 .. count - 1 into bins, value i into bin indexOf(i) (an
// integer, or a real with no fraction). Indices below 0 count in below, from
// binCount up in above; a NaN index (a NaN value, or a NaN offset) counts
// nowhere, so it can never index outside the bins. The bins array serves as
// the integer work area (an integer of the bin's width), so counts stay
// exact beyond the precision of a REAL.
template <typename B, typename IndexOf>
void CountIntoBins(int32_t count, IndexOf indexOf, B* bins, int32_t binCount, int32_t& below, int32_t& above) {
  using Counter = std::conditional_t<sizeof(B) == 4, int32_t, int64_t>;
  static_assert(sizeof(Counter) == sizeof(B));
  below = 0;
  above = 0;
  std::memset(bins, 0, static_cast<size_t>(binCount) * sizeof(B));
  for (int32_t i = 0; i < count; ++i) {
    const auto index = indexOf(i);
    if (index < 0) {
      ++below;
    } else if (index >= binCount) {
      ++above;
    } else if (index >= 0) {
      B* bin = &bins[static_cast<int32_t>(index)];
      Counter c;
      std::memcpy(&c, bin, sizeof c);
      ++c;
      std::memcpy(bin, &c, sizeof c);
    }
  }
  for (int32_t b = 0; b < binCount; ++b) {
    Counter c;
    std::memcpy(&c, &bins[b], sizeof c);
    bins[b] = static_cast<B>(c);
  }
}

// Bin index (value + offset) / width in double, truncated toward zero.
template <typename T, typename B>
void Histogram(const T* values, int32_t count, double offset, double width, B* bins, int32_t binCount,
               int32_t& below, int32_t& above) {
  if (Bad(values, count) || bins == nullptr || binCount <= 0 || !(width > 0)) return;
  CountIntoBins(
      count, [&](int32_t i) { return std::trunc((static_cast<double>(values[i]) + offset) / width); }, bins, binCount,
      below, above);
}

template <typename T>
void Correlate(const T* x, const T* y, T* r, int32_t n, bool circular) {
  if (Bad(x, n) || y == nullptr || r == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    if (circular) {
      for (int32_t j = 0; j < n; ++j) {
        const int32_t k = static_cast<int32_t>((static_cast<int64_t>(i) + j) % n);
        sum += static_cast<double>(x[j]) * static_cast<double>(y[k]);
      }
    } else {
      for (int32_t j = 0; j < n - i; ++j) sum += static_cast<double>(x[j]) * static_cast<double>(y[j + i]);
    }
    r[i] = Store<T>(sum);
  }
}

}  // namespace VectorKernels
