/*
 * Models the slow second component of the C-slow response. DoFit scales the sums to amperes,
 * searches five parameters with the simplex from a start taken out of the state record, and stores
 * CSlow2 and RSeries2 there; DoSubtract rebuilds the curve from these two values and takes it off
 * the sums in place. Both overwrite the shared FitArray, so its contents last only until the next
 * call.
 */
#include "amplifier/q9core/Q9CSlowFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/LongMath.h"
#include "numerics/SimplexD.h"

namespace Q9CSlowFit {

double FitArray[3][kFitPoints];
uint8_t TestMode = 0;

double OneExponent(double amplitude, double tau, double x) { return tau != 0 ? amplitude * std::exp(-x / tau) : 0; }

double TwoExponents(const double* p, double x) { return p[4] + OneExponent(p[0], p[1], x) + OneExponent(p[2], p[3], x); }

double CalcResidual(const double* p, const double* x, const double* y, int32_t first, int32_t end) {
  double sum = 0;
  for (int32_t i = first; i < end; ++i) {
    double d = y[i] - TwoExponents(p, x[i]);
    sum += d * d;
  }
  // Two samples give divisor 1; a single one would give 0, so its sum is left undivided. An empty
  // range yields 0.
  int32_t divisor = end - first - 1;
  return divisor > 0 ? std::sqrt(sum / divisor) : std::sqrt(sum);
}

namespace {
// Sample times of the half-cycle: the filter delay is the time of sample 0.
void FillTimes(double interval, int32_t count) {
  double d = Q9Auto::CSlowFilterDelay();
  for (int32_t i = 0; i < count; ++i) FitArray[1][i] = d + i * interval;
}
}  // namespace

bool DoFit(const int32_t* sums, double step, double interval, double scale, int32_t count, int32_t latency) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  count = std::clamp(count, 0, kFitPoints);
  double r1 = 1 / s.GSeries, c1 = s.CSlow, r2 = 0, c2 = 0;
  // A stored second resistance serves as the start only when it exceeds the first. Otherwise the
  // guess is ten times slower: 10 MOhm with 20 pF (0.2 ms) leads to 100 MOhm with 20 pF (2 ms).
  if (s.RSeries2 > r1) {
    r2 = s.RSeries2;
    c2 = s.CSlow2;
  } else {
    r2 = 10 * r1;
    c2 = c1;
  }
  double p[5] = {step / r1, c1 * r1, step / r2, c2 * r2, 0};
  FillTimes(interval, count);
  for (int32_t i = 0; i < count; ++i) FitArray[2][i] = sums[i] * scale;
  SimplexD::Stepsize = 0.05;
  SimplexD::Init(5);
  double best = std::numeric_limits<double>::max();
  double kept[5];
  std::copy(p, p + 5, kept);
  // Twice the latency is left out of the fit, so latency 3 starts it at sample 6.
  int32_t first = std::clamp(2 * latency, 0, count);
  for (int32_t pass = 0;;) {
    double r = CalcResidual(p, FitArray[1], FitArray[2], first, count);
    SimplexD::Next(p, r);
    ++pass;
    if (pass >= 2) {
      if (r < best) {
        best = r;
        std::copy(p, p + 5, kept);
      }
      if (pass >= 1000 || SimplexD::RelConv(1e-6)) break;
    }
  }
  // Inverts the relations of the start vector, A = step / R and T = C * R: 10 mV over 100 pA is
  // 100 MOhm, and 2 ms over that is 20 pF.
  double R2 = step / kept[2];
  double C2 = kept[3] / R2;
  s.RSeries2 = R2;
  s.CSlow2 = C2;
  return LongMath::IsValidNumber(R2) && LongMath::IsValidNumber(C2);
}

bool DoSubtract(int32_t* sums, double step, double interval, double scale, int32_t count, int32_t latency) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // The negated comparisons also turn away NaN, which DoFit may have stored.
  if (!(s.CSlow2 > 0) || !(s.RSeries2 > 0) || !LongMath::IsValidNumber(s.CSlow2) ||
      !LongMath::IsValidNumber(s.RSeries2))
    return false;
  count = std::clamp(count, 0, kFitPoints);
  double t2 = s.CSlow2 * s.RSeries2;
  double a2 = step / s.RSeries2;
  double conversion = 0.6 * scale;
  FillTimes(interval, count);
  // The curve is left in row 2 even when GetCSlow2 keeps the sums untouched.
  for (int32_t i = 0; i < count; ++i) FitArray[2][i] = a2 * std::exp(-FitArray[1][i] / t2);
  if (!s.GetCSlow2 && conversion != 0)
    for (int32_t i = std::max(latency, 0); i < count; ++i)
      sums[i] -= LongMath::ToInt32Sat(std::round(FitArray[2][i] / conversion));
  return true;
}

void InitModule() { TestMode = 0; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  SimplexD::ModuleInit();
  LongMath::ModuleInit();
  InitModule();
}

}  // namespace Q9CSlowFit
