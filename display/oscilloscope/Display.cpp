// Display: see Display.h.
#include "display/oscilloscope/Display.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "base/LongMath.h"
#include "base/SampleCount.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "files/DataFile.h"
#include "program/MemoryUsage.h"
#include "config/Setup.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graph.h"
#include "ui/windows/GraphPoly.h"
#include "ui/windows/Graphics.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "base/Decode.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/MarkerProcs.h"
#include "numerics/equations/TraceMath.h"
#include "records/Digitizer.h"
#include "hooks/RunControl.h"
#include "hooks/OnlineCalls.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/TermIO.h"

namespace Display {

// Brings stored or live samples into per-trace-count display buffers and draws them as curves,
// parametric plots or colour plots with their grids, labels and event markers. A sweep is drawn in
// two passes: LoadTracesAndDrawGrids loads each child and sets its axis window through SetupGrid,
// then DoSweep draws the curves through DrawTrace. The window, sample pointer and label flag of
// each trace count lie in StimBase::State.TraceDisplay, so SetupGrid must have filled an entry
// before DrawTraceData scales by it. Last remembers what was drawn, both for the redraw calls and
// for the overlay rules that decide on erasing. DisplayWiped and Grid carry the state of the
// picture from its first trace to the later ones.
LastDrawn Last = {};

namespace {

// Trace counts up to 32 belong to the children of a sweep. Higher ones, from 33, address the trace
// buffers and take separate paths in LookUp, LoadTrace and DrawTrace.
constexpr int32_t MaxDataCount = 32;
constexpr uint16_t LeakKind = 1u << 1;

// The first child of a sweep node that matches, in position order.
template <typename F>
TraceRecord* FirstChild(const void* sweep, F&& match) {
  // A null sweep gives no match. A predicate that returns false for each child turns the search
  // into a plain walk, as MaxTraceCount, Children and GetLastPage use it.
  if (sweep == nullptr) return nullptr;
  const int32_t n = Tree::Entries(sweep);
  for (int32_t k = 1; k <= n; ++k) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, k));
    if (t != nullptr && match(*t)) return t;
  }
  return nullptr;
}

// Positions count from 1, and one outside the sweep gives null without asking the tree.
TraceRecord* ChildAt(const void* sweep, int32_t position) {
  if (sweep == nullptr) return nullptr;
  if (position < 1 || position > Tree::Entries(sweep)) return nullptr;
  return static_cast<TraceRecord*>(Tree::Get(sweep, position));
}

// Lookup by a key that is a trace count (or identifier): 33..36 are the
// trace buffers; else the child at that position when it matches, else the
// first matching child.
template <typename Key>
bool LookUp(const void* sweep, int32_t value, TraceRecord*& trace, Key key) {
  trace = nullptr;
  // A value above 32 is not searched among the children, even when one of them carries that key;
  // past the last buffer the result is false.
  if (value > MaxDataCount) {
    if (value <= MaxDataCount + TraceBuffer::Count) trace = TraceBuffer::Trace(TraceBuffer::Target(value));
    return trace != nullptr;
  }
  // The quick path covers sweeps whose keys equal their positions: value 3 is answered by the
  // third child without a scan. With duplicate keys this child wins over an earlier one with the
  // same key.
  if (TraceRecord* t = ChildAt(sweep, value); t != nullptr && key(*t) == value) {
    trace = t;
    return true;
  }
  trace = FirstChild(sweep, [&](const TraceRecord& t) { return key(t) == value; });
  return trace != nullptr;
}

// These vectors own the display samples; each entry's Samples points into its vector. Growing a
// vector can move its memory, so Samples has to be set again after every resize.
std::vector<float> buffers[StimBase::TraceDisplaySlots];

StimBase::TraceDisplayEntry& Entry(int32_t count) { return StimBase::State.TraceDisplay[count]; }

// The display buffer's capacity in samples (0 before it is allocated).
int32_t CapacitySamples(int32_t count) {
  // The index is not checked here, so callers test the trace count against TraceDisplaySlots
  // first.
  return static_cast<int32_t>(std::min<size_t>(buffers[count].size(), INT32_MAX));
}

bool AllocateTraceBuffer(TraceRecord* trace, int32_t count) {
  int32_t bytes = 0;
  if (!AllocateTempBuffer(count, bytes)) return false;
  // A trace with its own samples keeps its pointer and capacity. Any other trace is pointed at the
  // display buffer, with DataCapacity in bytes, not samples.
  if (trace->DataOwned == nullptr) {
    trace->DataPtr = Entry(count).Samples;
    trace->DataCapacity = bytes;
  }
  return true;
}

// Halves round away from zero, so 2.5 becomes 3.
int32_t RoundSat(double x) { return LongMath::ToInt32Sat(std::round(x)); }

double WindowWidth(const SeriesRecord* series) {
  const Setup::SettingsRecord& s = Setup::Settings;
  if (s.FixedXWidth) return s.FixedXmax - s.FixedXmin;
  if (series != nullptr) return series->PageWidth * (s.EndTime - s.StartTime);
  return 1.0;
}

}  // namespace

bool TraceCountToTrace(const void* sweep, int32_t traceCount, TraceRecord*& trace) {
  return LookUp(sweep, traceCount, trace, [](const TraceRecord& t) { return t.TraceCount; });
}

bool TraceIDToTrace(const void* sweep, int32_t id, TraceRecord*& trace) {
  return LookUp(sweep, id, trace, [](const TraceRecord& t) { return t.TraceID; });
}

int32_t MaxTraceCount(const void* sweep) {
  int32_t most = 0;
  // The predicate returns false for each child so that the walk reaches the last one. An empty or
  // null sweep gives 0.
  FirstChild(sweep, [&](const TraceRecord& t) {
    most = std::max(most, t.TraceCount);
    return false;
  });
  return most;
}

// Steps through the traces in rising trace count, with count as the caller's cursor, starting from
// 0. Gaps are skipped: with counts 1 and 3 present, a call with count 1 tries 2 and returns the
// trace of 3. At the end it returns false with a null trace.
bool NextTraceByTraceCount(const void* sweep, int32_t& count, TraceRecord*& trace) {
  trace = nullptr;
  const int32_t most = MaxTraceCount(sweep);
  // A count above 32 would make TraceCountToTrace answer with a trace buffer instead of a child,
  // so such a sweep is not stepped through.
  if (most > MaxDataCount) return false;
  while (count < most) {
    ++count;
    if (TraceCountToTrace(sweep, count, trace)) return true;
  }
  return false;
}

bool IsLeakTrace(const TraceRecord* trace) { return trace != nullptr && (trace->DataKind & LeakKind) != 0; }

StoredLoader LoadStored = nullptr;

bool GetLeakTrace(const void* sweep, const TraceRecord* mainTrace, TraceRecord*& leak) {
  leak = nullptr;
  // A trace that claims no leak, or is one itself, returns false quietly. The alert below is kept
  // for a leak that is claimed but not found.
  if (mainTrace == nullptr || mainTrace->LeakTraces <= 0 || mainTrace->LeakCount <= 0 || IsLeakTrace(mainTrace)) {
    return false;
  }
  // The main trace's LeakCount is compared with the TraceID of the leak trace, not with its trace
  // count.
  leak = FirstChild(sweep, [&](const TraceRecord& t) { return IsLeakTrace(&t) && t.TraceID == mainTrace->LeakCount; });
  if (leak == nullptr) {
    TermIO::WriteAlertLine("LoadTrace - leak trace not found.");
    return false;
  }
  if (leak->LeakTraces != 0) TermIO::WriteAlertLine("Warning - using single leak instead of averaged leak.");
  return true;
}

bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main) {
  main = nullptr;
  // In a leak trace LeakCount points the other way, to the TraceID of its main trace; values
  // outside 0 to 32 are refused before the search.
  if (!IsLeakTrace(leak) || leak->LeakCount < 0 || leak->LeakCount > MaxDataCount) return false;
  const void* sweep = Tree::GetParent(leak);
  main = FirstChild(sweep, [&](const TraceRecord& t) { return &t != leak && t.TraceID == leak->LeakCount; });
  return main != nullptr;
}

// A leak trace is scaled with the settings of its main trace, so both lie on the same axes. A leak
// whose main trace is not found falls back to its own trace count.
int32_t GetScaleIndex(const TraceRecord* trace) {
  if (trace == nullptr) return 0;
  TraceRecord* main = nullptr;
  if (IsLeakTrace(trace) && GetLeakToMainTrace(const_cast<TraceRecord*>(trace), main)) return main->TraceCount;
  return trace->TraceCount;
}

bool CanBeVisible(const TraceRecord* trace) {
  if (trace == nullptr) return false;
  if (StimBase::State.OnlyMarked && !Tree::GetMark(trace)) return false;
  if (trace->Hidden) return false;
  if (IsLeakTrace(trace) && !Setup::Settings.ShowLeak) return false;
  // The visibility bit is read at the scale index, so a leak trace follows the draw setting of its
  // main trace once ShowLeak is on.
  const int32_t s = GetScaleIndex(trace);
  if (s < 0 || s >= StimBase::TraceDisplaySlots) return false;
  if ((Setup::Settings.DrawKind[s] & 1) == 0 && !TraceBuffer::Visible(s)) return false;
  // With bit 1 of Graph3D set, the colour plot, only the selected trace is shown.
  return (Setup::Settings.Graph3D & 2) == 0 || s == OsciDialog::SelectedTrace;
}

bool IsParametricTrace(const TraceRecord* trace) { return trace != nullptr && !trace->TimeCourse; }
// A parametric trace is one without a time course. ParamLink 0 makes it the X partner and a
// positive ParamLink the Y partner; a negative link is neither.
bool IsParametricXTrace(const TraceRecord* trace) { return IsParametricTrace(trace) && trace->ParamLink == 0; }
bool IsParametricYTrace(const TraceRecord* trace) { return IsParametricTrace(trace) && trace->ParamLink > 0; }

// The Y trace's ParamLink holds the TraceID of its X trace. A trace that names itself is passed
// over.
TraceRecord* GetParametricXTrace(const void* sweep, const TraceRecord* yTrace) {
  if (!IsParametricYTrace(yTrace)) return nullptr;
  return FirstChild(sweep, [&](const TraceRecord& t) { return &t != yTrace && t.TraceID == yTrace->ParamLink; });
}

TraceRecord* GetParametricYTrace(const void* sweep, const TraceRecord* xTrace) {
  if (!IsParametricXTrace(xTrace)) return nullptr;
  // Several Y traces may share one X trace; the first in position order is returned.
  return FirstChild(sweep, [&](const TraceRecord& t) { return t.ParamLink == xTrace->TraceID; });
}

// An X trace supplies coordinates to its Y trace and gets no curve of its own. It still has to be
// loaded, which is why LoadTracesAndDrawGrids loads before it tests this.
bool IsVisible(const TraceRecord* trace) { return CanBeVisible(trace) && !IsParametricXTrace(trace); }

// Makes sure the buffer of a trace count holds two floats per sample point: 1000 points need 8000
// bytes or 2000 samples. On failure bytes stays 0 and the entry keeps its old pointer.
bool AllocateTempBuffer(int32_t traceCount, int32_t& bytes) {
  bytes = 0;
  if (traceCount < 0 || traceCount >= StimBase::TraceDisplaySlots) {
    TermIO::WriteAlertLine("Display - too may traces to display.");
    return false;
  }
  // The product is formed in 64 bits, so a large MaxSamplePoints is caught by the range test
  // instead of wrapping.
  const int64_t wanted = static_cast<int64_t>(StimBase::State.MaxSamplePoints) * 8;
  if (wanted <= 0 || wanted > INT32_MAX) {
    MemoryUsage::ErrorAlert("Display: trace buffer could not be allocated.");
    return false;
  }
  std::vector<float>& buffer = buffers[traceCount];
  // A buffer only grows here. When it is large enough already, its samples and address stay as
  // they are, and LoadTrace relies on that to reuse a loaded window.
  if (static_cast<int64_t>(buffer.size()) * 4 < wanted) {
    try {
      buffer.resize(static_cast<size_t>(wanted / 4));
    } catch (const std::bad_alloc&) {
      MemoryUsage::ErrorAlert("Display: trace buffer could not be allocated.");
      return false;
    }
  }
  // Taken again on each call because the resize above may have moved the samples.
  Entry(traceCount).Samples = buffer.data();
  bytes = static_cast<int32_t>(wanted);
  return true;
}

