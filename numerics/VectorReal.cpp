#include "numerics/VectorReal.h"

#include <cmath>
#include <cstring>

#include "base/Bytes.h"
#include "base/LongMath.h"
#include "numerics/VectorKernels.h"

namespace VectorReal {

using Elem = float;
namespace K = VectorKernels;

#include "numerics/VectorRealCommon.inc"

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
