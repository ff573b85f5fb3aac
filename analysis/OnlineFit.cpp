// OnlineFit: see OnlineFit.h.
#include "analysis/OnlineFit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/OnlineBase.h"
#include "base/LongMath.h"
#include "base/SampleCount.h"
#include "display/oscilloscope/Display.h"
#include "lab/probes/ProbeSelector.h"
#include "lab/solutions/SolFile.h"
#include "numerics/Filter.h"
#include "numerics/PolynomialFit.h"
#include "numerics/VectorReal.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/TraceMath.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "hooks/OnlineCalls.h"
#include "hooks/PhotometryCalls.h"
#include "ui/windows/TermIO.h"

namespace OnlineFit {

namespace {

bool initialized = false;
std::vector<float> ownScratch;
// The padded segment and its filtered copy of the automatic bounds.
std::vector<float> peakScratch;
// Samples read from the data file by TraceRange, per work area.
std::vector<float> rangeArea[2];

bool Valid(double v) { return std::isfinite(v); }

bool XStartApplies(const TraceRecord* trace) { return TraceMath::UsesXStart(trace); }

int32_t SweepIndex(const SweepRecord* sweep) { return sweep != nullptr ? Tree::GetEntry(sweep) : 1; }

// Mean of count samples from `from`, invalid ones skipped when asked; NaN
// when none counts.
double MeanOf(const float* x, int32_t from, int32_t count, bool skipInvalid) {
  if (count == 1) {
    const float v = x[from];
    return !skipInvalid || Valid(v) ? v : LongMath::NaN;
  }
  double sum = 0;
  int32_t n = 0;
  for (int32_t i = from; i < from + count; ++i) {
    if (skipInvalid && !Valid(x[i])) continue;
    sum += x[i];
    ++n;
  }
  return n > 0 ? sum / n : LongMath::NaN;
}

// The cubic through the fit window at x (counted from the window's start).
double Poly(const PolynomialFit::Coefficients& c, double x) { return c.a0 + x * (c.a1 + x * (c.a2 + x * c.a3)); }

enum class Pick { Max, Min, Larger };

Pick PickOf(int32_t kind) {
  if (kind == 8 || kind == 76 || kind == 104) return Pick::Max;
  if (kind == 9 || kind == 75 || kind == 103) return Pick::Min;
  return Pick::Larger;
}

void Choose(Pick pick, double min, double minAt, double max, double maxAt, double& amplitude, double& position) {
  const bool takeMax = pick == Pick::Max || (pick == Pick::Larger && std::fabs(max) >= std::fabs(min));
  amplitude = takeMax ? max : min;
  position = takeMax ? maxAt : minAt;
}

// The first position of value among the n samples (-1 when none holds it);
// a zero finds the first zero of either sign.
int32_t FirstEqual(const float* x, int32_t n, float value) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 wanted = _mm_set1_ps(value);
  for (; i + 4 <= n; i += 4) {
    const int mask = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(x + i), wanted));
    if (mask != 0) return i + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i) {
    if (x[i] == value) return i;
  }
  return -1;
}

// The first minimum and maximum of the finite samples and their indices
// (-1 when none is finite): the limits' values first, without a test per
// sample (a sample that is not finite takes the place of an infinity that
// cannot win), then the first sample equal to each. A later sample equal
// to a limit never replaces the first, so the first one found is the one;
// a zero limit finds the first zero of either sign, and its sign is the
// sample's.
void Extremes(const float* x, int32_t n, int32_t& iMin, int32_t& iMax) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  iMin = iMax = -1;
  if (x == nullptr || n <= 0) return;
  float lo = inf, hi = -inf;
  int32_t i = 0;
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128 plus = _mm_set1_ps(inf), minus = _mm_set1_ps(-inf);
    __m128 vlo = plus, vhi = minus;
    for (; i + 4 <= n; i += 4) {
      const __m128 v = _mm_loadu_ps(x + i);
      // Exponent bits all 1: infinite or not a number.
      const __m128 off =
          _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent));
      vlo = _mm_min_ps(vlo, _mm_or_ps(_mm_and_ps(off, plus), _mm_andnot_ps(off, v)));
      vhi = _mm_max_ps(vhi, _mm_or_ps(_mm_and_ps(off, minus), _mm_andnot_ps(off, v)));
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, vlo);
    _mm_store_ps(h, vhi);
    for (int32_t k = 0; k < 4; ++k) {
      lo = l[k] < lo ? l[k] : lo;
      hi = h[k] > hi ? h[k] : hi;
    }
  }
