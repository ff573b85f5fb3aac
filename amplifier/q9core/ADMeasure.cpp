/*
 * Measures signal paths by playing a template from StimArray on a DAC while an ADC is sampled into
 * DataArray, then folds the repeated cycles into SumArray and AvgArray and reduces them to gain,
 * time constant, phase, rise or delay. Noise and mean measurements sample without a stimulus. The
 * arrays are shared by the measurements and overwritten by the next one, so a caller must take
 * what it needs from them first. The timing corrections set by LoadCorrections enter each phase
 * and delay result, so they must be loaded before those are measured.
 */
#include "amplifier/q9core/ADMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "numerics/VectorInt.h"
#include "ui/windows/TermIO.h"

namespace ADMeasure {

int16_t StimArray[kHigh + 1];
int16_t DataArray[kHigh + 1];
int16_t AvgArray[kHigh + 1];
// Sums of 10 cycles of 16-bit samples stay within about 327,680, far inside 32 bits.
int32_t SumArray[kHigh + 1];
int32_t LastPoints = 0;
// The first three are in seconds; SampleCorrection counts sample intervals and is multiplied by
// the interval when used.
double DacToAdcDelay = 0, InputFilterTau = 0, OutputFilterTau = 0, SampleCorrection = 0;
uint8_t TestWriteMode = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kArray = kHigh + 1;
bool gInitialized = false;

bool Tracing() { return TestWriteMode >= 3; }

// DA units of a stimulus in volts: the DA channel's own factor (an AD
// channel's differs with its input range).
double DacUnitsToVolts(int32_t dac, double units) {
  // The clamp keeps an out-of-range DAC number inside the table, and a channel without a factor
  // answers 0 instead of dividing by zero.
  const double perVolt = VrlBase::DacUnitsPerVolt[std::clamp(dac, 0, VrlBase::kDacCodes - 1)];
  return perVolt != 0 ? units / perVolt : 0;
}

void TraceReal(const char* label, double value) {
  TermIO::WriteString(Strings::CStr::Z(label));
  TermIO::WriteEngineering(value, 8, 7);
}

// Sums `cycles` periods of 2 x half samples into the sums after skipping
// `skip` samples; averages := sums div cycles.
void Average(int32_t skip, int32_t half, int32_t cycles, const int16_t* samples, int32_t samplesHigh, int32_t* sums,
             int32_t sumsHigh, int16_t* averages, int32_t averagesHigh) {
  if (half <= 0 || samples == nullptr || sums == nullptr) return;
  int32_t period = 2 * half;
  // A sums array shorter than a period receives only the start of each period.
  int32_t width = std::min(period, sumsHigh + 1);
  if (width <= 0) return;
  std::fill(sums, sums + width, 0);
  for (int32_t c = 0; c < cycles; ++c) {
    // 64-bit arithmetic keeps the sample index from overflowing. With skip 100 and half 50, cycle
    // 0 starts at sample 100 and cycle 9 covers 1000..1099.
    int64_t base = skip + static_cast<int64_t>(period) * c;
    if (base + width - 1 > samplesHigh) break;
    VectorInt::AccumArray32(samples + base, sums, sums, width);
  }
  if (averages == nullptr || cycles <= 0) return;
  VectorInt::DivArray32(sums, averages, std::min(width, averagesHigh + 1), cycles);
}

// One acquisition of `points` points of StimArray on the DAC into DataArray.
// The interface may adjust the interval to its clock: `interval` comes back
// as the one it sampled at, which every result in seconds must use.
// FALSE when the acquisition failed (the interface reported it): DataArray
// then holds no response, and the measurement answers kNoValue.
bool Acquire(int32_t dac, int32_t adc, double& interval, int32_t points) {
  // Recorded before the acquisition, so DataArrayInfo reports the length asked for even when it
  // fails.
  LastPoints = points;
  return Vrl::StimAndSample(dac, adc, interval, StimArray, kArray, DataArray, kArray, points);
}

// What a measurement answers when its acquisition failed: no number a path
// could have given, so that no judgement passes it and no calibration takes it.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The square-wave acquisition of Gain, TimeConstant and RiseTime: half
// periods of 50 samples, 10 cycles, 1200 points. Answers the amplitude the
// DAC really produces (0: nothing was measured; kNoValue: the acquisition
// failed).
double SquareAcquisition(int32_t dac, int32_t adc, double amplitude, double& interval, bool clearLast) {
  int32_t units = Vrl::VoltsToDacUnits(dac, amplitude);
  // Half 50 with 10 copies fills exactly 1200 samples: 50 lead-in, 100 for the first period, 1000
  // for the copies and 50 for the tail.
  MakeSquareWave(units, 50, 10, StimArray, kHigh);
  if (clearLast) StimArray[1200] = 0;
  if (!Acquire(dac, adc, interval, 1200)) return kNoValue;
  // Leaves the sum of ten cycles in SumArray and their mean in AvgArray; Gain and RiseTime read
  // the mean, TimeConstant the sum.
  AverageCycles(50, 10, DataArray, kHigh, SumArray, kHigh, AvgArray, kHigh);
  return amplitude;
}

// Converts to magnitude and phase in radians, with the phase between -3*pi/2 and pi/2. The left
// half plane is mirrored and counted from -pi, so a lagging response runs on below -90 degrees
// without a jump: x = -1, y = 1 gives -225 degrees, not +135.
void ToPolar(double x, double y, double& magnitude, double& phase) {
  magnitude = std::sqrt(x * x + y * y);
  phase = 0;
  if (magnitude == 0) return;
  if (x < 0) {
    phase = -kPi;
    x = -x;
    y = -y;
  }
  // Close to the vertical axis y / x would grow without bound, so the other branches use the
  // small-angle form pi/2 - x/y instead.
  if (x > 0.001 * std::fabs(y)) phase += std::atan(y / x);
  else if (y > 0) phase += kPi / 2 - x / y;
  else phase += -kPi / 2 - x / y;
}

double GetPhaseShift(int32_t dac, int32_t adc, double interval) {
  return GetDacToAdcPhase(dac, adc, interval) + GetAdcLatency(interval) * interval;
}

// Writes a level piece when it fits; else fills up to the bound and answers FALSE.
bool Level(int16_t* array, int32_t bound, int32_t& position, int32_t& written, int32_t value, int32_t n) {
  // Limits the level to the 16-bit range, so an oversized amplitude saturates instead of wrapping
  // to the opposite sign.
  int16_t v = static_cast<int16_t>(std::clamp(value, -32768, 32767));
  if (position + n <= bound) {
    std::fill(array + position, array + position + n, v);
    position += n;
    written = std::max(written, position);
    return true;
  }
  if (position < bound) {
    std::fill(array + position, array + bound, v);
    written = std::max(written, bound);
  }
  return false;
}

}  // namespace

