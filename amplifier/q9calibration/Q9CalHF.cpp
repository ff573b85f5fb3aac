/*
 * Tunes the six correction DAC values of a current range by driving a square wave, measuring the
 * response and fitting or searching until it is flat at 1. Data runs from the stimulus array
 * through averaging and compression into float arrays, then through least-squares fits or a
 * simplex into Params, and from there into the scale record and the board. The functions share
 * module-level state, above all the present range, Sample, the two time constants and the
 * amplitudes, so calls are order-dependent: Initialize provides the arrays, InitAndSelectRange
 * sets range and stimulus, and only then can responses be measured.
 */
#include "amplifier/q9calibration/Q9CalHF.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "numerics/LeastSquares.h"
#include "numerics/Simplex.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Q9CalHF {

float Params[kParams] = {};
// SendParams clips against these limits. InitAndSelectRange writes the same six values again for
// each range it sets up.
float MaxParams[kParams] = {4095, 4095, 255, 255, 255, 255};
float Amplitudes[4] = {};
double FastTau = 0, SlowTau = 0;
SampleRecord Sample;
int16_t CStart[kMaxPoints] = {}, CLength[kMaxPoints] = {};
int16_t CNumPoints = 0;
int32_t DefNumCycles = 8;
float Functions[6][kMaxPoints] = {};
float DefaultAmplitudes[2] = {};
float CompressArray[kMaxPoints] = {}, FitArray[kMaxPoints] = {}, BestFit[kMaxPoints] = {};
float FitFunction[3][kMaxPoints] = {};
// Serves both the coarse and the fine grid, so it must be cleared between them: the same index
// pair stands for different time constants on each grid.
float ErrorMatrix[kMatrix][kMatrix] = {};
bool ShowResponse = false, DirectMeasurement = false;

namespace {

bool gInitialized = false;
constexpr int32_t kMuxRouted = 1;
// One sample more than an acquisition uses: (10261 + 1) x 2 bytes = 20524.
constexpr int32_t kArrayBytes = 20524;  // kSamples + 1 16-bit samples
constexpr int32_t kCycle = 2 * kHalf;
constexpr double kWaitReference = 0.2;  // s before each measured response

Buffer::NamedBuffer gHeap = nullptr;
int16_t* gStimArray = nullptr;
int16_t* gInArray = nullptr;
// Both hold exactly one full period, 1026 samples: the half at 0..512 and the other half at
// 513..1025.
int32_t gSumArray[2 * kHalf] = {};
int16_t gAvgArray[2 * kHalf] = {};
int32_t gRange = 1;           // the present current range
bool gScanFailed = false;     // no grid cell gave a usable prediction

Q9Types::Q9StateRecord& St() { return Q9Types::State; }
// The conversions read and write the record through this, so they act on whatever range
// InitAndSelectRange selected last. The clamp keeps the index within the three blocks.
Q9Scale::Q9RangeCalibration& Block() { return Q9Scale::Scale.Ranges[std::clamp(gRange, 0, 2)]; }

// The target of the fits: 1 at every compressed point.
struct Ones {
  float v[kMaxPoints];
  constexpr Ones() : v() {
    for (float& x : v) x = 1;
  }
};
constexpr Ones kOnesArray;
const float* const kOnes = kOnesArray.v;

// Least-squares coefficients of k functions for the target y over the
// compressed points.
void Fit(int32_t k, const float* const* basis, const float* y, float* coefficients) {
  LeastSquares::Fit(k, basis, y, CNumPoints, coefficients);
}

void ShowStop() { Q9TestGraphics::Activate(false, true, false, false, false); }

void Aborted() {
  TestIO::WriteString("    <aborted>");
  TestIO::WriteLn();
  TestIO::WriteLn();
  Strings::Assign(TestIO::ErrorText, "aborted");
}

void Stopped() {
  TestIO::WriteString("    <stop scan...>");
  TestIO::WriteLn();
  TestIO::WriteLn();
}

void WriteAmplitudes(const char* label, float a0, float a1) {
  TestIO::WriteString(Strings::CStr::Z(label));
  TestIO::WriteRealFixed(a0, 10, 4);
  TestIO::WriteRealFixed(a1, 10, 4);
  TestIO::WriteLn();
}

// The time-constant DAC and its range constant of a correction component.
double RangeConstant(double tau, double threshold, double shortC, double longC) {
  return tau < threshold ? shortC : longC;
}

// A number in engineering notation with 7 significant digits, no blanks.
void AppendEngineering(char (&text)[128], double value) {
  char number[24] = "";
  Decode::Engineering(value, number, 10);
  const char* start = number;
  while (*start == ' ') ++start;
  Strings::Concat(text, Strings::CStr::Z(start));
}

double DefaultMaxDev(int32_t range) { return range == 2 ? 0.025 : 0.02; }

}  // namespace

// ---- heap

bool Initialize() {
  if (gHeap != nullptr) return true;
  gHeap = Buffer::Create("Q9CalHFHeap", Buffer::OrgHeap);
  if (gHeap != nullptr) {
    Buffer::Allocate(gHeap, kArrayBytes, gStimArray);
    Buffer::Allocate(gHeap, kArrayBytes, gInArray);
  }
  if (gHeap == nullptr || gStimArray == nullptr || gInArray == nullptr) {
    if (gHeap != nullptr) Buffer::Delete(gHeap);
    gHeap = nullptr;
    gStimArray = gInArray = nullptr;
    Strings::Assign(TestIO::ErrorText, "Heap creation failed!");
    Alert::OK("Heap creation failed!");
    return false;
  }
  std::memset(gStimArray, 0, kArrayBytes);
  std::memset(gInArray, 0, kArrayBytes);
  return true;
}

