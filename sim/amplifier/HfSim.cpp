// HfSim: see HfSim.h.
#include "sim/amplifier/HfSim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace HfSim {

namespace {

constexpr int32_t kStates = 5;  // W (main pole), fast tail, slow tail, fast and slow correction
static_assert(kStates == 5, "RunWith writes the step out for five states");
constexpr int32_t kAll = kStates + 1;  // with the input
using Row = double[kAll];
using Square = double[kAll][kAll];

// The same system (the output row does not depend on dt).
bool SameSystem(const Coefficients& a, const Coefficients& b) {
  return a.mainTau == b.mainTau && a.fastAmp == b.fastAmp && a.fastTau == b.fastTau && a.slowAmp == b.slowAmp &&
         a.slowTau == b.slowTau && a.direct == b.direct && a.derivative == b.derivative &&
         a.fastGain == b.fastGain && a.fastRate == b.fastRate && a.slowGain == b.slowGain &&
         a.slowRate == b.slowRate;
}
// The same step: the sample times carry rounding, so the step is the same
// within a part in 1e6 (after hundreds of seconds on the virtual clock, a
// 10 us interval between two sample times differs from the next by parts
// in 1e8, and a step recomputed for that would cost an exponential per
// sample).
bool SameStep(const Coefficients& a, const Coefficients& b) {
  // (the step first: of the kept steps, the others' mostly differ in it)
  return std::fabs(a.dt - b.dt) <= 1e-6 * std::fabs(a.dt) && SameSystem(a, b);
}

// A step of the system over dt: the state's transition and the held
// input's.
struct Step {
  Coefficients key{};
  double phi[kStates][kStates] = {};
  double gamma[kStates] = {};
};

struct State {
  double lastTime = -1;
  double s[kStates] = {};
  bool cached = false;       // phi and gamma hold the step of key
  bool outputValid = false;  // output holds key's row (whatever its dt)
  Coefficients key{};
  double phi[kStates][kStates] = {};
  double gamma[kStates] = {};
  Row output = {};  // z = output . (s, u)
  // the steps worked out before (a reader at runs of substeps alternates
  // between a few lengths: the runs and a sample interval's last, shorter
  // one), so that coming back to one costs no exponential
  Step kept[3];
  int32_t keptCount = 0, keptNext = 0;
};
// The stage of Output, of the probe's currents (Compensated), of the test
// capacitors' current (CompensatedTest) and of the noise: each keeps its
// own history.
State gState, gProbeState, gTestState, gNoiseState;

uint64_t Next(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return state >> 11;
}
double Uniform(uint64_t& state) { return (static_cast<double>(Next(state)) + 0.5) / 9007199254740992.0; }

// The law of a correction component (see HfSim.h).
Component ComponentOf(double perCode, double c, uint16_t amplitudeDac, uint16_t tauDac) {
  const double scale = c * 255.0;
  return {perCode * (128.0 - amplitudeDac) / scale, tauDac / scale};
}

Coefficients CoefficientsOf(const Circuit& c, const uint16_t* r, double dt) {
  const Range& p = c.range[RangeOf(r)];
  Coefficients k{};
  k.mainTau = std::max(p.mainTau, 1e-9);
  k.fastAmp = p.fastAmp;
  k.fastTau = std::max(p.fastTau, 1e-9);
  k.slowAmp = p.slowAmp;
  k.slowTau = std::max(p.slowTau, 1e-9);
  const double h = r[18], g = std::max<double>(r[19], 1.0);
  const int32_t setting = std::min(2, r[27] & 3);
  k.direct = p.level * 4095.0 * h / (2048.0 * g);
  k.derivative = 4095.0 / g * c.hfTau[setting];
  const Component fast = Fast(c, r), slow = Slow(c, r);
  k.fastGain = fast.gain;
  k.fastRate = fast.rate;
  k.slowGain = slow.gain;
  k.slowRate = slow.rate;
  k.dt = dt;
  return k;
}

// The system's rows over (W main pole, L fast and L slow low-passes of V,
// q fast, q slow, u): the derivatives into a (row 6 zero) and the output
// into out. V = (W + fastAmp L_fast + slowAmp L_slow) / (1 + fastAmp +
// slowAmp) is the probe's response: V + sum amp (V - L) = W, the tails
// being high-passes of V.
void System(const Coefficients& k, Square& a, Row& out) {
  std::memset(a, 0, sizeof a);
  const double sum = 1 + k.fastAmp + k.slowAmp;
  Row v = {1 / sum, k.fastAmp / sum, k.slowAmp / sum, 0, 0, 0};
  a[0][0] = -1 / k.mainTau;
  a[0][5] = 1 / k.mainTau;
  for (int32_t j = 0; j < kAll; ++j) {
    a[1][j] = v[j] / k.fastTau;
    a[2][j] = v[j] / k.slowTau;
  }
  a[1][1] -= 1 / k.fastTau;
  a[2][2] -= 1 / k.slowTau;
  Row y;
  for (int32_t j = 0; j < kAll; ++j) {
    const double dv = (a[0][j] + k.fastAmp * a[1][j] + k.slowAmp * a[2][j]) / sum;
    y[j] = k.direct * v[j] + k.derivative * dv;
  }
  for (int32_t j = 0; j < kAll; ++j) {
    a[3][j] = k.fastGain * y[j];
    a[4][j] = k.slowGain * y[j];
  }
  a[3][3] -= k.fastRate;
  a[4][4] -= k.slowRate;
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

void Prepare(State& st, const Coefficients& k) {
  // the step in hand is kept; one kept before for this key is taken back
  if (st.cached) {
    Step& keep = st.kept[st.keptNext];
    keep.key = st.key;
    std::memcpy(keep.phi, st.phi, sizeof st.phi);
    std::memcpy(keep.gamma, st.gamma, sizeof st.gamma);
    st.keptNext = (st.keptNext + 1) % static_cast<int32_t>(std::size(st.kept));
    st.keptCount = std::min(st.keptCount + 1, static_cast<int32_t>(std::size(st.kept)));
  }
  for (int32_t i = 0; i < st.keptCount; ++i) {
    const Step& kept = st.kept[i];
    if (!SameStep(kept.key, k)) continue;
    if (!st.outputValid || !SameSystem(k, st.key)) {
      Square a;
      System(k, a, st.output);
    }
    std::memcpy(st.phi, kept.phi, sizeof st.phi);
    std::memcpy(st.gamma, kept.gamma, sizeof st.gamma);
    st.key = k;
    st.cached = true;
    st.outputValid = true;
    return;
  }
  Square a, e;
  System(k, a, st.output);
  Exponential(a, k.dt, e);
  for (int32_t i = 0; i < kStates; ++i) {
    for (int32_t j = 0; j < kStates; ++j) st.phi[i][j] = e[i][j];
    st.gamma[i] = e[i][kStates];
  }
  st.key = k;
  st.cached = true;
  st.outputValid = true;
}

// The output row alone, for a system without a step (settled or read again
// at the same time): the step stays cached while the circuit is the same,
// so that reading a time twice does not cost the next step its exponential.
void PrepareOutput(State& st, const Coefficients& k) {
  if (st.outputValid && SameSystem(k, st.key)) return;
  Square a;
  System(k, a, st.output);
  st.key = k;
  st.cached = false;
  st.outputValid = true;
}

// The state a constant input leaves (an integrating component at 0).
void Settle(State& st, const Coefficients& k, double u) {
  double* s = st.s;
  s[0] = s[1] = s[2] = u;
  const double y = k.direct * u;
  s[3] = k.fastRate > 0 ? k.fastGain * y / k.fastRate : 0.0;
  s[4] = k.slowRate > 0 ? k.slowGain * y / k.slowRate : 0.0;
}

double Spread(uint64_t& state, double nominal, double fraction) {
  return nominal * (1.0 + fraction * (2.0 * Uniform(state) - 1.0));
}

}  // namespace

double Component::Amplitude() const { return rate > 0 ? gain / rate : 0.0; }
double Component::Tau() const { return rate > 0 ? 1 / rate : 0.0; }
void Component::Step(double& q, double input, double h) const {
  if (rate > 0) {
    const double settled = gain * input / rate;
    q = settled + (q - settled) * std::exp(-rate * h);
  } else {
    q += gain * input * h;
  }
}
double Component::Settled(double input) const { return rate > 0 ? gain * input / rate : 0.0; }

Component Fast(const Circuit& c, const uint16_t* r) {
  return ComponentOf(c.fastPerCode, c.fastC[(r[26] & 4) != 0 ? 1 : 0], r[1], r[0]);
}
Component Slow(const Circuit& c, const uint16_t* r) {
  return ComponentOf(c.slowPerCode, c.slowC[(r[26] & 8) != 0 ? 1 : 0], r[3], r[2]);
}

int32_t RangeOf(const uint16_t* r) {
  const int32_t resistor = (r[40] >> 2) & 3;
  return resistor == 0 ? 0 : resistor == 3 ? 2 : 1;
}

namespace {
// Advances a stage's state to `time` with u held over the interval and
// gives its output; without corrections the correction components stay 0.
double RunWith(State& st, Coefficients k, double u, double time) {
  const double dt = st.lastTime < 0 ? 1e9 : time - st.lastTime;
  if (dt > 0) st.lastTime = time;
  k.dt = dt > 0 && dt <= 0.01 ? dt : 0.0;
  if (dt > 0.01) {
    Settle(st, k, u);
    PrepareOutput(st, k);
  } else if (dt > 0) {
    if (!st.cached || !SameStep(k, st.key)) Prepare(st, k);
    // (the state read once into locals: the same sums in the same order)
    const double s0 = st.s[0], s1 = st.s[1], s2 = st.s[2], s3 = st.s[3], s4 = st.s[4];
    for (int32_t i = 0; i < kStates; ++i) {
      const double* phi = st.phi[i];
      st.s[i] = st.gamma[i] * u + phi[0] * s0 + phi[1] * s1 + phi[2] * s2 + phi[3] * s3 + phi[4] * s4;
    }
  } else {
    PrepareOutput(st, k);
  }
  const double* o = st.output;
  return o[kStates] * u + o[0] * st.s[0] + o[1] * st.s[1] + o[2] * st.s[2] + o[3] * st.s[3] + o[4] * st.s[4];
}
double Run(State& st, const Circuit& c, const uint16_t* r, double u, double time, bool corrections) {
  Coefficients k = CoefficientsOf(c, r, 0.0);
  if (!corrections) k.fastGain = k.fastRate = k.slowGain = k.slowRate = 0;
  return RunWith(st, k, u, time);
}
}  // namespace

double Output(const Circuit& c, const uint16_t* r, double u, double time) {
  return Run(gState, c, r, u, time, true);
}

double Compensated(const Circuit& c, const uint16_t* r, double u, double time) {
  return Run(gProbeState, c, r, u, time, false);
}

Coefficients CompensatedCoefficients(const Circuit& c, const uint16_t* r) {
  Coefficients k = CoefficientsOf(c, r, 0.0);
  k.fastGain = k.fastRate = k.slowGain = k.slowRate = 0;
  return k;
}

double CompensatedNoise(const Coefficients& k, double u, double time) { return RunWith(gNoiseState, k, u, time); }

double CompensatedTest(const Coefficients& k, double u, double time) {
  // without input and decayed to nothing the stage is at rest: nothing to
  // advance
  State& st = gTestState;
  double* s = st.s;
  if (u == 0 && std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]) + std::fabs(s[3]) + std::fabs(s[4]) < 1e-18) {
    for (int32_t i = 0; i < kStates; ++i) s[i] = 0;
    st.lastTime = std::max(st.lastTime, time);
    return 0.0;
  }
  return RunWith(st, k, u, time);
}

