// ParametricPlot: see ParametricPlot.h.
#include "analysis/ParametricPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "analysis/OnlineFit.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlinePowerDensity.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "numerics/VectorReal.h"
#include "numerics/equations/ParserProcs.h"
#include "numerics/equations/TraceMath.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "hooks/ExportCalls.h"
#include "export/base/ExpBase.h"
#include "hooks/OnlineCalls.h"
#include "ui/windows/Graph.h"
#include "ui/windows/GraphPoly.h"
#include "ui/windows/TermIO.h"

namespace ParametricPlot {

namespace {
// Computes, scales, draws and exports graphs that plot a whole array per sweep instead of one
// value. AutoRange sets the limits and flags in the graph's descriptor, and Draw then plots with
// the DrawAll flag it leaves. Both walk the stored sweeps with OnlineRun::ForEachDo and
// GetEntryTarget and get their arrays from GetFunctionData, which reads the samples and passes
// them on by function kind. The arrays lie in four shared buffers that the next computation
// overwrites, so the exports first copy them through Arrays.
bool initialized = false;
}  // namespace

// Sorts kinds by the array they give: 1 for frequency and density (48, 49), held in 64-bit values;
// 2 for arrays that run along the samples; 3 for histogram counts (50) and bin positions (51).
// Category 0 covers the rest, which this module does not compute as arrays.
int32_t GetFunctionCategory(int32_t kind) {
  if (kind == 48 || kind == 49) return 1;
  if (kind == 25 || (kind >= 39 && kind <= 47) || kind == 70 || kind == 78) return 2;
  if (kind == 50 || kind == 51) return 3;
  return 0;
}

bool IsExportable(const OnlineFunctionRecord* function) {
  return function != nullptr && GetFunctionCategory(function->Kind) != 0;
}

namespace {

// Function numbers count from 1; without a method or outside the list the result is null.
OnlineFunctionRecord* FunctionAt(int32_t index) {
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  if (m == nullptr || index < 1 || index > Tree::Entries(m)) return nullptr;
  return static_cast<OnlineFunctionRecord*>(Tree::Get(m, index));
}

}  // namespace

// Repairs the entry as it checks: a function number of zero or less becomes 1 in the record
// itself. The message stays empty for a valid entry and gives the reason otherwise.
bool IsEntryValid(OnlineEntryRecord& entry, Strings::Str message) {
  Strings::Clear(message);
  if (entry.XFunction <= 0) entry.XFunction = 1;
  if (entry.YFunction <= 0) entry.YFunction = 1;
  const OnlineFunctionRecord* x = FunctionAt(entry.XFunction);
  const OnlineFunctionRecord* y = FunctionAt(entry.YFunction);
  if (x == nullptr || y == nullptr) {
    Strings::Assign(message, "NIL function.");
    return false;
  }
  const int32_t cx = GetFunctionCategory(x->Kind), cy = GetFunctionCategory(y->Kind);
  if (cx == cy) {
    if (cx == 0 || cx == 1) return true;
    if (cx == 2) {
      // With the flag set, non-ramp samples are dropped from an array. If one axis dropped them
      // and the other did not, X and Y values at the same index would belong to different samples.
      if (x->DoFit == y->DoFit) return true;
      Strings::Assign(message, "The \"Ramps\" flag must be equal in both entries.");
      return false;
    }
    // Left here is category 3, where one function must give the counts and the other the bins; two
    // of the same kind cannot be plotted against each other.
    if (x->Kind != y->Kind) return true;
  }
  Strings::Assign(message, "Entry contains invalid combination of function types.");
  return false;
}

// One valid entry that is switched on is enough. The search stops there, so entries after it are
// neither checked nor repaired.
bool IsGraphValid(OnlineGraphRecord& graph) {
  char message[80] = {};
  for (OnlineEntryRecord& e : graph.Entry) {
    if (e.On && IsEntryValid(e, message)) return true;
  }
  return false;
}

bool IsGraphable(OnlineGraphRecord& graph) {
  if (!IsGraphValid(graph)) return false;
  for (const OnlineEntryRecord& e : graph.Entry) {
    // Asking the X function is enough, because in a valid entry Y has the same category. A missing
    // function counts as category 0.
    if (e.On && GetFunctionCategory(FunctionAt(e.XFunction) != nullptr ? FunctionAt(e.XFunction)->Kind : 0) != 0) {
      return true;
    }
  }
  return false;
}

bool IsParametric(OnlineGraphRecord& graph) { return IsGraphable(graph); }

namespace {

// The X and Y arrays of the entry being computed.
std::vector<float> xBuffer, yBuffer;
// Take the category 1 results, up to OnlinePowerDensity::MaxPoints values each; the other
// categories use the float buffers.
std::vector<double> xLongBuffer, yLongBuffer;

bool Valid(double v) { return std::isfinite(v); }

// StimIndex counts from 1. Null when there is no tree or sweep or the index is out of range, and
// the segment walk then has nothing to visit.
StimulationRecord* StimulationOf(const SweepRecord* sweep) {
  StimRootRecord* root = StimBase::State.DataFile.StimRoot;
  if (root == nullptr || sweep == nullptr || sweep->StimIndex < 1 || sweep->StimIndex > Tree::Entries(root)) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(root, sweep->StimIndex));
}

// (R, w): the half width of the histogram range and the bin width; the
// range follows the trace's Y range at a new scale, or when it grew.
void GetHistoRange(int32_t graph, int32_t entry, const TraceRecord* trace, int32_t bins, double& r, double& w) {
  OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[graph];
  if (d.NewScale || (d.Rescale && trace->YRange > d.HistoRange[entry])) d.HistoRange[entry] = trace->YRange;
  r = d.HistoRange[entry];
  // The range runs from -r to r. With r = 10 and 20 bins, w is 1. bins must not be zero, which the
  // callers test.
  w = 2 * r / bins;
}

// The segments of the trace's stimulus channel in the stretch: for each,
// how many of its values lie in the stretch (c), where the stretch's part of
// it starts within the segment, and the segment.
template <typename F>
void ForEachSegmentInStretch(const TraceRecord* trace, const SweepRecord* sweep, int32_t firstSample, F&& f) {
  StimulationRecord* stimulation = StimulationOf(sweep);
  ChannelRecord* channel = stimulation != nullptr ? StimDecode::GetTraceDASource(trace, stimulation) : nullptr;
  if (channel == nullptr) return;
  const int32_t s = Tree::GetEntry(sweep);
  int32_t pos = 0;
  // Level the last segment ended on, which is where a ramp starts; 0 before the first segment.
  double previous = 0;
  for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
    auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, k));
    const double amplitude = OnlineFit::SegmentAmplitude(sweep, trace, stimulation, segment);
    int32_t first = 0, length = 0;
    StimDecode::SegmentPoints(s, stimulation, channel, trace->XInterval, k, first, length);
    if (first >= 0 && length > 0) {
      // Cuts the segment at the end of the trace; n is zero or less when the segment starts beyond
      // it.
      const int32_t n = std::min(length, trace->DataPoints - first);
      if (n > 0) {
        // pos counts the values of the segments already passed. With firstSample 150 and two
        // segments of 100, the first gives c = 100 - 150 = -50 and is skipped, and the second
        // gives c = 100 - 50 = 50, its last 50 values.
        const int32_t c = pos < firstSample ? n - (firstSample - pos) : n;
        if (c > 0) f(segment, c, n, length, previous, amplitude);
        pos += n;
      }
    }
    // Carried on even for a segment without points in the trace, so a ramp after it still starts
    // from the right level.
    previous = amplitude;
  }
}

}  // namespace

