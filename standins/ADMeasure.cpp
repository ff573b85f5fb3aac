// ADMeasure (stand-in): settable interface timing corrections.
#include "standins/ADMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "ui/windows/TermIO.h"

namespace ADMeasure {

double DacToAdcDelay = 0, InputFilterTau = 0, OutputFilterTau = 0, SampleCorrection = 0;
int32_t TestWriteMode = 0;

namespace {
// One slot per board kind, filled by SetCorrections. While known is false, GetCorrections reports
// zeros and returns false, so a kind with no corrections can be told from one whose corrections
// are all zero.
struct Corrections {
  bool known = false;
  double delay = 0, inputTau = 0, outputTau = 0, sample = 0;
};
Corrections gKinds[5];
// Stays -1 until the first GetCorrections call.
int32_t gLastKind = -1;
}  // namespace

bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection) {
  // Recorded before the range check, so LastKindAsked also reports a kind that was out of range.
  gLastKind = kind;
  if (kind < 0 || kind > 4 || !gKinds[kind].known) {
    delay = inputTau = outputTau = sampleCorrection = 0;
    return false;
  }
  delay = gKinds[kind].delay;
  inputTau = gKinds[kind].inputTau;
  outputTau = gKinds[kind].outputTau;
  sampleCorrection = gKinds[kind].sample;
  return true;
}

// Measures volts in per volt out from two steady levels, +amplitude and -amplitude. Taking their
// difference cancels any constant offset in the path. The DAC is left at 0 afterwards.
double Gain(int32_t dac, int32_t adc, double amplitude, double interval) {
  if (amplitude == 0) return 0;
  int16_t samples[64];
  auto mean = [&](double volts) {
    Vrl::SetDacReal(dac, volts);
    double t = interval;
    Vrl::Sample(adc, t, samples, 64, 64);
    double sum = 0;
    // The first 8 of 64 samples are left out to let the input settle after the DAC step, which
    // leaves the 56 that the sum is divided by.
    for (int32_t i = 8; i < 64; ++i) sum += samples[i];
    return Vrl::AdcRealUnitsToVolts(adc, sum / 56);
  };
  double high = mean(amplitude);
  double low = mean(-amplitude);
  Vrl::SetDacReal(dac, 0);
  return (high - low) / (2 * amplitude);
}

// Lays out n samples at half amplitude, c + 1 full cycles (n low, then n high) and n samples at
// minus half amplitude: 2n(c + 2) in all, cut off at capacity. With n = 50 and c = 10 that is
// 1200. Returns the number of samples written.
int32_t MakeSquareWave(int32_t amplitude, int32_t n, int32_t c, int16_t* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0 || n <= 0) return 0;
  int32_t k = 0;
  auto put = [&](int32_t value, int32_t count) {
    for (int32_t i = 0; i < count && k < capacity; ++i) buffer[k++] = static_cast<int16_t>(std::clamp(value, -32768, 32767));
  };
  put(amplitude / 2, n);
  int32_t cycles = 0;
  for (int32_t j = 0; j <= c && k < capacity; ++j) {
    put(-amplitude, n);
    put(amplitude, n);
    ++cycles;
  }
  put(-amplitude / 2, n);
  // The wave begins and ends at 0. Index 0 exists because n and capacity were checked to be
  // positive.
  buffer[0] = 0;
  if (cycles > 0 && k > 0) buffer[k - 1] = 0;
  return k;
}

void AverageCycles(int32_t n, int32_t c, const int16_t* samples, int32_t sampleCapacity, int32_t* sums,
                   int32_t sumCapacity, int16_t* mean, int32_t meanCapacity) {
  if (n <= 0 || samples == nullptr || sums == nullptr) return;
  int32_t width = std::min(2 * n, sumCapacity);
  for (int32_t i = 0; i < width; ++i) sums[i] = 0;
  int32_t used = 0;
  for (int32_t j = 0; j < c; ++j) {
    // Skipping the first 2n samples drops the lead-in and the first low half, so each cycle summed
    // starts with a high half: sums[0..n-1] answer the positive level and sums[n..2n-1] the
    // negative one.
    int32_t base = 2 * n * (j + 1);
    if (base + 2 * n > sampleCapacity) break;
    for (int32_t i = 0; i < width; ++i) sums[i] += samples[base + i];
    ++used;
  }
  if (mean == nullptr) return;
  for (int32_t i = 0; i < std::min(width, meanCapacity); ++i)
    mean[i] = static_cast<int16_t>(used > 0 ? sums[i] / used : 0);
}

