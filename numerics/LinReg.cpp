/*
 * Fits straight lines in one pass: each entry point feeds its points into running sums, and
 * Results solves for the line from those sums alone. The entry points differ in how they bound n,
 * where x comes from, and whether y or ln |y| is fitted. n is written back as the range examined,
 * which can exceed the number of points used when invalid values are skipped.
 */
#include "numerics/LinReg.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/LongMath.h"
#include "numerics/VectorKernels.h"

namespace LinReg {

namespace {

// Points arrive as doubles, so 16-bit data are widened before they are multiplied. m counts only
// the points added, which keeps skipped values out of the averages.
struct Sums {
  double x = 0, y = 0, xx = 0, yy = 0, xy = 0;
  int32_t m = 0;
  void Add(double px, double py) {
    x += px;
    y += py;
    xx += px * px;
    yy += py * py;
    xy += px * py;
    ++m;
  }
};

void Results(const Sums& s, double& slope, double& intercept, double& slopeError, double& interceptError,
             double& rSquared) {
  if (s.m < 2) {
    slope = intercept = slopeError = interceptError = rSquared = 0;
    return;
  }
  // Example: (0,1), (1,3), (2,5) give sums x = 3, y = 9, xx = 5, yy = 35, xy = 13. Then P = 12, Q
  // = 6 and R = 24, so the slope is 2, the intercept (9 - 6) / 3 = 1, V = 0 and r squared 144 /
  // 144 = 1.
  const double m = s.m;
  const double P = m * s.xy - s.x * s.y;
  const double Q = m * s.xx - s.x * s.x;
  const double R = m * s.yy - s.y * s.y;
  slope = P / Q;
  intercept = (s.y - slope * s.x) / m;
  // Two parameters are fitted, which leaves m - 2 degrees of freedom. With exactly two points the
  // divisor is 0 and V is not finite.
  const double V = (R - slope * slope * Q) / (Q * (m - 2));
  // Rounding can push V slightly below 0 for a near-perfect fit; that counts as no error. A NaN
  // fails the comparison and passes through to the result.
  slopeError = V < 0 ? 0 : std::sqrt(V);
  const double W = V * s.xx / m;
  interceptError = W < 0 ? 0 : std::sqrt(W);
  rSquared = P * P / (Q * R);
}

// The range rule of the x/y forms; false when nothing is to be summed.
bool Range(int32_t start, int32_t& n, int32_t last) {
  // Fewer than three readable points empty the range, although Results itself accepts two.
  if (last < start + 2) {
    n = 0;
  } else if (n > 1 && static_cast<int64_t>(start) + n - 1 > last) {
    // Example: start = 10, n = 8, last = 14 would read up to 17, so n becomes 5. The 64-bit sum in
    // the test keeps a large n from overflowing.
    n = last - start + 1;
  }
  return n > 1;
}

// The sign of y is dropped. Zero gives minus infinity and is rejected, as are NaN and infinite
// values.
inline bool ValidLog(float y, double& l) {
  l = std::log(std::fabs(static_cast<double>(y)));
  return VectorKernels::Finite(l);
}

// Points (x[i], y[i]) over the range rule; no point is skipped.
template <typename T>
void FitXY(const T* x, const T* y, int32_t start, int32_t& n, int32_t last, double& slope, double& intercept,
           double& slopeError, double& interceptError, double& rSquared) {
  Sums s;
  // An empty range still reaches Results, which then sets all five outputs to zero.
  if (Range(start, n, last)) {
    for (int32_t i = start; i < start + n; ++i) s.Add(x[i], y[i]);
  }
  Results(s, slope, intercept, slopeError, interceptError, rSquared);
}

// Points (i, y[i]), i = 0 .. n - 1 with n := min(n, length); invalid reals
// are skipped (integers are always valid).
template <typename T>
void FitY(const T* y, int32_t& n, int32_t length, double& slope, double& intercept, double& slopeError,
          double& interceptError, double& rSquared) {
  n = std::min(n, length);
  Sums s;
  if (y != nullptr && n > 1) {
    for (int32_t i = 0; i < n; ++i) {
      if constexpr (std::is_floating_point_v<T>) {
        if (!VectorKernels::Finite(y[i])) continue;
      }
      // x is the index itself, so a skipped value leaves a gap and does not shift later points.
      s.Add(i, y[i]);
    }
  }
  Results(s, slope, intercept, slopeError, interceptError, rSquared);
}

}  // namespace

void RealXY(const float* x, const float* y, int32_t start, int32_t& n, int32_t last, double& slope,
            double& intercept, double& slopeError, double& interceptError, double& rSquared) {
  // Here the outputs and n keep their old values, unlike a range that is too short, which zeroes
  // the outputs.
  if (start < 0 || x == nullptr || y == nullptr) return;
  FitXY(x, y, start, n, last, slope, intercept, slopeError, interceptError, rSquared);
}

void IntXY(const int16_t* x, const int16_t* y, int32_t start, int32_t& n, int32_t last, double& slope,
           double& intercept, double& slopeError, double& interceptError, double& rSquared) {
  if (start < 1 || x == nullptr || y == nullptr) return;
  FitXY(x, y, start, n, last, slope, intercept, slopeError, interceptError, rSquared);
}

void RealY(const float* y, int32_t& n, int32_t length, double& slope, double& intercept, double& slopeError,
           double& interceptError, double& rSquared) {
  FitY(y, n, length, slope, intercept, slopeError, interceptError, rSquared);
}

void IntY(const int16_t* y, int32_t& n, int32_t length, double& slope, double& intercept, double& slopeError,
          double& interceptError, double& rSquared) {
  FitY(y, n, length, slope, intercept, slopeError, interceptError, rSquared);
}

void RealLnY(const float* y, int32_t& n, int32_t length, double firstX, double& slope, double& intercept,
             double& slopeError, double& interceptError, double& rSquared) {
  n = std::min(n, length);
  Sums s;
  if (y != nullptr && n > 1) {
    for (int32_t i = 0; i < n; ++i) {
      double l;
      if (ValidLog(y[i], l)) s.Add(firstX + i, l);
    }
  }
  // The fitted curve is |y| = exp(intercept + slope * x). The intercept belongs to x = 0, not to
  // firstX.
  Results(s, slope, intercept, slopeError, interceptError, rSquared);
}

void RealLnXY(const float* x, const float* y, int32_t start, int32_t& n, int32_t last, double& slope,
              double& intercept, double& slopeError, double& interceptError, double& rSquared) {
  if (start < 0 || x == nullptr || y == nullptr) return;
  Sums s;
  if (Range(start, n, last)) {
    for (int32_t i = start; i < start + n; ++i) {
      double l;
      if (ValidLog(y[i], l)) s.Add(x[i], l);
    }
  }
  Results(s, slope, intercept, slopeError, interceptError, rSquared);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  LongMath::ModuleInit();
}

}  // namespace LinReg
