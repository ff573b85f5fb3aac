// Chirp: the spectra of a sweep (see Chirp.h). The chirp segments of a
// parent trace are averaged, transformed against the chirp, optionally
// divided by a reference trace's transfer function, turned into admittance,
// impedance and phase per frequency bin and written into the result traces
// (online: the sweep's own; offline: found or created and stored).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "base/Buffer.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "electrochem/chirp/Chirp.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "numerics/Angle.h"
#include "numerics/equations/TraceMath.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/TermIO.h"

namespace Chirp {

int32_t ChirpAnalysisSamples = 0;

namespace {

constexpr int32_t kArrays = 12;
constexpr double kDegrees = 57.29577951308232;

Buffer::NamedBuffer analysisHandle = nullptr;
float* analysisAdr = nullptr;
int32_t analysisMaxSamples = 0;
float* arrays[kArrays] = {};

ChirpSettingsRecord& S() { return ChirpSettings; }

float* A(int32_t array) { return arrays[array]; }

Vivero::TraceRecord* TraceAt(Vivero::SweepRecord* sweep, int32_t n) {
  return static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, n));
}

int32_t SweepNumber(const Vivero::SweepRecord* sweep) {
  return sweep != nullptr && sweep->SweepCount > 0 ? sweep->SweepCount : 1;
}

// The array that holds a kind's results.
int32_t ArrayOfKind(int32_t kind) {
  switch (kind) {
    case KindAvg: return ArrAverage;
    case KindPhase: return ArrPhase;
    case KindAdmitY: return ArrGain;
    case KindRealY: return ArrRealY;
    case KindImagY: return ArrImagY;
    case KindRealZ: return ArrRealZ;
    case KindImagZ: return ArrImagZ;
    case KindImpZ: return ArrImpZ;
    default: return -1;
  }
}

void CorrectionModeError(const char* suffix) {
  const int32_t mode = S().CorrectionMode;
  std::string text = mode < 33 ? "Chirp: correction trace " + std::to_string(mode)
                               : "Chirp: correction trace buffer " + std::to_string(mode - 32);
  text += suffix;
  if (text.size() > 80) text.resize(80);
  TermIO::WriteAlertLine(Strings::CStr::Of(text));
}

// The segment's first sample and point count in this sweep, on the trace's
// own sample interval.
void ChirpSegmentPoints(Vivero::SweepRecord* sweep, const Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence,
                        Stim::ChannelRecord* da, int32_t k, int32_t& first, int32_t& count) {
  const double interval = trace->XInterval > 0.0 ? trace->XInterval : sequence->SampleInterval;
  StimDecode::SegmentPoints(SweepNumber(sweep), sequence, da, interval, k, first, count);
}

void SetYrange(Vivero::TraceRecord* trace) {
  const ChirpSettingsRecord& s = S();
  switch (trace->SourceNumber) {
    case KindPhase: trace->YRange = s.YRange[YPhase]; break;
    case KindAdmitY: trace->YRange = s.YRange[YAdmitY]; break;
    case KindRealY: trace->YRange = s.YRange[YRealY]; break;
    case KindImagY: trace->YRange = s.YRange[YImagY]; break;
    case KindRealZ: trace->YRange = s.YRange[YRealZ]; break;
    case KindImagZ: trace->YRange = s.YRange[YImagZ]; break;
    case KindImpZ: trace->YRange = s.YRange[YImpZ]; break;
    default: break;
  }
}

void ComputeYrange(Vivero::TraceRecord* trace) {
  trace->YRangeKnown = false;
  DataFile::GetTraceYrange(trace, trace->DataPtr, trace->DataPoints);
}

