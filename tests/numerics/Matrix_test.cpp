#include "numerics/Matrix.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "numerics/LeastSquares.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

namespace {

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Matrix::ModuleInit();
    LeastSquares::ModuleInit();
    NotebookCapture::ClearLines();
  }
  static std::vector<std::string> Notebook() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
  static void Load(Matrix::Matrix& m, std::initializer_list<std::initializer_list<float>> rows) {
    int i = 0;
    for (const auto& r : rows) {
      int j = 0;
      for (float v : r) m[i][j++] = v;
      ++i;
    }
  }
  Matrix::Matrix a{};
};

TEST_F(MatrixTest, InvertWithDeterminant) {
  Load(a, {{2, 1}, {1, 1}});
  EXPECT_DOUBLE_EQ(Matrix::InvertMat(a, 2), 1);
  EXPECT_FLOAT_EQ(a[0][0], 1);
  EXPECT_FLOAT_EQ(a[0][1], -1);
  EXPECT_FLOAT_EQ(a[1][0], -1);
  EXPECT_FLOAT_EQ(a[1][1], 2);

  Load(a, {{0, 1}, {1, 0}});
  EXPECT_DOUBLE_EQ(Matrix::InvertMat(a, 2), -1);  // the pivot exchanges keep the sign
  EXPECT_FLOAT_EQ(a[0][1], 1);
  EXPECT_FLOAT_EQ(a[1][0], 1);
  EXPECT_FLOAT_EQ(a[0][0], 0);

  // A 3 x 3 matrix times its inverse is the identity.
  const float m[3][3] = {{4, -2, 1}, {3, 6, -4}, {2, 1, 8}};
  Matrix::Matrix orig{}, inv{}, prod{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) orig[i][j] = inv[i][j] = m[i][j];
  EXPECT_NEAR(Matrix::InvertMat(inv, 3), 263, 1e-3);
  Matrix::MulSquareMat(prod, orig, inv, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod[i][j], i == j ? 1 : 0, 1e-6);

  Load(a, {{1, 2}, {2, 4}});
  EXPECT_EQ(Matrix::InvertMat(a, 2), 0);  // singular
  EXPECT_TRUE(Notebook().empty());
}

TEST_F(MatrixTest, DimensionsAbove25AreRejected) {
  EXPECT_EQ(Matrix::InvertMat(a, 26), 0);
  float b[26] = {}, x[26] = {};
  EXPECT_FALSE(Matrix::SolveLinearSystem(a, b, x, 26));
  Matrix::AddMat(a, a, a, 3, 26);
  EXPECT_EQ(Notebook(), std::vector<std::string>(3, " Matrix- Index out of range!"));
}

TEST_F(MatrixTest, SolveLinearSystem) {
  Load(a, {{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}});
  const float b[3] = {8, -11, -3};
  float x[3];
  ASSERT_TRUE(Matrix::SolveLinearSystem(a, b, x, 3));
  EXPECT_NEAR(x[0], 2, 1e-5);
  EXPECT_NEAR(x[1], 3, 1e-5);
  EXPECT_NEAR(x[2], -1, 1e-5);
  // A right-hand side with leading zeros (forward substitution starts later).
  Load(a, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}});
  const float b2[3] = {0, 0, 5};
  ASSERT_TRUE(Matrix::SolveLinearSystem(a, b2, x, 3));
  EXPECT_NEAR(x[2], 5, 1e-6);
  EXPECT_NEAR(x[0], 0, 1e-6);
  EXPECT_TRUE(Notebook().empty());
}

TEST_F(MatrixTest, SingularSystemsReportAsTheyFail) {
  Load(a, {{1, 2}, {0, 0}});
  const float b[2] = {1, 1};
  float x[2];
  EXPECT_FALSE(Matrix::SolveLinearSystem(a, b, x, 2));
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"pause in LUDCMP - singular matrix", "",
                                                  " Error detected in procedure SolveLinearSystem "}));
  NotebookCapture::ClearLines();
  Load(a, {{1, 2}, {2, 4}});
  EXPECT_FALSE(Matrix::SolveLinearSystem(a, b, x, 2));
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"", " Error detected in procedure SolveLinearSystem "}));
}

