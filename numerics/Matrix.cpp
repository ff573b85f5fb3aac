/*
 * Solves, inverts, combines and prints small float matrices held in fixed 26 x 26 arrays. Each
 * matrix operation first passes its dimensions through Dims and gives up before touching a matrix
 * when one is out of range. The solver and the inversion overwrite their input matrix and note row
 * exchanges in the shared lpoint, the inversion also column exchanges in mpoint, so a second call
 * destroys the notes of the first. Inner products are summed in double and rounded to float when
 * stored. The printing functions build one text line per row and hand it to TermIO.
 */
#include "numerics/Matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/NotebookText.h"
#include "numerics/VectorReal.h"
#include "ui/windows/TermIO.h"

namespace Matrix {

int16_t lpoint[Size];
int16_t mpoint[Size];

namespace {

// Zero passes the test, so an empty matrix is accepted and the callers' loops simply do not run.
// The defaults let callers with one or two dimensions leave out the rest.
bool Dims(int32_t a, int32_t b = 0, int32_t c = 0) {
  if (a < 0 || a > MaxDim || b < 0 || b > MaxDim || c < 0 || c > MaxDim) {
    TermIO::WriteLine(" Matrix- Index out of range!");
    return false;
  }
  return true;
}

void SolveFailed() {
  TermIO::WriteLine("");
  TermIO::WriteLine(" Error detected in procedure SolveLinearSystem ");
}

}  // namespace

bool SolveLinearSystem(Matrix& a, const float* b, float* x, int32_t n) {
  if (!Dims(n) || b == nullptr || x == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) x[i] = b[i];

  // Crout decomposition with implicit partial pivoting.
  double scale[Size];
  // Each row's scale is the reciprocal of its largest magnitude, so a row (2, -8) gets 0.125.
  // Pivot candidates are then compared relative to their own row. An all-zero row ends the solve,
  // with x already overwritten by b.
  for (int32_t i = 0; i < n; ++i) {
    double big = 0;
    for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(static_cast<double>(a[i][j])));
    if (big == 0) {
      TermIO::WriteLine("pause in LUDCMP - singular matrix");
      SolveFailed();
      return false;
    }
    scale[i] = 1 / big;
  }
  for (int32_t j = 0; j < n; ++j) {
    // Entries above the diagonal belong to the upper factor. Row i needs the results of the rows
    // above it in this column, so i must run upwards.
    for (int32_t i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int32_t k = 0; k < i; ++k) sum -= static_cast<double>(a[i][k]) * a[k][j];
      a[i][j] = static_cast<float>(sum);
    }
    double big = 0;
    int32_t imax = j;
    for (int32_t i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int32_t k = 0; k < j; ++k) sum -= static_cast<double>(a[i][k]) * a[k][j];
      a[i][j] = static_cast<float>(sum);
      const double dum = scale[i] * std::fabs(sum);
      // On a tie the later row wins, because the comparison accepts equality.
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    // The whole row moves, including the multipliers already stored left of the diagonal, so both
    // factors stay consistent. The scale must follow its row for the comparisons in later columns.
    if (imax != j) {
      for (int32_t k = 0; k < n; ++k) std::swap(a[imax][k], a[j][k]);
      std::swap(scale[imax], scale[j]);
    }
    lpoint[j] = static_cast<int16_t>(imax);
    // The test comes before the division by the pivot. On this exit the matrix is left partly
    // decomposed.
    if (a[j][j] == 0) {
      SolveFailed();
      return false;
    }
    // The lower factor has an implied unit diagonal, so only the entries below the pivot are
    // divided and both factors share one matrix.
    for (int32_t i = j + 1; i < n; ++i) a[i][j] = static_cast<float>(static_cast<double>(a[i][j]) / a[j][j]);
  }

  // Forward substitution, starting at the first non-zero right-hand side;
  // then backward.
  int32_t first = -1;
  for (int32_t i = 0; i < n; ++i) {
    // Repeats the row exchanges on x in the order they were made. With lpoint[0] = 2, the first
    // step takes x[2] as its value and moves the old x[0] into x[2] for a later step.
    const int32_t ip = lpoint[i];
    double sum = x[ip];
    x[ip] = x[i];
    // Leading zeros contribute nothing to the sums, so for a permuted right-hand side (0, 0, 5)
    // the subtraction loop is skipped until first becomes 2.
    if (first >= 0) {
      for (int32_t j = first; j < i; ++j) sum -= static_cast<double>(a[i][j]) * x[j];
    } else if (sum != 0) {
      first = i;
    }
    x[i] = static_cast<float>(sum);
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    double sum = x[i];
    for (int32_t j = i + 1; j < n; ++j) sum -= static_cast<double>(a[i][j]) * x[j];
    x[i] = static_cast<float>(sum / a[i][i]);
  }
  return true;
}