int32_t ComputeStimulus(const TraceRecord* trace, const SweepRecord* sweep, float* a, int32_t capacity,
                        const OnlineEntrySource& source) {
  // Places that no segment fills stay NaN, which the limits and markers pass over.
  std::fill(a, a + std::min(capacity, trace->DataPoints), LongMath::NaN_Short);
  int32_t out = 0;
  ForEachSegmentInStretch(trace, sweep, source.FirstSample,
                          [&](const StimSegmentRecord* segment, int32_t c, int32_t n, int32_t length, double previous,
                              double amplitude) {
                            if (segment->SegmentClass == Stim::Ramp) {
                              for (int32_t j = 0; j < c && out < capacity; ++j) {
                                // Interpolates so that the last sample of the ramp reaches the
                                // amplitude. From 0 to 100 in 10 samples the values are 10, 20 up
                                // to 100; if the stretch takes in just the last 4, n - c is 6 and
                                // the first value is 70.
                                a[out++] = static_cast<float>(previous + (amplitude - previous) / length * (n - c + j + 1));
                              }
                            } else if (source.DoFit == 0) {
                              // With DoFit set, constant segments add nothing and the ramps close
                              // up, as RampSegmentsOnly does for the other arrays.
                              for (int32_t j = 0; j < c && out < capacity; ++j) a[out++] = static_cast<float>(amplitude);
                            }
                          });
  return out;
}

// Closes the ramp values up within the same array and returns how many remain. kept cannot
// overtake read, so no value is overwritten before it is read. With segments of 3, 4 and 2 values
// of which the middle one is a ramp, 9 values become 4; without a stimulus channel the result is
// 0.
int32_t RampSegmentsOnly(const TraceRecord* trace, const SweepRecord* sweep, float* a, int32_t count,
                         int32_t firstSample) {
  int32_t read = 0, kept = 0;
  ForEachSegmentInStretch(trace, sweep, firstSample,
                          [&](const StimSegmentRecord* segment, int32_t c, int32_t, int32_t, double, double) {
                            // read moves on for each value of each segment, so that it stays in
                            // step with the stimulus, while kept moves for ramps alone.
                            for (int32_t j = 0; j < c && read < count; ++j, ++read) {
                              if (segment->SegmentClass == Stim::Ramp) a[kept++] = a[read];
                            }
                          });
  return kept;
}