#endif
  for (; i < n; ++i) {
    const float v = x[i];
    if (!Valid(v)) continue;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Every finite sample is below the infinity.
  if (!(lo < inf)) return;
  iMin = FirstEqual(x, n, lo);
  iMax = FirstEqual(x, n, hi);
}

// The first position from i to last whose sample stops a threshold search
// of single samples: a finite one at or above the level (atOrAbove), else
// at or below it; last + 1 when none does. The comparison with the level
// comes first, so that the samples on the near side cost one test each.
int32_t FirstStop(const float* x, int32_t i, int32_t last, double level, bool atOrAbove) {
  if (atOrAbove) {
    for (; i <= last; ++i) {
      const double m = x[i];
      if (m >= level && Valid(m)) return i;
    }
  } else {
    for (; i <= last; ++i) {
      const double m = x[i];
      if (m <= level && Valid(m)) return i;
    }
  }
  return i;
}

}  // namespace

// The sum of the valid samples.
double SumOfValid(const float* x, int32_t n) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float v = x[i];
    // v - v is 0 for a finite v and NaN otherwise.
    if (v - v == 0) sum += v;
  }
  return sum;
}

float* Scratch(int32_t count) {
  if (count <= 0) count = 1;
  auto* shared = static_cast<float*>(StimBase::State.ScratchVector);
  if (shared != nullptr && StimBase::State.ScratchSize >= count * static_cast<int32_t>(sizeof(float))) return shared;
  try {
    if (ownScratch.size() < static_cast<size_t>(count)) ownScratch.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return ownScratch.data();
}

const float* TraceRange(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                        int32_t first, int32_t count, int32_t area) {
  if (trace == nullptr || first < 0 || count < 1 || static_cast<int64_t>(first) + count > trace->DataPoints) {
    return nullptr;
  }
  int32_t heldFirst = 0, heldCount = 0;
  const float* held = Display::GetTraceData(series, sweep, trace, false, heldFirst, heldCount);
  if (held != nullptr && first >= heldFirst &&
      static_cast<int64_t>(first) + count <= static_cast<int64_t>(heldFirst) + heldCount) {
    return held + (first - heldFirst);
  }
  std::vector<float>& work = rangeArea[area == SecondArea ? 1 : 0];
  try {
    if (work.size() < static_cast<size_t>(count)) work.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!Display::ReadSamples(sweep, const_cast<TraceRecord*>(trace), first, count, work.data())) return nullptr;
  return work.data();
}

void ComputeExtrema(int32_t kind, bool noFit, const float* samples, int32_t segPoints, int32_t first, int32_t last,
                    double& amplitude, double& position) {
  amplitude = LongMath::NaN;
  position = 0;
  const int32_t n = last - first + 1;
  if (samples == nullptr || n <= 0) return;
  int32_t iMin = -1, iMax = -1;
  Extremes(samples, n, iMin, iMax);
  if (iMin < 0) return;
  const double min = samples[iMin], max = samples[iMax];
  const Pick pick = PickOf(kind);
  Choose(pick, min, iMin, max, iMax, amplitude, position);
  if (noFit) return;
  const int32_t index = static_cast<int32_t>(position);
  const int32_t k = std::clamp(std::min(segPoints / 20, n), 5, 40);
  const int32_t lo = std::max(index - k, 0);
  const int32_t hi = std::min(index + k, n - 1);
  const int32_t m = hi - lo + 1;
  if (m < 3) return;
  PolynomialFit::Coefficients c;
  if (!PolynomialFit::DoFit(samples + lo, m, 3, c)) {
    amplitude = LongMath::NaN;
    position = 0;
    return;
  }
  const double eps = 1e-15 * std::fabs(max - min);
  const double h = hi - lo;
  const double yh = Poly(c, h);
  double fMin = 0, fMinAt = 0, fMax = 0, fMaxAt = 0;
  auto ends = [&](bool maxAtHi) {
    if (maxAtHi) {
      fMax = yh, fMaxAt = hi, fMin = c.a0, fMinAt = lo;
    } else {
      fMax = c.a0, fMaxAt = lo, fMin = yh, fMinAt = hi;
    }
  };
  if (std::fabs(c.a2) < eps && std::fabs(c.a3) < eps) {
    ends(c.a1 > 0);
  } else if (std::fabs(c.a3) < eps) {
    const double v = std::clamp(lo - c.a1 / (2 * c.a2), static_cast<double>(lo), static_cast<double>(hi));
    const double yv = Poly(c, v - lo);
    if (c.a2 < 0) {
      fMax = yv, fMaxAt = v;
      if (c.a0 <= yh) fMin = c.a0, fMinAt = lo;
      else fMin = yh, fMinAt = hi;
    } else {
      fMin = yv, fMinAt = v;
      if (c.a0 >= yh) fMax = c.a0, fMaxAt = lo;
      else fMax = yh, fMaxAt = hi;
    }
  } else {
    const double A = 3 * c.a3, B = 2 * c.a2;
    const double D = B * B - 4 * A * c.a1;
    if (D <= 0) {
      ends(c.a3 >= 0);
    } else {
      const double localMin = lo - B / (2 * A) + std::sqrt(D) / (2 * A);
      const double localMax = lo - B / (2 * A) - std::sqrt(D) / (2 * A);
      if (localMin < lo || localMin > hi) {
        if (c.a0 < yh) fMin = c.a0, fMinAt = lo;
        else fMin = yh, fMinAt = hi;
      } else {
        fMin = Poly(c, localMin - lo), fMinAt = localMin;
      }
      if (localMax < lo || localMax > hi) {
        if (c.a0 > yh) fMax = c.a0, fMaxAt = lo;
        else fMax = yh, fMaxAt = hi;
      } else {
        fMax = Poly(c, localMax - lo), fMaxAt = localMax;
      }
    }
  }
  Choose(pick, fMin, fMinAt, fMax, fMaxAt, amplitude, position);
}

float* MakeBaselineCorrectedTrace(const float* samples, int32_t count) {
  float* out = Scratch(count);
  if (out == nullptr || samples == nullptr || count < 2) return out;
  const int32_t a = count >= 100 ? 5 : count >= 50 ? 3 : 1;
  // An end without a valid sample gives no line: every corrected sample is
  // then no number, and no extremum is found against it.
  const double s = MeanOf(samples, 0, a, true);
  const double e = MeanOf(samples, count - a, a, true);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(samples[i] - (s + i * (e - s) / (count - 1)));
  }
  return out;
}

