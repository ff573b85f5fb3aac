#include "numerics/FFTRealInput.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace FFTRealInput {

namespace {

// FFTW's planner is not reentrant: plans are made and destroyed one at a time.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

bool PowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

}  // namespace

Transform::Transform(int32_t n) {
  if (!PowerOfTwo(n)) return;
  const std::lock_guard<std::mutex> guard(PlannerLock());
  in_ = fftwf_alloc_real(static_cast<size_t>(n));
  auto* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
  if (in_ == nullptr || out == nullptr) {
    fftwf_free(in_);
    fftwf_free(out);
    in_ = nullptr;
    return;
  }
  // FFTW_ESTIMATE leaves the buffers alone while planning; the
  // real-to-complex transform preserves its input.
  fftwf_plan p = fftwf_plan_dft_r2c_1d(n, in_, out, FFTW_ESTIMATE);
  if (p == nullptr) {
    fftwf_free(in_);
    fftwf_free(out);
    in_ = nullptr;
    return;
  }
  out_ = reinterpret_cast<std::complex<float>*>(out);
  plan_ = p;
  n_ = n;
}

Transform::~Transform() {
  if (plan_ == nullptr) return;
  const std::lock_guard<std::mutex> guard(PlannerLock());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(in_);
  fftwf_free(out_);
}

const std::complex<float>* Transform::Run(const float* x) {
  if (plan_ == nullptr || x == nullptr) return nullptr;
  auto* out = reinterpret_cast<fftwf_complex*>(out_);
  const auto plan = static_cast<fftwf_plan>(plan_);
  // The plan may use vector loads that need its own buffer's alignment:
  // samples aligned alike are transformed where they lie, others copied.
  if (fftwf_alignment_of(const_cast<float*>(x)) == fftwf_alignment_of(in_)) {
    fftwf_execute_dft_r2c(plan, const_cast<float*>(x), out);
  } else {
    std::memcpy(in_, x, sizeof(float) * static_cast<size_t>(n_));
    fftwf_execute_dft_r2c(plan, in_, out);
  }
  return out_;
}

}  // namespace FFTRealInput
