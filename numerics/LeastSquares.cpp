/*
 * Solves the normal equations in two steps. MakeMatrix builds the matrix of scalar products
 * between basis functions and inverts it in place, then ComputeCoefficients multiplies that
 * inverse by the products of each function with the data. Fit chains both through the shared M,
 * and the right-hand sides go through the shared Y, so fits must not overlap.
 * ComputeFittedFunction turns coefficients back into a curve.
 */
#include "numerics/LeastSquares.h"

#include "numerics/VectorReal.h"
#include "ui/windows/TermIO.h"

namespace LeastSquares {

Matrix::Matrix M;
float Y[Matrix::Size];
double Determinant = 0;

namespace {

// At most 25 basis functions: the inversion's limit, and what the storage
// holds with room to spare. More would index outside M and Y.
bool Valid(int32_t k, const float* const* basis) {
  if (k < 0 || k > Matrix::MaxDim) {
    TermIO::WriteLine(" Matrix- Index out of range!");
    return false;
  }
  return basis != nullptr;
}

}  // namespace

void MakeMatrix(int32_t k, const float* const* basis, int32_t m, Matrix::Matrix& matrix) {
  if (!Valid(k, basis)) {
    // Rejected arguments look like a failed inversion to a caller that tests Determinant.
    Determinant = 0;
    return;
  }
  for (int32_t i = 0; i < k; ++i) {
    // The matrix is symmetric, so one triangle is computed and mirrored: k = 3 takes 6 scalar
    // products, not 9.
    for (int32_t j = 0; j <= i; ++j) {
      const float v = static_cast<float>(VectorReal::ScalarProduct(basis[i], basis[j], m));
      matrix[i][j] = v;
      matrix[j][i] = v;
    }
  }
  Determinant = Matrix::InvertMat(matrix, k);
}

void ComputeCoefficients(int32_t k, const float* const* basis, const float* y, int32_t m,
                         const Matrix::Matrix& inverted, float* coefficients) {
  if (!Valid(k, basis) || coefficients == nullptr) return;
  for (int32_t i = 0; i < k; ++i) Y[i] = static_cast<float>(VectorReal::ScalarProduct(basis[i], y, m));
  for (int32_t i = 0; i < k; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < k; ++j) sum += static_cast<double>(inverted[i][j]) * Y[j];
    coefficients[i] = static_cast<float>(sum);
  }
}

void ComputeFittedFunction(int32_t k, const float* const* basis, int32_t m, const float* coefficients,
                           float* result) {
  if (!Valid(k, basis) || coefficients == nullptr) return;
  // The sum accumulates in result, which therefore must not be one of the basis arrays.
  VectorReal::Set(result, m, 0);
  for (int32_t i = 0; i < k; ++i) VectorReal::ScaleAndAdd(basis[i], result, result, m, coefficients[i]);
}

void Fit(int32_t k, const float* const* basis, const float* y, int32_t m, float* coefficients) {
  MakeMatrix(k, basis, m, M);
  // Runs even when Determinant is 0, so check that before using the coefficients.
  ComputeCoefficients(k, basis, y, m, M, coefficients);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Matrix::ModuleInit();
  VectorReal::ModuleInit();
}

}  // namespace LeastSquares
