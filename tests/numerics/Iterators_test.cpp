// Simplex, SimplexD, BinSearch, LinSearch and Random.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/BinSearch.h"
#include "numerics/LinSearch.h"
#include "numerics/Random.h"
#include "numerics/Simplex.h"
#include "numerics/SimplexD.h"

namespace {

TEST(SimplexStart, StepsizeAndOffsetsOfTheStartingSimplex) {
  Simplex::Stepsize = 0;
  Simplex::Init(2);
  EXPECT_FLOAT_EQ(Simplex::Stepsize, 0.1f);
  EXPECT_FLOAT_EQ(Simplex::PX, static_cast<float>(0.1 * (std::sqrt(3.0) + 1) / (2 * 1.414213)));
  EXPECT_FLOAT_EQ(Simplex::QX, static_cast<float>(0.1 * (std::sqrt(3.0) - 1) / (2 * 1.414213)));
  EXPECT_EQ(Simplex::State, 1);

  // The offsets are relative: a parameter starting at 0 never moves.
  float p[2] = {0, 4};
  Simplex::Next(p, 1.0);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_FLOAT_EQ(p[1], 4 + Simplex::QX * 4);
  const float vertex1 = p[1];
  Simplex::Next(p, 2.0);  // vertex 2 is built from the point passed back (vertex 1)
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_FLOAT_EQ(p[1], 4 + Simplex::PX * vertex1);
}

// Minimises f(a, b) = (a - 3)^2 + 2 (b + 1)^2 + 1 from (1, 1) with both
// iterators, checking that convergence is only ever reported right after a
// completed iteration.
template <typename Real, typename Init, typename Next, typename Conv, typename Centroid, typename StateOf>
void Minimise(Init init, Next next, Conv absConv, Centroid centroid, StateOf state) {
  auto f = [](const Real* p) { return (p[0] - 3) * (p[0] - 3) + 2 * (p[1] + 1) * (p[1] + 1) + 1; };
  Real p[2] = {1, 1};
  init(2);
  double v = f(p);
  bool converged = false;
  for (int it = 0; it < 2000 && !converged; ++it) {
    next(p, v);
    if (state() == 4 || state() == 5) {
      EXPECT_FALSE(absConv(1e30));  // an expansion or contraction point was handed out
    }
    converged = absConv(1e-10);
    v = f(p);
  }
  ASSERT_TRUE(converged);
  Real c[2];
  centroid(c);
  EXPECT_NEAR(c[0], 3, 1e-3);
  EXPECT_NEAR(c[1], -1, 1e-3);
}

TEST(SimplexMinimisation, BothPrecisionsFindTheMinimum) {
  Simplex::Stepsize = 0.5f;
  Minimise<float>(Simplex::Init, Simplex::Next, Simplex::AbsConv, Simplex::Centroid, [] { return Simplex::State; });
  SimplexD::Stepsize = 0.5;
  Minimise<double>(SimplexD::Init, SimplexD::Next, SimplexD::AbsConv, SimplexD::Centroid,
                   [] { return SimplexD::State; });
  EXPECT_TRUE(SimplexD::RelConv(1.0) || !SimplexD::ConvCheck);
}

TEST(BinSearchTest, StepsOutwardToTheLimit) {
  BinSearch::BinSearchState s;
  BinSearch::Init(-3200, 3200, 128, 1, s);
  int32_t x = 0;
  std::vector<int32_t> visited{x};
  while (!s.Done) {
    BinSearch::Next(x, true, s);
    if (!s.Done) visited.push_back(x);
  }
  EXPECT_TRUE(s.LimitReached);
  EXPECT_EQ(x, -3200);
  ASSERT_EQ(visited.size(), 26u);
  EXPECT_EQ(visited[1], -128);
  EXPECT_EQ(visited.back(), -3200);
}

TEST(BinSearchTest, BisectsTheBracket) {
  // The quantity is above for settings >= 5.
  BinSearch::BinSearchState s;
  BinSearch::Init(-100, 100, 8, 1, s);
  int32_t x = 10;
  std::vector<int32_t> visited;
  for (int i = 0; i < 20 && !s.Done; ++i) {
    visited.push_back(x);
    BinSearch::Next(x, x >= 5, s);
  }
  ASSERT_TRUE(s.Done);
  EXPECT_FALSE(s.LimitReached);
  EXPECT_EQ(x, 4);  // the Low end of the final bracket 4..5
  ASSERT_GE(visited.size(), 4u);
  EXPECT_EQ(visited[1], 2);
  EXPECT_EQ(visited[2], 6);
  EXPECT_EQ(visited[3], 4);
}

TEST(LinSearchTest, WideningStepsAreCappedByTheMaximum) {
  for (double maxStep : {16.0, 64.0}) {
    LinSearch::LinSearchState s;
    LinSearch::Init(-1000, 1000, 16, 0.01, maxStep, s);
    double x = 0;
    std::vector<double> steps;
    for (int i = 0; i < 4; ++i) {
      const double before = x;
      LinSearch::Next(x, 1.0, s);  // always positive: step downward
      steps.push_back(before - x);
    }
    if (maxStep == 16) {
      EXPECT_EQ(steps, (std::vector<double>{16, 16, 16, 16}));
    } else {
      EXPECT_EQ(steps, (std::vector<double>{32, 64, 64, 64}));
    }
  }
}

TEST(LinSearchTest, InterpolatesTheZeroAndStopsAtExactZero) {
  // Deviation y = 2 (x - 7.3): found by stepping up and interpolating.
  LinSearch::LinSearchState s;
  LinSearch::Init(-100, 100, 4, 1e-6, 16, s);
  double x = 0;
  for (int i = 0; i < 25 && !s.Done; ++i) LinSearch::Next(x, 2 * (x - 7.3), s);
  EXPECT_NEAR(x, 7.3, 1e-9);
  LinSearch::Init(-100, 100, 4, 1e-6, 16, s);
  x = 5;
  LinSearch::Next(x, 0.0, s);
  EXPECT_TRUE(s.Done);
  EXPECT_EQ(x, 5);
  LinSearch::Init(-10, 10, 4, 1e-6, 16, s);
  x = 0;
  for (int i = 0; i < 25 && !s.Done; ++i) LinSearch::Next(x, -1.0, s);
  EXPECT_TRUE(s.LimitReached);
  EXPECT_EQ(x, 10);
}

TEST(RandomTest, SeededSequencesRepeatAndLieInTheOpenInterval) {
  for (int32_t kind : {0, 1}) {
    Random::Init(-7, kind);
    std::vector<double> a;
    for (int i = 0; i < 1000; ++i) a.push_back(Random::Random());
    Random::Init(-7, kind);
    double sum = 0;
    for (int i = 0; i < 1000; ++i) {
      const double v = Random::Random();
      ASSERT_EQ(v, a[i]);
      ASSERT_GT(v, 0);
      ASSERT_LT(v, 1);
      sum += v;
    }
    EXPECT_NEAR(sum / 1000, 0.5, 0.05);
  }
  Random::Init(-7, 2);
  EXPECT_EQ(Random::Random(), -1);
  Random::Init(-2, 0);
}

TEST(RandomTest, NonNegativeSeedKeepsTheTables) {
  Random::Init(-3, 0);
  for (int i = 0; i < 10; ++i) Random::Random();
  const double tableEntry = Random::r[5];
  Random::Init(3, 0);  // no re-initialisation: the tables stay as they are
  EXPECT_EQ(Random::r[5], tableEntry);
  Random::Random();
  Random::Init(-3, 0);
  const double fresh = Random::Random();
  Random::Init(-3, 0);
  EXPECT_EQ(Random::Random(), fresh);
}

TEST(RandomTest, GaussAlternatesAndHasUnitVariance) {
  Random::Init(-11, 0);
  const double first = Random::Gauss();
  EXPECT_FALSE(Random::FirstNumber);
  const double stored = Random::OldValue;
  EXPECT_EQ(Random::Gauss(), stored);  // the second of the pair
  EXPECT_TRUE(Random::FirstNumber);
  (void)first;
  double sum = 0, squares = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = Random::Gauss();
    sum += g;
    squares += g * g;
  }
  EXPECT_NEAR(sum / n, 0, 0.05);
  EXPECT_NEAR(squares / n, 1, 0.05);
  double e = 0;
  for (int i = 0; i < n; ++i) e += Random::Exponential();
  EXPECT_NEAR(e / n, 1, 0.05);
  Random::Init(-1, 5);
  EXPECT_EQ(Random::Gauss(), 0);  // an unknown generator: no endless loop
  Random::Init(-2, 0);
}

}  // namespace