// ---- templates ----

int32_t MakeSquareWave(int32_t amplitude, int32_t half, int32_t cycles, int16_t* array, int32_t high) {
  // Builds a half-height lead-in, one full period (negative half first), up to `cycles` copies of
  // it and a half-height tail. Answers the number of samples written. Writing stops before index
  // `high`, so that last element is never touched.
  if (array == nullptr || high < 0 || half <= 0) return 0;
  int32_t bound = high;
  int32_t position = 0, written = 0, copies = 0;
  if (Level(array, bound, position, written, amplitude / 2, half)) {
    int32_t cycleStart = position;
    if (Level(array, bound, position, written, -amplitude, half) &&
        Level(array, bound, position, written, amplitude, half)) {
      int32_t period = 2 * half;
      // Whole periods only: a copy that would pass the bound is dropped, so the averaged cycles
      // never contain a cut one.
      while (copies < cycles && position + period <= bound) {
        std::copy(array + cycleStart, array + cycleStart + period, array + position);
        position += period;
        written = position;
        ++copies;
      }
      // TRUE when the level fitted whole: a cut level is kept as written
      (void)Level(array, bound, position, written, -(amplitude / 2), half);
    }
  }
  // Start and end are forced to zero so that the stimulus begins and ends at rest; the end only
  // when at least one copy was made.
  if (written > 0) array[0] = 0;
  if (copies > 0 && written > 0) array[written - 1] = 0;
  return written;
}

// One half period of silence precedes the sine, whose first half wave is negative. When lead-in
// and one period do not fit, the array stays all zero up to `high`.
void MakeSineWave(int32_t amplitude, int32_t half, int32_t cycles, int16_t* array, int32_t high) {
  if (array == nullptr || high < 0) return;
  int32_t bound = high;
  std::fill(array, array + bound, static_cast<int16_t>(0));
  if (half <= 0 || 3 * half > bound) return;
  // Computes a quarter wave and mirrors it into the other three. With half = 50, i = 1 sets
  // samples 51 and 99 to -c and 101 and 149 to +c.
  for (int32_t i = 1; i <= half / 2; ++i) {
    auto c = static_cast<int16_t>(std::trunc(amplitude * std::sin(kPi * i / half)));
    array[half + i] = array[half + half - i] = static_cast<int16_t>(-c);
    array[half + half + i] = array[half + 2 * half - i] = c;
  }
  int32_t position = half, copies = 0;
  // The first pass only counts the period already built, so up to cycles + 1 periods result.
  for (int32_t i = 0; i <= cycles && position + 2 * half <= bound; ++i) {
    if (position != half) std::copy(array + half, array + 3 * half, array + position);
    position += 2 * half;
    ++copies;
  }
  if (copies > 0) array[position - 1] = 0;
}