double OffsetFromLeftCursorToTime(double position, const TraceRecord* trace, int32_t segStart, int32_t first,
                                  uint8_t cursorSource) {
  const double b = cursorSource == 1 ? first : first - segStart;
  double t = (position + b) * trace->XInterval;
  if (XStartApplies(trace)) t += trace->XStart;
  return t;
}

bool GetVoltageTrace(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                     double position, int32_t secondTrace, const TraceRecord*& second, double& aligned) {
  second = nullptr;
  aligned = position;
  TraceRecord* found = nullptr;
  if (sweep == nullptr || !Display::TraceCountToTrace(sweep, secondTrace, found) || found == nullptr) return false;
  if (Display::GetTraceData(series, sweep, found, true) == nullptr || !(found->XInterval > 0)) return false;
  second = found;
  aligned = (position * trace->XInterval + trace->TimeOffset - found->TimeOffset) / found->XInterval;
  return true;
}

double IndexToAmplitude(StimulationRecord* stimulation, const SeriesRecord* series, const SweepRecord* sweep,
                        const TraceRecord* trace, double position, int32_t secondTrace, int32_t averaging,
                        Strings::Str unit) {
  if (trace == nullptr || !Valid(position)) return LongMath::NaN;
  if (secondTrace > 0) {
    const TraceRecord* second = nullptr;
    double q = 0;
    if (!GetVoltageTrace(series, sweep, trace, position, secondTrace, second, q)) return LongMath::NaN;
    Strings::Assign(unit, Strings::CStr(second->YUnit));
    const int32_t count = second->DataPoints;
    // Positions outside the second trace have no amplitude.
    if (!(q >= 0) || q > count - 1) return LongMath::NaN;
    const int32_t i = static_cast<int32_t>(q);
    const int32_t j = std::min(i + 1, count - 1);
    const int32_t h = (averaging - 1) / 2;
    const bool single = averaging <= 1 || i < h;
    // The samples read: i and j, or the two averaging windows.
    const int32_t lo = single ? i : i - h;
    const int32_t hi = single ? j : std::min(lo + averaging, count - 1);
    const float* x = TraceRange(series, sweep, second, lo, hi - lo + 1, SecondArea);
    if (x == nullptr) return LongMath::NaN;
    double y0 = 0, y1 = 0;
    if (single) {
      y0 = x[0];
      y1 = x[j - lo];
    } else {
      y0 = MeanOf(x, 0, std::min(averaging, count - lo), true);
      y1 = lo + 1 < count ? MeanOf(x, 1, std::min(averaging, count - lo - 1), true) : y0;
    }
    return y0 + (q - i) * (y1 - y0);
  }
  if (PhotometryCalls::IsImagingTrace(trace)) {
    Strings::Clear(unit);
    return PhotometryCalls::ImagingTraceWavelength(trace, SweepIndex(sweep), stimulation);
  }
  double value = LongMath::NaN;
  if (stimulation == nullptr) return value;
  // A position the stimulus cannot give leaves value NaN, returned as such.
  (void)StimDecode::IndexToAmplitude(trace, stimulation, SweepIndex(sweep), static_cast<int32_t>(position), value, unit);
  return value;
}

