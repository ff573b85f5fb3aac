// OnlinePowerDensity: see OnlinePowerDensity.h.
#include "analysis/OnlinePowerDensity.h"

#include <algorithm>
#include <cmath>

#include "numerics/FFTLongReal.h"

namespace OnlinePowerDensity {

// The two parts hold one block at a time and are overwritten by the next; the sum lives on until
// Accumulate clears it.
double RealPart[MaxPoints] = {};
double ImmaginaryPart[MaxPoints] = {};
double AccumulatedSpectrum[MaxPoints] = {};

namespace {
bool initialized = false;
constexpr int32_t kMinPoints = 16;
}  // namespace

int32_t GetInputPointsPerSpectrum(int32_t n) {
  if (n >= MaxPoints) return MaxPoints;
  // Below 16 samples the result stays 8, which is under kMinPoints, so the callers refuse it. For
  // n = 1000 the doubling stops at 512.
  int32_t p = 8;
  while (p * 2 <= n) p *= 2;
  return p;
}

int32_t GetOutputPointsPerSpectrum(int32_t n) { return GetInputPointsPerSpectrum(n) / 2; }

// Pairs with ComputeDensity only for the same n and dt. With n = 1000 and dt = 0.001, bin 1 is 1 /
// 0.512 = 1.95, stored as 0.29.
int32_t ComputeFrequency(double* output, const float* /*samples*/, int32_t n, double dt) {
  const int32_t points = GetInputPointsPerSpectrum(n);
  if (output == nullptr || points < kMinPoints) return 0;
  // Each value is the frequency of its own density bin, so the zero bin
  // lies at minus infinity and is left out of a log-scaled plot.
  for (int32_t i = 0; i < points / 2; ++i) output[i] = std::log10(i / (dt * points));
  return points / 2;
}

bool AccumulateOneBlock(double dt, const float* samples, int32_t points) {
  if (samples == nullptr || points < kMinPoints || points > MaxPoints) return false;
  for (int32_t i = 0; i < points; ++i) RealPart[i] = samples[i];
  // The transform works in place, so the previous block's imaginary output must be cleared.
  std::fill(ImmaginaryPart, ImmaginaryPart + points, 0.0);
  FFTLongReal::Forward(points, RealPart, ImmaginaryPart);
  for (int32_t i = 0; i < points / 2; ++i) {
    // The factor 2 stands for the mirrored upper half, which the loop leaves out.
    AccumulatedSpectrum[i] += 2 * (RealPart[i] * RealPart[i] + ImmaginaryPart[i] * ImmaginaryPart[i]) * dt / points;
  }
  return true;
}

bool Accumulate(const float* samples, int32_t n, double dt, int32_t& points, int32_t& blocks) {
  blocks = 0;
  points = GetInputPointsPerSpectrum(n);
  if (points < kMinPoints || samples == nullptr) return false;
  std::fill(AccumulatedSpectrum, AccumulatedSpectrum + MaxPoints, 0.0);
  // With n = 2500, blocks start at 0 and 1024; the last 452 samples are dropped.
  for (int32_t at = 0; n - at >= points; at += points) {
    if (!AccumulateOneBlock(dt, samples + at, points)) return false;
    ++blocks;
  }
  return true;
}

int32_t ComputeDensity(double* output, const float* samples, int32_t n, double dt) {
  if (output == nullptr) return 0;
  int32_t points = 0, blocks = 0;
  if (!Accumulate(samples, n, dt, points, blocks) || blocks == 0) return 0;
  // The logarithm follows the averaging: densities 1 and 100 give log10(50.5) = 1.70, not 1.
  for (int32_t i = 0; i < points / 2; ++i) output[i] = std::log10(AccumulatedSpectrum[i] / blocks);
  return points / 2;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  FFTLongReal::ModuleInit();
}

}  // namespace OnlinePowerDensity