// The period is built a quarter period into the array and its copies follow
// it, so that after skipping half a period the averaged cycle starts with
// the rising ramp.
void MakeRampWave(int32_t amplitude, int32_t half, int32_t cycles, int16_t* array, int32_t high) {
  if (array == nullptr || high < 0) return;
  int32_t bound = high;
  std::fill(array, array + bound, static_cast<int16_t>(0));
  int32_t base = half / 2;
  if (half <= 0 || base + 2 * half > bound) return;
  // With amplitude 1000 and half 50 the step is 40 per sample: the wave reaches -1000 at sample 50
  // and +1000 at sample 100, then falls again.
  for (int32_t i = 1; i <= half / 2; ++i) {
    auto d = static_cast<int16_t>(std::trunc(2.0 * amplitude / half * i));
    array[base + i] = array[base + half - i] = static_cast<int16_t>(-d);
    array[base + half + i] = array[base + 2 * half - i] = d;
  }
  int32_t position = base;
  for (int32_t i = 0; i <= cycles && position + 2 * half <= bound; ++i) {
    if (position != base) std::copy(array + base, array + base + 2 * half, array + position);
    position += 2 * half;
  }
}

// ---- reductions ----

void AverageCycles(int32_t half, int32_t cycles, const int16_t* samples, int32_t samplesHigh, int32_t* sums,
                   int32_t sumsHigh, int16_t* averages, int32_t averagesHigh) {
  // Skips one whole period, which in the square-wave template is the lead-in plus the first
  // negative half. The averaged cycle therefore starts with the positive half, as PeakAmplitude
  // and the other reductions expect.
  Average(2 * half, half, cycles, samples, samplesHigh, sums, sumsHigh, averages, averagesHigh);
}

// Half the mean difference between the two half periods, which cancels a constant offset and keeps
// the sign of an inverting path. A window that does not fit answers 0.
double PeakAmplitude(const int16_t* averaged, int32_t high, int32_t half, int32_t window) {
  if (averaged == nullptr || window <= 0 || window > half) return 0;
  // Centres the window so that the samples next to each step, where the response still settles,
  // are left out: half 50 and window 40 use samples 5..44 and 55..94.
  int32_t start = (half - window + 1) / 2;
  if (start + half + window - 1 > high) return 0;
  double sum = 0;
  for (int32_t i = start; i < start + window; ++i) sum += static_cast<double>(averaged[i]) - averaged[i + half];
  return sum / window / 2;
}