void CopyTraceFields(const Vivero::TraceRecord* parent, Vivero::TraceRecord* trace, const Stim::ChannelRecord* da,
                     int32_t key, int32_t kind, int32_t points, int32_t factor) {
  trace->SourceKind = 4;
  trace->SourceNumber = static_cast<int16_t>(kind);
  trace->DataFormat = 2;
  trace->RecordingMode = parent->RecordingMode;
  trace->AmplIndex = parent->AmplIndex;
  trace->AverageCount = factor * parent->AverageCount;
  trace->DAChannel = key;
  trace->SourceChannel = key;
  trace->DataKind = static_cast<uint16_t>(trace->DataKind | 4u);
  trace->Holding = parent->Holding;
  trace->Bandwidth = parent->Bandwidth;
  trace->PipetteResistance = parent->PipetteResistance;
  trace->CellPotential = parent->CellPotential;
  trace->SealResistance = parent->SealResistance;
  trace->CSlow = parent->CSlow;
  trace->GSeries = parent->GSeries;
  trace->RsValue = parent->RsValue;
  trace->LeakComp = parent->LeakComp;
  trace->MConductance = parent->MConductance;
  trace->LockInCM = parent->LockInCM;
  trace->LockInGM = parent->LockInGM;
  trace->LockInGS = parent->LockInGS;
  GetLabel(trace);
  if (kind == KindAvg) {
    trace->XStart = parent->XStart;
    trace->XInterval = parent->XInterval;
    TraceMath::SetUsesXStart(trace, false);
    trace->DataFactor = 1.0;
    trace->IntDataOffset = 0.0;
    trace->TimeOffset = parent->TimeOffset;
    trace->ZeroOffset = parent->ZeroOffset;
    trace->YRange = parent->YRange;
    trace->YRangeKnown = parent->YRangeKnown;
    trace->YOffset = parent->YOffset;
    trace->YMin = parent->YMin;
    trace->YMax = parent->YMax;
    Amplifier::GetDataFactor(trace);
    return;
  }
  TraceMath::SetUsesXStart(trace, true);
  trace->TimeOffset = 0.0;
  trace->ZeroOffset = 0.0;
  const double f0 = da->ChirpStartFreq, f1 = da->ChirpEndFreq;
  if (S().LogCompression && f0 > 0.0 && f1 > 0.0) {
    const double l0 = std::log10(f0), l1 = std::log10(f1);
    trace->XStart = l0;
    // One point has no step between points: the whole span stands in.
    trace->XInterval = points >= 2 ? (l1 - l0) / (points - 1) : (l1 != l0 ? l1 - l0 : 1.0);
    Strings::Assign(Strings::Str(trace->XUnit), "log(Hz)");
  } else {
    trace->XStart = trace->XInterval = f0;
    Strings::Assign(Strings::Str(trace->XUnit), "Hz");
  }
}

void CopyToTargetTrace(Vivero::TraceRecord* trace, int32_t points) {
  const int32_t array = ArrayOfKind(trace->SourceNumber);
  if (array < 0 || trace->DataPtr == nullptr) return;
  const int32_t room = trace->DataCapacity > 0 ? trace->DataCapacity / 4 : trace->DataPoints;
  const int32_t n = std::clamp(points, 0, std::max(room, 0));
  std::copy(A(array), A(array) + n, trace->DataPtr);
  trace->DataPoints = n;
  trace->DataCount = n;
  trace->DataFirst = 0;
}

bool CopyResultsToTraces(Vivero::SweepRecord* sweep, const Vivero::TraceRecord* parent, const Stim::ChannelRecord* da,
                         int32_t key, int32_t points, int32_t d, int32_t g) {
  const int32_t count = Tree::Entries(sweep);
  for (int32_t n = 1; n <= count; ++n) {
    Vivero::TraceRecord* t = TraceAt(sweep, n);
    if (!IsChirpTrace(t) || t->DAChannel != key || t->DataPtr == nullptr) continue;
    const bool average = t->SourceNumber == KindAvg;
    const int32_t m = average ? d : points;
    CopyTraceFields(parent, t, da, key, t->SourceNumber, m, average ? g : 1);
    CopyToTargetTrace(t, m);
    SetYrange(t);
    ComputeYrange(t);
  }
  return true;
}

