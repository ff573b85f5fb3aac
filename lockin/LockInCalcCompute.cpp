// LockInCalc: the demodulation of one parent trace (see LockInCalc.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "amplifier/control/AmplState.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Decode.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/AmplTree.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInQ9.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace LockInCalc {

namespace {

constexpr double kDeg = 57.29577951308233;
constexpr double kRad = 0.01745329251994329;
constexpr double kTwoPi = 6.283185307179585;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LockInSettings& S() { return *LockInPtr; }

bool computing = false;
// A calibration run met a segment at the reversal potential.
bool zeroVoltage = false;
std::string lastRefusal;
// The per-sweep result vectors; they live for one call of Compute.
std::vector<float> vectorStore[kResultSlots];

void Refuse(const std::string& text) {
  lastRefusal = text;
  TermIO::WriteAlertLine(Strings::CStr::Z(text.c_str()));
}

int32_t SweepNumber(const LockInContextRecord& c) {
  return c.Sweep != nullptr && c.Sweep->SweepCount > 0 ? c.Sweep->SweepCount : 1;
}

// Samples held by a trace.
int32_t HeldPoints(const Vivero::TraceRecord* t) {
  if (t == nullptr || t->DataPtr == nullptr) return 0;
  int32_t n = t->DataCount > 0 ? t->DataCount : t->DataPoints;
  if (t->DataCapacity > 0) n = std::min(n, t->DataCapacity / 4);
  return std::max(n, 0);
}

// A trace the display holds only a page of (a sweep longer than its
// buffer) is read whole for the computation, as a display load corrects it;
// its record points at the whole samples while the reader in whole lives.
using WholeTraces = std::vector<std::unique_ptr<Display::WholeTrace>>;
bool HoldWhole(Vivero::SweepRecord* sweep, Vivero::TraceRecord* t, WholeTraces& whole) {
  if (t == nullptr || t->DataPtr == nullptr) return true;
  if (t->DataFirst == 0 && HeldPoints(t) >= t->DataPoints) return true;
  whole.push_back(std::make_unique<Display::WholeTrace>(sweep, t));
  return whole.back()->Loaded();
}

bool AllocateVectors(LockInContextRecord& c) {
  const int32_t most = StimDecode::MaxSweepPoints(c.Stimulation);
  c.VectorLength = c.BlockPoints > 0 ? most / c.BlockPoints : 0;
  if (c.VectorLength <= 0) {
    Refuse("LockIn: the sweeps are shorter than one block of cycles.");
    return false;
  }
  try {
    for (int32_t k = 0; k < kResultSlots; ++k) {
      vectorStore[k].assign(static_cast<size_t>(c.VectorLength), std::numeric_limits<float>::quiet_NaN());
      c.Vectors[k] = vectorStore[k].data();
    }
  } catch (const std::bad_alloc&) {
    for (auto& v : vectorStore) std::vector<float>().swap(v);
    for (auto*& v : c.Vectors) v = nullptr;
    Refuse("LockIn: not enough memory for the result vectors.");
    return false;
  }
  return true;
}

void DeallocateVectors(LockInContextRecord& c) {
  for (auto& v : vectorStore) std::vector<float>().swap(v);
  for (auto*& v : c.Vectors) v = nullptr;
}

}  // namespace

void FeedDefault(LockInContextRecord& c, int32_t n) {
  if (n <= 0 || c.VectorLength <= 0) return;
  const int32_t start = c.ResultCount % c.VectorLength;
  if (start + n > c.VectorLength) return;
  for (float* v : c.Vectors) {
    if (v == nullptr) continue;
    std::fill(v + start, v + start + n, std::numeric_limits<float>::quiet_NaN());
  }
}

namespace {


void MakeResults(LockInContextRecord& c) {
  c.Phase = AlignPhase(std::atan(c.SumIm / c.SumRe) * kDeg, c.SumRe, c.SumIm);
}

// The arithmetic of one block's results, written once for a double (one
// block) and for Lanes (two blocks side by side, each lane rounded as the
// double is: the same operations in the same order).
#if defined(__SSE2__)
struct Lanes {
  __m128d v;
  Lanes(__m128d x) : v(x) {}
  Lanes(double x) : v(_mm_set1_pd(x)) {}
};
inline Lanes operator+(Lanes a, Lanes b) { return _mm_add_pd(a.v, b.v); }
inline Lanes operator-(Lanes a, Lanes b) { return _mm_sub_pd(a.v, b.v); }
inline Lanes operator*(Lanes a, Lanes b) { return _mm_mul_pd(a.v, b.v); }
inline Lanes operator/(Lanes a, Lanes b) { return _mm_div_pd(a.v, b.v); }
inline Lanes operator-(Lanes a) { return _mm_xor_pd(a.v, _mm_set1_pd(-0.0)); }
inline Lanes Sqrt(Lanes a) { return _mm_sqrt_pd(a.v); }
inline Lanes Abs(Lanes a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a.v); }
inline Lanes Min(Lanes a, Lanes b) { return _mm_min_pd(a.v, b.v); }
inline Lanes Max(Lanes a, Lanes b) { return _mm_max_pd(a.v, b.v); }
// All bits set in the lanes where a > b.
inline Lanes Greater(Lanes a, Lanes b) { return _mm_cmpgt_pd(a.v, b.v); }
inline Lanes Select(Lanes mask, Lanes yes, Lanes no) {
  return _mm_or_pd(_mm_and_pd(mask.v, yes.v), _mm_andnot_pd(mask.v, no.v));
}
// a with its sign turned where re and im differ in sign.
inline Lanes TurnSign(Lanes a, Lanes re, Lanes im) {
  return _mm_xor_pd(a.v, _mm_and_pd(_mm_xor_pd(re.v, im.v), _mm_set1_pd(-0.0)));
}
// value, or NaN in the lanes where test is 0.
inline Lanes UnlessZero(Lanes test, Lanes value) {
  const __m128d zero = _mm_cmpeq_pd(test.v, _mm_setzero_pd());
  return _mm_or_pd(_mm_and_pd(zero, _mm_set1_pd(kNaN)), _mm_andnot_pd(zero, value.v));
}
#endif
inline double Sqrt(double a) { return std::sqrt(a); }
inline double Abs(double a) { return std::fabs(a); }
inline double Min(double a, double b) { return b < a ? b : a; }
inline double Max(double a, double b) { return b > a ? b : a; }
inline bool Greater(double a, double b) { return a > b; }
inline double Select(bool mask, double yes, double no) { return mask ? yes : no; }
inline double TurnSign(double a, double re, double im) { return (re < 0.0) != (im < 0.0) ? -a : a; }
inline double UnlessZero(double test, double value) { return test == 0.0 ? kNaN : value; }

