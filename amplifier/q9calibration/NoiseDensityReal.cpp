/*
 * Turns records of 16-bit samples into an averaged power spectrum, squeezes it into a few points
 * and plots these on logarithmic axes. A run clears the accumulator with Zero, adds each record
 * through Accumulate or AccumWithMeanAndWindow, and hands the sums to Compress together with the
 * record count. Compress and GetFrequencies both rebuild the shared table ComprFactors from their
 * own arguments, so its content belongs to whichever ran last. MakePlotCoords sets the axes that
 * PlotSpectrum then draws into.
 */
#include "amplifier/q9calibration/NoiseDensityReal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Decode.h"
#include "numerics/FFTReal.h"
#include "ui/windows/Graphics.h"

namespace NoiseDensityReal {

int32_t BinConstant = 10;
int16_t ComprFactors[64] = {};
int32_t NComprPoints = 0;

namespace {
constexpr double kPi = 3.14159265358979323846;
bool gInitialized = false;

// n & (n - 1) clears the lowest set bit, so it is zero just for a power of two: 8 & 7 = 0, but 12
// & 11 = 8.
bool PowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }
}  // namespace

void MakeWindow(int32_t n, int32_t taper, float* window, int32_t high, double& meanPower) {
  meanPower = 0;
  if (window == nullptr || n <= 0 || n - 1 > high) return;
  std::fill(window, window + n, 1.0f);
  // At most half the window, so that the rising and falling edges never overlap.
  taper = std::clamp(taper, 0, n / 2);
  for (int32_t i = 0; i < taper; ++i) {
    // With a taper of 4 the edge runs 0, 0.146, 0.5, 0.854, and the point after it is on the
    // plateau; the same value is mirrored at the far end.
    auto v = static_cast<float>(0.5 * (1 - std::cos(kPi * i / taper)));
    window[i] = window[n - 1 - i] = v;
  }
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += static_cast<double>(window[i]) * window[i];
  meanPower = sum / n;
}

// high is the last index, not a length: 511 clears 512 elements.
void Zero(float* accumulator, int32_t high) {
  if (accumulator != nullptr && high >= 0) std::fill(accumulator, accumulator + high + 1, 0.0f);
}

void ComputeSpectrum(float* work, int32_t workHigh, float* imaginary, int32_t imaginaryHigh, double interval,
                     int32_t n, float* out) {
  if (work == nullptr || imaginary == nullptr || out == nullptr || !PowerOfTwo(n) || workHigh < n - 1 ||
      imaginaryHigh < n - 1)
    return;
  std::fill(imaginary, imaginary + n, 0.0f);
  FFTReal::Forward(n, work, imaginary);
  // Scales squared magnitude to power per Hz, the 2 folding the negative frequencies in: interval
  // / n x 2, about 1.95e-7 for 1024 points at 0.1 ms.
  double f = 2 * interval / n;
  // Element i is read in full before it is written, which is what lets out be the same array as
  // work.
  for (int32_t i = 0; i <= n / 2; ++i)
    out[i] = static_cast<float>(f * (static_cast<double>(work[i]) * work[i] +
                                     static_cast<double>(imaginary[i]) * imaginary[i]));
}

void Accumulate(const int16_t* samples, float* work, float* imaginary, double scale, double interval, int32_t n,
                float* accumulator) {
  if (samples == nullptr || work == nullptr || accumulator == nullptr || !PowerOfTwo(n)) return;
  for (int32_t i = 0; i < n; ++i) work[i] = static_cast<float>(samples[i] * scale);
  ComputeSpectrum(work, n - 1, imaginary, n - 1, interval, n, work);
  // work now holds n/2 + 1 values; the last, at half the sampling rate, is left out, so the
  // accumulator needs n/2 elements.
  for (int32_t i = 0; i < n / 2; ++i) accumulator[i] += work[i];
}

// The mean is taken off before the window is applied, otherwise a steady offset would take the
// window's shape and spread into the lowest bins. meanSum grows by one unscaled mean, in sample
// units, per record.
void AccumWithMeanAndWindow(const int16_t* samples, float* work, float* imaginary, double scale, double interval,
                            int32_t n, const float* window, double windowPower, double& meanSum,
                            float* accumulator) {
  if (samples == nullptr || work == nullptr || window == nullptr || accumulator == nullptr || !PowerOfTwo(n)) return;
  double mean = 0;
  for (int32_t i = 0; i < n; ++i) mean += samples[i];
  mean /= n;
  for (int32_t i = 0; i < n; ++i) work[i] = static_cast<float>((samples[i] - mean) * scale * window[i]);
  ComputeSpectrum(work, n - 1, imaginary, n - 1, interval, n, work);
  // Dividing by the window's mean square restores the level the taper took away; a power of 0, as
  // MakeWindow leaves after refusing its arguments, counts as 1.
  double power = windowPower > 0 ? windowPower : 1.0;
  for (int32_t i = 0; i < n / 2; ++i) accumulator[i] += static_cast<float>(work[i] / power);
  meanSum += mean;
}

