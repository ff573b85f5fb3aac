#include "sim/amplifier/PathSim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <random>

namespace PathSim {

namespace {

// State vector: 0 output filter, 1 first-order low pass, 2 and 3 second-order
// low pass (value, slope), 4 integrator, 5 and 6 input filter stages, 7 the
// input (constant over a segment).
constexpr int kN = 8;
constexpr int kU = 7;
using Vec = std::array<double, kN>;
using Mat = std::array<Vec, kN>;

struct Change {
  double time;
  int16_t value;
};

struct Model {
  int32_t input = -1;
  double unitsPerVolt = 3200.0;
  int32_t timingKind = -1;
  int32_t builtKind = -2;  // kind the matrices were built for
  Path path;
  Mat a{};
  Vec out{};
  Vec state{};
  bool started = false;
  double stateTime = 0.0;
  double totalDelay = 0.0;
  std::deque<Change> changes;
  std::map<int64_t, Mat> cache;
  std::mt19937 noise{12345};
};

Model gModel;

Vec Unit(int i) {
  Vec v{};
  v[static_cast<size_t>(i)] = 1.0;
  return v;
}
Vec Scaled(const Vec& v, double f) {
  Vec r{};
  for (int i = 0; i < kN; ++i) r[static_cast<size_t>(i)] = v[static_cast<size_t>(i)] * f;
  return r;
}
Vec Minus(const Vec& x, const Vec& y) {
  Vec r{};
  for (int i = 0; i < kN; ++i) r[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] - y[static_cast<size_t>(i)];
  return r;
}
double Dot(const Vec& x, const Vec& y) {
  double s = 0;
  for (int i = 0; i < kN; ++i) s += x[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
  return s;
}

// Builds the system matrix (each row the derivative of a state as a linear
// form of the state) and the output form, leaving absent stages out.
void Build(int32_t kind) {
  Model& m = gModel;
  Timing t = TimingOfKind(kind);
  m.a = Mat{};
  m.cache.clear();
  m.builtKind = kind;
  m.totalDelay = t.delay + m.path.delay;
  Vec expr = Unit(kU);
  auto firstOrder = [&](int i, double tau) {
    if (tau <= 0) return;
    m.a[static_cast<size_t>(i)] = Scaled(Minus(expr, Unit(i)), 1.0 / tau);
    expr = Unit(i);
  };
  firstOrder(0, t.outputTau);
  expr = Scaled(expr, m.path.gain);
  firstOrder(1, m.path.tau);
  if (m.path.corner > 0) {
    double w = 2 * M_PI * m.path.corner;
    double q = m.path.q > 0 ? m.path.q : 0.7071067811865476;
    m.a[2] = Unit(3);
    m.a[3] = Minus(Scaled(Minus(expr, Unit(2)), w * w), Scaled(Unit(3), w / q));
    expr = Unit(2);
  }
  if (m.path.integrator != 0) {
    m.a[4] = Scaled(expr, m.path.integrator);
    expr = Unit(4);
  }
  firstOrder(5, t.inputTau);
  if (t.inputStages > 1) firstOrder(6, t.inputTau);
  m.out = expr;
}

Mat Multiply(const Mat& x, const Mat& y) {
  Mat r{};
  for (size_t i = 0; i < kN; ++i)
    for (size_t k = 0; k < kN; ++k) {
      double v = x[i][k];
      if (v == 0) continue;
      for (size_t j = 0; j < kN; ++j) r[i][j] += v * y[k][j];
    }
  return r;
}

// exp(A h) by scaling and squaring of a Taylor series.
Mat Exponential(double h) {
  Model& m = gModel;
  double norm = 0;
  for (const Vec& row : m.a) {
    double s = 0;
    for (double v : row) s += std::fabs(v);
    norm = std::max(norm, s);
  }
  norm *= h;
  int squarings = 0;
  while (norm > 0.25 && squarings < 200) {
    norm /= 2;
    ++squarings;
  }
  double step = std::ldexp(h, -squarings);
  Mat x{};
  for (size_t i = 0; i < kN; ++i)
    for (size_t j = 0; j < kN; ++j) x[i][j] = m.a[i][j] * step;
  Mat result{}, term{};
  for (size_t i = 0; i < kN; ++i) result[i][i] = term[i][i] = 1.0;
  for (int k = 1; k <= 14; ++k) {
    term = Multiply(term, x);
    for (size_t i = 0; i < kN; ++i)
      for (size_t j = 0; j < kN; ++j) {
        term[i][j] /= k;
        result[i][j] += term[i][j];
      }
  }
  for (int i = 0; i < squarings; ++i) result = Multiply(result, result);
  return result;
}

// Moves the state by h seconds at the constant input already in the state.
void Propagate(double h) {
  Model& m = gModel;
  if (h <= 0) return;
  int64_t key = std::llround(h * 1e12);  // picoseconds
  if (key <= 0) return;
  auto it = m.cache.find(key);
  if (it == m.cache.end()) {
    if (m.cache.size() > 64) m.cache.clear();
    it = m.cache.emplace(key, Exponential(static_cast<double>(key) * 1e-12)).first;
  }
  Vec next{};
  for (size_t i = 0; i < kN; ++i) next[i] = Dot(it->second[i], m.state);
  m.state = next;
}

// The settled state for a constant input (the integrator starts at 0).
void Settle(int16_t value) {
  Model& m = gModel;
  m.state = Vec{};
  m.state[kU] = value;
  // Settling: each filter stage takes the value of the stage before it.
  double x = value;
  m.state[0] = x;
  x *= m.path.gain;
  m.state[1] = x;
  m.state[2] = x;
  if (m.path.integrator != 0) x = 0;
  m.state[5] = m.state[6] = x;
}

void AdvanceTo(double target) {
  Model& m = gModel;
  while (m.stateTime < target) {
    // The change in force now and the next one.
    while (m.changes.size() > 1 && m.changes[1].time <= m.stateTime) m.changes.pop_front();
    double end = target;
    if (m.changes.size() > 1) end = std::min(end, m.changes[1].time);
    m.state[kU] = m.changes.front().value;
    Propagate(end - m.stateTime);
    m.stateTime = end;
  }
  // A change at the time reached is in force for the answer (a path without
  // delay or filter follows its input at once).
  while (m.changes.size() > 1 && m.changes[1].time <= m.stateTime) m.changes.pop_front();
  m.state[kU] = m.changes.front().value;
}

}  // namespace

Timing TimingOfKind(int32_t kind) {
  switch (kind) {
    case 0: return {1.1e-6, 0.0, 4.5e-7, 1};
    case 1: return {1.5e-6, 1.1e-6, 4.5e-7, 1};
    case 2: return {-3.2e-6, 1.1e-6, 4.5e-7, 1};
    case 3: return {4.65e-6, 1.5e-7, 4.0e-7, 2};
    default: return {};
  }
}

void Reset() {
  gModel = Model{};
}

void Attach(int32_t input, double unitsPerVolt, int32_t timingKind) {
  gModel.input = input;
  gModel.unitsPerVolt = unitsPerVolt;
  gModel.timingKind = timingKind;
  Restart();
}

void SetPath(const Path& path) {
  gModel.path = path;
  Restart();
}

Path& Settings() { return gModel.path; }

void Restart() {
  gModel.started = false;
  gModel.changes.clear();
  gModel.builtKind = -2;
  gModel.cache.clear();
}

int16_t InputSource(void*, int32_t kind, int32_t input, int16_t loopback, double time) {
  Model& m = gModel;
  if (input < 0) return 0;
  if (input != m.input) return loopback;
  int32_t timing = m.timingKind >= 0 ? m.timingKind : kind;
  if (timing != m.builtKind) {
    Build(timing);
    m.started = false;
  }
  if (!m.started || time < m.stateTime - 1.0) {
    m.changes.clear();
    m.changes.push_back({time - 1.0, loopback});
    m.stateTime = time - m.totalDelay;
    Settle(loopback);
    m.started = true;
  } else if (loopback != m.changes.back().value) {
    m.changes.push_back({time, loopback});
  }
  AdvanceTo(time - m.totalDelay);
  double y = Dot(m.out, m.state) + m.path.offset * m.unitsPerVolt;
  if (m.path.noise > 0) {
    std::normal_distribution<double> normal(0.0, m.path.noise * m.unitsPerVolt);
    y += normal(m.noise);
  }
  y = std::clamp(std::nearbyint(y), -32768.0, 32767.0);
  return static_cast<int16_t>(y);
}

}  // namespace PathSim
