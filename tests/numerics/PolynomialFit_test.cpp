/*
 * Checks the least-squares fit of polynomials up to degree 3 and the search for the first zero
 * crossing in a row of samples. DoFit takes the sample index as x and returns coefficients a0 to
 * a3, while CalcXzero advances the caller's x by a fixed step and interpolates between two
 * samples.
 */
#include "numerics/PolynomialFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

namespace {

TEST(PolynomialFitDoFit, ExactPolynomialsAreRecovered) {
  struct Case {
    int32_t degree;
    double a0, a1, a2, a3;
    int32_t n;
  };
  const Case cases[] = {
      {0, 2.5, 0, 0, 0, 5},     {1, -1, 0.5, 0, 0, 7},     {2, 1, 2, 1, 0, 4},
      {2, 3, -0.25, 0.125, 0, 50}, {3, 1, -2, 0.5, 0.03125, 4}, {3, -4, 1, -0.1, 0.002, 200},
  };
  for (const Case& c : cases) {
    std::vector<float> y(c.n);
    for (int32_t i = 0; i < c.n; ++i) y[i] = static_cast<float>(c.a0 + c.a1 * i + c.a2 * i * i + c.a3 * i * i * i);
    PolynomialFit::Coefficients k;
    ASSERT_TRUE(PolynomialFit::DoFit(y.data(), c.n, c.degree, k)) << c.degree << " " << c.n;
    // The samples are rounded to float before the fit, so exact coefficients cannot be expected.
    const double tol = 1e-4 * (1 + std::abs(c.a0));
    EXPECT_NEAR(k.a0, c.a0, tol);
    EXPECT_NEAR(k.a1, c.a1, tol);
    EXPECT_NEAR(k.a2, c.a2, 1e-5);
    EXPECT_NEAR(k.a3, c.a3, 1e-6);
  }
}

TEST(PolynomialFitDoFit, LeastSquaresLineThroughScatter) {
  const float y[] = {0, 2, 2, 4, 4};
  PolynomialFit::Coefficients k;
  ASSERT_TRUE(PolynomialFit::DoFit(y, 5, 1, k));
  // The means are x = 2 and y = 2.4. The products of deviations sum to 10 and so do the squares of
  // x, giving slope 1 and intercept 2.4 - 2 = 0.4.
  EXPECT_NEAR(k.a0, 0.4, 1e-12);
  EXPECT_NEAR(k.a1, 1, 1e-12);
  EXPECT_EQ(k.a2, 0);
}

TEST(PolynomialFitDoFit, RefusedFitsLeaveTheCoefficients) {
  const float y[] = {1, 4, 9, 16};
  // The sevens show whether a refused fit wrote anything. Two points are refused even for a line.
  PolynomialFit::Coefficients k{7, 7, 7, 7};
  EXPECT_FALSE(PolynomialFit::DoFit(y, 4, 4, k));
  EXPECT_FALSE(PolynomialFit::DoFit(y, 4, -1, k));
  EXPECT_FALSE(PolynomialFit::DoFit(y, 2, 1, k));
  EXPECT_FALSE(PolynomialFit::DoFit(nullptr, 4, 1, k));
  // A cubic through three points is singular: a failure, not non-finite coefficients.
  EXPECT_FALSE(PolynomialFit::DoFit(y, 3, 3, k));
  EXPECT_EQ(k.a0, 7);
  EXPECT_EQ(k.a3, 7);
}

TEST(PolynomialFitXzero, InterpolatesTheFirstSignChange) {
  struct Case {
    std::vector<double> y;
    double result;
    double xAfter;
  };
  // In the first row the sign changes between -1 at x = 1 and 1 at x = 2, so the zero is 1 + 1/2 =
  // 1.5 and x stops at 2.
  const Case cases[] = {
      {{-2, -1, 1}, 1.5, 2},
      {{0, 0, 3, -1}, 2.75, 3},  // a first 0 is not a crossing
      {{2, 0, 5}, 1, 1},         // a later exact 0 is, at its own x
      {{1, 2, 3}, 0, 3},         // none: x advanced by count steps
  };
  for (const Case& c : cases) {
    double x = 0, result = -1;
    PolynomialFit::CalcXzero(&x, c.y.data(), 1.0, static_cast<int32_t>(c.y.size()), "LONGREAL", result, false);
    EXPECT_DOUBLE_EQ(result, c.result);
    EXPECT_DOUBLE_EQ(x, c.xAfter);
    std::vector<float> yf(c.y.begin(), c.y.end());
    float xf = 0;
    PolynomialFit::CalcXzero(&xf, yf.data(), 1.0, static_cast<int32_t>(yf.size()), "REAL", result, false);
    EXPECT_DOUBLE_EQ(result, c.result);
    EXPECT_EQ(xf, c.xAfter);
  }
  double x = 0, result = -1;
  const double y[] = {-1, 1};
  // An unknown type name yields 0, although these samples cross zero at 0.5.
  PolynomialFit::CalcXzero(&x, y, 1.0, 2, "INTEGER", result, false);
  EXPECT_EQ(result, 0);
}

TEST(PolynomialFitXzero, VerboseReportGoesToTheNotebook) {
  // Drops lines captured earlier, since the report is checked by line index.
  NotebookCapture::ClearLines();
  double x = 0, result = 0;
  const double y[] = {-2, -1, 1};
  PolynomialFit::CalcXzero(&x, y, 1.0, 3, "LONGREAL", result, true);
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(79, '*'));
  EXPECT_EQ(lines[2], "CALCULATE XZERO");
  EXPECT_EQ(lines[4].substr(0, 15), "START VALUE X: ");
  EXPECT_EQ(lines[4].size(), 30u);
  EXPECT_EQ(lines[6], "");  // the LONGREAL form's extra line
  EXPECT_EQ(lines[7].substr(0, 15), "XZero VAUE   : ");
  EXPECT_NE(lines[7].find("1.5"), std::string::npos);
  EXPECT_EQ(lines[8], std::string(79, '*'));
}

}  // namespace
