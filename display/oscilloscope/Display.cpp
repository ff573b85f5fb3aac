// Display: see Display.h.
#include "display/oscilloscope/Display.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/LongMath.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "standins/DataFile.h"
#include "standins/MemoryUsage.h"
#include "standins/Setup.h"
#include "ui/windows/TermIO.h"

namespace Display {

LastDrawn Last = {};
LeakToMainHook LeakToMainAnswer = nullptr;

namespace {

constexpr int32_t MaxDataCount = 32;
constexpr uint16_t LeakKind = 1u << 1;

// ---- traces kept in memory only ----

constexpr int32_t Slots = 64;
struct Slot {
  const void* sweep;
  int32_t traceCount;
  TraceRecord* trace;
  float* data;
};
Slot slots[Slots] = {};

Slot* FindSlot(const void* sweep, int32_t traceCount) {
  for (Slot& s : slots) {
    if (s.trace != nullptr && s.sweep == sweep && s.traceCount == traceCount) return &s;
  }
  return nullptr;
}

bool Registered(const void* sweep) {
  return std::any_of(std::begin(slots), std::end(slots),
                     [sweep](const Slot& s) { return s.trace != nullptr && s.sweep == sweep; });
}

// The children of a sweep: the tree's or the registered ones, in position
// order (registered ones in slot order).
template <typename F>
TraceRecord* FirstChild(const void* sweep, F&& match) {
  if (sweep == nullptr) return nullptr;
  if (Registered(sweep)) {
    for (const Slot& s : slots) {
      if (s.trace != nullptr && s.sweep == sweep && match(*s.trace)) return s.trace;
    }
    return nullptr;
  }
  const int32_t n = Tree::Entries(sweep);
  for (int32_t k = 1; k <= n; ++k) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, k));
    if (t != nullptr && match(*t)) return t;
  }
  return nullptr;
}

TraceRecord* ChildAt(const void* sweep, int32_t position) {
  if (sweep == nullptr || Registered(sweep)) return nullptr;
  if (position < 1 || position > Tree::Entries(sweep)) return nullptr;
  return static_cast<TraceRecord*>(Tree::Get(sweep, position));
}

// Lookup by a key that is a trace count (or identifier): 33..36 are the
// trace buffers; else the child at that position when it matches, else the
// first matching child.
template <typename Key>
bool LookUp(const void* sweep, int32_t value, TraceRecord*& trace, Key key) {
  trace = nullptr;
  if (value > MaxDataCount) {
    if (value <= MaxDataCount + TraceBuffer::Count) trace = TraceBuffer::Trace(TraceBuffer::Target(value));
    return trace != nullptr;
  }
  if (Registered(sweep)) {
    if (const Slot* s = FindSlot(sweep, value)) trace = s->trace;
    if (trace == nullptr) trace = FirstChild(sweep, [&](const TraceRecord& t) { return key(t) == value; });
    return trace != nullptr;
  }
  if (TraceRecord* t = ChildAt(sweep, value); t != nullptr && key(*t) == value) {
    trace = t;
    return true;
  }
  trace = FirstChild(sweep, [&](const TraceRecord& t) { return key(t) == value; });
  return trace != nullptr;
}

std::vector<float> buffers[StimBase::TraceDisplaySlots];

StimBase::TraceDisplayEntry& Entry(int32_t count) { return StimBase::State.TraceDisplay[count]; }

// The display buffer's capacity in samples (0 before it is allocated).
int32_t CapacitySamples(int32_t count) {
  return static_cast<int32_t>(std::min<size_t>(buffers[count].size(), INT32_MAX));
}

bool AllocateTraceBuffer(TraceRecord* trace, int32_t count) {
  int32_t bytes = 0;
  if (!AllocateTempBuffer(count, bytes)) return false;
  if (trace->DataOwned == nullptr) {
    trace->DataPtr = Entry(count).Samples;
    trace->DataCapacity = bytes;
  }
  return true;
}

int32_t RoundSat(double x) { return LongMath::ToInt32Sat(std::round(x)); }