// Fits an exponential through three equally spaced points a, i and j of the summed cycle. On
// failure it returns false with amplitude and base 0, and tau 1e6 if exponential, else 0. Tau is
// in samples, not seconds.
bool GetTauFromSquareWave(int32_t a, int32_t n, int32_t c, double, bool exponential, const int32_t* sums, double& tau,
                          double& amplitude, double& base) {
  tau = exponential ? 1e6 : 0;
  amplitude = 0;
  base = 0;
  if (sums == nullptr || n <= 0 || a < 0 || a >= n || c <= 0) return false;
  // High half minus low half: a constant offset cancels and the response doubles.
  auto diff = [&](int32_t i) { return static_cast<double>(sums[i]) - sums[i + n]; };
  double y1 = sums[a], y3 = sums[n - 1], mid = (y1 + y3) / 2;
  // Walks to the first sample at or past the midpoint between the values at a and n - 1, but no
  // further than n / 2.
  int32_t i = a;
  while (i < n / 2 && (sums[i] - mid) * (y1 - mid) > 0) ++i;
  int32_t j = i + (i - a);
  if (i == a || j >= n) return false;
  double f = diff(a), g = diff(i), h = diff(j);
  if (g == h) return false;
  // For a decay this ratio is exp((i - a) / tau). With f = 800, g = 400, h = 200 it is 2, so tau
  // is (i - a) / 0.693.
  double l = (f - g) / (g - h);
  if (exponential) {
    if (!(l > 1.01)) return false;
    tau = (i - a) / std::log(l);
  }
  // m is the decaying part at sample a, and f - m the level it settles to. A step spans twice the
  // amplitude, the difference doubles it again, and c cycles are summed, hence 4c; the settled
  // level needs only 2c.
  double m = (f - g) * l / (l - 1);
  amplitude = m / (4.0 * c);
  // Extrapolates the decay from sample a back to the edge at sample 0.
  if (exponential && a > 0) amplitude *= std::exp(a / tau);
  base = (f - m) / (2.0 * c);
  return true;
}

void Variance(int32_t adc, double interval, double& shortTerm, double& block) {
  int16_t samples[512];
  double sq = 0, bq = 0;
  for (int32_t a = 0; a < 10; ++a) {
    double t = interval;
    Vrl::Sample(adc, t, samples, 512, 512);
    double means[8], all = 0;
    for (int32_t b = 0; b < 8; ++b) {
      double m = 0;
      for (int32_t i = 0; i < 64; ++i) m += samples[b * 64 + i];
      means[b] = m / 64;
      all += means[b] / 8;
      for (int32_t i = 0; i < 64; ++i) sq += (samples[b * 64 + i] - means[b]) * (samples[b * 64 + i] - means[b]);
    }
    for (double m : means) bq += (m - all) * (m - all);
  }
  // Degrees of freedom: 10 runs of 8 blocks with 63 each give 5040, and 10 runs with 7 each for
  // the block means give 70. Both results are in squared ADC units.
  shortTerm = sq / 5040;
  block = bq / 70;
}

void MeanAndRms(int32_t adc, double interval, int32_t count, double& mean, double& rms) {
  mean = rms = 0;
  count = std::min(count, 1202);
  if (count < 2) return;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  double t = interval;
  Vrl::Sample(adc, t, samples.data(), count, count);
  double sum = 0, squares = 0;
  for (int16_t v : samples) {
    double x = Vrl::AdcUnitsToVolts(adc, v);
    sum += x;
    squares += x * x;
  }
  mean = sum / count;
  // This is the deviation about the mean, not about zero. The clamp keeps a rounding error on a
  // constant signal from putting a negative number under the root.
  rms = std::sqrt(std::max(0.0, squares / count - mean * mean));
}

namespace {
// Stimulates a square wave (half-cycle 50, 10 cycles) and sums its cycles.
bool SquareResponse(int32_t dac, int32_t adc, double amplitude, double interval, int32_t* sums) {
  // 1200 is the full length MakeSquareWave produces for 50 and 10. Being static, the buffers are
  // shared by all calls, so calls must not overlap.
  static int16_t out[1200], in[1200];
  double volts = amplitude;
  int32_t units = Vrl::VoltsToDacUnits(dac, volts);
  MakeSquareWave(units, 50, 10, out, 1200);
  double t = interval;
  Vrl::StimAndSample(dac, adc, t, out, 1200, in, 1200, 1200);
  AverageCycles(50, 10, in, 1200, sums, 100, nullptr, 0);
  return true;
}
}  // namespace