// The phase FeedVectors stores: AlignPhase(std::atan(im / re) * kDeg, re,
// im) as a float, to the bit, without the library's arctangent for nearly
// every block (that call took as long as the rest of a block's results).
// The angle comes from a short series whose error is far below a double's
// step (the quotient's own rounding, 2^-53 of it, moves the arctangent by
// less); the float is taken only where the phase of every angle within a
// margin a thousand times that error, turned into its range as AlignPhase
// turns it, rounds to the same float. AlignPhase and the rounding never
// decrease a larger angle's phase below a smaller one's within one turn, so
// the library's angle, which lies inside the margin, gives that float too;
// where the margin's ends differ (a float's rounding point or the turn's end
// in between, about one block in a million), or for parts that are zero,
// tiny, huge or undefined, the library computes it.
//
// PhaseApprox: the series' angle in degrees (one block, or two side by
// side); PhaseOf: the float from it.
template <typename V>
V PhaseApprox(V re, V im) {
  constexpr double kPiEighth = 0.39269908169872414;
  constexpr double kPiQuarter = 0.7853981633974483;
  constexpr double kPiHalf = 1.5707963267948966;
  constexpr double kTanPiEighth = 0.41421356237309503;
  constexpr double kTanPiSixteenth = 0.19891236737965801;
  constexpr double kTanThreePiSixteenth = 0.66817863791929888;
  // atan(n / m) for n <= m, moved to within tan(pi/16) of an anchor a:
  // atan(n / m) = a + atan(z), z = (n - m tan a) / (m + n tan a).
  const V ax = Abs(re), ay = Abs(im);
  const auto steep = Greater(ay, ax);
  const V n = Min(ax, ay), m = Max(ax, ay);
  const auto high = Greater(n, kTanThreePiSixteenth * m), middle = Greater(n, kTanPiSixteenth * m);
  const V tanAnchor = Select(high, 1.0, Select(middle, kTanPiEighth, 0.0));
  const V anchor = Select(high, kPiQuarter, Select(middle, kPiEighth, 0.0));
  const V z = (n - m * tanAnchor) / (m + n * tanAnchor);
  // atan(z) / z = 1 - u/3 + u^2/5 - ... to u^11 (u = z^2 <= 0.0396): the
  // first term left out, u^12/25 < 2^-60, bounds the truncation.
  const V u = z * z, u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
  const V p0 = 1.0 - u * (1.0 / 3), p1 = 1.0 / 5 - u * (1.0 / 7), p2 = 1.0 / 9 - u * (1.0 / 11),
          p3 = 1.0 / 13 - u * (1.0 / 15), p4 = 1.0 / 17 - u * (1.0 / 19), p5 = 1.0 / 21 - u * (1.0 / 23);
  const V series = (p0 + u2 * p1 + u4 * (p2 + u2 * p3)) + u8 * (p4 + u2 * p5);
  const V a = anchor + z * series;
  return TurnSign(Select(steep, kPiHalf - a, a), re, im) * kDeg;
}

float PhaseOf(double approx, double re, double im) {
  const double ax = std::fabs(re), ay = std::fabs(im);
  if (ax > 1e-150 && ax < 1e150 && ay > 1e-150 && ay < 1e150) {
    const double margin = std::fabs(approx) * 0x1p-40;
    const float below = static_cast<float>(AlignPhase(approx - margin, re, im));
    const float above = static_cast<float>(AlignPhase(approx + margin, re, im));
    if (below == above) return below;
  }
  return static_cast<float>(AlignPhase(std::atan(im / re) * kDeg, re, im));
}

float AlignedPhase(double re, double im) { return PhaseOf(PhaseApprox(re, im), re, im); }

}  // namespace

const char* LastRefusal() { return lastRefusal.c_str(); }

double AlignPhase(double phase, double re, double im) {
  if (S().PhaseRange180) return phase;
  if (re < 0.0) {
    phase += 180.0;
  } else if (im < 0.0) {
    phase += 360.0;
  }
  while (phase >= 360.0) phase -= 360.0;
  return phase;
}

void InitContext(LockInContextRecord& c, bool full) {
  LockInContextRecord* next = c.Next;
  Stim::StimulationRecord* stimulation = c.Stimulation;
  Stim::ChannelRecord* stim = c.StimChannel;
  Stim::ChannelRecord* rec = c.RecChannel;
  // Everything but the reference tables and the mean cycle, which are sized
  // for the longest cycle (2 MB) while a sweep uses its own cycle's points:
  // CalculateCoeffs writes each point of the tables before it is read, and
  // SetupParams clears the mean cycle's points once their number is known.
  auto* bytes = reinterpret_cast<unsigned char*>(&c);
  constexpr size_t kTablesBegin = offsetof(LockInContextRecord, RefTable);
  constexpr size_t kTablesEnd = offsetof(LockInContextRecord, AvgWave) + sizeof(LockInContextRecord::AvgWave);
  // Nothing lies between the two tables that would be left uncleared.
  static_assert(offsetof(LockInContextRecord, AvgWave) == kTablesBegin + sizeof(LockInContextRecord::RefTable));
  std::memset(bytes, 0, kTablesBegin);
  std::memset(bytes + kTablesEnd, 0, sizeof c - kTablesEnd);
  if (!full) {
    c.Next = next;
    c.Stimulation = stimulation;
    c.StimChannel = stim;
    c.RecChannel = rec;
  }
  c.CyclesPerBlock = 1;
  c.LastChunkStart = -1;
  c.ResultsPending = true;
}

