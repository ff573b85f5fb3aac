// NoiseDensityReal: averaged one-sided power spectra of noise records,
// compressed into at most 63 points whose width grows with frequency
// (roughly even on a logarithmic axis), and their log-log plot.
//
// The caller provides every array; the compression factors live in a fixed
// 64-entry table. A record of n samples gives n/2 + 1 spectrum values, of
// which the accumulators keep bins 0 .. n/2 - 1. Main thread only.
#pragma once

#include <cstdint>

namespace Graphics {
struct GraphicsWindow;
}

namespace NoiseDensityReal {

using Graphics::GraphicsWindow;

struct CompressedSpectrum {
  double mean = 0;        // the mean sum given to Compress / records
  double resolution = 1;  // 1 / (points x interval) Hz
  int32_t points = 0;     // points per record
  int32_t records = 0;
  int32_t binConstant = 0;
  int32_t count = 0;      // compressed points
  float values[64] = {};  // point 0 is the lowest bin
};

extern int32_t BinConstant;        // B; 0 or less counts as 10
extern int16_t ComprFactors[64];  // bins per compressed point
extern int32_t NComprPoints;

// Window of n points whose first and last m form a raised-cosine taper
// from 0 to the plateau of 1; meanPower = sum of squares / n.
void MakeWindow(int32_t n, int32_t taper, float* window, int32_t high, double& meanPower);
void Zero(float* accumulator, int32_t high);
// One-sided power spectrum of one record (n/2 + 1 values; out may be work).
void ComputeSpectrum(float* work, int32_t workHigh, float* imaginary, int32_t imaginaryHigh, double interval,
                     int32_t n, float* out);
void Accumulate(const int16_t* samples, float* work, float* imaginary, double scale, double interval, int32_t n,
                float* accumulator);
void AccumWithMeanAndWindow(const int16_t* samples, float* work, float* imaginary, double scale, double interval,
                            int32_t n, const float* window, double windowPower, double& meanSum,
                            float* accumulator);
void ComputeCompression(int32_t n, int32_t binConstant);
void Compress(const float* accumulator, double mean, double interval, int32_t n, int32_t records,
              CompressedSpectrum& out);
void GetFrequencies(double resolution, int32_t points, int32_t binConstant, int32_t count, double* frequencies);
void MakePlotCoords(GraphicsWindow* window, const CompressedSpectrum& spectrum);
void PlotSpectrum(GraphicsWindow* window, const CompressedSpectrum& spectrum);

void InitModule();  // B := 10
void ModuleInit();

}  // namespace NoiseDensityReal