// Fits an exponential to a summed square-wave response through three equally spaced points: the
// start, the half-way crossing, and the same distance again. Works in samples, not seconds; tau
// comes back in samples, amplitude and base in ADC units per cycle. FALSE means that no usable fit
// was found, and the outputs then hold defaults or partial values.
bool GetTauFromSquareWave(int32_t start, int32_t half, int32_t cycles, double interval, bool threePoint,
                          const int32_t* y, int32_t high, double& tau, double& amplitude, double& base) {
  (void)interval;
  tau = threePoint ? 1e6 : 0;
  amplitude = 0;
  base = 0;
  int32_t s = start + 0;  // the ADC latency is 0
  if (y == nullptr || half <= 1 || s < 0 || half - 1 > high || s + half > high) return false;
  // The end of the first half period stands for the settled level; the crossing of the midpoint is
  // searched only in the first quarter period.
  int64_t yS = y[s], yE = y[half - 1];
  int64_t mid = (yS + yE) / 2;
  int32_t limit = half / 2;
  int32_t i = s;
  if (yS > yE) {
    while (i < limit && y[i] > mid) ++i;
  } else {
    while (i < limit && y[i] < mid) ++i;
  }
  int32_t d = i - s;
  // The third point must lie in the summed cycle (a start at 0 with no
  // crossing before the quarter period would reach past it).
  if (i + d + half > high) return false;
  // Subtracting the opposite half period cancels a constant offset and doubles the response.
  int64_t y1 = static_cast<int64_t>(y[s]) - y[s + half];
  int64_t y2 = static_cast<int64_t>(y[i]) - y[i + half];
  int64_t y3 = static_cast<int64_t>(y[i + d]) - y[i + d + half];
  // A provisional base, replaced below when the fit succeeds.
  base = static_cast<double>((y1 - y3) / 4);
  if (Tracing()) {
    TermIO::WriteLine("GetTauFromSquareWave");
    TermIO::WriteString("  start: ");
    TermIO::WriteInt(s, 0);
    TermIO::WriteString(Strings::CStr::Z(yS > yE ? ", down: " : ", up: "));
    TermIO::WriteInt(i, 0);
    TermIO::WriteString(" -> ");
    for (int32_t k = 0; k < 10 && k <= high; ++k) TermIO::WriteInt(y[k], 8);
    TermIO::WriteLn();
    TermIO::WriteString("   y1:");
    TermIO::WriteInt(static_cast<int32_t>(yS), 8);
    TermIO::WriteString(",  y2:");
    TermIO::WriteInt(static_cast<int32_t>(mid), 8);
    TermIO::WriteString(",  y3:");
    TermIO::WriteInt(static_cast<int32_t>(yE), 8);
    TermIO::WriteString(",  y1:");
    TermIO::WriteInt(static_cast<int32_t>(y1), 8);
    TermIO::WriteString(",  y2:");
    TermIO::WriteInt(static_cast<int32_t>(y2), 8);
    TermIO::WriteString(",  y3:");
    TermIO::WriteInt(static_cast<int32_t>(y3), 8);
    TermIO::WriteLn();
  }
  // Also catches a crossing found at the start itself, where d is 0 and the three points coincide.
  if (y2 == y3) return false;
  // For an exponential, equal spacing makes this ratio exp(d / tau), whatever the level it decays
  // to.
  double ratio = static_cast<double>(y1 - y2) / static_cast<double>(y2 - y3);
  if (threePoint) {
    // A ratio this near 1 is practically a straight line, with no measurable decay; tau stays at
    // the very long 1e6 samples.
    if (!(ratio > 1.01)) {
      tau = 1e6;
      return false;
    }
    // For example d = 10 and ratio 2 give 10 / ln 2, about 14.4 samples.
    tau = d / std::log(ratio);
  } else {
    if (y3 == y1) return false;
    // The two-point form takes the third point as the settled level, so r is the part of the step
    // still missing after d samples. Below 1 % the response counts as immediate and tau is 0.
    double r = std::fabs(static_cast<double>(y3 - y2)) / std::fabs(static_cast<double>(y3 - y1));
    if (r < 0.01) {
      tau = 0;
      return false;
    }
    tau = -d / std::log(r);
  }
  if (cycles == 0 || ratio == 1.0) return false;
  // Extends the curve from the three points to its final level. With y1 = 800, y2 = 400 and y3 =
  // 200 the ratio is 2 and a is 800, which leaves a base of 0.
  double a = static_cast<double>(y1 - y2) * ratio / (ratio - 1);
  // The quarter undoes two doublings, the subtraction of half periods and the swing from minus to
  // plus amplitude; in the example, 10 cycles give 20. The base is only doubled once, hence its
  // factor 0.5.
  amplitude = a * 0.25 / cycles;
  // Carries the amplitude from the start sample back to the step at sample 0.
  if (threePoint && s > 0 && tau > 0) amplitude *= std::exp(s / tau);
  base = (static_cast<double>(y1) - a) * 0.5 / cycles;
  if (Tracing()) {
    TraceReal("amp1:", a * 0.25 / cycles);
    TraceReal(", ratio:", ratio);
    TermIO::WriteLn();
    TraceReal("Tau:", tau);
    TraceReal(",  Amp:", amplitude);
    TraceReal(",  Base:", base);
    TermIO::WriteLn();
  }
  return true;
}

// Finds where the first half period crosses the midpoint between the two settled levels, and
// answers that time in seconds with the interface's shift added. Answers 0 when the arguments do
// not fit or no crossing with a preceding sample is found.
double DelayTime(const int32_t* y, int32_t high, int32_t start, int32_t half, int32_t dac, int32_t adc,
                 double interval) {
  if (y == nullptr || half <= 0 || 2 * half - 1 > high || start < 0) return 0;
  int64_t mid = (static_cast<int64_t>(y[half - 1]) + y[2 * half - 1]) / 2;
  int32_t a = start;
  // A second half that ends below the midpoint means that the first half rises, which decides the
  // direction of the search.
  if (y[2 * half - 1] < mid) {
    while (a < half && y[a] < mid) ++a;
  } else {
    while (a < half && y[a] > mid) ++a;
  }
  if (a >= half || a == 0) return 0;
  // Interpolates back from the first sample past the midpoint: 100 then 300 around a midpoint of
  // 200 gives -0.5, half an interval earlier.
  double frac = static_cast<double>(mid - y[a]) / (static_cast<double>(y[a]) - y[a - 1]);
  // The crossing's sample aligned for the ADC's latency as the chirp aligns
  // its response (1 - latency samples later), so that the interface's phase
  // shift, which counts the sample correction, is taken off the same time
  // base: a path without delay reads 0, not minus one sample interval.
  double t = interval * (a + 1 - GetAdcLatency(interval)) + GetPhaseShift(dac, adc, interval);
  // The fraction is dropped when the neighbouring samples are equal or do not enclose the
  // midpoint, as can happen when the search starts past the crossing.
  return std::fabs(frac) <= 1 ? t + interval * frac : t;
}

