// HfSim: see HfSim.h.
#include "sim/amplifier/HfSim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace HfSim {

namespace {

constexpr int32_t kStates = 5;  // W (main pole), fast tail, slow tail, fast and slow correction
constexpr int32_t kAll = kStates + 1;  // with the input
using Row = double[kAll];
using Square = double[kAll][kAll];

// The coefficients that fix the system: any change recomputes the step.
struct Coefficients {
  double mainTau, fastAmp, fastTau, slowAmp, slowTau;
  double direct, derivative;                  // y = direct V + derivative V'
  double fastGain, fastT, fastC, slowGain, slowT, slowC;  // q' = (gain y - T q) / C
  double dt;
  // The same system; the sample times carry rounding, so the step is the
  // same within a part in 1e9.
  bool operator==(const Coefficients& o) const {
    return std::memcmp(this, &o, offsetof(Coefficients, dt)) == 0 && std::fabs(dt - o.dt) <= 1e-9 * std::fabs(dt);
  }
};

struct State {
  double lastTime = -1;
  double s[kStates] = {};
  bool cached = false;
  Coefficients key{};
  double phi[kStates][kStates] = {};
  double gamma[kStates] = {};
  Row output = {};  // z = output . (s, x)
};
State gState;

uint64_t Next(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return state >> 11;
}
double Uniform(uint64_t& state) { return (static_cast<double>(Next(state)) + 0.5) / 9007199254740992.0; }

Coefficients CoefficientsOf(const Circuit& c, const uint16_t* r, double dt) {
  const Range& p = c.range[RangeOf(r)];
  Coefficients k{};
  std::memset(&k, 0, sizeof k);  // padding too: the key is compared bytewise
  k.mainTau = std::max(p.mainTau, 1e-9);
  k.fastAmp = p.fastAmp;
  k.fastTau = std::max(p.fastTau, 1e-9);
  k.slowAmp = p.slowAmp;
  k.slowTau = std::max(p.slowTau, 1e-9);
  const double h = r[18], g = std::max<double>(r[19], 1.0);
  const int32_t setting = std::min(2, r[27] & 3);
  k.direct = p.level * 4095.0 * h / (2048.0 * g);
  k.derivative = 4095.0 / g * c.hfTau[setting];
  k.fastGain = c.fastPerCode * (128.0 - r[1]);
  k.fastT = r[0];
  k.fastC = c.fastC[(r[26] & 4) != 0 ? 1 : 0] * 255.0;
  k.slowGain = c.slowPerCode * (128.0 - r[3]);
  k.slowT = r[2];
  k.slowC = c.slowC[(r[26] & 8) != 0 ? 1 : 0] * 255.0;
  k.dt = dt;
  return k;
}

// The system's rows over (W, fast tail, slow tail, fast, slow, x): the
// derivatives into a (row 6 zero) and the output into out.
void System(const Coefficients& k, Square& a, Row& out) {
  std::memset(a, 0, sizeof a);
  Row v = {1, -k.fastAmp, -k.slowAmp, 0, 0, 0};
  Row& w = a[0];
  w[0] = -1 / k.mainTau;
  w[5] = 1 / k.mainTau;
  for (int32_t j = 0; j < kAll; ++j) {
    a[1][j] = v[j] / k.fastTau;
    a[2][j] = v[j] / k.slowTau;
  }
  a[1][1] -= 1 / k.fastTau;
  a[2][2] -= 1 / k.slowTau;
  Row y;
  for (int32_t j = 0; j < kAll; ++j) {
    const double dv = w[j] - k.fastAmp * a[1][j] - k.slowAmp * a[2][j];
    y[j] = k.direct * v[j] + k.derivative * dv;
  }
  for (int32_t j = 0; j < kAll; ++j) {
    a[3][j] = k.fastGain * y[j] / k.fastC;
    a[4][j] = k.slowGain * y[j] / k.slowC;
  }
  a[3][3] -= k.fastT / k.fastC;
  a[4][4] -= k.slowT / k.slowC;
  for (int32_t j = 0; j < kAll; ++j) out[j] = y[j];
  out[3] += 1;
  out[4] += 1;
}

void Multiply(const Square& a, const Square& b, Square& c) {
  Square t = {};
  for (int32_t i = 0; i < kAll; ++i)
    for (int32_t k = 0; k < kAll; ++k)
      for (int32_t j = 0; j < kAll; ++j) t[i][j] += a[i][k] * b[k][j];
  std::memcpy(c, t, sizeof t);
}

// exp(a dt) by scaling and squaring: the augmented matrix holds the state
// step in its first five columns and the held input's in the last.
void Exponential(const Square& a, double dt, Square& e) {
  double norm = 0;
  for (int32_t i = 0; i < kAll; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < kAll; ++j) sum += std::fabs(a[i][j]) * dt;
    norm = std::max(norm, sum);
  }
  int32_t squarings = 0;
  while (norm > 0.25 && squarings < 60) {
    norm *= 0.5;
    ++squarings;
  }
  const double scale = dt / std::ldexp(1.0, squarings);
  Square m, term = {};
  for (int32_t i = 0; i < kAll; ++i)
    for (int32_t j = 0; j < kAll; ++j) m[i][j] = a[i][j] * scale;
  std::memset(e, 0, sizeof(Square));
  for (int32_t i = 0; i < kAll; ++i) term[i][i] = e[i][i] = 1;
  for (int32_t n = 1; n <= 14; ++n) {
    Multiply(term, m, term);
    for (int32_t i = 0; i < kAll; ++i)
      for (int32_t j = 0; j < kAll; ++j) {
        term[i][j] /= n;
        e[i][j] += term[i][j];
      }
  }
  for (int32_t k = 0; k < squarings; ++k) Multiply(e, e, e);
}