bool CreateAndStoreTrace(Vivero::SweepRecord* sweep, const Vivero::TraceRecord* parent, const Stim::ChannelRecord* da,
                         int32_t key, Vivero::TraceRecord* trace, int32_t kind, int32_t points, int32_t g) {
  bool temp = false;
  if (!DataTempFile::UseIt(temp)) return false;
  bool replace = true;
  if (temp && (trace == nullptr || !trace->InTempFile)) replace = false;
  if (trace != nullptr) {
    // Stored in place only where the new samples fit the room the old ones
    // took in the file; otherwise appended anew.
    const int64_t oldBytes = static_cast<int64_t>(trace->DataPoints) * DataFile::BytesPerPoint(trace->DataFormat);
    if (oldBytes < static_cast<int64_t>(points) * 4) replace = false;
    DataFile::DeallocateTrace(trace);
  } else {
    replace = false;
    Vivero::TraceRecord* added = nullptr;
    if (!TreeTools::AddTrace(StimBase::State.DataFile.ViveroTree, sweep, added, 0) || added == nullptr) {
      TermIO::WriteAlertLine("Chirp: could not create Trace");
      return false;
    }
    trace = added;
    trace->TraceCount = Tree::GetEntry(trace);
    DialogUt::Fill_TcKind(trace);
  }
  CopyTraceFields(parent, trace, da, key, kind, points, g);
  if (trace->AmplIndex >= 1) {
    std::string label = trace->Label;
    label += "_" + std::to_string(static_cast<int32_t>(trace->AmplIndex));
    Strings::AssignStd(Strings::Str(trace->Label), label);
  }
  if (temp) trace->InTempFile = true;
  float* saved = trace->DataPtr;
  const int32_t savedCapacity = trace->DataCapacity;
  trace->DataPoints = points;
  trace->DataCount = points;
  trace->DataFirst = 0;
  trace->DataPtr = A(ArrayOfKind(kind));
  trace->DataCapacity = points * 4;
  SetYrange(trace);
  ComputeYrange(trace);
  Tree::SetMark(trace, Tree::GetMark(sweep));
  const bool ok = DataFile::StoreTrace(trace, replace, true, true);
  if (!ok) TermIO::WriteAlertLine("Chirp: could not store Trace");
  trace->DataPtr = saved;
  trace->DataCapacity = savedCapacity;
  if (saved == nullptr) trace->DataCount = 0;
  Display::FlushTrace(trace->TraceCount);
  return ok;
}

bool FindCreateAndStoreTrace(Vivero::SweepRecord* sweep, const Vivero::TraceRecord* parent,
                             const Stim::ChannelRecord* da, int32_t key, int32_t kind, bool create, int32_t points,
                             int32_t g) {
  const int32_t count = Tree::Entries(sweep);
  for (int32_t n = 1; n <= count; ++n) {
    Vivero::TraceRecord* t = TraceAt(sweep, n);
    if (IsChirpTrace(t) && t->SourceNumber == kind && t->DAChannel == key) {
      return CreateAndStoreTrace(sweep, parent, da, key, t, kind, points, g);
    }
  }
  return create ? CreateAndStoreTrace(sweep, parent, da, key, nullptr, kind, points, g) : true;
}

bool FindCreateAndStoreTraces(Vivero::SweepRecord* sweep, const Vivero::TraceRecord* parent,
                              const Stim::ChannelRecord* da, int32_t key, int32_t points, int32_t d, int32_t g) {
  const ChirpSettingsRecord& s = S();
  if (s.InputSource != 1 && !FindCreateAndStoreTrace(sweep, parent, da, key, KindAvg, s.CreateAvg, d, g)) return false;
  const struct {
    int32_t kind;
    bool create;
  } kOrder[7] = {{KindAdmitY, s.CreateAdmitY}, {KindPhase, s.CreatePhase}, {KindRealY, s.CreateRealY},
                 {KindImagY, s.CreateImagY},   {KindRealZ, s.CreateRealZ}, {KindImagZ, s.CreateImagZ},
                 {KindImpZ, s.CreateImpZ}};
  for (const auto& k : kOrder) {
    if (!FindCreateAndStoreTrace(sweep, parent, da, key, k.kind, k.create, points, g)) return false;
  }
  return true;
}

// Offline the display may hold only a page of a sweep longer than its
// buffer: the chirps are averaged from the whole stored trace, read as a
// display load corrects it, while whole lives. FALSE with its alert.
bool HoldWhole(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, std::unique_ptr<Display::WholeTrace>& whole) {
  const bool held = trace->DataFirst == 0 && (trace->DataCount <= 0 || trace->DataCount >= trace->DataPoints);
  if (trace->DataPtr == nullptr || held) return true;
  whole = std::make_unique<Display::WholeTrace>(sweep, trace);
  if (whole->Loaded()) return true;
  TermIO::WriteAlertLine("Chirp: the trace could not be read.");
  return false;
}