// First numbers of both generators for seed -2, computed by hand from the
// generators' recurrences (three congruential generators with a 97-entry
// table; one generator with a table of integers).
TEST(RandomTest, KnownFirstNumbersOfBothGenerators) {
  const double kind0[] = {0.20042263585058254, 0.056034103754948154, 0.7543279818878744, 0.41428288495474586,
                          0.1457231841115401};
  const int32_t kind1[] = {478479, 76880, 31360, 540036, 34822};
  Random::Init(-2, 0);
  for (double expected : kind0) EXPECT_DOUBLE_EQ(Random::Random(), expected);
  Random::Init(-2, 1);
  for (int32_t expected : kind1) EXPECT_DOUBLE_EQ(Random::Random(), expected / 714025.0);
  Random::Init(-2, 0);
}

// One parameter, vertex 0 at 1 and vertex 1 handed out by the start-up:
// the reflection, expansion, contraction and shrink points follow from the
// two vertices alone.
TEST(SimplexSteps, ExpansionAndShrink) {
  auto start = [](float& v0, float& v1) {
    Simplex::Stepsize = 0.5f;
    Simplex::Init(1);
    float p[1] = {1.0f};
    v0 = p[0];
    Simplex::Next(p, 5.0);  // value of vertex 0
    v1 = p[0];
    Simplex::Next(p, 3.0);  // value of vertex 1: vertex 0 is the worst
    EXPECT_EQ(Simplex::State, 3);
    EXPECT_FLOAT_EQ(p[0], 2 * v1 - v0);  // reflected through the centroid (vertex 1)
    return p[0];
  };
  float v0 = 0, v1 = 0;
  float p[1] = {start(v0, v1)};
  Simplex::Next(p, 1.0);  // reflection better than the best: expansion
  EXPECT_EQ(Simplex::State, 4);
  const float expansion = 3 * v1 - 2 * v0;
  EXPECT_FLOAT_EQ(p[0], expansion);
  EXPECT_FALSE(Simplex::AbsConv(1e9));
  Simplex::Next(p, 0.5);  // the expansion is better still: it replaces the worst vertex
  EXPECT_FLOAT_EQ(Simplex::Simp[0][0], expansion);
  EXPECT_FLOAT_EQ(Simplex::Resl[0], 0.5f);
  EXPECT_EQ(Simplex::State, 3);

  p[0] = start(v0, v1);
  Simplex::Next(p, 9.0);  // reflection worse than the worst: contraction
  EXPECT_EQ(Simplex::State, 5);
  EXPECT_FLOAT_EQ(p[0], 0.5f * v0 + 0.5f * v1);
  Simplex::Next(p, 9.0);  // contraction no better: shrink towards the best vertex
  EXPECT_EQ(Simplex::State, 6);
  EXPECT_FLOAT_EQ(p[0], 0.5f * (v0 + v1));
  Simplex::Next(p, 4.0);
  EXPECT_FLOAT_EQ(p[0], v1);  // the best vertex is handed out unchanged
  Simplex::Next(p, 3.0);
  EXPECT_EQ(Simplex::State, 3);
  EXPECT_FLOAT_EQ(Simplex::Simp[0][0], 0.5f * (v0 + v1));
}
