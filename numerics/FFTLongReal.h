// FFTLongReal: in-place complex fast Fourier transform of n = 2^k points held in
// separate real and imaginary LONGREAL arrays.
//
// Forward: X[k] = sum_m x[m] e^(-2 pi i k m / n), not scaled, natural order
// (index k is frequency k / n of the sample rate; above n / 2 negative).
// Reverse: the same with exponent sign +1, not divided by n.
// n must be a power of 2; other counts (and n < 2, null arrays) leave the data
// unchanged.
#pragma once

#include <cstdint>

namespace FFTLongReal {

void Forward(int32_t n, double* re, double* im);
void Reverse(int32_t n, double* re, double* im);

// The textbook radix-2 transform with the rotation recurrence; kept as the
// reference the fast transform is checked against.
void ForwardReference(int32_t n, double* re, double* im);
void ReverseReference(int32_t n, double* re, double* im);

void ModuleInit();

}  // namespace FFTLongReal