// Works in place: on entry a holds the samples, except for kind 51, which needs none. The first
// switch makes the base array and sets count, and the loop at the end applies the reciprocal or
// logarithm. An unknown kind gives 0 values.
int32_t PerformMath(int32_t graph, int32_t entry, const SweepRecord* sweep, const TraceRecord* trace, float* a,
                    int32_t capacity, const OnlineEntrySource& source) {
  const double dt = trace->XInterval;
  const int32_t n = std::min(source.SampleCount, capacity);
  int32_t count = 0;
  switch (source.Kind) {
    case 39: case 41: case 43: case 45:
      count = std::max(n, 0);
      break;
    // Running integral by the trapezoid rule, one value fewer than there are samples. Samples 1,
    // 3, 5 at dt 2 give 4 and 12. Slot i - 1 is overwritten only after its last use as a sample.
    case 40: case 42: case 44: case 46: {
      double sum = 0;
      for (int32_t i = 1; i < n; ++i) {
        const double term = (static_cast<double>(a[i - 1]) + a[i]) * dt / 2;
        // A NaN or infinite term is left out, as it would spoil the sum from there on; the slot
        // then repeats the sum so far.
        if (Valid(term)) sum += term;
        a[i - 1] = static_cast<float>(sum);
      }
      count = std::max(n - 1, 0);
      break;
    }
    case 70:
      // Slope between neighbouring samples, again one value fewer: 1, 3, 7 at dt 2 give 1 and 2.
      for (int32_t i = 1; i < n; ++i) a[i - 1] = static_cast<float>((a[i] - a[i - 1]) / dt);
      count = std::max(n - 1, 0);
      break;
    case 78: {
      char error[128] = {};
      const TraceCountToDataAdrProc resolver = OnlineBase::IsOnlineAnalysis ? ParserProcs::OnlineVivero_TraceCountToDataAdr
                                                                            : ParserProcs::Offline_TraceCountToDataAdr;
      const double x0 = TraceMath::UsesXStart(trace) ? trace->XStart : 0;
      count = OnlineFit::ComputeTraceEquation(sweep, x0, dt, n, source.FirstSample, a, Strings::CStr(source.ParseText),
                                              resolver, error);
      // The message goes to the Notebook, and count stays whatever ComputeTraceEquation returned.
      if (error[0] != 0) TermIO::WriteAlertLine(error);
      break;
    }
    case 50: {
      // Bins are held to 1..1024 whatever the function says.
      const int32_t bins = std::min(static_cast<int32_t>(source.AvgPoints), MaxHistogramBins);
      if (bins > 0 && n > 0) {
        double r = 0, w = 0;
        GetHistoRange(graph, entry, trace, bins, r, w);
        // Counted in a separate array because a still holds the samples being read.
        std::vector<float> counts(static_cast<size_t>(bins), 0.0f);
        for (int32_t i = 0; i < n; ++i) {
          // With r = 10 and w = 1 a sample of 2.5 falls in bin 12. A sample of exactly 10 gives
          // 20, one past the last bin, and is not counted; NaN fails both comparisons below and is
          // dropped too.
          const double k = std::trunc((r + a[i]) / w);
          if (k >= 0 && k < bins) counts[static_cast<size_t>(k)] += 1;
        }
        std::copy(counts.begin(), counts.end(), a);
        count = bins;
      }
      break;
    }
    case 51: {
      const int32_t bins = std::min(static_cast<int32_t>(source.AvgPoints), MaxHistogramBins);
      if (bins >= 1) {
        double r = 0, w = 0;
        GetHistoRange(graph, entry, trace, bins, r, w);
        // The lower edge of each bin: with r = 10 and w = 1, bin 0 lies at -10 and bin 12 at 2.
        // Range and width come from the same GetHistoRange as the counts, so positions and counts
        // fit together when both functions use the same trace and number of bins.
        for (int32_t i = 0; i < bins && i < capacity; ++i) a[i] = static_cast<float>(i * w - r);
        count = std::min(bins, capacity);
      }
      break;
    }
    default:
      break;
  }
  for (int32_t i = 0; i < count; ++i) {
    const double v = a[i];
    switch (source.Kind) {
      // A value of 0 gives infinity here, which the limits skip and which gets no marker.
      case 41: case 42: a[i] = static_cast<float>(1 / v); break;
      // The logarithm is taken of the magnitude, so negative values are allowed. Magnitudes up to
      // 1e-32 are held at ln(1e-32), about -73.68, instead of running to minus infinity; the base
      // 10 case below stops at -32 in the same way.
      case 43: case 44: a[i] = static_cast<float>(std::fabs(v) <= 1e-32 ? -73.682724 : std::log(std::fabs(v))); break;
      case 45: case 46: a[i] = static_cast<float>(std::fabs(v) <= 1e-32 ? -32 : std::log10(std::fabs(v))); break;
      default: break;
    }
  }
  return count;
}

// Fills longValues for kinds 48 and 49 and values for the others. FALSE means that the trace or
// its samples could not be had; TRUE can still come with a count of 0, so callers have to test
// both.
bool GetFunctionData(int32_t graph, int32_t entry, const SeriesRecord* series, const SweepRecord* sweep,
                     const OnlineEntrySource& source, float* values, double* longValues, int32_t capacity,
                     int32_t& count, const TraceRecord*& trace) {
  count = 0;
  trace = nullptr;
  TraceRecord* found = nullptr;
  if (!Display::TraceCountToTrace(sweep, source.TraceCount, found) || found == nullptr || found->TraceCount <= 0) {
    return false;
  }
  trace = found;
  // The stretch from FirstSample on, at most what one buffer of the maximum
  // sample points holds; read from wherever it is held or stored, whatever
  // page the display shows.
  const int32_t first = std::max(source.FirstSample, 0);
  const int32_t most = StimBase::State.MaxSamplePoints > 0 ? std::min(capacity, StimBase::State.MaxSamplePoints)
                                                          : capacity;
  // With 1000 points, first at 800 and 500 samples wanted, 200 remain. A start beyond the end of
  // the trace gives 0, not a negative length.
  const int32_t stretch = std::clamp(std::min(source.SampleCount, found->DataPoints - first), 0, most);
  const float* samples =
      stretch > 0 ? OnlineFit::TraceRange(series, sweep, found, first, stretch, OnlineFit::MeasuredArea) : nullptr;
  // Tells a failed read from an empty stretch, for which samples is null by design.
  if (stretch > 0 && samples == nullptr) return false;
  switch (source.Kind) {
    case 25:
      count = ComputeStimulus(found, sweep, values, capacity, source);
      break;
    case 47: {
      // Time of the first value of the stretch: with first 100, an interval of 0.001 and no
      // offset, the array starts at 0.1.
      double x0 = found->TimeOffset + first * found->XInterval;
      if (TraceMath::UsesXStart(found)) x0 += found->XStart;
      count = std::clamp(source.SampleCount, 0, most);
      for (int32_t i = 0; i < count; ++i) values[i] = static_cast<float>(x0 + i * found->XInterval);
      break;
    }
    case 48:
      count = samples != nullptr
                  ? OnlinePowerDensity::ComputeFrequency(longValues, samples, stretch, found->XInterval)
                  : 0;
      break;
    case 49:
      count = samples != nullptr ? OnlinePowerDensity::ComputeDensity(longValues, samples, stretch, found->XInterval)
                                 : 0;
      break;
    case 51:
      count = PerformMath(graph, entry, sweep, found, values, capacity, source);
      break;
    default: {
      if (source.SampleCount < 1 || samples == nullptr) break;
      // Copied because PerformMath overwrites its array, while the samples belong to whoever
      // returned them.
      std::copy(samples, samples + stretch, values);
      OnlineEntrySource cut = source;
      // Holds the count to what was really copied, so that PerformMath does not run on into old
      // buffer contents.
      cut.SampleCount = stretch;
      count = PerformMath(graph, entry, sweep, found, values, capacity, cut);
      break;
    }
  }
  // Kind 25 is left out here because ComputeStimulus has already dropped the non-ramp segments
  // itself.
  const bool trans = (source.Kind >= 39 && source.Kind <= 47) || source.Kind == 70 || source.Kind == 78;
  if (source.DoFit != 0 && trans) count = RampSegmentsOnly(found, sweep, values, count, first);
  return true;
}

