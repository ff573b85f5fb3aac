// Matrix: small dense REAL matrices (26 x 26 storage, row-major; operations
// work on the leading rows x columns block): LU solve, Gauss-Jordan inversion
// with the determinant, element-wise arithmetic, products, transposition and
// Notebook printing.
//
// Every dimension must lie in 0..25; otherwise the Notebook gets
// " Matrix- Index out of range!" and the operation does nothing (functions
// return false or 0). The pivot tables are module state: one operation at a
// time.
#pragma once

#include <cstdint>

namespace Matrix {

inline constexpr int32_t Size = 26;
inline constexpr int32_t MaxDim = 25;

using Matrix = float[Size][Size];
using BoolMatrix = uint8_t[Size][Size];
using IntMatrix = int16_t[Size][Size];

extern int16_t lpoint[Size];  // row pivots of InvertMat; permutation of SolveLinearSystem
extern int16_t mpoint[Size];  // column pivots of InvertMat

// x := b; A := its LU decomposition; x := solution of A x = b. False for a
// bad n or a singular A.
bool SolveLinearSystem(Matrix& A, const float* b, float* x, int32_t n);
// A := its inverse; returns the determinant; 0 for a bad n or a singular A.
double InvertMat(Matrix& A, int32_t n);
void AddMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t rows, int32_t columns);
void SubMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t rows, int32_t columns);
void ScaleMat(Matrix& A, int32_t rows, int32_t columns, double factor, double offset);
// C := A B (sums in LONGREAL); C must be another matrix than A and B.
void MulSquareMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t n);
void MulMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t rowsA, int32_t columnsA, int32_t columnsB);
// Transposes in place within the square block whose side is the larger of
// rows and columns; nothing when columns is 1.
void TransposeMat(Matrix& A, int32_t rows, int32_t columns);
void WriteMat(const Matrix& A, int32_t rows, int32_t columns, int32_t width, int32_t digits, bool fixed);
void WriteBoolMat(const BoolMatrix& A, int32_t rows, int32_t columns);
void WriteIntMat(const IntMatrix& A, int32_t rows, int32_t columns, int32_t width);

void ModuleInit();

}  // namespace Matrix
