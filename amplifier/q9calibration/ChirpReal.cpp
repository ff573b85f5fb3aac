#include "amplifier/q9calibration/ChirpReal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/TestIO.h"
#include "numerics/BinSearch.h"
#include "numerics/FFTReal.h"
#include "ui/windows/TermIO.h"

namespace ChirpReal {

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
    Vrl::StimAndSample(dac, adc, interval, buffer, bufferHigh + 1, buffer, bufferHigh + 1, points);
    Vrl::SetDacReal(dac, 0);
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
  auto divisor = static_cast<float>(cycles) * static_cast<float>(repeats);
  bool inRange = true;
  for (int32_t i = 0; i < n; ++i) {
    Real1[i] /= divisor;
    if (Real1[i] < -32000 || Real1[i] > 32000) inRange = false;
  }
  return inRange;
}

void TransformResponseExt(int32_t n, double units, double lowerBound, int32_t dac, int32_t adc, double interval,
                          float* re, float* im, float* gain, float* phase, int32_t divisor) {
  if (re == nullptr || im == nullptr || gain == nullptr || phase == nullptr || !PowerOfTwo(n)) return;
  int32_t h = std::max(divisor / 2, 1);
  int32_t bins = n / h;
  double period = bins * interval;
  double scale = units != 0 ? std::sqrt(2.0) / (units * std::sqrt(static_cast<double>(n))) : 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re[i] = static_cast<float>(re[i] * scale);
    im[i] = 0;
  }
  FFTReal::Forward(n, re, im);
  double phiDA = ADMeasure::GetDacToAdcPhase(dac, adc, interval);
  bool squaredInput = Vrl::GetBoardType() == 3;
  double tin = ADMeasure::InputFilterTau, tout = ADMeasure::OutputFilterTau;
  for (int32_t k = 1; k <= bins / 2 - 1; ++k) {
    double w = 2 * kPi * k / period;
    double r = static_cast<double>(n) / k;
    double magnitude = 0, ph = 0;
    ConvertToPolar(re[k], im[k], magnitude, ph);
    double aIn = TimeConstant(tin, w);
    if (squaredInput) aIn *= aIn;
    double aOut = TimeConstant(tout, w);
    ph += 360.0 * k * k / bins + 180.0 / r - w * (phiDA / h) * kDegrees +
          (std::atan(w * tin) + std::atan(w * tout)) * kDegrees;
    ph = KeepInBounds(ph, lowerBound);
    double x = kPi / r;
    double g = magnitude / std::sqrt(static_cast<double>(h)) * x / std::sin(x) / aIn / aOut;
    gain[k] = static_cast<float>(g);
    phase[k] = static_cast<float>(ph);
  }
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