// Gives the power of two by which an array may be thinned so that a page holds fewer than four
// values per unit of windowSize. A page of 8000 samples in a window of 500 has a limit of 1999:
// 8000, 4000, 2000, 1000 takes three halvings, so the factor is 8. The page width decides this;
// count merely stops the loop.
int32_t ThinningFactor(double pageWidth, double interval, int32_t windowSize, int32_t count) {
  // Without a drawing area there is no pixel count to thin to (and the
  // halving below would never reach a limit of -1).
  if (windowSize <= 0 || !(interval > 0) || !(pageWidth > 0) || count < 2) return 1;
  const double limit = 4.0 * windowSize - 1;
  double r = std::trunc(pageWidth / interval);
  int64_t factor = 1;
  // Beyond the array's length every further halving leaves no values: the
  // factor stops there instead of growing without bound for a huge width.
  while (r > limit && factor <= count) {
    factor *= 2;
    r = std::floor(r / 2);
  }
  return static_cast<int32_t>(std::min<int64_t>(factor, INT32_MAX));
}

// Computes X and Y of one stored sweep and hands out pointers into the shared buffers, valid until
// the next computation or Shutdown. longValues says which pair to read. FALSE when the sweep is
// gone, the memory is short, or either array has fewer than two values.
bool LoadOne(int32_t graph, int32_t entry, int32_t index, const SeriesRecord*& series, const SweepRecord*& sweep,
             const float*& x, const float*& y, const double*& xLong, const double*& yLong, int32_t& count,
             bool& longValues) {
  count = 0;
  longValues = false;
  x = y = nullptr;
  xLong = yLong = nullptr;
  if (!OnlineRun::GetEntryTarget(graph, entry, index, series, sweep)) return false;
  const OnlineResultEntry& stored = OnlineGraphs::GraphDescr[graph].Values[index].Entry[entry];
  const int32_t capacity = std::max(StimBase::State.MaxSamplePoints, 1 << 16);
  try {
    if (xBuffer.size() < static_cast<size_t>(capacity)) {
      xBuffer.resize(static_cast<size_t>(capacity));
      yBuffer.resize(static_cast<size_t>(capacity));
    }
    if (xLongBuffer.empty()) {
      xLongBuffer.resize(OnlinePowerDensity::MaxPoints);
      yLongBuffer.resize(OnlinePowerDensity::MaxPoints);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  int32_t nx = 0, ny = 0;
  const TraceRecord *tx = nullptr, *ty = nullptr;
  // X and Y use separate buffers, so the second computation leaves the first intact.
  if (!GetFunctionData(graph, entry, series, sweep, stored.XSource, xBuffer.data(), xLongBuffer.data(), capacity, nx,
                       tx) ||
      !GetFunctionData(graph, entry, series, sweep, stored.YSource, yBuffer.data(), yLongBuffer.data(), capacity, ny,
                       ty) ||
      nx <= 1 || ny <= 1) {
    return false;
  }
  switch (GetFunctionCategory(stored.XSource.Kind)) {
    case 3: count = nx; break;
    case 1: count = nx, longValues = true; break;
    // The arrays can differ in length: against 1000 time values an integral has 999, and the value
    // left over has no partner.
    case 2: count = std::min(nx, ny); break;
    default: return false;
  }
  // Thinning is limited to pairs of time courses along the samples; spectra and histograms are
  // left whole.
  if (count > 1 && GetFunctionCategory(stored.XSource.Kind) == 2 && Setup::Settings.CompressVectors &&
      tx != nullptr && ty != nullptr && tx->TimeCourse && ty->TimeCourse) {
    const int32_t factor = ThinningFactor(series->PageWidth, tx->XInterval, OnlineGraphs::WindowMaxSize(graph), count);
    if (factor > 1) {
      // The division drops an incomplete last group: 1003 values at factor 8 become 125, made from
      // the first 1000. Both arrays take the same factor, so their pairs stay matched.
      count /= factor;
      VectorReal::Compress(xBuffer.data(), xBuffer.data(), count * factor, factor, 1.0, 0.0);
      VectorReal::Compress(yBuffer.data(), yBuffer.data(), count * factor, factor, 1.0, 0.0);
    }
  }
  x = xBuffer.data();
  y = yBuffer.data();
  xLong = xLongBuffer.data();
  yLong = yLongBuffer.data();
  return true;
}

namespace {

// The computed arrays of one stored sweep as 64-bit values.
bool Arrays(int32_t graph, int32_t entry, int32_t index, std::vector<double>& x, std::vector<double>& y) {
  const SeriesRecord* series = nullptr;
  const SweepRecord* sweep = nullptr;
  const float *xs = nullptr, *ys = nullptr;
  const double *xl = nullptr, *yl = nullptr;
  int32_t count = 0;
  bool isLong = false;
  // Emptied before loading, so a failure leaves no values of an earlier sweep behind.
  x.clear();
  y.clear();
  if (!LoadOne(graph, entry, index, series, sweep, xs, ys, xl, yl, count, isLong)) return false;
  for (int32_t i = 0; i < count; ++i) {
    x.push_back(isLong ? xl[i] : xs[i]);
    y.push_back(isLong ? yl[i] : ys[i]);
  }
  return true;
}

void Line(const char* text) {
  Strings::Assign(ExpBase::Work, Strings::CStr::Z(text));
  ExportCalls::AddWork();
}

// Writes one Igor text wave: the WAVES line, BEGIN, one value per line, and the end that
// AppendWaveEnd adds. ExpBase::Work is the one shared line, sent off by each AddWork.
void Wave(const std::vector<double>& values, const OnlineFunctionRecord* f, Strings::CStr name) {
  Strings::Assign(ExpBase::Work, "WAVES ");
  Strings::Concat(ExpBase::Work, name);
  ExportCalls::AddWork();
  Line("BEGIN");
  for (double v : values) {
    // Emptied first, because the number is added to the text already there.
    ExpBase::Work[0] = 0;
    Decode::Scientific(v, ExpBase::Work, 16);
    ExportCalls::AddWork();
  }
  ExportCalls::AppendWaveEnd(f, name);
}

// The stored sweeps of a graph in acquisition order.
std::vector<int32_t> StoredSweeps(int32_t graph) {
  std::vector<int32_t> out;
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(graph, true, index, state)) out.push_back(index);
  return out;
}

}  // namespace

namespace {

// Starting value for a search of limits: min begins at this and max at its negative, so that
// ordinary values move both.
constexpr double kBig = 1.797693134862314e308;

// Widens min/max by the valid values of an array; TRUE when one moved.
template <typename T>
bool Limits(const T* a, int32_t n, double& min, double& max) {
  bool changed = false;
  for (int32_t i = 0; i < n; ++i) {
    const double v = a[i];
    if (!Valid(v)) continue;
    if (v < min) min = v, changed = true;
    if (v > max) max = v, changed = true;
  }
  return changed;
}

// The histogram's extent: from the first to the last bin that holds
// counts. A single such bin spans its own width (up to the next bin's
// position): an extent of one position alone would leave the other limit
// where it started, far outside any range.
bool HistoLimits(const float* bins, const float* counts, int32_t count, double& min, double& max) {
  if (count <= 0) return false;
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < count - 2; ++i) {
    // Counts are whole numbers held as floats, so anything above 0.1 means at least one sample.
    if (counts[i] > 0.1) {
      first = i;
      break;
    }
  }
  if (first >= 0) {
    last = first;
    for (int32_t j = count - 1; j > first; --j) {
      if (counts[j] > 0.1) {
        last = j;
        break;
      }
    }
  } else if (counts[count - 1] > 0.1) {
    first = last = count - 1;
  } else {
    return false;
  }
  double lo = bins[first], hi = bins[last];
  if (first == last && count > 1) {
    // The last bin has no successor and borrows the width from the one before. If just the bin at
    // position 2 is filled and the bins are 1 wide, the extent is 2 to 3.
    const double width = first + 1 < count ? bins[first + 1] - bins[first] : bins[first] - bins[first - 1];
    hi = lo + width;
  }
  if (lo < min) min = lo;
  if (hi > max) max = hi;
  return true;
}

// The limits of one axis over the stored sweeps of the switched-on entries.
bool MinMax(int32_t graph, OnlineGraphRecord& record, bool isX, bool allSweeps, double& min, double& max) {
  min = kBig;
  max = -kBig;
  bool changed = false;
  std::vector<float>& buffer = isX ? xBuffer : yBuffer;
  // Takes the counts when this axis shows bin positions, so the positions in buffer are not
  // overwritten.
  std::vector<float>& other = isX ? yBuffer : xBuffer;
  std::vector<double>& longBuffer = isX ? xLongBuffer : yLongBuffer;
  const int32_t capacity = static_cast<int32_t>(buffer.size());
  for (int32_t e = 0; e < 4; ++e) {
    if (!record.Entry[e].On) continue;
    int32_t index = 0, state = 0;
    while (OnlineRun::ForEachDo(graph, allSweeps, index, state)) {
      const SeriesRecord* series = nullptr;
      const SweepRecord* sweep = nullptr;
      if (!OnlineRun::GetEntryTarget(graph, e, index, series, sweep)) continue;
      const OnlineResultEntry& stored = OnlineGraphs::GraphDescr[graph].Values[index].Entry[e];
      const OnlineEntrySource& source = isX ? stored.XSource : stored.YSource;
      int32_t count = 0;
      const TraceRecord* trace = nullptr;
      if (source.TraceCount <= 0 ||
          !GetFunctionData(graph, e, series, sweep, source, buffer.data(), longBuffer.data(), capacity, count, trace)) {
        continue;
      }
      // Bin positions alone would span the whole histogram range whatever was measured; the counts
      // show which part of it is in use.
      if (source.Kind == 51) {
        int32_t counts = 0;
        const OnlineEntrySource& countsSource = isX ? stored.YSource : stored.XSource;
        if (GetFunctionData(graph, e, series, sweep, countsSource, other.data(), longBuffer.data(), capacity, counts,
                            trace)) {
          // The call stands to the left of the "or", so it runs even when changed is already true.
          // The other branch keeps the same order.
          changed = HistoLimits(buffer.data(), other.data(), std::min(count, counts), min, max) || changed;
        }
      } else if (count > 0) {
        changed = (GetFunctionCategory(source.Kind) == 1 ? Limits(longBuffer.data(), count, min, max)
                                                         : Limits(buffer.data(), count, min, max)) ||
                  changed;
      }
    }
  }
  if (changed) {
    // Leaves a margin of 2 percent on either side: 0 to 100 becomes -2 to 102.
    const double spread = 0.02 * std::fabs(max - min);
    min -= spread;
    max += spread;
  }
  // Arrays of one value: a range around it, as for a single value of a
  // graph of one value per sweep (an axis of no width shows nothing).
  if (changed && min == max) {
    // A constant value of 5 becomes 4.5 to 5.5. At 0 ten percent would add nothing, so the range
    // becomes 0 to 1.
    if (min != 0) {
      const double spread = 0.1 * std::fabs(min);
      min -= spread;
      max += spread;
    } else {
      max = 1;
    }
  }
  // On FALSE min and max still hold their starting values, so the caller must not use them.
  return changed;
}

// Centres a fixed range, half being half its width, on the mean of at most the first 100 values of
// the sweep in ring slot 0. A mean of 50 with half 10 gives 40 to 60. The first switched-on entry
// with usable values decides.
bool MeanAtStart(int32_t graph, OnlineGraphRecord& record, bool isX, double half, double& min, double& max) {
  std::vector<float>& buffer = isX ? xBuffer : yBuffer;
  std::vector<double>& longBuffer = isX ? xLongBuffer : yLongBuffer;
  for (int32_t e = 0; e < 4; ++e) {
    if (!record.Entry[e].On) continue;
    const SeriesRecord* series = nullptr;
    const SweepRecord* sweep = nullptr;
    // An entry that cannot be loaded ends the search, whereas one that loads without usable values
    // passes it on to the next entry.
    if (!OnlineRun::GetEntryTarget(graph, e, 0, series, sweep)) return false;
    const OnlineResultEntry& stored = OnlineGraphs::GraphDescr[graph].Values[0].Entry[e];
    const OnlineEntrySource& source = isX ? stored.XSource : stored.YSource;
    int32_t count = 0;
    const TraceRecord* trace = nullptr;
    if (!GetFunctionData(graph, e, series, sweep, source, buffer.data(), longBuffer.data(),
                         static_cast<int32_t>(buffer.size()), count, trace)) {
      return false;
    }
    if (count <= 0) continue;
    double sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < std::min(count, 100); ++i) {
      const double v = GetFunctionCategory(source.Kind) == 1 ? longBuffer[static_cast<size_t>(i)] : buffer[static_cast<size_t>(i)];
      if (Valid(v)) sum += v, ++n;
    }
    if (n == 0) continue;
    min = sum / n - half;
    max = sum / n + half;
    return true;
  }
  return false;
}

