/*
 * Checks a Gaussian smoothing filter, from the making of its kernel to its use on float and double
 * arrays. Most tests let SetGaussFilterParam fill the fixture's record f and then pass that record
 * to RealParam or LongrealParam, so the kernel must be set before any data is filtered; the last
 * test does the same through the module's own record. The setter returns the half width h, or 0 on
 * rejection, and the kernel has 2h + 1 coefficients with its centre at index h. Complaints go to
 * the notebook, whose captured lines are compared as well.
 */
#include "numerics/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

namespace {

class FilterTest : public ::testing::Test {
 protected:
  // Tests compare the whole notebook, so lines left by an earlier test must go first.
  void SetUp() override {
    Filter::ModuleInit();
    NotebookCapture::ClearLines();
  }
  std::vector<std::string> Notebook() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
  // Adds all 2 x HalfWidth + 1 coefficients. A sum of 1 is what lets constant input pass
  // unchanged.
  static double Sum(const Filter::FilterRecord& f) {
    double s = 0;
    for (int32_t i = 0; i <= 2 * f.HalfWidth; ++i) s += f.Coefficients[i];
    return s;
  }
  Filter::FilterRecord f;
};

TEST_F(FilterTest, CoefficientsForNarrowAndWideKernels) {
  // The setter takes the cutoff by reference and may change it, so it needs a variable; a cutoff
  // within range, such as 0.1 below, comes back as it was.
  double cutoff = 0.25;
  EXPECT_EQ(Filter::SetGaussFilterParam(f, cutoff, 0, false), 1);
  EXPECT_NEAR(f.Coefficients[0], 0.14046, 5e-6);
  EXPECT_NEAR(f.Coefficients[1], 0.71908, 5e-6);
  EXPECT_NEAR(f.Coefficients[2], 0.14046, 5e-6);
  EXPECT_EQ(f.DelayPoints, 1);

  cutoff = 0.1;
  EXPECT_EQ(Filter::SetGaussFilterParam(f, cutoff, 0, false), 4);
  EXPECT_NEAR(Sum(f), 1, 1e-15);
  EXPECT_EQ(f.Coefficients[3], f.Coefficients[5]);  // symmetric
  EXPECT_GT(f.Coefficients[4], f.Coefficients[5]);
  EXPECT_EQ(cutoff, 0.1);
  EXPECT_TRUE(Notebook().empty());
}

TEST_F(FilterTest, TooNarrowCutoffIsClampedAndReported) {
  // Zero and negative cutoffs end at the same limit as one that is merely too small: 0.004216,
  // with half width 249 and so 499 coefficients.
  for (double requested : {0.001, 0.0, -1.0}) {
    NotebookCapture::ClearLines();
    double cutoff = requested;
    EXPECT_EQ(Filter::SetGaussFilterParam(f, cutoff, 0, false), 249);
    EXPECT_EQ(cutoff, 0.004216);
    EXPECT_NEAR(Sum(f), 1, 1e-12);
    ASSERT_EQ(Notebook().size(), 1u);
    if (requested == 0.001) {
      EXPECT_EQ(Notebook()[0], "Filter: Too many coefficients:    463");
    }
  }
}

TEST_F(FilterTest, IllegalDelayFactorIsRejectedAndTheRecordKept) {
  double cutoff = 0.1;
  Filter::SetGaussFilterParam(f, cutoff, 0, false);
  const Filter::FilterRecord before = f;
  // The delay is 1 / (factor x cutoff), which has no value for a factor of 0. Without the delay
  // the same 0 is accepted, as the call above shows.
  EXPECT_EQ(Filter::SetGaussFilterParam(f, cutoff, 0, true), 0);
  EXPECT_EQ(Notebook(), std::vector<std::string>{"GaussFilter: Illegal DelayFactor."});
  EXPECT_FALSE(f.UseDelay);
  EXPECT_EQ(f.DelayPoints, before.DelayPoints);
  EXPECT_EQ(f.Coefficients[4], before.Coefficients[4]);
}

// Constant input stays constant up to both ends (edge replication, and
// mirroring); a step gives a monotone response symmetric about the step.
TEST_F(FilterTest, ConstantAndStepResponses) {
  for (double cutoff0 : {0.25, 0.1, 0.02}) {
    double cutoff = cutoff0;
    const int32_t h = Filter::SetGaussFilterParam(f, cutoff, 0, false);
    // Leaves at least 40 points that the kernel reaches without touching either end, and puts the
    // step h + 20 points from the start.
    const int32_t n = 2 * h + 40;
    for (bool mirror : {false, true}) {
      f.MirrorAtEnd = mirror;
      std::vector<double> x(n, 3.5), y(n, 0);
      ASSERT_TRUE(Filter::LongrealParam(f, x.data(), y.data(), n));
      for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], 3.5, 1e-12) << cutoff0 << " " << i;
    }
    f.MirrorAtEnd = false;
    std::vector<float> step(n), out(n);
    const int32_t s = n / 2;
    for (int32_t i = 0; i < n; ++i) step[i] = i < s ? 0.0f : 1.0f;
    ASSERT_TRUE(Filter::RealParam(f, step.data(), out.data(), n));
    for (int32_t i = 1; i < n; ++i) ASSERT_GE(out[i], out[i - 1]);
    // The step splits the kernel: out[s] sums the centre and one side, out[s - 1] the other side
    // alone. With cutoff 0.25 that is 0.85954 and 0.14046, which add up to 1 and differ by the
    // centre coefficient 0.71908.
    EXPECT_NEAR(out[s - 1] + out[s], 1.0, 1e-6);
    EXPECT_NEAR(out[s] - out[s - 1], f.Coefficients[h], 1e-6);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[n - 1], 1.0f, 1e-6);
  }
}