// The arrays live in the heap, so their pointers are cleared together with it. Initialize must run
// again before the next measurement.
void Shutdown() {
  if (gHeap != nullptr) Buffer::Delete(gHeap);
  gHeap = nullptr;
  gStimArray = gInArray = nullptr;
}

// ---- measurement

bool InitAndSelectRange(int32_t range) {
  Q9Types::Q9StateRecord& s = St();
  gRange = std::clamp(range, 0, 2);
  Q9Panel::GetDefaultState(s.Board, s.EEPROMKind, s.Selector, s.VrefX2, s.CFastHigh, s.RefGainTrimOn);
  Q9Panel::LoadTheState();
  Q9Panel::SetMode(Q9Types::kTestMode);
  Q9AD::SetDacReal(s.TestDac, 0, true);
  Q9Panel::SetTestDacPath(4);
  Q9Panel::SetMux(4);

  TestIO::WriteString("   Waiting for the test integrator to settle");
  // The calibration stops with its error line: an integrator that does not
  // settle, or a refused read (reported by the front), which is no settled
  // integrator either.
  auto fail = [](const char* text) {
    Strings::Assign(TestIO::ErrorText, Strings::CStr::Z(text));
    TestIO::WriteLn();
    TestIO::WriteString("Error! ");
    TestIO::WriteString(Strings::CStr::Z(TestIO::ErrorText));
    TestIO::WriteLn();
    return false;
  };
  // Settled means two things at once: the reading is near zero (below 640 units) and it moved by
  // less than 7 units since the reading 0.1 s before. A slow drift through zero or a steady offset
  // alone does not pass. The count starts at 1 for the reading taken before the loop.
  int32_t previous = 0;
  if (!Q9AD::ReadAdc(s.MuxAdc, kMuxRouted, previous)) return fail("Test integrator could not be read.");
  for (int32_t readings = 1;; ) {
    KdrlBoards::Wait(0.1);
    int32_t reading = 0;
    if (!Q9AD::ReadAdc(s.MuxAdc, kMuxRouted, reading)) return fail("Test integrator could not be read.");
    ++readings;
    if (readings % 10 == 0) TestIO::Write('.');
    if (std::abs(reading) < 640 && std::abs(reading - previous) < 7) break;
    if (readings > 500) return fail("Test integrator did not settle.");
    previous = reading;
  }
  TestIO::WriteString(" done.");
  TestIO::WriteLn();

  struct Setting {
    int32_t gain;
    double amplitude, scale, interval;
    int32_t firstPoint;
  };
  // The three rows are indexed by range 0, 1 and 2. With 513 samples per half period, 20 us gives
  // a half period of 10.26 ms and the 40 us of range 2 gives 20.52 ms.
  constexpr Setting kSettings[3] = {{5, 10, 0.2, 20e-6, 2}, {2, 10, 2.0, 20e-6, 4}, {0, 1, 5.0, 40e-6, 2}};
  const Setting& set = kSettings[gRange];
  Sample.half = kHalf;
  Sample.cycles = DefNumCycles;
  Q9Panel::SetMux(14);
  Q9Panel::SetRange(gRange);
  Q9Panel::SetGain(set.gain);
  Sample.amplitude = set.amplitude;
  // The table's scale holds for a capacitor of exactly 1e-12; the stored value corrects it. In
  // range 1 a stored 1.1e-12 turns 2.0 into 2.2, so a response that follows the step still
  // compresses to 1.
  Sample.scale = set.scale * Q9Scale::Scale.InjectionCaps[2] / 1e-12;
  Sample.interval = set.interval;
  Sample.firstPoint = set.firstPoint;

  // Time constants start from the stored DAC values, so SetMainComponent measures its references
  // with them; the full scan replaces them with its grid values.
  LoadParamsFromScale();
  double values[6];
  DecodeTaus(values);
  FastTau = values[3];
  SlowTau = values[5];
  const float limits[kParams] = {4095, 4095, 255, 255, 255, 255};
  std::copy(limits, limits + kParams, MaxParams);

  const int32_t units = Vrl::VoltsToDacUnits(s.TestDac, Sample.amplitude);
  std::memset(gStimArray, 0, kArrayBytes);
  ADMeasure::MakeSquareWave(units, kHalf, Sample.cycles, gStimArray, kSamples);
  // With 8 cycles this is index 1026 x 10 - 1 = 10259, the last sample of the tenth period. The
  // arrays are sized for 8 cycles, so a larger DefNumCycles needs larger arrays and a larger
  // kSamples.
  gStimArray[kCycle * (Sample.cycles + 2) - 1] = 0;
  SetCompression();
  return true;
}

// From first point 2 the pairs have lengths 1, 2, 4, 8, 16 and 32 and reach sample 128; six more
// pairs of 32 end at 512, which gives 24 points. From first point 4 the sixth pair ends at 130,
// and after five more pairs the next would end at 514, past the half period, so there are 22.
// Short segments resolve the fast start, long ones average noise in the tail.
void SetCompression() {
  int32_t p = Sample.firstPoint, length = 1, n = 0;
  while (p + 2 * length < Sample.half && n + 2 <= kMaxPoints) {
    for (int32_t k = 0; k < 2; ++k) {
      CStart[n] = static_cast<int16_t>(p);
      CLength[n] = static_cast<int16_t>(length);
      ++n;
      p += length;
    }
    if (p < 128) length *= 2;
  }
  CNumPoints = static_cast<int16_t>(n);
}