double MinMax(OnlineFunctionRecord& f, const SeriesRecord* series, const SweepRecord* sweep,
              const TraceRecord* trace, StimulationRecord* stimulation, const float* samples, int32_t segStart,
              int32_t segPoints, int32_t first, int32_t last) {
  const int32_t kind = f.Kind;
  const bool known = kind == 7 || kind == 8 || kind == 9 || kind == 14 || kind == 53 || kind == 75 || kind == 76 ||
                     kind == 103 || kind == 104;
  if (!known || samples == nullptr || trace == nullptr) return LongMath::NaN;
  const int32_t n = last - first + 1;
  const float* range = samples;
  if (f.Baseline == 1 && n >= 2) {
    range = MakeBaselineCorrectedTrace(samples, n);
    if (range == nullptr) return LongMath::NaN;
  }
  double amplitude = 0, p = 0;
  ComputeExtrema(kind, f.DoFit, range, segPoints, first, last, amplitude, p);
  f.ResultTime = p * trace->XInterval;
  if (kind == 7 || kind == 8 || kind == 9) return amplitude;
  if (kind == 14 || kind == 75 || kind == 76) {
    return Valid(amplitude) ? OffsetFromLeftCursorToTime(p, trace, segStart, first, f.CursorSource) : LongMath::NaN;
  }
  char unit[8] = {};
  return IndexToAmplitude(stimulation, series, sweep, trace, p + first, f.RightOp, 1, unit);
}