bool SetupParams(LockInContextRecord& c) {
  if (c.Series == nullptr || c.ParentTrace == nullptr || c.StimChannel == nullptr || c.Stimulation == nullptr) {
    return false;
  }
  const int32_t ampl = c.ParentTrace->AmplIndex > 0 ? c.ParentTrace->AmplIndex : 1;
  c.AmplState = AmplTree::GetState(c.Series->AmplStateSeries, ampl);
  if (c.AmplState == nullptr) return false;
  c.SeriesParams = &c.AmplState->LockInParams;
  Q9Types::Q9StateRecord q9{};
  const bool hasQ9 = AmplState::GetQorRecord(c.AmplState->State, q9);
  c.AmplIndex = LockInQ9::GetAmplIndex(hasQ9 ? &q9 : &Q9Types::State);
  c.CSlow = c.ParentTrace->CSlow;
  c.GSeries = std::max(c.ParentTrace->GSeries, 1e-15);
  c.CurrentClamp = c.ParentTrace->RecordingMode == 4;
  LockInQ9::GetQ9ComputeParams(hasQ9 ? &q9 : nullptr, c.Q9Recorded, c.RsFraction, c.GMembrane, c.CSlow,
                               c.GSeries, c.CSlowOn, c.RsCompOn);
  c.CalAttenuation = CriticalParams.CalAttenuation;
  c.CalPhase = CriticalParams.CalPhase;
  const double cycle = LockIn::GetLockInCycle(c.StimChannel);
  const double interval = c.Stimulation->SampleInterval;
  const double ppc = cycle / interval;
  // The voltage monitor as the reference does not pass the current
  // monitor's filters and headstage path: their phase at the frequency the
  // wave plays (a whole number of samples a cycle), by the state the series
  // was recorded with.
  const double played = LockIn::GetPlayedLockInCycle(c.StimChannel, interval);
  c.PathPhase = 0.0;
  c.PathAttenuation = 1.0;
  const bool pathTurns = c.Q9Recorded && hasQ9 && !c.CurrentClamp && c.RecChannel != nullptr && played > 0.0;
  // Against the voltage monitor the current's own path is taken out: a
  // stored state whose filter or range byte has no model (another writer's
  // block) cannot be, and is not given a substitute's.
  if (pathTurns && c.StimChannel->LockInVChannel > 0 && !LockInQ9::KnownCurrentPath(q9, c.RecChannel->AdcChannel)) {
    Refuse(std::string("LockIn: ") + LockInQ9::kUnknownPathText + ".");
    return false;
  }
  if (pathTurns) {
    double attenuation = 1.0;
    LockInQ9::CurrentPath(q9, c.RecChannel->AdcChannel, 1.0 / played, c.PathPhase, attenuation);
    if (!std::isfinite(c.PathPhase)) c.PathPhase = 0.0;
    if (std::isfinite(attenuation) && attenuation > 0.0) c.PathAttenuation = attenuation;
  }
  // A zero, negative or undefined cycle or interval gives no reference, and
  // a cycle beyond the tables cannot be demodulated.
  if (!std::isfinite(ppc) || std::llround(ppc) < 1 || std::llround(ppc) > kMaxPointsPerCycle) {
    Refuse("LockIn: " + std::string(std::isfinite(ppc) && std::llround(ppc) > kMaxPointsPerCycle
                                        ? "more than 100000 points per cycle."
                                        : "no points per cycle."));
    return false;
  }
  c.PointsPerCycle = static_cast<int32_t>(std::llround(ppc));
  std::fill(c.AvgWave, c.AvgWave + c.PointsPerCycle, 0.0f);
  // The wave is played in whole samples (the stimulus generator rounds a
  // cycle to them): its frequency, not the stored cycle's, is the one the
  // cell answered at.
  c.Omega = kTwoPi / (c.PointsPerCycle * interval);
  c.OmegaCSlow = c.Omega * c.CSlow;
  c.CompRe = c.CompIm = 0.0;
  if (S().LMode == ModeSineDC && (!c.Q9Recorded || c.CSlowOn)) {
    const double x = c.OmegaCSlow / c.GSeries;
    const double f = c.RsCompOn ? 1.0 - c.RsFraction : 1.0;
    const double g = c.OmegaCSlow / (1.0 + x * x * f * f);
    c.CompRe = g * x * f;
    c.CompIm = g;
  }
  Stim::ChannelRecord* stim = c.StimChannel;
  if (stim->LockInAverage < 1) stim->LockInAverage = 1;
  if (c.CreateTraces && S().PointsToAverage > 0) stim->LockInAverage = S().PointsToAverage;
  c.CyclesPerBlock = stim->LockInAverage;
  const int64_t block = static_cast<int64_t>(c.CyclesPerBlock) * c.PointsPerCycle;
  if (block > std::numeric_limits<int32_t>::max() / 2) {
    Refuse("LockIn: too many points per block.");
    return false;
  }
  c.BlockPoints = static_cast<int32_t>(block);
  c.VmonTrace = nullptr;
  if (stim->LockInVChannel > 0) {
    Vivero::TraceRecord* t = nullptr;
    // The reference is read at the current's sample positions: a voltage
    // trace of another interval (compressed otherwise) has none there.
    if (c.Sweep != nullptr && Display::TraceCountToTrace(c.Sweep, stim->LockInVChannel, t) && t != nullptr &&
        t->DataPtr != nullptr && t->XInterval == c.ParentTrace->XInterval) {
      c.VmonTrace = t;
    } else {
      TermIO::WriteAlertLine(" ## LockIn: Vmon trace not found ## ");
    }
  }
  return true;
}

bool IsValidSeries(LockInContextRecord& c) {
  if (CalibrationFlag || !c.CreateTraces) return true;
  if (S().Calibration == CalMeasured && c.SeriesParams != nullptr && c.SeriesParams->MeasuredValid) {
    c.CalAttenuation = c.SeriesParams->IntAttenuation;
    c.CalPhase = c.SeriesParams->IntPhase;
    return true;
  }
  Q9Types::Q9StateRecord q9{};
  const bool hasQ9 = c.AmplState != nullptr && AmplState::GetQorRecord(c.AmplState->State, q9);
  return ValidSeries(c.Stimulation, c.StimChannel, c.RecChannel, hasQ9 ? &q9 : nullptr, c.Q9Recorded && hasQ9,
                     false, c.AmplIndex);
}

bool ValidCalibration(LockInContextRecord& c) {
  if (S().Calibration != CalCalculated || CalibrationFlag) return true;
  Q9Types::Q9StateRecord q9{};
  const bool hasQ9 = c.AmplState != nullptr && AmplState::GetQorRecord(c.AmplState->State, q9);
  if (!LockInQ9::CalculatedCalibration(hasQ9 ? &q9 : nullptr, c.Stimulation, c.StimChannel, c.RecChannel,
                                       c.ParentTrace)) {
    return false;
  }
  c.CalAttenuation = CriticalParams.CalAttenuation;
  c.CalPhase = CriticalParams.CalPhase;
  return true;
}