Dacs Best(const Circuit& c, int32_t range) {
  range = std::clamp(range, 0, 2);
  const Range& p = c.range[range];
  const double sum = 1 + p.fastAmp + p.slowAmp;
  Dacs d;
  d.switches = static_cast<uint16_t>(range);
  if (range == 0 || c.hfTau[range] <= 0) {
    // the main pole left to the probe: the direct path alone
    d.hfComp = 4095;
    d.gainTrim = p.level * 4095.0 * 4095.0 / (2048.0 * sum);
  } else {
    d.gainTrim = 4095.0 * c.hfTau[range] / (sum * p.mainTau);
    d.hfComp = 2048.0 * d.gainTrim * sum / (4095.0 * p.level);
  }
  const bool fastLong = p.fastTau >= c.fastC[1], slowLong = p.slowTau >= c.slowC[1];
  d.rangeBits = static_cast<uint16_t>((fastLong ? 1 : 0) | (slowLong ? 2 : 0));
  // each correction a low-pass of amplitude -tail amplitude / sum
  d.tFast = c.fastC[fastLong ? 1 : 0] * 255.0 / p.fastTau;
  d.aFast = 128.0 + p.fastAmp / sum * d.tFast / c.fastPerCode;
  d.tSlow = c.slowC[slowLong ? 1 : 0] * 255.0 / p.slowTau;
  d.aSlow = 128.0 + p.slowAmp / sum * d.tSlow / c.slowPerCode;
  return d;
}

Circuit Healthy(uint32_t seed) {
  uint64_t s = 0x5851F42D4C957F2Dull ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  Circuit c;
  for (Range& p : c.range) {
    // the low range's level is the design ratio the injection-capacitor
    // constant rests on
    if (&p != &c.range[0]) p.level = Spread(s, p.level, 0.01);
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
  return c;
}

void Reset() {
  gState = State{};
  gProbeState = State{};
  gTestState = State{};
  gNoiseState = State{};
}

}  // namespace HfSim