// Pages count from 1 and may be fractional. With PageWidth 2, StartTime 0.25 and EndTime 0.75 the
// origin is 0.5 and the width 1, so page 2 runs from 1.5 to 2.5.
void PageBounds(const SeriesRecord* series, double& start, double& end) {
  const Setup::SettingsRecord& s = Setup::Settings;
  double width = 1.0;
  start = 0.0;
  if (s.FixedXWidth) {
    start = s.FixedXmin;
    width = s.FixedXmax - s.FixedXmin;
  } else if (series != nullptr) {
    width = series->PageWidth * (s.EndTime - s.StartTime);
    start = series->PageWidth * s.StartTime;
  }
  // A page ends where the next one starts, computed alike, so that a
  // sample on the border belongs to exactly one of them.
  const double origin = start;
  start = origin + width * (StimBase::State.PageNumber - 1.0);
  end = origin + width * StimBase::State.PageNumber;
  // Only pages made from the series' fractions are held at 0; a fixed window may begin at a
  // negative time. An end of 0 marks an empty page, which PageSamples turns into equal first and
  // end.
  if (!s.FixedXWidth) {
    if (start < 0.0) start = 0.0;
    if (start >= end) end = 0.0;
  }
}

namespace {
// Per trace count: its window was last set for a trace over its own X
// axis (not the sweep's time).
bool WindowOwnX[StimBase::TraceDisplaySlots] = {};
}  // namespace

// An empty unit counts as time, like "s". Parametric traces are left out because their X values
// come from another trace.
bool HasOwnXAxis(const TraceRecord* trace) {
  if (trace == nullptr || IsParametricTrace(trace)) return false;
  const std::string_view unit = Strings::View(Strings::CStr(trace->XUnit));
  return !unit.empty() && unit != "s";
}

void TracePageBounds(const SeriesRecord* series, const TraceRecord* trace, double& start, double& end) {
  if (!HasOwnXAxis(trace)) {
    PageBounds(series, start, end);
    return;
  }
  const Setup::SettingsRecord& s = Setup::Settings;
  // The extent is in the trace's own X unit. With 1024 points at an interval of 2 it is 2048;
  // fractions 0.25 to 0.75 then give page 1 from 512 to 1536.
  const double extent = std::max(trace->DataPoints, 0) * std::max(trace->XInterval, 0.0);
  // The fixed X window is in seconds and says nothing about this axis.
  const bool fractions = !s.FixedXWidth && series != nullptr;
  const double width = fractions ? extent * (s.EndTime - s.StartTime) : extent;
  const double origin = fractions ? extent * s.StartTime : 0.0;
  start = origin + width * (StimBase::State.PageNumber - 1.0);
  end = origin + width * StimBase::State.PageNumber;
  if (start < 0.0) start = 0.0;
  if (start >= end) end = 0.0;
}

// Turns the page into a half-open sample range; end is the first sample of the next page. A page
// from 0 to 1 at an interval of 0.1 gives 0 and 10, and the next page starts at 10. The range is
// not cut to DataPoints; ComputeDataOffset does that.
bool PageSamples(const SeriesRecord* series, const TraceRecord* trace, int32_t& first, int32_t& end) {
  first = end = 0;
  // Written as a negation so that an interval that is not a number is refused along with zero and
  // negative ones.
  if (trace == nullptr || !(trace->XInterval > 0.0)) return false;
  double xmin = 0.0;
  double xmax = 0.0;
  TracePageBounds(series, trace, xmin, xmax);
  first = std::max(RoundSat(xmin / trace->XInterval), 0);
  end = std::max(RoundSat(xmax / trace->XInterval), first);
  return true;
}

// The result is in samples: the factor 2 matches the two floats per point of AllocateTempBuffer,
// and DataCapacity, held in bytes, is divided by 4.
int32_t WindowCapacity(const TraceRecord* trace) {
  const int32_t wanted = std::max(StimBase::State.MaxSamplePoints, 0) * 2;
  if (trace == nullptr) return wanted;
  // A trace with its own samples reads into them only as far as they reach.
  if (trace->DataOwned != nullptr) return std::min(wanted, std::max(trace->DataCapacity, 0) / 4);
  const int32_t c = trace->TraceCount;
  return c >= 0 && c < StimBase::TraceDisplaySlots && CapacitySamples(c) > 0 ? std::min(CapacitySamples(c), wanted)
                                                                             : wanted;
}

// Chooses the samples to load for the current page and, as a side effect, stores the page as the X
// window of the trace's entry. The entry is updated even when no samples fall on the page.
void ComputeDataOffset(const SeriesRecord* series, const TraceRecord* trace, int32_t& count, int32_t& offset) {
  count = 0;
  offset = 0;
  if (trace == nullptr) return;
  const int32_t c = trace->TraceCount;
  double xmin = 0.0;
  double xmax = 0.0;
  TracePageBounds(series, trace, xmin, xmax);
  if (c >= 0 && c < StimBase::TraceDisplaySlots) {
    Entry(c).XLeft = xmin;
    Entry(c).XRight = xmax;
    WindowOwnX[c] = HasOwnXAxis(trace);
  }
  const int32_t n = std::max(trace->DataPoints, 0);
  int32_t end = 0;
  if (PageSamples(series, trace, offset, end)) count = std::min(end - offset, n);
  // A page past the end of the trace, or one without a sample, gives offset n and count 0, so
  // offset + count still lies within the trace.
  if (offset >= n || count < 1) {
    offset = n;
    count = 0;
    return;
  }
  // What the display buffer can hold: the whole trace when it fits and the
  // page ends early in it, else only the page's window, cut to the buffer.
  const int32_t wanted = std::max(StimBase::State.MaxSamplePoints, 0) * 2;
  const int32_t capacity = (c >= 0 && c < StimBase::TraceDisplaySlots && CapacitySamples(c) > 0)
                               ? std::min(CapacitySamples(c), wanted)
                               : wanted;
  // With MaxSamplePoints 1000, a capacity of 2000 and a trace of 1500 samples, a page of samples
  // 500 to 900 loads the whole trace, since 900 <= 1000 and 1500 <= 2000. A page from 1200 to 1500
  // keeps offset 1200 and count 300.
  if (static_cast<int64_t>(offset) + count <= StimBase::State.MaxSamplePoints && n <= capacity) {
    offset = 0;
    count = n;
  }
  // The page may reach past the end of the trace, so the count is also cut to the samples that
  // remain after offset.
  count = std::min({count, capacity, n - offset});
}

// Makes the samples of the current page available for drawing. With fromFile the trace is read
// into its display buffer, or its own memory, unless a fitting window is already held; without it
// the live samples are copied. On true for counts 0 to 32 the entry names the trace and its first
// sample, which GetTraceData checks later.
bool LoadTrace(const SeriesRecord* series, const SweepRecord* sweep, TraceRecord* trace, bool fromFile) {
  if (trace == nullptr) return false;
  // A trace of the sweep being acquired chunk-wise already holds its page
  // where the acquisition keeps it (with the last point of the page before
  // in front of it): a display buffer in its place would leave the next
  // chunk drawn from memory outside the buffer.
  if (Continuous::Running() && Continuous::Context().Sweep != nullptr &&
      Tree::GetParent(trace) == Continuous::Context().Sweep) {
    return trace->DataPtr != nullptr;
  }
  const int32_t c = trace->TraceCount;
  // A trace buffer is not filled here: one that is loaded counts as success, and the next test
  // refuses one that is not.
  if (c > MaxDataCount && c < StimBase::TraceDisplaySlots && TraceBuffer::Loaded(c)) return true;
  if (c < 0 || c > MaxDataCount) return false;
  StimBase::TraceDisplayEntry& entry = Entry(c);
  if (!fromFile) {
    int32_t bytes = 0;
    if (!AllocateTempBuffer(c, bytes)) return false;
    // The live count is cut to the buffer, so a longer acquisition shows its first samples only.
    const int32_t n = std::clamp(trace->DataCount, 0, CapacitySamples(c));
    // Samples that already lie in the display buffer are not copied onto themselves.
    if (n > 0 && trace->DataPtr != nullptr && trace->DataPtr != entry.Samples) {
      std::copy_n(trace->DataPtr, n, entry.Samples);
    }
  } else {
    if (!AllocateTraceBuffer(trace, c)) return false;
    int32_t count = 0;
    int32_t offset = 0;
    // The buffer must be allocated before this call, because the window chosen depends on its
    // capacity.
    ComputeDataOffset(series, trace, count, offset);
    // A trace with its own samples reads into them only as far as they reach.
    if (trace->DataOwned != nullptr) count = std::min(count, std::max(trace->DataCapacity, 0) / 4);
    // Held from the same first sample is not enough: a window loaded for a
    // narrower page ends early, and a wider page needs the rest of it.
    if (entry.Trace == trace && entry.FirstPoint == offset && trace->DataFirst == offset &&
        trace->DataCount >= count) {
      return true;
    }
    // The page may hold more samples than one file load gives: the window
    // is read in pieces, its corrections applied once over all of it.
    int32_t written = 0;
    // When the LoadStored hook is set it replaces the file reader. It does not report samples
    // written, so written stays 0 and the flush below is not reached for it.
    const bool loaded = LoadStored != nullptr ? LoadStored(sweep, trace, count, offset)
                                              : DataFile::LoadTraceWindow(const_cast<SweepRecord*>(sweep), trace,
                                                                          count, offset, true, true, written);
    if (!loaded) {
      // A load that failed after writing into the buffer leaves it holding
      // nothing whole.
      if (written > 0 && trace->DataPtr == entry.Samples) FlushTrace(c);
      return false;
    }
  }
  // These two values are the key of the held window. Setting them only after a successful load
  // keeps a failed read from passing as a held one.
  entry.Trace = trace;
  entry.FirstPoint = trace->DataFirst;
  return true;
}

float* GetTraceData(const void* series, const void* sweep, const TraceRecord* trace, bool load) {
  int32_t first = 0;
  int32_t count = 0;
  return GetTraceData(series, sweep, trace, load, first, count);
}

// Finds the samples of a trace without copying them: first the trace buffers, then the trace's own
// memory, then the display buffer, and last a load if the caller allows it. The pointer addresses
// sample number first of the trace, not sample 0, and count is how many follow. Null comes with
// both at 0.
float* GetTraceData(const void* series, const void* sweep, const TraceRecord* trace, bool load, int32_t& first,
                    int32_t& count) {
  first = 0;
  count = 0;
  if (trace == nullptr) return nullptr;
  for (int32_t n = 0; n < TraceBuffer::Count; ++n) {
    // The buffers are recognised by the record's address, not by trace count.
    if (TraceBuffer::Trace(n) == trace) {
      // A buffer is drawn and analysed from its display copy, filtered as
      // its trace count's display filter says; its raw samples serve only
      // while no copy has been made.
      const StimBase::TraceDisplayEntry& e = Entry(TraceBuffer::Index(n));
      const bool held = e.Trace == trace && e.Samples != nullptr && trace->DataPtr == e.Samples;
      if (held || (load && TraceBuffer::Loaded(TraceBuffer::Index(n)))) {
        count = std::max(trace->DataCount, 0);
        return trace->DataPtr;
      }
      float* data = TraceBuffer::Data(n);
      // The raw samples span the whole buffer trace, so DataPoints is the count here, whereas the
      // display copy uses DataCount. In both cases first stays 0.
      count = data != nullptr ? std::max(trace->DataPoints, 0) : 0;
      return data;
    }
  }
  auto held = [&](float* data) {
    first = trace->DataFirst;
    count = data != nullptr ? std::max(trace->DataCount, 0) : 0;
    return data;
  };
  // Own samples are tried before the trace count is tested, so a trace without a valid display
  // slot can still be read.
  if (trace->DataOwned != nullptr && trace->DataPtr != nullptr && trace->DataCapacity > 0) return held(trace->DataPtr);
  const int32_t c = trace->TraceCount;
  if (c < 1 || c >= StimBase::TraceDisplaySlots) return nullptr;
  const StimBase::TraceDisplayEntry& entry = Entry(c);
  // Both tests are needed: the slot may by now hold another trace with this count, or another
  // window of the same trace.
  if (entry.Trace == trace && entry.FirstPoint == trace->DataFirst && entry.Samples != nullptr) {
    return held(entry.Samples);
  }
  // A load changes the trace record behind the const pointer, its data pointer and window
  // included. Callers that must not disturb the held window pass load as false.
  if (load && LoadTrace(static_cast<const SeriesRecord*>(series), static_cast<const SweepRecord*>(sweep),
                        const_cast<TraceRecord*>(trace), true)) {
    return held(Entry(c).Samples);
  }
  return nullptr;
}

