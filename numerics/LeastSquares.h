// LeastSquares: fits data by a linear combination of basis functions through
// the normal equations (inverted with Matrix::InvertMat). A basis is an array
// of addresses of REAL arrays, one per function, holding its values at the
// data points. The caller reads Determinant and treats 0 as a failed fit.
#pragma once

#include <cstdint>

#include "numerics/Matrix.h"

namespace LeastSquares {

extern Matrix::Matrix M;     // normal-equation matrix, then its inverse
extern float Y[Matrix::Size];  // right-hand sides
extern double Determinant;   // of the last normal-equation matrix

void Fit(int32_t k, const float* const* basis, const float* y, int32_t m, float* coefficients);
void MakeMatrix(int32_t k, const float* const* basis, int32_t m, Matrix::Matrix& matrix);
void ComputeCoefficients(int32_t k, const float* const* basis, const float* y, int32_t m,
                         const Matrix::Matrix& inverted, float* coefficients);
void ComputeFittedFunction(int32_t k, const float* const* basis, int32_t m, const float* coefficients,
                           float* result);

void ModuleInit();

}  // namespace LeastSquares
