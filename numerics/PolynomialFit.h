// PolynomialFit: closed-form least-squares polynomials of degree 0..3 through
// equally spaced REAL data (x = point index), and a zero-crossing search.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace PolynomialFit {

// y = a0 + a1 x + a2 x^2 + a3 x^3; coefficients above the degree are 0.
struct Coefficients {
  double a0 = 0;
  double a1 = 0;
  double a2 = 0;
  double a3 = 0;
};

// True after fitting. False, coefficients untouched, for a null array,
// n < 3, a degree outside 0..3, or a fit whose coefficients are not all
// finite (a singular system, such as degree 3 through 3 points).
bool DoFit(const float* y, int32_t n, int32_t degree, Coefficients& coefficients);

// Finds the first sign change of the y values and returns through `result` the linearly
// interpolated x of the crossing; x advances by step per value passed. typeName ("REAL" or "LONGREAL")
// selects whether x and y point at float or double. No
// crossing (or another type name): result 0. verbose writes a report to the
// Notebook.
void CalcXzero(void* x, const void* y, double step, int32_t count, Strings::CStr typeName, double& result,
               bool verbose);

void ModuleInit();

}  // namespace PolynomialFit
