// FFTKernels: the transform bodies shared by FFTReal and FFTLongReal.
// Internal to the numerics library.
//
// Two transforms compute the same result:
//  - the textbook one (bit reversal, then radix-2 butterflies whose rotation
//    factors come from the sine recurrence), kept as the reference;
//  - the fast one used by Forward and Reverse: the same bit reversal and
//    decimation in time, but rotation factors from exact tables, the first
//    two stages fused, and the stages run depth first, so that every
//    sub-transform that fits the cache is finished before the next one is
//    touched. Its results agree with the reference to rounding (they are
//    slightly more accurate, as the tables do not accumulate error).
// The reverse transform is the forward transform of the swapped arrays:
// exchanging real and imaginary parts before and after conjugates the
// rotation, so Reverse(re, im) = Forward(im, re).
#pragma once

#include <cstddef>
#include <cstdint>

namespace FFTKernels {

bool IsPowerOfTwo(int32_t n);

void ReferenceFloat(int32_t n, float* re, float* im, int sign);
void ReferenceDouble(int32_t n, double* re, double* im, int sign);

void FastFloat(int32_t n, float* re, float* im);
void FastDouble(int32_t n, double* re, double* im);

}  // namespace FFTKernels
