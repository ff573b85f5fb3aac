/*
 * Turns a control voltage into the grating's wavelength and that into a photodiode voltage,
 * weighting the lamp's hump by the single filter held in gFilter, which PlaceFilter sets.
 */
#include "sim/amplifier/PhotoRig.h"

#include <cmath>
#include <numbers>

namespace PhotoRig {

namespace {

double gFilter = 0.0;

double Lamp(double nm) {
  const double x = (nm - kLampPeak) / kLampWidth;
  return std::exp(-x * x);
}

double Transmission(double nm) {
  if (gFilter <= 0.0) return 1.0;
  const double x = (nm - gFilter) / kFilterWidth;
  // At 5 nm off centre x is 0.5, the exponential is one half and 0.25 of the light passes.
  return kFilterPeak * std::exp(-4.0 * std::numbers::ln2 * x * x);
}

}  // namespace

double Wavelength(double volts) {
  const double theta = (kRestAngle + kAnglePerVolt * volts) / (2.0 * std::numbers::pi);
  const double nm = 2.0 * kGratingPeriod * std::cos(kDeviation / 2.0 * std::numbers::pi / 180.0) * std::sin(theta);
  return nm > 0.0 ? nm : 0.0;
}

double Detector(double volts) {
  const double nm = Wavelength(volts);
  return nm > 0.0 ? kDetectorVolts * Lamp(nm) * Transmission(nm) : 0.0;
}

void PlaceFilter(double nm) { gFilter = nm > 0.0 ? nm : 0.0; }

double Filter() { return gFilter; }

}  // namespace PhotoRig