// Reads any range of a stored trace into the caller's memory, which must hold count floats,
// without touching the display buffer. The range must lie wholly inside the trace: of 1000 points,
// 900 + 100 is accepted and 900 + 101 is refused.
bool ReadSamples(const SweepRecord* sweep, TraceRecord* trace, int32_t first, int32_t count, float* target,
                 bool raw) {
  if (trace == nullptr || target == nullptr || first < 0 || count < 0 ||
      static_cast<int64_t>(first) + count > trace->DataPoints) {
    return false;
  }
  // The loader works on the trace record itself, so the whole record is copied here and put back
  // below, whether the read succeeds or not.
  const TraceRecord kept = *trace;
  // The file reads the range in pieces and corrects it once as a whole, as
  // the display corrects its window.
  trace->DataPtr = target;
  trace->DataOwned = nullptr;
  trace->DataCapacity = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(count) * 4, INT32_MAX));
  trace->DataCount = 0;
  int32_t written = 0;
  // A count of 0 succeeds without reading. Otherwise a load that reports success but delivers
  // another range still counts as failed.
  const bool ok = count == 0 || (DataFile::LoadTraceWindow(const_cast<SweepRecord*>(sweep), trace, count, first,
                                                           !raw, false, written) &&
                                 trace->DataFirst == first && trace->DataCount == count);
  *trace = kept;
  return ok;
}

// Makes the slot forget its trace, so the next LoadTrace reads again. The buffer memory stays
// allocated for reuse.
void FlushTrace(int32_t traceCount) {
  if (traceCount < 0 || traceCount >= StimBase::TraceDisplaySlots) return;
  Entry(traceCount).Trace = nullptr;
  Entry(traceCount).FirstPoint = -1;
  // The picture stored for the count goes too: a dimmed background never
  // shows samples the trace no longer holds.
  if (Graphics::GraphicsWindow* surface = GetOffScreenSurface(); surface != nullptr) {
    GraphPoly::Clear(surface, traceCount);
  }
}

void FlushTraces() {
  // Counts 0 to 32 only; the entries of the trace buffers keep their display copies.
  for (int32_t c = 0; c <= MaxDataCount; ++c) FlushTrace(c);
  OsciDialog::SetTitle(nullptr, false);
}

// Lends the trace a private copy of all its samples for the lifetime of this object. The
// initialiser list saves the display window before the body overwrites it, and the destructor puts
// it back. The trace must not be null and must outlive the object, and its DataPtr must not be
// kept beyond it.
WholeTrace::WholeTrace(SweepRecord* sweep, TraceRecord* trace)
    : trace_(trace),
      ptr_(trace->DataPtr),
      owned_(trace->DataOwned),
      capacity_(trace->DataCapacity),
      count_(trace->DataCount),
      first_(trace->DataFirst) {
  const int32_t n = std::max(trace->DataPoints, 0);
  // At least one element is allocated, so DataPtr stays valid for an empty trace.
  samples_.assign(static_cast<size_t>(std::max(n, 1)), 0.0f);
  trace->DataPtr = samples_.data();
  trace->DataOwned = nullptr;
  trace->DataCapacity = static_cast<int32_t>(samples_.size() * sizeof(float));
  trace->DataCount = 0;
  trace->DataFirst = 0;
  int32_t written = 0;
  // Only a complete read counts as loaded. An empty trace is not loaded, and samples a failed load
  // did not reach remain 0.
  loaded_ = n > 0 && DataFile::LoadTraceWindow(sweep, trace, n, 0, true, true, written) && trace->DataCount == n;
}

// The pointer has to be put back before samples_ is freed, which holds because members are
// destroyed after this body.
WholeTrace::~WholeTrace() {
  trace_->DataPtr = ptr_;
  trace_->DataOwned = owned_;
  trace_->DataCapacity = capacity_;
  trace_->DataCount = count_;
  trace_->DataFirst = first_;
}

// Returns true when the trace is not the one held in its slot, since there is nothing to renew
// then.
bool ReloadTrace(const SeriesRecord* series, const SweepRecord* sweep, TraceRecord* trace) {
  if (trace == nullptr || trace->TraceCount < 1 || trace->TraceCount > MaxDataCount) return true;
  if (Entry(trace->TraceCount).Trace != trace) return true;
  // Without the flush LoadTrace would find the window held and return without reading.
  FlushTrace(trace->TraceCount);
  return LoadTrace(series, sweep, trace, true);
}

// Gives the part of the held samples that lies on the current page, as indices into DataPtr. At an
// interval of 0.5 a page from 50 to 100 covers samples 100 to 200; with DataFirst 80 and DataCount
// 200 that is first 20 and count 100. The page is that of the last drawn series.
int32_t GetDataRange(const TraceRecord* trace, int32_t& first, int32_t& count) {
  first = 0;
  count = 0;
  if (trace == nullptr || !(trace->XInterval > 0.0)) return 0;
  double start = 0.0;
  double end = 0.0;
  TracePageBounds(Last.Series, trace, start, end);
  const double dt = trace->XInterval;
  first = std::max(LongMath::ToInt32Sat(SampleCount::Whole(start / dt)) - trace->DataFirst, 0);
  const int32_t last =
      std::min(LongMath::ToInt32Sat(SampleCount::Whole(end / dt)) - trace->DataFirst, trace->DataCount);
  // When the page lies beyond the held samples the count can be zero or negative, so callers have
  // to test for less than 1.
  count = last - first;
  return count;
}

// Averages the first part of the page: with fraction 0.1 and 500 samples on the page, the first
// 50. It returns 0 when there is nothing to average.
double CenterOffset(const TraceRecord* trace, double fraction) {
  int32_t first = 0;
  int32_t count = 0;
  GetDataRange(trace, first, count);
  const int32_t k = LongMath::ToInt32Sat(std::trunc(fraction * count));
  // A null trace leaves count at 0, so k is 0 and the first test returns before trace is
  // dereferenced.
  if (k < 1 || trace->DataPtr == nullptr) return 0.0;
  double sum = 0.0;
  for (int32_t i = first; i < first + k; ++i) sum += trace->DataPtr[i];
  return sum / k;
}

// The page count of the longest visible trace, possibly fractional: 2.5 seconds in a window of 1
// second give 2.5.
double GetLastPage(const SeriesRecord* series, const void* sweep) {
  if (series == nullptr) return 0.0;
  double longest = 0.0;
  const double width = WindowWidth(series);
  FirstChild(sweep, [&](const TraceRecord& t) {
    if (!CanBeVisible(&t)) return false;
    if (HasOwnXAxis(&t)) {
      // Its own extent on its own pages: 1 / the window's fraction of it.
      const Setup::SettingsRecord& s = Setup::Settings;
      const double fraction = s.FixedXWidth ? 1.0 : s.EndTime - s.StartTime;
      // Dividing by the width at the end leaves 1 / fraction: a trace shown a quarter at a time
      // gives 4 pages, whatever its unit.
      if (fraction > 0.0 && t.DataPoints > 0) longest = std::max(longest, width / fraction);
    } else {
      longest = std::max(longest, t.DataPoints * t.XInterval);
    }
    return false;
  });
  return width > 0.0 ? longest / width : 0.0;
}

// Moves the window to the origin but keeps its width: fractions 0.25 to 0.75 become 0 to 0.5.
void AbsolutePageNumber() {
  Setup::SettingsRecord& s = Setup::Settings;
  const double width = WindowWidth(Last.Series);
  if (s.FixedXWidth) {
    s.FixedXmin = 0.0;
    s.FixedXmax = width;
  } else {
    // EndTime must be set while StartTime still holds its old value, or the width would be lost.
    s.EndTime = s.EndTime - s.StartTime;
    s.StartTime = 0.0;
  }
  StimBase::State.PageNumber = std::max(StimBase::State.PageNumber, 1.0);
}

namespace {

// Start value for range searches: min begins at +Huge and max at -Huge, so the first value
// replaces both.
constexpr double Huge = 1.797693134862314e308;

// A gain of 0 (as a settings file may hold) means no gain.
double Gain(double g) { return g == 0.0 ? 1.0 : g; }

// Settings are kept per scale index, and one outside the table uses slot 0, so the result can
// index the settings arrays unchecked.
int32_t ScaleSlot(const TraceRecord* trace) {
  const int32_t s = GetScaleIndex(trace);
  return s >= 0 && s < StimBase::TraceDisplaySlots ? s : 0;
}

// The sweep's position within its series, from 1 (1 outside a tree).
int32_t SweepPosition(const SweepRecord* sweep) {
  return sweep != nullptr && Tree::GetParent(sweep) != nullptr ? Tree::GetEntry(sweep) : 1;
}

// Widens [min, max] over the traces at position s of every sweep of the
// series; shift3D moves each sweep's values by that much per sweep index.
bool SeriesRange(const SeriesRecord* series, int32_t s, double shift3D, double& min, double& max) {
  min = Huge;
  max = -Huge;
  const int32_t sweeps = Tree::Entries(series);
  for (int32_t k = 1; k <= sweeps; ++k) {
    void* sweep = Tree::Get(series, k);
    if (sweep == nullptr || s < 1 || s > Tree::Entries(sweep)) continue;
    const auto* t = static_cast<const TraceRecord*>(Tree::Get(sweep, s));
    // Traces whose range is not known are passed over. If that holds for all of them, min and max
    // keep their start values and the function returns false.
    if (t == nullptr || !t->YRangeKnown) continue;
    // The first sweep is not shifted and sweep k moves by k - 1 steps, as the overlaid 3D drawing
    // places them. ZeroOffset comes off only when the display subtracts it.
    const double shift = shift3D * (k - 1) - (Setup::Settings.SubtractZero ? t->ZeroOffset : 0.0);
    MinMax(t->YMin + shift, min, max);
    MinMax(t->YMax + shift, min, max);
  }
  return min != Huge && max != -Huge;
}

// The range is written into that trace of every sweep, so NewSeriesYrange can read it from
// whichever sweep is drawn.
void StoreSeriesRange(const SeriesRecord* series, int32_t s, double min, double max) {
  const int32_t sweeps = Tree::Entries(series);
  for (int32_t k = 1; k <= sweeps; ++k) {
    void* sweep = Tree::Get(series, k);
    if (sweep == nullptr || s < 1 || s > Tree::Entries(sweep)) continue;
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, s));
    t->SeriesYmin = min;
    t->SeriesYmax = max;
  }
}

}  // namespace

// A value that is not a number fails both comparisons and leaves the range alone.
void MinMax(double x, double& min, double& max) {
  if (x < min) min = x;
  if (x > max) max = x;
}

// Finds the common Y range of one trace position over the whole series and stores it in the trace
// records. When nothing is known the stored range stays as it was.
void FindSeriesYrange(const SeriesRecord* series, const TraceRecord* trace) {
  if (series == nullptr || trace == nullptr) return;
  const int32_t s = ScaleSlot(trace);
  double min = 0.0;
  double max = 0.0;
  if (!SeriesRange(series, s, 0.0, min, max)) return;
  // A flat series would give an axis without height. With a YRange of 10 in the first sweep, the
  // range becomes -0.01 to 0.01.
  if (min == max) {
    void* first = Tree::Get(series, 1);
    const auto* t = first != nullptr && s >= 1 && s <= Tree::Entries(first)
                        ? static_cast<const TraceRecord*>(Tree::Get(first, s))
                        : nullptr;
    if (t != nullptr && t->YRangeKnown) {
      min = -0.001 * t->YRange;
      max = 0.001 * t->YRange;
    }
  }
  StoreSeriesRange(series, s, min, max);
  if (StimBase::State.Shift3DY > 0.0) {
    // A second search includes the 3D shift of each sweep. The product is computed from the first
    // result before the call resets min and max.
    if (SeriesRange(series, s, Setup::Settings.GraphdY * (max - min), min, max)) {
      StoreSeriesRange(series, s, min, max);
    }
  }
}

// Applies the automatic gain and offset to the series range and stores the result as the Y window,
// returning whether it moved. For a range of -1 to 1, gain 2 and offset 0.25, d is 0.5 and c is
// 0.25, giving -0.75 to 0.25. With the margin of 0.02 the window is -0.77 to 0.27.
bool NewSeriesYrange(const TraceRecord* trace) {
  if (trace == nullptr || trace->TraceCount < 0 || trace->TraceCount >= StimBase::TraceDisplaySlots) return false;
  const int32_t s = ScaleSlot(trace);
  const double r = std::fabs(trace->SeriesYmax - trace->SeriesYmin);
  const double g = Gain(Setup::Settings.AutoGain[s]);
  const double d = r * (1.0 - 1.0 / g) * 0.5;
  const double c = r * Setup::Settings.AutoOffset[s] / g;
  const double newMin = trace->SeriesYmin + d - c;
  const double newMax = trace->SeriesYmax - d - c;
  const double m = 0.02 * std::fabs(newMax - newMin);
  if (!LongMath::IsValidNumber(newMin) || !LongMath::IsValidNumber(newMax)) return false;
  StimBase::TraceDisplayEntry& e = Entry(trace->TraceCount);
  // The old window is kept while each new edge lies inside it by no more than the margin, so tiny
  // range changes do not rescale the picture. It is renewed when data would leave it or the margin
  // has become too wide.
  if (newMin < e.YBottom || newMin > e.YBottom + m || newMax > e.YTop || newMax < e.YTop - m) {
    e.YBottom = newMin - m;
    e.YTop = newMax + m;
    return true;
  }
  return false;
}

