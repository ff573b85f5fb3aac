// ChirpReal: transfer function (gain and phase against frequency) of a
// signal path from one short acquisition.
//
// A chirp of n points (n a power of two) has a flat spectrum whose phase
// runs quadratically with frequency; it is played repeatedly on a DAC while
// an ADC is sampled, the response is averaged, transformed with the real FFT
// and corrected for the interface's own timing and filters (the corrections
// of ADMeasure). Finders then read corner frequency and Q, the -3 dB point or
// the gain at a frequency.
//
// The caller owns one array of 4 x n single-precision reals; the module
// keeps four pointers into it (SetPointers):
//   Real1 = [0, n)   spectrum work / averaged response / gain of bin k at k
//   Imag1 = [n, 2n)  spectrum work / phase of bin k (degrees) at n + k
//   Real2 = [2n, 3n) the chirp at unit scale
//   Imag2 = [3n, 4n) the chirp in DAC units
// Non-reentrant (module pointers): main thread only. The transforms keep
// their plans and correction tables (allocated at a set-up's first use).
#pragma once

#include <cstdint>

namespace ChirpReal {

extern float* Real1;
extern float* Imag1;
extern float* Real2;
extern float* Imag2;

void SetPointers(int32_t n, float* array);

// TRUE when the last AcquireAverage found no response: its set-up was
// refused or an acquisition failed or timed out. A clipped response is
// a response: FALSE.
extern bool AcquisitionFailed;

void MakeChirp(int32_t n, float* array, int32_t high);
// Plays C + 1 chirps R times (the first chirp of each acquisition settles
// the path), averages the other C into Real1 (ADC units); u: the chirp's
// DAC units. FALSE when the buffer cannot hold the acquisition, an
// acquisition failed (the interface reported it; Real1 then holds NaN, no
// response) or the averaged response passed +-32000 units (clipped).
[[nodiscard]] bool AcquireAverage(int32_t dac, int32_t adc, double amplitude, double& interval, int32_t n, int32_t cycles,
                    int32_t repeats, float* array, int32_t high, int16_t* buffer, int32_t bufferHigh, double& units);

// In place: gain of bin k at element k, phase at n + k, for k = 1 .. n/2 - 1;
// phases kept in [lowerBound, lowerBound + 360).
void TransformResponse(int32_t n, double units, double lowerBound, int32_t dac, int32_t adc, double interval,
                       float* array, int32_t high);
void TransformResponseExt(int32_t n, double units, double lowerBound, int32_t dac, int32_t adc, double interval,
                          float* re, float* im, float* gain, float* phase, int32_t divisor);
// The same corrected spectrum in real and imaginary parts, for the bins
// k = 1 .. top only (at most n / (2 h) - 1, h = max(divisor / 2, 1)):
// re[k] + i im[k] = gain x e^(i phase). re holds the n samples on entry. The
// highest bin computed. The correction of each bin is worked out once for a
// length, sample interval, interface and filter set-up, and kept; the
// transform is a real-input one.
int32_t TransformResponseParts(int32_t n, double units, int32_t dac, int32_t adc, double interval, float* re,
                               float* im, int32_t divisor, int32_t top);
void TransferFunctionRatio(int32_t n, float* array1, int32_t high1, const float* array2, int32_t high2,
                           double lowerBound);
void TransferFunctionRatioExt(int32_t n, float* gain1, float* phase1, const float* gain2, const float* phase2,
                              double lowerBound);

// Finders on a transformed array; FALSE when the level or phase was not
// crossed inside the band (the frequency of the last position stays).
bool FindCornerFrequencyAndQ(double interval, int32_t n, const float* array, int32_t high, double phase,
                             double startHz, double& cornerHz, double& q);
bool FindMinus3db(double interval, int32_t n, const float* array, int32_t high, double startHz, double& hz);
bool FindFrequency(double level, double interval, int32_t n, const float* array, int32_t high, double startHz,
                   double& hz);
// FALSE (gain 0) for a frequency whose bin is below 1 or not below n/2.
bool FindGainFromFreq(double interval, int32_t n, const float* array, int32_t high, double hz, double& gain);
void FindFrequencyAtMaximum(double interval, int32_t n, const float* array, int32_t high, double startHz,
                            int32_t width, double& hz);

// Magnitude and phase in degrees, in (-360, 0]; a zero magnitude leaves the
// phase as it was.
void ConvertToPolar(double x, double y, double& magnitude, double& phase);
// 1 / sqrt(1 + (tau w)^2): the magnitude of a first-order low pass.
double TimeConstant(double tau, double w);

void ModuleInit();

}  // namespace ChirpReal
