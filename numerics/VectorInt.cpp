/*
 * Carries out arithmetic, conversion, compression, statistics and check sums on arrays of 16-bit
 * signed samples. Operations whose rules match those for reals are handed to VectorKernels; the
 * others loop here, because integer results must either wrap or clamp. Arithmetic is done in a
 * wider type (32-bit, 64-bit or double) and narrowed as the last step, by Low16 to wrap or Sat16
 * to clamp. Simple cases are passed on to cheaper operations: Scale can end in Offset or Negate,
 * and Offset in Copy. The only state held here is the flag in ModuleInit, which starts Bytes and
 * Checksum once.
 */
#include "numerics/VectorInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Bytes.h"
#include "base/Checksum.h"
#include "base/LongMath.h"
#include "numerics/VectorKernels.h"

namespace VectorInt {

namespace K = VectorKernels;

namespace {

// Tests one array and the shared count; functions with further arrays test those pointers for null
// separately.
bool Bad(const void* a, int32_t count) { return a == nullptr || count <= 0; }

// The low 16 bits of an integer, as a signed 16-bit value.
inline int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Truncation toward zero of a real, saturating at the 64-bit limits (NaN: 0),
// then the low 16 bits.
inline int16_t TruncLow16(double v) { return Low16(LongMath::ToInt64Sat(v)); }

// Rounding halves away from zero, saturating (NaN: 0).
inline int64_t Round64(double v) { return LongMath::ToInt64Sat(std::round(v)); }

// The narrowing cast is reached only for values strictly inside the limits, so it never loses
// bits.
inline int16_t Sat16(int64_t v) {
  if (v <= -32768) return -32768;
  if (v >= 32767) return 32767;
  return static_cast<int16_t>(v);
}

}  // namespace

void Set(int16_t* a, int32_t count, int16_t value) { K::Set(a, count, value); }

void SetSkip(int16_t* a, int32_t count, int32_t step, int16_t value) {
  if (Bad(a, count)) return;
  // The index k is 64-bit because count times step can exceed 32 bits; a negative step walks
  // downward from a.
  for (int64_t i = 0, k = 0; i < count; ++i, k += step) a[k] = value;
}

void Copy(const int16_t* src, int16_t* dst, int32_t count) { K::Copy(src, dst, count); }

void CopySkip(const int16_t* src, int16_t* dst, int32_t count, int32_t srcStep, int32_t dstStep) {
  K::CopySkip(src, dst, count, srcStep, dstStep);
}

void Float(const int16_t* src, float* dst, int32_t count) { K::Convert(src, dst, count); }

void LFloat(const int16_t* src, double* dst, int32_t count) { K::Convert(src, dst, count); }

void Round(const float* src, int16_t* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  // Rounding comes before the conversion, so 2.5 gives 3 and -2.5 gives -3. Widening a float to
  // double is exact and does not disturb the halves.
  for (int32_t i = 0; i < count; ++i) dst[i] = LongMath::ToInt16Sat(std::round(static_cast<double>(src[i])));
}

void LRound(const double* src, int16_t* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = LongMath::ToInt16Sat(std::round(src[i]));
}

void FloatAndScale(const int16_t* src, float* dst, int32_t count, double factor, int16_t offset) {
  if (Bad(src, count) || dst == nullptr) return;
  // Filling directly gives +0 throughout, where multiplying a negative sum by 0 would store -0.
  if (factor == 0) {
    std::fill(dst, dst + count, 0.0f);
    return;
  }
  const int32_t b = offset;
  const float lowValue = static_cast<float>(-32767.0 * factor);
  const float highValue = static_cast<float>(32767.0 * factor);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = src[i];
    // The raw sample is tested on the side the offset moves it away from, so a sample at its limit
    // stays marked. With offset 100, -32767 gives lowValue although the sum is -32667, and 32700
    // gives highValue because the sum is 32800. Sums that reach the last branch therefore lie
    // strictly between -32767 and 32767.
    const int32_t lowTest = b > 0 ? v : v + b;
    const int32_t highTest = b <= 0 ? v : v + b;
    if (lowTest <= -32767) {
      dst[i] = lowValue;
    } else if (highTest >= 32767) {
      dst[i] = highValue;
    } else {
      dst[i] = static_cast<float>(factor * static_cast<double>(v + b));
    }
  }
}