// Sets the Y window in the trace's entry from one of three sources, in this order: automatic
// scaling over the series, the fixed limits, or gain and offset applied to the trace's full range.
void SetYScaling(const SeriesRecord* series, const TraceRecord* trace, bool newSeries, bool keepSeriesRange) {
  if (trace == nullptr || trace->TraceCount < 0 || trace->TraceCount >= StimBase::TraceDisplaySlots) return;
  const Setup::SettingsRecord& set = Setup::Settings;
  StimBase::TraceDisplayEntry& e = Entry(trace->TraceCount);
  const int32_t s = ScaleSlot(trace);
  if (set.AutoYScaling) {
    // The search over all sweeps runs only for a new series, a wiped display or a range not yet
    // set, which shows as both limits being 0. keepSeriesRange suppresses it altogether.
    if (!keepSeriesRange &&
        (newSeries || DisplayWiped || (trace->SeriesYmin == 0.0 && trace->SeriesYmax == 0.0))) {
      FindSeriesYrange(series, trace);
    }
    // whether the range moved is not needed: the trace is drawn with it either way
    (void)NewSeriesYrange(trace);
  } else if (set.FixedYScale) {
    e.YBottom = set.FixedYmin[s];
    e.YTop = set.FixedYmax[s];
  } else {
    const double g = Gain(set.DispGain[s]);
    const double r = trace->YRange;
    // With a YRange of 10, gain 2, DispOffset 0.1 and no YOffset, a frozen zero line gives a shift
    // of 1 and a window of -6 to 4. Otherwise the shift is 2 and the window -7 to 3.
    const double shift = set.FreezeZeroLine ? 2.0 * set.DispOffset[s] * r / g : 2.0 * set.DispOffset[s] * r;
    e.YTop = (r - trace->YOffset) / g - shift;
    e.YBottom = (-r - trace->YOffset) / g - shift;
  }
  // Makes room above for the shifted sweeps: 0 to 10 with Shift3DY 0.5 becomes 0 to 15. The raise
  // does not build up over repeated calls, because each scaling mode sets the top afresh before
  // it.
  if (StimBase::State.Shift3DY > 0.0) e.YTop += StimBase::State.Shift3DY * (e.YTop - e.YBottom);
}

// Gives the band of one channel when traces are stacked; channel 1 is on top. With 4 channels in a
// window of 0 to 8, channel 1 gets 6 to 8 and channel 4 gets 0 to 2.
void GetViewportRange(int32_t traceCount, double& lower, double& upper) {
  const StimBase::TraceDisplayEntry& e = Entry(std::clamp(traceCount, 0, StimBase::TraceDisplaySlots - 1));
  const int32_t channels = std::max<int32_t>(Setup::Settings.MultiChannels, 1);
  const double span = (e.YTop - e.YBottom) / channels;
  lower = e.YBottom + (channels - traceCount) * span;
  upper = lower + span;
}

// Reads the drawing style from the DrawKind bits. Bit 2 draws lines; bits 5 to 9 choose marker
// kinds 1 to 5, the lowest set bit winning. Bit 4 alone gives kind 0 markers, but only when no
// lines are drawn.
void DrawProperties(int32_t traceCount, bool& vector, bool& markers, int32_t& markerKind) {
  const uint16_t kind =
      traceCount >= 0 && traceCount < StimBase::TraceDisplaySlots ? Setup::Settings.DrawKind[traceCount] : 0;
  const auto bit = [kind](int n) { return (kind & (1u << n)) != 0; };
  vector = bit(2);
  markers = true;
  markerKind = 0;
  if (bit(5)) {
    markerKind = 1;
  } else if (bit(6)) {
    markerKind = 2;
  } else if (bit(7)) {
    markerKind = 3;
  } else if (bit(8)) {
    markerKind = 4;
  } else if (bit(9)) {
    markerKind = 5;
  } else if (bit(4)) {
    markers = !vector;
  } else {
    markers = false;
  }
}

// Gives the row of a trace in a 3D or colour plot, from 0. Sweeps take their position, and shown
// buffers follow the last sweep: with 5 sweeps and buffers 33 and 35 shown, buffer 33 gets row 5
// and buffer 35 row 6.
int32_t PositionOffset(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace) {
  if (series == nullptr || sweep == nullptr || trace == nullptr) return 0;
  const int32_t c = trace->TraceCount;
  if (c <= MaxDataCount) return SweepPosition(sweep) - 1;
  int32_t shown = 0;
  for (int32_t k = MaxDataCount + 1; k <= c && k < StimBase::TraceDisplaySlots; ++k) {
    shown += (Setup::Settings.DrawKind[k] & 1) != 0 ? 1 : 0;
  }
  return Tree::Entries(series) - 1 + shown;
}

// Maps a value to a colour by scaling the range to 0..327675, five times 65535, and splitting that
// into bands of 65536. The lowest band is black; then blue, green and red are faded in and out in
// turn. For 5 in a range of 0 to 10, x is 163837.5, band 2, which gives red 0, green 32766 and
// blue 65535.
Rgb16 CurrentToColor(double v, double ymin, double ymax) {
  const double span = std::fabs(ymax - ymin);
  // A range without height maps every value to 0, which is black, instead of dividing by zero.
  const double x = span > 0.0 ? (327675.0 / span) * (v - ymin) : 0.0;
  if (!LongMath::IsValidNumber(x)) return Rgb16{0, 0, 0};
  const int32_t band = LongMath::ToInt32Sat(std::trunc(x / 65536.0));
  // Each component runs through 0..65535 within its band (the 16-bit value
  // of the band's formula); where that value would wrap at a band edge it is
  // held at the edge instead.
  const auto c = [](double y, double base) {
    return static_cast<uint16_t>(std::clamp(std::trunc(y) + base, 0.0, 65535.0));
  };
  switch (band) {
    case 1:
      return Rgb16{0, 0, c(x, -65536.0)};
    case 2:
      return Rgb16{0, c(x - 65535.0, -65536.0), 65535};
    case 3:
      return Rgb16{0, 65535, c(196605.0 - x, 65536.0)};
    case 4:
      return Rgb16{c(x - 196605.0, -65536.0), 65535, 0};
    // The top of the range ends just inside band 4, near yellow, so this band and pure red are
    // reached only by values above the range.
    case 5:
      return Rgb16{65535, c(327675.0 - x, 65536.0), 0};
    default:
      return band <= 0 ? Rgb16{0, 0, 0} : Rgb16{65535, 0, 0};
  }
}

void ModuleInit() {
  // The flag lets callers run this more than once; only the first call initialises the trace
  // buffers.
  static bool done = false;
  if (done) return;
  done = true;
  TraceBuffer::ModuleInit();
}

// The same allocation, returning the buffer's address as well. That address holds only until a
// larger MaxSamplePoints makes the buffer grow.
bool AllocateTempBuffer(int32_t traceCount, float*& buffer, int32_t& bytes) {
  buffer = nullptr;
  if (!AllocateTempBuffer(traceCount, bytes)) return false;
  buffer = Entry(traceCount).Samples;
  return true;
}

float* GetParametricXTraceData(const SeriesRecord* series, const void* sweep, const TraceRecord* yTrace,
                               int32_t& n) {
  n = 0;
  TraceRecord* x = GetParametricXTrace(sweep, yTrace);
  if (x == nullptr) return nullptr;
  // The X samples pair with the Y trace's window. Both read from the file
  // into their display buffers, an X window held for another page (the Y
  // trace loaded alone on the next one) is read for the page first.
  auto fromFile = [](const TraceRecord* t) {
    const int32_t c = t->TraceCount;
    return t->DataOwned == nullptr && c >= 1 && c <= MaxDataCount && Entry(c).Trace == t &&
           Entry(c).Samples != nullptr && t->DataPtr == Entry(c).Samples;
  };
  // The X window is renewed only when it starts elsewhere or is shorter than the Y window. If that
  // load fails there is no plot, since pairing samples of different pages would draw a false
  // curve.
  if (fromFile(yTrace) && fromFile(x) && (x->DataFirst != yTrace->DataFirst || x->DataCount < yTrace->DataCount) &&
      !LoadTrace(series, static_cast<const SweepRecord*>(sweep), x, true)) {
    return nullptr;
  }
  float* data = GetTraceData(series, sweep, x, true);
  if (data == nullptr) return nullptr;
  // Samples are paired by index, so only the shorter of the two counts can be used.
  n = std::max(std::min(x->DataCount, yTrace->DataCount), 0);
  return data;
}

// ---- drawing ----

bool DisplayWiped = false;
// While set, sweeps without a mark are drawn even though OnlyMarked is on.
bool KeepUnmarkedSweeps = false;
int32_t DisplayLevel = 0;
double IScale = 1.0;
// Holds the lines of the last full grid. Later traces of the same picture place their own labels
// on these lines.
GridRecord Grid = {};
// The width of one label slot as a fraction of the window, measured anew by ComputeXincr with each
// full set of labels.
double XLabelIncr = 0.1;