bool SetupPWLinear(LockInContextRecord& c) {
  if (S().LMode != ModePWLinear) return true;
  LockIn::LockInSeriesParams* sp = c.SeriesParams;
  if (c.CreateTraces && sp != nullptr && sp->PLPhaseValid) {
    c.PLPhase = sp->PLPhase;
    c.PLD = sp->PLFactorD;
    c.PLF = sp->PLFactorF;
    return true;
  }
  if (c.CreateTraces && c.Q9Recorded && !c.CSlowOn) {
    Alert::Beep();
    Alert::OK("This Series is recorded with CSlow off. It cannot replayed in PL-Mode!");
    c.ResultCount = 0;
    return false;
  }
  if (c.CreateTraces) PLPhaseComp = 2;
  c.PLPhase = Setup::Settings.LockInExtPhase.Value;
  c.PLD = CriticalParams.PLFactorD;
  c.PLF = CriticalParams.PLFactorF;
  if (PLPhaseComp == 0) return true;
  if (c.Q9Recorded && !c.CSlowOn) {
    c.ResultCount = 0;
    return false;
  }
  double ph;
  if (c.GMembrane == 0.0) {
    ph = -2.0 * std::atan(c.OmegaCSlow / c.GSeries) * kDeg;
  } else {
    ph = 2.0 * (std::atan(c.OmegaCSlow / c.GMembrane) - std::atan(c.OmegaCSlow / (c.GMembrane + c.GSeries))) * kDeg -
         180.0;
  }
  if (std::isfinite(ph)) {
    while (ph > 360.0) ph -= 360.0;
    while (ph < 0.0) ph += 360.0;
  }
  c.PLPhase = ph;
  const double d = (c.GMembrane * c.GMembrane + c.Omega * c.Omega * c.CSlow * c.CSlow) / (c.GSeries * c.GSeries);
  const double f = 1.0 + d + 2.0 * c.GMembrane / c.GSeries;
  CriticalParams.PLFactorD = d;
  CriticalParams.PLFactorF = f;
  CriticalParams.PLPhaseValid = true;
  c.PLD = d;
  c.PLF = f;
  // The model's phase replaces a phase entered by hand (the monitor would
  // otherwise give the former one back at its next pass).
  Setup::ParamDescriptor& phase = Setup::Settings.LockInExtPhase;
  phase.Value = ph;
  if (phase.Source == 16) Setup::EnterValue(phase, ph);
  if (sp != nullptr) {
    sp->PLPhaseValid = true;
    sp->PLPhase = ph;
    sp->PLFactorD = d;
    sp->PLFactorF = f;
  }
  if (S().WriteFlag) {
    char text[32] = {};
    Decode::Fixed(ph, text, 7, 1);
    std::string line = std::string("  PL-Phase: ") + text + "\xA1";
    if (PLPhaseComp == 2) line += " recalculated";
    TermIO::WriteLine(Strings::CStr::Z(line.c_str()));
  }
  if (PLPhaseComp == 2) {
    PLPhaseComp = 0;
    return true;
  }
  PLPhaseComp = 0;
  return false;
}

bool NextSegment(LockInContextRecord& c, Stim::StimSegmentRecord* segment, const Vivero::TraceRecord* parent,
                 bool& cyclic) {
  const int32_t s = SweepNumber(c);
  if (segment == nullptr) {
    if (!GetNextSegment(c.Stimulation, c.StimChannel, c.RecChannel, c.Segment, s, c.SegIndex, c.SegPoints,
                        c.SegStart, c.SegClass)) {
      return false;
    }
  }
  cyclic = c.StimChannel->SquareWave ? c.SegClass == Stim::Square : c.SegClass == Stim::Sine;
  c.SegCyclic = cyclic;
  if (segment == nullptr) {
    const int32_t points = HeldPoints(parent);
    if (c.SegStart + c.SegPoints > points) c.SegPoints = points - c.SegStart;
    c.SegPoints = c.BlockPoints > 0 ? (std::max(c.SegPoints, 0) / c.BlockPoints) * c.BlockPoints : 0;
    if (c.SegPoints < c.BlockPoints || c.SegPoints <= 0) return false;
  }
  c.VDiff = StimDecode::SegmentVoltage(s, c.Stimulation, c.StimChannel, c.Segment, c.StimChannel->Holding) -
            c.StimChannel->LockInVReversal;
  if (c.VDiff == 0.0) {
    c.DCFactor = kNaN;
    if (CalibrationFlag) {
      Alert::Beep();
      Alert::OK("External Calibration not successful! V-membrane cannot be zero.");
      zeroVoltage = true;
      return false;
    }
  } else {
    c.DCFactor = 1.0 / c.BlockPoints / c.VDiff;
  }
  return true;
}

void CalculateCoeffs(LockInContextRecord& c) {
  const LockInSettings& s = S();
  const int32_t n = c.PointsPerCycle;
  double phi, a;
  if (CalibrationFlag) {
    phi = 0.0;
    a = 1.0;
  } else if (s.Calibration == CalManual) {
    phi = s.ManualPhaseShift;
    a = s.ManualAttenuation;
  } else {
    phi = c.CalPhase + s.ManualPhaseShift;
    if (s.LMode == ModePWLinear) phi += c.PLPhase;
    a = c.CalAttenuation * s.ManualAttenuation;
  }
  S().TotPhaseShift = phi;
  S().TotAttenuation = a;
  if (c.SeriesParams != nullptr) {
    c.SeriesParams->TotPhaseShift = phi;
    c.SeriesParams->TotAttenuation = a;
  }
  if (c.SegClass == Stim::Square) {
    a = 4.0 * a / n / std::sin(3.141592653589793 / n);
    phi += 180.0 / n;
  }
  a *= LockIn::GetLockInTheoAmplitude(c.StimChannel);
  if (c.StimChannel->AmplMode == 2 &&
      (StimBase::ProgramKind == StimBase::KindAcquisition || StimBase::ProgramKind == StimBase::KindAnalysis)) {
    a *= 1.000000000000001e-9;
  }
  if (a == 0.0) a = 1.0;
  double theta = phi * kRad;
  const double step = kTwoPi / n;
  // Each point's sine and cosine side by side: the demodulation reads them
  // as one pair.
  for (int32_t i = 0; i < n; ++i) {
    c.RefTable[2 * i] = std::sin(theta) / a;
    c.RefTable[2 * i + 1] = std::cos(theta) / a;
    theta += step;
  }
}

void DoSkipAverages(LockInContextRecord& c) {
  const int32_t skip = c.StimChannel->LockInSkip;
  if (skip <= 0) return;
  const int64_t blocks = (static_cast<int64_t>(skip) + c.CyclesPerBlock - 1) / c.CyclesPerBlock;
  // Never more than the result index can count.
  c.SkipBlocks = static_cast<int32_t>(std::min<int64_t>(blocks, std::numeric_limits<int32_t>::max() / 2 - c.ResultCount));
  FeedDefault(c, c.SkipBlocks);
  c.ResultCount += c.SkipBlocks;
}

void SkipNonCyclic(LockInContextRecord& c, int32_t blocks) {
  if (!CalibrationFlag) FeedDefault(c, blocks);
}

void AdjustCounter(LockInContextRecord& c, int32_t blocks) { c.ResultCount += blocks; }

