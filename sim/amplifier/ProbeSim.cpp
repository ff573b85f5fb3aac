// ProbeSim: see ProbeSim.h.
#include "sim/amplifier/ProbeSim.h"

#include <algorithm>
#include <cmath>

namespace ProbeSim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBoltzmann = 1.380649e-23;

struct NoiseState {
  uint64_t random = 0xD1B54A32D192ED03ull;
  // the input's noise current: the flat part's lag and the rising part's
  // two lags of the voltage noise
  double lastTime = -1;
  double flat = 0, rising[2] = {0, 0};
  double risingCurrent = 0;  // C x the mean of dv/dt over the last step
  // the probe output's noise (its own process)
  double outTime = -1;
  double outFlat = 0, outRising[2] = {0, 0};
  // an open input's hum, drawn when the time moves on
  double humTime = -1, hum = 0;
  // the default draw: one held sample per sample time
  double drawTime = -1, lastRising = 0, value = 0;
  bool held = false;  // HoldNoise: no new values
};
NoiseState gNoise;

double Uniform(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
}
double Gauss(uint64_t& state) {
  double u1 = Uniform(state), u2 = Uniform(state);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
}
// Box-Muller, both deviates of a pair used in turn (the parts' noise).
bool gSpare = false;
double gSpareValue = 0;
double PairedGauss(uint64_t& state) {
  if (gSpare) {
    gSpare = false;
    return gSpareValue;
  }
  const double u1 = Uniform(state), u2 = Uniform(state);
  const double radius = std::sqrt(-2.0 * std::log(u1));
  gSpareValue = radius * std::sin(2 * kPi * u2);
  gSpare = true;
  return radius * std::cos(2 * kPi * u2);
}

// The white density (A^2/Hz) the fixture adds to the probe's own.
double FixtureDensity(const Probe& p) {
  const double fourKT = 4 * kBoltzmann * p.temperature;
  switch (p.fixture) {
    case Fixture::k10MOhm: return fourKT / p.resistor10M;
    case Fixture::k500MOhm: return fourKT / p.resistor500M;
    default: return 0;
  }
}

// The flat part's density (A^2/Hz) and the voltage noise's (V^2/Hz) of a
// range, excess noise included.
double FlatDensity(const Probe& p, int32_t range) {
  const double k = p.excessNoise[range];
  const double resistor = 4 * kBoltzmann * p.temperature / p.rangeGain[range] * p.resistorNoise[range];
  return k * k * (resistor + p.white[range] * p.white[range] + FixtureDensity(p));
}
double VoltageDensity(const Probe& p, int32_t range) {
  const double k = p.excessNoise[range];
  return k * k * p.voltageNoise * p.voltageNoise;
}

// One step of n (1 or 2) first-order lags x of time constants tau, driven
// by one white noise of one-sided density s (x' = (w - x) / tau), exact
// over h seconds (h < 0: a draw from their stationary distribution): the
// decays and the Cholesky factor of the increments' covariance
// (s / 2) / (ti tj) (1 - exp(-h c)) / c, c = 1 / ti + 1 / tj. Kept while the
// step stays the same (the path's substeps are all alike).
struct Step {
  double tau[2] = {0, 0}, s = -1, h = 0;
  int32_t n = 0;
  double decay[2] = {0, 0}, l00 = 0, l10 = 0, l11 = 0;
  void Prepare(const double* taus, int32_t count, double density, double step) {
    // (steps alike within a part in 1e6: the substeps' times carry rounding)
    const bool sameStep = step == h || (step > 0 && h > 0 && std::fabs(step - h) <= 1e-6 * h);
    if (count == n && density == s && sameStep && taus[0] == tau[0] && (count < 2 || taus[1] == tau[1])) return;
    n = count;
    s = density;
    h = step;
    double cov[2][2] = {};
    for (int32_t i = 0; i < n; ++i) {
      tau[i] = taus[i];
      decay[i] = h < 0 ? 0.0 : std::exp(-h / tau[i]);
    }
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const double c = 1 / tau[i] + 1 / tau[j];
        const double part = h < 0 ? 1 / c : -std::expm1(-h * c) / c;
        cov[i][j] = 0.5 * s / (tau[i] * tau[j]) * part;
      }
    l00 = std::sqrt(cov[0][0]);
    l10 = n > 1 && l00 > 0 ? cov[0][1] / l00 : 0.0;
    l11 = n > 1 ? std::sqrt(std::max(0.0, cov[1][1] - l10 * l10)) : 0.0;
  }
  void Prepare(double tau0, double tau1, double density, double step) {
    const double taus[2] = {tau0, tau1};
    Prepare(taus, 2, density, step);
  }
  void Advance(double* x, uint64_t& random) const {
    const double g0 = PairedGauss(random);
    x[0] = x[0] * decay[0] + l00 * g0;
    if (n > 1) x[1] = x[1] * decay[1] + l10 * g0 + l11 * PairedGauss(random);
  }
};
Step gRisingStep, gOutFlatStep, gOutRisingStep;