void GetCompressedResponse(const SampleRecord& sample, float* values) {
  Q9Types::Q9StateRecord& s = St();
  if (TestBase::WriteState && Protocol::WriteStateProc != nullptr) Protocol::WriteStateProc();
  double interval = sample.interval;
  if (!Q9AD::StimAndSample(s.TestDac, s.MuxAdc, interval, gStimArray, kSamples, gInArray, kSamples, kSamples, true,
                           kMuxRouted)) {
    // The interface reported the failed acquisition: no response, and no
    // fit or deviation can pass on NaN.
    std::fill(values, values + CNumPoints, std::numeric_limits<float>::quiet_NaN());
    return;
  }
  const bool mdk = Vrl::GetBoardType() == VrlBase::kMdk88;
  // On this board type the first sample is skipped and the last index drops by one, so both cases
  // end at the same element of the input array.
  const int16_t* data = mdk ? gInArray + 1 : gInArray;
  const int32_t high = mdk ? kSamples - 2 : kSamples - 1;
  const int32_t half = sample.half;
  ADMeasure::AverageCycles(half, sample.cycles, data, high, gSumArray, 2 * kHalf - 1, gAvgArray, 2 * kHalf - 1);
  if (ADMeasure::TestWriteMode == 2) {
    const auto [lo, hi] = std::minmax_element(data, data + high + 1);
    TermIO::WriteString("         DataArrayInfo - CompressedResponse:  points= ");
    TermIO::WriteInt(high + 1, 5);
    TermIO::WriteString(",  max= ");
    TermIO::WriteInt(*hi, 6);
    TermIO::WriteString(",  min= ");
    TermIO::WriteInt(*lo, 6);
    TermIO::WriteLn();
  }
  if (ADMeasure::TestWriteMode > 2) {
    TermIO::WriteString("Average:  ");
    for (int32_t i = 0; i < 10; ++i) TermIO::WriteInt(gAvgArray[i], 9);
    TermIO::WriteLn();
  }
  const double unitsPerVolt = VrlBase::AdcUnitsPerVolt[std::clamp<int32_t>(s.MuxAdc, 0, VrlBase::kAdcCodes - 1)];
  // Subtracting the two halves of the period cancels a constant offset and doubles the signal,
  // hence the 2 in the divisor. With a scale of 2 V, halves at -1.9 V and +2.1 V differ by 4 V,
  // and 4 / (2 x 2) = 1 despite the 0.1 V offset. Dividing by the segment length makes long and
  // short segments comparable.
  for (int32_t i = 0; i < CNumPoints; ++i) {
    double sum = 0;
    for (int32_t j = CStart[i]; j < CStart[i] + CLength[i]; ++j)
      sum += static_cast<double>(gAvgArray[half + j]) - gAvgArray[j];
    values[i] = static_cast<float>(sum / (2 * sample.scale * unitsPerVolt * CLength[i]));
  }
  if (ADMeasure::TestWriteMode > 2) {
    TermIO::WriteString("Compress: ");
    for (int32_t i = 0; i < std::min<int32_t>(10, CNumPoints); ++i) TermIO::WriteEngineering(values[i], 9, 8);
    TermIO::WriteLn();
  }
  if (ShowResponse) Q9TestGraphics::PlotRealData(-0.5, 1.5, CNumPoints, values);
}

double SquaredDeviation(const SampleRecord& sample, double& peak) {
  GetCompressedResponse(sample, CompressArray);
  peak = 0;
  double sum = 0;
  for (int32_t i = 0; i < CNumPoints; ++i) {
    const double d = 0.5 * (CompressArray[i] - 1);
    peak = std::max(peak, std::fabs(d));
    // std::max would drop a NaN because its comparison is false, so the NaN is stored explicitly.
    // Once in peak it stays there, since later comparisons against it are false too, and a failed
    // acquisition cannot look like a small deviation.
    if (std::isnan(d)) peak = d;
    sum += d * d;
  }
  return CNumPoints > 0 ? sum / CNumPoints : 0.0;
}

// ---- conversions

void AssignParams(const float* amplitudes, double fastTau, double slowTau, float* params) {
  Q9Scale::Q9RangeCalibration& c = Block();
  const float a0 = amplitudes[0], a1 = amplitudes[1];
  params[1] = 4095 / a1;
  params[0] = 2048 * a0 / a1;
  const bool fastLong = !(fastTau < 58e-6), slowLong = !(slowTau < 1e-3);
  // Only the two low bits change; the other bits of the word are kept. The write reaches the
  // record even when the caller later sends fewer than six parameters.
  c.TRangeSwitches = static_cast<uint16_t>((c.TRangeSwitches & ~3u) | (fastLong ? 1u : 0u) | (slowLong ? 2u : 0u));
  params[4] = static_cast<float>(RangeConstant(fastTau, 58e-6, 8.2e-6, 58e-6) * 255 / fastTau);
  params[2] = 128 - amplitudes[2] * 3 * params[4];
  params[5] = static_cast<float>(RangeConstant(slowTau, 1e-3, 100e-6, 1e-3) * 255 / slowTau);
  params[3] = 128 - amplitudes[3] * 3 * params[5];
}

void SendParams(int32_t n, const float* params, const float* limits, int32_t& clipped) {
  n = std::clamp(n, 0, kParams);
  uint16_t dac[kParams] = {};
  for (int32_t i = 0; i < n; ++i) {
    float v = params[i];
    // Clipping comes before the conversion because turning a negative, NaN or too large float into
    // a 16-bit unsigned integer is undefined. The counter is only incremented here; the caller
    // sets it to 0.
    if (std::isnan(v) || v < 0) {
      v = 0;
      ++clipped;
    } else if (v > limits[i]) {
      v = limits[i];
      ++clipped;
    }
    dac[i] = static_cast<uint16_t>(v);
  }
  Q9Scale::Q9RangeCalibration& c = Block();
  if (n >= 1) c.HFCompDac = dac[0];
  if (n >= 2) c.GainTrimDac = dac[1];
  // The two amplitude DACs are stored as a pair, so n = 3 leaves both as they were. Values not
  // sent keep their stored state, which lets the quick method change the main component alone.
  if (n >= 4) {
    c.TFastDac1 = dac[2];
    c.TSlowDac1 = dac[3];
  }
  if (n >= 5) c.TFastDac2 = dac[4];
  if (n >= 6) c.TSlowDac2 = dac[5];
  Q9Panel::SetRange(gRange);
}