namespace {

// One cycle of two blocks on the plain path at once: PlainCycle's sums for
// the points of a and, interleaved with them, those of b, each block's in
// its own order. The two blocks' chains of additions do not wait for each
// other, so the processor adds both in the time one takes. With a wave
// (blocks of one cycle each), a and then b are added into it.
void PlainCyclePair(const float* a, const float* b, const double* table, int32_t n, float* wave, double (&sa)[3],
                    double (&sb)[3]) {
  int32_t j = 0;
#if defined(__SSE2__)
  __m128d pairA = _mm_set_pd(sa[1], sa[0]), pairB = _mm_set_pd(sb[1], sb[0]);
  __m128d sumA = _mm_set_sd(sa[2]), sumB = _mm_set_sd(sb[2]);
  for (; j + 4 <= n; j += 4) {
    const __m128 a4 = _mm_loadu_ps(a + j), b4 = _mm_loadu_ps(b + j);
    if (wave != nullptr) _mm_storeu_ps(wave + j, _mm_add_ps(_mm_add_ps(_mm_loadu_ps(wave + j), a4), b4));
    const __m128d a01 = _mm_cvtps_pd(a4), a23 = _mm_cvtps_pd(_mm_movehl_ps(a4, a4));
    const __m128d b01 = _mm_cvtps_pd(b4), b23 = _mm_cvtps_pd(_mm_movehl_ps(b4, b4));
    const double* t = table + 2 * j;
    const __m128d t0 = _mm_loadu_pd(t), t1 = _mm_loadu_pd(t + 2), t2 = _mm_loadu_pd(t + 4), t3 = _mm_loadu_pd(t + 6);
    __m128d v = _mm_unpacklo_pd(a01, a01), w = _mm_unpacklo_pd(b01, b01);
    pairA = _mm_add_pd(pairA, _mm_mul_pd(v, t0));
    sumA = _mm_add_sd(sumA, v);
    pairB = _mm_add_pd(pairB, _mm_mul_pd(w, t0));
    sumB = _mm_add_sd(sumB, w);
    v = _mm_unpackhi_pd(a01, a01);
    w = _mm_unpackhi_pd(b01, b01);
    pairA = _mm_add_pd(pairA, _mm_mul_pd(v, t1));
    sumA = _mm_add_sd(sumA, v);
    pairB = _mm_add_pd(pairB, _mm_mul_pd(w, t1));
    sumB = _mm_add_sd(sumB, w);
    v = _mm_unpacklo_pd(a23, a23);
    w = _mm_unpacklo_pd(b23, b23);
    pairA = _mm_add_pd(pairA, _mm_mul_pd(v, t2));
    sumA = _mm_add_sd(sumA, v);
    pairB = _mm_add_pd(pairB, _mm_mul_pd(w, t2));
    sumB = _mm_add_sd(sumB, w);
    v = _mm_unpackhi_pd(a23, a23);
    w = _mm_unpackhi_pd(b23, b23);
    pairA = _mm_add_pd(pairA, _mm_mul_pd(v, t3));
    sumA = _mm_add_sd(sumA, v);
    pairB = _mm_add_pd(pairB, _mm_mul_pd(w, t3));
    sumB = _mm_add_sd(sumB, w);
  }
  sa[0] = _mm_cvtsd_f64(pairA);
  sa[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(pairA, pairA));
  sa[2] = _mm_cvtsd_f64(sumA);
  sb[0] = _mm_cvtsd_f64(pairB);
  sb[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(pairB, pairB));
  sb[2] = _mm_cvtsd_f64(sumB);
#endif
  for (; j < n; ++j) {
    const double v = a[j], w = b[j];
    sa[0] += v * table[2 * j];
    sa[1] += v * table[2 * j + 1];
    sa[2] += v;
    sb[0] += w * table[2 * j];
    sb[1] += w * table[2 * j + 1];
    sb[2] += w;
    if (wave != nullptr) wave[j] = (wave[j] + a[j]) + b[j];
  }
}

#if defined(__x86_64__)
// One cycle of four blocks at once in the processor's 256-bit registers:
// PlainCycle's sums for each block, in its own order, with the four
// blocks' chains of additions side by side (re and im of two blocks in one
// register, the four dc in another). With a wave (blocks of one cycle
// each), the blocks are added into it one after the other.
__attribute__((target("avx"))) void PlainCycleQuad(const float* const (&x)[4], const double* table, int32_t n,
                                                   float* wave, double (&s)[4][3]) {
  __m256d ab = _mm256_set_pd(s[1][1], s[1][0], s[0][1], s[0][0]);
  __m256d cd = _mm256_set_pd(s[3][1], s[3][0], s[2][1], s[2][0]);
  __m256d dc = _mm256_set_pd(s[3][2], s[2][2], s[1][2], s[0][2]);
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m128 r0 = _mm_loadu_ps(x[0] + j), r1 = _mm_loadu_ps(x[1] + j);
    __m128 r2 = _mm_loadu_ps(x[2] + j), r3 = _mm_loadu_ps(x[3] + j);
    if (wave != nullptr) {
      _mm_storeu_ps(wave + j, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(wave + j), r0), r1), r2), r3));
    }
    // Point by point: r0 holds point j of the four blocks, r1 point j + 1 ...
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 points[4] = {r0, r1, r2, r3};
    for (int32_t k = 0; k < 4; ++k) {
      const __m256d t = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(table + 2 * (j + k)));
      const __m128 f = points[k];
      ab = _mm256_add_pd(ab, _mm256_mul_pd(_mm256_cvtps_pd(_mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 0, 0))), t));
      cd = _mm256_add_pd(cd, _mm256_mul_pd(_mm256_cvtps_pd(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 3, 2, 2))), t));
      dc = _mm256_add_pd(dc, _mm256_cvtps_pd(f));
    }
  }
  double sums[3][4];
  _mm256_storeu_pd(sums[0], ab);
  _mm256_storeu_pd(sums[1], cd);
  _mm256_storeu_pd(sums[2], dc);
  for (int32_t b = 0; b < 4; ++b) {
    s[b][0] = sums[b / 2][2 * (b % 2)];
    s[b][1] = sums[b / 2][2 * (b % 2) + 1];
    s[b][2] = sums[2][b];
  }
  for (; j < n; ++j) {
    for (int32_t b = 0; b < 4; ++b) {
      const double v = x[b][j];
      s[b][0] += v * table[2 * j];
      s[b][1] += v * table[2 * j + 1];
      s[b][2] += v;
    }
    if (wave != nullptr) wave[j] = (((wave[j] + x[0][j]) + x[1][j]) + x[2][j]) + x[3][j];
  }
}
#endif

// The cycles of consecutive blocks, block by block, added into the average
// wave: for each point, its samples in the order of the blocks' cycles.
void AddToWave(const float* first, int32_t blocks, int32_t n, int32_t cycles, float* wave) {
  const int64_t points = static_cast<int64_t>(blocks) * cycles * n;
  for (int32_t j = 0; j < n; ++j) {
    float w = wave[j];
    for (int64_t k = j; k < points; k += n) w += first[k];
    wave[j] = w;
  }
}

