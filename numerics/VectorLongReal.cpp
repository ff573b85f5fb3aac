#include "numerics/VectorLongReal.h"

#include <cmath>

#include "base/Bytes.h"
#include "base/LongMath.h"
#include "numerics/VectorKernels.h"

namespace VectorLongReal {

namespace K = VectorKernels;

void Set(double* a, int32_t count, double value) { K::Set(a, count, value); }

void Copy(const double* src, double* dst, int32_t count) { K::Copy(src, dst, count); }

void CopySkip(const double* src, double* dst, int32_t count, int32_t srcStep, int32_t dstStep) {
  K::CopySkip(src, dst, count, srcStep, dstStep);
}

void FromInt32(const int32_t* src, double* dst, int32_t count) { K::FromInt32(src, dst, count); }

void ToInt32(const double* src, int32_t* dst, int32_t count) { K::ToInt32(src, dst, count); }

void Scale(const double* src, double* dst, int32_t count, double factor, double offset) {
  K::Scale(src, dst, count, factor, offset);
}

void Offset(const double* src, double* dst, int32_t count, double offset) { K::Offset(src, dst, count, offset); }

void Negate(const double* src, double* dst, int32_t count) { K::Negate(src, dst, count); }

void ScaleAndAdd(const double* first, const double* second, double* result, int32_t count, double factor) {
  K::ScaleAndAdd(first, second, result, count, factor);
}

void Add(const double* first, const double* second, double* result, int32_t count) { K::Add(first, second, result, count); }

void Subtract(const double* first, const double* second, double* result, int32_t count) {
  K::Subtract(first, second, result, count);
}

void Multiply(const double* first, const double* second, double* result, int32_t count) {
  K::Multiply(first, second, result, count);
}

void Divide(const double* first, const double* second, double* result, int32_t count) {
  K::Divide(first, second, result, count);
}

void Square(const double* src, double* dst, int32_t count) { K::Square(src, dst, count); }

void PowerOfThree(const double* src, double* dst, int32_t count) { K::PowerOfThree(src, dst, count); }

void Inverse(const double* src, double* dst, int32_t count, double numerator) { K::Inverse(src, dst, count, numerator); }

void ln(const double* src, double* dst, int32_t count) {
  K::Apply(src, dst, count, [](double x) { return std::log(x); });
}

void exp(const double* src, double* dst, int32_t count) {
  K::Apply(src, dst, count, [](double x) { return std::exp(x); });
}

void sqrt(const double* src, double* dst, int32_t count) {
  K::Apply(src, dst, count, [](double x) { return std::sqrt(x); });
}

void Power(const double* src, double* dst, int32_t count, double power) { K::Power(src, dst, count, power); }

void PowerInt(const double* src, double* dst, int32_t count, int32_t power) { K::PowerInt(src, dst, count, power); }

void Accumulate(const int16_t* samples, const double* accumulator, double* result, int32_t count) {
  K::Accumulate(samples, accumulator, result, count);
}

void Compress(const double* src, double* dst, int32_t count, int32_t n, double factor, double offset) {
  K::Compress(src, dst, count, n, factor, offset, false);
}

void CompressAndAdd(const double* src, double* dst, int32_t count, int32_t n, double factor, double offset) {
  K::Compress(src, dst, count, n, factor, offset, true);
}

double Sum(const double* a, int32_t count, bool skipInvalid) { return K::Sum(a, count, skipInvalid); }

double Mean(const double* a, int32_t count, bool skipInvalid) { return K::Mean(a, count, skipInvalid); }

double Variance(const double* a, int32_t count, double& mean) { return K::Variance(a, count, mean); }

double ScalarProduct(const double* first, const double* second, int32_t count) {
  return K::ScalarProduct(first, second, count);
}

void Limits(const double* a, int32_t count, double& minimum, double& maximum, int32_t& minIndex, int32_t& maxIndex,
            bool zeroIsValue) {
  K::Limits(a, count, minimum, maximum, minIndex, maxIndex, zeroIsValue);
}

void Clip(const double* src, double* dst, int32_t count, double low, double lowValue, int32_t& lowCount, double high,
          double highValue, int32_t& highCount) {
  K::Clip(src, dst, count, low, lowValue, lowCount, high, highValue, highCount);
}

int32_t Search(const double* a, int32_t count, double lower, double upper) { return K::Search(a, count, lower, upper); }

void InsertSort(double* a, int32_t count) { K::InsertSort(a, count); }

void Histogram(const double* values, int32_t count, double offset, double width, double* bins, int32_t binCount,
               int32_t& below, int32_t& above) {
  K::Histogram(values, count, offset, width, bins, binCount, below, above);
}

void Correlate(const double* first, const double* second, double* result, int32_t count, bool circular) {
  K::Correlate(first, second, result, count, circular);
}


void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Bytes::ModuleInit();
  LongMath::ModuleInit();
}

}  // namespace VectorLongReal