// The reference (correction) trace's transfer function, bins 1 .. bins in
// real and imaginary parts, into arrays ArrRealY2 and ArrImagY2; FALSE with
// its Notebook alert.
bool TransformReference(Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence, Stim::ChannelRecord* da,
                        Stim::ChannelRecord* ad, int32_t d, int32_t bins, double amplitude, bool offline) {
  Vivero::TraceRecord* r = nullptr;
  if (!Display::TraceCountToTrace(sweep, S().CorrectionMode, r) || r == nullptr) {
    CorrectionModeError(" not found.");
    return false;
  }
  int32_t count = 0;
  std::unique_ptr<Display::WholeTrace> whole;
  if (offline && !HoldWhole(sweep, r, whole)) return false;
  if (S().InputSource == 1) {
    if (!IsChirpAverage(r)) {
      CorrectionModeError(" is not a chirp average.");
      return false;
    }
    count = GetAverageFromAverageTrace(r, A(ArrRealY2), d);
  } else {
    count = BuildChirpAverage(sweep, r, sequence, da, A(ArrRealY2), d, offline);
  }
  whole.reset();
  if (count <= 0) {
    CorrectionModeError(" has no chirp segment.");
    return false;
  }
  const double dt = sequence->SampleInterval;
  CopyAndCorrectLatency(A(ArrRealY2), A(ArrRealY2), d, dt);
  ChirpReal::TransformResponseParts(d, amplitude, da->DacChannel, ad->AdcChannel, dt, A(ArrRealY2), A(ArrImagY2),
                                    2, bins);
  return true;
}

// The arrays the derived quantities of the bins go to.
struct DerivedArrays {
  float* realY;
  float* imagY;
  float* gain;
  float* realZ;
  float* imagZ;
  float* impZ;
};

// The derived quantities of bins from .. count - 1 of x + i y, one bin at a
// time: result j from bin j, where x and y may be realY and imagY one bin
// further on (bin j is read before result j is written).
void DeriveBins(const float* x, const float* y, int32_t from, int32_t count, double h, bool impedance,
                const DerivedArrays& out) {
  for (int32_t j = from; j < count; ++j) {
    const double xj = x[j], yj = y[j];
    const double re = xj * h, im = yj * h;
    const double m = re * re + im * im;
    const double g = std::sqrt(xj * xj + yj * yj) * h;
    if (impedance) {
      out.gain[j] = static_cast<float>(1.0 / std::sqrt(m));
      out.realZ[j] = static_cast<float>(re);
      out.imagZ[j] = static_cast<float>(-im);
      out.realY[j] = static_cast<float>(re / m);
      out.imagY[j] = static_cast<float>(-im / m);
      out.impZ[j] = static_cast<float>(g);
    } else {
      out.gain[j] = static_cast<float>(g);
      out.realY[j] = static_cast<float>(re);
      out.imagY[j] = static_cast<float>(im);
      out.realZ[j] = static_cast<float>(re / m);
      out.imagZ[j] = static_cast<float>(im / m);
      out.impZ[j] = static_cast<float>(1.0 / std::sqrt(m));
    }
  }
}

#if defined(__x86_64__)
// DeriveBins four bins at a time in the processor's 256-bit registers, the
// same operations in the same order on each (no product is fused into a
// sum, each quotient and root rounded as one of DeriveBins), so every
// result is DeriveBins' to the bit. Divisions and roots take most of the
// time, and the wide registers make four at once. Each group of bins is
// loaded before its results are stored, so results j .. j + 3 overwrite
// only bins already read. With h = 1 (kUnit), re and im are x and y
// themselves and the root of x^2 + y^2 is the root of m, taken once. The
// bins done (a multiple of four).
template <bool kUnit, bool kImpedance>
__attribute__((target("avx"))) int32_t DeriveWideAvx(const float* x, const float* y, int32_t count, double h,
                                                     const DerivedArrays& out) {
  const __m256d vh = _mm256_set1_pd(h), one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d xj = _mm256_cvtps_pd(_mm_loadu_ps(x + j));
    const __m256d yj = _mm256_cvtps_pd(_mm_loadu_ps(y + j));
    __m256d re = xj, im = yj;
    if constexpr (!kUnit) {
      re = _mm256_mul_pd(xj, vh);
      im = _mm256_mul_pd(yj, vh);
    }
    const __m256d m = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
    const __m256d rootM = _mm256_sqrt_pd(m);
    __m256d g = rootM;
    if constexpr (!kUnit) {
      g = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(xj, xj), _mm256_mul_pd(yj, yj))), vh);
    }
    const __m128 inverseRoot = _mm256_cvtpd_ps(_mm256_div_pd(one, rootM));
    if constexpr (kImpedance) {
      const __m256d minusIm = _mm256_xor_pd(im, sign);
      _mm_storeu_ps(out.gain + j, inverseRoot);
      _mm_storeu_ps(out.realZ + j, _mm256_cvtpd_ps(re));
      _mm_storeu_ps(out.imagZ + j, _mm256_cvtpd_ps(minusIm));
      _mm_storeu_ps(out.realY + j, _mm256_cvtpd_ps(_mm256_div_pd(re, m)));
      _mm_storeu_ps(out.imagY + j, _mm256_cvtpd_ps(_mm256_div_pd(minusIm, m)));
      _mm_storeu_ps(out.impZ + j, _mm256_cvtpd_ps(g));
    } else {
      _mm_storeu_ps(out.gain + j, _mm256_cvtpd_ps(g));
      _mm_storeu_ps(out.realY + j, _mm256_cvtpd_ps(re));
      _mm_storeu_ps(out.imagY + j, _mm256_cvtpd_ps(im));
      _mm_storeu_ps(out.realZ + j, _mm256_cvtpd_ps(_mm256_div_pd(re, m)));
      _mm_storeu_ps(out.imagZ + j, _mm256_cvtpd_ps(_mm256_div_pd(im, m)));
      _mm_storeu_ps(out.impZ + j, inverseRoot);
    }
  }
  return j;
}
#endif