// Has to run before MinMax and MeanAtStart, which take the buffers' present size as their
// capacity: unsized buffers would hold no values.
bool EnsureBuffers() {
  const int32_t capacity = std::max(StimBase::State.MaxSamplePoints, 1 << 16);
  try {
    if (xBuffer.size() < static_cast<size_t>(capacity)) {
      xBuffer.resize(static_cast<size_t>(capacity));
      yBuffer.resize(static_cast<size_t>(capacity));
    }
    if (xLongBuffer.empty()) {
      xLongBuffer.resize(OnlinePowerDensity::MaxPoints);
      yLongBuffer.resize(OnlinePowerDensity::MaxPoints);
    }
  } catch (const std::bad_alloc&) {
    TermIO::WriteAlertLine("ParametricPlot: draw buffer could not be allocated.");
    return false;
  }
  return true;
}

}  // namespace

// Brings the limits in d up to date and flags what must be redrawn. Per axis, ScaleMode 0 is a
// fixed range, 1 fits all stored sweeps, and 2 fits the newest sweep, or all of them while earlier
// sweeps stay on show.
void AutoRange(int32_t graph, OnlineGraphRecord& record, OnlineGraphDescriptor& d, bool newSeriesAllowed,
               bool newSeries) {
  // TRUE when the curves already drawn stay, because sweeps are overlaid or the output is a print
  // or the clipboard, unless a restart is already due.
  const bool keep = !d.Restart && (record.OverlaySweeps || StimBase::State.Printing || StimBase::State.DrawingToClipboard);
  const bool keepSeries = keep && record.Overlay;
  const uint8_t xMode = record.XScaling.ScaleMode, yMode = record.YScaling.ScaleMode;
  const bool autoSer = xMode == 1 || yMode == 1;
  const bool autoSwp = xMode == 2 || yMode == 2;
  const bool bothFixed = xMode == 0 && yMode == 0;
  if (bothFixed) {
    if (!keep && newSeriesAllowed) d.Restart = true;
  } else if (autoSer && d.DrawAll) {
    d.DrawAll = record.OverlaySweeps;
  }
  // Placed after the flags above, so a graph with two fixed axes can still be restarted when no
  // rescaling is asked for.
  if (!d.Rescale || !EnsureBuffers()) return;
  if (newSeriesAllowed && (!keep || (autoSer && !keepSeries))) d.Restart = true;
  // While earlier curves stay on show, the limits may widen but not shrink. Worked out once for
  // both axes, before the X pass can set Restart.
  const bool growOnly = (autoSer || (autoSwp && keep)) && !d.Restart;
  const bool allSweeps = autoSer || (autoSwp && keep);
  for (bool isX : {true, false}) {
    OnlineScalingRecord& s = isX ? record.XScaling : record.YScaling;
    double& lo = isX ? d.XMin : d.YMin;
    double& hi = isX ? d.XMax : d.YMax;
    double min = 0, max = 0;
    bool changed = false;
    if (s.ScaleMode != 0) {
      // Without data the limits stay as they are (not an empty range, nor
      // one made of zero alone); zero only widens a range found.
      changed = MinMax(graph, record, isX, allSweeps, min, max);
      if (changed && s.IncludeZero) {
        if (min > 0) min = 0;
        if (max < 0) max = 0;
      }
      // An empty range, so that the next limits found replace both ends. This matters for Y when
      // the X pass has just widened its range: the graph is redrawn anyway, so Y is fitted afresh
      // instead of just growing.
      if (changed && d.Restart) lo = kBig, hi = -kBig;
    } else if (s.Centered) {
      changed = MeanAtStart(graph, record, isX, (hi - lo) / 2, min, max);
    } else {
      min = s.Min;
      max = s.Max;
      // Typed limits are taken over at a new series and only when they differ, so an unchanged
      // axis causes no redraw.
      changed = newSeries && (min != lo || max != hi);
    }
    if (!changed) continue;
    if (s.NiceValues) {
      int32_t tics = s.NiceTicCount;
      Graph::NiceValues(min, max, s.TicCount, tics);
      s.NiceTicCount = tics;
    }
    if (growOnly) {
      // Each end moves by itself: with 0 to 10 in use, a sweep spanning -1 to 8 gives -1 to 10.
      // The new limit goes to the record too, through SetMinValue or SetMaxValue.
      if (min < lo) lo = min, d.NewScale = d.Restart = true, OnlineCalls::SetMinValue(record, lo, isX);
      if (max > hi) hi = max, d.NewScale = d.Restart = true, OnlineCalls::SetMaxValue(record, hi, isX);
    } else {
      lo = min;
      hi = max;
      d.NewScale = d.Restart = true;
      OnlineCalls::SetMinValue(record, lo, isX);
      OnlineCalls::SetMaxValue(record, hi, isX);
    }
  }
  // Curves kept from earlier sweeps were drawn in the old scale, so after a change all stored
  // sweeps have to be drawn again.
  if (autoSwp && d.NewScale && keep) d.DrawAll = true;
}