// Returns what was really stored, clipped and truncated to whole DAC steps, rather than the reals
// handed to SendParams.
void LoadParamsFromScale() {
  const Q9Scale::Q9RangeCalibration& c = Block();
  Params[0] = c.HFCompDac;
  Params[1] = c.GainTrimDac;
  Params[2] = c.TFastDac1;
  Params[3] = c.TSlowDac1;
  Params[4] = c.TFastDac2;
  Params[5] = c.TSlowDac2;
}

// Time constants only approximately invert AssignParams, because the DAC was truncated and the
// factor here is 256 instead of 255: 10 us is stored as 209 and reads back as 8.2 x 256 / 209 =
// 10.04 us. The range bits choose the constant, so they must match the stored DACs.
void DecodeTaus(double* v) {
  const Q9Scale::Q9RangeCalibration& c = Block();
  const double h = c.HFCompDac, g = c.GainTrimDac, tFast = c.TFastDac2, tSlow = c.TSlowDac2;
  v[0] = h / g;
  v[1] = (gRange == 2 ? 330e-6 : 22e-6) * 4096 / h;
  v[2] = (128.0 - c.TFastDac1) * 0.3 / tFast;
  v[3] = ((c.TRangeSwitches & 1) != 0 ? 58e-6 : 8.2e-6) * 256 / tFast;
  v[4] = (128.0 - c.TSlowDac1) * 0.3 / tSlow;
  v[5] = ((c.TRangeSwitches & 2) != 0 ? 1e-3 : 100e-6) * 256 / tSlow;
}

void GetReference(int32_t index, bool mainOff, int32_t n) {
  AssignParams(Amplitudes, FastTau, SlowTau, Params);
  int32_t clipped = 0;
  SendParams(n, Params, MaxParams, clipped);
  // These settings go straight to the board and must follow SendParams, which loads the whole
  // range there. The next SendParams loads the range from the record again.
  if (mainOff) {
    Q9Set::HFCompSwitches(0);
  } else {
    Q9Set::HFCompDac(0);
    Q9Set::HFCompSwitches(gRange == 2 ? 2 : 1);
  }
  KdrlBoards::Wait(kWaitReference);
  GetCompressedResponse(Sample, Functions[std::clamp(index, 0, 5)]);
}

// ---- quick method

bool SetMainComponent(int32_t range) {
  if (!Initialize()) return false;
  Q9TestGraphics::Activate(false, false, false, false, false);
  if (!InitAndSelectRange(range)) return false;
  ShowResponse = false;
  // Saved before the first AssignParams call, which rewrites the range bits from time constants.
  // This method must leave the fast and slow components as they are.
  const uint16_t rangeWord = Block().TRangeSwitches;

  LoadParamsFromScale();
  // Inverts the first two formulas of AssignParams: stored values of 2048 and 4095 give amplitudes
  // of 1 and 1.
  float a0 = 4095 * Params[0] / (2048 * Params[1]), a1 = 4095 / Params[1];
  WriteAmplitudes("   Original amplitudes:", a0, a1);

  Amplitudes[0] = Amplitudes[1] = 1;
  Amplitudes[2] = Amplitudes[3] = 0;
  GetReference(0, true, 2);
  GetReference(1, false, 2);
  const float* basis[2] = {Functions[0], Functions[1]};
  float c[2] = {};
  Fit(2, basis, kOnes, c);
  a0 = c[0];
  a1 = c[1];
  WriteAmplitudes("   New estimates:      ", a0, a1);

  int32_t clipped = 0;
  auto send = [&] {
    Amplitudes[0] = a0;
    Amplitudes[1] = a1;
    // The time constants only fill parameters 2 to 5, which are not sent. They still alter the
    // range bits in the record, so the saved word goes back before SendParams loads the range.
    AssignParams(Amplitudes, 100e-6, 1e-3, Params);
    Block().TRangeSwitches = rangeWord;
    clipped = 0;
    SendParams(2, Params, MaxParams, clipped);
  };
  send();
  ShowResponse = true;

  for (int32_t pass = 0; pass < 10; ++pass) {
    KdrlBoards::Wait(kWaitReference);
    float residual[kMaxPoints];
    GetCompressedResponse(Sample, CompressArray);
    for (int32_t i = 0; i < CNumPoints; ++i) residual[i] = 1 - CompressArray[i];
    float d[2] = {};
    Fit(2, basis, residual, d);
    a0 += d[0];
    a1 += d[1];
    if (ADMeasure::TestWriteMode > 2) {
      TermIO::WriteString("Deltas:   ");
      TermIO::WriteEngineering(d[0], 9, 8);
      TermIO::WriteEngineering(d[1], 9, 8);
      TermIO::WriteLn();
    }
    send();
    WriteAmplitudes("                       ", a0, a1);
    Q9TestGraphics::Wait();
    if (Q9TestGraphics::DoAbort()) return false;
    // The correction has already been sent when this test ends the loop, so the last values in the
    // record include it. The negated form also ends the loop on NaN; the NaN parameters were then
    // counted as clipped and the method returns false.
    if (!(std::fabs(d[0]) + std::fabs(d[1]) >= 0.01)) break;
  }
  return clipped == 0;
}

// ---- full method

void ClearResults(Q9Protocol::Q9HFCalResults& results) {
  for (Q9Protocol::Q9HFCalRange& r : results.range) r.PeakDev = 0;
}

bool CompleteCalibration(Q9Protocol::Q9HFCalResults& results, bool medium, bool high) {
  ClearResults(results);
  if (!Initialize()) return false;
  ShowStop();
  if (medium && !CalibrateRange(results, 1)) return false;
  if (high && !CalibrateRange(results, 2)) return false;
  return true;
}