namespace {

// The event markers of the picture are drawn (see DrawLabels).
bool MarkersDrawn = false;

using Graphics::GraphicsWindow;
using ToolkitTypes::RGBColor;

constexpr RGBColor kBlackColour{0, 0, 0};
constexpr RGBColor kRedColour{65535, 0, 0};
constexpr RGBColor kBlueColour{0, 0, 65535};

GraphicsWindow* onScreenArea = nullptr;
GraphicsWindow* offScreenArea = nullptr;

RGBColor Colour(const Setup::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }
const Setup::SettingsRecord& Set() { return Setup::Settings; }
bool Stacked() { return Set().MultiChannels >= 2; }
// The shifted 3D view needs both its setting bit and an overlay mode that keeps earlier sweeps on
// the screen.
bool Overlaid3D() { return (Set().Graph3D & 1) != 0 && (Set().OverlayAll || Set().OverlaySweeps); }

bool InTable(int32_t c) { return c >= 0 && c < StimBase::TraceDisplaySlots; }

// The children of a sweep in position order.
std::vector<TraceRecord*> Children(const void* sweep) {
  // A list taken once lets DoSweep go through the children backwards.
  std::vector<TraceRecord*> all;
  FirstChild(sweep, [&](const TraceRecord& t) {
    all.push_back(const_cast<TraceRecord*>(&t));
    return false;
  });
  return all;
}

bool SkippedUnmarked(const void* sweep) {
  // A sweep outside a tree is not skipped, since it has no mark to go by.
  return StimBase::State.OnlyMarked && !KeepUnmarkedSweeps && Tree::GetParent(sweep) != nullptr &&
         !Tree::GetMark(sweep);
}

struct Conditions {
  bool labelsOnce, continuing, newSeries, newSweep, overlay;
};

// Compares the sweep to be drawn with the last one drawn. When Last is not valid, both series and
// sweep count as new, whatever the pointers say.
Conditions GetDrawingConditions(const SeriesRecord* series, const SweepRecord* sweep) {
  Conditions c{};
  c.continuing = Last.Valid;
  c.labelsOnce = Last.Valid && (Set().Graph3D & 2) == 0;
  c.newSeries = series != Last.Series || !Last.Valid;
  c.newSweep = sweep != Last.Sweep || !Last.Valid;
  // A running test has its own overlay setting, and the three general ones are then ignored.
  c.overlay = StimBase::State.TestDovurState != 0 ? Set().TestOverlay
                                                   : (Set().OverlayAll || Set().OverlaySweeps || Set().OverlayTraces);
  return c;
}

// The sweep count of a series' last sweep (1 outside a tree).
int32_t LastSweepCount(const SeriesRecord* series) {
  const int32_t n = series != nullptr ? Tree::Entries(series) : 0;
  if (n < 1) return 1;
  const auto* last = static_cast<const SweepRecord*>(Tree::Get(series, n));
  return last != nullptr && last->SweepCount > 0 ? last->SweepCount : n;
}

void SetScaleAndDrawLabels(const SweepRecord* sweep, const TraceRecord* trace, int32_t c, bool withX,
                           GraphicsWindow* surface) {
  const Setup::SettingsRecord& s = Set();
  RGBColor label = Colour(s.TraceRGB[1]);
  RGBColor traceColour = Colour(s.TraceRGB[c]);
  // In a stacked picture one set of labels serves all channels, so it takes the neutral grid
  // colour instead of one trace's colour.
  if (Stacked()) {
    label = traceColour = Colour(s.GridRGB);
  } else if (s.GridMode == 2) {
    label = Colour(s.DimmedTraceRGB[1]);
    traceColour = Colour(s.DimmedTraceRGB[c]);
  }
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  const bool useXStart = TraceMath::UsesXStart(trace) && !s.FixedXWidth;
  // The correction is kept in the shared state because GetXcoordCorrection needs it again when the
  // parametric curve is drawn.
  StimBase::State.XCorrection = useXStart ? trace->XStart : 0.0;
  const double xc = StimBase::State.XCorrection;
  // The window is moved only while the labels are drawn, so they show values from the trace's X
  // start. It is put back afterwards for the curves.
  if (xc != 0.0) Graphics::SetScaling(surface, x0 + xc, y0, x1 + xc, y1);
  DrawLabels(sweep, surface, Strings::CStr(trace->XUnit), Strings::CStr(trace->YUnit), c, withX, s.GridMode,
             label, traceColour, Colour(s.GridRGB), s.ZeroLine, s.MultiChannels);
  if (xc != 0.0) Graphics::SetScaling(surface, x0, y0, x1, y1);
}

// The set-up of one trace: erase when the overlay rules say so, X window, Y
// scaling, grid and labels when the scaling changed, the dimmed previous
// picture.
void SetupGrid(GraphicsWindow* surface, const SeriesRecord* series, const SweepRecord* sweep,
               const TraceRecord* trace, const Conditions& k, bool forceLabels, bool draw, bool& gridDrawn) {
  gridDrawn = false;
  const int32_t c = trace->TraceCount;
  if (IsParametricXTrace(trace) || !InTable(c)) return;
  StimBase::StateRecord& state = StimBase::State;
  const Setup::SettingsRecord& s = Set();
  // Last is not valid from here until TraceOnPage records the next drawn trace, so a drawing that
  // breaks off in between leaves nothing to repeat.
  Last.Valid = false;
  state.Shift3DX = state.Shift3DY = 0.0;
  if (!DisplayWiped) {
    bool erase = true;
    // The first picture after an invalid Last is erased in any case. Otherwise the first matching
    // rule decides: overlaying all keeps everything, overlaying sweeps erases for a new series,
    // and the last rule erases for a new sweep.
    if (k.continuing) {
      if (state.TestDovurState > 0) {
        erase = !s.TestOverlay && k.newSeries;
      } else if (s.OverlayAll) {
        erase = false;
      } else if (s.OverlaySweeps) {
        erase = k.newSeries;
      } else if (!s.OverlayTraces && state.DataFile.TargetLevel > 3) {
        erase = true;
      } else {
        erase = k.newSweep;
      }
    }
    if (draw && erase) Erase(false, true);
  }
  StimBase::TraceDisplayEntry& e = Entry(c);
  // The old extents have to be read before the page and Y scaling overwrite the entry; the label
  // test below compares with them.
  const double oldWidth = e.XRight - e.XLeft;
  const double oldSpan = e.YTop - e.YBottom;
  TracePageBounds(series, trace, e.XLeft, e.XRight);
  WindowOwnX[c] = HasOwnXAxis(trace);
  if (Overlaid3D()) {
    const int32_t n = LastSweepCount(series);
    // The shifts are fractions of the window. With GraphdX 0.1 and 5 sweeps Shift3DX is 0.4, and
    // the X window becomes 40 percent wider below.
    state.Shift3DX = s.GraphdX * (n - 1);
    state.Shift3DY = s.GraphdY * (n - 1);
  }
  // The Y scaling must follow the 3D shifts, since it raises the top by Shift3DY.
  SetYScaling(series, trace, k.newSeries, false);
  if (state.Shift3DX > 0.0) e.XRight += state.Shift3DX * (e.XRight - e.XLeft);
  Graphics::SetScaling(surface, e.XLeft, e.YBottom, e.XRight, e.YTop);
  // Labels are drawn again when the width or height of the window changed, and for each print or
  // clipboard picture. The comparison uses extents, not positions.
  if (state.Printing || state.DrawingToClipboard || e.XRight - e.XLeft != oldWidth ||
      e.YTop - e.YBottom != oldSpan) {
    e.LabelsDrawn = false;
  } else if (IsLeakTrace(trace)) {
    e.LabelsDrawn = !DisplayWiped;
  }
  gridDrawn = !e.LabelsDrawn;
  // The colour raster alone, bit 1 without bit 0, has no grid. The labels are marked as drawn even
  // so.
  const bool pureColourPlot = (s.Graph3D & 3) == 2;
  if (!e.LabelsDrawn && !pureColourPlot) {
    if (draw) SetScaleAndDrawLabels(sweep, trace, c, DisplayWiped || k.newSeries || forceLabels, surface);
    e.LabelsDrawn = true;
  }
  if (draw && k.overlay && s.GrayBackTrace && k.labelsOnce && !DisplayWiped && !state.Printing &&
      !state.DrawingToClipboard) {
    // GraphPoly still holds the previous curve of this trace count, and drawing it in the dimmed
    // colour turns it into background. This must come before the new curve replaces it.
    Graphics::SetRGBForeColor(surface, Colour(s.DimmedTraceRGB[c]));
    GraphPoly::Draw(surface, c);
  }
  // Cleared after the first trace, so the following traces of the picture neither count as first
  // nor draw the X labels again.
  DisplayWiped = false;
}

// One sample's colour rectangle or segment of the colour plot.
void Draw3dColor(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace, const float* data,
                 GraphicsWindow* surface) {
  const int32_t n = trace->DataCount;
  if (n < 1 || data == nullptr) return;
  const StimBase::TraceDisplayEntry& e = Entry(trace->TraceCount);
  // Each sweep and each visible buffer gets one row of equal height. With 4 rows in a window of 0
  // to 8 the height is 2, and the third sweep fills 4 to 6.
  const int32_t rows = std::max(Tree::Entries(series) + TraceBuffer::VisibleTBuffers(), 1);
  const double h = (e.YTop - e.YBottom) / rows;
  const double rowLow = e.YBottom + PositionOffset(series, sweep, trace) * h;
  const bool raster = (Set().Graph3D & 1) == 0;
  double px = 0, py = 0;
  Graphics::GetResolution(surface, px, py);
  const double dt = trace->XInterval;
  double x = trace->TimeOffset + dt * trace->DataFirst;
  bool vector = false, markers = false;
  int32_t kind = 0;
  DrawProperties(trace->TraceCount, vector, markers, kind);
  // Samples more than one interval past the right edge end the loop, while those left of the
  // window are only skipped.
  for (int32_t i = 0; i < n && x <= e.XRight + dt; ++i, x += dt) {
    const double v = data[i];
    if (x + dt < e.XLeft || !LongMath::IsValidNumber(v)) continue;
    const Rgb16 col = CurrentToColor(v, e.YBottom, e.YTop);
    Graphics::SetRGBForeColor(surface, RGBColor{col.Red, col.Green, col.Blue});
    if (raster) {
      // Each rectangle is one pixel wider than its sample, so rounding leaves no gaps between
      // neighbours.
      Graphics::FilledRectangle(surface, x, rowLow, x + dt + px, rowLow + h);
    } else {
      if (markers) Graphics::Marker(surface, x, v);
      // A segment takes the colour of its left sample. An invalid neighbour leaves a gap in the
      // line.
      if (i + 1 < n && LongMath::IsValidNumber(data[i + 1])) {
        double a = v, b = data[i + 1];
        // Stacked traces are cut to their own band so that large values do not run into the
        // neighbouring channel.
        if (Stacked()) {
          double lo = 0, hi = 0;
          GetViewportRange(trace->TraceCount, lo, hi);
          a = std::clamp(a, lo, hi);
          b = std::clamp(b, lo, hi);
        }
        Graphics::Line(surface, x, a, x + dt, b);
      }
    }
  }
}

// Draws Y over X from two traces. The window is moved by the same X correction as the labels and
// put back at the end, so curve and labels agree.
void DrawParametricTrace(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                         const float* y, GraphicsWindow* surface, bool vector, bool markers) {
  int32_t n = 0;
  const float* x = GetParametricXTraceData(series, sweep, trace, n);
  if (x == nullptr || y == nullptr || n < 1) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  const double xc = GetXcoordCorrection(trace);
  if (xc != 0.0) Graphics::SetScaling(surface, x0 + xc, y0, x1 + xc, y1);
  if (vector) GraphPoly::PolyvectorReal(surface, x, y, n, false);
  if (markers) GraphPoly::MarkerListReal(surface, x, y, n, false);
  if (xc != 0.0) Graphics::SetScaling(surface, x0, y0, x1, y1);
}

// The picture of one trace in its entry's scaling.
void DrawTraceData(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                   GraphicsWindow* surface, bool dimmed) {
  const int32_t c = trace->TraceCount;
  if (surface == nullptr || !InTable(c) || trace->Hidden) return;
  const Setup::SettingsRecord& s = Set();
  const StimBase::TraceDisplayEntry& e = Entry(c);
  // Both scalings start from the plain window of the entry; Set3DCoords then moves the current one
  // for this sweep, so the order matters.
  Graphics::SetScaling(surface, e.XLeft, e.YBottom, e.XRight, e.YTop);
  Graphics::SetScalingInt(surface, e.XLeft, e.YBottom, e.XRight, e.YTop);
  Set3DCoords(series, sweep, trace, surface);
  Graphics::SetRGBForeColor(surface, Colour(dimmed ? s.DimmedTraceRGB[c] : s.TraceRGB[c]));
  bool vector = false, markers = false;
  int32_t kind = 0;
  DrawProperties(c, vector, markers, kind);
  if (markers) Graphics::SetMarker(surface, kind);
  // Draws only what is already held and does not load. The colour and parametric paths test for
  // null themselves, which is why the test for the plain curve comes after them.
  const float* data = GetTraceData(series, sweep, trace, false);
  if ((s.Graph3D & 2) != 0) {
    Draw3dColor(series, sweep, trace, data, surface);
    return;
  }
  if (IsParametricTrace(trace)) {
    DrawParametricTrace(series, sweep, trace, data, surface, vector, markers);
    return;
  }
  if (data == nullptr) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  const double dt = trace->XInterval;
  // The polyline is handed over as if its first held sample were sample 0. With DataFirst 500 and
  // an interval of 0.001 the window of 0.5 to 1.0 is moved to 0 to 0.5, so the samples land at
  // their true times.
  const double shift = dt * trace->DataFirst;
  if (shift != 0.0) Graphics::SetScaling(surface, x0 - shift, y0, x1 - shift, y1);
  double low = e.YBottom, high = e.YTop;
  if (Stacked()) GetViewportRange(c, low, high);
  const int32_t n = std::max(trace->DataCount, 0);
  GraphPoly::SetPolylineYLimits(surface, c, low, high);
  GraphPoly::PolylineReal(surface, c, trace->TimeOffset, dt * n, data, n, vector, markers, false);
  if (shift != 0.0) Graphics::SetScaling(surface, x0, y0, x1, y1);
  if (Stacked() && c >= 2 && ModDialog::GetSelectionMode() != 1) {
    Graphics::SetRGBForeColor(surface, kBlackColour);
    Graphics::Line(surface, e.XLeft, high, e.XRight, high);
  }
}

void DrawAllTBuffers(GraphicsWindow* surface, const SeriesRecord* series, const SweepRecord* sweep) {
  Conditions only{};
  only.overlay = true;
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    const int32_t c = TraceBuffer::Index(b);
    TraceRecord* t = TraceBuffer::Trace(b);
    // Bit 0 of DrawKind is the buffer's own display switch; buffers without data are passed over.
    if (c <= 0 || (Set().DrawKind[c] & 1) == 0 || t == nullptr || TraceBuffer::NoData(b)) continue;
    if (!TraceBuffer::SetupDrawing(b)) continue;
    const bool valid = Last.Valid;
    const bool wiped = DisplayWiped;
    DisplayWiped = true;  // never erases on top of the data
    bool grid = false;
    const bool labelled = Entry(c).LabelsDrawn;
    Entry(c).LabelsDrawn = true;
    // Called for its window and scaling only, since draw is false. The wiped flag keeps it from
    // erasing the traces already there, and the saved flags are put back so the sweep's picture
    // state is unchanged.
    SetupGrid(surface, series, sweep, t, only, false, false, grid);
    Entry(c).LabelsDrawn = labelled;
    DisplayWiped = wiped;
    Last.Valid = valid;
    DrawTraceData(series, sweep, t, surface, false);
  }
}

}  // namespace