// The bins DeriveBins' wide form did, from bin 0 on; 0 where the processor
// has none.
int32_t DeriveWide(const float* x, const float* y, int32_t count, double h, bool impedance, const DerivedArrays& out) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) {
    if (h == 1.0) {
      return impedance ? DeriveWideAvx<true, true>(x, y, count, h, out) : DeriveWideAvx<true, false>(x, y, count, h, out);
    }
    return impedance ? DeriveWideAvx<false, true>(x, y, count, h, out) : DeriveWideAvx<false, false>(x, y, count, h, out);
  }
#endif
  (void)x;
  (void)y;
  (void)count;
  (void)h;
  (void)impedance;
  (void)out;
  return 0;
}

}  // namespace

float* AnalysisArrayPtr(int32_t array) { return array >= 0 && array < kArrays ? arrays[array] : nullptr; }

bool CreateChirpAnalysis(int32_t d) {
  if (d <= 0 || d > std::numeric_limits<int32_t>::max() / (4 * kArrays)) return false;
  if (analysisHandle == nullptr || analysisMaxSamples < d) {
    DeleteChirpAnalysis();
    Buffer::NamedBuffer b = Buffer::Create("ChirpAnalysis", Buffer::OrgBlock);
    if (b == nullptr) return false;
    void* block = nullptr;
    Buffer::AllocateBlock(b, 4 * kArrays * d, block);
    if (block == nullptr) {
      Buffer::Delete(b);
      return false;
    }
    analysisHandle = b;
    analysisAdr = static_cast<float*>(block);
    analysisMaxSamples = d;
  }
  std::fill(analysisAdr, analysisAdr + static_cast<size_t>(kArrays) * d, 0.0f);
  for (int32_t k = 0; k < kArrays; ++k) arrays[k] = analysisAdr + static_cast<size_t>(k) * d;
  ChirpAnalysisSamples = d;
  return true;
}

void DeleteChirpAnalysis() {
  if (analysisHandle != nullptr) Buffer::Delete(analysisHandle);
  analysisHandle = nullptr;
  analysisAdr = nullptr;
  analysisMaxSamples = 0;
  ChirpAnalysisSamples = 0;
  for (float*& p : arrays) p = nullptr;
}

bool IsParentTrace(const Vivero::TraceRecord* trace, const Stim::ChannelRecord* da) {
  return trace != nullptr && da != nullptr && !IsChirpTrace(trace) && (da->StimToDacFlags & kUseForSpectroscopy) != 0 &&
         da->ChirpWave;
}

int32_t GetMaxChirpSegmentPoints(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                                 Stim::StimulationRecord* sequence, Stim::ChannelRecord* da) {
  if (sequence == nullptr || da == nullptr || trace == nullptr) return 0;
  int32_t most = 0;
  for (int32_t k = 0; Stim::StimSegmentRecord* s = GetNextChirpSegment(da, k);) {
    (void)s;
    int32_t first = 0, count = 0;
    ChirpSegmentPoints(sweep, trace, sequence, da, k, first, count);
    most = std::max(most, count);
  }
  return most;
}

