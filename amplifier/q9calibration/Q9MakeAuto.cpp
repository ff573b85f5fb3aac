/*
 * Builds a table of least-squares weighting functions from measured square-wave responses.
 * MakeCFastTable saves the panel state, steps through settings and time constants, and restores
 * the state at the end. For each time constant MakeCFastFcns varies the compensation and leaves
 * model functions in the global Functions array, from which the matrix routines derive the
 * weights. Every response passes through GetFunction and AutoSample, which share OutArray,
 * DataArray and the ADMeasure arrays, so each result must be copied out before the next
 * measurement starts.
 */
#include "amplifier/q9calibration/Q9MakeAuto.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "ui/windows/Mouse.h"

namespace Q9MakeAuto {

// A table run writes only the measured value. The limits start from InitModule and are replaced
// when Q9Protocol reads a range file that states them.
Protocol::TestValueRecord Nominal[3];
// Rows 1, 2 and 3 hold the response changes for C-fast 1, C-fast 2 and the time constant. Row 0 is
// the running integral of row 2, and row 4 that of row 0.
float Functions[5][kPoints];
double ScaleHz = 0;
int16_t OutArray[kRecord];
int16_t DataArray[kRecord];

namespace {

bool gInitialized = false;
constexpr int32_t kCycles = 40;
// One sampling interval followed by three blocks of 16 time-constant steps x 16 points: 1 + 3 x
// 256 = 769.
constexpr int32_t kEntryValues = 769;
constexpr int32_t kMuxRouted = 1;

Q9Types::Q9StateRecord& St() { return Q9Types::State; }

// The three table entries: current range, filter 1, output-gain index,
// sampling interval, bandwidth and report line.
struct Entry {
  int32_t range, filter1, gain;
  double interval, hz;
  const char* line;
};
constexpr Entry kEntries[3] = {
    {1, 2, 3, 1.5e-5, 10000, "  med range, 10 kHz"},
    {1, 1, 2, 5e-6, 30000, "  med range, 30 kHz"},
    {2, 1, 0, 5e-6, 30000, "  high range, 30 kHz"},
};

// One 16-point response of the present settings into `values`; FALSE when
// it saturated.
bool Response(double interval, double amplitude, float* values, bool clear) {
  // GetFunction writes back the amplitude it ended with, so a copy keeps the caller's value
  // intact.
  double a = amplitude;
  return GetFunction(interval, a, kPoints, values, clear);
}

// Gives the response change per unit of the varied parameter; a zero divisor yields zeros instead
// of infinities.
void Difference(const float* r, const float* reference, double divisor, float* out) {
  for (int32_t i = 0; i < kPoints; ++i)
    out[i] = static_cast<float>(divisor != 0 ? (static_cast<double>(r[i]) - reference[i]) / divisor : 0);
}

// Report helpers (the (w.d) and (w,d) forms of the calibration reports).
void Fixed(double v, int32_t w, int32_t d) { TestIO::WriteRealFixed(v, w, d); }
void Real(double v, int32_t w, int32_t d) { TestIO::WriteReal(v, w, d); }

}  // namespace

double DotProduct(const float* a, const float* b, int32_t count) {
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

// Trapezoidal running integral that starts at 0: a source of all ones with scale 1 gives 0, 1, 2,
// 3 and so on. Source and destination must not overlap, because source[i - 1] is read after
// destination[i - 1] was written.
void Integrate(const float* source, float* destination, double scale) {
  destination[0] = 0;
  double running = 0;  // 0.5 src[0] + src[1] + ... + src[i - 1]
  for (int32_t i = 1; i < kPoints; ++i) {
    running += i == 1 ? 0.5 * source[0] : source[i - 1];
    destination[i] = static_cast<float>(scale * (running + 0.5 * source[i]));
  }
}

bool InvertMat(float* m, int32_t n, double& determinant) {
  determinant = 1;
  // The exchange records below have room for eight rows, which sets the largest n.
  if (m == nullptr || n <= 0 || n > 8) return false;
  int32_t rowSwap[8], colSwap[8];
  auto at = [&](int32_t i, int32_t j) -> float& { return m[i * n + j]; };
  for (int32_t k = 0; k < n; ++k) {
    int32_t pr = k, pc = k;
    float big = std::fabs(at(k, k));
    for (int32_t i = k; i < n; ++i)
      for (int32_t j = k; j < n; ++j)
        if (std::fabs(at(i, j)) > big) {
          big = std::fabs(at(i, j));
          pr = i;
          pc = j;
        }
    rowSwap[k] = pr;
    colSwap[k] = pc;
    if (pr != k) {
      for (int32_t j = 0; j < n; ++j) std::swap(at(k, j), at(pr, j));
      determinant = -determinant;
    }
    if (pc != k) {
      for (int32_t i = 0; i < n; ++i) std::swap(at(i, k), at(i, pc));
      determinant = -determinant;
    }
    // The pivot is copied because its cell is overwritten below. Testing the running product
    // rather than the pivot alone also stops on a determinant that overflowed or became NaN. The
    // matrix is then left partly reduced.
    const float pivot = at(k, k);
    determinant *= pivot;
    if (determinant == 0 || !std::isfinite(determinant)) {
      TestIO::WriteLn();
      TestIO::WriteString(" Inversion impossible ");
      TestIO::WriteLn();
      determinant = 0;
      return false;
    }
    // The inverse grows in the place of the matrix: the cell is set to 1 first, so the division
    // leaves 1/pivot there. A 1 x 1 matrix holding 2 thus becomes 0.5.
    at(k, k) = 1;
    for (int32_t j = 0; j < n; ++j) at(k, j) /= pivot;
    for (int32_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const float f = at(i, k);
      // Clearing the cell before the subtraction leaves -f/pivot in it, the matching element of
      // the inverse; f has to be read before that.
      at(i, k) = 0;
      for (int32_t j = 0; j < n; ++j) at(i, j) -= f * at(k, j);
    }
  }
  // Undo the exchanges in reverse order: column exchanges as row exchanges,
  // row exchanges as column exchanges.
  for (int32_t k = n - 1; k >= 0; --k) {
    if (colSwap[k] != k)
      for (int32_t j = 0; j < n; ++j) std::swap(at(k, j), at(colSwap[k], j));
    if (rowSwap[k] != k)
      for (int32_t i = 0; i < n; ++i) std::swap(at(i, k), at(i, rowSwap[k]));
  }
  return true;
}

double MakeCFastMatrix(const float (*functions)[kPoints], int32_t n, float* matrix) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      matrix[i * n + j] = static_cast<float>(DotProduct(functions[i], functions[j], kPoints));
  double determinant = 0;
  if (!InvertMat(matrix, n, determinant)) return 0;
  return determinant;
}

// Combines the functions with one row of the inverted matrix. Apart from rounding, the scalar
// product of the result with functions[row] is `scale` and with each of the other n - 1 functions
// 0, so a mixed response gives up the share of one function alone.
void ComputeEigenfunction(const float (*functions)[kPoints], const float* inverse, int32_t n, int32_t row,
                          double scale, float* weights) {
  for (int32_t i = 0; i < kPoints; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += static_cast<double>(inverse[row * n + j]) * functions[j][i];
    weights[i] = static_cast<float>(scale * sum);
  }
}

// Largest magnitude in the window, in volts. The window is cut to the record, and an empty one
// gives the voltage of 0 units. Widening to 32 bits before taking the magnitude lets -32768 count
// as 32768.
double FindMax(const int16_t* samples, int32_t adc, int32_t first, int32_t count) {
  int32_t best = 0;
  for (int32_t i = std::max(first, 0); i < first + count && i < kRecord; ++i)
    best = std::max(best, std::abs(static_cast<int32_t>(samples[i])));
  return Vrl::AdcRealUnitsToVolts(adc, best);
}

// Plays the square wave and halves its amplitude until the response peak is at most 6 V, or until
// the next half would convert to 0 DAC units. On return `amplitude` holds the value actually used,
// which the caller must scale with; after a failed acquisition it is NaN.
bool AutoSample(double& amplitude, int16_t* samples, int32_t half, int32_t cycles, double interval, bool clear) {
  Q9Types::Q9StateRecord& s = St();
  const double scale = s.StimDacScale != 0 ? 1 / s.StimDacScale : 1;
  double dacAmplitude = amplitude / scale;
  // Two cycles more than asked for are played: 16 points per half and 40 cycles make 16 x 2 x 42 =
  // 1344 points, well inside the record.
  const int32_t points = std::min(half * 2 * (cycles + 2), kRecord - 1);
  const bool plotting = TestBase::Pausing && TestBase::DataPlotting;
  if (plotting) TestIO::WriteLn();
  bool saturated = true;
  bool first = true;
  double used = 0;
  for (;;) {
    used = dacAmplitude;
    int32_t units = Vrl::VoltsToDacUnits(s.StimDac, used);
    ADMeasure::MakeSquareWave(units, half, cycles, OutArray, points);
    double hold = s.VHold / scale;
    int32_t holdUnits = Vrl::VoltsToDacUnits(s.StimDac, hold);
    // The wave goes out on the same DAC as the holding voltage, so that voltage is added to every
    // sample. Clamping keeps the sum from wrapping to the opposite sign in 16 bits.
    for (int32_t i = 0; i < points; ++i) OutArray[i] = static_cast<int16_t>(std::clamp(OutArray[i] + holdUnits, -32768, 32767));
    double dt = interval;
    if (!Q9AD::StimAndSample(s.StimDac, s.MuxAdc, dt, OutArray, kRecord - 1, samples, kRecord - 1, points, false,
                             kMuxRouted)) {
      // The interface reported the failed acquisition: no response, and no
      // amplitude that a function could be scaled with.
      if (plotting) TestIO::WriteString(" not ok.");
      amplitude = std::numeric_limits<double>::quiet_NaN();
      Q9Panel::SetVHold(s.VHold);
      return false;
    }
    // The first cycle is left out of the search: with half = 16 it covers samples 33 to 80.
    double peak = FindMax(samples, s.MuxAdc, 2 * half + 1, 3 * half);
    saturated = peak > 6;
    if (plotting) {
      Q9TestGraphics::PlotData(-32767, 32767, 5 * half, samples, clear && first);
      Fixed(used, 9, 4);
      Fixed(peak, 8, 4);
    }
    first = false;
    dacAmplitude = used / 2;
    double next = dacAmplitude;
    if (!saturated || Vrl::VoltsToDacUnits(s.StimDac, next) == 0) break;
  }
  if (plotting) TestIO::WriteString(Strings::CStr::Z(saturated ? " not ok." : " ok."));
  amplitude = used * scale;
  Q9Panel::SetVHold(s.VHold);
  return !saturated;
}

// Subtracts the summed first half cycle from the second and scales to response per volt of
// stimulus and unit of current gain. The factor 2 x kCycles accounts for the swing from plus to
// minus amplitude and for the 40 cycles summed. A NaN amplitude makes all values NaN, while a zero
// divisor gives zeros.
bool GetFunction(double interval, double& amplitude, int32_t points, float* values, bool clear) {
  bool ok = AutoSample(amplitude, DataArray, points, kCycles, interval, clear);
  int32_t* sums = ADMeasure::SumArray;
  ADMeasure::AverageCycles(points, kCycles, DataArray, kRecord - 1, sums, ADMeasure::kHigh, ADMeasure::AvgArray,
                           ADMeasure::kHigh);
  const double unitsPerVolt = 1 / Vrl::AdcRealUnitsToVolts(St().MuxAdc, 1.0);
  const double divisor = unitsPerVolt * amplitude * St().CurrentGain * 2 * kCycles;
  for (int32_t i = 0; i < points; ++i)
    values[i] =
        static_cast<float>(divisor != 0 ? (static_cast<double>(sums[i + points]) - sums[i]) / divisor : 0);
  return ok;
}

// Takes finite differences around the C-fast settings in force. C-fast 1 is raised and put back,
// then C-fast 2 is raised and stays so while the time constant moves half a microsecond down and
// up. Gain, mux and holding voltage are restored here, but the Rs settings stay off until the
// caller reloads its state.
bool MakeCFastFcns(double interval, double hz) {
  Q9Types::Q9StateRecord& s = St();
  const double c1 = s.CFast1, c2 = s.CFast2, tau = s.CFastTau;
  const uint8_t gain = s.Gain, mux = s.MuxChannel;
  const double hold = s.VHold;
  Q9Panel::SetRsOn(false);
  Q9Panel::SetRsFraction(0);
  Q9Panel::SetMux(14);
  Q9Panel::SetGain(0);
  Q9Panel::SetVHold(-0.02);
  const bool high = s.Range == 2;
  const double amplitude = high ? 0.05 : 0.1;
  const double dC = high ? 0.2e-12 : 1e-12;
  float reference[kPoints] = {}, response[kPoints] = {};
  bool ok = Response(interval, amplitude, reference, true);
  if (ok) {
    // Each response is measured only while none before it saturated.
    Q9Panel::SetCFast1(c1 + dC);
    ok = Response(interval, amplitude, response, false);
    Difference(response, reference, dC * hz, Functions[1]);
    Q9Panel::SetCFast1(c1);
    Q9Panel::SetCFast2(c2 + dC);
    if (ok) ok = Response(interval, amplitude, response, false);
    Difference(response, reference, dC * hz, Functions[2]);
    // The panel keeps its time constant a hair above the step it set, so
    // the step below is asked for a hair below the half microsecond.
    Q9Panel::SetCFastTau((tau - 0.5e-6) * (1 - 1e-5));
    float shifted[kPoints] = {};
    if (ok) ok = Response(interval, amplitude, shifted, false);
    Q9Panel::SetCFastTau(tau + 0.5e-6);
    if (ok) ok = Response(interval, amplitude, response, false);
    // The two curves lie two half-microsecond steps apart, hence the factor 2. Since s refers to
    // the live state and not a copy, this line has to come before C-fast 2 is put back.
    Difference(response, shifted, 2 * s.CFast2 * hz, Functions[3]);
    Q9Panel::SetCFastTau(tau);
    Q9Panel::SetCFast2(c2);
    float again[kPoints] = {};
    if (ok) ok = Response(interval, amplitude, again, false);
    // The product interval x hz makes the time axis dimensionless; it is 0.15 per point for all
    // three table entries (1.5e-5 x 10000 and 5e-6 x 30000). Row 0 must be complete before row 4
    // is integrated from it.
    Integrate(Functions[2], Functions[0], interval * hz);
    Integrate(Functions[0], Functions[4], 1);
  }
  Q9Panel::SetGain(gain);
  Q9Panel::SetMux(mux);
  Q9Panel::SetVHold(hold);
  return ok;
}

int32_t MakeCFastTable(bool verbose) {
  // This has to be a copy, because the calls below overwrite the live record and the end of the
  // function restores from it.
  Q9Types::Q9StateRecord saved = St();
  const int32_t cursor = Mouse::GetCursorShape();
  Mouse::SetCursorShape(Mouse::kWait);
  Q9Panel::GetDefaultState(saved.Board, saved.EEPROMKind, saved.Selector, saved.VrefX2, saved.CFastHigh,
                           saved.RefGainTrimOn);
  Q9Panel::LoadTheState();
  Q9Set::InitHardware();
  // The default panel keeps the channels the board is wired to.
  Q9Types::Q9StateRecord& s = St();
  s.ImonAdc = saved.ImonAdc;
  s.VmonAdc = saved.VmonAdc;
  s.MuxAdc = saved.MuxAdc;
  s.TestDac = saved.TestDac;
  s.StimDac = saved.StimDac;
  Q9Panel::SetStimFilter(false);
  Q9Panel::SetMux(14);
  Q9Panel::SetCFast1(0.5e-12);
  Q9Panel::SetCFast2(0.4e-12);
  Q9Panel::SetCFastTau(1.5e-6);
  Q9Panel::SetF2Frequency(25000);
  Q9Panel::SetF2Response(1);

  // The new table is built aside and replaces the loaded one only when
  // every matrix could be inverted.
  static Q9Types::Q9CFastTable table;
  // The static table still holds the previous run, so it is cleared first.
  table = Q9Types::Q9CFastTable{};
  int32_t code = 0;
  bool singular = false;
  for (int32_t q = 0; q < 3 && !singular; ++q) {
    const Entry& e = kEntries[q];
    Mouse::SetWaitOrWatchCursor();
    if (verbose) {
      TestIO::WriteLn();
      TestIO::WriteLn();
      TestIO::WriteString("Table index:");
      TestIO::WriteInt(q, 2);
      TestIO::WriteLn();
    }
    Q9Panel::SetRange(1);
    if (q == 2) Q9Panel::SetGain(e.gain);
    Q9Panel::SetRange(e.range);
    Q9Panel::SetFilter1(e.filter1);
    if (q != 2) Q9Panel::SetGain(e.gain);
    // The weights for block j and step k start at entry[1 + 256 j + 16 k]; C-fast 2 (j = 1) at
    // step 2 begins at entry[289].
    float* entry = &table.Entries[q * kEntryValues];
    entry[0] = static_cast<float>(e.interval);
    ScaleHz = e.hz;
    if (verbose) TestIO::WriteLine(Strings::CStr::Z(e.line));

    KdrlBoards::Wait(1.0);
    const double noise = Q9Auto::MeasureNoise();
    // The noise is kept even when it is outside the limits, since Q9Protocol prints it in the
    // report.
    Nominal[q].value = noise;
    if (noise < Nominal[q].min) {
      TestIO::WriteLn();
      TestIO::WriteString("  noise");
      Real(noise, 10, 2);
      TestIO::WriteString(" ### suspiciously low! ### should be >");
      Real(Nominal[q].min, 10, 2);
      TestIO::WriteLn();
      code = 1;
    } else if (noise > Nominal[q].max) {
      TestIO::WriteLn();
      TestIO::WriteString("  noise");
      Real(noise, 10, 2);
      TestIO::WriteString("  ### is high! ### should be <");
      Real(Nominal[q].max, 10, 2);
      TestIO::WriteLn();
      code = 2;
    } else if (verbose) {
      TestIO::WriteString("  noise");
      Real(noise, 10, 2);
    }

    // Measuring starts at step 2 (1.5 us) and ends at step 15 (8 us); steps 0 and 1 are filled in
    // after the loop.
    for (int32_t k = 2; k <= 15 && !singular; ++k) {
      Mouse::SetWaitOrWatchCursor();
      Q9Panel::SetCFastTau((k + 1) * 0.5e-6);
      const bool ok = MakeCFastFcns(e.interval, e.hz);
      float m3[9], m4[16];
      const double det = MakeCFastMatrix(Functions, 3, m3);
      if (verbose) {
        TestIO::WriteLn();
        TestIO::WriteString("  Tau");
        Fixed((k + 1) * 0.5, 6, 1);
        TestIO::WriteString("  determinant ");
        Real(det, 10, 2);
      }
      if (!ok) {
        TestIO::WriteString("   ### saturation ### ");
        code = 3;
      }
      const double det4 = MakeCFastMatrix(Functions, 4, m4);
      // This test must precede the weights, because a failed inversion leaves no usable matrix.
      // Saturation, in contrast, only sets the code and lets the table continue.
      if (det == 0 || det4 == 0) {
        singular = true;
        break;
      }
      // C-fast 1 and 2 take rows 1 and 2 of the 3 x 3 inverse, the time constant row 3 of the 4 x
      // 4 one. Row 0 gets no weights of its own, but including it in the matrices makes the other
      // weights insensitive to a response of its shape.
      ComputeEigenfunction(Functions, m3, 3, 1, 1 / e.hz, entry + 1 + k * kPoints);
      ComputeEigenfunction(Functions, m3, 3, 2, 1 / e.hz, entry + 1 + 256 + k * kPoints);
      ComputeEigenfunction(Functions, m4, 4, 3, 1 / e.hz, entry + 1 + 512 + k * kPoints);
    }
    // Steps 0 and 1 receive the 16 weights of step 2 in each of the three blocks, so a lookup at
    // 0.5 or 1 us finds usable values.
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t k = 0; k < 2; ++k)
        std::memcpy(entry + 1 + j * 256 + k * kPoints, entry + 1 + j * 256 + 2 * kPoints, sizeof(float) * kPoints);
  }
  // A singular matrix overrides any noise or saturation code found earlier.
  if (singular) code = kSingular;
  else Q9Auto::CFastTable = table;

  // Loading derives the channel assignment from the board anew; the record
  // is the one saved.
  St() = saved;
  Q9Panel::LoadTheState();
  St() = saved;
  Mouse::SetCursorShape(cursor);
  return code;
}

void InitModule() {
  const double upper[3] = {4.5e-12, 6e-12, 2.4e-12};
  // The lower limit is a ninth of the upper one, for example 4.5e-12 / 9 = 5e-13 for the first
  // entry.
  for (int32_t q = 0; q < 3; ++q) Nominal[q] = Protocol::TestValueRecord{0, upper[q] / 9, upper[q]};
  ScaleHz = 0;
}

void ModuleInit() {
  // Beyond saving work, the guard keeps a second call from running InitModule again, which would
  // replace limits read from a range file with the defaults.
  if (gInitialized) return;
  gInitialized = true;
  ADMeasure::ModuleInit();
  TestIO::ModuleInit();
  Q9TestGraphics::ModuleInit();
  Q9Auto::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Set::ModuleInit();
  Q9AD::ModuleInit();
  KdrlBoards::ModuleInit();
  InitModule();
}

}  // namespace Q9MakeAuto