// Inverts in place by Gauss-Jordan elimination with full pivoting: each step k brings the largest
// remaining element to the diagonal, eliminates with it and replaces row and column k by parts of
// the inverse. For a single element 4 the result is 0.25 and the determinant 4. With n = 0 the
// loops do not run and 1 is returned.
double InvertMat(Matrix& a, int32_t n) {
  if (!Dims(n)) return 0;
  double det = 1;
  for (int32_t k = 0; k < n; ++k) {
    // Largest remaining element; only a strictly larger one replaces a[k][k].
    double pivot = a[k][k];
    int32_t row = k, col = k;
    for (int32_t j = k; j < n; ++j) {
      for (int32_t i = k; i < n; ++i) {
        if (std::fabs(static_cast<double>(a[i][j])) > std::fabs(pivot)) {
          pivot = a[i][j];
          row = i;
          col = j;
        }
      }
    }
    lpoint[k] = static_cast<int16_t>(row);
    mpoint[k] = static_cast<int16_t>(col);
    // Exchanging two rows flips the sign of the determinant, and negating one of them flips it
    // back. That is why det can be the plain product of the pivots. The column exchange below
    // works the same way.
    if (row > k) {
      for (int32_t j = 0; j < n; ++j) {
        const float hold = -a[k][j];
        a[k][j] = a[row][j];
        a[row][j] = hold;
      }
    }
    if (col > k) {
      for (int32_t i = 0; i < n; ++i) {
        const float hold = -a[i][k];
        a[i][k] = a[i][col];
        a[i][col] = hold;
      }
    }
    // The largest remaining element is zero, so no pivot exists. The matrix stays partly reduced.
    if (pivot == 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
      if (i != k) a[i][k] = static_cast<float>(a[i][k] / -pivot);
    }
    // Uses column k already divided by -pivot and row k not yet divided. Dividing row k before
    // this loop would apply the pivot twice.
    for (int32_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double hold = a[i][k];
      for (int32_t j = 0; j < n; ++j) {
        if (j != k) a[i][j] = static_cast<float>(hold * a[k][j] + a[i][j]);
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      if (j != k) a[k][j] = static_cast<float>(a[k][j] / pivot);
    }
    det *= pivot;
    a[k][k] = static_cast<float>(1 / pivot);
  }
  // Undoes the exchanges in reverse order. A row exchange in the matrix becomes a column exchange
  // in its inverse and the other way round, so lpoint now steers columns and mpoint rows. The last
  // step had a single candidate and needs no undoing, hence the start at n - 2.
  for (int32_t k = n - 2; k >= 0; --k) {
    const int32_t i = lpoint[k];
    if (i > k) {
      for (int32_t j = 0; j < n; ++j) {
        const float hold = a[j][k];
        a[j][k] = -a[j][i];
        a[j][i] = hold;
      }
    }
    const int32_t j = mpoint[k];
    if (j > k) {
      for (int32_t c = 0; c < n; ++c) {
        const float hold = a[k][c];
        a[k][c] = -a[j][c];
        a[j][c] = hold;
      }
    }
  }
  return det;
}

// C may be the same matrix as A or B, since each element depends only on the same position in
// both.
void AddMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t rows, int32_t columns) {
  if (!Dims(rows, columns)) return;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) C[i][j] = A[i][j] + B[i][j];
  }
}

void SubMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t rows, int32_t columns) {
  if (!Dims(rows, columns)) return;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) C[i][j] = A[i][j] - B[i][j];
  }
}

void ScaleMat(Matrix& A, int32_t rows, int32_t columns, double factor, double offset) {
  if (!Dims(rows, columns)) return;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) A[i][j] = static_cast<float>(A[i][j] * factor + offset);
  }
}

void MulMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t rowsA, int32_t columnsA, int32_t columnsB) {
  if (!Dims(rowsA, columnsA, columnsB)) return;
  for (int32_t i = 0; i < rowsA; ++i) {
    for (int32_t j = 0; j < columnsB; ++j) {
      // With columnsA = 0 the sum stays 0 and the result block is filled with zeros.
      double sum = 0;
      for (int32_t k = 0; k < columnsA; ++k) sum += static_cast<double>(A[i][k]) * B[k][j];
      C[i][j] = static_cast<float>(sum);
    }
  }
}

void MulSquareMat(Matrix& C, const Matrix& A, const Matrix& B, int32_t n) { MulMat(C, A, B, n, n, n); }

void TransposeMat(Matrix& A, int32_t rows, int32_t columns) {
  if (!Dims(rows, columns) || columns == 1) return;
  // Swapping over the full square also carries cells outside the block: for 2 x 3, side is 3 and
  // row 2 trades places with column 2, whatever row 2 held before.
  const int32_t side = std::max(rows, columns);
  for (int32_t i = 0; i < side; ++i) {
    for (int32_t j = i + 1; j < side; ++j) std::swap(A[i][j], A[j][i]);
  }
}

void WriteMat(const Matrix& A, int32_t rows, int32_t columns, int32_t width, int32_t digits, bool fixed) {
  if (!Dims(rows, columns)) return;
  for (int32_t i = 0; i < rows; ++i) {
    Strings::Text<1024> line;
    for (int32_t j = 0; j < columns; ++j) {
      if (fixed) {
        NotebookText::AppendFixed(line, A[i][j], width, digits);
      } else {
        NotebookText::AppendReal(line, A[i][j], width, digits);
      }
    }
    TermIO::WriteLine(line);
  }
}

void WriteBoolMat(const BoolMatrix& A, int32_t rows, int32_t columns) {
  if (!Dims(rows, columns)) return;
  for (int32_t i = 0; i < rows; ++i) {
    // At most 25 columns of two characters, 50 in all, go into this line.
    Strings::Text<128> line;
    for (int32_t j = 0; j < columns; ++j) Strings::Concat(line, A[i][j] != 0 ? " 1" : " 0");
    TermIO::WriteLine(line);
  }
}

void WriteIntMat(const IntMatrix& A, int32_t rows, int32_t columns, int32_t width) {
  if (!Dims(rows, columns)) return;
  for (int32_t i = 0; i < rows; ++i) {
    Strings::Text<1024> line;
    for (int32_t j = 0; j < columns; ++j) NotebookText::AppendInt(line, A[i][j], width);
    TermIO::WriteLine(line);
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  TermIO::ModuleInit();
  VectorReal::ModuleInit();
}

}  // namespace Matrix