TEST_F(MatrixTest, ElementwiseProductsAndTranspose) {
  Matrix::Matrix b{}, c{};
  Load(a, {{1, 2, 3}, {4, 5, 6}});
  Load(b, {{1, 0}, {0, 1}, {1, 1}});
  Matrix::MulMat(c, a, b, 2, 3, 2);
  EXPECT_FLOAT_EQ(c[0][0], 4);
  EXPECT_FLOAT_EQ(c[1][1], 11);
  Matrix::AddMat(c, a, a, 2, 3);
  EXPECT_FLOAT_EQ(c[1][2], 12);
  Matrix::SubMat(c, c, a, 2, 3);
  EXPECT_FLOAT_EQ(c[1][2], 6);
  Matrix::ScaleMat(c, 2, 3, 2, -1);
  EXPECT_FLOAT_EQ(c[0][0], 1);

  Matrix::Matrix t{};
  Load(t, {{1, 2, 3}});
  Matrix::TransposeMat(t, 1, 3);
  EXPECT_FLOAT_EQ(t[0][0], 1);
  EXPECT_FLOAT_EQ(t[1][0], 2);
  EXPECT_FLOAT_EQ(t[2][0], 3);
  EXPECT_FLOAT_EQ(t[0][1], 0);
  Matrix::TransposeMat(t, 3, 1);  // a single column is left alone
  EXPECT_FLOAT_EQ(t[2][0], 3);
}

TEST_F(MatrixTest, PrintedRows) {
  Matrix::BoolMatrix bm{};
  bm[0][1] = 1;
  bm[1][0] = 7;
  Matrix::WriteBoolMat(bm, 2, 2);
  Matrix::IntMatrix im{};
  im[0][0] = -3;
  im[0][1] = 12;
  Matrix::WriteIntMat(im, 1, 2, 4);
  Load(a, {{1.5f, -2}});
  Matrix::WriteMat(a, 1, 2, 7, 2, true);
  EXPECT_EQ(Notebook(), (std::vector<std::string>{" 0 1", " 1 0", "  -3  12", "   1.50  -2.00"}));
}

// Printed numbers keep their decimal point under a process locale whose
// decimal separator is a comma.
TEST_F(MatrixTest, PrintingIgnoresTheProcessLocale) {
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "de_DE");
  Load(a, {{1.5f, -2}});
  Matrix::WriteMat(a, 1, 2, 7, 2, true);
  Matrix::WriteMat(a, 1, 1, 12, 3, false);
  std::setlocale(LC_ALL, "C");
  std::locale::global(previous);
  const std::vector<std::string> lines = Notebook();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "   1.50  -2.00");
  EXPECT_EQ(lines[1].find(','), std::string::npos);
  EXPECT_NE(lines[1].find("1.5"), std::string::npos);
}

TEST_F(MatrixTest, LeastSquaresLine) {
  const float ones[3] = {1, 1, 1}, xs[3] = {0, 1, 2}, y[3] = {1, 3, 5};
  const float* basis[2] = {ones, xs};
  float coef[2];
  LeastSquares::Fit(2, basis, y, 3, coef);
  EXPECT_NEAR(LeastSquares::Determinant, 6, 1e-5);  // det of [[3, 3], [3, 5]]
  EXPECT_NEAR(coef[0], 1, 1e-5);
  EXPECT_NEAR(coef[1], 2, 1e-5);
  float fitted[3];
  LeastSquares::ComputeFittedFunction(2, basis, 3, coef, fitted);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fitted[i], y[i], 1e-5);

  // Linearly dependent basis functions: the determinant tells the caller.
  const float* dependent[2] = {xs, xs};
  LeastSquares::Fit(2, dependent, y, 3, coef);
  EXPECT_EQ(LeastSquares::Determinant, 0);
  LeastSquares::Fit(30, basis, y, 3, coef);  // more functions than the storage holds
  EXPECT_EQ(LeastSquares::Determinant, 0);
}

}  // namespace
