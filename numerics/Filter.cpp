#include "numerics/Filter.h"

#include <algorithm>
#include <cmath>

#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/Strings.h"
#include "ui/windows/TermIO.h"

namespace Filter {

FilterRecord FilterParameters;

namespace {

constexpr double SigmaPerCutoff = 0.132505;  // sigma (samples) x cut-off of a Gaussian at -3 dB
constexpr double ClampedCutoff = 0.004216;

}  // namespace

int32_t SetGaussFilterParam(FilterRecord& f, double& cutoff, double delayFactor, bool useDelay) {
  // A rejected delay factor leaves the whole record as it was, so that a
  // kernel computed before stays usable exactly as it was.
  if (useDelay && !(delayFactor > 0)) {
    TermIO::WriteLine("GaussFilter: Illegal DelayFactor.");
    return 0;
  }
  f.UseDelay = useDelay;
  if (useDelay) {
    f.DelayFactor = delayFactor;
  } else {
    f.DelayPoints = 0;
  }
  // A cut-off of 0 or less (or NaN) asks for an infinitely wide kernel: it
  // takes the clamped kernel like any cut-off that is too narrow.
  double sigma = cutoff > 0 ? SigmaPerCutoff / cutoff : LongMath::Inf;
  double c = sigma * sigma;
  double* k = f.Coefficients;
  if (sigma < 0.62) {
    f.HalfWidth = 1;
    k[0] = c / 2;
    k[1] = 1 - c;
    k[2] = c / 2;
    f.UseDelay = false;
    f.DelayFactor = 0;
  } else {
    int64_t hw = LongMath::ToInt64Sat(3.5 * sigma);
    if (hw > MaxHalfWidth) {
      Strings::Text<80> line;
      Strings::Assign(line, "Filter: Too many coefficients: ");
      Decode::Cardinal(static_cast<uint32_t>(std::min<int64_t>(hw, 0xFFFFFFFF)), line, 6);
      TermIO::WriteLine(line);
      hw = MaxHalfWidth;
      cutoff = ClampedCutoff;
      sigma = SigmaPerCutoff / cutoff;
      c = sigma * sigma;
    }
    const int32_t h = static_cast<int32_t>(hw);
    f.HalfWidth = h;
    k[h] = 1;
    double sides = 0;
    for (int32_t i = 1; i <= h; ++i) {
      const double v = std::exp(-(0.5 / c) * i * i);
      k[h + i] = v;
      k[h - i] = v;
      sides += v;
    }
    const double norm = 1 + 2 * sides;
    for (int32_t i = 0; i <= 2 * h; ++i) k[i] /= norm;
    if (f.UseDelay) {
      f.DelayPoints = LongMath::ToInt32Sat(1 / (f.DelayFactor * cutoff));
      const int32_t kk = h - f.DelayPoints;
      if (kk > 0) {
        for (int32_t i = 0; i < kk; ++i) k[i] = 0;
        if (kk == 1) {
          k[1] *= 0.5;
        } else {
          for (int32_t i = 0; i < kk; ++i) k[kk + i] *= 0.5 - 0.5 * std::cos(3.14159 * i / (kk - 1));
        }
      }
      double sum = 0;
      for (int32_t i = 0; i <= 2 * h; ++i) sum += k[i];
      for (int32_t i = 0; i <= 2 * h; ++i) k[i] /= sum;
    }
  }
  if (!f.UseDelay) f.DelayPoints = f.HalfWidth;
  return f.HalfWidth;
}

namespace {

// The middle stretch, where every index lies inside the array. Outputs are
// computed in blocks with the kernel loop outside, so that the additions for
// one output happen in exactly the order of the formula (centre, preceding
// samples j = 1..h, following samples j = 1..D) while the block's outputs
// are computed side by side in the vector unit.
template <typename T>
__attribute__((always_inline)) inline void MiddleBody(const double* C, int32_t h, int32_t D, const T* x, T* y,
                                                      int32_t begin, int32_t end) {
  constexpr int32_t Block = 512;
  double acc[Block];
  for (int32_t b = begin; b < end; b += Block) {
    const int32_t n = std::min(Block, end - b);
    const T* xb = x + b;
    for (int32_t k = 0; k < n; ++k) acc[k] = C[h] * static_cast<double>(xb[k]);
    for (int32_t j = 1; j <= h; ++j) {
      const double c = C[h + j];
      const T* xs = xb - j;
      for (int32_t k = 0; k < n; ++k) acc[k] += c * static_cast<double>(xs[k]);
    }
    for (int32_t j = 1; j <= D; ++j) {
      const double c = C[h - j];
      const T* xs = xb + j;
      for (int32_t k = 0; k < n; ++k) acc[k] += c * static_cast<double>(xs[k]);
    }
    for (int32_t k = 0; k < n; ++k) y[b + k] = static_cast<T>(acc[k]);
  }
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void Middle(
    const double* C, int32_t h, int32_t D, const float* x, float* y, int32_t begin, int32_t end) {
  MiddleBody(C, h, D, x, y, begin, end);
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void Middle(
    const double* C, int32_t h, int32_t D, const double* x, double* y, int32_t begin, int32_t end) {
  MiddleBody(C, h, D, x, y, begin, end);
}

template <typename T>
bool Run(const FilterRecord& f, const T* x, T* y, int32_t count) {
  const int32_t h = f.HalfWidth;
  if (x == nullptr || y == nullptr || count <= 0 || count < h) {
    TermIO::WriteLine("GaussFilter: More Filter Coefficients than Data Points.");
    return false;
  }
  const double* C = f.Coefficients;
  const int32_t D = std::clamp(f.DelayPoints, 0, h);  // following samples reached: never beyond h
  const int32_t delay = std::max(f.DelayPoints, 0);
  const int32_t L = count - 1;
  const int32_t e = std::min(h, L);

  // Start stretch: samples before the first are the first (or, for chunked
  // data, the samples in front of the array); samples after the last are the last.
  for (int32_t i = 0; i <= e; ++i) {
    double s = C[h] * x[i];
    for (int32_t j = 1; j <= e; ++j) {
      const int32_t p = i - j;
      s += C[h + j] * ((p >= 0 || f.DataBeforeStart) ? x[p] : x[0]);
    }
    for (int32_t j = 1; j <= std::min(e, D); ++j) {
      const int32_t q = i + j;
      s += C[h - j] * (q <= L ? x[q] : x[L]);
    }
    y[i] = static_cast<T>(s);
  }
  int32_t i = e + 1;
  if (i < L - h) {
    Middle(C, h, D, x, y, i, L - h);
    i = L - h;
  }
  if (!f.OpenEnd) {
    for (; i <= L; ++i) {
      double s = C[h] * x[i];
      for (int32_t j = 1; j <= h; ++j) {
        const int32_t p = i - j;
        s += C[h + j] * ((p >= 0 || f.DataBeforeStart) ? x[p] : x[0]);
      }
      for (int32_t j = 1; j <= D; ++j) {
        const int32_t q = i + j;
        double v;
        if (q <= L) {
          v = x[q];
        } else if (f.MirrorAtEnd) {
          v = x[std::max(2 * L - q, 0)];
        } else {
          v = x[L];
        }
        s += C[h - j] * v;
      }
      y[i] = static_cast<T>(s);
    }
  }
  if (f.UseDelay && delay > 0) {
    // Delay the output by DelayPoints; the first outputs repeat the first one.
    // Bounded by the array, however short it is and however long the delay.
    const T first = y[0];
    for (int32_t k = L; k >= delay; --k) y[k] = y[k - delay];
    for (int32_t k = 0; k < std::min(delay, count); ++k) y[k] = first;
  }
  return true;
}

}  // namespace

bool RealParam(const FilterRecord& f, const float* src, float* dst, int32_t count) {
  return Run(f, src, dst, count);
}

bool LongrealParam(const FilterRecord& f, const double* src, double* dst, int32_t count) {
  return Run(f, src, dst, count);
}

int32_t SetGaussFilter(double& cutoff, double delayFactor, bool useDelay) {
  return SetGaussFilterParam(FilterParameters, cutoff, delayFactor, useDelay);
}

bool Real(const float* src, float* dst, int32_t count) { return RealParam(FilterParameters, src, dst, count); }

bool Longreal(const double* src, double* dst, int32_t count) {
  return LongrealParam(FilterParameters, src, dst, count);
}

void InitModule() {
  FilterParameters.DataBeforeStart = false;
  FilterParameters.MirrorAtEnd = false;
  FilterParameters.OpenEnd = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  LongMath::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace Filter