// Changes the samples in place: afterwards they hold the deviation from the truncated mean. The
// returned mean keeps its fraction, while the rms is taken about the whole-unit offset, so a mean
// of 100.6 is subtracted as 100.
void ComputeMeanAndRms(int32_t adc, int16_t* samples, int32_t count, double& mean, double& rms) {
  mean = rms = 0;
  if (samples == nullptr || count < 2) return;
  double m = VectorInt::Mean(samples, count);
  mean = Vrl::AdcRealUnitsToVolts(adc, m);
  auto offset = static_cast<int32_t>(std::trunc(m));
  double squares = 0;
  for (int32_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::clamp(samples[i] - offset, -32768, 32767));
    squares += static_cast<double>(samples[i]) * samples[i];
  }
  rms = Vrl::AdcRealUnitsToVolts(adc, std::sqrt(squares / (count - 1)));
}

// ---- measurements ----

double Gain(int32_t dac, int32_t adc, double amplitude, double interval) {
  // A step of zero answers a tiny gain instead of dividing by zero; a failed acquisition is told
  // apart by its NaN.
  if (amplitude == 0) return 1e-10;
  amplitude = SquareAcquisition(dac, adc, amplitude, interval, true);
  if (std::isnan(amplitude)) return kNoValue;
  if (amplitude == 0) return 1e-10;  // the DAC cannot produce the step
  double peak = PeakAmplitude(AvgArray, kHigh, 50, 40);
  return Vrl::AdcRealUnitsToVolts(adc, peak) / amplitude;
}

void MeanAndRms(int32_t adc, double interval, int32_t points, double& mean, double& rms) {
  mean = rms = 0;
  if (points < 2) return;
  if (points > kHigh) points = kHigh + 1;
  LastPoints = points;
  double dt = interval;
  if (!Vrl::Sample(adc, dt, DataArray, kArray, points)) {
    mean = rms = kNoValue;
    return;
  }
  // Leaves out the first sample. Two points thus leave a single sample, for which mean and rms are
  // 0.
  ComputeMeanAndRms(adc, DataArray + 1, points - 1, mean, rms);
}

// Reports the fit of GetTauFromSquareWave in seconds and as ratios to the driven amplitude. The
// outputs are set even when it answers FALSE, so the result must be checked before they are used.
bool TimeConstant(int32_t dac, int32_t adc, double amplitude, double interval, int32_t start, bool threePoint,
                  double& tau, double& amplitudeRatio, double& baseRatio) {
  tau = 1e-6;
  amplitudeRatio = baseRatio = 0;
  if (amplitude == 0) return false;
  amplitude = SquareAcquisition(dac, adc, amplitude, interval, false);
  if (std::isnan(amplitude)) {
    tau = amplitudeRatio = baseRatio = kNoValue;
    return false;
  }
  if (amplitude == 0) return false;
  double samples = 0, a = 0, b = 0;
  // Fits the sums, not the averages, to keep the resolution lost in the integer division; the
  // cycle count of 10 lets the fit scale back.
  bool ok = GetTauFromSquareWave(start, 50, 10, interval, threePoint, SumArray, kHigh, samples, a, b);
  // Uses the interval really sampled at. A three-point fit without decay gives 1e6 samples, which
  // is 10 s at 10 us.
  tau = samples * interval;
  amplitudeRatio = Vrl::AdcRealUnitsToVolts(adc, a) / amplitude;
  baseRatio = Vrl::AdcRealUnitsToVolts(adc, b) / amplitude;
  if (Tracing()) {
    TraceReal("Tau:", tau);
    TraceReal(",  Amp:", amplitudeRatio);
    TraceReal(",  Base:", baseRatio);
    TermIO::WriteLn();
  }
  return ok;
}

