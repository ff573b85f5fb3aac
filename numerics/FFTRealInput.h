// FFTRealInput: forward transform of real samples (FFTW's real-to-complex
// transform in single precision), for spectra whose input has no imaginary
// part: half the work of the complex transform of FFTReal.
//
// X[k] = sum_m x[m] e^(-2 pi i k m / n) for k = 0 .. n/2, not scaled (the
// convention of FFTReal::Forward; bins above n/2 are the complex conjugates
// of those below).
//
// One object per transform length; the plan and the aligned buffers are made
// once, with the object. Not for use by two threads at once.
#pragma once

#include <complex>
#include <cstdint>

namespace FFTRealInput {

class Transform {
 public:
  // n: a power of two, at least 2; any other count gives an object whose
  // Run returns nil.
  explicit Transform(int32_t n);
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  int32_t Size() const { return n_; }
  // The n / 2 + 1 bins of x (n samples; x is not changed), valid until the
  // next Run or the object's end; nil for a null x or an unusable length.
  const std::complex<float>* Run(const float* x);

 private:
  int32_t n_ = 0;
  float* in_ = nullptr;
  std::complex<float>* out_ = nullptr;
  void* plan_ = nullptr;
};

}  // namespace FFTRealInput
