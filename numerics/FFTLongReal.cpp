#include "numerics/FFTLongReal.h"

#include "base/LongMath.h"
#include "numerics/FFTKernels.h"

namespace FFTLongReal {

void Forward(int32_t n, double* re, double* im) { FFTKernels::FastDouble(n, re, im); }

// Exchanging the real and imaginary arrays conjugates input and output, which
// turns the forward transform into the reverse one.
void Reverse(int32_t n, double* re, double* im) { FFTKernels::FastDouble(n, im, re); }

void ForwardReference(int32_t n, double* re, double* im) { FFTKernels::ReferenceDouble(n, re, im, -1); }
void ReverseReference(int32_t n, double* re, double* im) { FFTKernels::ReferenceDouble(n, re, im, 1); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  LongMath::ModuleInit();
}

}  // namespace FFTLongReal
