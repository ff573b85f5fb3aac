// OnlinePowerDensity: the power spectrum of a stretch of one trace for the
// trace-valued kinds 48 "Freq" (the frequency axis) and 49 "Dens" (the
// spectral density). Both are arrays of 64-bit reals plotted on log10
// scales: density value i over frequency value i. Blocks of N samples (a
// power of two, 16..1024) are transformed without window and their one-sided
// densities averaged; samples after the last whole block are not used.
// Main thread only (module arrays).
#pragma once

#include <cstdint>

namespace OnlinePowerDensity {

inline constexpr int32_t MaxPoints = 1024;

extern double RealPart[MaxPoints];
extern double ImmaginaryPart[MaxPoints];
extern double AccumulatedSpectrum[MaxPoints];

// N: 1024 for n >= 1024, else the largest power of two up to n, at least 8.
int32_t GetInputPointsPerSpectrum(int32_t n);
// N / 2, the values of a spectrum.
int32_t GetOutputPointsPerSpectrum(int32_t n);
// Value i (0 .. N/2 - 1) := log10(i / (dt N)), the frequency of density
// bin i (value 0 is minus infinity, a gap when drawn). Returns N / 2, 0 for
// N < 16 or without an output array.
int32_t ComputeFrequency(double* output, const float* samples, int32_t n, double dt);
// Value i := log10 of the mean density of bin i over the blocks; a bin of
// density 0 gives minus infinity. Returns N / 2, 0 on failure.
int32_t ComputeDensity(double* output, const float* samples, int32_t n, double dt);
// Sums the block spectra into AccumulatedSpectrum; FALSE for N < 16.
bool Accumulate(const float* samples, int32_t n, double dt, int32_t& points, int32_t& blocks);
// Adds 2 (re^2 + im^2) dt / N of bins 0 .. N/2 - 1 of one block.
bool AccumulateOneBlock(double dt, const float* samples, int32_t points);

void ModuleInit();

}  // namespace OnlinePowerDensity
