// The signal path model against the closed-form answers of its stages.
#include "sim/amplifier/PathSim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace pathsimtest {

constexpr int32_t kInput = 2;
constexpr double kUnits = 3200.0;
constexpr int32_t kNoTiming = 9;  // an interface kind without timing of its own

class PathSimTest : public ::testing::Test {
 protected:
  void SetUp() override { PathSim::Reset(); }
  void TearDown() override { PathSim::Reset(); }

  // A step from 0 to `level` units at time 0, sampled every dt from dt on.
  static std::vector<double> Step(int16_t level, double dt, int32_t count) {
    std::vector<double> out;
    PathSim::InputSource(nullptr, 1, kInput, 0, -dt);
    for (int32_t k = 0; k < count; ++k)
      out.push_back(PathSim::InputSource(nullptr, 1, kInput, level, k * dt));
    return out;
  }
};

TEST_F(PathSimTest, StepResponsesOfTheStages) {
  struct Case {
    const char* name;
    PathSim::Path path;
    std::function<double(double)> truth;  // response to a unit step at time t
  };
  const double w = 2 * M_PI * 2000.0, q = 2.0;
  const double wd = w * std::sqrt(1 - 1 / (4 * q * q)), zeta = 1 / (2 * q);
  std::vector<Case> cases = {
      {"gain", {-2.0}, [](double) { return -2.0; }},
      {"offset", {1.0, 0.5}, [](double) { return 1.0 + 0.5 * kUnits / 1000; }},
      {"delay", {1.0, 0, 35e-6}, [](double t) { return t >= 35e-6 ? 1.0 : 0.0; }},
      {"first order", {1.0, 0, 0, 100e-6}, [](double t) { return 1 - std::exp(-t / 100e-6); }},
      {"second order", {1.0, 0, 0, 0, 2000.0, q},
       [&](double t) {
         return 1 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
       }},
      {"integrator", {1.0, 0, 0, 0, 0, 0.7071, 100.0}, [](double t) { return 100.0 * t; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathSim::Reset();
    PathSim::Attach(kInput, kUnits, kNoTiming);
    PathSim::SetPath(c.path);
    std::vector<double> out = Step(1000, 10e-6, 60);
    for (int32_t k = 0; k < 60; ++k) EXPECT_NEAR(out[k] / 1000, c.truth(k * 10e-6), 1.5e-3) << k;
  }
}

TEST_F(PathSimTest, InterfaceTimingDelaysAndFilters) {
  PathSim::Attach(kInput, kUnits, 3);  // Mdk 8+8: delay and two input stages
  PathSim::Timing t = PathSim::TimingOfKind(3);
  double ti = t.inputTau, to = t.outputTau;
  std::vector<double> out = Step(10000, 1e-6, 20);
  for (int32_t k = 0; k < 20; ++k) {
    double s = k * 1e-6 - t.delay;
    // Three first-order stages (one output, two input) in series.
    // One output stage and two input stages in series: the output stage's
    // step response convolved with the two input stages' impulse response.
    double truth = 0;
    const int n = 4000;
    for (int i = 0; s > 0 && i < n; ++i) {
      double u = (i + 0.5) * s / n;
      double h2 = (s - u) / (ti * ti) * std::exp(-(s - u) / ti);
      truth += (1 - std::exp(-u / to)) * h2 * s / n;
    }
    EXPECT_NEAR(out[k] / 10000, truth, 2e-3) << k;
  }
  EXPECT_EQ(PathSim::InputSource(nullptr, 1, 5, 77, 1.0), 77) << "other inputs read the loop-back";
  EXPECT_EQ(PathSim::InputSource(nullptr, 1, -1, 77, 1.0), 0) << "no clipping";
}

TEST_F(PathSimTest, NoiseAndSaturation) {
  PathSim::Attach(kInput, kUnits, kNoTiming);
  PathSim::SetPath({1.0, 0, 0, 0, 0, 0.7071, 0, 0.01});  // 10 mV rms = 32 units
  double sum = 0, squares = 0;
  const int32_t n = 20000;
  for (int32_t k = 0; k < n; ++k) {
    double v = PathSim::InputSource(nullptr, 1, kInput, 0, k * 1e-5);
    sum += v;
    squares += v * v;
  }
  double mean = sum / n, rms = std::sqrt(squares / n - mean * mean);
  EXPECT_NEAR(mean, 0, 1.0);
  EXPECT_NEAR(rms, 32, 1.0);
  PathSim::SetPath({20.0});
  EXPECT_EQ(PathSim::InputSource(nullptr, 1, kInput, 5000, 1.0), 32767);
  EXPECT_EQ(PathSim::InputSource(nullptr, 1, kInput, -5000, 1.0001), -32768);
}

}  // namespace
using namespace pathsimtest;