double WindowWidth(const SeriesRecord* series) {
  const Setup::SettingsRecord& s = Setup::Settings;
  if (s.FixedXWidth) return s.FixedXmax - s.FixedXmin;
  if (series != nullptr) return series->PageWidth * (s.EndTime - s.StartTime);
  return 1.0;
}

}  // namespace

void SetTrace(const void* sweep, int32_t traceCount, TraceRecord* trace, float* data) {
  Slot* s = FindSlot(sweep, traceCount);
  if (s == nullptr) {
    for (Slot& free : slots) {
      if (free.trace == nullptr) {
        s = &free;
        break;
      }
    }
  }
  if (s != nullptr) *s = Slot{sweep, traceCount, trace, trace != nullptr ? data : nullptr};
}

void ClearTraces() {
  for (Slot& s : slots) s = Slot{};
}

bool TraceCountToTrace(const void* sweep, int32_t traceCount, TraceRecord*& trace) {
  return LookUp(sweep, traceCount, trace, [](const TraceRecord& t) { return t.TraceCount; });
}

bool TraceIDToTrace(const void* sweep, int32_t id, TraceRecord*& trace) {
  return LookUp(sweep, id, trace, [](const TraceRecord& t) { return t.TraceID; });
}

int32_t MaxTraceCount(const void* sweep) {
  int32_t most = 0;
  FirstChild(sweep, [&](const TraceRecord& t) {
    most = std::max(most, t.TraceCount);
    return false;
  });
  return most;
}

bool NextTraceByTraceCount(const void* sweep, int32_t& count, TraceRecord*& trace) {
  trace = nullptr;
  const int32_t most = MaxTraceCount(sweep);
  if (most > MaxDataCount) return false;
  while (count < most) {
    ++count;
    if (TraceCountToTrace(sweep, count, trace)) return true;
  }
  return false;
}

bool IsLeakTrace(const TraceRecord* trace) { return trace != nullptr && (trace->DataKind & LeakKind) != 0; }

bool GetLeakTrace(const void* sweep, const TraceRecord* mainTrace, TraceRecord*& leak) {
  leak = nullptr;
  if (mainTrace == nullptr || mainTrace->LeakTraces <= 0 || mainTrace->LeakCount <= 0 || IsLeakTrace(mainTrace)) {
    return false;
  }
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
  if (LeakToMainAnswer != nullptr) return LeakToMainAnswer(leak, main) && main != nullptr;
  if (!IsLeakTrace(leak) || leak->LeakCount < 0 || leak->LeakCount > MaxDataCount) return false;
  const void* sweep = Tree::GetParent(leak);
  main = FirstChild(sweep, [&](const TraceRecord& t) { return &t != leak && t.TraceID == leak->LeakCount; });
  return main != nullptr;
}

int32_t GetScaleIndex(const TraceRecord* trace) {
  if (trace == nullptr) return 0;
  TraceRecord* main = nullptr;
  if (IsLeakTrace(trace) && GetLeakToMainTrace(const_cast<TraceRecord*>(trace), main)) return main->TraceCount;
  return trace->TraceCount;
}

bool CanBeVisible(const TraceRecord* trace) {
  if (trace == nullptr) return false;
  if (StimBase::State.OnlyMarked && !Tree::GetMark(trace)) return false;
  if (IsLeakTrace(trace) && !Setup::Settings.ShowLeak) return false;
  const int32_t s = GetScaleIndex(trace);
  if (s < 0 || s >= StimBase::TraceDisplaySlots) return false;
  return (Setup::Settings.DrawKind[s] & 1) != 0 || TraceBuffer::Visible(s);
}

