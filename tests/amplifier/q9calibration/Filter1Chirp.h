// What a 256-point chirp sampled at `interval` reads as the -3 dB frequency
// of filter 1 behind the probe's poles (the calibration's and the
// self-test's "FindMinus3db" from the test DAC to mux 7), worked out from
// the board's constants with the interface's timing: the sampled response
// of a held (staircase) chirp at bin f is the sum over its images
// f + m fs of H (probe x filter 1) x the converter filters x the delay x
// the hold's sin(x) / x, which the toolkit's corrections divide by the
// converter filters and the hold at f. Near half the sampling rate the
// image of the upper half band adds to the bin, so a setting whose true
// -3 dB lies above the Nyquist frequency still reads a crossing below it.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/PathSim.h"

inline std::complex<double> Filter1ChirpTwoPole(double f, double fo, double q) {
  const std::complex<double> s(0, f / fo);
  return 1.0 / (1.0 + s / q + s * s);
}

// The corrected gain a chirp reads at frequency f.
inline double Filter1ChirpGain(const BoardSim::Board& b, int32_t setting, double f, double interval,
                               const PathSim::Timing& t) {
  const double pi = std::numbers::pi, fs = 1 / interval;
  auto converters = [&](double g) {
    const std::complex<double> j(0, 2 * pi * g);
    return 1.0 / ((1.0 + j * t.outputTau) * (1.0 + j * t.inputTau));
  };
  std::complex<double> sum = 0;
  for (int32_t m = -400; m <= 400; ++m) {
    const double g = f + m * fs, x = pi * g * interval;
    const std::complex<double> hold = (x != 0 ? std::sin(x) / x : 1.0) * std::polar(1.0, -x);
    sum += Filter1ChirpTwoPole(g, b.probeFo, b.probeQ) * Filter1ChirpTwoPole(g, b.f1Fo[setting], b.f1Q[setting]) *
           converters(g) * std::polar(1.0, -2 * pi * g * t.delay) * hold;
  }
  const double x = pi * f * interval;
  return std::abs(sum) * x / std::sin(x) / std::abs(converters(f));
}

// The first bin crossing below 0.707 of the lowest bin's gain, interpolated
// between the bins as the toolkit does; 0 when none lies below half the
// sampling rate.
inline double Filter1ChirpMinus3dB(const BoardSim::Board& b, int32_t setting, double interval,
                                   const PathSim::Timing& t) {
  constexpr int32_t n = 256;
  auto gain = [&](int32_t k) { return Filter1ChirpGain(b, setting, k / (interval * n), interval, t); };
  const double reference = gain(1);
  double g = reference;
  for (int32_t i = 1; i < n / 2 - 1; ++i) {
    const double g1 = gain(i + 1);
    if (g1 < 0.707 * reference) {
      const double f = (0.707 * reference - g) / (g1 - g);
      const double position = std::fabs(g1 - g) / reference > 0.01 && f > 0 && f < 1 ? i + f : i;
      return position / (interval * n);
    }
    g = g1;
  }
  return 0;
}
