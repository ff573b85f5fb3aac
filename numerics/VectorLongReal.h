// VectorLongReal: element-wise kernels on arrays of LONGREAL (64-bit floats:
// analysis results, fits). Same conventions as VectorReal.
#pragma once

#include <cstdint>

namespace VectorLongReal {

// Filling, copying and conversion.
void Set(double* a, int32_t count, double value);
void Copy(const double* src, double* dst, int32_t count);  // overlap-safe block move
void CopySkip(const double* src, double* dst, int32_t count, int32_t srcStep, int32_t dstStep);
void FromInt32(const int32_t* src, double* dst, int32_t count);
void ToInt32(const double* src, int32_t* dst, int32_t count);  // truncated, saturating (NaN gives 0)
// Scaling and element-wise arithmetic (result may be either input).
// destination := factor x source + offset (computed in LONGREAL).
void Scale(const double* src, double* dst, int32_t count, double factor, double offset);
void Offset(const double* src, double* dst, int32_t count, double offset);
void Negate(const double* src, double* dst, int32_t count);  // flips the sign bit (zeros and NaNs too)
// result := second + factor x first
void ScaleAndAdd(const double* first, const double* second, double* result, int32_t count, double factor);
void Add(const double* first, const double* second, double* result, int32_t count);
void Subtract(const double* first, const double* second, double* result, int32_t count);
void Multiply(const double* first, const double* second, double* result, int32_t count);
void Divide(const double* first, const double* second, double* result, int32_t count);
void Square(const double* src, double* dst, int32_t count);
void PowerOfThree(const double* src, double* dst, int32_t count);
void Inverse(const double* src, double* dst, int32_t count, double numerator);  // numerator / source
void ln(const double* src, double* dst, int32_t count);
void exp(const double* src, double* dst, int32_t count);
void sqrt(const double* src, double* dst, int32_t count);
// 0: all 1; 1: copy; -1: Inverse(1); otherwise the math library's pow.
void Power(const double* src, double* dst, int32_t count, double power);
// 0: all 1; 1: copy; 2: Square; 3: PowerOfThree; -1: Inverse(1); else Power.
void PowerInt(const double* src, double* dst, int32_t count, int32_t power);

// Accumulation and reduction of resolution.
void Accumulate(const int16_t* samples, const double* accumulator, double* result, int32_t count);  // acc + sample
// Output k := (factor / n) x (sum of group k) + offset. Does nothing unless
// n > 0, count >= n and count is a multiple of n; n = 1 is Scale.
void Compress(const double* src, double* dst, int32_t count, int32_t n, double factor, double offset);
void CompressAndAdd(const double* src, double* dst, int32_t count, int32_t n, double factor, double offset);

// Statistics, search, sorting, histograms.
double Sum(const double* a, int32_t count, bool skipInvalid);  // skipInvalid: only finite values
// Sum / number summed; none summed: LongMath::NaN with skipInvalid and count > 0, else 0.
double Mean(const double* a, int32_t count, bool skipInvalid);
double Variance(const double* a, int32_t count, double& mean);
double ScalarProduct(const double* first, const double* second, int32_t count);
// Non-finite elements never count; with zeroIsValue false neither do zeros.
void Limits(const double* a, int32_t count, double& minimum, double& maximum, int32_t& minIndex, int32_t& maxIndex,
            bool zeroIsValue);
void Clip(const double* src, double* dst, int32_t count, double low, double lowValue, int32_t& lowCount, double high,
          double highValue, int32_t& highCount);
int32_t Search(const double* a, int32_t count, double lower, double upper);  // first lower <= a[i] <= upper
void InsertSort(double* a, int32_t count);
// Bin index (value + offset) / width in LONGREAL, truncated toward zero.
void Histogram(const double* values, int32_t count, double offset, double width, double* bins, int32_t binCount,
               int32_t& below, int32_t& above);
// result[i] := sum_j first[j] x second[(i + j) mod n] (circular) or over
// j = 0 .. n-1-i of first[j] x second[j + i]. result must not overlap the inputs.
void Correlate(const double* first, const double* second, double* result, int32_t count, bool circular);

void ModuleInit();

}  // namespace VectorLongReal
