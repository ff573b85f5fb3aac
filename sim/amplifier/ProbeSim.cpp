// ProbeSim: see ProbeSim.h.
#include "sim/amplifier/ProbeSim.h"

#include <algorithm>
#include <cmath>

namespace ProbeSim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFourKT = 4 * 1.380649e-23 * 295;

struct NoiseState {
  uint64_t random = 0xD1B54A32D192ED03ull;
  double lastTime = -1;
  double lastRising = 0;  // the last white sample of the rising part
  double value = 0;       // the held noise current
  bool held = false;      // HoldNoise: no new draw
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

// The white density (A^2/Hz) the fixture adds to the probe's own.
double FixtureDensity(const Probe& p) {
  switch (p.fixture) {
    case Fixture::k10MOhm: return kFourKT / p.resistor10M;
    case Fixture::k500MOhm: return kFourKT / p.resistor500M;
    default: return 0;
  }
}

// One held noise sample for the interval dt that ends now.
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
  const double dt = n.lastTime < 0 ? 1.0 : time - n.lastTime;
  if (dt > 0 && !n.held) {
    n.lastTime = time;
    if (dt > 0.01) n.lastRising = 0;
    n.value = DrawNoise(p, RangeOf(r), std::min(dt, 0.01));
  }
  return current + n.value;
}

double Mux6(const Probe& p, const uint16_t* r, double current) {
  return -0.75 * (RangeGain(p, r) * current + p.offset[RangeOf(r)]);
}

double CurrentSignal(const Probe& p, const uint16_t* r, double current) {
  const double trim = std::max<double>(1.0, r[19]);
  return -RangeGain(p, r) * current * 1024.0 / trim;
}

double NoiseDensity(const Probe& p, int32_t range, double f, double dt) {
  range = std::clamp(range, 0, 2);
  const double s = std::sin(kPi * f * dt);
  const double k = p.excessNoise[range];
  return k * k * (p.white[range] * p.white[range] + p.rising[range] * p.rising[range] * 4 * s * s / (dt * dt));
}

void Reset() { gNoise = NoiseState{}; }

void HoldNoise(bool held) { gNoise.held = held; }

}  // namespace ProbeSim