void SetDrawingArea(GraphicsWindow* onScreen, GraphicsWindow* offScreen) {
  onScreenArea = onScreen;
  offScreenArea = offScreen;
}

// Null while the oscilloscope is frozen, which makes the drawing routines leave the picture alone.
GraphicsWindow* GetOnScreenWindow() { return OsciDialog::Frozen() ? nullptr : onScreenArea; }

GraphicsWindow* GetOffScreenSurface() {
  if (OsciDialog::Frozen()) return nullptr;
  // The off-screen area is used only while its output device is the screen. Otherwise drawing goes
  // straight to the on-screen area.
  if (offScreenArea != nullptr && Graphics::GetOutputDevice(offScreenArea) == Graphics::DeviceScreen) {
    return offScreenArea;
  }
  return onScreenArea;
}

double GetXcoordCorrection(const TraceRecord* trace) {
  if (!TraceMath::UsesXStart(trace) || Set().FixedXWidth) return 0.0;
  return StimBase::State.XCorrection;
}

void Set3DCoords(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                 GraphicsWindow* surface) {
  if (!Overlaid3D() || surface == nullptr) return;
  const int32_t p = PositionOffset(series, sweep, trace);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  const double dy = p * Set().GraphdY * (y1 - y0);
  // The window was already widened by 1 + Shift3DX, and the division takes that out. With a width
  // of 14, Shift3DX 0.4 and GraphdX 0.1, the third sweep moves by 2 * 0.1 * 10 = 2. Moving the
  // window left moves the curve right.
  const double dx = p * Set().GraphdX * (x1 - x0) / (1.0 + StimBase::State.Shift3DX);
  Graphics::SetScaling(surface, x0 - dx, y0 - dy, x1 - dx, y1 - dy);
}

// forgetBuffers clears the off-screen picture and its label state; clearScreen clears what is
// shown.
void Erase(bool clearScreen, bool forgetBuffers) {
  StimBase::StateRecord& state = StimBase::State;
  state.TestViverOrawn = false;
  if (forgetBuffers) {
    GraphicsWindow* off = GetOffScreenSurface();
    if (off != nullptr && off != GetOnScreenWindow()) {
      Graphics::SetRGBBackColor(off, Colour(Set().OsciBackRGB));
      Graphics::ClearWindow(off);
    } else {
      // Without a separate off-screen area the picture lives on the screen, so forgetting it means
      // clearing the screen too.
      clearScreen = true;
    }
    // Tells the next SetupGrid that it starts an empty picture: no second erase, and labels drawn
    // anew for each trace count.
    DisplayWiped = true;
    for (StimBase::TraceDisplayEntry& e : state.TraceDisplay) e.LabelsDrawn = false;
    TempBuffer::Clear();
  }
  if (clearScreen) {
    GraphicsWindow* on = GetOnScreenWindow();
    if (on != nullptr) {
      Graphics::SetRGBForeColor(on, Colour(Set().OsciBackRGB));
      if (!state.DrawingToClipboard) {
        Graphics::SetRGBBackColor(on, Colour(Set().OsciBackRGB));
        Graphics::ClearWindow(on);
        MarkForUpdate();
      }
    }
  }
}

// Unlike Erase alone, this also drops the statistics and the online graphs.
void Wipe() {
  OsciDialog::ClearStatistics();
  OnlineCalls::ClearGraphs();
  Erase(true, true);
}

// The first pass over a sweep. Every child is loaded, hidden ones included, but only visible ones
// get a window and labels. It stops at the first trace that cannot be loaded and returns false.
bool LoadTracesAndDrawGrids(SeriesRecord* series, SweepRecord* sweep, bool fromFile, bool checkPage) {
  if (sweep == nullptr) return false;
  if (SkippedUnmarked(sweep)) return true;
  Last.SweepComplete = false;
  Conditions k = GetDrawingConditions(series, sweep);
  StimBase::StateRecord& state = StimBase::State;
  // A new series starts on its first page. The small tolerance keeps rounding in the fractional
  // page number from counting as a later page.
  if (checkPage && k.newSeries && state.PageNumber > 1.0000001) {
    AbsolutePageNumber();
    state.PageNumber = 1.0;
    // The conditions were taken before the page changed, so they are corrected here to make the
    // first trace erase the old picture.
    k.continuing = false;
    k.newSweep = true;
    UpdatePageNumber();
  }
  GraphicsWindow* surface = GetOffScreenSurface();
  bool anyGrid = false;
  for (TraceRecord* t : Children(sweep)) {
    if (!LoadTrace(series, sweep, t, fromFile)) return false;
    if (!IsVisible(t)) continue;
    const int32_t c = t->TraceCount;
    // Bit 3 asks for a new centre from the mean of the first tenth of the page. This is done for
    // live samples only and before SetupGrid, so the scaling can take up the new centre.
    if (InTable(c) && (Set().DrawKind[c] & (1u << 3)) != 0 && !fromFile) {
      OsciProcs::SetTraceCenter(t, CenterOffset(t, 0.1), c);
    }
    bool grid = false;
    SetupGrid(surface, series, sweep, t, k, false, surface != nullptr, grid);
    anyGrid = anyGrid || grid;
    // After the first visible trace the sweep counts as continuing, so the tests for a new series
    // or sweep do not erase the traces before it.
    k.newSeries = k.newSweep = false;
    k.continuing = true;
  }
  // The buffers are drawn again only when a grid was set up, after all windows of the sweep are
  // known.
  if (anyGrid && surface != nullptr) DrawAllTBuffers(surface, series, sweep);
  return true;
}

bool DoSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool fromFile, bool checkAbort,
             bool dimmed, bool checkPage) {
  if (sweep == nullptr) return false;
  if (SkippedUnmarked(sweep)) return true;
  // A sweep that could not be loaded still returns true, so a loop such as LastSeries goes on with
  // the next one.
  if (!LoadTracesAndDrawGrids(series, sweep, fromFile, checkPage)) return true;
  GraphicsWindow* surface = GetOffScreenSurface();
  const std::vector<TraceRecord*> traces = Children(sweep);
  // Drawn from last to first, so the first trace ends up on top and is the one Last.Trace names.
  for (auto it = traces.rbegin(); it != traces.rend(); ++it) {
    if (IsVisible(*it)) DrawTrace(group, series, sweep, *it, surface, false, dimmed);
  }
  FastGraph::Update(surface);
  MarkForUpdate();
  // Set only here, after all traces are drawn; LastSweep then knows that it should repeat the
  // whole sweep and not a single trace.
  Last.SweepComplete = true;
  return checkAbort ? !RunControl::Aborted() : true;
}

bool Sweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool fromFile, bool checkAbort,
           bool checkPage) {
  return DoSweep(group, series, sweep, fromFile, checkAbort, false, checkPage);
}

// Loads, labels and draws one trace. A trace hidden by the marks counts as done, while one that
// cannot be loaded returns false.
bool DoTrace(GraphicsWindow* surface, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
             TraceRecord* trace, bool forceLabels, bool fromFile, bool dimmed) {
  if (trace == nullptr) return false;
  if (StimBase::State.OnlyMarked && !Tree::GetMark(trace)) return true;
  // Kept and put back so that drawing a single trace does not change what LastSweep will repeat.
  const bool complete = Last.SweepComplete;
  if (!LoadTrace(series, sweep, trace, fromFile)) return false;
  bool grid = false;
  if (surface != nullptr) {
    SetupGrid(surface, series, sweep, trace, GetDrawingConditions(series, sweep), forceLabels, true, grid);
    if (grid) DrawAllTBuffers(surface, series, sweep);
  }
  DrawTrace(group, series, sweep, trace, surface, true, dimmed);
  Last.SweepComplete = complete;
  return true;
}

bool Trace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, bool fromFile) {
  return DoTrace(GetOffScreenSurface(), group, series, sweep, trace, false, fromFile, false);
}

// Records the trace as the last one drawn, which makes Last valid again after SetupGrid. Trace
// buffers are not recorded.
void TraceOnPage(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  if (trace == nullptr || trace->TraceCount < 0 || trace->TraceCount > MaxDataCount) return;
  Last.Group = group;
  Last.Series = series;
  Last.Sweep = sweep;
  Last.Trace = trace;
  Last.Valid = true;
}

// With update false the caller refreshes the window itself, as DoSweep does once for all traces.
void DrawTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
               GraphicsWindow* surface, bool update, bool dimmed) {
  if (trace == nullptr || trace->TraceCount < 0 || trace->TraceCount > MaxDataCount) return;
  DrawTraceData(series, sweep, trace, surface, dimmed);
  TraceOnPage(group, series, sweep, trace);
  if (update) {
    FastGraph::Update(surface);
    MarkForUpdate();
  }
}

void LastTrace() {
  if (!Last.Valid) return;
  // drawing only: a trace that is not drawn changes nothing stored
  (void)DoTrace(GetOffScreenSurface(), Last.Group, Last.Series, Last.Sweep, Last.Trace, false, true, false);
}

void LastSweep() {
  if (!Last.Valid) return;
  // After a complete sweep the whole sweep is drawn again, otherwise only the last trace.
  if (Last.SweepComplete) {
    if (!DoSweep(Last.Group, Last.Series, Last.Sweep, true, false, false, true)) Last.SweepComplete = false;
  } else {
    LastTrace();
  }
}

void LastSeries() {
  if (!Last.Valid || Last.Series == nullptr) return;
  // Copied first, because each sweep drawn in the loop overwrites Last.
  GroupRecord* group = Last.Group;
  SeriesRecord* series = Last.Series;
  const int32_t n = Tree::Entries(series);
  for (int32_t k = 1; k <= n; ++k) {
    // False means the user's abort here, since the sweep position and the abort check are the only
    // ways to get it.
    if (!DoSweep(group, series, static_cast<SweepRecord*>(Tree::Get(series, k)), true, true, false, true)) break;
  }
}

void DrawTBuffer(SeriesRecord* series, SweepRecord* sweep, int32_t bufferCount, bool erase) {
  const int32_t b = TraceBuffer::Target(bufferCount);
  TraceRecord* t = b >= 0 ? TraceBuffer::Trace(b) : nullptr;
  GraphicsWindow* surface = GetOffScreenSurface();
  if (t == nullptr || surface == nullptr) return;
  Setup::SettingsRecord& s = Setup::Settings;
  const bool valid = Last.Valid;
  // While this buffer is drawn the others are switched off, so that row counts and positions in
  // the 3D views see this one alone. The settings are put back at the end.
  uint16_t shown[TraceBuffer::Count];
  for (int32_t k = 0; k < TraceBuffer::Count; ++k) {
    uint16_t& kind = s.DrawKind[MaxDataCount + 1 + k];
    shown[k] = kind;
    kind = MaxDataCount + 1 + k == bufferCount ? static_cast<uint16_t>(kind | 1u) : static_cast<uint16_t>(kind & ~1u);
  }
  Conditions only{};
  only.overlay = true;
  const bool labelled = Entry(bufferCount).LabelsDrawn;
  if (!DisplayWiped) Entry(bufferCount).LabelsDrawn = true;  // labels only on a wiped display
  const bool wiped = DisplayWiped;
  // Pretends an empty display so that SetupGrid does not erase the sweep below the buffer. Labels
  // are drawn only when the display really was wiped.
  DisplayWiped = true;
  bool grid = false;
  SetupGrid(surface, series, sweep, t, only, false, wiped, grid);
  if (!wiped) Entry(bufferCount).LabelsDrawn = labelled;
  if (erase) {
    Graphics::SetRGBForeColor(surface, Colour(s.OsciBackRGB));
    // The stored curve is painted over in the background colour and must be drawn before it is
    // cleared, as it cannot be found afterwards.
    GraphPoly::Draw(surface, bufferCount);
    GraphPoly::Clear(surface, bufferCount);
  } else if (TraceBuffer::Loaded(bufferCount)) {
    DrawTraceData(series, sweep, t, surface, false);
  }
  FastGraph::Update(surface);
  MarkForUpdate();
  for (int32_t k = 0; k < TraceBuffer::Count; ++k) s.DrawKind[MaxDataCount + 1 + k] = shown[k];
  Last.Valid = valid;
}

void MarkForUpdate() {
  // The counter rises for printing and clipboard pictures as well; only the window refresh is left
  // out for them.
  ++GetOffScreenWindow()->updates;
  const StimBase::StateRecord& state = StimBase::State;
  if (state.Printing || state.DrawingToClipboard) return;
  OsciDialog::MarkDrawingAreaForUpdate();
}

