/*
 * Runs the amplifier's automatic adjustments: C-fast, C-slow, pipette offset, leak and Rs
 * compensation, plus monitor and noise readings. A procedure typically saves the panel settings,
 * switches to a measuring configuration, plays a square wave or reads a current, computes a
 * correction, writes it through Q9Panel and then restores the settings. The sample and sum buffers
 * are shared by the procedures, so a result must be used before the next acquisition.
 * Q9Error::Error carries failure between the layers: it must be 0 when a measurement starts, and
 * callers test it afterwards. C-slow tracking alone may leave its configuration standing between
 * calls, and ResetTempState undoes it.
 */
#include "amplifier/q9core/Q9Auto.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9CSlowFit.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "numerics/LinSearch.h"
#include "amplifier/q9core/ADMeasure.h"
#include "ui/windows/Mouse.h"

namespace Q9Auto {

// When false, TimedOut never fires and the procedures end only through their pass limits,
// convergence or an error.
bool CheckTimeout = true;
Q9Types::Q9CFastTable CFastTable{};
// Holds the outgoing wave in AutoSample and C-slow tracking, but receives samples in the offset
// search and in GLeak. StimArray has the opposite role: it is the usual response buffer, and GLeak
// builds its stimulus there.
int16_t DataArray[kDataArray];
int16_t StimArray[kDataArray];
// Sums over the cycles: entry i belongs to the first half-cycle and entry i + n to the second,
// where n is the number of points in a half-cycle.
int32_t SumArray[kSumArray];
int16_t AvgArray[kSumArray];

namespace {
// The time-outs run on the boards' time (a simulated rig's clock in a
// simulated start).
double Clock() { return KdrlBoards::Now(); }

// Procedures keep this reference across panel calls and rely on it being live: a field read after
// a setter is the value the record holds by then, not the value requested.
Q9Types::Q9StateRecord& St() { return Q9Types::State; }
Q9Types::Q9BoardState& Bs() { return Q9Base::BoardState; }

// Capacitance tracking plays the square wave left in DataArray again. The
// buffer is shared by all boards and by the other procedures, so it counts as
// a board's C-slow stimulus only until anything else writes it: the board
// whose automatic C-slow built it, -1 once something else has.
int32_t CSlowStimulusBoard = -1;

// The short monitor readings have a buffer of their own: the timed range
// switch takes one in the middle of capacitance tracking.
constexpr int32_t kSampleArray = 402;
int16_t SampleArray[kSampleArray];

// The watch cursor while a procedure runs; the shape at entry comes back.
class WatchCursor {
 public:
  // Guards may nest, as when AutoSample runs inside CFastComputed: the inner one saves the watch
  // shape and puts that back, and the outermost one returns the user's cursor.
  WatchCursor() : saved_(Mouse::GetCursorShape()) { Mouse::SetWaitOrWatchCursor(); }
  ~WatchCursor() { Mouse::SetCursorShape(saved_); }
  WatchCursor(const WatchCursor&) = delete;
  WatchCursor& operator=(const WatchCursor&) = delete;