bool CalibrateRange(Q9Protocol::Q9HFCalResults& results, int32_t range) {
  TestIO::WriteString("Range : ");
  TestIO::WriteInt(range, 2);
  TestIO::WriteLn();
  if (!InitAndSelectRange(range)) return false;
  ShowResponse = false;
  const bool scanned = LeastSquaresScan();
  // Checked before the scan's result, because an aborted scan also returns true. A more specific
  // error text already present is not overwritten.
  if (Q9TestGraphics::DoAbort()) {
    if (TestIO::ErrorText[0] == 0) Strings::Assign(TestIO::ErrorText, "aborted");
    return false;
  }
  if (!scanned) {
    Strings::Assign(TestIO::ErrorText, "HF model scan found no valid cell");
    TestIO::WriteString(Strings::CStr::Z(TestIO::ErrorText));
    TestIO::WriteLn();
    return false;
  }
  Q9Protocol::Q9HFCalRange& entry = results.range[std::clamp(range, 0, 2)];
  AssignPredictedAmplitudes(entry);
  return SimplexOptimization(kParams, 140, entry) && !Q9TestGraphics::DoAbort();
}

bool OptimizeResponse(Q9Protocol::Q9HFCalResults& results, int32_t range) {
  if (!Initialize()) return false;
  TestIO::WriteLn();
  ShowStop();
  if (!InitAndSelectRange(range)) return false;
  return SimplexOptimization(kParams, 140, results.range[std::clamp(range, 0, 2)]) && !Q9TestGraphics::DoAbort();
}

// Measures F0 and F1 once and fits the main pair to 1. The convolution scan reuses these two
// references for every cell, and the direct scans keep the amplitudes as the base that TestAFactor
// scales.
void SetDefaultAmplitudes() {
  Amplitudes[0] = Amplitudes[1] = 1;
  Amplitudes[2] = Amplitudes[3] = 0;
  GetReference(0, true, kParams);
  GetReference(1, false, kParams);
  const float* basis[2] = {Functions[0], Functions[1]};
  Fit(2, basis, kOnes, DefaultAmplitudes);
}

// On the 1.25 grid, i = 2 gives 15.6 us and j = 3 gives 234 us.
void SetTauValues(int32_t i, int32_t j, double x) {
  FastTau = 10e-6 * std::pow(x, i);
  SlowTau = 120e-6 * std::pow(x, j);
}

int32_t LimitIndex(int32_t k, int32_t limit) { return std::clamp(k, 0, std::max(0, limit)); }

void ClearTheMatrix() {
  for (auto& row : ErrorMatrix) std::fill(row, row + kMatrix, 0.0f);
}

// Each point moves towards m by 1 - e, where e is the decay over that segment's own duration, so
// unequal lengths are handled correctly. The square wave inverts every half period, so the state
// before the first point is -m[n - 1]. With m = 1 everywhere and tau equal to one sample interval,
// e = 0.368: the first point is 0.632 - 0.368 = 0.264 and the second, also of length 1, is 0.729.
void GetConvolution(const float* m, double tau, float* c) {
  const int32_t n = CNumPoints;
  if (n <= 0) return;
  auto decay = [&](int32_t i) { return std::exp(-Sample.interval * CLength[i] / tau); };
  double e = decay(0);
  c[0] = static_cast<float>((1 - e) * m[0] - e * m[n - 1]);
  for (int32_t i = 1; i < n; ++i) {
    e = decay(i);
    c[i] = static_cast<float>(c[i - 1] + (1 - e) * (m[i] - c[i - 1]));
  }
}

// Holds an amplitude to what its DAC can express: u is the DAC's offset from 128, kept within
// -128..127 and no larger than the time-constant value t. At tau = 29 us, t is 72.1: an amplitude
// of 0.2 gives u = -43.3 and comes back as 0.2, while 0.5 gives -108.2, is held at -72.1 and comes
// back as 1/3.
void LimitSlowAmplitudes(double fastTau, double slowTau, float& a2, float& a3) {
  auto limit = [](double tau, double threshold, double shortC, double longC, float& a) {
    const double t0 = RangeConstant(tau, threshold, shortC, longC) * 255 / tau;
    double u = -a * 3 * t0;
    const double t = std::clamp(t0, -128.0, 127.0);
    u = std::clamp(u, -128.0, 127.0);
    u = std::clamp(u, -std::fabs(t), std::fabs(t));
    a = static_cast<float>(u / (-3 * t));
  };
  limit(fastTau, 58e-6, 8.2e-6, 58e-6, a2);
  limit(slowTau, 1e-3, 100e-6, 1e-3, a3);
}

// Fixing the ratio of the main pair by x leaves a model that is linear in three coefficients, so
// one least-squares fit solves it; Scan3Params searches x outside. Overwrites Amplitudes and
// FitFunction on every call.
void TestAFactor(float x, float* c) {
  Amplitudes[0] = DefaultAmplitudes[0];
  Amplitudes[1] = DefaultAmplitudes[1] * x;
  const float A0 = Amplitudes[0], A1 = Amplitudes[1];
  float* m0 = FitFunction[0];
  float* m1 = FitFunction[1];
  float* m2 = FitFunction[2];
  const auto& f = Functions;
  for (int32_t i = 0; i < CNumPoints; ++i) m0[i] = A0 * f[0][i] + A1 * f[1][i];
  if (DirectMeasurement) {
    for (int32_t i = 0; i < CNumPoints; ++i) {
      // Change of the response per unit of fast or slow amplitude, taken from references measured
      // with that amplitude at 0.15. The divisor must equal the value set in Scan3Params.
      m1[i] = (A0 * (f[2][i] - f[0][i]) + A1 * (f[3][i] - f[1][i])) / 0.15f;
      m2[i] = (A0 * (f[4][i] - f[0][i]) + A1 * (f[5][i] - f[1][i])) / 0.15f;
    }
  } else {
    GetConvolution(m0, FastTau, m1);
    GetConvolution(m0, SlowTau, m2);
  }
  const float* basis[3] = {m0, m1, m2};
  Fit(3, basis, kOnes, c);
  // Keeps the divisions below away from zero and negative values; the negated comparison also
  // catches NaN.
  if (!(c[0] >= 0.001f)) c[0] = 0.001f;
  float a2 = c[1] / c[0], a3 = c[2] / c[0];
  LimitSlowAmplitudes(FastTau, SlowTau, a2, a3);
  Amplitudes[2] = a2;
  Amplitudes[3] = a3;
  // The limited amplitudes go back into the coefficients, so the predicted error is that of
  // settings the DACs can reach.
  c[1] = a2 * c[0];
  c[2] = a3 * c[0];
  c[3] = 0;
}