// ---- grids, labels, scale bars, event markers ----

namespace {

int32_t Digits(bool isX) {
  const int32_t d = isX ? Set().GridXdigits : Set().GridYdigits;
  // Limits the user's digit setting to 5 to 27 for both axes.
  return std::clamp(d, 5, 27);
}

// Lines of one axis: step = nice (span / maxLines), doubled when that gives
// too many lines; first = the first line + step.
void DrawGridLines(GraphicsWindow* surface, double yShift, double& first, double& span, double& step,
                   int32_t& count, int32_t maxLines, bool vertical, double x0, double y0, double x1, double y1) {
  span = vertical ? x1 - x0 : y1 - y0;
  step = Graph::NiceValue(span / maxLines, 0);
  count = 0;
  first = 0.0;
  if (!(step != 0.0) || !LongMath::IsValidNumber(step)) return;
  // A span that is a whole number of steps counts them all, rounding apart.
  count = LongMath::ToInt32Sat(std::trunc(span / step + 1e-9));
  if (count > maxLines) {
    count /= 2;
    step *= 2.0;
  }
  const double lower = vertical ? x0 : y0;
  // Truncation goes towards zero. A lower edge of 2.5 with step 1 starts at 2, below the window,
  // while -2.5 starts at -2, inside it.
  double at = step * std::trunc(lower / step);
  for (int32_t i = 0; i <= count; ++i, at += step) {
    if (vertical) {
      Graphics::Line(surface, at, y0 + yShift, at, y1 + yShift);
    } else {
      Graphics::Line(surface, x0, at + yShift, x1, at + yShift);
    }
  }
  // Labels start one step after the first line, which keeps them off the lower edge.
  first = step * std::trunc(lower / step) + step;
}

void DrawGridLabels(GraphicsWindow* surface, double yShift, Strings::CStr unit, bool isX, double step,
                    int32_t count, double first, int32_t maxLabels, double limit, bool overlaid, double x0,
                    double y0, double x1, double y1) {
  if (count < 1 || !(step != 0.0)) return;
  // Finds how many lines share one label: 10 lines with room for 7 labels give k = 2, so 5 labels
  // at twice the step.
  int32_t k = 1;
  while (count / k > maxLabels) ++k;
  count /= k;
  step *= k;
  const double h = Graphics::TextHeight(surface);
  double value = first;
  const int32_t labels = isX ? count + 1 : count;
  for (int32_t n = 1; n <= labels && value <= limit; ++n, value += step) {
    char text[40] = {};
    // Repeated addition may miss zero by a tiny amount, which would print as a very small number.
    // The trailing space matters, since AppendUnit takes the last character as a unit prefix.
    if (std::fabs(value) < 0.1 * std::fabs(step)) {
      Strings::Assign(text, "   0.0 ");
    } else {
      AppendLabel(value, isX, text);
    }
    AppendUnit(text, unit);
    double x = x0;
    double y = value + yShift - 0.5 * h;
    if (isX) {
      x = value - Graphics::TextWidth(surface, "1.23");
      y = y0 + 0.03 * (y1 - y0) + yShift;
    } else if (overlaid) {
      // The two reference widths cancel, so the text ends at the right edge. Labels of an overlaid
      // later trace thus stay clear of the first trace's labels on the left.
      x = x1 - Graphics::TextWidth(surface, "-0.00 mW  ") - (Graphics::TextWidth(surface, text) -
                                                             Graphics::TextWidth(surface, "-0.00 mW  "));
    }
    Graphics::Text(surface, x, y, text);
  }
}

void DoPlotLabel(GraphicsWindow* surface, double value, double yShift, bool isX, Strings::CStr prefix,
                 Strings::CStr unit, double slot, double x0, double y0, double x1, double y1) {
  // The slot is a fraction of the window width, normally from IndexToPos. A label starting outside
  // the window is not drawn.
  const double x = x0 + slot * (x1 - x0);
  const double y = y0 + 0.03 * (y1 - y0) + yShift;
  if (!(x < x1) || !(y < y1)) return;
  char number[40] = {};
  AppendLabel(value, isX, number);
  AppendUnit(number, unit);
  char text[80] = {};
  Strings::Assign(text, prefix);
  Strings::Concat(text, number);
  Strings::Concat(text, "  ");
  Graphics::Text(surface, x, y, text);
}

// Measures the widest label to be expected, all its digits being 8 plus the name and unit, and
// keeps it as a fraction of the window. IndexToPos sets the labels side by side with it, so this
// has to run before them.
void ComputeXincr(GraphicsWindow* surface) {
  char probe[64] = {};
  const int32_t n = std::max<int32_t>(Set().GridXdigits, 5);
  for (int32_t i = 0; i < n && i < 40; ++i) probe[i] = '8';
  Strings::Concat(probe, " X: ");
  Strings::Concat(probe, " WW");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  const double w = x1 - x0;
  XLabelIncr = w != 0.0 ? Graphics::TextWidth(surface, probe) / std::fabs(w) : 0.1;
}

void DrawScaleBar(GraphicsWindow* surface, double slot, Strings::CStr xUnit, Strings::CStr yUnit, bool withX) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  // Lifts the bars by 1.8 text heights, given as a fraction of the window height.
  const double a = y1 != y0 ? 1.8 * Graphics::TextHeight(surface) / std::fabs(y1 - y0) : 0.0;
  double position = 0.1 + slot;
  // The Y bar's label stands left of the bar. In a narrow drawing it would
  // begin before the drawn time span (a stimulus picture paints the time
  // before 0 over): the bars then move right just far enough for the label
  // to be read whole.
  if (x1 > x0) {
    char label[40] = {};
    Decode::Engineering(std::fabs(Graph::NiceValue(0.1 * (y1 - y0), 0)), label, static_cast<int16_t>(Digits(false)));
    Graph::AppendEngineeringUnit(label, yUnit, true);
    double dx = 0, dy = 0;
    Graphics::GetResolution(surface, dx, dy);
    const double gap = 1.6 * 0.006 * (x1 - x0);
    const double start = std::max(x0, 0.0) + 2 * std::fabs(dx);
    const double anchor = start + gap + Graphics::TextWidth(surface, label);
    // With a window of 0 to 1, a label 0.15 wide and a gap of 0.0096, the label needs about 0.16,
    // so a bar at 0.1 moves there. It goes no further than the middle.
    if (x0 + position * (x1 - x0) < anchor) position = std::min((anchor - x0) / (x1 - x0), 0.5);
  }
  if (withX) Graph::DrawXScaleBar(surface, 2, position, a, 0.1, xUnit, static_cast<int16_t>(Digits(true)));
  Graph::DrawYScaleBar(surface, 2, position, a, 0.1, yUnit, static_cast<int16_t>(Digits(false)));
}

void DrawSeparators(GraphicsWindow* surface) {
  Graphics::SetRGBForeColor(surface, kBlackColour);
  // The top of band 2 is the bottom of band 1, so starting at 2 draws just the lines between the
  // channels.
  for (int32_t c = 2; c <= Set().MultiChannels && c < StimBase::TraceDisplaySlots; ++c) {
    double lo = 0, hi = 0;
    GetViewportRange(c, lo, hi);
    const StimBase::TraceDisplayEntry& e = Entry(c);
    Graphics::Line(surface, e.XLeft, hi, e.XRight, hi);
  }
}

// The full grid (withX) or, for a later trace, its Y values on the stored
// grid lines, in the grid mode and stacking of the caller (the stimulus
// picture and the test-dovur view have their own).
void DrawGrid(const SweepRecord* sweep, GraphicsWindow* surface, Strings::CStr xUnit, Strings::CStr yUnit,
              int32_t count, bool yOnly, int32_t gridMode, bool stacked, const RGBColor& label,
              const RGBColor& traceColour, const RGBColor& gridColour) {
  const Setup::SettingsRecord& s = Set();
  Graphics::SetRGBForeColor(surface, gridColour);
  // Only a trace after the first flagged one counts as overlaid; it puts its Y labels on the
  // right.
  const bool overlaid = (s.OverlayTraces || s.OverlaySweeps || s.OverlayAll) &&
                        count > StimBase::State.FirstFlaggedTrace && !stacked;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  if (yOnly) {
    if (Grid.ySpan == 0.0) return;
    // Converts grid units into the units of this trace. With a grid of 0 to 10 in steps of 2 and a
    // trace window of 0 to 5, e is 0.5 and the labels read 1, 2, 3 on the existing lines.
    const double e = (y1 - y0) / Grid.ySpan;
    Graphics::SetRGBForeColor(surface, traceColour);
    DrawGridLabels(surface, 0.0, yUnit, false, e * Grid.yStep, Grid.yCount, y0 + e * (Grid.yFirst - Grid.y0), 10,
                   e * Grid.y1, overlaid, x0, y0, x1, y1);
    return;
  }
  int32_t maxY = 10;
  if (stacked) {
    GetViewportRange(count, y0, y1);
    maxY = 4;
  }
  // Kept for the later traces, which label these lines instead of drawing their own.
  Grid.x0 = x0;
  Grid.y0 = y0;
  Grid.x1 = x1;
  Grid.y1 = y1;
  const double band = y1 - y0;
  const int32_t bands = stacked ? s.MultiChannels : 1;
  for (int32_t i = 1; i <= bands; ++i) {
    // The shift is counted from the band of the trace being labelled. With 4 channels and count 1,
    // the top band, i = 1 gives -3 bands, the lowest one, and i = 4 gives 0. That is why the X
    // labels go with i = 1.
    const double yShift = stacked ? (i + count - s.MultiChannels - 1) * band : 0.0;
    Graphics::SetRGBForeColor(surface, gridColour);
    Graphics::SetLineType(surface, 2);
    DrawGridLines(surface, yShift, Grid.yFirst, Grid.ySpan, Grid.yStep, Grid.yCount, maxY, false, x0, y0, x1, y1);
    DrawGridLines(surface, yShift, Grid.xFirst, Grid.xSpan, Grid.xStep, Grid.xCount, 10, true, x0, y0, x1, y1);
    Grid.yFraction = Grid.ySpan != 0.0 ? Grid.yStep / Grid.ySpan : 0.0;
    Graphics::SetLineType(surface, 0);
    Graphics::SetRGBForeColor(surface, stacked ? gridColour : traceColour);
    // Mode 1 writes only the size of a grid step on each axis, so once is enough for all bands.
    if (gridMode == 1 && i == 1) {
      DoPlotLabel(surface, std::fabs(Grid.yStep), 0.0, false, " Y: ", yUnit,
                  IndexToPos(sweep, count, 1, stacked), x0, y0, x1, y1);
      Graphics::SetRGBForeColor(surface, label);
      DoPlotLabel(surface, std::fabs(Grid.xStep), 0.0, true, " X: ", xUnit, 0.05, x0, y0, x1, y1);
    } else if (gridMode == 2) {
      DrawGridLabels(surface, yShift, yUnit, false, Grid.yStep, Grid.yCount, Grid.yFirst, 10, y1, overlaid, x0, y0,
                     x1, y1);
      if (i == 1) {
        Graphics::SetRGBForeColor(surface, gridColour);
        DrawGridLabels(surface, 0.0, xUnit, true, Grid.xStep, Grid.xCount, Grid.xFirst, 7, x1, false, x0, y0, x1,
                       y1);
      }
    }
  }
}

}  // namespace

// Appends to the text instead of replacing it.
void AppendLabel(double value, bool isX, Strings::Str text) {
  char number[40] = {};
  Decode::Engineering(value, number, Digits(isX));
  Strings::Concat(text, number);
}

// Puts a space before the unit prefix: "5.0m" with unit V becomes "5.0 mV", and "5.0 " becomes
// "5.0 V". The last character is taken as the prefix whatever it is, so the number has to end in a
// prefix or a space.
void AppendUnit(Strings::Str text, Strings::CStr unit) {
  const int32_t n = Strings::Length(text);
  if (n > 0 && text.p[n - 1] != ' ') {
    const char prefix = text.p[n - 1];
    text.p[n - 1] = ' ';
    char tail[2] = {prefix, 0};
    Strings::Concat(text, tail);
  }
  Strings::Concat(text, unit);
}

// Places the labels of the traces side by side. With a slot width of 0.2 and add 1, the third
// visible trace gets k = 3 and starts at 0.65. Without a sweep, the position comes from the trace
// count alone.
double IndexToPos(const SweepRecord* sweep, int32_t traceCount, int32_t add, bool stacked) {
  int32_t k = 0;
  if (traceCount > 0) {
    if (sweep == nullptr) {
      k = add + traceCount - 1;
    } else {
      TraceRecord* own = nullptr;
      if (!stacked && TraceCountToTrace(sweep, traceCount, own)) {
        k = add;
        for (TraceRecord* t : Children(sweep)) k += (IsVisible(t) && t->TraceCount < traceCount) ? 1 : 0;
      } else {
        k = 1;
      }
    }
  }
  return 0.05 + k * XLabelIncr;
}