int32_t BuildChirpAverage(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence,
                          Stim::ChannelRecord* da, float* out, int32_t d, bool offline) {
  if (out == nullptr || d <= 0) return 0;
  std::fill(out, out + d, 0.0f);
  if (trace == nullptr || trace->DataPtr == nullptr || sequence == nullptr || da == nullptr) return 0;
  const float offset =
      offline || !Setup::Settings.SubtractZero ? 0.0f : static_cast<float>(-trace->ZeroOffset);
  // Only samples the trace holds: a sweep cut short holds fewer than its
  // segments describe.
  const int64_t heldFirst = trace->DataFirst, heldEnd = heldFirst + std::max(trace->DataCount, 0);
  int32_t n = 0, widest = 0;
  const int32_t segments = Tree::Entries(da);
  // The segments averaged: their first samples and point counts, in order.
  std::vector<std::pair<const float*, int32_t>> taken;
  // The first segments skipped count segments of every class: a constant
  // segment in front is there for the pre-chirp, which writes the chirp's
  // tail into it, so the first chirp behind it is already in its steady
  // state; without a segment in front, skipping lets the first chirp
  // settle the cell.
  for (int32_t k = std::max(GetSkip(da), 0) + 1; k <= segments; ++k) {
    auto* segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(da, k));
    if (segment == nullptr || segment->SegmentClass != Stim::Chirp) continue;
    int32_t first = 0, c = 0;
    ChirpSegmentPoints(sweep, trace, sequence, da, k, first, c);
    if (first < 0 || c <= 0) continue;
    c = std::min(c, d);
    if (first < heldFirst || first + static_cast<int64_t>(c) > heldEnd) continue;
    taken.emplace_back(trace->DataPtr + (first - heldFirst), c);
    ++n;
    widest = std::max(widest, c);
  }
  // Piece by piece, so that the sums stay in the processor's nearest cache:
  // each point's samples added from 0 in the segments' order, then divided
  // by their number and the offset added, as a pass per segment and one for
  // the mean would give it. The first segment's sums are 0 + x (the points
  // hold 0), and the last segment's sums are scaled as they are made.
  constexpr int32_t kPiece = 1024;
  const float inverse = 1.0f / static_cast<float>(std::max(n, 1));
  auto scaled = [&](float sum) { return n > 1 ? sum * inverse + offset : sum + offset; };
  for (int32_t from = 0; from < widest; from += kPiece) {
    const int32_t to = std::min(from + kPiece, widest);
    int32_t done = from;  // points from .. done - 1 are scaled
    for (size_t s = 0; s < taken.size(); ++s) {
      const float* x = taken[s].first;
      const int32_t end = std::min(to, taken[s].second);
      if (s + 1 == taken.size()) {
        for (int32_t i = from; i < end; ++i) out[i] = scaled(out[i] + x[i]);
        done = std::max(end, from);
      } else if (s == 0) {
        for (int32_t i = from; i < end; ++i) out[i] = 0.0f + x[i];
      } else {
        for (int32_t i = from; i < end; ++i) out[i] += x[i];
      }
    }
    for (int32_t i = done; i < to; ++i) out[i] = scaled(out[i]);
  }
  return n;
}

int32_t GetAverageFromAverageTrace(const Vivero::TraceRecord* average, float* out, int32_t d) {
  if (out == nullptr || d <= 0) return 0;
  std::fill(out, out + d, 0.0f);
  if (average == nullptr || average->DataPtr == nullptr) return 0;
  const int32_t n = std::clamp(average->DataCount, 0, d);
  std::copy(average->DataPtr, average->DataPtr + n, out);
  return average->AverageCount;
}

void CopyAndCorrectLatency(const float* source, float* destination, int32_t d, double interval) {
  if (source == nullptr || destination == nullptr || d <= 0) return;
  // The average is one period of a periodic response: the samples moved
  // out at one end are the ones that belong in front of the other, so the
  // shift turns the period instead of filling a gap with zeros (a zero
  // sample would leak into every frequency bin).
  const int64_t latency = ADMeasure::GetAdcLatency(interval);
  const int64_t shift = ((1 - latency) % d + d) % d;  // samples later
  if (source == destination) {
    if (shift != 0) std::rotate(destination, destination + (d - shift), destination + d);
    return;
  }
  // Apart: the two pieces copied to their turned places in one pass.
  const size_t tail = static_cast<size_t>(shift), head = static_cast<size_t>(d) - tail;
  std::memmove(destination, source + head, sizeof(float) * tail);
  std::memmove(destination + tail, source, sizeof(float) * head);
}

