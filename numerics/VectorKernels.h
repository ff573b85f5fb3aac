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

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The limits of single-precision samples in one pass without a branch per
// sample: four lanes each keep their smallest and largest counted value and
// the first index holding it (a later equal value does not replace it), then
// the lanes are joined, an equal value taking the lane's smaller index. The
// result is that of the loop in Limits below: the first occurrence of each
// limit, its value as stored there (a zero keeps its sign). FALSE when no
// sample counts.
inline bool FloatLimits(const float* a, int32_t count, double& minimum, double& maximum, int32_t& minIndex,
                        int32_t& maxIndex, bool zeroIsValue) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float lo = kInf, hi = -kInf;
  int32_t loAt = -1, hiAt = -1;
  int32_t i = 0;
#if defined(__SSE2__)
  if (count >= 4) {
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128 plus = _mm_set1_ps(kInf), minus = _mm_set1_ps(-kInf), zero = _mm_setzero_ps();
    __m128 vlo = plus, vhi = minus;
    __m128i ilo = _mm_set1_epi32(-1), ihi = _mm_set1_epi32(-1);
    __m128i index = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i four = _mm_set1_epi32(4);
    for (; i + 4 <= count; i += 4) {
      const __m128 v = _mm_loadu_ps(a + i);
      // Not counted: exponent bits all 1 (infinite, NaN), and zeros unless
      // they are values.
      __m128 skip = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent));
      if (!zeroIsValue) skip = _mm_or_ps(skip, _mm_cmpeq_ps(v, zero));
      const __m128 below = _mm_andnot_ps(skip, _mm_cmplt_ps(v, vlo));
      const __m128 above = _mm_andnot_ps(skip, _mm_cmpgt_ps(v, vhi));
      vlo = _mm_or_ps(_mm_and_ps(below, v), _mm_andnot_ps(below, vlo));
      vhi = _mm_or_ps(_mm_and_ps(above, v), _mm_andnot_ps(above, vhi));
      const __m128i b = _mm_castps_si128(below), u = _mm_castps_si128(above);
      ilo = _mm_or_si128(_mm_and_si128(b, index), _mm_andnot_si128(b, ilo));
      ihi = _mm_or_si128(_mm_and_si128(u, index), _mm_andnot_si128(u, ihi));
      index = _mm_add_epi32(index, four);
    }
    alignas(16) float l[4], h[4];
    alignas(16) int32_t li[4], hi4[4];
    _mm_store_ps(l, vlo);
    _mm_store_ps(h, vhi);
    _mm_store_si128(reinterpret_cast<__m128i*>(li), ilo);
    _mm_store_si128(reinterpret_cast<__m128i*>(hi4), ihi);
    for (int32_t k = 0; k < 4; ++k) {
      if (li[k] >= 0 && (loAt < 0 || l[k] < lo || (l[k] == lo && li[k] < loAt))) {
        lo = l[k];
        loAt = li[k];
      }
      if (hi4[k] >= 0 && (hiAt < 0 || h[k] > hi || (h[k] == hi && hi4[k] < hiAt))) {
        hi = h[k];
        hiAt = hi4[k];
      }
    }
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