// Draws all that belongs to the axes of one trace. With withX the trace opens a picture and lays
// out the grid; later traces only add their values to it. Mode 0 draws scale bars, 1 the step
// sizes, 2 labelled lines, and 3 neither, though the zero line and event markers are still drawn.
void DrawLabels(const SweepRecord* sweep, GraphicsWindow* surface, Strings::CStr xUnit, Strings::CStr yUnit,
                int32_t traceCount, bool withX, int32_t gridMode, const RGBColor& labelColour,
                const RGBColor& traceColour, const RGBColor& gridColour, bool zeroLine, int32_t multi) {
  if (surface == nullptr) return;
  const bool stacked = multi >= 2;
  const bool overTime = Strings::Equal(xUnit, Strings::CStr("s"));
  // A later trace over another X axis than the one the picture labelled.
  const bool ownX = !withX && !Strings::Equal(xUnit, Strings::CStr(Grid.xUnit, sizeof Grid.xUnit));
  if (withX) {
    Strings::Assign(Grid.xUnit, xUnit);
    MarkersDrawn = false;
  }
  if (gridMode != 3) {
    // Must come before any label is placed, because IndexToPos uses the slot width it measures.
    if (withX) ComputeXincr(surface);
    Graphics::SetRGBForeColor(surface, traceColour);
    if (gridMode == 1 || gridMode == 2) {
      if (withX) {
        DrawGrid(sweep, surface, xUnit, yUnit, traceCount, false, gridMode, stacked, labelColour, traceColour,
                 gridColour);
      } else if (!stacked) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        Graphics::GetScaling(surface, x0, y0, x1, y1);
        if (gridMode == 1) {
          const double slot = IndexToPos(sweep, traceCount, 1, false);
          // The same grid line distance in this trace's units: a fifth of the grid height is 1 for
          // a trace window of 0 to 5.
          DoPlotLabel(surface, std::fabs(Grid.yFraction * (y1 - y0)), 0.0, false, " Y: ", yUnit, slot, x0, y0, x1,
                      y1);
          // Its X step: the grid's X step as the same fraction of its own
          // X width, one line above its Y step.
          if (ownX && Grid.xSpan != 0.0) {
            DoPlotLabel(surface, std::fabs(Grid.xStep / Grid.xSpan * (x1 - x0)), 1.2 * Graphics::TextHeight(surface),
                        true, " X: ", xUnit, slot, x0, y0, x1, y1);
          }
        } else {
          DrawGrid(sweep, surface, xUnit, yUnit, traceCount, true, gridMode, stacked, labelColour, traceColour,
                   gridColour);
          // Its X values on the grid's X lines, one line above the
          // picture's own.
          if (ownX && Grid.xSpan != 0.0) {
            const double e = (x1 - x0) / Grid.xSpan;
            DrawGridLabels(surface, 1.2 * Graphics::TextHeight(surface), xUnit, true, e * Grid.xStep, Grid.xCount,
                           x0 + e * (Grid.xFirst - Grid.x0), 7, x1, false, x0, y0, x1, y1);
          }
        }
      }
    } else if (gridMode == 0) {
      if (!stacked) {
        DrawScaleBar(surface, IndexToPos(sweep, traceCount, 0, false), xUnit, yUnit, withX || ownX);
      } else if (withX) {
        DrawScaleBar(surface, 0.0, xUnit, yUnit, true);
      }
    }
  }
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  if (zeroLine) {
    Graphics::SetRGBForeColor(surface, gridColour);
    Graphics::Line(surface, x0, 0.0, x1, 0.0);
  }
  if (withX && stacked) DrawSeparators(surface);
  // Markers lie in time: over a spectrum's frequencies they would mark
  // nothing, so the first trace over seconds draws them.
  if ((withX || ownX) && overTime && !MarkersDrawn) {
    DrawEventMarkers(sweep, surface, kBlueColour);
    MarkersDrawn = true;
  }
}

// Index 0 with value 3 and text "drug" gives "[1] 3: drug". A value of 0 or less is left out,
// giving "[1] drug".
void MarkerLabel(int32_t index, int32_t value, Strings::CStr markerText, Strings::Str label) {
  char number[24] = {};
  Strings::Assign(label, "[");
  Decode::Integer(index + 1, number, 0);
  Strings::Concat(label, number);
  Strings::Concat(label, "] ");
  if (value > 0) {
    number[0] = 0;  // the codecs append
    Decode::Integer(value, number, 0);
    Strings::Concat(label, number);
    Strings::Concat(label, ": ");
  }
  Strings::Concat(label, markerText);
}

void DrawEventMarkers(const SweepRecord* sweep, GraphicsWindow* surface, const RGBColor& colour) {
  if (sweep == nullptr || surface == nullptr) return;
  // The time window of trace count 1; when count 1 shows a trace over
  // another X axis (a spectrum's Hz), the time window the surface is scaled
  // to, that of the trace being labelled.
  StimBase::TraceDisplayEntry e = Entry(1);
  if (WindowOwnX[1]) Graphics::GetScaling(surface, e.XLeft, e.YBottom, e.XRight, e.YTop);
  // Marker times and sweep times share one clock, so the window is moved by the sweep's start for
  // the search and moved back for drawing.
  const double from = sweep->Time + e.XLeft;
  const double to = sweep->Time + e.XRight;
  int32_t index = 0;
  double px = 0, py = 0, line = 0;
  for (int32_t k = 1;; ++k) {
    if (!MarkerProcs::GetMarkerByTime(from, to, k > 1, false, index)) break;
    double time = 0;
    int32_t value = 0;
    uint8_t kind = 0;
    char markerText[80] = {};
    if (!MarkerProcs::GetMarkerInfo(index, time, value, kind, markerText)) break;
    // After the loop this names the last marker drawn.
    StimBase::State.MarkerCursor = index;
    if (k == 1) {
      Graphics::SetRGBForeColor(surface, colour);
      Graphics::GetResolution(surface, px, py);
      line = 1.6 * Graphics::TextHeight(surface);
    }
    char text[81] = {};
    MarkerLabel(index, value, markerText, text);
    const double x = time - sweep->Time;
    if (x >= e.XLeft && x <= e.XRight) Graphics::Line(surface, x, e.YTop, x, e.YBottom);
    const double w = Graphics::TextWidth(surface, text);
    double tx = 0;
    // The text goes to the right of its line where it fits, otherwise to the left, and in both
    // cases starts no further left than one pixel inside the window.
    if (x - px < e.XLeft) {
      tx = e.XLeft + px;
    } else if (x + px + w <= e.XRight) {
      tx = x + px;
    } else {
      tx = std::max(x - px - w, e.XLeft + px);
    }
    // Each label sits one line lower than the one before, so markers close in time stay readable.
    Graphics::Text(surface, tx, e.YTop - k * line, text);
  }
}

void TestDovurWarning() {
  if (StimBase::State.TestDovurState != 1) return;
  if (!(std::fabs(IScale - 1.0) > 0.1)) return;
  // Shown while the Control window's status item is dark: it blinks with it.
  if (RunControl::StatusOn()) return;
  GraphicsWindow* on = GetOnScreenWindow();
  if (on == nullptr) return;
  char number[24] = {};
  // Scales of 1 or more are shown with one decimal and smaller ones with three, so 0.25 reads
  // 0.250.
  Decode::Fixed(IScale, number, 7, IScale >= 1.0 ? 1 : 3);
  char text[48] = "I-scale ";
  Strings::Concat(text, number);
  Strings::Concat(text, " x");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(on, x0, y0, x1, y1);
  Graphics::SetRGBForeColor(on, kRedColour);
  Graphics::Text(on, x0 + 0.76 * (x1 - x0), y0 + 0.03 * (y1 - y0), text);
}

void UpdatePageNumber() { OsciDialog::UpdatePageItems(); }

// ---- the test dovur's surface and the stimulus picture ----

void DrawLabels(GraphicsWindow* window, Strings::CStr xUnit, Strings::CStr yUnit, int32_t mode,
                const RGBColor& color) {
  // The form for pictures without a sweep: trace count 1, always with the X axis, one colour
  // throughout and no event markers, since those need a sweep.
  DrawLabels(nullptr, window, xUnit, yUnit, 1, true, mode, color, color, color, false, 1);
}

namespace {
Surface surface;
}  // namespace

Surface* GetOffScreenWindow() { return &surface; }

// Drops the waiting labels and clears the picture. The polylines kept in the slots stay, so
// DrawDimmed can still draw them.
void ClearSurface(Surface* target) {
  if (target == nullptr) return;
  for (int32_t& p : target->pendingLabels) p = -1;
  GraphicsWindow* area = GetOffScreenSurface();
  if (area != nullptr) {
    Graphics::SetRGBBackColor(area, Colour(Set().OsciBackRGB));
    Graphics::ClearWindow(area);
    // The slots share their picture indices with trace counts 0 to 2, so stored curves of those
    // counts are cleared as well.
    for (int32_t slot = 0; slot < 3; ++slot) GraphPoly::Clear(area, slot);
  }
}

void DrawLabels(Surface* target, int32_t adcChannel, int32_t color) {
  if (target == nullptr) return;
  // Only noted here, because the scaling the labels need is not known until DrawPolyline gets the
  // curve for this slot.
  if (color >= 0 && color < 3) target->pendingLabels[color] = adcChannel;
}

void DrawPolyline(Surface* target, int32_t slot, const float* y, int32_t count, double xLeft, double xRight,
                  double yBottom, double yTop, int32_t color) {
  if (target == nullptr || slot < 0 || slot > 2 || y == nullptr || count < 0) return;
  Polyline& p = target->slots[slot];
  // The samples are copied, so DrawDimmed can repeat the curve after the caller's array has
  // changed. This happens even when there is no area to draw on.
  p.y.assign(y, y + count);
  p.xLeft = xLeft;
  p.xRight = xRight;
  p.yBottom = yBottom;
  p.yTop = yTop;
  p.color = color;
  GraphicsWindow* area = GetOffScreenSurface();
  if (area == nullptr) return;
  Graphics::SetScaling(area, xLeft, yBottom, xRight, yTop);
  const int32_t c = std::clamp(color, 0, StimBase::TraceDisplaySlots - 1);
  const int32_t channel = target->pendingLabels[slot];
  if (channel >= 0) {
    // Cleared first, so the labels are drawn once and the test for slot 1 below sees only labels
    // still waiting.
    target->pendingLabels[slot] = -1;
    const Strings::CStr unit =
        channel < 16 ? Strings::CStr(Digitizer::IO.Adc[channel].Unit) : Strings::CStr("");
    const RGBColor label = Colour(Set().GridMode == 2 ? Set().DimmedTraceRGB[c] : Set().TraceRGB[c]);
    // Slot 1 draws the X axis and the grid. Another slot does so only when no labels are waiting
    // for slot 1.
    DrawLabels(nullptr, area, "s", unit, c, slot == 1 || target->pendingLabels[1] < 0, Set().GridMode, label, label,
               Colour(Set().GridRGB), Set().ZeroLine, 1);
  }
  Graphics::SetRGBForeColor(area, Colour(Set().TraceRGB[c]));
  GraphPoly::SetPolylineYLimits(area, slot, yBottom, yTop);
  GraphPoly::PolylineReal(area, slot, xLeft, xRight - xLeft, y, count, true, false, false);
  StimBase::State.TestViverOrawn = true;
}

// Repeats the stored curve of a slot at the same place in its dimmed colour, as background for the
// next one. A slot without samples is left alone.
void DrawDimmed(Surface* target, int32_t slot, int32_t color) {
  if (target == nullptr || slot < 0 || slot > 2) return;
  const Polyline& p = target->slots[slot];
  GraphicsWindow* area = GetOffScreenSurface();
  if (area == nullptr || p.y.empty()) return;
  const int32_t c = std::clamp(color, 0, StimBase::TraceDisplaySlots - 1);
  Graphics::SetScaling(area, p.xLeft, p.yBottom, p.xRight, p.yTop);
  Graphics::SetRGBForeColor(area, Colour(Set().DimmedTraceRGB[c]));
  GraphPoly::SetPolylineYLimits(area, slot, p.yBottom, p.yTop);
  GraphPoly::PolylineReal(area, slot, p.xLeft, p.xRight - p.xLeft, p.y.data(), static_cast<int32_t>(p.y.size()),
                          true, false, false);
}

}  // namespace Display