int32_t MakeDerivedData(const Stim::ChannelRecord* da, int32_t bins, double h) {
  if (da == nullptr || bins <= 0 || A(ArrRealY) == nullptr) return 0;
  const bool impedance = da->AmplMode == 2;
  float* const realY = A(ArrRealY);
  float* const imagY = A(ArrImagY);
  float* const phase = A(ArrPhase);
  float* const gain = A(ArrGain);
  float* const realZ = A(ArrRealZ);
  float* const imagZ = A(ArrImagZ);
  float* const impZ = A(ArrImpZ);
  // The phases of bins 1 .. bins first, before the loop below writes its
  // results over the bins it has read.
  Angle::Degrees(imagY + 1, realY + 1, phase, bins, kDegrees);
  for (int32_t j = 0; j < bins; ++j) {
    // Phase in [-180, 180): the angle at 180 degrees (a point on the
    // negative real axis) is turned to -180.
    if (phase[j] >= 180.0f) {
      double p = std::atan2(static_cast<double>(imagY[j + 1]), static_cast<double>(realY[j + 1])) * kDegrees;
      if (p >= 180.0) p -= 360.0;
      phase[j] = static_cast<float>(p);
    }
  }
  // Bin j + 1 in, result j out: each bin is read before its place is
  // written. In voltage clamp the bins are the admittance; in current clamp
  // the impedance, whose "-Imag(Z)" holds -Imag(Z) (a cell's capacitive arc
  // lies above the axis in either mode).
  const DerivedArrays out{realY, imagY, gain, realZ, imagZ, impZ};
  const int32_t done = DeriveWide(realY + 1, imagY + 1, bins, h, impedance, out);
  DeriveBins(realY + 1, imagY + 1, done, bins, h, impedance, out);
  return S().LogCompression ? LogCompress(bins) : bins;
}

int32_t LogCompress(int32_t bins) {
  if (bins <= 0 || A(ArrRealY) == nullptr) return 0;
  const int32_t last = bins - 1;
  const double factor = S().LogCompFactor;
  int32_t dst = 1, src = 1;
  while (src < last) {
    const double p = std::round(std::pow(factor, dst));
    const int32_t limit = std::isfinite(p) && p < last ? static_cast<int32_t>(std::max(p, 0.0)) : last;
    int32_t k = 1;
    for (int32_t a = ArrRealY; a <= ArrImpZ; ++a) A(a)[dst] = A(a)[src];
    ++src;
    while (src <= limit) {
      for (int32_t a = ArrRealY; a <= ArrImpZ; ++a) A(a)[dst] += A(a)[src];
      ++k;
      ++src;
    }
    for (int32_t a = ArrRealY; a <= ArrImpZ; ++a) A(a)[dst] = A(a)[dst] / static_cast<float>(k);
    ++dst;
  }
  return dst;
}

