#include "numerics/VectorReal.h"

#include <cmath>
#include <cstring>

#include "base/Bytes.h"
#include "base/LongMath.h"
#include "numerics/VectorKernels.h"

namespace VectorReal {

namespace K = VectorKernels;

void Set(float* a, int32_t count, double value) { K::Set(a, count, value); }

void Copy(const float* src, float* dst, int32_t count) { K::Copy(src, dst, count); }

void CopySkip(const float* src, float* dst, int32_t count, int32_t srcStep, int32_t dstStep) {
  K::CopySkip(src, dst, count, srcStep, dstStep);
}

void FromInt32(const int32_t* src, float* dst, int32_t count) { K::FromInt32(src, dst, count); }

void ToInt32(const float* src, int32_t* dst, int32_t count) { K::ToInt32(src, dst, count); }

void Scale(const float* src, float* dst, int32_t count, double factor, double offset) {
  K::Scale(src, dst, count, factor, offset);
}

void Offset(const float* src, float* dst, int32_t count, double offset) { K::Offset(src, dst, count, offset); }

void Negate(const float* src, float* dst, int32_t count) { K::Negate(src, dst, count); }

void ScaleAndAdd(const float* first, const float* second, float* result, int32_t count, double factor) {
  K::ScaleAndAdd(first, second, result, count, factor);
}

void Add(const float* first, const float* second, float* result, int32_t count) { K::Add(first, second, result, count); }

void Subtract(const float* first, const float* second, float* result, int32_t count) {
  K::Subtract(first, second, result, count);
}

void Multiply(const float* first, const float* second, float* result, int32_t count) {
  K::Multiply(first, second, result, count);
}

void Divide(const float* first, const float* second, float* result, int32_t count) {
  K::Divide(first, second, result, count);
}

void Square(const float* src, float* dst, int32_t count) { K::Square(src, dst, count); }

void PowerOfThree(const float* src, float* dst, int32_t count) { K::PowerOfThree(src, dst, count); }

void Inverse(const float* src, float* dst, int32_t count, double numerator) { K::Inverse(src, dst, count, numerator); }

void ln(const float* src, float* dst, int32_t count) {
  K::Apply(src, dst, count, [](double x) { return std::log(x); });
}

void exp(const float* src, float* dst, int32_t count) {
  K::Apply(src, dst, count, [](double x) { return std::exp(x); });
}

void sqrt(const float* src, float* dst, int32_t count) {
  K::Apply(src, dst, count, [](double x) { return std::sqrt(x); });
}

void Power(const float* src, float* dst, int32_t count, double power) { K::Power(src, dst, count, power); }

void PowerInt(const float* src, float* dst, int32_t count, int32_t power) { K::PowerInt(src, dst, count, power); }

void Accumulate(const int16_t* samples, const float* accumulator, float* result, int32_t count) {
  K::Accumulate(samples, accumulator, result, count);
}

void Compress(const float* src, float* dst, int32_t count, int32_t n, double factor, double offset) {
  K::Compress(src, dst, count, n, factor, offset, false);
}

void CompressAndAdd(const float* src, float* dst, int32_t count, int32_t n, double factor, double offset) {
  K::Compress(src, dst, count, n, factor, offset, true);
}

double Sum(const float* a, int32_t count, bool skipInvalid) { return K::Sum(a, count, skipInvalid); }

double Mean(const float* a, int32_t count, bool skipInvalid) { return K::Mean(a, count, skipInvalid); }

double Variance(const float* a, int32_t count, double& mean) { return K::Variance(a, count, mean); }

double ScalarProduct(const float* first, const float* second, int32_t count) {
  return K::ScalarProduct(first, second, count);
}

void Limits(const float* a, int32_t count, double& minimum, double& maximum, int32_t& minIndex, int32_t& maxIndex,
            bool zeroIsValue) {
  K::Limits(a, count, minimum, maximum, minIndex, maxIndex, zeroIsValue);
}

void Clip(const float* src, float* dst, int32_t count, double low, double lowValue, int32_t& lowCount, double high,
          double highValue, int32_t& highCount) {
  K::Clip(src, dst, count, low, lowValue, lowCount, high, highValue, highCount);
}

int32_t Search(const float* a, int32_t count, double lower, double upper) { return K::Search(a, count, lower, upper); }

void InsertSort(float* a, int32_t count) { K::InsertSort(a, count); }

void Histogram(const float* values, int32_t count, double offset, double width, float* bins, int32_t binCount,
               int32_t& below, int32_t& above) {
  K::Histogram(values, count, offset, width, bins, binCount, below, above);
}

void Correlate(const float* first, const float* second, float* result, int32_t count, bool circular) {
  K::Correlate(first, second, result, count, circular);
}

// Widening works from the last element to the first so that the destination
// may start at the source's address; each element is read before the wider
// element that covers it is written. Byte copies keep the aliasing defined.
void ShortToLong(const float* src, double* dst, int32_t count) {
  if (K::Bad(src, count) || dst == nullptr) return;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  for (int64_t i = count - 1; i >= 0; --i) {
    float f;
    std::memcpy(&f, s + i * 4, 4);
    const double v = f;
    std::memcpy(d + i * 8, &v, 8);
  }
}

void LongToShort(const double* src, float* dst, int32_t count) {
  if (K::Bad(src, count) || dst == nullptr) return;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  for (int64_t i = 0; i < count; ++i) {
    double v;
    std::memcpy(&v, s + i * 8, 8);
    const float f = static_cast<float>(v);
    std::memcpy(d + i * 4, &f, 4);
  }
}


void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Bytes::ModuleInit();
  LongMath::ModuleInit();
}

}  // namespace VectorReal