bool ComputeAutoPeak(OnlineFunctionRecord& f, const SeriesRecord* series, const SweepRecord* sweep,
                     const TraceRecord* trace, StimulationRecord* stimulation, const float* segment,
                     int32_t segStart, int32_t n, int32_t& left, int32_t& right) {
  if (n < 4 || segment == nullptr || trace == nullptr) return false;
  const int32_t m = std::clamp(n / 10 + 1, 1, 51);
  const int32_t kind = f.Kind;
  double va = 0, vb = 0;
  if ((kind == 53 || kind == 103 || kind == 104) && f.RightOp > 0) {
    const double at[2] = {0.0, static_cast<double>(n - m)};
    double v[2] = {};
    for (int32_t k = 0; k < 2; ++k) {
      const TraceRecord* second = nullptr;
      double q = 0;
      if (!GetVoltageTrace(series, sweep, trace, at[k], f.RightOp, second, q)) return false;
      const int32_t from = static_cast<int32_t>(q);
      if (from < 0 || from + m > second->DataPoints) return false;
      const float* x = TraceRange(series, sweep, second, from, m, SecondArea);
      if (x == nullptr) return false;
      v[k] = MeanOf(x, 0, m, false);
    }
    va = v[0];
    vb = v[1];
  } else {
    char unit[8] = {};
    va = IndexToAmplitude(stimulation, series, sweep, trace, 0, 0, 1, unit);
    vb = IndexToAmplitude(stimulation, series, sweep, trace, n - m, 0, 1, unit);
    if (!Valid(va) || !Valid(vb)) return false;
  }
  bool negate = false;
  if (kind == 9 || kind == 75 || kind == 103) negate = true;
  else if (kind == 7 || kind == 14 || kind == 53) negate = va > vb;

  // A Gaussian low-pass of 10 Hz over the segment padded at both ends with
  // copies of its end samples; the padded input and the filtered copy lie
  // side by side in the work area.
  double corner = 10.0 * trace->XInterval;
  Filter::FilterRecord filter{};
  const int32_t d = Filter::SetGaussFilterParam(filter, corner, 0, false);
  const int64_t need = 2 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(d);
  if (StimBase::State.ScratchVector != nullptr && StimBase::State.ScratchSize < need * 4) {
    TermIO::WriteAlertLine("Auto Peak: data exceed allocated scratch memory.");
    return false;
  }
  const size_t padded = static_cast<size_t>(n) + 2 * static_cast<size_t>(d);
  try {
    if (peakScratch.size() < 2 * padded) peakScratch.resize(2 * padded);
  } catch (const std::bad_alloc&) {
    return false;
  }
  float* in = peakScratch.data();
  float* out = in + padded;
  std::fill(in, in + d, segment[0]);
  std::copy(segment, segment + n, in + d);
  std::fill(in + d + n, in + padded, segment[n - 1]);
  if (!Filter::RealParam(filter, in, out, static_cast<int32_t>(padded))) return false;
  float* g = out + d;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const float diff = g[i + 1] - g[i];
    g[i] = negate ? -diff : diff;
  }
  int32_t iMax = 0;
  for (int32_t i = 1; i <= n - 2; ++i) {
    if (g[i] > g[iMax]) iMax = i;
  }
  int32_t k = iMax;
  while (k + 1 < n - 1 && g[k] > 0) ++k;
  if (!(k + 1 < n - 1) || g[k] > 0) return false;
  const int32_t iZero = k + 1;
  int32_t iMin = iZero;
  for (int32_t i = iZero; i <= n - 2; ++i) {
    if (g[i] < g[iMin]) iMin = i;
  }
  f.LBound = static_cast<double>(iMax) / n;
  f.RBound = static_cast<double>(iMin) / n;
  // The Analysis window shows the bounds of the function it edits.
  if (&f == OnlineBase::OnlineFunction) OnlineCalls::UpdateBounds();
  left = iMax + segStart;
  right = iMin + segStart;
  return true;
}