bool ComputeResultTraces(Vivero::SeriesRecord* /*series*/, Vivero::SweepRecord* sweep, Vivero::TraceRecord* parent,
                         Stim::StimulationRecord* sequence, Stim::ChannelRecord* da, Stim::ChannelRecord* ad,
                         bool offline) {
  if (sweep == nullptr || parent == nullptr || sequence == nullptr || da == nullptr || ad == nullptr) return true;
  const int32_t d = GetMaxChirpSegmentPoints(sweep, parent, sequence, da);
  if (d <= 0) return true;
  // An octave chirp has one bin below its end frequency, and one point is
  // a spectrum like any other (its logarithmic axis has a step of its own);
  // only a chirp without a bin (its start at its end frequency, which the
  // channel check refuses) leaves the traces alone.
  const double perCycle = std::max(std::round(da->ChirpMinPoints), 2.0);
  const int32_t bins = static_cast<int32_t>(d / perCycle) - 1;
  if (bins < 1) return true;
  // The transform wants a power of two of samples, as the spectroscopy
  // check makes the chirp segments.
  if ((d & (d - 1)) != 0 || d < 4) {
    TermIO::WriteAlertLine("Chirp: chirp segments must hold a power of 2 samples.");
    return true;
  }
  const double dt = sequence->SampleInterval;
  const int32_t key = Tree::GetEntry(ad);
  double amplitude = GetAmplitude(da);
  if (da->AmplMode == 2 && StimBase::ProgramKind <= StimBase::KindAnalysis) amplitude *= 1.0e-9;
  if (amplitude == 0.0) return true;
  if (d != ChirpAnalysisSamples && !CreateChirpAnalysis(d)) return false;
  const ChirpSettingsRecord& s = S();
  std::unique_ptr<Display::WholeTrace> whole;
  if (offline && !HoldWhole(sweep, parent, whole)) return false;
  const int32_t g = offline && s.InputSource == 1 ? GetAverageFromAverageTrace(parent, A(ArrAverage), d)
                                                  : BuildChirpAverage(sweep, parent, sequence, da, A(ArrAverage), d,
                                                                      offline);
  whole.reset();
  if (g <= 0) return true;
  CopyAndCorrectLatency(A(ArrAverage), A(ArrRealY), d, dt);
  // Only the bins that become results: 1 .. bins.
  ChirpReal::TransformResponseParts(d, amplitude, da->DacChannel, ad->AdcChannel, dt, A(ArrRealY), A(ArrImagY), 2,
                                    bins);
  double h = 1.0;
  if (s.CorrectionMode > 0) {
    if (!TransformReference(sweep, sequence, da, ad, d, bins, amplitude, offline)) return false;
    float* const re1 = A(ArrRealY);
    float* const im1 = A(ArrImagY);
    const float* const re2 = A(ArrRealY2);
    const float* const im2 = A(ArrImagY2);
    if (s.RefElementCorrection) {
      if (s.RefElementUseRes) {
        if (s.RefElementResistor != 0.0) h = 1.0 / s.RefElementResistor;
      } else {
        // The reference's gain at the lowest bin.
        h = static_cast<float>(std::hypot(static_cast<double>(re2[1]), static_cast<double>(im2[1])));
      }
    }
    // The transfer function relative to the reference's: one quotient of
    // complex numbers per bin.
    for (int32_t k = 1; k <= bins; ++k) {
      const double a = re1[k], b = im1[k], c = re2[k], e = im2[k];
      const double m = c * c + e * e;
      re1[k] = static_cast<float>((a * c + b * e) / m);
      im1[k] = static_cast<float>((b * c - a * e) / m);
    }
  }
  const int32_t points = MakeDerivedData(da, bins, h);
  return offline ? FindCreateAndStoreTraces(sweep, parent, da, key, points, d, g)
                 : CopyResultsToTraces(sweep, parent, da, key, points, d, g);
}

bool ComputeTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                  Stim::StimulationRecord* sequence, bool offline) {
  if (!Setup::Settings.SpectroscopyOn || series == nullptr || sweep == nullptr || trace == nullptr ||
      sequence == nullptr || !sequence->ChirpWaves) {
    return true;
  }
  if (StimBase::State.OnlyMarked && !Tree::GetMark(trace)) return true;
  Stim::ChannelRecord* da = StimDecode::GetTraceDASource(trace, sequence);
  const bool parent = offline && S().InputSource == 1 ? IsChirpAverage(trace) : IsParentTrace(trace, da);
  if (!parent) return true;
  Stim::ChannelRecord* ad = StimDecode::GetTraceADSource(trace, sequence);
  if (ad == nullptr || da == nullptr || da->DacKind != 1 || !da->ChirpWave ||
      (da->StimToDacFlags & kUseForSpectroscopy) == 0 || trace->DataPtr == nullptr) {
    return true;
  }
  if (offline && S().ParentTrace >= 0 && trace->TraceCount != S().ParentTrace + 1) return true;
  return ComputeResultTraces(series, sweep, trace, sequence, da, ad, offline);
}

bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool offline) {
  if (!Setup::Settings.SpectroscopyOn || series == nullptr || sweep == nullptr || sequence == nullptr ||
      !sequence->ChirpWaves) {
    return true;
  }
  int32_t count = 0;
  Vivero::TraceRecord* trace = nullptr;
  while (Display::NextTraceByTraceCount(sweep, count, trace)) {
    if (!ComputeTrace(series, sweep, trace, sequence, offline)) return false;
  }
  return true;
}

}  // namespace Chirp