void ComputeCompression(int32_t n, int32_t binConstant) {
  if (binConstant <= 0) binConstant = 10;
  std::fill(ComprFactors, ComprFactors + 64, static_cast<int16_t>(0));
  int32_t half = std::max(n / 2, 0);
  int32_t s = 0, count = 0;
  while (s < half && count < 63) {
    // The width grows by one bin for each binConstant bins already used. With n = 32 and a
    // constant of 10 the first ten points take one bin each, then three points take two, which
    // makes 13 points for 16 bins.
    int32_t c = s / binConstant + 1;
    if (c > half - s) c = half - s;
    ComprFactors[count++] = static_cast<int16_t>(std::min(c, 32767));
    s += c;
  }
  NComprPoints = count;
}

void Compress(const float* accumulator, double mean, double interval, int32_t n, int32_t records,
              CompressedSpectrum& out) {
  int32_t b = BinConstant <= 0 ? 10 : BinConstant;
  ComputeCompression(n, b);
  int32_t divisor = records <= 0 ? 1 : records;
  out.mean = mean / divisor;
  double product = n * interval;
  out.resolution = product > 0 ? 1 / product : 1;
  out.points = n;
  out.records = records;
  out.binConstant = b;
  out.count = NComprPoints;
  std::fill(out.values, out.values + 64, 0.0f);
  if (accumulator == nullptr) return;
  int32_t bin = 0;
  for (int32_t i = 0; i < NComprPoints; ++i) {
    double sum = 0;
    for (int32_t k = 0; k < ComprFactors[i]; ++k) sum += accumulator[bin++];
    // Averages over records and over bins, so a wide point stays on the same density scale as a
    // narrow one.
    out.values[i] = static_cast<float>(sum / divisor / ComprFactors[i]);
  }
}

void GetFrequencies(double resolution, int32_t points, int32_t binConstant, int32_t count, double* frequencies) {
  if (frequencies == nullptr || count <= 0) return;
  ComputeCompression(points, binConstant);
  count = std::min(count, 64);
  frequencies[0] = 0;
  int32_t c = 0;
  for (int32_t i = 1; i < count; ++i) {
    int32_t d = c + ComprFactors[i];
    // c and d count bins after bin 0, which is point 0 by itself. With a constant of 10, point 10
    // covers bins 10 and 11: c = 9, d = 11, giving bin 11, the upper of the middle two.
    frequencies[i] = resolution * ((c + d) / 2 + 1);
    c = d;
  }
}

void MakePlotCoords(GraphicsWindow* window, const CompressedSpectrum& s) {
  if (window == nullptr) return;
  int32_t count = std::clamp(s.count, 0, 64);
  double ymax = 0;
  // Point 0 has frequency 0 and no place on a logarithmic axis, so it does not affect the scale.
  for (int32_t i = 1; i < count; ++i) ymax = std::max(ymax, static_cast<double>(s.values[i]));
  // A whole decade above the peak: 250 has log 2.4, so top is 3 and the six decades shown start at
  // -3.
  double top = ymax > 0 ? std::trunc(std::log10(ymax)) + 1 : 0;
  double bottom = top - 6;
  double left = std::log10(s.resolution > 0 ? s.resolution : 1) - 0.5;
  double right = left + 1 + std::log10(std::max(s.points / 2, 1));
  Graphics::ClearWindow(window);
  Graphics::SetScaling(window, left, bottom, right, top);
  char label[16];
  Graphics::SetLineType(window, 2);
  for (double y = bottom; y <= top; y += 1) {
    Graphics::Line(window, left, y, right, y);
    label[0] = 0;
    Decode::Integer(static_cast<int32_t>(y), label, 3);
    Graphics::Text(window, left, y, label);
  }
  Graphics::SetLineType(window, 0);
  for (double x = std::trunc(left); x <= right; x += 1) {
    Graphics::Line(window, x, bottom, x, top);
    label[0] = 0;
    Decode::Integer(static_cast<int32_t>(x), label, 3);
    Graphics::Text(window, x, bottom, label);
  }
}

void PlotSpectrum(GraphicsWindow* window, const CompressedSpectrum& s) {
  if (window == nullptr) return;
  int32_t count = std::clamp(s.count, 0, 64);
  double frequencies[64] = {};
  GetFrequencies(s.resolution, s.points, s.binConstant, count, frequencies);
  Graphics::SetMarker(window, 5);
  for (int32_t i = 1; i < count; ++i) {
    double v = s.values[i];
    // Zero has no logarithm; -100 stands in for it, far below an axis fitted to ordinary values.
    Graphics::Marker(window, std::log10(frequencies[i]), v > 0 ? std::log10(v) : -100.0);
  }
}

void InitModule() { BinConstant = 10; }

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  FFTReal::ModuleInit();
  Decode::ModuleInit();
  Graphics::ModuleInit();
  InitModule();
}

}  // namespace NoiseDensityReal