bool AllocateTempBuffer(int32_t traceCount, int32_t& bytes) {
  bytes = 0;
  if (traceCount < 0 || traceCount >= StimBase::TraceDisplaySlots) {
    TermIO::WriteAlertLine("Display - too may traces to display.");
    return false;
  }
  const int64_t wanted = static_cast<int64_t>(StimBase::State.MaxSamplePoints) * 8;
  if (wanted <= 0 || wanted > INT32_MAX) {
    MemoryUsage::ErrorAlert("Display: trace buffer could not be allocated.");
    return false;
  }
  std::vector<float>& buffer = buffers[traceCount];
  if (static_cast<int64_t>(buffer.size()) * 4 < wanted) {
    try {
      buffer.resize(static_cast<size_t>(wanted / 4));
    } catch (const std::bad_alloc&) {
      MemoryUsage::ErrorAlert("Display: trace buffer could not be allocated.");
      return false;
    }
  }
  Entry(traceCount).Samples = buffer.data();
  bytes = static_cast<int32_t>(wanted);
  return true;
}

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
  start += width * (StimBase::State.PageNumber - 1.0);
  end = start + width;
  if (!s.FixedXWidth) {
    if (start < 0.0) start = 0.0;
    if (start >= end) end = 0.0;
  }
}

void ComputeDataOffset(const SeriesRecord* series, const TraceRecord* trace, int32_t& count, int32_t& offset) {
  count = 0;
  offset = 0;
  if (trace == nullptr) return;
  const int32_t c = trace->TraceCount;
  double xmin = 0.0;
  double xmax = 0.0;
  PageBounds(series, xmin, xmax);
  if (c >= 0 && c < StimBase::TraceDisplaySlots) {
    Entry(c).XLeft = xmin;
    Entry(c).XRight = xmax;
  }
  const int32_t n = std::max(trace->DataPoints, 0);
  const double dt = trace->XInterval;
  if (dt > 0.0) {
    offset = RoundSat(xmin / dt);
    count = std::min(RoundSat((xmax - xmin) / dt), n);
  }
  if (offset >= n || count < 1) {
    offset = n;
    count = 0;
    return;
  }
  offset = std::max(offset, 0);
  // What the display buffer can hold: the whole trace when it fits and the
  // page ends early in it, else only the page's window, cut to the buffer.
  const int32_t capacity = (c >= 0 && c < StimBase::TraceDisplaySlots && CapacitySamples(c) > 0)
                               ? CapacitySamples(c)
                               : std::max(StimBase::State.MaxSamplePoints, 0) * 2;
  if (static_cast<int64_t>(offset) + count <= StimBase::State.MaxSamplePoints && n <= capacity) {
    offset = 0;
    count = n;
  }
  count = std::min({count, capacity, n - offset});
}

bool LoadTrace(const SeriesRecord* series, const SweepRecord* sweep, TraceRecord* trace, bool fromFile) {
  if (trace == nullptr) return false;
  const int32_t c = trace->TraceCount;
  if (c > MaxDataCount && c < StimBase::TraceDisplaySlots && TraceBuffer::Loaded(c)) return true;
  if (c < 0 || c > MaxDataCount) return false;
  StimBase::TraceDisplayEntry& entry = Entry(c);
  if (!fromFile) {
    int32_t bytes = 0;
    if (!AllocateTempBuffer(c, bytes)) return false;
    const int32_t n = std::clamp(trace->DataCount, 0, CapacitySamples(c));
    if (n > 0 && trace->DataPtr != nullptr && trace->DataPtr != entry.Samples) {
      std::copy_n(trace->DataPtr, n, entry.Samples);
    }
  } else {
    if (!AllocateTraceBuffer(trace, c)) return false;
    int32_t count = 0;
    int32_t offset = 0;
    ComputeDataOffset(series, trace, count, offset);
    if (entry.Trace == trace && entry.FirstPoint == offset && trace->DataFirst == offset) return true;
    // A trace with its own samples reads into them only as far as they reach.
    if (trace->DataOwned != nullptr) count = std::min(count, std::max(trace->DataCapacity, 0) / 4);
    if (!DataFile::LoadTrace(sweep, trace, StimBase::State.ScratchHeap, count, offset)) return false;
  }
  entry.Trace = trace;
  entry.FirstPoint = trace->DataFirst;
  return true;
}

