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

// The series-resistance correction of the amplifier's Rs compensation.
void Qor9RsCompensation(LockInContextRecord& c) {
  if (!(c.Q9Recorded && c.CSlowOn && c.RsCompOn)) return;
  const double a = c.RsFraction / c.GSeries;
  c.DC = c.DC / (1.0 + a * c.DC);
  const double b = 1.0 + a * c.Re, cc = a * c.Im, d = b * b + cc * cc;
  const double re = (c.Re * b + c.Im * cc) / d;
  const double im = (c.Im * b - c.Re * cc) / d;
  c.Re = re;
  c.Im = im;
}

void MakeResults(LockInContextRecord& c) {
  c.Phase = AlignPhase(std::atan(c.SumIm / c.SumRe) * kDeg, c.SumRe, c.SumIm);
}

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
  if (c.Q9Recorded && hasQ9 && !c.CurrentClamp && c.RecChannel != nullptr && played > 0.0) {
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
  for (int32_t i = 0; i < n; ++i) {
    c.RefTable[i] = std::sin(theta) / a;
    c.RefTable[i + kMaxPointsPerCycle] = std::cos(theta) / a;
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
  const double* sine = c.RefTable;
  const double* cosine = c.RefTable + kMaxPointsPerCycle;
  double re = 0.0, im = 0.0, dc = 0.0;
  // With a measured reference: the reference demodulated as the current
  // is, against the same tables.
  double refRe = 0.0, refIm = 0.0;
  const float* leak = c.LeakData;
  int32_t p = offset;
  const bool plain = second == nullptr && leak == nullptr && !c.CreateTraces;
  // Every cycle of the block on the plain path (a continuous run's first
  // blocks reach back before the chunk: those take the loop below).
  const bool wholeBlockPlain = plain && !(c.Continuous && p < 0);
  if (wholeBlockPlain) {
    // The plain path: two multiply-adds and one sum per sample, then the
    // cycles added into the average wave (each point's sum in the cycles'
    // order, as one loop would add them, but in a loop of its own that
    // takes several points at a time).
    const int32_t cycles = c.CyclesPerBlock;
    for (int32_t k = 0; k < cycles; ++k) {
      const float* x = samples + p + static_cast<int64_t>(k) * n;
      for (int32_t j = 0; j < n; ++j) {
        const double v = x[j];
        re += v * sine[j];
        im += v * cosine[j];
        dc += v;
      }
    }
    float* const wave = c.AvgWave;
    for (int32_t k = 0; k < cycles; ++k) {
      const float* x = samples + p + static_cast<int64_t>(k) * n;
      for (int32_t j = 0; j < n; ++j) wave[j] += x[j];
    }
    p += cycles * n;
  }
  for (int32_t k = wholeBlockPlain ? c.CyclesPerBlock : 0; k < c.CyclesPerBlock; ++k) {
    if (plain && !(c.Continuous && p < 0)) {
      const float* x = samples + p;
      for (int32_t j = 0; j < n; ++j) {
        const double v = x[j];
        re += v * sine[j];
        im += v * cosine[j];
        dc += v;
        c.AvgWave[j] += x[j];
      }
      p += n;
      continue;
    }
    for (int32_t j = 0; j < n; ++j, ++p) {
      double x = samples[p];
      if (c.CreateTraces || (c.Continuous && p < 0)) x += z;
      if (leak != nullptr) x += leak[p];
      re += x * sine[j];
      im += x * cosine[j];
      if (second != nullptr) {
        double u = second[p];
        if (c.CreateTraces || (c.Continuous && p < 0)) u += zvBack;
        refRe += (u - zv) * sine[j];
        refIm += (u - zv) * cosine[j];
      }
      dc += x;
      c.AvgWave[j] += static_cast<float>(x);
    }
  }
  const double f = 2.0 / c.BlockPoints;
  if (second == nullptr) {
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

void FeedVectors(LockInContextRecord& c, int32_t index) {
  const double m2 = c.Re * c.Re + c.Im * c.Im;
  const double ph = AlignPhase(std::atan(c.Im / c.Re) * kDeg, c.Re, c.Im);
  double yre, yim, yabs, zre, zim, zabs;
  if (c.CurrentClamp) {
    zre = c.Re;
    zim = c.Im;
    zabs = std::sqrt(m2);
    yre = c.Re / m2;
    yim = c.Im / m2;
    yabs = 1.0 / zabs;
  } else {
    yre = c.Re;
    yim = c.Im;
    yabs = std::sqrt(m2);
    zre = c.Re / m2;
    zim = c.Im / m2;
    zabs = 1.0 / yabs;
  }
  double cm = kNaN, gm = kNaN, gs = kNaN;
  switch (S().LMode) {
    case ModeSineDC: {
      Qor9RsCompensation(c);
      gs = c.Re + c.Im * c.Im / (c.Re - c.DC);
      gm = c.DC * gs / (gs - c.DC);
      cm = (1.0 / c.Omega) * gs * gs / (gs - c.DC) * (c.Re - c.DC) / c.Im;
      break;
    }
    case ModePWLinear:
      cm = c.Im / c.Omega * c.PLF;
      gm = c.Re * c.PLF;
      gs = -(c.Re * c.PLF) / c.PLD;
      break;
    case ModeOnCell:
      cm = c.Im / c.Omega;
      gm = c.Re;
      break;
    default: break;
  }
  const double cv = c.Im == 0.0 ? kNaN : m2 / (c.Omega * c.Im);
  const double gp = c.Re == 0.0 ? kNaN : m2 / c.Re;
  c.SumCm += cm;
  c.SumGm += gm;
  c.SumGs += gs;
  if (index < 0 || index >= c.VectorLength) return;
  const double values[kResultSlots] = {yre, yim, yabs, ph, zre, zim, zabs, cm, gm, gs, c.DC, cv, gp};
  for (int32_t k = 0; k < kResultSlots; ++k) {
    if (c.Vectors[k] != nullptr) c.Vectors[k][index] = static_cast<float>(values[k]);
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
        for (int32_t i = c.ResultCount; i < c.ResultCount + n; ++i) {
          NextAverage(c, samples, second, offset);
          FeedVectors(c, i);
        }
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