// Drives a sine of p samples per period and correlates the response with sine and cosine. n
// periods are averaged after two that let the path settle. Gain is a ratio and phase is in
// degrees; arguments out of range, or a zero amplitude, leave both at 0.
void GainAndPhase(int32_t dac, int32_t adc, double amplitude, double interval, int32_t p, int32_t n, double& gain,
                  double& phase) {
  gain = phase = 0;
  if (p <= 1 || p > 100 || n <= 0) return;
  int32_t m = kHigh / p;
  if (m < 2) return;
  // Reduces n so that the two settling periods and the averaged ones fit the array.
  if (m < n + 2) n = m - 2;
  if (n <= 0) return;
  int32_t u = Vrl::VoltsToDacUnits(dac, amplitude);
  if (amplitude == 0) return;
  double w = 2 * kPi / p;
  // The half-sample offset places each value at the middle of its step. With p = 2 it gives +u and
  // -u, where whole-sample angles would give zero twice.
  for (int32_t k = 0; k < p; ++k)
    StimArray[k] = static_cast<int16_t>(std::clamp(std::lround(u * std::sin(w * (k + 0.5))), -32768L, 32767L));
  for (int32_t k = p; k < p * (n + 2); ++k) StimArray[k] = StimArray[k - p];
  const bool acquired = Acquire(dac, adc, interval, p * (n + 2));
  // Returns the DAC to zero before the result is checked, so that a failed acquisition does not
  // leave the last sine value on the output.
  Vrl::SetDacReal(dac, 0);
  if (!acquired) {
    gain = phase = kNoValue;
    return;
  }
  std::fill(SumArray, SumArray + p, 0);
  for (int32_t j = 2; j < n + 2; ++j)
    for (int32_t k = 0; k < p; ++k) SumArray[k] += DataArray[j * p + k];
  // The reference is shifted by the interface's own delay, so that it is not counted as phase of
  // the path.
  double phi0 = GetPhaseShift(dac, adc, interval);
  double period = p * interval;
  double s = 0, c = 0;
  for (int32_t k = 0; k < p; ++k) {
    double arg = w * (k + phi0 / period + 0.5);
    s += SumArray[k] * std::sin(arg);
    c += SumArray[k] * std::cos(arg);
  }
  // Sine squared summed over p * n samples is p * n / 2, so an ideal path gives gain 1.
  double d = p * n * amplitude / 2;
  ToPolar(Vrl::AdcRealUnitsToVolts(adc, s) / d, Vrl::AdcRealUnitsToVolts(adc, c) / d, gain, phase);
  double radians = phase;
  // With two samples per period sine squared sums to p, not p / 2, so the gain comes out doubled.
  // The phase cannot be resolved and is set to 0.
  if (p == 2) {
    phase = 0;
    gain /= 2;
  } else {
    if (phase < -3 * kPi / 2) phase += 2 * kPi;
    radians = phase;
    phase *= 57.29578;
    // Makes up for the DAC holding each value for a whole interval, which weakens the fundamental
    // by sin(x) / x. For p = 4 the factor is about 1.11, for p = 10 about 1.017.
    double x = kPi / p;
    gain *= x / std::sin(x);
  }
  if (Tracing()) {
    TermIO::WriteLine("GainAndPhase");
    TermIO::WriteString("  out: ");
    for (int32_t k = 0; k <= std::min(p, 4); ++k)
      TermIO::WriteRealFixed(DacUnitsToVolts(dac, StimArray[k]) / amplitude, 8, 3);
    TermIO::WriteLn();
    TermIO::WriteString("   in: ");
    for (int32_t k = 0; k <= std::min(p - 1, 4); ++k)
      TermIO::WriteRealFixed(Vrl::AdcRealUnitsToVolts(adc, SumArray[k]) / n / amplitude, 8, 3);
    TermIO::WriteLn();
    TermIO::WriteString("Phase: ");
    TermIO::WriteEngineering(radians, 12, 11);
    TermIO::WriteString(" => Phase: ");
    TermIO::WriteEngineering(phase, 12, 11);
    TermIO::WriteString(", Gain: ");
    TermIO::WriteEngineering(gain, 12, 11);
    TermIO::WriteLn();
  }
}

// Gives the magnitude of the gain and, for the first three samples after the step, the part of the
// full swing still missing. With a peak of 1 V a sample at -1 V gives 1, at 0.5 V 0.25 and at 1 V
// 0.
void RiseTime(int32_t dac, int32_t adc, double amplitude, double interval, double& gain, double& r0, double& r1,
              double& r2) {
  gain = r0 = r1 = r2 = 0;
  if (amplitude == 0) return;
  amplitude = SquareAcquisition(dac, adc, amplitude, interval, true);
  if (std::isnan(amplitude)) {
    gain = r0 = r1 = r2 = kNoValue;
    return;
  }
  if (amplitude == 0) return;
  double peak = Vrl::AdcRealUnitsToVolts(adc, PeakAmplitude(AvgArray, kHigh, 50, 40));
  gain = std::fabs(peak / amplitude);
  if (peak == 0) return;  // nothing came through: no fractions
  // The signed peak keeps the fractions right for an inverting path too.
  double* out[3] = {&r0, &r1, &r2};
  for (int32_t k = 0; k < 3; ++k) *out[k] = (peak - Vrl::AdcRealUnitsToVolts(adc, AvgArray[k])) / (2 * peak);
}