 private:
  int32_t saved_;
};

// TRUE (with error 18 stored) once the clock has passed the deadline.
bool TimedOut(double deadline) {
  // The deadline itself still counts as in time; only a later clock reading stores the error.
  if (!CheckTimeout || Clock() <= deadline) return false;
  Q9Error::Error = kTimeout;
  return true;
}

// The start of a procedure: a pending tracking configuration undone, the
// error cleared; answers the deadline of the time-out.
// A time-out that is not a positive number (a configuration written by hand)
// would end a procedure before its first step or never: the default instead.
double Deadline(double timeout) { return Clock() + (std::isfinite(timeout) && timeout > 0 ? timeout : 8.0); }

// The C-slow stimulus: without a positive amplitude there is nothing to
// measure, and without cycles nothing to average; the defaults instead.
double StimAmplitude(double volts) { return std::isfinite(volts) && volts > 0 ? volts : 0.005; }
int32_t StimCycles(int32_t cycles) { return cycles != 0 ? cycles : 10; }

// The restore comes before the error is cleared and the deadline taken, so it uses up none of the
// allowed time. It must also come before a PanelKeep is built, or the tracking settings would be
// kept as if they were the user's.
double Begin(double timeout) {
  ResetTempState();
  Q9Error::Error = 0;
  return Deadline(timeout);
}

// The first cause wins: a time-out already stored is not replaced by the later "no convergence" of
// the procedure around it.
void SetErrorIfNone(uint8_t code) {
  if (Q9Error::Error == 0) Q9Error::Error = code;
}

// Reciprocal of the volts of one ADC unit; 1 stands in for a zero so that callers can divide by
// the result.
double UnitsPerVolt(int32_t adc) {
  double v = Vrl::AdcRealUnitsToVolts(adc, 1.0);
  return v != 0 ? 1 / v : 1;
}

int32_t RoundToInt(double x) { return LongMath::ToInt32Sat(std::round(x)); }

// Averages the cycles of the response buffer and differences the sums
// (first half-cycle minus second) for i = 0 .. n-1.
void AverageAndDifference(int32_t n, int32_t cycles) {
  // The sums must cover 2 * n entries. The differences are written over the first n, while entries
  // n to 2n - 1 keep the plain second half-cycle, so calling the loop twice on the same sums would
  // subtract it twice.
  ADMeasure::AverageCycles(n, cycles, StimArray, kDataArray - 1, SumArray, kSumArray - 1, AvgArray, kSumArray - 1);
  for (int32_t i = 0; i < n; ++i) SumArray[i] -= SumArray[i + n];
}

// The panel settings that the C-fast methods and the offset, leak and Rs
// procedures change and put back.
struct PanelKeep {
  // There is no destructor that restores: each procedure writes back the fields it changed, and
  // the C-fast values only after an error.
  uint8_t filter1, gain, mux;
  double filter2;
  bool stimFilter, rsOn;
  double rsFraction, cfast1, cfast2;
  PanelKeep() {
    const Q9Types::Q9StateRecord& s = St();
    filter1 = s.Filter1;
    gain = s.Gain;
    mux = s.MuxChannel;
    filter2 = s.Filter2Frequency;
    stimFilter = s.StimFilter;
    rsOn = s.RsOn;
    rsFraction = s.RsFraction;
    cfast1 = s.CFast1;
    cfast2 = s.CFast2;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared services

void InitModule() {
  CheckTimeout = true;
  InitTempState();
  // With an all-zero table CFastTableUsable is false, so CFast takes the computed method until a
  // table has been filled in.
  CFastTable = Q9Types::Q9CFastTable{};
}

// The copy at the end gives the saved fields defined contents although TempStateSaved is false, so
// a later restore could not write leftovers to the panel.
void InitTempState() {
  Q9Types::Q9BoardState& b = Bs();
  b.TempStateSaved = false;
  b.CSlowPoints = 50;
  b.CSlowVHold = 0;
  b.SearchStep = 0.001;
  b.SearchTime = 0;
  CopyTempState();
}

// Copying does not raise TempStateSaved; CSlow does that only when a tracking call leaves its
// configuration standing.
void CopyTempState() {
  const Q9Types::Q9StateRecord& s = St();
  Q9Types::Q9BoardState& b = Bs();
  b.SavedMux = s.MuxChannel;
  b.SavedFilter1 = s.Filter1;
  b.SavedFilter2Frequency = s.Filter2Frequency;
  b.SavedGain = s.Gain;
  b.SavedRsOn = s.RsOn;
  b.SavedRsFraction = s.RsFraction;
  b.SavedStimFilter = s.StimFilter;
  b.SavedStimScale = s.StimScale;
  b.SavedCSlow = s.CSlow;
  b.SavedGSeries = s.GSeries;
  b.SavedCSlowRange = s.CSlowRange;
}

void ResetTempState() {
  if (Bs().TempStateSaved) DoResetTempState();
}

// The saved C-slow, G-series and C-slow range are deliberately not written here, since they are
// what tracking has been updating; RestoreCSlowValues puts those back after a failure.
void DoResetTempState() {
  Q9Types::Q9BoardState& b = Bs();
  Q9Panel::SetMux(b.SavedMux);
  Q9Panel::SetFilter1(b.SavedFilter1);
  Q9Panel::SetF2Frequency(b.SavedFilter2Frequency);
  Q9Panel::SetGain(b.SavedGain);
  Q9Panel::SetRsOn(b.SavedRsOn);
  Q9Panel::SetRsFraction(b.SavedRsFraction);
  Q9Panel::SetStimFilter(b.SavedStimFilter);
  // The compensation is set again only after the switch and the fraction are both back, because it
  // is taken from the restored record.
  if (St().RsOn) Q9Panel::SetRsComp(St().RsFraction);
  b.TempStateSaved = false;
}

double Sample(int32_t adc, int32_t n, bool mux) {
  // Ten samples at the start and two at the end are dropped from the mean. A request for 100 reads
  // 112 and averages 100; a request for 500 is cut to 400 samples and averages 388, which keeps
  // the read inside SampleArray.
  int32_t count = std::clamp(n + 12, 16, 400);
  double interval = 1e-4;
  // a failed read (reported by the interface) measures nothing
  if (!Q9AD::Sample(adc, interval, SampleArray, kSampleArray - 1, count, mux ? 1 : 0))
    return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (int32_t i = 10; i < count - 2; ++i) sum += SampleArray[i];
  double mean = sum / (count - 12);
  // The multiplexer offset is in ADC units, so it has to be added before the conversion to volts.
  if (mux) mean += Q9Panel::GetMuxAdcOffset();
  return Vrl::AdcRealUnitsToVolts(adc, mean);
}

// Volts at the ADC divided by the current gain give amperes. A gain of 0 answers 0 without
// reading, and a failed read passes through as NaN.
double ReadImon(int32_t count) {
  double gain = St().CurrentGain;
  return gain != 0 ? Sample(St().ImonAdc, count, false) / gain : 0;
}

double ReadVmon(int32_t count) {
  Q9Types::Q9StateRecord& s = St();
  // With a monitor input of its own the potential is read directly, and the multiplexer stays
  // where it is.
  if (Q9Base::IsQor9N || s.HasInternalVmon) return Sample(s.VmonAdc, count, false) * s.VmonFactor - s.VmonOffset;
  int32_t mux = s.MuxChannel;
  // Otherwise the stimulus is read back through multiplexer channel 10 and its scaling is undone,
  // sign included. The user's channel is switched back before returning, also when the read gave
  // NaN.
  if (mux != 10) Q9Panel::SetMux(10);
  double v = Sample(s.MuxAdc, count, true);
  if (mux != 10) Q9Panel::SetMux(mux);
  return s.StimDacScale != 0 ? v / -s.StimDacScale : 0;
}

bool SetModeGently(int32_t mode) {
  ResetTempState();
  Q9Types::Q9StateRecord& s = St();
  // The target is range 0 only when the amplifier is already there and has the high current-clamp
  // ranges; otherwise it is range 1. Going up, the gain is lowered before the range changes;
  // coming down, it is raised after.
  if (mode == Q9Types::kCurrentClamp) {
    int32_t target = s.Range == 0 && s.HasHighCCRanges ? 0 : 1;
    if (s.Range < target) {
      Q9Panel::SetGain(0);
      Q9Panel::SetRange(target);
    } else if (s.Range > target) {
      Q9Panel::SetRange(target);
      Q9Panel::SetGain(5);
    }
    // a failed read (NaN) keeps the holding values as they were
    const double i = ReadImon(500);
    if (!std::isnan(i)) s.CCIHold = i;
  } else {
    // The reading is taken before SetMode, so the new holding value reproduces what the cell has
    // in the old mode. Values outside -0.2 to 0.1 V become 0, and the rest is rounded to 2 mV
    // steps: 0.0613 V gives 0.062 V. NaN fails both comparisons and is caught by the test below.
    double v = ReadVmon(500);
    if (v < -0.2 || v > 0.1) v = 0;
    if (!std::isnan(v)) s.VHold = 0.002 * std::round(v / 0.002);
  }
  Q9Panel::SetMode(mode);
  return true;
}

// Seconds by which the response lags the stimulus, chosen by the present Filter1; ask again after
// changing that filter.
double CSlowFilterDelay() { return St().Filter1 == 1 ? 3.2e-5 : 5.9e-5; }

// Keeps a sweep, including the two extra cycles of PointsFromCycles, within 4800 points. For n =
// 50 the limit is 46 cycles, and 2 * 50 * 48 is exactly 4800.
int32_t MaxCycles(int32_t n, int32_t cycles) {
  if (n <= 0) return cycles;
  int32_t limit = 4800 / (2 * n) - 2;
  // compared as unsigned numbers: a negative request gives the limit
  return static_cast<uint32_t>(cycles) < static_cast<uint32_t>(limit) ? cycles : limit;
}

int32_t PointsFromCycles(int32_t n, int32_t cycles) { return 2 * n * (cycles + 2); }

// Plays a square wave and halves its amplitude until the response stays below 8 V. On return
// amplitude is the one really used, and callers must scale with it. FALSE with Error still 0 means
// that even the smallest step clipped; FALSE with Error set means a time-out or a failed
// acquisition.
bool AutoSample(double& amplitude, int16_t* response, int32_t n, int32_t cycles, double interval, double deadline,
                bool testDacAllowed) {
  WatchCursor cursor;
  Q9Types::Q9StateRecord& s = St();
  CSlowStimulusBoard = -1;  // automatic C-slow claims the wave after its own calls
  int32_t points = std::min(PointsFromCycles(n, cycles), kDataArray - 2);
  // The length of one sweep is taken off the deadline, so no sweep starts that would end after it.
  // With 1200 points at 100 us the last start is 0.12 s earlier.
  deadline -= interval * points;
  bool useTestDac = testDacAllowed && s.StimPathBit && s.ExtStimPath == 1;
  int32_t dac = useTestDac ? s.TestDac : s.StimDac;
  // The amplitude is given in volts at the pipette, and StimDacScale turns it into volts at the
  // DAC; the division at the end turns it back.
  double dacAmplitude = amplitude * s.StimDacScale;
  double holdVolts = s.VHold * s.StimDacScale;
  bool unclipped = false;
  while (Q9Error::Error == 0) {
    if (TimedOut(deadline)) return false;
    double used = dacAmplitude;
    int32_t units = Vrl::VoltsToDacUnits(dac, used);
    ADMeasure::MakeSquareWave(units, n, cycles, DataArray, points);
    // The stimulus DAC also carries the holding potential, so the wave must ride on it or the cell
    // would jump to 0 V during the sweep. The test DAC is a separate path and takes the bare wave.
    if (!useTestDac) {
      double hv = holdVolts;
      int32_t hold = Vrl::VoltsToDacUnits(dac, hv);
      for (int32_t i = 0; i < points; ++i) DataArray[i] = static_cast<int16_t>(DataArray[i] + hold);
    }
    double dt = interval;
    if (!Q9AD::StimAndSample(dac, s.MuxAdc, dt, DataArray, kDataArray - 1, response, kDataArray - 1, points,
                             useTestDac, 1)) {
      // the interface reported the failed acquisition: no response to judge
      SetErrorIfNone(kNoConvergence);
      return false;
    }
    // One and a half cycles are enough to judge clipping, since later cycles repeat them.
    unclipped = FindMax(s.MuxAdc, response, std::min(3 * n, points)) < 8.0;
    dacAmplitude = used / 2;
    double half = dacAmplitude;
    int32_t halfUnits = Vrl::VoltsToDacUnits(dac, half);
    // Halving stops once the next step would be under 4 DAC units, which also guarantees that the
    // loop ends without a time-out. From 0.01 V the tries are 0.01, 0.005, 0.0025 and so on.
    if (unclipped || std::abs(halfUnits) < 4) {
      amplitude = s.StimDacScale != 0 ? used / s.StimDacScale : 0;
      return unclipped;
    }
  }
  return false;
}

double FindMax(int32_t adc, const int16_t* samples, int32_t count) {
  if (samples == nullptr || count <= 0) return 0;
  // The samples are widened before abs, because -32768 has no positive counterpart in 16 bits.
  int32_t best = std::abs(static_cast<int32_t>(samples[0]));
  for (int32_t i = 1; i < count; ++i) best = std::max(best, std::abs(static_cast<int32_t>(samples[i])));
  return Vrl::AdcUnitsToVolts(adc, best);
}

// Integrates one window minus the window right after it, so a constant level cancels and the
// decaying part remains: sums 10, 8, 2, 2 with n = 2 give 8 + 6 = 14. Dividing by the amplitude
// makes a capacitance, still multiplied by cycles and current gain, which the callers divide out.
double DoDelta(int32_t adc, double amplitude, const int32_t* sums, double interval, int32_t first, int32_t n) {
  double sum = 0;
  for (int32_t i = first; i < first + n; ++i)
    if (i >= 0 && i + n < kSumArray) sum += static_cast<double>(sums[i]) - sums[i + n];
  return amplitude != 0 ? Vrl::AdcRealUnitsToVolts(adc, sum) * interval / (4 * amplitude) : 0;
}

// The plain integral, with the same scaling as DoDelta but no second window subtracted, so a
// steady current stays in the result.
double IntFromTo(int32_t adc, double amplitude, const int32_t* sums, double interval, int32_t first, int32_t n) {
  double sum = 0;
  for (int32_t i = first; i < first + n; ++i)
    if (i >= 0 && i < kSumArray) sum += sums[i];
  return amplitude != 0 ? Vrl::AdcRealUnitsToVolts(adc, sum) * interval / (4 * amplitude) : 0;
}

void MeasureVariance(int32_t adc, double interval, double& shortTerm, double& block, int32_t muxSource) {
  ResetTempState();
  Q9Panel::SetQMuxAdc(muxSource);
  ADMeasure::Variance(adc, interval, shortTerm, block);
}

namespace {
// The square root is taken in ADC units and then converted to volts and amperes, giving an rms
// current; block selects the second of the two variances.
double NoiseOf(bool block) {
  double shortTerm = 0, blockVariance = 0;
  MeasureVariance(St().ImonAdc, 1e-4, shortTerm, blockVariance, 0);
  double gain = St().CurrentGain;
  double v = Vrl::AdcRealUnitsToVolts(St().ImonAdc, std::sqrt(block ? blockVariance : shortTerm));
  return gain != 0 ? v / gain : 0;
}
}  // namespace

double MeasureNoise() { return NoiseOf(false); }
double Measure50HzNoise() { return NoiseOf(true); }

// ---------------------------------------------------------------------------
// C-fast

double DeltaIntegral(double amplitude, double interval, double deadline, int32_t cycles, int32_t first,
                     int32_t window) {
  // The half-cycle must hold both windows of DoDelta. With first = 1 and window = 7 it has 15
  // points, read as 1 to 7 and 8 to 14.
  int32_t h = first + 2 * window;
  // a timeout or failure sets the amplifier's error, tested next
  (void)AutoSample(amplitude, StimArray, h, cycles, interval, deadline, false);
  if (Q9Error::Error != 0) return 0;
  AverageAndDifference(h, cycles);
  return DoDelta(St().MuxAdc, amplitude, SumArray, interval, first, window) / cycles;
}

// First drives the remaining charge to zero through C-fast 2, then tries the 16 time constants of
// the scale table and keeps the one with the smallest remainder. Missing the unit within six
// passes is not a failure; an error is.
bool DoCFastOnce(double unit, double interval, double deadline, int32_t w1, int32_t w2) {
  Q9Types::Q9StateRecord& s = St();
  for (int32_t pass = 0; pass < 6; ++pass) {
    Mouse::SetWaitOrWatchCursor();
    double d = DeltaIntegral(0.01, interval, deadline, 10, 1, w1) / s.CurrentGain;
    if (Q9Error::Error != 0) return false;
    double c2 = s.CFast2 + d;
    // C-fast 2 cannot go negative, so the shortfall is taken from C-fast 1: a result of -0.2 pF
    // lowers C-fast 1 by 0.2 pF and leaves C-fast 2 at 0.
    if (c2 < 0) {
      Q9Panel::SetCFast1(s.CFast1 + c2);
      c2 = 0;
    }
    Q9Panel::SetCFast2(c2);
    if (std::fabs(d) < unit) break;
  }
  double best = 1e20, bestTau = s.CFastTau;
  bool found = false;
  for (int32_t i = 0; i < 16; ++i) {
    Q9Panel::SetCFastTau(Q9Scale::Scale.CFastTaus[i]);
    double r = std::fabs(DeltaIntegral(0.01, interval, deadline, 10, 1, w2));
    if (Q9Error::Error != 0) return false;
    if (r < best) {
      best = r;
      // The value is read back from the record, so it is the time constant the panel stored rather
      // than the table entry.
      bestTau = s.CFastTau;
      found = true;
    }
  }
  Q9Panel::SetCFastTau(bestTau);
  return found;
}

bool CFastComputed() {
  WatchCursor cursor;
  const double deadline = Begin(Q9Base::TimeoutCFast);
  Q9Types::Q9StateRecord& s = St();
  PanelKeep keep;
  static const int32_t kGains[2][3] = {{5, 3, 0}, {4, 1, 0}};
  static const double kUnits[2][3] = {{1e-13, 2e-14, 1e-14}, {1e-12, 2e-13, 1e-13}};
  // The gain and unit tables have three ranges; a higher range is refused before the panel is
  // touched, with no error or status set.
  if (s.Range > 2) return false;
  int32_t high = s.CFastHigh ? 1 : 0;
  int32_t w1 = high ? 9 : 7, w2 = high ? 3 : 2;
  Q9Panel::SetGain(kGains[high][s.Range]);
  Q9Panel::SetFilter1(1);
  Q9Panel::SetMux(14);
  Q9Panel::SetStimFilter(false);
  Q9Panel::SetRsOn(false);
  double unit = kUnits[high][s.Range];
  bool ok = DoCFastOnce(unit, 5e-6, deadline, w1, w2);
  // The second round repeats the charge balance with the time constant found by the first, because
  // the two influence each other.
  if (Q9Error::Error == 0) ok = DoCFastOnce(unit, 5e-6, deadline, w1, w2);
  // After an error the amplitudes may be halfway through a correction, so the values from the
  // start come back.
  if (Q9Error::Error != 0) {
    Q9Panel::SetCFast1(keep.cfast1);
    Q9Panel::SetCFast2(keep.cfast2);
  }
  Q9Panel::SetFilter1(keep.filter1);
  Q9Panel::SetF2Frequency(keep.filter2);
  Q9Panel::SetGain(keep.gain);
  Q9Panel::SetMux(keep.mux);
  Q9Panel::SetStimFilter(keep.stimFilter);
  Q9Panel::SetRsOn(keep.rsOn);
  ok = ok && Q9Error::Error == 0;
  if (ok) {
    s.CFastStatus = 1;
  } else {
    s.CFastStatus = 2;
    if (Q9Error::Error != kTimeout) Q9Error::Error = kNoConvergence;
  }
  return ok;
}

double DotProduct(const float* a, const float* b) {
  double sum = 0;
  for (int32_t i = 0; i < 16; ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

// Delivers the 16 points of the response as second half-cycle minus first, divided by amplitude,
// gain and cycles. The values therefore do not depend on how far AutoSample lowered the stimulus,
// and the matrices apply at any amplitude.
bool GetFunction(double interval, double& amplitude, int32_t cycles, float* values, double deadline) {
  bool unclipped = AutoSample(amplitude, StimArray, 16, cycles, interval, deadline, false);
  if (Q9Error::Error != 0) return false;
  ADMeasure::AverageCycles(16, cycles, StimArray, kDataArray - 1, SumArray, kSumArray - 1, AvgArray, kSumArray - 1);
  double scale = UnitsPerVolt(St().MuxAdc) * amplitude * St().CurrentGain * 2 * cycles;
  for (int32_t i = 0; i < 16; ++i)
    values[i] = static_cast<float>(scale != 0 ? (static_cast<double>(SumArray[i + 16]) - SumArray[i]) / scale : 0);
  return unclipped;
}

namespace {
// Row t of matrix j (0 M1, 1 M2, 2 M3) of sub-table k; t is clamped to 0..15.
const float* MatrixRow(int32_t k, int32_t j, int32_t t) {
  t = std::clamp(t, 0, 15);
  k = std::clamp(k, 0, 2);
  // A sub-table takes 769 entries: one interval and three matrices of 16 rows by 16. Sub-table 1,
  // matrix 2, row 3 starts at 769 + 1 + 512 + 48 = 1330.
  return &CFastTable.Entries[k * 769 + 1 + j * 256 + t * 16];
}
double TableInterval(int32_t k) { return CFastTable.Entries[std::clamp(k, 0, 2) * 769]; }
}  // namespace

// One correction pass: measures the response and multiplies it with the matrix rows of the present
// time constant. FALSE comes only with Error set, and Filter1 may then still be changed, so the
// caller has to restore it. table returns with its entry value in every case.
bool SetAmpsAndTau(double deadline, int32_t cycles, int32_t& table, int32_t filter1, bool& usable, bool& converged,
                   bool adjustTau) {
  Q9Types::Q9StateRecord& s = St();
  const int32_t entryTable = table;
  double amplitude = 0.01;
  // Rows are 0.5 us apart, starting at 0.5 us: 1.5 us gives 3 and then row 2. Zero also uses row
  // 0.
  int32_t t = RoundToInt(2e6 * s.CFastTau);
  if (t != 0) t -= 1;
  float values[16];
  usable = GetFunction(TableInterval(table), amplitude, cycles, values, deadline);
  if (Q9Error::Error != 0) return false;
  double oldTau = s.CFastTau, oldC1 = s.CFast1, oldC2 = s.CFast2;
  // Below 0.009 V AutoSample had to halve the 10 mV step, so the fast charge was far off and this
  // pass cannot count as converged. With filter setting 1 the measurement is repeated at setting
  // 2, which needs sub-table 0.
  if (!usable || amplitude < 0.009) {
    converged = false;
    if (filter1 == 1) {
      Q9Panel::SetFilter1(2);
      table = 0;
      usable = GetFunction(TableInterval(table), amplitude, cycles, values, deadline);
      if (Q9Error::Error != 0) {
        table = entryTable;
        return false;
      }
    }
  } else {
    converged = true;
    usable = true;
  }
  double d1 = DotProduct(MatrixRow(table, 0, t), values);
  double d2 = DotProduct(MatrixRow(table, 1, t), values);
  if (adjustTau && usable) {
    double d3 = DotProduct(MatrixRow(table, 2, t), values);
    // The 2e-13 keeps the divisor above zero when C-fast 2 is 0, and the limit of 2.5 holds a step
    // to 0.75 us. With C-fast 2 at 0.8 pF and d3 at 1 pF, r is 1 and the time constant drops by
    // 0.3 us.
    double r = std::clamp(d3 / (std::fabs(s.CFast2) + 2e-13), -2.5, 2.5);
    double tau = std::max(s.CFastTau - 3e-7 * r, 1.5e-6);
    Q9Panel::SetCFastTau(tau);
  }
  double c1 = s.CFast1 - d1, c2 = s.CFast2 - d2;
  // A component that would go negative is set to 0 and its deficit moves to the other, which keeps
  // the total: -0.3 pF and 1 pF become 0 and 0.7 pF. Only when both run out is the total cut at 0.
  if (c1 < 0) {
    c2 += c1;
    c1 = 0;
    if (c2 < 0) c2 = 0;
  } else if (c2 < 0) {
    c1 += c2;
    c2 = 0;
    if (c1 < 0) c1 = 0;
  }
  Q9Panel::SetCFast1(c1);
  Q9Panel::SetCFast2(c2);
  // The two changes are added before the test, so charge merely moved from one component to the
  // other does not prevent convergence.
  if (converged)
    converged = std::fabs((oldC1 - s.CFast1) + (oldC2 - s.CFast2)) < 1e-13 && std::fabs(oldTau - s.CFastTau) < 1e-6;
  table = entryTable;
  if (s.Filter1 != filter1) Q9Panel::SetFilter1(filter1);
  return true;
}

bool CFastLookup() {
  WatchCursor cursor;
  const double deadline = Begin(Q9Base::TimeoutCFast);
  Q9Types::Q9StateRecord& s = St();
  PanelKeep keep;
  Q9Panel::SetRsOn(false);
  Q9Panel::SetRsFraction(0);
  Q9Panel::SetMux(14);
  Q9Panel::SetStimFilter(false);
  Q9Panel::SetGain(0);
  if (s.Filter1 != 1 && s.Filter1 != 2) Q9Panel::SetFilter1(1);
  int32_t filter1 = s.Filter1;
  // The sub-table must match the filter: 0 belongs to setting 2, while setting 1 uses 2 in range 2
  // and 1 in the other ranges.
  int32_t table = filter1 == 2 ? 0 : s.Range == 2 ? 2 : 1;
  int32_t cycles = MaxCycles(16, 40);
  // The loop wants the count above 2. Starting at 1, a repeat run needs two converged passes
  // within 11; a board's first run starts at 0 and needs three within 21.
  int32_t converged = 1, limit = 10;
  if (!Bs().CFastLookupDone) {
    converged = 0;
    limit = 20;
    Bs().CFastLookupDone = true;
  }
  bool usable = false, passConverged = false;
  for (int32_t i = 0;;) {
    // a failure sets the amplifier's error, tested next
    (void)SetAmpsAndTau(deadline, cycles, table, filter1, usable, passConverged, true);
    if (Q9Error::Error != 0) break;
    ++i;
    if (passConverged) ++converged;
    if (!(converged <= 2 && i <= limit)) break;
  }
  // a failure sets the amplifier's error, tested next
  if (Q9Error::Error == 0) (void)SetAmpsAndTau(deadline, cycles, table, filter1, usable, passConverged, false);
  if (Q9Error::Error != 0) {
    usable = false;
    Q9Panel::SetCFast1(keep.cfast1);
    Q9Panel::SetCFast2(keep.cfast2);
  }
  Q9Panel::SetFilter1(keep.filter1);
  Q9Panel::SetF2Frequency(keep.filter2);
  Q9Panel::SetRsOn(keep.rsOn);
  Q9Panel::SetRsFraction(keep.rsFraction);
  Q9Panel::SetMux(keep.mux);
  Q9Panel::SetGain(keep.gain);
  Q9Panel::SetStimFilter(keep.stimFilter);
  if (usable && converged > 2) {
    s.CFastStatus = 1;
    return true;
  }
  SetErrorIfNone(kNoConvergence);
  s.CFastStatus = 2;
  return false;
}

bool CFastTableUsable() {
  // Each of the three sub-tables: its sample interval, then the three
  // matrices of 256 numbers; a table whose matrices are all zero (a board
  // never calibrated for C-fast) corrects nothing.
  for (int32_t k = 0; k < 3; ++k) {
    // Index 0 is the sample interval and is skipped, as an interval alone does not make a table
    // usable.
    for (int32_t i = 1; i < 769; ++i) {
      if (CFastTable.Entries[k * 769 + i] != 0) return true;
    }
  }
  return false;
}

bool CFast() {
  const bool computed =
      St().CFastHigh || Q9Base::ComputedCFast || !Q9Init::CFastFileLoaded || !CFastTableUsable();
  bool ok = computed ? CFastComputed() : CFastLookup();
  // Flushed after a failure too, since the panel was changed and restored in either case.
  Q9Panel::Flush();
  return ok;
}

// ---------------------------------------------------------------------------
// C-slow

double GoodSampInt(double tau, double& delay, double& minimum) {
  minimum = 5e-6;
  double x = std::max(tau / 4, 5e-6);
  int32_t setting = x < 1.1e-5 ? 1 : 2;
  if (St().Filter1 != setting) Q9Panel::SetFilter1(setting);
  double dt = Vrl::CheckSampleInterval(x);
  delay = CSlowFilterDelay();
  return dt;
}

// Turns times into sample counts: m for one time constant and latency for the filter delay to
// skip. At 40 us per sample, 160 us gives m = 4 and a 59 us delay gives latency 2.
void SampParams(double dt, double tauSamples, double delay, int32_t& m, int32_t& latency) {
  m = std::max(1, RoundToInt(tauSamples));
  latency = std::max(1, LongMath::ToInt32Sat(1 + delay / dt));
}

// Applies a correction, or with reset replaces the old values by it. The time constant is computed
// from what the record holds afterwards: 20 pF over 100 nS gives 200 us.
void AssignCSlowValues(double dC, double dG, double& tau, bool reset) {
  Q9Types::Q9StateRecord& s = St();
  double c = s.CSlow, g = s.GSeries;
  if (s.GetCSlow2) {
    c = 0;
    g = 0;
  } else {
    if (reset) c = g = 0;
    g += dG;
    c += dC;
  }
  // a value that is not a number would reach the panel as a garbage DAC setting
  if (!LongMath::IsValidNumber(g)) g = 0;
  if (!LongMath::IsValidNumber(c)) c = 0;
  // The floors come after the test for invalid numbers and keep both values positive, so the
  // quotient below stays usable.
  g = std::max(g, 1e-10);
  c = std::max(c, 5e-14);
  if (s.CSlowRange == 0) {
    // The panel keeps no C-slow while the compensation is off (the initial
    // estimate runs so): the estimate goes into the record directly and
    // reaches the hardware when the range is switched back on.
    s.CSlow = c;
    s.GSeries = g;
  } else {
    Q9Panel::SetGSeries(g);
    Q9Panel::SetCSlow(c);
  }
  tau = s.GSeries > 0 ? s.CSlow / s.GSeries : 0;
}

namespace {

// The scale of the cycle sums for the second-component fit: amperes per unit.
double FitScale(const CSlowRun& run) {
  double gain = St().CurrentGain;
  return gain != 0 && run.cycles > 0 ? 1 / UnitsPerVolt(St().MuxAdc) / gain / run.cycles : 0;
}

// A time constant from C-slow and G-series only when both make one.
bool TauFromCompensation(double& tau) {
  const Q9Types::Q9StateRecord& s = St();
  if (!(s.GSeries > 0) || !LongMath::IsValidNumber(s.GSeries) || !LongMath::IsValidNumber(s.CSlow)) return false;
  tau = s.CSlow / s.GSeries;
  return LongMath::IsValidNumber(tau) && tau > 0;
}

// The record is written first so that switching the range back acts on the restored values.
void RestoreCSlowValues() {
  Q9Types::Q9StateRecord& s = St();
  s.CSlow = Bs().SavedCSlow;
  s.GSeries = Bs().SavedGSeries;
  Q9Panel::SetCSlowRange(Bs().SavedCSlowRange);
}

}  // namespace

// Estimates C-slow and G-series from scratch with the compensation switched off. FALSE means that
// Error is set; TRUE does not promise an estimate, because the tries may run out. The former range
// is put back on both ways out.
bool InitCSlow(CSlowRun& run) {
  Q9Types::Q9StateRecord& s = St();
  // The search moves the run's own time constant: when no try gives an
  // estimate, the passes that follow sample as the last try would have.
  run.tau = 160e-6;
  ++run.counter;
  int32_t range = s.CSlowRange;
  Q9Panel::SetCSlowRange(0);
  int32_t tries = 0;
  bool ok = false;
  double minimum = 5e-6, tauSamples = 0;
  do {
    run.dt = std::min(GoodSampInt(run.tau, run.d, minimum), 4e-3);
    run.latency = LongMath::ToInt32Sat(2 * run.d / run.dt) + 1;
    run.sampleOk = AutoSample(run.amplitude, StimArray, 50, run.cycles, run.dt, run.deadline, true);
    if (Q9Error::Error != 0) {
      Q9Panel::SetCSlowRange(range);
      return false;
    }
    Bs().CSlowPoints = 50;
    Bs().CSlowVHold = s.VHold;
    // DataArray now holds this board's 50-point wave at this holding potential, which is what
    // DoCSlow checks before playing it again.
    CSlowStimulusBoard = s.Board;
    ADMeasure::AverageCycles(50, run.cycles, StimArray, kDataArray - 1, SumArray, kSumArray - 1, AvgArray, kSumArray - 1);
    // The sums are not differenced yet, so the subtraction is told 2 * amplitude; DoCSlow
    // differences first and passes 4 * amplitude. A failed subtraction turns the option off for
    // the passes that follow.
    if (s.SubtractCSlow2 && !s.GetCSlow2 &&
        !Q9CSlowFit::DoSubtract(SumArray, 2 * run.amplitude, run.dt, FitScale(run), 50, run.latency))
      s.SubtractCSlow2 = false;
    double amplitude = 0, base = 0;
    ok = ADMeasure::GetTauFromSquareWave(run.latency, 50, run.cycles, run.dt, true, SumArray, kSumArray - 1, tauSamples, amplitude,
                                         base);
    // Accepts a decay of about 3 to 10 samples and otherwise changes the sampling. A true 1 ms
    // decay is 25 samples at 40 us, 12.5 at 80 us and 6.25 at 160 us, so the third try fits.
    if (tauSamples > 10) {
      ok = false;
      run.tau = 2 * run.tau;
    } else if (tauSamples < 3 && run.dt > minimum) {
      ok = false;
      run.tau = 0.4 * run.tau;
    }
    ++tries;
  } while (!ok && tries < 6);
  if (ok) {
    SampParams(run.dt, tauSamples, run.d, run.m, run.latency);
    if (run.latency + 4 * run.m < 50) {
      // Differenced only now, because the time-constant fit above needs both half-cycles.
      for (int32_t j = 0; j < 50; ++j) SumArray[j] -= SumArray[j + 50];
      // For an exponential, two time constants minus the next two contain (1 - exp(-2)) squared,
      // about 0.75 of the whole charge; the division makes up for it. G-series then follows as
      // capacitance over time constant.
      double c = DoDelta(s.MuxAdc, run.amplitude, SumArray, run.dt, run.latency, 2 * run.m) * run.k / 0.75;
      AssignCSlowValues(c, c / (tauSamples * run.dt), run.tau, true);
    } else {
      run.sampleOk = false;
    }
    // The uncompensated transient may have forced a smaller step; the compensated passes start
    // from the full amplitude again.
    run.amplitude = StimAmplitude(s.CSlowStimVolts);
  }
  Q9Panel::SetCSlowRange(range);
  return true;
}

// Repeats measure and correct until both relative changes are small. FALSE with Error 0 means no
// convergence, or the single pass for the second component, which CSlow counts as done.
bool DoCSlow(CSlowRun& run) {
  Q9Types::Q9StateRecord& s = St();
  Q9Types::Q9BoardState& b = Bs();
  run.amplitude = StimAmplitude(s.CSlowStimVolts);
  run.sampleOk = false;
  // A G-series of 0 or not a number gives no time constant: the run starts
  // from a new initial estimate instead of dividing by it.
  if (b.CSlowDone && TauFromCompensation(run.tau)) {
    run.sampleOk = true;
  } else {
    b.CSlowDone = true;
    if (!InitCSlow(run)) return false;
  }
  run.counter = 0;
  bool useTestDac = s.StimPathBit && s.ExtStimPath == 1;
  int32_t dac = useTestDac ? s.TestDac : s.StimDac;
  bool result = false, more = true;
  for (int32_t pass = 0; more && !result;) {
    Mouse::SetWaitOrWatchCursor();
    double minimum = 0;
    run.dt = GoodSampInt(run.tau, run.d, minimum);
    run.tauSamples = run.tau / run.dt;
    SampParams(run.dt, run.tauSamples, run.d, run.m, run.latency);
    // The integrals reach four time constants past the latency: with latency 2 and m = 4 that is
    // 18 points. More than 50 is not allowed, so such a slow decay ends the run after this sweep
    // without convergence.
    int64_t n = static_cast<int64_t>(run.latency) + 4 * static_cast<int64_t>(run.m);
    if (n > 50) {
      n = 50;
      more = false;
    } else if (s.GetCSlow2) {
      n = 50;
    }
    run.n = static_cast<int32_t>(n);
    int32_t points = PointsFromCycles(run.n, run.cycles);
    // Tracking saves the amplitude search by replaying the wave. It must have the same length,
    // belong to this board and carry the present holding potential, which is built into its
    // samples.
    if (b.TempStateSaved && b.CSlowPoints == run.n && b.CSlowVHold == s.VHold && !s.GetCSlow2 &&
        CSlowStimulusBoard == s.Board) {
      double dt = run.dt;
      if (!Q9AD::StimAndSample(dac, s.MuxAdc, dt, DataArray, kDataArray - 1, StimArray, kDataArray - 1, points,
                               useTestDac, 1)) {
        SetErrorIfNone(kNoConvergence);
        return false;
      }
      if (TimedOut(run.deadline)) return false;
    } else {
      run.sampleOk = AutoSample(run.amplitude, StimArray, run.n, run.cycles, run.dt, run.deadline, true);
      if (Q9Error::Error != 0) return false;
      b.CSlowPoints = run.n;
      b.CSlowVHold = s.VHold;
      CSlowStimulusBoard = s.Board;
    }
    if (!run.sampleOk || !more) break;
    AverageAndDifference(run.n, run.cycles);
    double scale = FitScale(run);
    if (s.GetCSlow2 &&
        !Q9CSlowFit::DoFit(SumArray, 4 * run.amplitude, run.dt, scale, run.n, run.latency))
      s.SubtractCSlow2 = false;
    if (s.SubtractCSlow2 &&
        !Q9CSlowFit::DoSubtract(SumArray, 4 * run.amplitude, run.dt, scale, run.n, run.latency))
      s.SubtractCSlow2 = false;
    // q1 is the early window minus the next one, q2 the integral over all four windows and q3 that
    // over the last two. The corrections combine these three, and CSlow uses them again for the
    // membrane conductance.
    run.q1 = DoDelta(s.MuxAdc, run.amplitude, SumArray, run.dt, run.latency, run.m) * run.k;
    run.q2 = IntFromTo(s.MuxAdc, run.amplitude, SumArray, run.dt, run.latency, 4 * run.m) * run.k;
    run.q3 = IntFromTo(s.MuxAdc, run.amplitude, SumArray, run.dt, run.latency + 2 * run.m, 2 * run.m) * run.k;
    double dC = 1.235 * run.q2 - 0.392 * run.q1 - 0.469 * run.q3;
    double dG = (2.995 * run.q1 - 0.418 * run.q2 + 1.84 * run.q3) / (run.m * run.dt);
    double relC = s.CSlow > 0 ? std::fabs(dC / s.CSlow) : 1;
    double relG = s.GSeries > 0 ? std::fabs(dG / s.GSeries) : 1;
    if (!LongMath::IsValidNumber(relC)) relC = 1;
    if (!LongMath::IsValidNumber(relG)) relG = 1;
    // A correction larger than the value itself means the starting point was wrong, so a new
    // estimate is made instead of applying it.
    if (relC > 1 || relG > 1) {
      if (!InitCSlow(run)) return false;
    } else {
      AssignCSlowValues(dC, dG, run.tau, false);
      run.tauSamples = run.tau / run.dt;
    }
    if (s.GetCSlow2) {
      more = false;
      result = false;
    }
    // The fourth new estimate within one run ends it, so a signal that never settles cannot
    // alternate between estimate and correction.
    if (run.counter > 3) more = false;
    // The first three passes demand changes below 2 percent, later ones accept 10: 0.3 pF on 20 pF
    // passes at once, 1 pF only from the fourth pass. The correction has been applied by then,
    // also in the accepted pass.
    double threshold = pass <= 2 ? 0.02 : 0.1;
    result = relC < threshold && relG < threshold && !s.GetCSlow2;
    ++pass;
    if (pass > 10) more = false;
  }
  return result;
}

bool CSlow(bool tracking) {
  WatchCursor cursor;
  Q9Types::Q9StateRecord& s = St();
  Q9Types::Q9BoardState& b = Bs();
  CSlowRun run;
  // Begin is not used here because it would undo the configuration that a tracking call wants to
  // find.
  run.deadline = Deadline(s.TimeoutCSlow);
  Q9Error::Error = 0;
  // The limit is written back to the record: 0 becomes 10, while 100 or a negative number becomes
  // 46.
  s.CSlowCycles = static_cast<int16_t>(MaxCycles(50, StimCycles(s.CSlowCycles)));
  run.cycles = s.CSlowCycles;
  // While tracking continues, the setup is skipped and the saved values stay those from before
  // tracking began, which is where a later error returns to.
  if (!(tracking && b.TempStateSaved)) {
    CopyTempState();
    Q9Panel::SetRsOn(false);
    Q9Panel::SetRsFraction(0);
    Q9Panel::SetMux(14);
    Q9Panel::SetStimFilter(true);
    Q9Panel::SetGain(s.Range == 0 ? 5 : s.Range == 1 ? 2 : 0);
  }
  if (s.GetCSlow2) {
    Q9Panel::SetCSlowRange(0);
  } else if (s.CSlowRange == 0) {
    Q9Panel::SetCSlowRange(s.Range == 2 || (!s.CFastHigh && s.CSlow <= 8e-11) ? 2 : 3);
  }
  // Computed after SetGain, as it depends on the measuring gain and not on the user's.
  run.k = s.CurrentGain != 0 && run.cycles != 0 ? 1 / (run.cycles * s.CurrentGain) : 0;
  bool result = DoCSlow(run);
  if (s.GetCSlow2) {
    result = true;
    s.GetCSlow2 = false;
    RestoreCSlowValues();
    DoResetTempState();
  } else {
    if (result) {
      // f is the remaining conductance of membrane and series resistance together. Solving f = Gs
      // * Gm / (Gs + Gm) for Gm gives the next line: f = 1 nS with Gs = 101 nS makes 1.01 nS.
      double f = (1.25 * run.q1 - 0.826 * run.q2 + 2.65 * run.q3) / (run.m * run.dt);
      double gm = f * s.GSeries / (s.GSeries - f);
      if (LongMath::IsValidNumber(gm)) s.GMembrane = gm;
    }
    // A tracking call without an error keeps both its configuration and its values, even when it
    // did not converge; other calls restore the panel, and a failed one also the old C-slow
    // values.
    if (Q9Error::Error != 0 || !tracking) {
      if (!result) RestoreCSlowValues();
      DoResetTempState();
    } else {
      b.TempStateSaved = true;
    }
    if (result) {
      s.CSlowStatus = 1;
    } else {
      s.CSlowStatus = 2;
      SetErrorIfNone(kNoConvergence);
    }
  }
  Q9Panel::Flush();
  return result;
}

// ---------------------------------------------------------------------------
// Pipette offset, leak, Rs

bool AdjustVpOffset(double deadline) {
  Q9Types::Q9StateRecord& s = St();
  Q9Types::Q9BoardState& b = Bs();
  double s0 = s.StimDacScale != 0 ? 0.0003125 / s.StimDacScale : 0.0003125;
  b.SearchStep = std::clamp(b.SearchStep, s0, 20 * s0);
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  double k = c.VpOffsetScale != 0 ? c.VpOffsetScale : 1;
  double zero = c.VpOffsetZero;
  // The range is what DAC codes 0 to 4095 can reach; min and max allow for a negative scale. A
  // zero of 2048 with 10000 units per volt gives -0.2048 to 0.2047.
  double low = std::min(-zero / k, (4095 - zero) / k), high = std::max(-zero / k, (4095 - zero) / k);
  int32_t allowed = LongMath::ToInt32Sat((high - low) / b.SearchStep);
  Q9Error::Error = 0;
  LinSearch::LinSearchState search;
  LinSearch::Init(low, high, b.SearchStep, s0, 200 * s0, search);
  for (int32_t pass = 0;;) {
    Mouse::SetWaitOrWatchCursor();
    double interval = 2e-5;
    CSlowStimulusBoard = -1;
    if (!Q9AD::Sample(s.ImonAdc, interval, DataArray, kDataArray - 1, 4800, 0)) {
      // the interface reported the failed read: no current to search on
      SetErrorIfNone(kNoConvergence);
      return false;
    }
    double y = 0;
    // Only the second half is averaged: the first 48 ms let the current settle after the previous
    // offset step.
    for (int32_t i = 2400; i < 4800; ++i) y += DataArray[i];
    y /= 2400;
    double x = s.VpOffset;
    LinSearch::Next(x, y, search);
    // The offset is written before the search is tested for its end, so the final answer reaches
    // the panel too.
    Q9Panel::SetVpOffset(x);
    ++pass;
    if (search.Done) return !search.LimitReached;
    if (TimedOut(deadline)) return false;
    if (pass > allowed) return false;
  }
}

// Searches coarsely at gain 0, where a large offset does not saturate, then again at the user's
// gain. Leak compensation is off meanwhile because it adds a current of its own. The holding
// potential is moved to the negated liquid junction value and stays there.
bool DoVpOffset(double deadline) {
  ResetTempState();
  Q9Types::Q9StateRecord& s = St();
  PanelKeep keep;
  double vp = s.VpOffset, gleak = s.GLeak;
  Q9Panel::SetGLeak(0);
  Q9Panel::SetGain(0);
  Q9Panel::SetFilter1(2);
  Q9Panel::SetMux(14);
  Q9Panel::SetVHold(-s.VLiquidJunction);
  // The step shrinks as the gain rises, and AdjustVpOffset limits it to its own range.
  Bs().SearchStep = s.CurrentGain != 0 ? 2e7 / s.CurrentGain : 0.001;
  bool ok = AdjustVpOffset(deadline);
  if (keep.gain != s.Gain) {
    Q9Panel::SetGain(keep.gain);
    if (ok) {
      Bs().SearchStep = s.CurrentGain != 0 ? 2e7 / s.CurrentGain : 0.001;
      ok = AdjustVpOffset(deadline);
    }
  }
  Q9Panel::SetMux(keep.mux);
  Q9Panel::SetFilter1(keep.filter1);
  Q9Panel::SetF2Frequency(keep.filter2);
  Q9Panel::SetGLeak(gleak);
  if (!ok) Q9Panel::SetVpOffset(vp);
  return ok;
}

bool VpOffset() {
  WatchCursor cursor;
  double deadline = Deadline(Q9Base::TimeoutOffset);
  bool ok = DoVpOffset(deadline);
  // Marks the end of the adjustment, from which Search counts its delay.
  Bs().SearchTime = Clock();
  return ok;
}

// FALSE may simply mean that the delay since the last adjustment has not passed; nothing is
// touched then. Otherwise it searches at the present gain and falls back on the full DoVpOffset
// within the same deadline.
bool Search() {
  if (Bs().SearchTime + St().SearchDelay > Clock()) return false;
  const double deadline = Begin(Q9Base::TimeoutOffset);
  WatchCursor cursor;
  Q9Types::Q9StateRecord& s = St();
  PanelKeep keep;
  double vp = s.VpOffset, gleak = s.GLeak;
  Q9Panel::SetGLeak(0);
  Q9Panel::SetFilter1(2);
  Q9Panel::SetMux(14);
  Q9Panel::SetVHold(-s.VLiquidJunction);
  // The previous search ended with a fine step; eight times that lets it follow a drift, up to the
  // limit AdjustVpOffset sets.
  Bs().SearchStep *= 8;
  bool ok = AdjustVpOffset(deadline);
  Q9Panel::SetMux(keep.mux);
  Q9Panel::SetFilter1(keep.filter1);
  Q9Panel::SetF2Frequency(keep.filter2);
  Q9Panel::SetGLeak(gleak);
  if (!ok) {
    Q9Panel::SetVpOffset(vp);
    ok = DoVpOffset(deadline);
  }
  Bs().SearchTime = Clock();
  return ok;
}

// Steps 10 mV below and above the holding potential and adds the measured slope conductance to the
// leak compensation, twice, so the second pass measures what the first left over.
bool GLeak() {
  WatchCursor cursor;
  const double deadline = Begin(Q9Base::TimeoutGLeak);
  Q9Types::Q9StateRecord& s = St();
  PanelKeep keep;
  double gleak = s.GLeak;
  const double interval = 6e-5;
  Q9Panel::SetMux(14);
  Q9Panel::SetFilter1(2);
  double low = (s.VHold - 0.01) * s.StimDacScale, high = (s.VHold + 0.01) * s.StimDacScale;
  int32_t lowUnits = Vrl::VoltsToDacUnits(s.StimDac, low);
  int32_t highUnits = Vrl::VoltsToDacUnits(s.StimDac, high);
  bool converged = false;
  for (int32_t pass = 0; pass < 2; ++pass) {
    Mouse::SetWaitOrWatchCursor();
    if (TimedOut(deadline)) break;
    for (int32_t i = 0; i < 2400; ++i) {
      StimArray[i] = static_cast<int16_t>(lowUnits);
      StimArray[i + 2400] = static_cast<int16_t>(highUnits);
    }
    double dt = interval;
    CSlowStimulusBoard = -1;
    const bool acquired = Q9AD::StimAndSample(s.StimDac, s.ImonAdc, dt, StimArray, kDataArray - 1, DataArray,
                                              kDataArray - 1, 4800, false, 0);
    // The wave ends on its upper level, so the holding potential is set again, before the result
    // is checked.
    Q9Panel::SetVHold(s.VHold);
    if (!acquired) {
      // the interface reported the failed acquisition: the leak is put back
      converged = false;
      SetErrorIfNone(kNoConvergence);
      break;
    }
    double i1 = 0, i2 = 0;
    // The second half of each level is averaged, after 72 ms of settling.
    for (int32_t i = 1200; i < 2400; ++i) i1 += DataArray[i];
    for (int32_t i = 3600; i < 4800; ++i) i2 += DataArray[i];
    i1 = Vrl::AdcRealUnitsToVolts(s.ImonAdc, i1 / 1200);
    i2 = Vrl::AdcRealUnitsToVolts(s.ImonAdc, i2 / 1200);
    double step = s.StimDacScale != 0 ? (high - low) / s.StimDacScale : 0;
    // Volts over step over gain give siemens: 0.1 V for a 20 mV step at 1e9 V/A is 5 nS.
    double dG = step != 0 && s.CurrentGain != 0 ? (i2 - i1) / step / s.CurrentGain : 0;
    converged = dG < 1e-8;
    Q9Panel::SetGLeak(s.GLeak + dG);
  }
  Q9Panel::SetMux(keep.mux);
  Q9Panel::SetFilter1(keep.filter1);
  Q9Panel::SetF2Frequency(keep.filter2);
  if (!converged) {
    SetErrorIfNone(kNoConvergence);
    Q9Panel::SetGLeak(gleak);
  }
  return converged;
}

// Decides whether the averaged transient swings below its baseline, the sign of too much Rs
// compensation. FALSE means that no verdict was possible: clipping, an error, no peak after the
// first sample, or no return to the baseline.
bool MeasureRsComp(double threshold, double deadline, bool& crossing) {
  Q9Types::Q9StateRecord& s = St();
  int32_t cycles = MaxCycles(200, StimCycles(s.CSlowCycles));
  double amplitude = StimAmplitude(s.CSlowStimVolts);
  if (!AutoSample(amplitude, StimArray, 200, cycles, 5e-6, deadline, false) || Q9Error::Error != 0) return false;
  ADMeasure::AverageCycles(200, cycles, StimArray, kDataArray - 1, SumArray, kSumArray - 1, AvgArray, kSumArray - 1);
  int16_t* a = AvgArray;
  double base = 0;
  // The last fifth of the half-cycle serves as baseline and as the source of the noise figure.
  for (int32_t i = 159; i <= 198; ++i) base += a[i];
  int32_t b = static_cast<int32_t>(base / 40);
  for (int32_t i = 0; i < 200; ++i) a[i] = static_cast<int16_t>(std::clamp(a[i] - b, -32768, 32767));
  double noise = 0;
  for (int32_t i = 159; i <= 198; ++i) noise += static_cast<double>(a[i]) * a[i];
  noise /= 40;
  int32_t p = 0;
  for (int32_t i = 1; i < 200; ++i)
    if (a[i] > a[p]) p = i;
  if (p == 0) return false;
  int32_t z = p;
  while (z < 199 && a[z] > 0) ++z;
  if (a[z] > 0) return false;
  int32_t lowest = a[z];
  for (int32_t i = z; i < 200; ++i) lowest = std::min(lowest, static_cast<int32_t>(a[i]));
  // Four standard deviations are allowed for noise. With a peak of 1000, a lowest point of -80 and
  // a variance of 25 the undershoot is 60, which crosses at a threshold of 0.05.
  double undershoot = -lowest - 4 * std::sqrt(noise);
  crossing = undershoot > threshold * a[p];
  return true;
}

// Raises the compensated fraction until the transient crosses, then closes in with smaller steps
// and finally backs off by the given amount. Current clamp is refused before anything is changed.
bool RsComp(double threshold, double backoff) {
  Q9Types::Q9StateRecord& s = St();
  if (s.Mode == Q9Types::kCurrentClamp) return false;
  WatchCursor cursor;
  int32_t cslowRange = s.CSlowRange;
  bool stimFilter = s.StimFilter, predictionOn = s.RsPredictionOn;
  int32_t mux = s.MuxChannel;
  double fraction = s.RsFraction;
  int32_t oldMode = Q9Panel::GetRsMode(s.RsTau);
  Q9Panel::SetCSlowRange(0);
  Q9Panel::SetStimFilter(false);
  Q9Panel::SetMux(14);
  if (oldMode == 0) Q9Panel::SetRsMode(2);
  // Prediction is off during the search and returns at the end with the fraction found.
  Q9Panel::SetRsCorrection(0.4, 0.4, false);
  double step = 0.04;
  bool first = true, lastCrossing = false, done = false, failed = false;
  int32_t pass = 0;
  Q9Error::Error = 0;
  double deadline = Deadline(Q9Base::TimeoutRsComp);
  do {
    ++pass;
    bool crossing = false;
    failed = !MeasureRsComp(threshold, deadline, crossing);
    if (Q9Error::Error != 0) {
      failed = true;
      break;
    }
    if (failed) break;
    step = crossing ? -std::fabs(step) : std::fabs(step);
    if (first) {
      first = false;
    } else if (crossing != lastCrossing) {
      // Each reversal halves the step: 0.04, 0.02, 0.01. The third reversal ends the search, so
      // the fraction is known to about 0.01.
      if (std::fabs(step) > 0.011) step /= 2;
      else done = true;
    }
    double f = done ? s.RsFraction - backoff : s.RsFraction + step;
    lastCrossing = crossing;
    Q9Panel::SetRsComp(f);
  } while (!done && !failed && pass <= 25);
  // Only a failed measurement puts back the old mode and fraction. Running out of passes keeps the
  // last fraction but still answers FALSE.
  if (failed) {
    Q9Panel::SetRsMode(oldMode);
    Q9Panel::SetRsComp(fraction);
  } else if (oldMode != 0 && Q9Panel::GetRsMode(s.RsTau) != oldMode) {
    Q9Panel::SetRsMode(oldMode);
  }
  if (predictionOn) Q9Panel::SetRsCorrection(s.RsFraction, s.RsFraction, true);
  Q9Panel::SetMux(mux);
  Q9Panel::SetStimFilter(stimFilter);
  Q9Panel::SetCSlowRange(cslowRange);
  Q9Panel::Flush();
  return done;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that leads back here returns at once instead of
  // recursing.
  done = true;
  Vrl::ModuleInit();
  Q9AD::ModuleInit();
  Q9Base::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Scale::ModuleInit();
  Q9CSlowFit::ModuleInit();
  LinSearch::ModuleInit();
  ADMeasure::ModuleInit();
  Mouse::ModuleInit();
  RealTime::ModuleInit();
  // Comes last because it reads and writes the state records of the modules initialised above.
  InitModule();
}

}  // namespace Q9Auto