void Prepare(const Coefficients& k) {
  State& st = gState;
  Square a, e;
  System(k, a, st.output);
  Exponential(a, k.dt, e);
  for (int32_t i = 0; i < kStates; ++i) {
    for (int32_t j = 0; j < kStates; ++j) st.phi[i][j] = e[i][j];
    st.gamma[i] = e[i][kStates];
  }
  st.key = k;
  st.cached = true;
}

// The state a constant input leaves.
void Settle(const Coefficients& k, double x) {
  double* s = gState.s;
  const double v = x / (1 + k.fastAmp + k.slowAmp);
  s[0] = x;
  s[1] = s[2] = v;
  const double y = k.direct * v;
  s[3] = k.fastT > 0 ? k.fastGain * y / k.fastT : 0.0;
  s[4] = k.slowT > 0 ? k.slowGain * y / k.slowT : 0.0;
}

double Spread(uint64_t& state, double nominal, double fraction) {
  return nominal * (1.0 + fraction * (2.0 * Uniform(state) - 1.0));
}

}  // namespace

int32_t RangeOf(const uint16_t* r) {
  switch ((r[40] >> 2) & 3) {
    case 2: return 1;
    case 3: return 2;
    default: return 0;
  }
}

bool Measuring(const uint16_t* r) { return (r[39] & 4) != 0 && (r[42] & 0xC) != 0; }

double Monitor(const Circuit& c, const uint16_t* r, double test, double outputGain, double time) {
  State& st = gState;
  const double dt = st.lastTime < 0 ? 1e9 : time - st.lastTime;
  if (dt > 0) st.lastTime = time;
  Coefficients k = CoefficientsOf(c, r, dt > 0 && dt <= 0.01 ? dt : 0.0);
  if (dt > 0.01) {
    Settle(k, test);
    Square a;
    System(k, a, st.output);
  } else if (dt > 0) {
    if (!st.cached || !(k == st.key)) Prepare(k);
    double next[kStates];
    for (int32_t i = 0; i < kStates; ++i) {
      double sum = st.gamma[i] * test;
      for (int32_t j = 0; j < kStates; ++j) sum += st.phi[i][j] * st.s[j];
      next[i] = sum;
    }
    std::memcpy(st.s, next, sizeof next);
  } else if (!st.cached || !(k == st.key)) {
    Square a;
    System(k, a, st.output);
  }
  double z = st.output[kStates] * test;
  for (int32_t j = 0; j < kStates; ++j) z += st.output[j] * st.s[j];
  const int32_t range = RangeOf(r);
  const double injection = ((r[42] & 4) != 0 ? c.injection[0] : 0.0) + ((r[42] & 8) != 0 ? c.injection[1] : 0.0);
  return -z * c.volts[range] * outputGain * injection;
}

Dacs Best(const Circuit& c, int32_t range) {
  range = std::clamp(range, 0, 2);
  const Range& p = c.range[range];
  Dacs d;
  d.switches = static_cast<uint16_t>(range);
  if (range == 0 || c.hfTau[range] <= 0) {
    d.hfComp = 4095;
    d.gainTrim = p.level * 4095.0 * 4095.0 / 2048.0;
  } else {
    d.gainTrim = 4095.0 * c.hfTau[range] / p.mainTau;
    d.hfComp = 2048.0 * d.gainTrim / (4095.0 * p.level);
  }
  const bool fastLong = p.fastTau >= c.fastC[1], slowLong = p.slowTau >= c.slowC[1];
  d.rangeBits = static_cast<uint16_t>((fastLong ? 1 : 0) | (slowLong ? 2 : 0));
  d.tFast = c.fastC[fastLong ? 1 : 0] * 255.0 / p.fastTau;
  d.aFast = 128.0 - p.fastAmp * d.tFast / c.fastPerCode;
  d.tSlow = c.slowC[slowLong ? 1 : 0] * 255.0 / p.slowTau;
  d.aSlow = 128.0 - p.slowAmp * d.tSlow / c.slowPerCode;
  return d;
}

Circuit Healthy(uint32_t seed) {
  uint64_t s = 0x5851F42D4C957F2Dull ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  Circuit c;
  for (Range& p : c.range) {
    p.level = Spread(s, p.level, 0.01);
    p.mainTau = Spread(s, p.mainTau, 0.03);
    p.fastAmp = Spread(s, p.fastAmp, 0.05);
    p.fastTau = Spread(s, p.fastTau, 0.03);
    p.slowAmp = Spread(s, p.slowAmp, 0.05);
    p.slowTau = Spread(s, p.slowTau, 0.03);
  }
  for (double& t : c.hfTau) t = Spread(s, t, 0.01);
  for (double& v : c.fastC) v = Spread(s, v, 0.02);
  for (double& v : c.slowC) v = Spread(s, v, 0.02);
  c.fastPerCode = Spread(s, c.fastPerCode, 0.01);
  c.slowPerCode = Spread(s, c.slowPerCode, 0.01);
  for (double& v : c.volts) v = Spread(s, v, 0.005);
  return c;
}

void Reset() { gState = State{}; }

}  // namespace HfSim