bool TimeConstant(int32_t dac, int32_t adc, double amplitude, double interval, int32_t start, int32_t mode,
                  double& tau, double& amplitudeRatio, double& baseRatio) {
  if (amplitude == 0) {
    tau = 1e-6;
    amplitudeRatio = baseRatio = 0;
    return false;
  }
  int32_t sums[100];
  SquareResponse(dac, adc, amplitude, interval, sums);
  double samples = 0, a = 0, b = 0;
  bool ok = GetTauFromSquareWave(start, 50, 10, interval, mode == 1, sums, samples, a, b);
  tau = samples * interval;
  // The amplitude expressed in ADC units, which makes both ratios dimensionless.
  double units = amplitude / Vrl::AdcUnitsToVolts(adc, 1);
  amplitudeRatio = units != 0 ? a / units : 0;
  baseRatio = units != 0 ? b / units : 0;
  return ok;
}

void GainAndPhase(int32_t dac, int32_t adc, double amplitude, double interval, int32_t samplesPerPeriod,
                  int32_t periods, double& gain, double& phase) {
  gain = phase = 0;
  samplesPerPeriod = std::clamp(samplesPerPeriod, 2, 100);
  // Keeps the whole record, including the extra settling period, within 4000 samples: 100 per
  // period allows at most 39 periods.
  periods = std::clamp(periods, 1, 4000 / samplesPerPeriod - 1);
  int32_t count = samplesPerPeriod * (periods + 1);
  std::vector<int16_t> out(static_cast<size_t>(count)), in(static_cast<size_t>(count));
  double volts = amplitude;
  int32_t units = Vrl::VoltsToDacUnits(dac, volts);
  for (int32_t i = 0; i < count; ++i)
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(units * std::sin(6.283185307179586 * i / samplesPerPeriod)));
  double t = interval;
  Vrl::StimAndSample(dac, adc, t, out.data(), count, in.data(), count, count);
  double re = 0, im = 0;
  // Starts one period late so the response can settle, then correlates with sine and cosine over
  // whole periods.
  for (int32_t i = samplesPerPeriod; i < count; ++i) {
    double w = 6.283185307179586 * i / samplesPerPeriod;
    double x = Vrl::AdcUnitsToVolts(adc, in[static_cast<size_t>(i)]);
    re += x * std::sin(w);
    im += x * std::cos(w);
  }
  // Sine squared sums to half the sample count over whole periods. The phase is in radians,
  // positive when the input leads the output.
  double n = (count - samplesPerPeriod) / 2.0;
  if (volts != 0) gain = std::hypot(re, im) / n / volts;
  phase = std::atan2(im, re);
}

void RiseTime(int32_t dac, int32_t adc, double amplitude, double interval, double& gain, double& step1, double& step2,
              double& step3) {
  gain = step1 = step2 = step3 = 0;
  if (amplitude == 0) return;
  int32_t sums[100];
  SquareResponse(dac, adc, amplitude, interval, sums);
  double peak = 0;
  for (int32_t i = 0; i < 50; ++i) peak = std::max(peak, std::fabs(static_cast<double>(sums[i]) - sums[i + 50]));
  // The peak holds 10 cycles times the doubled high-minus-low difference, hence 20: a response of
  // 100 units gives sums of 1000 and -1000, a peak of 2000, and 100 again.
  gain = Vrl::AdcRealUnitsToVolts(adc, peak / 20) / amplitude;
  if (peak == 0) return;
  // The first three samples after the edge as fractions of the peak, sign kept.
  step1 = (static_cast<double>(sums[0]) - sums[50]) / peak;
  step2 = (static_cast<double>(sums[1]) - sums[51]) / peak;
  step3 = (static_cast<double>(sums[2]) - sums[52]) / peak;
}

void DataArrayInfo(Strings::CStr text) {
  if (TestWriteMode != 2) return;
  TermIO::WriteString(text);
  TermIO::WriteLn();
}

void SetCorrections(int32_t kind, double delay, double inputTau, double outputTau, double sampleCorrection) {
  if (kind < 0 || kind > 4) return;
  gKinds[kind] = {true, delay, inputTau, outputTau, sampleCorrection};
}

int32_t LastKindAsked() { return gLastKind; }

void ModuleInit() {}

}  // namespace ADMeasure