double FindThresholdCrossingIndex(double level, const float* x, int32_t n, int32_t s, bool countMode,
                                  int32_t direction, bool skipInvalid) {
  if (s < 1) s = 1;
  const int32_t last = n - s;
  auto M = [&](int32_t i) { return MeanOf(x, i, s, skipInvalid); };
  int32_t i = 0;
  while (i <= last && M(i) == level) ++i;
  if (i > last || x == nullptr) return countMode ? 0 : -1;
  bool up = false, pending = false;
  if (direction == 1) {
    up = true, pending = true;
  } else if (direction == 2) {
    up = false, pending = true;
  } else if (direction == 0) {
    up = M(i) < level;
    pending = false;
  } else {
    return -1;
  }
  // A comparison with a mean that is not a number never stops the search.
  auto stops = [&](double m) {
    if (!Valid(m)) return false;
    if (up) return pending ? m <= level : m >= level;
    return pending ? m >= level : m <= level;
  };
  const bool coarse = s > 1 && n > 10 * s;
  int32_t count = 0;
  for (;;) {
    if (coarse) {
      // Coarse steps; at a stop, or past the last position, back to the
      // last coarse position and on by single positions, so the tail
      // behind the last whole step is examined too.
      int32_t from = i;
      while (i <= last && !stops(M(i))) {
        from = i;
        i += s;
      }
      i = from;
    }
    if (s == 1) {
      // A single sample's mean is the sample, or NaN, which never stops.
      i = FirstStop(x, i, last, level, up != pending);
    } else {
      while (i <= last && !stops(M(i))) ++i;
    }
    if (i > last) break;
    if (pending) {
      pending = false;
      ++i;
      continue;
    }
    if (!countMode) {
      const double mi = M(i);
      const double previous = i > 0 ? M(i - 1) : mi;
      const double step = mi - previous;
      return i + (s / 2) - (step != 0 ? (mi - level) / step : 0.0);
    }
    if (direction == 0 || (direction == 1 && up) || (direction == 2 && !up)) ++count;
    up = !up;
    ++i;
  }
  return countMode ? count : n + 1;
}

double ComputeThresholdTime(OnlineFunctionRecord& f, const TraceRecord* trace, double level, const float* samples,
                            int32_t count, int32_t averaging, int32_t segStart, int32_t first) {
  const double p = FindThresholdCrossingIndex(level, samples, count, averaging, false, f.SearchDir, true);
  if (!(p > 0) || p > count) return LongMath::NaN;
  f.ResultTime = p * trace->XInterval;
  return OffsetFromLeftCursorToTime(p, trace, segStart, first, f.CursorSource);
}

double ComputeThresholdAmpl(OnlineFunctionRecord& f, StimulationRecord* stimulation, const SeriesRecord* series,
                            const SweepRecord* sweep, const TraceRecord* trace, int32_t secondTrace, double level,
                            const float* samples, int32_t count, int32_t averaging, int32_t first) {
  const double p = FindThresholdCrossingIndex(level, samples, count, averaging, false, f.SearchDir, true);
  if (!(p > 0) || p > count) return LongMath::NaN;
  f.ResultTime = p * trace->XInterval;
  return IndexToAmplitude(stimulation, series, sweep, trace, p + first, secondTrace, averaging,
                          Strings::Str(f.ResultUnit));
}

double ComputeThresholdCrossings(double level, const float* samples, int32_t count, int32_t averaging,
                                 uint8_t direction) {
  return FindThresholdCrossingIndex(level, samples, count, averaging, true, direction, true);
}

double ComputeAnodicIntegral(const float* samples, int32_t count) {
  double sum = 0;
  for (int32_t i = 0; samples != nullptr && i < count; ++i) {
    if (samples[i] > 0) sum += samples[i];
  }
  return sum;
}

double ComputeCathodicIntegral(const float* samples, int32_t count) {
  double sum = 0;
  for (int32_t i = 0; samples != nullptr && i < count; ++i) {
    if (samples[i] < 0) sum -= samples[i];
  }
  return sum;
}

double ComputeMean(const TraceRecord* /*trace*/, const float* samples, int32_t count) {
  if (samples == nullptr || count <= 0) return LongMath::NaN;
  double sum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (v - v == 0) sum += v, ++n;
  }
  return n > 0 ? sum / n : LongMath::NaN;
}