float* GetTraceData(const void* series, const void* sweep, const TraceRecord* trace, bool load) {
  if (trace == nullptr) return nullptr;
  for (const Slot& s : slots) {
    if (s.trace == trace) return s.data;
  }
  for (int32_t n = 0; n < TraceBuffer::Count; ++n) {
    if (TraceBuffer::Trace(n) == trace) return TraceBuffer::Data(n);
  }
  if (trace->DataOwned != nullptr && trace->DataPtr != nullptr && trace->DataCapacity > 0) return trace->DataPtr;
  const int32_t c = trace->TraceCount;
  if (c < 1 || c >= StimBase::TraceDisplaySlots) return nullptr;
  const StimBase::TraceDisplayEntry& entry = Entry(c);
  if (entry.Trace == trace && entry.FirstPoint == trace->DataFirst && entry.Samples != nullptr) return entry.Samples;
  if (load && LoadTrace(static_cast<const SeriesRecord*>(series), static_cast<const SweepRecord*>(sweep),
                        const_cast<TraceRecord*>(trace), true)) {
    return Entry(c).Samples;
  }
  return nullptr;
}

void FlushTrace(int32_t traceCount) {
  if (traceCount < 0 || traceCount >= StimBase::TraceDisplaySlots) return;
  Entry(traceCount).Trace = nullptr;
  Entry(traceCount).FirstPoint = -1;
}

void FlushTraces() {
  for (int32_t c = 0; c <= MaxDataCount; ++c) FlushTrace(c);
}

bool ReloadTrace(const SeriesRecord* series, const SweepRecord* sweep, TraceRecord* trace) {
  if (trace == nullptr || trace->TraceCount < 1 || trace->TraceCount > MaxDataCount) return true;
  if (Entry(trace->TraceCount).Trace != trace) return true;
  FlushTrace(trace->TraceCount);
  return LoadTrace(series, sweep, trace, true);
}

int32_t GetDataRange(const TraceRecord* trace, int32_t& first, int32_t& count) {
  first = 0;
  count = 0;
  if (trace == nullptr || !(trace->XInterval > 0.0)) return 0;
  double start = 0.0;
  double end = 0.0;
  PageBounds(Last.Series, start, end);
  const double dt = trace->XInterval;
  first = std::max(LongMath::ToInt32Sat(std::trunc(start / dt)) - trace->DataFirst, 0);
  const int32_t last = std::min(LongMath::ToInt32Sat(std::trunc(end / dt)) - trace->DataFirst, trace->DataCount);
  count = last - first;
  return count;
}

double CenterOffset(const TraceRecord* trace, double fraction) {
  int32_t first = 0;
  int32_t count = 0;
  GetDataRange(trace, first, count);
  const int32_t k = LongMath::ToInt32Sat(std::trunc(fraction * count));
  if (k < 1 || trace->DataPtr == nullptr) return 0.0;
  double sum = 0.0;
  for (int32_t i = first; i < first + k; ++i) sum += trace->DataPtr[i];
  return sum / k;
}

double GetLastPage(const SeriesRecord* series, const void* sweep) {
  if (series == nullptr) return 0.0;
  double longest = 0.0;
  FirstChild(sweep, [&](const TraceRecord& t) {
    if (CanBeVisible(&t)) longest = std::max(longest, t.DataPoints * t.XInterval);
    return false;
  });
  const double width = WindowWidth(series);
  return width > 0.0 ? longest / width : 0.0;
}

void AbsolutePageNumber() {
  Setup::SettingsRecord& s = Setup::Settings;
  const double width = WindowWidth(Last.Series);
  if (s.FixedXWidth) {
    s.FixedXmin = 0.0;
    s.FixedXmax = width;
  } else {
    s.EndTime = s.EndTime - s.StartTime;
    s.StartTime = 0.0;
  }
  StimBase::State.PageNumber = std::max(StimBase::State.PageNumber, 1.0);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  TraceBuffer::ModuleInit();
}

}  // namespace Display