// Draws the newest stored sweep, or all of them with DrawAll. FALSE means that the buffers could
// not be allocated; a graph without a window counts as done, and a sweep that cannot be loaded is
// passed over.
bool Draw(int32_t graph, OnlineGraphDescriptor& d, OnlineGraphRecord& record) {
  if (!EnsureBuffers()) return false;
  Graphics::GraphicsWindow* w = d.Graph.DataWindow;
  if (w == nullptr) return true;
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(graph, d.DrawAll, index, state)) {
    for (int32_t e = 0; e < 4; ++e) {
      const OnlineEntryRecord& entry = record.Entry[e];
      if (!entry.On) continue;
      const SeriesRecord* series = nullptr;
      const SweepRecord* sweep = nullptr;
      if (!OnlineRun::GetEntryTarget(graph, e, index, series, sweep)) continue;
      if (StimBase::State.OnlyMarked && !Tree::GetMark(sweep)) continue;
      const float *x = nullptr, *y = nullptr;
      const double *xl = nullptr, *yl = nullptr;
      int32_t count = 0;
      bool isLong = false;
      if (!LoadOne(graph, e, index, series, sweep, x, y, xl, yl, count, isLong)) continue;
      Graphics::SetRGBForeColor(w, OnlineGraphs::EntryColor(graph, e));
      if (isLong) {
        // The 64-bit arrays are drawn as a line whatever marker the entry names.
        GraphPoly::PolyvectorLongReal(w, xl, yl, count, false);
        continue;
      }
      // Without a marker the line is drawn regardless of Connect, as nothing would show otherwise.
      if (entry.MarkerType == 0 || entry.Connect) GraphPoly::PolyvectorReal(w, x, y, count, false);
      if (entry.MarkerType != 0) {
        Graphics::SetMarkerSize(w, entry.MarkerSize);
        Graphics::SetMarker(w, entry.MarkerType);
        for (int32_t i = 0; i < count; ++i) {
          if (Valid(x[i]) && Valid(y[i])) Graphics::Marker(w, x[i], y[i]);
        }
      }
    }
  }
  return true;
}