// Besides returning the error it leaves the fitted curve in FitArray, which the scan saves and
// plots. References holding NaN give a NaN error.
float RMSResiduals(const float* c) {
  double sum = 0;
  for (int32_t i = 0; i < CNumPoints; ++i) {
    const float* m = FitFunction[0];
    FitArray[i] = c[0] * m[i] + c[1] * FitFunction[1][i] + c[2] * FitFunction[2][i] + c[3] * m[i];
    const double d = 0.5 * (1 - FitArray[i]);
    sum += d * d;
  }
  return static_cast<float>(CNumPoints > 0 ? std::sqrt(sum / CNumPoints) : 0.0);
}

// In convolution mode this only calculates, using F0 and F1 as measured before. In direct mode it
// measures all six references at the present time constants, each after a 0.2 s wait, so one cell
// takes at least 1.2 s.
float Scan3Params() {
  if (Q9TestGraphics::DoAbort()) return 1.0f;
  ShowStop();
  Amplitudes[0] = Amplitudes[1] = 1;
  Amplitudes[2] = Amplitudes[3] = 0;
  if (DirectMeasurement) {
    GetReference(0, true, kParams);
    GetReference(1, false, kParams);
    Amplitudes[2] = 0.15f;
    GetReference(2, true, kParams);
    GetReference(3, false, kParams);
    Amplitudes[2] = 0;
    Amplitudes[3] = 0.15f;
    GetReference(4, true, kParams);
    GetReference(5, false, kParams);
    Amplitudes[3] = 0;
  }
  // coarse search of the amplitude factor
  float best = 1000000, bestX = 0.6f;
  float bestC[4] = {};
  // Tries 26 factors in steps of 4 %, from 0.6 to just under 1.6. The best coefficients and curve
  // are copied, because each trial overwrites the shared arrays. A NaN error is never smaller than
  // best and so never wins.
  for (float x = 0.6f; x < 1.6f; x *= 1.04f) {
    float c[4];
    TestAFactor(x, c);
    const float r = RMSResiduals(c);
    if (r < best) {
      best = r;
      bestX = x;
      std::copy(c, c + 4, bestC);
      std::copy(FitArray, FitArray + kMaxPoints, BestFit);
    }
  }
  // refinement
  Simplex::Stepsize = 0.1f;
  Simplex::Init(1);
  float p[1] = {bestX};
  Simplex::Next(p, best);
  float last = p[0];
  for (int32_t k = 0; k < 16; ++k) {
    last = p[0];
    float c[4];
    TestAFactor(last, c);
    Simplex::Next(p, RMSResiduals(c));
  }
  float c[4];
  TestAFactor(last, c);
  const float result = RMSResiduals(c);
  // the amplitudes of the coarse search's best point
  const float c0 = bestC[0];
  // The model is c0 (A0 F0 + A1 F1) + c1 M1 + c2 M2. Taking c0 out gives the main pair multiplied
  // by c0 and the fast and slow amplitudes divided by it.
  Amplitudes[0] = c0 * DefaultAmplitudes[0];
  Amplitudes[1] = c0 * bestX * DefaultAmplitudes[1];
  Amplitudes[2] = bestC[1] / c0;
  Amplitudes[3] = bestC[2] / c0;
  std::copy(BestFit, BestFit + kMaxPoints, FitArray);
  return result;
}

void ScanTheRegion(int32_t i1, int32_t i2, int32_t j1, int32_t j2, int32_t iMax, int32_t jMax, double x) {
  i1 = LimitIndex(i1, iMax);
  i2 = LimitIndex(i2, iMax);
  j1 = LimitIndex(j1, jMax);
  j2 = LimitIndex(j2, jMax);
  TestIO::WriteString(" fast, us:");
  for (int32_t i = i1; i <= i2; ++i) {
    SetTauValues(i, 0, x);
    TestIO::WriteInt(static_cast<int32_t>(std::lround(1e6 * FastTau)), 4);
  }
  TestIO::WriteLn();
  TestIO::WriteString(" slow:");
  TestIO::WriteLn();
  for (int32_t j = j1; j <= j2; ++j) {
    SetTauValues(0, j, x);
    TestIO::WriteInt(static_cast<int32_t>(std::lround(1e6 * SlowTau)), 6);
    TestIO::WriteString(":    ");
    for (int32_t i = i1; i <= i2; ++i) {
      SetTauValues(i, j, x);
      float& cell = ErrorMatrix[i][j];
      // Evaluated cells are reused, so overlapping regions cost only their new cells. Cells whose
      // fast time constant is not below the slow one stay 0 and are skipped by the neighbour test
      // in BestIsInside as well.
      if (cell == 0 && FastTau < SlowTau) {
        cell = Scan3Params();
        // 0 marks a cell not yet evaluated: a prediction with no residual
        // left is kept as the smallest positive error, so the cell counts as
        // evaluated (and as the best) instead of being predicted again on
        // every repeat of the direct scan
        if (cell == 0) cell = std::numeric_limits<float>::min();
        Q9TestGraphics::PlotRealData(-0.5, 1.5, CNumPoints, FitArray);
      }
      // Printed in units of 0.01 %: an error of 0.0123 appears as 123. Errors from 0.1 upwards,
      // and NaN, appear as ###.
      if (cell < 0.1f) TestIO::WriteInt(static_cast<int32_t>(std::lround(10000 * cell)), 3);
      else TestIO::WriteString("###");
      TestIO::Write(' ');
      ShowStop();
      if (Q9TestGraphics::Abort(false)) {
        Aborted();
        return;
      }
      if (Q9TestGraphics::DoStop()) {
        Stopped();
        return;
      }
    }
    TestIO::WriteLn();
  }
  TestIO::WriteLn();
}

