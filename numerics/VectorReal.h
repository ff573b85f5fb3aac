// VectorReal: element-wise kernels on arrays of REAL (32-bit floats: traces,
// stimulus templates, analysis data).
//
// Same conventions as VectorInt: null address or count <= 0 does nothing;
// elements first to last, so same-width in-place work is allowed. Operations
// with a LONGREAL factor, offset, numerator or power, the mathematical
// functions and the sums compute in 64 bits and round once to REAL on store;
// Add, Subtract, Multiply, Divide, Square, PowerOfThree and Accumulate
// compute in REAL.
#pragma once

#include <cstdint>

namespace VectorReal {

// Filling, copying and conversion.
void Set(float* a, int32_t count, double value);
void Copy(const float* src, float* dst, int32_t count);  // overlap-safe block move
void CopySkip(const float* src, float* dst, int32_t count, int32_t srcStep, int32_t dstStep);
void FromInt32(const int32_t* src, float* dst, int32_t count);
void ToInt32(const float* src, int32_t* dst, int32_t count);  // truncated, saturating (NaN gives 0)
// REAL to LONGREAL working from the last element to the first, so the
// destination may start at the source's address (in-place widening).
void ShortToLong(const float* src, double* dst, int32_t count);
// LONGREAL to REAL, first to last (in-place narrowing allowed).
void LongToShort(const double* src, float* dst, int32_t count);

// Scaling and element-wise arithmetic (result may be either input).
// destination := factor x source + offset (computed in LONGREAL).
void Scale(const float* src, float* dst, int32_t count, double factor, double offset);
void Offset(const float* src, float* dst, int32_t count, double offset);
void Negate(const float* src, float* dst, int32_t count);  // flips the sign bit (zeros and NaNs too)
// result := second + factor x first
void ScaleAndAdd(const float* first, const float* second, float* result, int32_t count, double factor);
void Add(const float* first, const float* second, float* result, int32_t count);
void Subtract(const float* first, const float* second, float* result, int32_t count);
void Multiply(const float* first, const float* second, float* result, int32_t count);
void Divide(const float* first, const float* second, float* result, int32_t count);
void Square(const float* src, float* dst, int32_t count);
void PowerOfThree(const float* src, float* dst, int32_t count);
void Inverse(const float* src, float* dst, int32_t count, double numerator);  // numerator / source
void ln(const float* src, float* dst, int32_t count);
void exp(const float* src, float* dst, int32_t count);
void sqrt(const float* src, float* dst, int32_t count);
// 0: all 1; 1: copy; -1: Inverse(1); otherwise the math library's pow.
void Power(const float* src, float* dst, int32_t count, double power);
// 0: all 1; 1: copy; 2: Square; 3: PowerOfThree; -1: Inverse(1); else Power.
void PowerInt(const float* src, float* dst, int32_t count, int32_t power);

// Accumulation and reduction of resolution.
void Accumulate(const int16_t* samples, const float* accumulator, float* result, int32_t count);  // acc + sample
// Output k := (factor / n) x (sum of group k) + offset. Does nothing unless
// n > 0, count >= n and count is a multiple of n; n = 1 is Scale.
void Compress(const float* src, float* dst, int32_t count, int32_t n, double factor, double offset);
void CompressAndAdd(const float* src, float* dst, int32_t count, int32_t n, double factor, double offset);

// Statistics, search, sorting, histograms.
double Sum(const float* a, int32_t count, bool skipInvalid);  // skipInvalid: only finite values
// Sum / number summed; none summed: LongMath::NaN with skipInvalid and count > 0, else 0.
double Mean(const float* a, int32_t count, bool skipInvalid);
double Variance(const float* a, int32_t count, double& mean);
double ScalarProduct(const float* first, const float* second, int32_t count);
// Non-finite elements never count; with zeroIsValue false neither do zeros.
void Limits(const float* a, int32_t count, double& minimum, double& maximum, int32_t& minIndex, int32_t& maxIndex,
            bool zeroIsValue);
void Clip(const float* src, float* dst, int32_t count, double low, double lowValue, int32_t& lowCount, double high,
          double highValue, int32_t& highCount);
int32_t Search(const float* a, int32_t count, double lower, double upper);  // first lower <= a[i] <= upper
void InsertSort(float* a, int32_t count);
// Bin index (value + offset) / width in LONGREAL, truncated toward zero.
void Histogram(const float* values, int32_t count, double offset, double width, float* bins, int32_t binCount,
               int32_t& below, int32_t& above);
// result[i] := sum_j first[j] x second[(i + j) mod n] (circular) or over
// j = 0 .. n-1-i of first[j] x second[j + i]. result must not overlap the inputs.
void Correlate(const float* first, const float* second, float* result, int32_t count, bool circular);

void ModuleInit();

}  // namespace VectorReal
