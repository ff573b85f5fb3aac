// LockInCalc: closed forms of the amplifier's filters (see LockInCalc.h).
// Phases are lags in degrees; the arctangents are principal values without
// quadrant correction, as the stored calibrations were made with them.
#include <cmath>

#include "amplifier/q9calibration/ChirpReal.h"
#include "lockin/LockInCalc.h"

namespace LockInCalc {

namespace {
constexpr double kDeg = 57.29577951308233;
constexpr double kTwoPi = 6.283185307179585;
// (2 pi)^2: the squared angular factor of the 5-pole model's terms, the
// stages' own (a stage of R1 R2 C1 C2 passes 1 + s C2 (R1 + R2) +
// s^2 R1 R2 C1 C2, and the input stage R0 A is first order in the phase and
// the attenuation alike). With (4 pi)^2 the second-order stages would sit at
// half their natural frequency: the Bessel settings would step with 11 % to
// 35 % overshoot, the 100 kHz one would be 3 dB down at 121 kHz, and the
// attenuation would miss the board's by up to 0.6 % at 1 kHz and 2.4 % at
// 2 kHz (the 10 kHz setting; 0.23 % at 2 kHz on the 30 kHz one).
constexpr double kK = 39.47841760435743;
}  // namespace

double BesselPhase4P(double x) { return BesselPhase4P(x, x); }
double BesselAtt4P(double x) { return BesselAtt4P(x, x); }
double ButterworthPhase(double x) { return ButterworthPhase(x, x); }
double ButterworthAtt(double x) { return ButterworthAtt(x, x); }

double BesselPhase4P(double x1, double x2) {
  const double a = x1 / 1.432, b = x2 / 1.606;
  return kDeg * std::atan(1.916 * a / (1.0 - a * a)) + kDeg * std::atan(1.241 * b / (1.0 - b * b));
}

double BesselAtt4P(double x1, double x2) {
  const double a = x1 / 1.432, b = x2 / 1.606;
  const double p = (1.0 - a * a) * (1.0 - a * a) + (1.916 * a) * (1.916 * a);
  const double q = (1.0 - b * b) * (1.0 - b * b) + (1.241 * b) * (1.241 * b);
  return 1.0 / std::sqrt(p * q);
}

double ButterworthPhase(double x1, double x2) {
  const double y1 = x1 / (1.0 - x1 * x1), y2 = x2 / (1.0 - x2 * x2);
  return kDeg * std::atan(1.848 * y1) + kDeg * std::atan(0.765 * y2);
}

double ButterworthAtt(double x1, double x2) {
  const double u1 = (1.0 - x1 * x1) * (1.0 - x1 * x1), u2 = (1.0 - x2 * x2) * (1.0 - x2 * x2);
  return 1.0 / std::sqrt((u1 + (1.848 * x1) * (1.848 * x1)) * (u2 + (0.765 * x2) * (0.765 * x2)));
}

double GeneralPhase(double r, double c1, double c2, double tau, double f) {
  const double w = kTwoPi * f;
  const double u = 1.0 - r * r * c1 * c2 * w * w;
  return kDeg * (std::atan(2.0 * r * c1 * w / u) + std::atan(w * tau));
}

double GeneralAtt(double r, double c1, double c2, double tau, double f) {
  const double w = kTwoPi * f;
  const double u = 1.0 - r * r * c1 * c2 * w * w;
  return 1.0 / std::sqrt((u * u + 4.0 * r * r * c1 * c1 * w * w) * (1.0 + (w * tau) * (w * tau)));
}

void BesselPhaseAndAtt5P(double f, int32_t set, double& phase, double& attenuation) {
  struct Components {
    double a, r1, r2, c1, c2, r3, r4, c3, c4, tau;
  };
  static const Components kSets[4] = {
      {2.7e-10, 2000, 18200, 1e-9, 8.7e-10, 2210, 10000, 2.7e-9, 3.2e-10, 1e-5},
      {2.2e-10, 4990, 1500, 4.7e-10, 5e-11, 4320, 33200, 2.7e-10, 1.32e-10, 1.5e-6},
      {3.3e-10, 2430, 2430, 2.2e-9, 6e-11, 15000, 15000, 2.2e-9, 6e-11, 1.5e-6},
      {1e-10, 2430, 18200, 2.7e-10, 5e-11, 4320, 33200, 1e-10, 5e-11, 0.0},
  };
  constexpr double kR0 = 3920.0;
  const Components& k = kSets[set >= 1 && set <= 3 ? set : 0];
  const double t = f * f;
  const double p = kK * k.r3 * k.r4 * k.c3 * k.c4;
  const double q = kTwoPi * k.c4 * (k.r3 + k.r4);
  const double s = kK * k.r1 * k.r2 * k.c1 * k.c2;
  const double u = kTwoPi * k.c2 * (k.r1 + k.r2);
  phase = kDeg * (std::atan(f * q / (1.0 - t * p)) + std::atan(f * u / (1.0 - t * s)) +
                  std::atan(f * kTwoPi * kR0 * k.a) + std::atan(kTwoPi * f * k.tau));
  attenuation = 1.0 / std::sqrt(1.0 + t * kK * k.a * k.a * kR0 * kR0) / std::sqrt((1.0 - t * p) * (1.0 - t * p) + t * q * q) /
                std::sqrt((1.0 - t * s) * (1.0 - t * s) + t * u * u) * ChirpReal::TimeConstant(k.tau, kTwoPi * f);
}

}  // namespace LockInCalc
