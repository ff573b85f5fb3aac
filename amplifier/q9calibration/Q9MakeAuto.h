// Q9MakeAuto: generation of the C-fast lookup table of the model-9/10
// amplifier on the calibrated board, with the probe input shielded.
//
// For three combinations of current range and filter 1 and for each of the
// 16 C-fast time-constant steps ((k + 1) x 0.5 us) the table holds three
// weighting functions of 16 points; the automatic C-fast compensation takes
// their scalar products with a measured 16-point response to correct C-fast
// 1, C-fast 2 and the time constant. The generation measures around a fixed
// working point how the response changes with each compensation parameter
// (the model functions G0..G4) and turns these into the dual functions of a
// linear least-squares estimator. The working state is restored at the end.
//
// Result codes: 0 success, 1 noise below its lower limit, 2 noise above its
// upper limit, 3 saturation (the last one found wins; the table is still
// completed), kSingular: a model matrix could not be inverted (the table is
// left as it was). Reports through TestIO. Main thread only.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9core/Q9Types.h"

namespace Q9MakeAuto {

inline constexpr int32_t kPoints = 16;
inline constexpr int32_t kSingular = 4;

// Per table entry: the measured rms current noise and its limits (A).
extern Protocol::TestValueRecord Nominal[3];
// The model functions G0 .. G4.
extern float Functions[5][kPoints];
extern double ScaleHz;
inline constexpr int32_t kRecord = 4001;
extern int16_t OutArray[kRecord];
extern int16_t DataArray[kRecord];

int32_t MakeCFastTable(bool verbose);
bool MakeCFastFcns(double interval, double hz);
bool GetFunction(double interval, double& amplitude, int32_t points, float* values, bool clear);
bool AutoSample(double& amplitude, int16_t* samples, int32_t half, int32_t cycles, double interval, bool clear);
double FindMax(const int16_t* samples, int32_t adc, int32_t first, int32_t count);
void Integrate(const float* source, float* destination, double scale);
// The n x n matrix of scalar products of G0 .. G(n-1), inverted in place;
// answers the determinant (0 when the matrix is singular).
double MakeCFastMatrix(const float (*functions)[kPoints], int32_t n, float* matrix);
void ComputeEigenfunction(const float (*functions)[kPoints], const float* inverse, int32_t n, int32_t row,
                          double scale, float* weights);
double DotProduct(const float* a, const float* b, int32_t count);
// Gauss-Jordan inversion in single precision with full pivoting; FALSE
// (det 0, matrix unusable) when a pivot is 0.
bool InvertMat(float* matrix, int32_t n, double& determinant);

void InitModule();
void ModuleInit();

}  // namespace Q9MakeAuto