bool BestIsInside(int32_t& i, int32_t& j, int32_t iMax, int32_t jMax, double x, bool& found) {
  iMax = std::clamp(iMax, 0, kMatrix - 1);
  jMax = std::clamp(jMax, 0, kMatrix - 1);
  float best = 0;
  found = false;
  for (int32_t a = 0; a <= iMax; ++a)
    for (int32_t b = 0; b <= jMax; ++b) {
      const float v = ErrorMatrix[a][b];
      // Skips cells at 0, which were not evaluated, and NaN cells, whose comparison is false. Of
      // equal errors the first one found stays.
      if (v > 0 && (!found || v < best)) {
        best = v;
        i = a;
        j = b;
        found = true;
      }
    }
  if (!found) {
    i = j = 0;
    SetTauValues(0, 0, x);
    return true;
  }
  bool inside = true;
  for (int32_t a = std::max(0, i - 1); a <= std::min(iMax, i + 1); ++a)
    for (int32_t b = std::max(0, j - 1); b <= std::min(jMax, j + 1); ++b) {
      SetTauValues(a, b, x);
      if (FastTau < SlowTau && ErrorMatrix[a][b] == 0) inside = false;
    }
  // The neighbour loop has changed both time constants. Setting them back to the best cell
  // matters, because AssignPredictedAmplitudes works with whatever is left here.
  SetTauValues(i, j, x);
  return inside;
}

// A coarse scan by calculation finds the area, then measured scans on a finer grid follow the
// minimum until all its valid neighbours are evaluated. On an abort it returns true without a
// finished result, so the caller must check for the abort first.
bool LeastSquaresScan() {
  gScanFailed = false;
  if (Q9TestGraphics::DoAbort()) return true;
  ShowStop();
  bool found = false;
  int32_t i = 0, j = 0;
  // convolution scan on the coarse grid
  DirectMeasurement = false;
  FastTau = 10e-6;
  SlowTau = 120e-6;
  SetDefaultAmplitudes();
  TestIO::WriteString("Convolution scan");
  TestIO::WriteLn();
  ClearTheMatrix();
  ScanTheRegion(0, 9, 0, 9, 9, 9, 1.5625);
  if (Q9TestGraphics::DoAbort()) return true;
  // the answer is whether every neighbour was evaluated; only found matters here
  (void)BestIsInside(i, j, 9, 9, 1.5625, found);
  if (!found) {
    gScanFailed = true;
    return false;
  }
  // direct scans on the fine grid
  ClearTheMatrix();
  DirectMeasurement = true;
  TestIO::WriteString("First direct scan");
  TestIO::WriteLn();
  // Since 1.5625 = 1.25 x 1.25, coarse index i is fine index 2i. A coarse best of (3, 4) leads to
  // fast indices 4 to 7 and slow indices 6 to 9, around the same point (6, 8).
  ScanTheRegion(2 * i - 2, 2 * i + 1, 2 * j - 2, 2 * j + 1, 18, 19, 1.25);
  if (Q9TestGraphics::DoAbort()) return true;
  // Each repeat evaluates at least one cell of the grid that was not
  // evaluated before, so the grid's cell count bounds the repeats; were it
  // ever reached, the scan ends like a stop, with the best cell so far.
  for (int32_t repeat = 0; repeat < kMatrix * kMatrix && !Q9TestGraphics::DoAbort() && !Q9TestGraphics::DoStop() &&
                           !BestIsInside(i, j, 18, 19, 1.25, found);
       ++repeat) {
    TestIO::WriteString("repeat direct scan");
    TestIO::WriteLn();
    ScanTheRegion(i - 1, i + 1, j - 1, j + 1, 18, 19, 1.25);
  }
  // the answer is whether every neighbour was evaluated; only found matters here
  (void)BestIsInside(i, j, 18, 19, 1.25, found);
  gScanFailed = !found;
  return found;
}

void AssignPredictedAmplitudes(Q9Protocol::Q9HFCalRange& entry) {
  ShowResponse = false;
  // Measures and fits once more at the best cell, because the amplitudes left by the scan belong
  // to the last cell evaluated, which need not be the best.
  const float rms = Scan3Params();
  entry.TheoreticalRms = rms;
  TestIO::WriteString("Scan3Params: amplitudes");
  TestIO::WriteLn();
  for (int32_t k = 0; k < 4; ++k) {
    TestIO::WriteInt(k, 2);
    TestIO::WriteReal(Amplitudes[k], 10, 2);
    TestIO::WriteLn();
  }
  TestIO::WriteString("theoretical rms error : ");
  TestIO::WriteReal(rms, 12, 2);
  TestIO::WriteLn();
  AssignParams(Amplitudes, FastTau, SlowTau, Params);
  int32_t clipped = 0;
  SendParams(kParams, Params, MaxParams, clipped);
  ShowResponse = true;
  KdrlBoards::Wait(kWaitReference);
  GetCompressedResponse(Sample, FitArray);
}