TEST_F(FilterTest, ShortArrays) {
  double cutoff = 0.1;
  ASSERT_EQ(Filter::SetGaussFilterParam(f, cutoff, 0, false), 4);
  // The 9s in y show that a rejected call writes nothing. With half width 4, three points are too
  // few and four are just enough.
  float x[4] = {1, 2, 3, 4}, y[4] = {9, 9, 9, 9};
  EXPECT_FALSE(Filter::RealParam(f, x, y, 3));
  EXPECT_EQ(Notebook(), std::vector<std::string>{"GaussFilter: More Filter Coefficients than Data Points."});
  EXPECT_EQ(y[0], 9.0f);
  EXPECT_TRUE(Filter::RealParam(f, x, y, 4));
  // Four points use three coefficients on each side: y[0] = C4 x0 + (C5+C6+C7) x0 + C3 x1 + C2 x2 + C1 x3.
  const double* c = f.Coefficients;
  EXPECT_NEAR(y[0], c[4] * 1 + (c[5] + c[6] + c[7]) * 1 + c[3] * 2 + c[2] * 3 + c[1] * 4, 1e-6);
}

// Filtering a later stretch with the samples before it in memory gives the
// outputs of filtering the whole array (chunked recording).
TEST_F(FilterTest, DataBeforeStartContinuesTheArray) {
  double cutoff = 0.05;
  const int32_t h = Filter::SetGaussFilterParam(f, cutoff, 0, false);
  const int32_t n = 400;
  std::vector<double> x(n), whole(n), part(n);
  for (int32_t i = 0; i < n; ++i) x[i] = std::sin(i * 0.1) + (i % 7) * 0.01;
  ASSERT_TRUE(Filter::LongrealParam(f, x.data(), whole.data(), n));
  // With this flag the filter reads samples in front of the pointer it is given, so at least h
  // valid ones must lie there; start provides 100.
  f.DataBeforeStart = true;
  const int32_t start = 100;
  ASSERT_TRUE(Filter::LongrealParam(f, x.data() + start, part.data(), n - start));
  // Stops short of the outputs whose kernel would reach past the last sample.
  for (int32_t i = 0; i < n - start - h - 1; ++i) ASSERT_NEAR(part[i], whole[start + i], 1e-12) << i;
}

