/*
 * Compiles the kernel source shared with VectorReal for 64-bit elements, by defining Elem as
 * double and K before including it.
 */
#include "numerics/VectorLongReal.h"

#include <cmath>

#include "base/Bytes.h"
#include "base/LongMath.h"
#include "numerics/VectorKernels.h"

namespace VectorLongReal {

using Elem = double;
namespace K = VectorKernels;

#include "numerics/VectorRealCommon.inc"

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Bytes::ModuleInit();
  LongMath::ModuleInit();
}

}  // namespace VectorLongReal