void ScaleAndRound(const float* src, int16_t* dst, int32_t count, double factor, double offset, bool clip) {
  if (Bad(src, count) || dst == nullptr) return;
  // The samples are not read here. In the general loop an infinite or NaN sample times 0 would be
  // NaN, and the offset would be lost.
  if (factor == 0) {
    const int16_t o = clip ? Sat16(Round64(offset)) : Low16(Round64(offset));
    std::fill(dst, dst + count, o);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Rounding happens once, after the offset is added. With factor 2, sample 20000 and offset 0,
    // r is 40000: clipping stores 32767, while the low 16 bits give 40000 - 65536 = -25536.
    const int64_t r = Round64(factor * static_cast<double>(src[i]) + offset);
    dst[i] = clip ? Sat16(r) : Low16(r);
  }
}

namespace {

// The general path of Scale for products that stay inside the 32-bit range:
// the same arithmetic (a 64-bit multiply, then the add, then truncation) in
// the widest vector unit the processor offers.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void ScaleInRange(
    const int16_t* src, int16_t* dst, int32_t count, double factor, double off) {
  for (int32_t i = 0; i < count; ++i) {
    // The conversion to 32 bits truncates toward zero and is defined only inside the 32-bit range,
    // so the caller must have checked the range. The second cast keeps the low 16 bits.
    dst[i] = static_cast<int16_t>(static_cast<int32_t>(factor * static_cast<double>(src[i]) + off));
  }
}

}  // namespace

void Scale(const int16_t* src, int16_t* dst, int32_t count, double factor, double offset, bool clip) {
  if (Bad(src, count) || dst == nullptr) return;
  // The branches for factor 0, 1 and -1 use this rounded offset; the clipping loop uses the offset
  // as given.
  const int64_t o = Round64(offset);
  if (factor == 0) {
    std::fill(dst, dst + count, Low16(o));
    return;
  }
  if (clip) {
    for (int32_t i = 0; i < count; ++i) {
      const double t = factor * static_cast<double>(src[i]) + offset;
      // The limits are compared in double, before any conversion. A NaN fails both comparisons and
      // is left to ToInt16Sat.
      dst[i] = t <= -32768.0 ? int16_t{-32768} : t >= 32767.0 ? int16_t{32767} : LongMath::ToInt16Sat(t);
    }
    return;
  }
  if (factor == 1) {
    // Sums wrap modulo 65536, so the offset may be reduced first: offset 65537 becomes 1, and
    // sample 5 gives 6 either way.
    Offset(src, dst, count, Low16(o), false);
    return;
  }
  if (factor == -1) {
    if (o == 0) {
      Negate(src, dst, count);
    } else {
      const int32_t o16 = Low16(o);
      for (int32_t i = 0; i < count; ++i) dst[i] = Low16(o16 - src[i]);
    }
    return;
  }
  // An offset that rounds to 0 is dropped entirely. With factor 0.9, sample 3 and offset 0.4 the
  // result is 2.7 truncated to 2, not 3.1 truncated to 3.
  const double off = o == 0 ? 0.0 : offset;
  // When every product fits a 32-bit integer, a plain conversion is defined
  // and the loop vectorises; otherwise go through the saturating conversion.
  if (std::isfinite(factor) && std::isfinite(off) && std::fabs(factor) * 32768.0 + std::fabs(off) < 2147483000.0) {
    // No sample exceeds 32768 in magnitude, so the test above bounds every result. With offset 0,
    // factors up to about 65535.98 take this path.
    ScaleInRange(src, dst, count, factor, off);
  } else {
    // Saturation comes before the low 16 bits are taken: a product of 1e20 becomes the largest
    // 64-bit integer, whose low 16 bits are -1.
    for (int32_t i = 0; i < count; ++i) dst[i] = TruncLow16(factor * static_cast<double>(src[i]) + off);
  }
}

