// ChirpReal: real-valued helpers of the amplifier's frequency measurements.
#pragma once

namespace ChirpReal {

// The magnitude of a first-order low pass of time constant a at angular
// frequency b: 1 / sqrt(1 + (a*b)^2).
double TimeConstant(double a, double b);

void ModuleInit();

}  // namespace ChirpReal