// One held noise sample (default draw) for the interval dt that ends now.
double DrawNoise(const Probe& p, int32_t range, double dt) {
  NoiseState& n = gNoise;
  // white of one-sided density S has variance S / (2 dt) per sample
  const double perSample = 1.0 / std::sqrt(2.0 * dt);
  const double k = p.excessNoise[range];
  const double white = std::sqrt(p.white[range] * p.white[range] + FixtureDensity(p));
  double value = k * white * perSample * Gauss(n.random);
  const double w = perSample * Gauss(n.random);
  value += k * p.rising[range] * (w - n.lastRising) / dt;
  n.lastRising = w;
  if (p.fixture == Fixture::kOpen) value += p.openHum * Gauss(n.random);
  return value;
}

// The input stage's two poles (s): the bandwidth's and twice it.
double StageTau(const Probe& p) { return 1 / (2 * kPi * std::max(p.bandwidth, 1.0)); }

}  // namespace

Probe Healthy(uint32_t seed) {
  uint64_t s = 0x4F1BBCDCBFA53E0Bull ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  auto spread = [&s](double& value, double fraction) { value *= 1.0 + fraction * (2.0 * Uniform(s) - 1.0); };
  Probe p;
  for (double& g : p.rangeGain) spread(g, 0.005);
  for (double& o : p.offset) o += 0.5e-3 * (2.0 * Uniform(s) - 1.0);
  spread(p.leakConductance, 0.3);
  // (two draws once spent on the test capacitors, which are the board's
  // now: kept so that a seed gives the probe it always gave)
  for (int32_t k = 0; k < 2; ++k) Uniform(s);
  spread(p.resistor10M, 0.01);
  spread(p.resistor500M, 0.01);
  for (double& w : p.white) spread(w, 0.1);
  for (double& r : p.rising) spread(r, 0.1);
  spread(p.voltageNoise, 0.1);
  spread(p.inputCapacitance, 0.1);
  return p;
}

Probe Model7Probe(uint32_t seed) {
  Probe p = Healthy(seed);
  p.rangeGain[0] = 4.5e8;
  for (double& o : p.offset) o = 0.1;
  return p;
}

int32_t RangeOf(const uint16_t* r) {
  const int32_t resistor = (r[40] >> 2) & 3;
  return resistor == 0 ? 0 : resistor == 3 ? 2 : 1;
}

double RangeGain(const Probe& p, const uint16_t* r) { return p.rangeGain[RangeOf(r)]; }

double PipettePotential(const Probe& p, const uint16_t* r, double stimulus, double vpZero, double vpSpan) {
  return stimulus + p.offset[RangeOf(r)] + (r[16] - vpZero) / 2048.0 * vpSpan;
}

double TestCapacitorCurrent(const Probe& p, const uint16_t* r, double test, double ramp, double c1pF, double c10pF) {
  if ((r[39] & 4) == 0) return 0.0;
  double c = 0;
  if ((r[42] & 4) != 0 && !p.testCapOpen[0]) c += c1pF;
  if ((r[42] & 8) != 0 && !p.testCapOpen[1]) c += c10pF;
  return -c * ramp * test;
}

double InputCurrent(const Probe& p, const uint16_t* r, double vp, double testCurrent, double time) {
  double current = vp * p.leakConductance + testCurrent;
  if (p.fixture == Fixture::k10MOhm) current += vp / p.resistor10M;
  if (p.fixture == Fixture::k500MOhm) current += vp / p.resistor500M;
  NoiseState& n = gNoise;
  if (!p.physicalNoise) {
    const double dt = n.drawTime < 0 ? 1.0 : time - n.drawTime;
    if (dt > 0 && !n.held) {
      n.drawTime = time;
      if (dt > 0.01) n.lastRising = 0;
      n.value = DrawNoise(p, RangeOf(r), std::min(dt, 0.01));
    }
    return current + n.value;
  }
  if (p.fixture == Fixture::kOpen) {
    if (time != n.humTime && !n.held) {
      n.humTime = time;
      n.hum = p.openHum * Gauss(n.random);
    }
    current += n.hum;
  }
  return current;
}

