#include "base/LongMath.h"

#include <cmath>
#include <limits>

namespace LongMath {

namespace {
constexpr uint64_t kExponentBits = 0x7FF0000000000000ULL;
constexpr uint64_t kMantissaBits = 0x000FFFFFFFFFFFFFULL;

// Truncates x toward zero into [lo, hi]; `loEdge` and `hiEdge` are the reals
// at and beyond which the limits apply (exclusive edges of the range after
// truncation). NaN gives 0.
template <typename T>
T Saturate(double x, double loEdge, double hiEdge) {
  if (std::isnan(x)) return 0;
  if (x >= hiEdge) return std::numeric_limits<T>::max();
  if (x <= loEdge) return std::numeric_limits<T>::min();
  return static_cast<T>(x);
}
}  // namespace

double power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  return std::pow(base, exponent);
}

double powerI(double base, int32_t exponent) {
  if (exponent == 0) return 1.0;
  if (IsNaN(base)) return NaN;
  if (base > 0.0) return std::pow(base, static_cast<double>(exponent));
  if (base == 0.0) return exponent > 0 ? 0.0 : Inf;
  double r = std::pow(-base, static_cast<double>(exponent));
  return IsEven(exponent) ? r : -r;
}

double DegToRad(double degrees) { return degrees * DegFactor; }
double RadToDeg(double radians) { return radians / DegFactor; }

bool IsValidNumber(double x) { return (std::bit_cast<uint64_t>(x) & kExponentBits) != kExponentBits; }

bool IsNaN(double x) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  return (b & kExponentBits) == kExponentBits && (b & kMantissaBits) != 0;
}

bool IsInf(double x) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  return (b & kExponentBits) == kExponentBits && (b & kMantissaBits) == 0;
}

bool IsEven(int32_t value) { return value % 2 == 0; }

// The edges: a value strictly inside (loEdge, hiEdge) truncates into range.
int16_t ToInt16Sat(double x) { return Saturate<int16_t>(x, -32769.0, 32768.0); }
int32_t ToInt32Sat(double x) { return Saturate<int32_t>(x, -2147483649.0, 2147483648.0); }
int64_t ToInt64Sat(double x) {
  // -2^63 is exact and in range; every double above it and below 2^63 truncates into range.
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}
uint16_t ToUInt16Sat(double x) { return Saturate<uint16_t>(x, -1.0, 65536.0); }
uint32_t ToUInt32Sat(double x) { return Saturate<uint32_t>(x, -1.0, 4294967296.0); }

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitModule();
}

}  // namespace LongMath
