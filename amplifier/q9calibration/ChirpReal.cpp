#include "amplifier/q9calibration/ChirpReal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/TestIO.h"
#include "numerics/BinSearch.h"
#include "numerics/FFTReal.h"
#include "numerics/FFTRealInput.h"
#include "ui/windows/TermIO.h"

namespace ChirpReal {

bool AcquisitionFailed = false;
float* Real1 = nullptr;
float* Imag1 = nullptr;
float* Real2 = nullptr;
float* Imag2 = nullptr;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 57.29577951308233;
bool gInitialized = false;

bool PowerOfTwo(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

// DA units of a stimulus in volts: the DA channel's own factor (an AD
// channel's differs with its input range).
double DacUnitsToVolts(int32_t dac, double units) {
  const double perVolt = VrlBase::DacUnitsPerVolt[std::clamp(dac, 0, VrlBase::kDacCodes - 1)];
  return perVolt != 0 ? units / perVolt : 0;
}

// Adds or subtracts whole turns until bound <= phase < bound + 360.
double KeepInBounds(double phase, double bound) {
  if (!std::isfinite(phase) || !std::isfinite(bound)) return phase;
  double p = std::fmod(phase - bound, 360.0);
  if (p < 0) p += 360.0;
  if (p >= 360.0) p -= 360.0;
  return bound + p;
}

// The transformed array is usable for the finders: gains at 1 .. n/2 - 1 and
// phases at n + k inside the array.
bool Usable(int32_t n, const float* array, int32_t high) {
  return array != nullptr && PowerOfTwo(n) && high >= 2 * n - 1;
}

int32_t StartIndex(double startHz, double interval, int32_t n) {
  double f = startHz * interval;
  int32_t start;
  if (f >= 0.25) start = n / 4;
  else if (!(f > 0)) start = 0;
  else start = static_cast<int32_t>(std::trunc(f * n));
  return std::clamp(start, 1, std::max(1, n / 2 - 1));
}

// Bisection over 1 .. n/2 - 1 for the highest index on the low side of
// `below`; FALSE when it ran into an index limit without a crossing.
template <typename Below>
bool Bisect(int32_t n, int32_t start, Below below, int32_t& index) {
  BinSearch::BinSearchState s;
  int32_t top = n / 2 - 1;
  BinSearch::Init(1, top, std::max(start / 2, 1), 1, s);
  int32_t x = std::clamp(start, 1, top);
  // Stepping out one bin at a time may cross every index before the bracket
  // is halved: the guard leaves room for that.
  for (int32_t guard = 0; guard < top + 64 && !s.Done; ++guard) BinSearch::Next(x, below(std::clamp(x, 1, top)), s);
  index = std::clamp(x, 1, top - 1 >= 1 ? top - 1 : 1);
  return s.Done && !s.LimitReached;
}

void TraceTable(const float* array, int32_t n) {
  TermIO::WriteLine("Gain");
  for (int32_t k = 0; k < n / 2; ++k) {
    TermIO::WriteInt(k, 5);
    TermIO::WriteEngineering(array[k], 12, 11);
    TermIO::WriteLn();
  }
  TermIO::WriteLine("Phase");
  for (int32_t k = 0; k < n / 2; ++k) {
    TermIO::WriteInt(k, 5);
    TermIO::WriteRealFixed(array[n + k], 8, 2);
    TermIO::WriteLn();
  }
}

}  // namespace

void SetPointers(int32_t n, float* array) {
  Real1 = array;
  Imag1 = array + n;
  Real2 = array + 2 * n;
  Imag2 = array + 3 * n;
}

double TimeConstant(double tau, double w) { return 1 / std::sqrt(1 + (tau * w) * (tau * w)); }

void ConvertToPolar(double x, double y, double& magnitude, double& phase) {
  magnitude = std::sqrt(x * x + y * y);
  if (magnitude == 0) return;
  double a;
  if (std::fabs(x) <= 0.001 * std::fabs(y)) {
    a = y > 0 ? kPi / 2 - x / y : 3 * kPi / 2 - x / y;
  } else {
    a = std::atan(y / x);
    if (x <= 0) a += kPi;
    else if (y <= 0) a += 2 * kPi;
  }
  phase = a * 180 / kPi - 360;
}

void MakeChirp(int32_t n, float* array, int32_t high) {
  if (array == nullptr || !PowerOfTwo(n) || high < 4 * n - 1) return;
  SetPointers(n, array);
  std::fill(array, array + 4 * n, 0.0f);
  Real1[1] = 1;
  FFTReal::Forward(n, Real1, Imag1);
  int32_t j = 1;
  for (int32_t k = 1; k <= n / 2 - 1; ++k) {
    Real2[k] = Real2[n - k] = Real1[j];
    Imag2[k] = Imag1[j];
    Imag2[n - k] = -Imag1[j];
    j += 2 * k + 1;
    while (j >= n) j -= n;
  }
  Real2[n / 2] = 1;
  Imag2[n / 2] = 0;
  FFTReal::Reverse(n, Real2, Imag2);
  auto scale = static_cast<float>(std::sqrt(0.5 / n));
  for (int32_t i = 0; i < n; ++i) Real2[i] *= scale;
}

bool AcquireAverage(int32_t dac, int32_t adc, double amplitude, double& interval, int32_t n, int32_t cycles,
                    int32_t repeats, float* array, int32_t high, int16_t* buffer, int32_t bufferHigh, double& units) {
  units = 0;
  AcquisitionFailed = true;
  if (array == nullptr || buffer == nullptr || !PowerOfTwo(n) || high < 4 * n - 1 || cycles < 1 || repeats < 1)
    return false;
  int64_t total = static_cast<int64_t>(n) * (cycles + 1);
  if (total > static_cast<int64_t>(bufferHigh) + 1) return false;
  SetPointers(n, array);
  std::fill(Real1, Real1 + n, 0.0f);
  units = Vrl::VoltsToDacUnits(dac, amplitude);
  for (int32_t i = 0; i < n; ++i) Imag2[i] = static_cast<float>(Real2[i] * units);
  auto points = static_cast<int32_t>(total);
  for (int32_t r = 0; r < repeats; ++r) {
    for (int32_t i = 0; i < n; ++i)
      buffer[i] = static_cast<int16_t>(std::clamp(std::lround(Imag2[i]), -32768L, 32767L));
    for (int32_t c = 1; c <= cycles; ++c) std::copy(buffer, buffer + n, buffer + c * n);
    bool trace = ADMeasure::TestWriteMode >= 3 && r == 0;
    if (trace) {
      TermIO::WriteString("AcquireAverage:  sample interval=");
      TermIO::WriteEngineering(interval, 12, 11);
      TermIO::WriteLn();
      TermIO::WriteString("  out: ");
      for (int32_t i = 0; i < n; ++i)
        TermIO::WriteRealFixed(DacUnitsToVolts(dac, buffer[i]) / (amplitude != 0 ? amplitude : 1), 7, 3);
      TermIO::WriteLn();
    }
    const bool acquired = Vrl::StimAndSample(dac, adc, interval, buffer, bufferHigh + 1, buffer, bufferHigh + 1, points);
    Vrl::SetDacReal(dac, 0);
    if (!acquired) {
      // The buffer still holds the chirp played, not a response: nothing
      // of this average is kept.
      std::fill(Real1, Real1 + n, std::numeric_limits<float>::quiet_NaN());
      return false;
    }
    if (trace) {
      TermIO::WriteString("   in: ");
      for (int32_t i = 0; i < n; ++i)
        TermIO::WriteRealFixed(Vrl::AdcRealUnitsToVolts(adc, buffer[i]) / (amplitude != 0 ? amplitude : 1), 7, 3);
      TermIO::WriteLn();
    }
    // ADC latency 0: the response moves one sample later.
    for (int32_t i = points - 1; i >= 1; --i) buffer[i] = buffer[i - 1];
    for (int32_t c = 1; c <= cycles; ++c)
      for (int32_t i = 0; i < n; ++i) Real1[i] += buffer[c * n + i];
  }
  AcquisitionFailed = false;
  auto divisor = static_cast<float>(cycles) * static_cast<float>(repeats);
  bool inRange = true;
  for (int32_t i = 0; i < n; ++i) {
    Real1[i] /= divisor;
    if (Real1[i] < -32000 || Real1[i] > 32000) inRange = false;
  }
  return inRange;
}

namespace {

// What the correction of a bin depends on besides the bin: the transform
// length, the bins' spacing (h), the sample interval, the interface's DA to
// AD phase and its filters.
struct CorrectionKey {
  int32_t n = 0, h = 0;
  double interval = 0, phiDA = 0, tin = 0, tout = 0;
  bool squaredInput = false;
  bool operator==(const CorrectionKey&) const = default;
};

// The factor each bin of the transform is multiplied by, for bins 1 .. top:
// the gain correction (the zero-order hold's x / sin x, the two filters'
// attenuation, 1 / sqrt(h)) times the turn by the phase correction (the
// chirp's own quadratic phase, half a sample, the DA to AD delay and the two
// filters' phase lag).
struct Corrections {
  CorrectionKey key;
  int32_t top = 0;
  std::vector<std::complex<double>> factor;
};

constexpr int32_t kKeptCorrections = 4;

// The transforms by length (index log2 n) and the last correction tables:
// a set-up measured again and again (one sweep after another, or the
// calibration's few paths in turn) finds its table ready.
struct TransformCache {
  std::mutex lock;
  std::array<std::unique_ptr<FFTRealInput::Transform>, 32> transforms;
  std::array<Corrections, kKeptCorrections> tables;
  int32_t nextTable = 0;
};

TransformCache& Cache() {
  static TransformCache cache;
  return cache;
}

int32_t Log2(int32_t n) {
  int32_t k = 0;
  while ((1 << k) < n) ++k;
  return k;
}

void FillCorrections(const CorrectionKey& key, int32_t top, Corrections& c) {
  c.key = key;
  c.top = top;
  c.factor.assign(static_cast<size_t>(top) + 1, {0.0, 0.0});
  const int32_t bins = key.n / key.h;
  const double period = bins * key.interval;
  const double rootH = std::sqrt(static_cast<double>(key.h));
  for (int32_t k = 1; k <= top; ++k) {
    const double w = 2 * kPi * k / period;
    double aIn = TimeConstant(key.tin, w);
    if (key.squaredInput) aIn *= aIn;
    const double aOut = TimeConstant(key.tout, w);
    // The chirp's phase 360 k^2 / bins degrees taken in whole turns first:
    // k^2 reaches 2^30 and more, where the fraction of a turn would lose
    // its digits.
    const int64_t k2 = static_cast<int64_t>(k) * k % bins;
    const double theta = 2 * kPi * static_cast<double>(k2) / bins + kPi * k / key.n - w * (key.phiDA / key.h) +
                         std::atan(w * key.tin) + std::atan(w * key.tout);
    const double x = kPi * k / key.n;
    const double g = x / std::sin(x) / rootH / aIn / aOut;
    c.factor[static_cast<size_t>(k)] = std::polar(g, theta);
  }
}

const Corrections& CorrectionsFor(TransformCache& cache, const CorrectionKey& key, int32_t top) {
  for (const Corrections& c : cache.tables) {
    if (c.top >= top && c.key == key) return c;
  }
  Corrections& c = cache.tables[static_cast<size_t>(cache.nextTable)];
  cache.nextTable = (cache.nextTable + 1) % kKeptCorrections;
  FillCorrections(key, top, c);
  return c;
}

// Transforms the n samples of x and hands each bin k = 1 .. last (at most
// top, at most n / (2 h) - 1) to perBin(k, corrected bin, correction factor);
// then every bin 0 .. n/2 to spectrum(k, bin x scale, corrected). The highest
// bin handed to perBin; -1 when nothing was transformed.
template <typename PerBin, typename Spectrum>
int32_t CorrectedTransform(int32_t n, double units, int32_t dac, int32_t adc, double interval, const float* x,
                           int32_t divisor, int32_t top, PerBin perBin, Spectrum spectrum) {
  CorrectionKey key;
  key.n = n;
  key.h = std::max(divisor / 2, 1);
  key.interval = interval;
  key.phiDA = ADMeasure::GetDacToAdcPhase(dac, adc, interval);
  key.tin = ADMeasure::InputFilterTau;
  key.tout = ADMeasure::OutputFilterTau;
  key.squaredInput = Vrl::GetBoardType() == 3;
  const int32_t last = std::min(top, n / key.h / 2 - 1);
  const double scale = units != 0 ? std::sqrt(2.0) / (units * std::sqrt(static_cast<double>(n))) : 0.0;
  TransformCache& cache = Cache();
  const std::lock_guard<std::mutex> guard(cache.lock);
  auto& transform = cache.transforms[static_cast<size_t>(Log2(n))];
  if (transform == nullptr) transform = std::make_unique<FFTRealInput::Transform>(n);
  const std::complex<float>* bins = transform->Run(x);
  if (bins == nullptr) return -1;
  const Corrections& c = CorrectionsFor(cache, key, std::max(last, 0));
  for (int32_t k = 1; k <= last; ++k) {
    const std::complex<double> f = c.factor[static_cast<size_t>(k)];
    const std::complex<double> b(bins[k].real(), bins[k].imag());
    perBin(k, b * (scale * f), f);
  }
  for (int32_t k = 0; k <= n / 2; ++k)
    spectrum(k, std::complex<double>(bins[k].real(), bins[k].imag()) * scale, k >= 1 && k <= last);
  return last;
}

}  // namespace

int32_t TransformResponseParts(int32_t n, double units, int32_t dac, int32_t adc, double interval, float* re,
                               float* im, int32_t divisor, int32_t top) {
  if (re == nullptr || im == nullptr || !PowerOfTwo(n)) return 0;
  const int32_t last = CorrectedTransform(
      n, units, dac, adc, interval, re, divisor, top,
      [&](int32_t k, std::complex<double> z, std::complex<double>) {
        re[k] = static_cast<float>(z.real());
        im[k] = static_cast<float>(z.imag());
      },
      [](int32_t, std::complex<double>, bool) {});
  return std::max(last, 0);
}

void TransformResponseExt(int32_t n, double units, double lowerBound, int32_t dac, int32_t adc, double interval,
                          float* re, float* im, float* gain, float* phase, int32_t divisor) {
  if (re == nullptr || im == nullptr || gain == nullptr || phase == nullptr || !PowerOfTwo(n)) return;
  // The samples are transformed before any result is written: gain and
  // phase may lie on re and im.
  CorrectedTransform(
      n, units, dac, adc, interval, re, divisor, n,
      [&](int32_t k, std::complex<double> z, std::complex<double> f) {
        // A bin without magnitude has no phase of its own: its phase is the
        // correction alone.
        const std::complex<double> a = z != 0.0 ? z : f;
        gain[k] = static_cast<float>(std::abs(z));
        phase[k] = static_cast<float>(KeepInBounds(std::arg(a) * kDegrees, lowerBound));
      },
      // The bins without gain and phase keep the scaled spectrum, the
      // upper half its mirror image.
      [&](int32_t k, std::complex<double> z, bool corrected) {
        if (!corrected) {
          re[k] = static_cast<float>(z.real());
          im[k] = static_cast<float>(z.imag());
        }
        if (k > 0 && k < n / 2) {
          re[n - k] = static_cast<float>(z.real());
          im[n - k] = static_cast<float>(-z.imag());
        }
      });
}

void TransformResponse(int32_t n, double units, double lowerBound, int32_t dac, int32_t adc, double interval,
                       float* array, int32_t high) {
  if (array == nullptr || !PowerOfTwo(n) || high < 2 * n - 1) return;
  SetPointers(n, array);
  TransformResponseExt(n, units, lowerBound, dac, adc, interval, Real1, Imag1, Real1, Imag1, 2);
}

void TransferFunctionRatioExt(int32_t n, float* gain1, float* phase1, const float* gain2, const float* phase2,
                              double lowerBound) {
  if (gain1 == nullptr || phase1 == nullptr || gain2 == nullptr || phase2 == nullptr) return;
  for (int32_t k = 0; k <= n / 2 && k < n; ++k) {
    gain1[k] = gain1[k] / gain2[k];
    phase1[k] = static_cast<float>(KeepInBounds(static_cast<double>(phase1[k]) - phase2[k], lowerBound));
  }
}

void TransferFunctionRatio(int32_t n, float* array1, int32_t high1, const float* array2, int32_t high2,
                           double lowerBound) {
  if (array1 == nullptr || array2 == nullptr || !PowerOfTwo(n) || high1 < 2 * n - 1 || high2 < 2 * n - 1) return;
  TransferFunctionRatioExt(n, array1, array1 + n, array2, array2 + n, lowerBound);
}

bool FindFrequency(double level, double interval, int32_t n, const float* array, int32_t high, double startHz,
                   double& hz) {
  if (!Usable(n, array, high) || !(interval > 0)) return false;
  bool trace = ADMeasure::TestWriteMode >= 3;
  if (trace) {
    TermIO::WriteLine("FindFrequency");
    TermIO::WriteString("StartHz: ");
    TermIO::WriteEngineering(startHz, 12, 11);
    TermIO::WriteLn();
    TraceTable(array, n);
  }
  double reference = array[1];
  int32_t start = StartIndex(startHz, interval, n);
  int32_t i = 1;
  bool ok = Bisect(n, start, [&](int32_t x) { return array[x] < level * reference; }, i);
  double g = array[i], g1 = array[i + 1];
  double position = i;
  if (std::fabs(g1 - g) / reference > 0.01) {
    double f = (level * reference - g) / (g1 - g);
    if (f > 0 && f < 1) position = i + f;
  }
  hz = position / (interval * n);
  if (trace) {
    TermIO::WriteString("index=");
    TermIO::WriteInt(i, 5);
    TermIO::WriteString(", max.index=");
    TermIO::WriteInt(n / 2, 5);
    TermIO::WriteLn();
    TermIO::WriteString("Gain:");
    TermIO::WriteEngineering(g, 12, 11);
    TermIO::WriteString(", Frequency: ");
    TermIO::WriteEngineering(hz, 12, 11);
    TermIO::WriteLn();
  }
  return ok;
}

bool FindMinus3db(double interval, int32_t n, const float* array, int32_t high, double startHz, double& hz) {
  return FindFrequency(0.707, interval, n, array, high, startHz, hz);
}

bool FindCornerFrequencyAndQ(double interval, int32_t n, const float* array, int32_t high, double phase,
                             double startHz, double& cornerHz, double& q) {
  if (!Usable(n, array, high) || !(interval > 0)) return false;
  const float* gain = array;
  const float* ph = array + n;
  bool trace = ADMeasure::TestWriteMode >= 3;
  if (trace) {
    TermIO::WriteLine("FindCornerFrequencyAndQ");
    TermIO::WriteString("SeekPhase, MinDegrees, MaxDegrees: ");
    TermIO::WriteRealFixed(phase, 8, 2);
    TermIO::WriteRealFixed(phase - 180, 8, 2);
    TermIO::WriteRealFixed(phase + 180, 8, 2);
    TermIO::WriteLn();
    TraceTable(array, n);
  }
  int32_t start = StartIndex(startHz, interval, n);
  int32_t i = 1;
  bool ok = Bisect(n, start, [&](int32_t x) { return KeepInBounds(ph[x], phase - 180) < phase; }, i);
  double p = ph[i], p1 = ph[i + 1], g = gain[i];
  double position = i;
  if (std::fabs(p1 - p) > 0.01) {
    double f = (phase - p) / (p1 - p);
    if (f > 0 && f < 1) {
      position = i + f;
      g = (1 - f) * g + f * gain[i + 1];
    }
  }
  cornerHz = position / (interval * n);
  q = std::fabs(gain[1]) <= g * 1e-6 ? 0.0 : g / gain[1];
  if (!ok && ADMeasure::TestWriteMode != 0) {
    TestIO::WriteString("FindCornerFrequencyAndQ: seeking=");
    TestIO::WriteRealFixed(phase, 8, 2);
    TestIO::WriteString(", found=");
    TestIO::WriteRealFixed(p, 8, 2);
    TestIO::WriteLn();
  }
  if (trace) {
    TermIO::WriteString("seeking=");
    TermIO::WriteRealFixed(phase, 8, 2);
    TermIO::WriteString(", found=");
    TermIO::WriteRealFixed(p, 8, 2);
    TermIO::WriteString(", Gain: ");
    TermIO::WriteEngineering(g, 12, 11);
    TermIO::WriteLn();
    TermIO::WriteString("Frequency: ");
    TermIO::WriteEngineering(cornerHz, 12, 11);
    TermIO::WriteString(", Q: ");
    TermIO::WriteEngineering(q, 12, 11);
    TermIO::WriteLn();
  }
  return ok;
}

bool FindGainFromFreq(double interval, int32_t n, const float* array, int32_t high, double hz, double& gain) {
  gain = 0;
  if (!Usable(n, array, high)) return false;
  double x = std::nearbyint(hz * interval * n);
  if (ADMeasure::TestWriteMode >= 3) {
    TermIO::WriteLine("FindGainFromFreq");
    TermIO::WriteString("TargetHz: ");
    TermIO::WriteEngineering(hz, 12, 11);
    TermIO::WriteString(" => index = ");
    TermIO::WriteInt(std::isfinite(x) && std::fabs(x) < 1e9 ? static_cast<int32_t>(x) : -1, 0);
  }
  // Only bins below n/2 hold gains; the upper half holds phases.
  if (!(x >= 1) || !(x < n / 2)) return false;
  gain = array[static_cast<int32_t>(x)];
  if (ADMeasure::TestWriteMode >= 3) {
    TermIO::WriteString(", Gain = ");
    TermIO::WriteEngineering(gain, 12, 11);
    TermIO::WriteLn();
  }
  return true;
}

void FindFrequencyAtMaximum(double interval, int32_t n, const float* array, int32_t high, double startHz,
                            int32_t width, double& hz) {
  if (!Usable(n, array, high) || !(interval > 0)) return;
  if (ADMeasure::TestWriteMode >= 3) {
    TermIO::WriteLine("FindFrequencyAtMaximum");
    TraceTable(array, n);
  }
  width = std::max(width, 1);
  int32_t start = StartIndex(startHz, interval, n);
  int32_t top = n / 2 - 1;
  double best = -1.797693134862314e308;
  int32_t bestIndex = start;
  for (int32_t i = start; i <= top; ++i) {
    double sum = 0;
    int32_t count = 0;
    for (int32_t k = i; k < i + width && k <= top; ++k, ++count) sum += array[k];
    double mean = sum / count;
    if (mean > best) {
      best = mean;
      bestIndex = i;
    }
  }
  hz = bestIndex / (interval * n);
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  ADMeasure::ModuleInit();
  TestIO::ModuleInit();
  FFTReal::ModuleInit();
  BinSearch::ModuleInit();
  Vrl::ModuleInit();
}

}  // namespace ChirpReal