double NoiseCurrent(const Probe& p, const uint16_t* r, double time) {
  if (!p.physicalNoise) return 0.0;
  NoiseState& n = gNoise;
  const int32_t range = RangeOf(r);
  if (!n.held && (n.lastTime < 0 || time > n.lastTime)) {
    const double t1 = StageTau(p), t2 = 0.5 * t1;
    const double h = n.lastTime < 0 ? -1.0 : time - n.lastTime;
    n.lastTime = time;
    // the flat part, white: its mean over the step, of variance S / (2 h)
    n.flat = h > 0 ? std::sqrt(FlatDensity(p, range) / (2 * h)) * PairedGauss(n.random) : 0.0;
    // the voltage noise v through both poles: 1 / ((1 + s t1)(1 + s t2)) =
    // (t1 / (1 + s t1) - t2 / (1 + s t2)) / (t1 - t2)
    const double before = (t1 * n.rising[0] - t2 * n.rising[1]) / (t1 - t2);
    gRisingStep.Prepare(t1, t2, VoltageDensity(p, range), h);
    gRisingStep.Advance(n.rising, n.random);
    const double after = (t1 * n.rising[0] - t2 * n.rising[1]) / (t1 - t2);
    // the capacitance's current over the step, C (v(t) - v(t - h)) / h (the
    // charge it passed: a path integrating the current over its steps sees
    // no alias of the current's high frequencies); none at the first reading
    n.risingCurrent = h > 0 ? p.inputCapacitance * (after - before) / h : 0.0;
  }
  return n.flat + n.risingCurrent;
}

double OutputNoise(const Probe& p, const uint16_t* r, double mainTau, double time) {
  if (!p.physicalNoise) return 0.0;
  NoiseState& n = gNoise;
  const int32_t range = RangeOf(r);
  const double t1 = StageTau(p);
  const double tm = std::max(mainTau, 2 * t1);
  if (!n.held && (n.outTime < 0 || time > n.outTime)) {
    const double h = n.outTime < 0 ? -1.0 : time - n.outTime;
    n.outTime = time;
    gOutFlatStep.Prepare(&tm, 1, FlatDensity(p, range), h);
    gOutFlatStep.Advance(&n.outFlat, n.random);
    const double taus[2] = {tm, t1};
    gOutRisingStep.Prepare(taus, 2, VoltageDensity(p, range), h);
    gOutRisingStep.Advance(n.outRising, n.random);
  }
  // R x (flat through the main pole + C s / ((1 + s tm)(1 + s t1)) of the
  // voltage noise)
  return p.rangeGain[range] * (n.outFlat + p.inputCapacitance * (n.outRising[1] - n.outRising[0]) / (tm - t1));
}

double Mux6(const Probe& p, const uint16_t* r, double current) {
  return -0.75 * (RangeGain(p, r) * current + p.offset[RangeOf(r)]);
}

double CurrentSignal(const Probe& p, const uint16_t* r, double current) {
  const double trim = std::max<double>(1.0, r[19]);
  return -RangeGain(p, r) * current * 1024.0 / trim;
}

double PartsDensity(const Probe& p, int32_t range, double f) {
  range = std::clamp(range, 0, 2);
  const double w = 2 * kPi * f * p.inputCapacitance;
  return FlatDensity(p, range) + w * w * VoltageDensity(p, range);
}

double NoiseDensity(const Probe& p, int32_t range, double f, double dt) {
  range = std::clamp(range, 0, 2);
  const double s = std::sin(kPi * f * dt);
  const double k = p.excessNoise[range];
  return k * k * (p.white[range] * p.white[range] + p.rising[range] * p.rising[range] * 4 * s * s / (dt * dt));
}

double PhysicalDensity(const Probe& p, int32_t range, double f) {
  range = std::clamp(range, 0, 2);
  const double x = f / std::max(p.bandwidth, 1.0);
  const double w = 2 * kPi * f * p.inputCapacitance;
  return FlatDensity(p, range) + w * w * VoltageDensity(p, range) / ((1 + x * x) * (1 + 0.25 * x * x));
}

void Reset() {
  gNoise = NoiseState{};
  gSpare = false;
  gRisingStep = gOutFlatStep = gOutRisingStep = Step{};
}

void HoldNoise(bool held) { gNoise.held = held; }

}  // namespace ProbeSim
