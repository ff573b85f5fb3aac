// LinReg: straight-line least-squares fits to REAL or 16-bit data, against an
// x array or the point index, and to ln |y| (exponential fits).
//
// Results (all in-out): slope, intercept, standard errors of slope and
// intercept, and r squared. Fewer than two points give all zeros; degenerate
// data give the infinities or NaNs of the arithmetic.
#pragma once

#include <cstdint>

namespace LinReg {

// Points (x[i], y[i]), i = start .. start + n - 1; "last" is the highest
// index that may be read. start < 0 returns without writing; last < start + 2
// sets n to 0; otherwise n is cut so that start + n - 1 <= last.
void RealXY(const float* x, const float* y, int32_t start, int32_t& n, int32_t last, double& slope,
            double& intercept, double& slopeError, double& interceptError, double& rSquared);
// As RealXY for 16-bit arrays; start must be 1 or more.
void IntXY(const int16_t* x, const int16_t* y, int32_t start, int32_t& n, int32_t last, double& slope,
           double& intercept, double& slopeError, double& interceptError, double& rSquared);
// Points (i, y[i]), i = 0 .. n - 1 with n := min(n, length); invalid y skipped.
void RealY(const float* y, int32_t& n, int32_t length, double& slope, double& intercept, double& slopeError,
           double& interceptError, double& rSquared);
void IntY(const int16_t* y, int32_t& n, int32_t length, double& slope, double& intercept, double& slopeError,
          double& interceptError, double& rSquared);
// Points (x0 + i, ln |y[i]|), skipping points whose logarithm is not finite.
void RealLnY(const float* y, int32_t& n, int32_t length, double firstX, double& slope, double& intercept,
             double& slopeError, double& interceptError, double& rSquared);
// Points (x[i], ln |y[i]|) over the RealXY range, skipping non-finite logs.
void RealLnXY(const float* x, const float* y, int32_t start, int32_t& n, int32_t last, double& slope,
              double& intercept, double& slopeError, double& interceptError, double& rSquared);

void ModuleInit();

}  // namespace LinReg