// One cycle of the plain path (no leak, no measured reference, samples as
// they are): for each point j in order re += x[j] sin_j, im += x[j] cos_j
// and dc += x[j], in doubles, each product rounded before its sum; and the
// cycle added into the average wave. The sums depend each on the one before,
// so a cycle takes as long as its chain of additions: the fewer instructions
// a point needs, the further the processor runs ahead into the next block
// while a block's results are computed. Re and im are added as one pair.
void PlainCycle(const float* x, const double* table, float* wave, int32_t n, double& re, double& im, double& dc) {
  int32_t j = 0;
#if defined(__SSE2__)
  __m128d pair = _mm_set_pd(im, re);
  __m128d sum = _mm_set_sd(dc);
  for (; j + 4 <= n; j += 4) {
    const __m128 x4 = _mm_loadu_ps(x + j);
    _mm_storeu_ps(wave + j, _mm_add_ps(_mm_loadu_ps(wave + j), x4));
    const __m128d x01 = _mm_cvtps_pd(x4);
    const __m128d x23 = _mm_cvtps_pd(_mm_movehl_ps(x4, x4));
    const __m128d v0 = _mm_unpacklo_pd(x01, x01), v1 = _mm_unpackhi_pd(x01, x01);
    const __m128d v2 = _mm_unpacklo_pd(x23, x23), v3 = _mm_unpackhi_pd(x23, x23);
    const double* t = table + 2 * j;
    pair = _mm_add_pd(pair, _mm_mul_pd(v0, _mm_loadu_pd(t)));
    sum = _mm_add_sd(sum, v0);
    pair = _mm_add_pd(pair, _mm_mul_pd(v1, _mm_loadu_pd(t + 2)));
    sum = _mm_add_sd(sum, v1);
    pair = _mm_add_pd(pair, _mm_mul_pd(v2, _mm_loadu_pd(t + 4)));
    sum = _mm_add_sd(sum, v2);
    pair = _mm_add_pd(pair, _mm_mul_pd(v3, _mm_loadu_pd(t + 6)));
    sum = _mm_add_sd(sum, v3);
  }
  re = _mm_cvtsd_f64(pair);
  im = _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
  dc = _mm_cvtsd_f64(sum);
#endif
  for (; j < n; ++j) {
    const double v = x[j];
    re += v * table[2 * j];
    im += v * table[2 * j + 1];
    dc += v;
    wave[j] += x[j];
  }
}

}  // namespace

namespace {

// A block's results from its sums (re, im and dc, and with a measured
// reference its own re and im), added into the sweep's sums; offset moves
// on by one block.
void FinishBlock(LockInContextRecord& c, double re, double im, double dc, double refRe, double refIm, bool measured,
                 int32_t& offset) {
  const double f = 2.0 / c.BlockPoints;
  if (!measured) {
    c.Re = re * f;
    c.Im = im * f;
    c.DC = dc * c.DCFactor;
  } else {
    // The admittance is the ratio of the two demodulated waves: the
    // tables' own phase and scale cancel, and the ratio holds at any number
    // of points per cycle from three up (a reference amplitude estimated
    // from the mean of |u| would be off by up to 20 % at 4 and 8 points,
    // with the sampling's phase on the sine). Its angle is the current's
    // lead over the voltage, in its full circle: a real part below zero
    // must not fold onto the other half.
    const double refPower = refRe * refRe + refIm * refIm;
    const double yRe = (re * refRe + im * refIm) / refPower;
    const double yIm = (im * refRe - re * refIm) / refPower;
    double mag = std::sqrt(yRe * yRe + yIm * yIm);
    double th = -std::atan2(yIm, yRe) * kDeg;
    // The current monitor's path attenuates as it turns the phase.
    mag /= S().ManualAttenuation * c.PathAttenuation;
    th = (90.0 + th + S().ManualPhaseShift + c.PathPhase) * kRad;
    c.Re = mag * std::sin(th);
    c.Im = mag * std::cos(th);
    c.DC = dc / c.BlockPoints;
  }
  c.SumDC += c.DC;
  c.SumRe += c.Re;
  c.SumIm += c.Im;
  if (S().LMode == ModeSineDC) {
    c.Re += c.CompRe;
    c.Im += c.CompIm;
  }
  c.CyclesDone += c.CyclesPerBlock;
  offset += c.BlockPoints;
}

}  // namespace

void NextAverage(LockInContextRecord& c, const float* samples, const float* second, int32_t& offset) {
  // Samples from which "Subtract Zero" took the zero offset (a trace read
  // for the computation, the earlier pieces of a chunk-wise sweep) get it
  // back; without the option they hold the values as recorded.
  const bool zeroOn = Setup::Settings.SubtractZero && (c.CreateTraces || c.Continuous);
  const double z = zeroOn && c.ParentTrace != nullptr ? c.ParentTrace->ZeroOffset : 0.0;
  // The measured reference is the second input less its zero level (the
  // holding potential), whether or not the option took it off the samples.
  const double zv = second != nullptr && c.VmonTrace != nullptr ? c.VmonTrace->ZeroOffset : 0.0;
  const double zvBack = zeroOn ? zv : 0.0;
  const int32_t n = c.PointsPerCycle;
  const double* table = c.RefTable;
  double re = 0.0, im = 0.0, dc = 0.0;
  // With a measured reference: the reference demodulated as the current
  // is, against the same tables.
  double refRe = 0.0, refIm = 0.0;
  const float* leak = c.LeakData;
  int32_t p = offset;
  const bool plain = second == nullptr && leak == nullptr && !c.CreateTraces;
  for (int32_t k = 0; k < c.CyclesPerBlock; ++k) {
    // The plain path (a continuous run's first blocks reach back before the
    // chunk: those cycles take the loop below).
    if (plain && !(c.Continuous && p < 0)) {
      PlainCycle(samples + p, table, c.AvgWave, n, re, im, dc);
      p += n;
      continue;
    }
    for (int32_t j = 0; j < n; ++j, ++p) {
      double x = samples[p];
      if (c.CreateTraces || (c.Continuous && p < 0)) x += z;
      if (leak != nullptr) x += leak[p];
      re += x * table[2 * j];
      im += x * table[2 * j + 1];
      if (second != nullptr) {
        double u = second[p];
        if (c.CreateTraces || (c.Continuous && p < 0)) u += zvBack;
        refRe += (u - zv) * table[2 * j];
        refIm += (u - zv) * table[2 * j + 1];
      }
      dc += x;
      c.AvgWave[j] += static_cast<float>(x);
    }
  }
  FinishBlock(c, re, im, dc, refRe, refIm, second != nullptr, offset);
}

