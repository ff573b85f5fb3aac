// VectorInt: element-wise kernels on arrays of 16-bit signed integers (raw
// samples of the acquisition boards), plus the program's three check sums.
//
// Arrays are passed as the address of the first element and a count. Every
// kernel does nothing for a null address or a count of 0 or less (functions
// then return 0, searches -1). Elements are processed first to last, so an
// operation whose destination has the source's element width may work in
// place. Integer results keep their low 16 bits unless the operation offers
// clipping. Rounding is to nearest with halves away from zero; truncation is
// toward zero. Conversions of reals to integers saturate (NaN gives 0) before
// the low 16 bits are taken, so no input makes a conversion undefined.
#pragma once

#include <cstdint>

namespace VectorInt {

// Filling, copying and conversion.
void Set(int16_t* a, int32_t count, int16_t value);
void SetSkip(int16_t* a, int32_t count, int32_t step, int16_t value);
void Copy(const int16_t* src, int16_t* dst, int32_t count);  // overlap-safe block move
// count elements; source read every srcStep elements, destination written
// every dstStep elements (de-interleaving / interleaving sample blocks).
void CopySkip(const int16_t* src, int16_t* dst, int32_t count, int32_t srcStep, int32_t dstStep);
void Float(const int16_t* src, float* dst, int32_t count);
void LFloat(const int16_t* src, double* dst, int32_t count);
// Rounded, halves away from zero. Out-of-range values saturate to the 16-bit
// limits (callers keep values inside -32768..32767).
void Round(const float* src, int16_t* dst, int32_t count);
void LRound(const double* src, int16_t* dst, int32_t count);
// Raw samples to physical values with overload marking: factor 0 gives 0;
// v <= -32767 (offset > 0) or v + offset <= -32767 (offset <= 0) gives
// -32767 x factor; v >= 32767 (offset <= 0) or v + offset >= 32767
// (offset > 0) gives 32767 x factor; else factor x (v + offset).
void FloatAndScale(const int16_t* src, float* dst, int32_t count, double factor, int16_t offset);
// factor x value + offset rounded; with clip the result saturates at
// -32768 / 32767. Factor 0 stores the rounded offset.
void ScaleAndRound(const float* src, int16_t* dst, int32_t count, double factor, double offset, bool clip);

// Scaling and element-wise arithmetic. Two-array operations may write the
// result over either input.
// destination := factor x source + offset (see the .cpp for the fast paths,
// which use the rounded offset); with clip the value saturates at the 16-bit
// limits, otherwise it is truncated and its low 16 bits are stored.
void Scale(const int16_t* src, int16_t* dst, int32_t count, double factor, double offset, bool clip);
// With clip, sums <= -32768 give -32768 and >= 32767 give 32767; without clip
// the low 16 bits are kept.
void Offset(const int16_t* src, int16_t* dst, int32_t count, int16_t offset, bool clip);
void Negate(const int16_t* src, int16_t* dst, int32_t count);  // low 16 bits (-(-32768) = -32768)
// result := second + trunc(factor x first), low 16 bits.
void ScaleAndAdd(const int16_t* first, const int16_t* second, int16_t* result, int32_t count, double factor);
void Add(const int16_t* first, const int16_t* second, int16_t* result, int32_t count);
void Subtract(const int16_t* first, const int16_t* second, int16_t* result, int32_t count);
// 32-bit product shifted right by `shift` bits (negative: left), as a logical
// shift of the 32-bit pattern; low 16 bits stored. Shifts of 32 or more give 0.
void Multiply(const int16_t* first, const int16_t* second, int16_t* result, int32_t count, int32_t shift);
// (first shifted left by `shift` bits as a 32-bit pattern; negative: right,
// logically) divided by second with truncation, low 16 bits stored.
// A divisor element of 0 stores 32767 (the overload value, as DivArray32
// does for a zero divisor) instead of trapping.
void Divide(const int16_t* first, const int16_t* second, int16_t* result, int32_t count, int32_t shift);
// Logical shift of each 16-bit pattern: left for shift > 0, right with zero
// fill for shift < 0; 0 copies; 16 or more bits either way give 0.
void Shift(const int16_t* src, int16_t* dst, int32_t count, int32_t shift);
void And(const int16_t* first, const int16_t* second, int16_t* result, int32_t count);
void Or(const int16_t* first, const int16_t* second, int16_t* result, int32_t count);
// destination := ((source and andMask) or orMask) xor xorMask
void Mask(const int16_t* src, int16_t* dst, int32_t count, int16_t andMask, int16_t orMask, int16_t xorMask);

// Accumulation and reduction of resolution.
// result := accumulator + sample (32-bit, wrapping), for sweep averaging.
void AccumArray32(const int16_t* samples, const int32_t* accumulator, int32_t* result, int32_t count);
// destination := accumulator / divisor (truncated, low 16 bits); divisor 0
// fills 32767, a divisor of magnitude 32768 or more fills 0.
void DivArray32(const int32_t* accumulator, int16_t* dst, int32_t count, int32_t divisor);
// Output k := (factor / n) x (sum of source k*n .. k*n+n-1) + offset; count
// div n outputs, a last incomplete group is ignored. Needs n > 0, count >= n.
void Compress(const int16_t* src, float* dst, int32_t count, int32_t n, double factor, double offset);
void CompressAndAdd(const int16_t* src, float* dst, int32_t count, int32_t n, double factor, double offset);
// Each group of n := group sum / n (truncated); n = 1 copies.
void CompressInt(const int16_t* src, int16_t* dst, int32_t count, int32_t n);

// Statistics, search, sorting, histograms.
double Sum(const int16_t* a, int32_t count);
double Mean(const int16_t* a, int32_t count);
// (sum of squares - sum^2 / count) / (count - 1); mean := sum / count.
// Count <= 1: 0, mean untouched.
double Variance(const int16_t* a, int32_t count, double& mean);
double ScalarProduct(const int16_t* first, const int16_t* second, int32_t count);
// Minimum, maximum and their first indices; with zeroIsValue false, elements
// equal to 0 do not count. Indices are set to 0 at once.
void Limits(const int16_t* a, int32_t count, int32_t& minimum, int32_t& maximum, int32_t& minIndex,
            int32_t& maxIndex, bool zeroIsValue);
// low >= high: all := lowValue, counters untouched. Else elements <= low give
// lowValue (lowCount + 1), >= high give highValue (highCount + 1).
void Clip(const int16_t* src, int16_t* dst, int32_t count, int16_t low, int16_t lowValue, int32_t& lowCount,
          int16_t high, int16_t highValue, int32_t& highCount);
int32_t Search(const int16_t* a, int32_t count, int16_t key);
void InsertSort(int16_t* a, int32_t count);  // ascending, stable
// Bin index (value + offset) / width in 32-bit integers, truncated toward zero.
void Histogram(const int16_t* values, int32_t count, int32_t offset, int32_t width, float* bins, int32_t binCount,
               int32_t& below, int32_t& above);

// Check sums over any memory; length in bytes; 0 for length <= 0.
uint32_t Checksum8(const void* area, int32_t length);   // sum of unsigned bytes
uint32_t Checksum16(const void* area, int32_t length);  // unsigned native 16-bit words (+ odd last byte)
uint32_t Checksum32(const void* area, int32_t length);  // native 32-bit words mod 2^32 (+ rest)

void ModuleInit();

}  // namespace VectorInt