double RiseTimeFit(StimulationRecord* stimulation, const SweepRecord* sweep, const TraceRecord* trace,
                   OnlineFunctionRecord& f) {
  const double nan = LongMath::NaN;
  const int32_t kind = f.Kind;
  if (kind < 84 || kind > 95 || trace == nullptr || stimulation == nullptr) return nan;
  const auto* series = sweep != nullptr ? static_cast<const SeriesRecord*>(Tree::GetParent(sweep)) : nullptr;
  ChannelRecord* da = StimDecode::GetTraceDASource(trace, stimulation);
  ChannelRecord* ad = StimDecode::GetTraceADSource(trace, stimulation);
  if (da == nullptr || ad == nullptr) return nan;
  const double dt = trace->XInterval;
  if (!(dt > 0)) return nan;
  const int32_t points = trace->DataPoints;
  const int32_t s = SweepIndex(sweep);
  // The baseline segment precedes the analysed one; kind 84 needs nothing
  // more, the others the analysed segment, and a following segment only
  // lengthens the measuring range when there is one.
  const int32_t index = ad->RelevantYSegment - 1 + f.YOffs + OnlineBase::AbsoluteYSegOffset;
  const int32_t segments = Tree::Entries(da);
  if (index < 1 || index > segments) return nan;
  int32_t b0 = 0;
  double bd = 0;
  StimDecode::SegmentLength(s, stimulation, da, dt, index, b0, bd);
  b0 = std::max(b0, 0);
  const int32_t bEnd = b0 + LongMath::ToInt32Sat(SampleCount::Whole(bd / dt));
  if (bEnd > points) return nan;
  const float* base = bEnd > b0 ? TraceRange(series, sweep, trace, b0, bEnd - b0, SecondArea) : nullptr;
  const double baseline = ComputeMean(trace, base, bEnd - b0);
  if (kind == 84) return baseline;
  if (index + 1 > segments) return nan;
  int32_t s1 = 0, s2 = 0;
  double d1 = 0, d2 = 0;
  StimDecode::SegmentLength(s, stimulation, da, dt, index + 1, s1, d1);
  if (index + 2 <= segments) StimDecode::SegmentLength(s, stimulation, da, dt, index + 2, s2, d2);
  const double span = (d1 + d2) / dt;
  // Clipped to the trace in reals, before they become indices.
  const double from = s1 + std::round(f.LBound * span), to = s1 + SampleCount::Whole(f.RBound * span);
  const int32_t start = static_cast<int32_t>(std::isnan(from) ? 0.0 : std::clamp(from, 0.0, static_cast<double>(points)));
  const int32_t end = static_cast<int32_t>(std::isnan(to) ? static_cast<double>(points) : std::clamp(to, 0.0, static_cast<double>(points)));
  const int32_t n = end - start;
  // An empty measuring range has no measure.
  if (n <= 0) return nan;
  const int32_t off = start - s1;
  const float* samples = TraceRange(series, sweep, trace, start, n, MeasuredArea);
  float* w = Scratch(n);
  if (w == nullptr || samples == nullptr) return nan;
  for (int32_t i = 0; i < n; ++i) w[i] = static_cast<float>(samples[i] - baseline);
  int32_t iMax = -1, iMin = -1;
  Extremes(w, n, iMin, iMax);
  if (iMax < 0) return nan;
  const double max = w[iMax];
  double min = w[iMin];
  if (iMin <= iMax) {
    iMin = n - 1;
    min = w[n - 1];
  }
  if (kind == 85) return max;
  if (kind == 87) return min;
  if (kind == 86) return (iMax + off) * dt;
  if (kind == 88) return (iMin + off) * dt;
  const double c = f.Constant;
  const double lo = c * max, hi = (1 - c) * max, half = 0.5 * max;
  auto crossing = [&](double v, int32_t i) {
    if (i <= 0) return 0.0;
    return dt * (i - 1 + (v - w[i - 1]) / (w[i] - w[i - 1]));
  };
  if (kind >= 89 && kind <= 91) {
    int32_t i = 0;
    while (i < iMax && i < n && !(w[i] >= lo)) ++i;
    const double t1 = crossing(lo, i);
    while (i < iMax && i < n && !(w[i] >= hi)) ++i;
    const double t2 = crossing(hi, i);
    if (kind == 89) return t2 - t1;
    if (kind == 90) return (hi - lo) / (t2 - t1);
    return t1 + off * dt;
  }
  if (!(iMax + 1 < n)) return nan;
  int32_t i = iMax + 1;
  while (i < n && !(w[i] <= hi)) ++i;
  if (i >= n) return nan;
  const double t3 = crossing(hi, i);
  if (kind == 94) return t3 + off * dt;
  double tHalf = nan;
  while (i < n && !(w[i] <= lo)) {
    if (kind == 95 && !Valid(tHalf) && w[i] <= half) tHalf = crossing(half, i) - t3;
    ++i;
  }
  if (kind == 95 && !Valid(tHalf) && i < n && w[i] <= half) tHalf = crossing(half, i) - t3;
  if (i >= n) return kind == 95 && Valid(tHalf) ? tHalf : nan;
  const double t4 = crossing(lo, i);
  if (kind == 92) return t4 - t3;
  if (kind == 93) return (lo - hi) / (t4 - t3);
  return Valid(tHalf) ? tHalf : t4 - t3;
}