// Both arrays are computed before the first line is written, so a sweep that fails leaves no half
// wave in the file.
bool ExportToIgor(int32_t graph, int32_t entry, int32_t index, const OnlineFunctionRecord* xFunction,
                  const OnlineFunctionRecord* yFunction, Strings::CStr xName, Strings::CStr yName) {
  std::vector<double> x, y;
  if (!Arrays(graph, entry, index, x, y)) return false;
  Wave(x, xFunction, xName);
  Wave(y, yFunction, yName);
  return true;
}

bool ExportToMatLab(const bool (&selection)[OnlineGraphs16][4], const SeriesRecord* series) {
  // Every array is computed before anything is appended: computing one
  // loads the sweep's trace into the scratch vector, where the MAT writer
  // assembles what it has not yet written.
  struct Columns {
    int32_t graph;
    std::vector<std::vector<double>> xy;  // X, Y of each selected entry's stored sweeps; empty: not computed
  };
  std::vector<Columns> graphs;
  // Length of the longest array over all graphs; every matrix gets this many rows, within the
  // limit set below.
  int32_t rows = 0;
  std::vector<double> x, y;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    Columns c{g, {}};
    for (int32_t e = 0; e < 4; ++e) {
      if (!selection[g][e]) continue;
      for (int32_t index : StoredSweeps(g)) {
        // A sweep that cannot be computed keeps its two columns, as NaN.
        if (Arrays(g, e, index, x, y)) rows = std::max(rows, static_cast<int32_t>(x.size()));
        else x.clear(), y.clear();
        c.xy.push_back(x);
        c.xy.push_back(y);
      }
    }
    if (!c.xy.empty()) graphs.push_back(std::move(c));
  }
  // Having nothing to export is not an error.
  if (graphs.empty() || rows == 0) return true;
  if (StimBase::State.MaxSamplePoints > 0) rows = std::min(rows, StimBase::State.MaxSamplePoints);
  for (const Columns& c : graphs) {
    char name[64] = {};
    // Named with the series' numbers when it has a series: a group's
    // export writes a graph not kept across series once a series, and
    // matrices named alike would stand for one another when the file is
    // loaded.
    ExportCalls::MakeGraphName(series, c.graph, name);
    ExportCalls::AppendLongrealArrayTags(rows, static_cast<int32_t>(c.xy.size()), Strings::CStr(name));
    // Values go out column by column, the order in which a MAT file stores a matrix; shorter
    // columns are filled up with NaN. Two entries with 3 stored sweeps each make 12 columns.
    for (const std::vector<double>& column : c.xy) {
      for (int32_t i = 0; i < rows; ++i) {
        ExportCalls::AppendLongReal(i < static_cast<int32_t>(column.size()) ? column[static_cast<size_t>(i)]
                                                                         : LongMath::NaN);
      }
    }
  }
  return ExportCalls::WriteScratch();
}