// Averages a window of the ramp response, given as fractions of the half period. Taking the
// falling half from the rising one cancels a constant offset.
double MeanFromRamp(int32_t dac, int32_t adc, double amplitude, double interval, double startFraction,
                    double endFraction) {
  auto start = static_cast<int32_t>(std::trunc(startFraction * 50));
  // Rounds up so that a partly covered last sample is included: 0.9 ends before sample 45, 0.91
  // before sample 46.
  auto end = static_cast<int32_t>(std::trunc(endFraction * 50 + 0.9999));
  start = std::clamp(start, 0, 50);
  end = std::clamp(end, 0, 50);
  int32_t n = end - start;
  int32_t u = Vrl::VoltsToDacUnits(dac, amplitude);
  MakeRampWave(u, 50, 10, StimArray, kHigh);
  StimArray[1200] = 0;
  if (!Acquire(dac, adc, interval, 1200)) return kNoValue;
  // Skips half a period only, because the ramp template has its trough there; the averaged cycle
  // then rises in samples 0..49 and falls in 50..99.
  Average(50, 50, 10, DataArray, kHigh, SumArray, kHigh, AvgArray, kHigh);
  if (n <= 0) return 0;
  double sum = 0;
  for (int32_t k = start; k < end; ++k) sum += static_cast<double>(AvgArray[k]) - AvgArray[50 + k];
  double result = Vrl::AdcRealUnitsToVolts(adc, sum / n / 2);
  if (Tracing()) {
    TermIO::WriteLine("MeanAndSlope");
    TermIO::WriteString("  AvgLength:");
    TermIO::WriteInt(40, 8);
    TermIO::WriteString("  HalfPeriod:");
    TermIO::WriteInt(50, 8);
    TermIO::WriteString("  StartIndex:");
    TermIO::WriteInt(start, 8);
    TermIO::WriteString("  EndIndex:");
    TermIO::WriteInt(end, 8);
    TermIO::WriteLn();
    for (int32_t k = 0; k < 50; ++k) {
      TermIO::WriteInt(k, 3);
      TermIO::WriteInt(StimArray[50 + k], 7);
      TermIO::WriteInt(DataArray[50 + k], 7);
      TermIO::WriteInt(AvgArray[k], 7);
      TermIO::WriteLn();
    }
    TermIO::WriteString(" => Mean: ");
    TermIO::WriteEngineering(result, 12, 11);
    TermIO::WriteLn();
  }
  return result;
}

// Separates fast noise from slow drift: sampleVariance is the scatter within blocks of 64 samples,
// blockVariance the scatter of the block means within a run. Both are in squared ADC units, not
// volts. One failed run makes both NaN.
void Variance(int32_t adc, double interval, double& sampleVariance, double& blockVariance) {
  LastPoints = 512;
  double s1 = 0, s2 = 0;
  for (int32_t run = 0; run < 10; ++run) {
    // Starts each run from the requested interval, since the interface may adjust the copy.
    double dt = interval;
    if (!Vrl::Sample(adc, dt, DataArray, kArray, 512)) {
      sampleVariance = blockVariance = kNoValue;
      return;
    }
    if (Tracing() && run < 3) {
      TermIO::WriteString("Variance-");
      TermIO::WriteInt(run, 0);
      TermIO::WriteString(":");
      for (int32_t k = 0; k < 16; ++k) TermIO::WriteInt(DataArray[k], 7);
      TermIO::WriteLn();
    }
    int16_t means[8];
    VectorInt::CompressInt(DataArray, means, 512, 64);
    double all = 0;
    for (int32_t b = 0; b < 8; ++b) {
      all += means[b];
      for (int32_t i = 0; i < 64; ++i) {
        double v = static_cast<double>(DataArray[b * 64 + i]) - means[b];
        s1 += v * v;
      }
    }
    all /= 8;
    for (int16_t m : means) s2 += (m - all) * (m - all);
  }
  // The divisors are degrees of freedom: 10 runs x 8 blocks x 63 gives 5040, and 10 runs x 7 gives
  // 70.
  sampleVariance = s1 / 5040;
  blockVariance = s2 / 70;
}

namespace {
// Averages 50 samples of one or two channels, 1 ms at 20 us each. The local arrays hold two
// entries, so count must not exceed 2. A status of 0 from the interface answers means of 0, a
// failed acquisition NaN.
void Means(int32_t count, const int32_t* adcs, double* means) {
  for (int32_t i = 0; i < count; ++i) means[i] = 0;
  if (Vrl::Status() == 0) return;
  static int16_t buffers[2][50];
  int16_t list[2] = {static_cast<int16_t>(adcs[0]), static_cast<int16_t>(count > 1 ? adcs[1] : adcs[0])};
  int16_t* out[2] = {buffers[0], buffers[1]};
  double dt = 2e-5;
  if (!Vrl::PolyStimAndSample(0, count, 0, 50, 0, nullptr, list, dt, nullptr, out)) {
    for (int32_t i = 0; i < count; ++i) means[i] = kNoValue;
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Takes the volts of one unit as a factor, which relies on the conversion being proportional.
    double units = Vrl::AdcRealUnitsToVolts(adcs[i], 1.0);
    means[i] = VectorInt::Mean(buffers[i], 50) * units;
  }
}
}  // namespace

