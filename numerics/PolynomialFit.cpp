/*
 * Fits polynomials of degree 0 to 3 to evenly spaced samples and locates zero crossings in sampled
 * data. DoFit builds the normal equations from the data sums and the closed-form PowerSum values,
 * solves them by elimination, and publishes the coefficients only when they are all finite.
 * CalcXzero turns its type name into a float or double instance of Search, which scans for the
 * crossing and writes the optional report. The two paths share no state.
 */
#include "numerics/PolynomialFit.h"

#include <cmath>

#include "base/LongMath.h"
#include "numerics/NotebookText.h"
#include "numerics/VectorReal.h"
#include "ui/windows/TermIO.h"

namespace PolynomialFit {

namespace {

// Sum of i^k over i = 0 .. n - 1, from the closed formulas (in long double,
// exact for every n the 32-bit count allows up to k = 3, and to rounding beyond).
long double PowerSum(int32_t k, long double n) {
  const long double m = n - 1;  // the last index
  // For n = 4 the last index is 3, giving 6 for k = 1, 14 for k = 2 and 36 for k = 3. With k = 0
  // the index 0 counts as 1, so the sum is n itself.
  switch (k) {
    case 0: return n;
    case 1: return m * (m + 1) / 2;
    case 2: return m * (m + 1) * (2 * m + 1) / 6;
    case 3: {
      const long double s = m * (m + 1) / 2;
      return s * s;
    }
    case 4: return m * (m + 1) * (2 * m + 1) * (3 * m * m + 3 * m - 1) / 30;
    case 5: return m * m * (m + 1) * (m + 1) * (2 * m * m + 2 * m - 1) / 12;
    case 6: return m * (m + 1) * (2 * m + 1) * (3 * m * m * m * m + 6 * m * m * m - 3 * m + 1) / 42;
    default: return 0;
  }
}

}  // namespace

bool DoFit(const float* y, int32_t n, int32_t degree, Coefficients& coefficients) {
  if (y == nullptr || n < 3 || degree < 0 || degree > 3) return false;
  // As many coefficients as points or fewer: determined; more: singular.
  if (degree + 1 > n) return false;
  long double rhs[4];
  rhs[0] = VectorReal::Sum(y, n, true);
  rhs[1] = rhs[2] = rhs[3] = 0;
  // Index 0 adds nothing to the sums weighted by x, so the loop starts at 1; only rhs[0] needs the
  // first point.
  for (int32_t i = 1; i < n; ++i) {
    const long double v = y[i];
    const long double x = i;
    rhs[1] += x * v;
    rhs[2] += x * x * v;
    rhs[3] += x * x * x * v;
  }
  long double P[7];
  // The largest r + c for degree 3 is 6, so seven power sums cover every degree.
  for (int32_t k = 0; k <= 6; ++k) P[k] = PowerSum(k, n);

  // Normal equations sum_c P[r + c] a_c = rhs[r], solved by elimination with
  // partial pivoting and back substitution.
  const int32_t d = degree + 1;
  long double A[4][5];
  for (int32_t r = 0; r < d; ++r) {
    for (int32_t c = 0; c < d; ++c) A[r][c] = P[r + c];
    A[r][d] = rhs[r];
  }
  // Column d holds the right-hand side and takes part in each exchange and subtraction, which
  // keeps the equations intact.
  for (int32_t col = 0; col < d; ++col) {
    int32_t pivot = col;
    for (int32_t r = col + 1; r < d; ++r) {
      if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
    }
    if (pivot != col) {
      for (int32_t c = 0; c <= d; ++c) std::swap(A[col][c], A[pivot][c]);
    }
    for (int32_t r = col + 1; r < d; ++r) {
      const long double f = A[r][col] / A[col][col];
      for (int32_t c = col; c <= d; ++c) A[r][c] -= f * A[col][c];
    }
  }
  // The zeros remain for coefficients above the requested degree, which the back substitution does
  // not reach.
  double a[4] = {0, 0, 0, 0};
  for (int32_t r = d - 1; r >= 0; --r) {
    long double s = A[r][d];
    for (int32_t c = r + 1; c < d; ++c) s -= A[r][c] * a[c];
    a[r] = static_cast<double>(s / A[r][r]);
  }
  // A singular or overflowing system gives non-finite coefficients: that is
  // a failed fit, and the caller's coefficients stay as they were.
  for (int32_t r = 0; r < d; ++r) {
    if (!LongMath::IsValidNumber(a[r])) return false;
  }
  coefficients.a0 = a[0];
  coefficients.a1 = a[1];
  coefficients.a2 = a[2];
  coefficients.a3 = a[3];
  return true;
}

namespace {

void Stars() {
  char line[80];
  for (int i = 0; i < 79; ++i) line[i] = '*';
  line[79] = 0;
  TermIO::WriteLine(line);
}

void ValueLine(const char* label, double v) {
  Strings::Text<80> line;
  Strings::Assign(line, Strings::CStr::Z(label));
  NotebookText::AppendReal(line, v, 15, 5);
  TermIO::WriteLine(line);
}

// Advances the caller's own x while scanning. On a crossing x stays at the position of the later
// of the two values; without one it ends count steps beyond its start.
template <typename T>
void Search(T& x, const T* y, double step, int32_t count, double& result, bool verbose, bool extraLine) {
  if (verbose) {
    TermIO::WriteLine("");
    Stars();
    TermIO::WriteLine("CALCULATE XZERO");
    Stars();
    ValueLine("START VALUE X: ", x);
    ValueLine("START VALUE Y: ", count > 0 ? static_cast<double>(y[0]) : 0.0);
  }
  result = 0;
  if (count > 0) {
    double xp = x, yp = y[0];
    for (int32_t k = 0; k < count; ++k) {
      const double yk = y[k];
      // The first value is compared with itself and so cannot match. When the test holds the two
      // values differ, so the divisor below is not zero.
      if ((yk >= 0 && yp < 0) || (yk <= 0 && yp > 0)) {
        // For the points (1, -1) and (2, 3) this gives (1 * 3 - 2 * -1) / 4 = 1.25.
        result = (xp * yk - static_cast<double>(x) * yp) / (yk - yp);
        break;
      }
      xp = x;
      yp = yk;
      x = static_cast<T>(x + step);
    }
  }
  if (verbose) {
    if (extraLine) TermIO::WriteLine("");
    ValueLine("XZero VAUE   : ", result);
    Stars();
  }
}

}  // namespace

// The type name must match what x and y really point at, since the casts below rely on it alone. A
// null pointer gives result 0 and no report.
void CalcXzero(void* x, const void* y, double step, int32_t count, Strings::CStr typeName, double& result,
               bool verbose) {
  result = 0;
  if (x == nullptr || y == nullptr) return;
  if (Strings::Equal(typeName, "REAL")) {
    Search(*static_cast<float*>(x), static_cast<const float*>(y), step, count, result, verbose, false);
  } else if (Strings::Equal(typeName, "LONGREAL")) {
    Search(*static_cast<double*>(x), static_cast<const double*>(y), step, count, result, verbose, true);
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  TermIO::ModuleInit();
  VectorReal::ModuleInit();
}

}  // namespace PolynomialFit