void Offset(const int16_t* src, int16_t* dst, int32_t count, int16_t offset, bool clip) {
  if (Bad(src, count) || dst == nullptr) return;
  if (offset == 0) {
    Copy(src, dst, count);
    return;
  }
  if (clip) {
    // The 32-bit sum is exact, so Sat16 sees the true value: 30000 + 10000 stores 32767 here and
    // -25536 in the wrapping loop.
    for (int32_t i = 0; i < count; ++i) dst[i] = Sat16(int32_t{src[i]} + offset);
  } else {
    for (int32_t i = 0; i < count; ++i) dst[i] = Low16(int32_t{src[i]} + offset);
  }
}

void Negate(const int16_t* src, int16_t* dst, int32_t count) {
  if (Bad(src, count) || dst == nullptr) return;
  for (int32_t i = 0; i < count; ++i) dst[i] = Low16(-int32_t{src[i]});
}

void ScaleAndAdd(const int16_t* first, const int16_t* second, int16_t* result, int32_t count, double factor) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  if (factor == 0) {
    Copy(second, result, count);
  } else if (factor == 1) {
    Add(first, second, result, count);
  } else if (factor == -1) {
    // The arguments are swapped because the result is second minus first.
    Subtract(second, first, result, count);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      // Only the product is truncated, before the addition. With second -2, factor 0.5 and first
      // 3, 1.5 becomes 1 and the result is -1; truncating the whole sum, -0.5, would give 0.
      result[i] = Low16(int64_t{second[i]} + LongMath::ToInt64Sat(factor * static_cast<double>(first[i])));
    }
  }
}

void Add(const int16_t* first, const int16_t* second, int16_t* result, int32_t count) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  // Both inputs at i are read before result[i] is written, which is what lets result be either
  // input array.
  for (int32_t i = 0; i < count; ++i) result[i] = Low16(int32_t{first[i]} + second[i]);
}

void Subtract(const int16_t* first, const int16_t* second, int16_t* result, int32_t count) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) result[i] = Low16(int32_t{first[i]} - second[i]);
}

namespace {
// Logical shift of a 32-bit pattern: left for shift > 0, right for shift < 0.
inline uint32_t Shift32(uint32_t p, int32_t shift) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts are answered before
  // the shift.
  if (shift >= 32 || shift <= -32) return 0;
  return shift >= 0 ? p << shift : p >> -shift;
}
}  // namespace

void Multiply(const int16_t* first, const int16_t* second, int16_t* result, int32_t count, int32_t shift) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    // The product of two 16-bit values has a magnitude of at most 2^30 and fits. The unsigned type
    // makes a right shift fill with zeros: -1 times 1 shifted right by 20 gives 4095, not -1.
    const uint32_t p = static_cast<uint32_t>(int32_t{first[i]} * int32_t{second[i]});
    result[i] = Low16(Shift32(p, -shift));
  }
}

void Divide(const int16_t* first, const int16_t* second, int16_t* result, int32_t count, int32_t shift) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t d = second[i];
    if (d == 0) {
      result[i] = 32767;
      continue;
    }
    // The shifted pattern is read as signed again, then widened so that the division cannot
    // overflow. First -32768 shifted left by 16 is -2147483648; divided by -1 it gives 2147483648,
    // which only 64 bits hold, and the low 16 bits are 0.
    const int64_t a = static_cast<int32_t>(Shift32(static_cast<uint32_t>(int32_t{first[i]}), shift));
    result[i] = Low16(a / d);
  }
}

void Shift(const int16_t* src, int16_t* dst, int32_t count, int32_t shift) {
  if (Bad(src, count) || dst == nullptr) return;
  if (shift == 0) {
    Copy(src, dst, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Going through the unsigned 16-bit type keeps sign bits out of the upper half, so -16 shifted
    // right by 4 gives 4095.
    const uint32_t p = static_cast<uint16_t>(src[i]);
    dst[i] = shift >= 16 || shift <= -16 ? int16_t{0} : Low16(shift > 0 ? p << shift : p >> -shift);
  }
}

void And(const int16_t* first, const int16_t* second, int16_t* result, int32_t count) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) result[i] = static_cast<int16_t>(first[i] & second[i]);
}