namespace {
// Room one column of a row takes at most in the work line: the separator
// and a value of 16 digits with its sign, exponent or prefix.
constexpr int32_t kColumnRoom = 64;
}  // namespace

// Goes over the selection twice: first to find the longest array, then to compute the arrays again
// and write one table per entry, with X and Y columns for each sweep.
bool ExportToASCII(const bool (&selection)[OnlineGraphs16][4]) {
  int32_t rows = 0;
  bool any = false;
  std::vector<double> x, y;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    for (int32_t e = 0; e < 4; ++e) {
      if (!selection[g][e]) continue;
      for (int32_t index : StoredSweeps(g)) {
        any = true;
        if (Arrays(g, e, index, x, y)) rows = std::max(rows, static_cast<int32_t>(x.size()));
      }
    }
  }
  if (!any || rows == 0) return true;
  const int32_t most = StimBase::State.MaxSamplePoints;
  // Cuts to the sample limit when that is smaller, and otherwise writes at least 1024 rows: 5000
  // values with a limit of 2000 give 2000 rows, and 500 values with no limit give 1024, the rest
  // left blank.
  rows = most > 0 && most < rows ? most : std::max(rows, 1024);
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    for (int32_t e = 0; e < 4; ++e) {
      if (!selection[g][e]) continue;
      OnlineGraphRecord* graph = OnlineBase::OnlineMethod != nullptr ? &OnlineBase::OnlineMethod->Graph[g] : nullptr;
      if (Setup::Settings.ASCIIHeaders && graph != nullptr) {
        OnlineFunctionRecord *fx = nullptr, *fy = nullptr;
        // a function that is not there is nil, which AddFunctionName takes
        (void)OnlineCalls::GetFunction(graph->Entry[e].XFunction, fx);
        // a function that is not there is nil, which AddFunctionName takes
        (void)OnlineCalls::GetFunction(graph->Entry[e].YFunction, fy);
        Strings::Assign(ExpBase::Work, "Parametric");
        Strings::Concat(ExpBase::Work, Strings::CStr(Setup::Settings.ASCIISeparator));
        ExportCalls::ConcatNDigits(ExpBase::Work, Strings::CStr(graph->Header), 16, true);
        ExportCalls::AddFunctionName(ExpBase::Work, fx);
        ExportCalls::AddFunctionName(ExpBase::Work, fy);
        ExportCalls::AddWork();
      }
      std::vector<std::vector<double>> columns;
      for (int32_t index : StoredSweeps(g)) {
        // A sweep that cannot be computed gets no columns here, unlike in the MAT export, so a
        // column's place does not tell the sweep's number.
        if (!Arrays(g, e, index, x, y)) continue;
        columns.push_back(x);
        columns.push_back(y);
      }
      for (int32_t r = 0; r < rows; ++r) {
        ExpBase::Work[0] = 0;
        Decode::Integer(r, ExpBase::Work, 7);
        for (const std::vector<double>& column : columns) {
          // A row of many columns is longer than the work line: the part
          // built so far goes out first, so no column is cut or dropped.
          if (Strings::Length(Strings::CStr(ExpBase::Work)) > ExpBase::WorkCapacity - kColumnRoom) {
            if (ExpBase::WritingOK) {
              // a failed write clears ExpBase::WritingOK, which the writer checks when it closes the file
              (void)ExpBase::QueueText(Strings::View(Strings::CStr(ExpBase::Work)));
            }
            ExpBase::Work[0] = 0;
          }
          // The separator goes before each column, as the row number, counted from 0, already
          // stands at the start of the row.
          Strings::Concat(ExpBase::Work, Strings::CStr(Setup::Settings.ASCIISeparator));
          if (r < static_cast<int32_t>(column.size())) {
            const double v = column[static_cast<size_t>(r)];
            if (Setup::Settings.ScientUnits) Decode::Scientific(v, ExpBase::Work, 16);
            else Decode::Engineering(v, ExpBase::Work, 16);
          } else {
            // 16 blanks, matching the 16 digits asked for, keep the later columns in their place
            // once this one has run out.
            Strings::Concat(ExpBase::Work, "                ");
          }
        }
        ExportCalls::AddWork();
      }
    }
  }
  return true;
}

void InitModule() {}

void Shutdown() {
  // Swapping with an empty vector gives the memory back, which clear() would not do. The sizes are
  // then 0, so the next use allocates again.
  std::vector<float>().swap(xBuffer);
  std::vector<float>().swap(yBuffer);
  std::vector<double>().swap(xLongBuffer);
  std::vector<double>().swap(yLongBuffer);
}

void ModuleInit() {
  if (initialized) return;
  // Set before OnlineBase is initialised, so that a call back into this function ends at once.
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace ParametricPlot