double SampleMean(int32_t adc) {
  double mean = 0;
  Means(1, &adc, &mean);
  return mean;
}

// Samples both channels in a single acquisition, so that the two means cover the same stretch of
// time.
void Sample2Means(int32_t adc1, int32_t adc2, double& mean1, double& mean2) {
  int32_t adcs[2] = {adc1, adc2};
  double means[2] = {0, 0};
  Means(2, adcs, means);
  mean1 = means[0];
  mean2 = means[1];
}

// ---- timing ----

bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection) {
  // Times are in seconds. An unknown kind clears all four values and answers FALSE, so no old
  // correction survives.
  switch (kind) {
    case 0: delay = -1.1e-6; inputTau = 0; outputTau = 4.5e-7; sampleCorrection = -1; return true;
    case 1: delay = -1.5e-6; inputTau = 1.1e-6; outputTau = 4.5e-7; sampleCorrection = -1; return true;
    case 2: delay = 3.2e-6; inputTau = 1.1e-6; outputTau = 4.5e-7; sampleCorrection = -1; return true;
    case 3: delay = -4.65e-6; inputTau = 1.5e-7; outputTau = 4.0e-7; sampleCorrection = -1; return true;
    default: delay = inputTau = outputTau = sampleCorrection = 0; return false;
  }
}

int32_t CorrectionsKind = -1;

bool LoadCorrections(int32_t kind) {
  // Remembered even when the kind is unknown and the corrections are cleared.
  CorrectionsKind = kind;
  return GetCorrections(kind, DacToAdcDelay, InputFilterTau, OutputFilterTau, SampleCorrection);
}

int32_t GetAdcLatency(double) { return 0; }

// Seconds by which DAC and ADC timing differ: channel offsets from the interface, the loaded delay
// and the sample correction. With kind 3 at 10 us the last two give -4.65 us - 10 us = -14.65 us.
// Offsets the interface cannot supply count as 0.
double GetDacToAdcPhase(int32_t dac, int32_t adc, double interval) {
  int16_t dacList[1] = {static_cast<int16_t>(dac)};
  int16_t adcList[1] = {static_cast<int16_t>(adc)};
  double dacOffset[1] = {0}, adcOffset[1] = {0};
  double dt = interval;
  if (!Vrl::GetOffsets(Vrl::PhysicalChannels(1, 1), 1, 1, dacList, adcList, dt, dacOffset, adcOffset))
    dacOffset[0] = adcOffset[0] = 0;
  return dacOffset[0] - adcOffset[0] + DacToAdcDelay + SampleCorrection * interval;
}

void DataArrayInfo(Strings::CStr name) {
  // Prints at level 2 exactly; the traces from level 3 up do not include it.
  if (TestWriteMode != 2) return;
  // Limits the scan to the array, while the line printed shows the unlimited count.
  int32_t points = std::clamp(LastPoints, 0, kArray);
  TermIO::WriteString("         DataArrayInfo - ");
  TermIO::WriteString(name);
  TermIO::WriteString(":  points= ");
  TermIO::WriteInt(LastPoints, 5);
  if (points > 0) {
    auto [lo, hi] = std::minmax_element(DataArray, DataArray + points);
    TermIO::WriteString(",  max= ");
    TermIO::WriteInt(*hi, 6);
    TermIO::WriteString(",  min= ");
    TermIO::WriteInt(*lo, 6);
    // A sample at either end of the 16-bit range suggests a clipped signal.
    if (*hi >= 32767) TermIO::WriteString(" overflow ");
    if (*lo <= -32768) TermIO::WriteString(" underflow ");
  }
  TermIO::WriteLn();
}

// Resets corrections and trace level but leaves the sample arrays as they are; the corrections
// must be loaded again afterwards.
void InitModule() {
  DacToAdcDelay = InputFilterTau = OutputFilterTau = SampleCorrection = 0;
  CorrectionsKind = -1;
  LastPoints = 0;
  TestWriteMode = 0;
}

void ModuleInit() {
  // The flag is set before the other modules are initialised, so a repeated or nested call returns
  // at once.
  if (gInitialized) return;
  gInitialized = true;
  Vrl::ModuleInit();
  VectorInt::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace ADMeasure