double SolutionToValue(const TraceRecord* trace, bool internal) {
  if (trace == nullptr) return LongMath::NaN;
  // The experiment's solution tree holds the value of the solution; the
  // trace's copy serves when the tree lacks that solution.
  ::Solution::SolutionRecord* solution = nullptr;
  if (SolFile::GetDataEntry(internal ? trace->IntSolution : trace->ExtSolution, solution) && solution != nullptr) {
    return solution->NumericValue;
  }
  return internal ? trace->IntSolValue : trace->ExtSolValue;
}

double SegmentAmplitude(const SweepRecord* sweep, const TraceRecord* trace, StimulationRecord* stimulation,
                        StimSegmentRecord* segment) {
  if (trace == nullptr || stimulation == nullptr) return LongMath::NaN;
  // While a sweep is analysed as it is recorded, a template series over the
  // probes reads each probe's holding, not the template channel's: the
  // channel holds it for the read-out and gets its own back after.
  ChannelRecord* channel = OnlineBase::IsOnlineAnalysis ? StimDecode::GetTraceDASource(trace, stimulation) : nullptr;
  const double holding = channel != nullptr ? channel->Holding : 0.0;
  if (channel != nullptr) ProbeSelector::FixupHolding(const_cast<TraceRecord*>(trace), stimulation, channel);
  const double amplitude = PhotometryCalls::IsImagingTrace(trace)
                               ? PhotometryCalls::ImagingTraceWavelength(trace, SweepIndex(sweep), stimulation)
                               : StimDecode::SegmentAmplitude(sweep, trace, stimulation, segment);
  if (channel != nullptr) channel->Holding = holding;
  return amplitude;
}

int32_t ComputeTraceEquation(const void* sweep, double xStart, double xInterval, int32_t count, int32_t firstIndex,
                             float* data, Strings::CStr text, TraceCountToDataAdrProc resolver, Strings::Str error) {
  Strings::Clear(error);
  float single = 0;
  if (data == nullptr) {
    if (sweep != nullptr || count > 1) {
      Strings::Assign(error, "Equation: calling with illegal parameters");
      return 0;
    }
    data = &single;
  }
  if (count <= 0) return 0;
  ParserExtensionArgs args;
  ParserProcs::InitExtensionArgs(args);
  args.traceMode = true;
  args.traceContext = sweep;
  args.traceResolver = resolver;
  args.x = xStart;
  args.q = 0;
  args.dt = 0;
  args.index = firstIndex;
  double result = 0;
  int32_t errorPosition = 0;
  // Every point of the array; i counts on from the index of the first one.
  for (int32_t k = 0; k < count; ++k) {
    const double y = data[k];
    args.y = y;
    if (!Parser::StringToReal(text, result, error, errorPosition, ParserProcs::ParserExtension, &args)) return 0;
    data[k] = static_cast<float>(result);
    ++args.index;
    if (k + 1 < count) {
      // data[k] now holds the result; the next step reads the input.
      const double next = data[k + 1];
      args.x += xInterval;
      args.q += (y + next) * xInterval / 2;
      args.dt = (next - y) / xInterval;
    }
  }
  return count;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  ParserProcs::ModuleInit();
  PolynomialFit::ModuleInit();
  Filter::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace OnlineFit