namespace {


// The results of a block from its re, im and dc (the phase, slot 3, apart):
// re, im and dc come back as the amplifier's Rs compensation leaves them;
// cm, gm and gs are also in values.
template <typename V>
void BlockValues(const LockInContextRecord& c, V& re, V& im, V& dc, V (&values)[kResultSlots]) {
  const V m2 = re * re + im * im;
  V yre = 0.0, yim = 0.0, yabs = 0.0, zre = 0.0, zim = 0.0, zabs = 0.0;
  if (c.CurrentClamp) {
    zre = re;
    zim = im;
    zabs = Sqrt(m2);
    yre = re / m2;
    yim = im / m2;
    yabs = 1.0 / zabs;
  } else {
    yre = re;
    yim = im;
    yabs = Sqrt(m2);
    zre = re / m2;
    zim = im / m2;
    zabs = 1.0 / yabs;
  }
  V cm = kNaN, gm = kNaN, gs = kNaN;
  switch (S().LMode) {
    case ModeSineDC: {
      // The series-resistance correction of the amplifier's Rs compensation.
      if (c.Q9Recorded && c.CSlowOn && c.RsCompOn) {
        const double a = c.RsFraction / c.GSeries;
        dc = dc / (1.0 + a * dc);
        const V b = 1.0 + a * re, cc = a * im, d = b * b + cc * cc;
        const V r = (re * b + im * cc) / d;
        const V i = (im * b - re * cc) / d;
        re = r;
        im = i;
      }
      gs = re + im * im / (re - dc);
      gm = dc * gs / (gs - dc);
      cm = (1.0 / c.Omega) * gs * gs / (gs - dc) * (re - dc) / im;
      break;
    }
    case ModePWLinear:
      cm = im / c.Omega * c.PLF;
      gm = re * c.PLF;
      gs = -(re * c.PLF) / c.PLD;
      break;
    case ModeOnCell:
      cm = im / c.Omega;
      gm = re;
      break;
    default: break;
  }
  const V cv = UnlessZero(im, m2 / (c.Omega * im));
  const V gp = UnlessZero(re, m2 / re);
  const V out[kResultSlots] = {yre, yim, yabs, 0.0, zre, zim, zabs, cm, gm, gs, dc, cv, gp};
  for (int32_t k = 0; k < kResultSlots; ++k) values[k] = out[k];
}

void StoreValues(LockInContextRecord& c, int32_t index, const double (&values)[kResultSlots]) {
  if (index < 0 || index >= c.VectorLength) return;
  for (int32_t k = 0; k < kResultSlots; ++k) {
    if (c.Vectors[k] != nullptr) c.Vectors[k][index] = static_cast<float>(values[k]);
  }
}

}  // namespace

void FeedVectors(LockInContextRecord& c, int32_t index) {
  const float ph = AlignedPhase(c.Re, c.Im);
  double values[kResultSlots];
  BlockValues(c, c.Re, c.Im, c.DC, values);
  c.SumCm += values[7];
  c.SumGm += values[8];
  c.SumGs += values[9];
  values[3] = ph;
  StoreValues(c, index, values);
}

namespace {

// FeedVectors for two blocks at once, the first's results at index, the
// second's at index + 1, from their re, im and dc; the context's re, im and
// dc are left as the second's FeedVectors leaves them.
void FeedVectorsPair(LockInContextRecord& c, int32_t index, const double (&first)[3], const double (&second)[3]) {
#if defined(__SSE2__)
  Lanes re = _mm_set_pd(second[0], first[0]), im = _mm_set_pd(second[1], first[1]);
  Lanes dc = _mm_set_pd(second[2], first[2]);
  double approx[2];
  const Lanes angles = PhaseApprox(re, im);
  _mm_storel_pd(&approx[0], angles.v);
  _mm_storeh_pd(&approx[1], angles.v);
  const float ph[2] = {PhaseOf(approx[0], first[0], first[1]), PhaseOf(approx[1], second[0], second[1])};
  Lanes lanes[kResultSlots] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  BlockValues(c, re, im, dc, lanes);
  double values[2][kResultSlots];
  for (int32_t k = 0; k < kResultSlots; ++k) {
    _mm_storel_pd(&values[0][k], lanes[k].v);
    _mm_storeh_pd(&values[1][k], lanes[k].v);
  }
  for (int32_t b = 0; b < 2; ++b) {
    c.SumCm += values[b][7];
    c.SumGm += values[b][8];
    c.SumGs += values[b][9];
    values[b][3] = ph[b];
    StoreValues(c, index + b, values[b]);
  }
  c.Re = _mm_cvtsd_f64(_mm_unpackhi_pd(re.v, re.v));
  c.Im = _mm_cvtsd_f64(_mm_unpackhi_pd(im.v, im.v));
  c.DC = _mm_cvtsd_f64(_mm_unpackhi_pd(dc.v, dc.v));
#else
  c.Re = first[0];
  c.Im = first[1];
  c.DC = first[2];
  FeedVectors(c, index);
  c.Re = second[0];
  c.Im = second[1];
  c.DC = second[2];
  FeedVectors(c, index + 1);
#endif
}

}  // namespace

void DemodulateBlocks(LockInContextRecord& c, const float* samples, const float* second, int32_t& offset,
                      int32_t first, int32_t count) {
  const bool plain = second == nullptr && c.LeakData == nullptr && !c.CreateTraces;
  const int32_t n = c.PointsPerCycle, cycles = c.CyclesPerBlock;
  const int32_t end = first + count;
  int32_t i = first;
  // Two blocks at a time on the plain path (a continuous run's first blocks
  // reach back before the chunk: those take NextAverage's own loop); the
  // results of each computed and stored in the blocks' order, as one block
  // after the other would give them.
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx");
#endif
  while (i < end) {
    if (!plain || end - i < 2 || (c.Continuous && offset < 0)) {
      NextAverage(c, samples, second, offset);
      FeedVectors(c, i++);
      continue;
    }
#if defined(__x86_64__)
    if (wide && end - i >= 4) {
      // Four blocks at a time where the processor has the registers.
      const float* first = samples + offset;
      const int32_t bp = c.BlockPoints;
      double sums[4][3] = {};
      float* const wave = cycles == 1 ? c.AvgWave : nullptr;
      for (int32_t k = 0; k < cycles; ++k) {
        const float* const x[4] = {first + static_cast<int64_t>(k) * n, first + bp + static_cast<int64_t>(k) * n,
                                   first + 2 * static_cast<int64_t>(bp) + static_cast<int64_t>(k) * n,
                                   first + 3 * static_cast<int64_t>(bp) + static_cast<int64_t>(k) * n};
        PlainCycleQuad(x, c.RefTable, n, wave, sums);
      }
      if (wave == nullptr) AddToWave(first, 4, n, cycles, c.AvgWave);
      double results[4][3];
      for (int32_t b = 0; b < 4; ++b) {
        FinishBlock(c, sums[b][0], sums[b][1], sums[b][2], 0.0, 0.0, false, offset);
        results[b][0] = c.Re;
        results[b][1] = c.Im;
        results[b][2] = c.DC;
      }
      FeedVectorsPair(c, i, results[0], results[1]);
      FeedVectorsPair(c, i + 2, results[2], results[3]);
      i += 4;
      continue;
    }
#endif
    const float* a = samples + offset;
    const float* b = a + c.BlockPoints;
    double sa[3] = {}, sb[3] = {};
    // One cycle a block: its points go into the wave as they are read.
    float* const wave = cycles == 1 ? c.AvgWave : nullptr;
    for (int32_t k = 0; k < cycles; ++k) {
      PlainCyclePair(a + static_cast<int64_t>(k) * n, b + static_cast<int64_t>(k) * n, c.RefTable, n, wave, sa, sb);
    }
    if (wave == nullptr) AddToWave(a, 2, n, cycles, c.AvgWave);
    double first[3], next[3];
    FinishBlock(c, sa[0], sa[1], sa[2], 0.0, 0.0, false, offset);
    first[0] = c.Re;
    first[1] = c.Im;
    first[2] = c.DC;
    FinishBlock(c, sb[0], sb[1], sb[2], 0.0, 0.0, false, offset);
    next[0] = c.Re;
    next[1] = c.Im;
    next[2] = c.DC;
    FeedVectorsPair(c, i, first, next);
    i += 2;
  }
}