void Or(const int16_t* first, const int16_t* second, int16_t* result, int32_t count) {
  if (Bad(first, count) || second == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) result[i] = static_cast<int16_t>(first[i] | second[i]);
}

void Mask(const int16_t* src, int16_t* dst, int32_t count, int16_t andMask, int16_t orMask, int16_t xorMask) {
  if (Bad(src, count) || dst == nullptr) return;
  // The order matters, since xorMask can flip bits that orMask has just set. Sample 0x1234 with
  // masks 0x00FF, 0x0100 and 0x0001 goes through 0x0034 and 0x0134 to 0x0135.
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<int16_t>(((src[i] & andMask) | orMask) ^ xorMask);
}

void AccumArray32(const int16_t* samples, const int32_t* accumulator, int32_t* result, int32_t count) {
  if (Bad(samples, count) || accumulator == nullptr || result == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    // Unsigned addition makes the wrap defined, and the sample is sign-extended first: -1 becomes
    // 0xFFFFFFFF, and adding it to 10 gives 9.
    result[i] = static_cast<int32_t>(static_cast<uint32_t>(accumulator[i]) + static_cast<uint32_t>(int32_t{samples[i]}));
  }
}

void DivArray32(const int32_t* accumulator, int16_t* dst, int32_t count, int32_t divisor) {
  if (Bad(accumulator, count) || dst == nullptr) return;
  if (divisor == 0) {
    std::fill(dst, dst + count, int16_t{32767});
  } else if (divisor >= 32768 || divisor <= -32768) {
    std::fill(dst, dst + count, int16_t{0});
  } else {
    // The 64-bit dividend covers -2147483648 / -1. Large quotients wrap: 1000000 / 10 = 100000 is
    // stored as -31072.
    for (int32_t i = 0; i < count; ++i) dst[i] = Low16(int64_t{accumulator[i]} / divisor);
  }
}

namespace {
void CompressImpl(const int16_t* src, float* dst, int32_t count, int32_t n, double factor, double offset, bool add) {
  if (Bad(src, count) || dst == nullptr || n <= 0 || count < n) return;
  const int32_t groups = count / n;
  // Dividing the factor by n makes the sum act as a mean. With n 4 and factor 2, samples 1, 2, 3
  // and 6 give 0.5 x 12 = 6 before the offset.
  const double f = factor / n;
  for (int32_t k = 0; k < groups; ++k) {
    int64_t sum = 0;
    const int16_t* g = src + static_cast<int64_t>(k) * n;
    for (int32_t j = 0; j < n; ++j) sum += g[j];
    const double v = f * static_cast<double>(sum) + offset;
    // With add set, dst must already hold values; the sum is formed in double and rounded to float
    // once.
    dst[k] = add ? static_cast<float>(static_cast<double>(dst[k]) + v) : static_cast<float>(v);
  }
}
}  // namespace

void Compress(const int16_t* src, float* dst, int32_t count, int32_t n, double factor, double offset) {
  CompressImpl(src, dst, count, n, factor, offset, false);
}

void CompressAndAdd(const int16_t* src, float* dst, int32_t count, int32_t n, double factor, double offset) {
  CompressImpl(src, dst, count, n, factor, offset, true);
}

void CompressInt(const int16_t* src, int16_t* dst, int32_t count, int32_t n) {
  if (Bad(src, count) || dst == nullptr || n <= 0 || count < n) return;
  if (n == 1) {
    Copy(src, dst, count);
    return;
  }
  const int32_t groups = count / n;
  for (int32_t k = 0; k < groups; ++k) {
    int64_t sum = 0;
    const int16_t* g = src + static_cast<int64_t>(k) * n;
    for (int32_t j = 0; j < n; ++j) sum += g[j];
    // A group mean lies within the 16-bit range, so Low16 loses nothing. Truncation is toward
    // zero: sum -7 with n 2 gives -3. Output k never lands beyond the start of the group just
    // read, so dst may be src.
    dst[k] = Low16(sum / n);
  }
}

// The sum of 16-bit samples is exact in a 64-bit integer; it equals the
// 32-bit partial sums accumulated in LONGREAL for every array that fits.
double Sum(const int16_t* a, int32_t count) {
  if (Bad(a, count)) return 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += a[i];
  // The sum's magnitude stays below 2^46, which a double holds exactly.
  return static_cast<double>(sum);
}