// Works from the values stored in the record, so these must be sent before the call. The predicted
// values or the earlier calibration therefore form the first point of the simplex.
bool SimplexOptimization(int32_t n, int32_t limit, Q9Protocol::Q9HFCalRange& entry) {
  if (Q9TestGraphics::DoAbort()) return false;
  if (!(entry.MaxDev > 0)) entry.MaxDev = DefaultMaxDev(gRange);
  n = std::clamp(n, 1, kParams);
  ShowResponse = true;
  Simplex::Stepsize = 0.2f;
  Simplex::Init(n);
  ShowStop();
  TestIO::WriteLn();
  TestIO::WriteString(" n   max dev   gain  main tau    amp1    tau1      amp2    tau2");
  // the best point measured, for a stop before the starting simplex is built
  float bestParams[kParams] = {};
  double bestPeak = 0;
  int32_t evaluations = 0;
  for (int32_t k = 0;; ++k) {
    // Reads the point back from the record, so the simplex links the measured peak to the whole
    // DAC steps in use and not to the fractions it proposed.
    LoadParamsFromScale();
    double peak = 0;
    SquaredDeviation(Sample, peak);
    if (evaluations++ == 0 || peak < bestPeak) {
      bestPeak = peak;
      std::copy(Params, Params + kParams, bestParams);
    }
    TestIO::WriteLn();
    TestIO::WriteInt(k, 3);
    TestIO::WriteRealFixed(100 * peak, 6, 1);
    TestIO::WriteString("%   ");
    double values[6];
    DecodeTaus(values);
    WriteTaus(values);
    // Takes the measured point with its peak and replaces Params with the next point to try.
    Simplex::Next(Params, peak);
    int32_t clipped = 0;
    SendParams(n, Params, MaxParams, clipped);
    ShowStop();
    if (Q9TestGraphics::Abort(false)) {
      Aborted();
      return false;
    }
    if (Q9TestGraphics::DoStop()) {
      Stopped();
      break;
    }
    if (k >= limit) break;
  }
  // A starting simplex in n dimensions needs n + 1 measured points, seven for all six parameters.
  // In either case Params holds an unmeasured proposal here, so it must be replaced before the
  // final send.
  if (evaluations > n) Simplex::Centroid(Params);
  else std::copy(bestParams, bestParams + kParams, Params);
  int32_t clipped = 0;
  SendParams(n, Params, MaxParams, clipped);
  LoadParamsFromScale();
  DecodeTaus(entry.HFValues);
  KdrlBoards::Wait(kWaitReference);
  double peak = 0;
  const double meanSquare = SquaredDeviation(Sample, peak);
  entry.PeakDev = peak;
  entry.RmsDev = std::sqrt(meanSquare);
  WriteResult(entry);
  TestIO::WriteLn();
  // NaN fails this comparison, so a failed final acquisition is reported as a failure.
  if (entry.PeakDev <= entry.MaxDev) return true;
  char text[128] = "PeakDev (";
  AppendEngineering(text, entry.PeakDev);
  Strings::Concat(text, ") > MaxDev (");
  AppendEngineering(text, entry.MaxDev);
  Strings::Concat(text, ")");
  Strings::Assign(TestIO::ErrorText, Strings::CStr::Z(text));
  return false;
}

// ---- reports

void WriteTaus(const double* v) {
  for (int32_t k = 0; k < 3; ++k) {
    TestIO::WriteRealFixed(v[2 * k], 6, 2);
    TestIO::WriteRealFixed(1000 * v[2 * k + 1], 7, 3);
    TestIO::WriteString(" ms  ");
  }
}

void WriteResult(const Q9Protocol::Q9HFCalRange& entry) {
  TestIO::WriteLn();
  TestIO::WriteString("  Theoretical rms error    :");
  TestIO::WriteReal(entry.TheoreticalRms, 10, 3);
  TestIO::WriteLn();
  TestIO::WriteString("  Peak deviation (<=");
  TestIO::WriteRealFixed(entry.MaxDev, 6, 3);
  TestIO::WriteString("):");
  TestIO::WriteReal(entry.PeakDev, 10, 3);
  if (entry.PeakDev > entry.MaxDev) TestIO::WriteString("  FAILED!");
  TestIO::WriteLn();
  TestIO::WriteString("  Rms deviation            :");
  TestIO::WriteReal(entry.RmsDev, 10, 3);
  TestIO::WriteLn();
  TestIO::WriteString("  Final values: ");
  TestIO::WriteLn();
  TestIO::WriteString("  ");
  WriteTaus(entry.HFValues);
}

void WriteResults(const Q9Protocol::Q9HFCalResults& results) {
  if (!(results.range[1].PeakDev > 0)) return;
  TestIO::WriteLn();
  TestIO::WriteString("Final results:");
  TestIO::WriteLn();
  TestIO::WriteLn();
  TestIO::WriteString("MEDIUM range:");
  WriteResult(results.range[1]);
  TestIO::WriteLn();
  if (results.range[2].PeakDev > 0) {
    TestIO::WriteString("HIGH range:");
    WriteResult(results.range[2]);
    TestIO::WriteLn();
  }
}

// Drops the pointers without deleting the heap, so it belongs before the first Initialize;
// ModuleInit runs it only once.
void InitModule() {
  gHeap = nullptr;
  gStimArray = gInArray = nullptr;
  DefNumCycles = 8;
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the other modules are initialised, so a call that comes back here during that time
  // returns at once.
  gInitialized = true;
  ADMeasure::ModuleInit();
  TestIO::ModuleInit();
  Q9TestGraphics::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Set::ModuleInit();
  Q9AD::ModuleInit();
  KdrlBoards::ModuleInit();
  LeastSquares::ModuleInit();
  Simplex::ModuleInit();
  Buffer::ModuleInit();
  Decode::ModuleInit();
  Protocol::ModuleInit();
  InitModule();
}

}  // namespace Q9CalHF