// The causal variant: no output depends on a later input; the delay never
// writes outside a short array, however long it is.
TEST_F(FilterTest, CausalFilterIsDelayedAndBounded) {
  double cutoff = 0.02;
  const int32_t h = Filter::SetGaussFilterParam(f, cutoff, 3.0, true);
  ASSERT_TRUE(f.UseDelay);
  // The quotient 16.67 is cut to 16. An output at i + 16 uses inputs up to i + 16 at most, which
  // is why nothing may appear before the impulse at p.
  EXPECT_EQ(f.DelayPoints, 16);  // 1 / (3 x 0.02)
  const int32_t n = 300, p = 150;
  std::vector<double> x(n, 0), y(n, 0);
  x[p] = 1;
  ASSERT_TRUE(Filter::LongrealParam(f, x.data(), y.data(), n));
  for (int32_t i = 0; i < p; ++i) ASSERT_EQ(y[i], 0.0) << i;
  double sum = 0;
  for (double v : y) sum += v;
  EXPECT_NEAR(sum, 1, 1e-9);

  // A delay far longer than the array (k < 0: only the shift remains).
  cutoff = 0.02;
  // The half width follows from the cutoff alone, so another delay factor gives the same h.
  ASSERT_EQ(Filter::SetGaussFilterParam(f, cutoff, 0.1, true), h);
  EXPECT_EQ(f.DelayPoints, 500);
  // Ten extra elements holding -7 lie behind the h + 10 that the filter is told about, to catch
  // writes past the end.
  std::vector<double> guarded(h + 20, -7.0);
  std::vector<double> src(h + 10, 2.0);
  ASSERT_TRUE(Filter::LongrealParam(f, src.data(), guarded.data(), h + 10));
  for (int32_t i = 0; i < h + 10; ++i) EXPECT_NEAR(guarded[i], 2.0, 1e-12);
  for (int32_t i = h + 10; i < h + 20; ++i) EXPECT_EQ(guarded[i], -7.0);  // nothing written behind the array
}

// The filter computes its middle stretch block-wise; each output must equal
// the formula summed in its own order (centre, preceding, following), to the
// last bit, on random data and for several kernels, including causal ones.
TEST_F(FilterTest, BlockedMiddleEqualsTheFormula) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> d(-5, 5);
  const int32_t n = 3000;
  std::vector<double> x(n), y(n);
  std::vector<float> xf(n), yf(n);
  for (int32_t i = 0; i < n; ++i) {
    x[i] = d(gen);
    xf[i] = static_cast<float>(x[i]);
  }
  struct Case {
    double cutoff, delayFactor;
    bool useDelay;
  };
  // The cutoff 0.004 lies below the limit and is raised, giving the widest kernel, h = 249. The
  // last case is causal, with a delay of 1 / (4 x 0.02) = 12.5, cut to 12 points.
  for (const Case& c : {Case{0.3, 0, false}, Case{0.05, 0, false}, Case{0.004, 0, false}, Case{0.02, 4, true}}) {
    double cutoff = c.cutoff;
    const int32_t h = Filter::SetGaussFilterParam(f, cutoff, c.delayFactor, c.useDelay);
    // A causal kernel may look ahead no further than its delay, and no kernel further than h, so
    // the smaller of the two bounds the following samples.
    const int32_t D = f.DelayPoints < h ? f.DelayPoints : h;
    ASSERT_TRUE(Filter::LongrealParam(f, x.data(), y.data(), n));
    ASSERT_TRUE(Filter::RealParam(f, xf.data(), yf.data(), n));
    const int32_t shift = f.UseDelay ? f.DelayPoints : 0;
    for (int32_t i = h + 1; i < n - 1 - h; ++i) {
      // Float input is summed in double and rounded once at the end. The order of the additions
      // matters, since floating-point sums depend on it and the comparison is exact.
      double s = f.Coefficients[h] * x[i], sf = f.Coefficients[h] * static_cast<double>(xf[i]);
      for (int32_t j = 1; j <= h; ++j) {
        s += f.Coefficients[h + j] * x[i - j];
        sf += f.Coefficients[h + j] * static_cast<double>(xf[i - j]);
      }
      for (int32_t j = 1; j <= D; ++j) {
        s += f.Coefficients[h - j] * x[i + j];
        sf += f.Coefficients[h - j] * static_cast<double>(xf[i + j]);
      }
      if (i + shift < n) {
        // The sum centred on input i is stored DelayPoints later when the delay is in use.
        ASSERT_EQ(y[i + shift], s) << c.cutoff << " " << i;
        ASSERT_EQ(yf[i + shift], static_cast<float>(sf)) << c.cutoff << " " << i;
      }
    }
  }
}

// Real and Longreal take no record: they use FilterParameters, which SetGaussFilter must have
// filled before.
TEST_F(FilterTest, ModuleRecordOperations) {
  double cutoff = 0.1;
  EXPECT_EQ(Filter::SetGaussFilter(cutoff, 0, false), 4);
  EXPECT_EQ(Filter::FilterParameters.HalfWidth, 4);
  float x[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, y[10];
  EXPECT_TRUE(Filter::Real(x, y, 10));
  EXPECT_NEAR(y[9], 1, 1e-6);
  double xd[10] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, yd[10];
  EXPECT_TRUE(Filter::Longreal(xd, yd, 10));
  EXPECT_NEAR(yd[0], 2, 1e-12);
}

}  // namespace