double Mean(const int16_t* a, int32_t count) {
  if (Bad(a, count)) return 0;
  return Sum(a, count) / count;
}

double Variance(const int16_t* a, int32_t count, double& mean) {
  if (Bad(a, count) || count <= 1) return 0;
  const double sum = Sum(a, count);
  double squares = 0;
  // Each square is at most 2^30 and fits 32 bits. Samples 1, 2 and 3 give squares 14 and sum 6,
  // hence (14 - 12) / 2 = 1.
  for (int32_t i = 0; i < count; ++i) squares += static_cast<double>(int32_t{a[i]} * int32_t{a[i]});
  mean = sum / count;
  return (squares - sum * sum / count) / (count - 1);
}

double ScalarProduct(const int16_t* first, const int16_t* second, int32_t count) {
  return K::ScalarProduct(first, second, count);
}

// For a null or empty array the indices become 0 and the limits keep their old values. If no
// element counts, as with all zeros and zeroIsValue false, both limits are a[0] and both indices
// 0.
void Limits(const int16_t* a, int32_t count, int32_t& minimum, int32_t& maximum, int32_t& minIndex,
            int32_t& maxIndex, bool zeroIsValue) {
  K::Limits(a, count, minimum, maximum, minIndex, maxIndex, zeroIsValue);
}

// The counters are increased, never reset, so the caller sets their starting values and can total
// them over several calls.
void Clip(const int16_t* src, int16_t* dst, int32_t count, int16_t low, int16_t lowValue, int32_t& lowCount,
          int16_t high, int16_t highValue, int32_t& highCount) {
  K::Clip(src, dst, count, low, lowValue, lowCount, high, highValue, highCount);
}

int32_t Search(const int16_t* a, int32_t count, int16_t key) {
  if (Bad(a, count)) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (a[i] == key) return i;
  }
  return -1;
}

// Sorted input takes one pass, but the work grows with the square of count for unordered input.
void InsertSort(int16_t* a, int32_t count) { K::InsertSort(a, count); }

// The bin index is computed in integers (exact, truncated toward zero), unlike
// the REAL kernels' LONGREAL index; only the counting is shared.
void Histogram(const int16_t* values, int32_t count, int32_t offset, int32_t width, float* bins, int32_t binCount,
               int32_t& below, int32_t& above) {
  // On these early returns the bins and both counters keep their old contents; otherwise
  // CountIntoBins clears them before counting.
  if (Bad(values, count) || bins == nullptr || binCount <= 0 || width <= 0) return;
  // The 64-bit sum keeps a large offset from overflowing. Truncation toward zero widens bin 0
  // downward: with offset 0 and width 10, values -9 to 9 fall in bin 0, -10 counts as below, and
  // 25 falls in bin 2.
  K::CountIntoBins(
      count, [values, offset, width](int32_t i) { return (int64_t{values[i]} + offset) / width; }, bins, binCount,
      below, above);
}

uint32_t Checksum8(const void* area, int32_t length) { return Checksum::Sum8(area, length); }

uint32_t Checksum16(const void* area, int32_t length) {
  if (area == nullptr || length <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(area);
  uint32_t sum = 0;
  const int32_t words = length / 2;
  for (int32_t i = 0; i < words; ++i) {
    uint16_t w;
    // Copying the bytes allows an area at an odd address, where reading through a 16-bit pointer
    // would be undefined.
    std::memcpy(&w, p + 2 * static_cast<int64_t>(i), 2);
    sum += w;
  }
  // The last byte of an odd length is added as a plain value from 0 to 255. Bytes 1, 2, 3 on a
  // little-endian machine give 513 + 3 = 516.
  if (length % 2 != 0) sum += p[length - 1];
  return sum;
}

uint32_t Checksum32(const void* area, int32_t length) { return Checksum::Sum32(area, length); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // The flag is set before the calls below, so a call that comes back here during them returns at
  // once.
  done = true;
  Bytes::ModuleInit();
  Checksum::ModuleInit();
}

}  // namespace VectorInt