void ComputeResultsOnce(LockInContextRecord& c) {
  const int32_t n = c.CyclesPerBlock > 0 ? c.CyclesDone / c.CyclesPerBlock : 0;
  if (n > 0) {
    if (S().LMode == ModeSineDC) {
      c.SumRe = c.SumRe / n + c.CompRe;
      c.SumIm = c.SumIm / n + c.CompIm;
    }
    c.SumDC /= n;
    c.SumCm /= n;
    c.SumGm /= n;
    c.SumGs /= n;
  }
  MakeResults(c);
  if (CalibrationFlag) {
    const double att = std::sqrt(c.SumRe * c.SumRe + c.SumIm * c.SumIm) / c.SumDC;
    // A run without a demodulated block, or one whose result is not a
    // number, keeps the calibration in force.
    if (n <= 0 || !std::isfinite(att) || !std::isfinite(c.Phase) || att <= 0.0) {
      TermIO::WriteAlertLine("External Calibration not successful!");
      return;
    }
    S().IntAttenuation = att;
    S().IntPhase = c.Phase;
    CriticalParams.CalAttenuation = att;
    CriticalParams.CalPhase = c.Phase;
    c.CalAttenuation = att;
    c.CalPhase = c.Phase;
    NoteCalibrationStored();
  }
  TerminalReport(c);
}

bool Compute(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* stimChannel,
             Stim::ChannelRecord* recChannel, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
             Vivero::TraceRecord* parentTrace, bool createTraces) {
  if (computing) {
    Refuse("LockIn: a computation is already running.");
    return false;
  }
  computing = true;
  lastRefusal.clear();
  zeroVoltage = false;
  LockInContextRecord& c = DefaultContext;
  InitContext(c, true);
  c.Stimulation = stimulation;
  c.StimChannel = stimChannel;
  c.RecChannel = recChannel;
  c.Series = series;
  c.Sweep = sweep;
  c.ParentTrace = parentTrace;
  c.CreateTraces = createTraces;
  c.Continuous = false;
  c.RecEntry = recChannel != nullptr ? Tree::GetEntry(recChannel) : 0;
  c.AddLeak = createTraces && Setup::Settings.SubtractLeak;
  bool result = parentTrace != nullptr && parentTrace->DataPtr != nullptr && stimChannel != nullptr &&
                SetupParams(c) && IsValidSeries(c) && ValidCalibration(c) && SetupPWLinear(c) && AllocateVectors(c);
  // Offline the samples come from the data file whatever page the display
  // shows; a sweep just recorded is held whole.
  WholeTraces whole;
  if (result && createTraces && (!HoldWhole(sweep, parentTrace, whole) || !HoldWhole(sweep, c.VmonTrace, whole))) {
    Refuse("LockIn: the trace could not be read.");
    result = false;
  }
  if (result) {
    c.SegIndex = 1;
    const float* samples = parentTrace->DataPtr;
    const float* second = c.VmonTrace != nullptr ? c.VmonTrace->DataPtr : nullptr;
    const int32_t held = HeldPoints(parentTrace);
    if (second != nullptr && HeldPoints(c.VmonTrace) < held) {
      TermIO::WriteAlertLine(" ## LockIn: Vmon trace not found ## ");
      second = nullptr;
      c.VmonTrace = nullptr;
    }
    c.SumRe = c.SumIm = c.SumDC = 0.0;
    c.LeakData = nullptr;
    if (c.AddLeak && sweep != nullptr) {
      Vivero::TraceRecord* leak = nullptr;
      if (Display::GetLeakTrace(sweep, parentTrace, leak) && leak != nullptr) {
        int32_t first = 0, count = 0;
        const float* data = Display::GetTraceData(series, sweep, leak, true, first, count);
        if (data != nullptr && (first != 0 || count < leak->DataPoints)) {
          whole.push_back(std::make_unique<Display::WholeTrace>(sweep, leak));
          data = whole.back()->Loaded() ? leak->DataPtr : nullptr;
        }
        if (data != nullptr && HeldPoints(leak) >= held) c.LeakData = data;
      }
    }
    for (;;) {
      bool cyclic = false;
      if (!NextSegment(c, nullptr, parentTrace, cyclic)) break;
      int32_t n;
      if (cyclic) {
        CalculateCoeffs(c);
        DoSkipAverages(c);
        // A skip longer than the segment gives a negative n: the result
        // index goes back to the segment's end, where the next segment's
        // points begin.
        n = c.SegPoints / c.BlockPoints - c.SkipBlocks;
        int32_t offset = n > 0 ? c.SegStart + c.SkipBlocks * c.BlockPoints : 0;
        if (n > 0) DemodulateBlocks(c, samples, second, offset, c.ResultCount, n);
        c.ResultCount += n;
        if (CalibrationFlag) break;
      } else {
        n = c.SegPoints / c.BlockPoints;
        SkipNonCyclic(c, n);
        AdjustCounter(c, n);
      }
    }
    whole.clear();
    c.LeakData = nullptr;
    if (!zeroVoltage) {
      ComputeResultsOnce(c);
      parentTrace->LockInCM = c.SumCm;
      parentTrace->LockInGM = c.SumGm;
      parentTrace->LockInGS = c.SumGs;
      parentTrace->LockInPhase = c.Phase;
      if (createTraces) {
        result = CreateResultTraces(c);
        FixupCompressionFactor(c);
      } else {
        result = CopyResultToTraces(c);
      }
    } else {
      result = false;
    }
  }
  DeallocateVectors(c);
  computing = false;
  return result;
}

}  // namespace LockInCalc
