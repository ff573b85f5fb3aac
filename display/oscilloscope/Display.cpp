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
#include "files/DataFile.h"
#include "shell/MemoryUsage.h"
#include "config/Setup.h"
#include "ui/windows/Graphics.h"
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

LeakTraceHook LeakTraceAnswer = nullptr;
StoredLoader LoadStored = nullptr;

bool GetLeakTrace(const void* sweep, const TraceRecord* mainTrace, TraceRecord*& leak) {
  leak = nullptr;
  if (LeakTraceAnswer != nullptr) return LeakTraceAnswer(sweep, mainTrace, leak) && leak != nullptr;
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
    const bool loaded = LoadStored != nullptr ? LoadStored(sweep, trace, count, offset)
                                              : DataFile::LoadTrace(const_cast<SweepRecord*>(sweep), trace, nullptr,
                                                                    count, offset, false, true);
    if (!loaded) return false;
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

namespace {

constexpr double Huge = 1.797693134862314e308;

// A gain of 0 (as a settings file may hold) means no gain.
double Gain(double g) { return g == 0.0 ? 1.0 : g; }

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
    if (t == nullptr || !t->YRangeKnown) continue;
    const double shift = shift3D * (k - 1) - (Setup::Settings.SubtractZero ? t->ZeroOffset : 0.0);
    MinMax(t->YMin + shift, min, max);
    MinMax(t->YMax + shift, min, max);
  }
  return min != Huge && max != -Huge;
}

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

void MinMax(double x, double& min, double& max) {
  if (x < min) min = x;
  if (x > max) max = x;
}

void FindSeriesYrange(const SeriesRecord* series, const TraceRecord* trace) {
  if (series == nullptr || trace == nullptr) return;
  const int32_t s = ScaleSlot(trace);
  double min = 0.0;
  double max = 0.0;
  if (!SeriesRange(series, s, 0.0, min, max)) return;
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
    if (SeriesRange(series, s, Setup::Settings.GraphdY * (max - min), min, max)) {
      StoreSeriesRange(series, s, min, max);
    }
  }
}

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
  if (newMin < e.YBottom || newMin > e.YBottom + m || newMax > e.YTop || newMax < e.YTop - m) {
    e.YBottom = newMin - m;
    e.YTop = newMax + m;
    return true;
  }
  return false;
}

void SetYScaling(const SeriesRecord* series, const TraceRecord* trace, bool newSeries, bool keepSeriesRange) {
  if (trace == nullptr || trace->TraceCount < 0 || trace->TraceCount >= StimBase::TraceDisplaySlots) return;
  const Setup::SettingsRecord& set = Setup::Settings;
  StimBase::TraceDisplayEntry& e = Entry(trace->TraceCount);
  const int32_t s = ScaleSlot(trace);
  if (set.AutoYScaling) {
    if (!keepSeriesRange &&
        (newSeries || (trace->SeriesYmin == 0.0 && trace->SeriesYmax == 0.0))) {
      FindSeriesYrange(series, trace);
    }
    NewSeriesYrange(trace);
  } else if (set.FixedYScale) {
    e.YBottom = set.FixedYmin[s];
    e.YTop = set.FixedYmax[s];
  } else {
    const double g = Gain(set.DispGain[s]);
    const double r = trace->YRange;
    const double shift = set.FreezeZeroLine ? 2.0 * set.DispOffset[s] * r / g : 2.0 * set.DispOffset[s] * r;
    e.YTop = (r - trace->YOffset) / g - shift;
    e.YBottom = (-r - trace->YOffset) / g - shift;
  }
  if (StimBase::State.Shift3DY > 0.0) e.YTop += StimBase::State.Shift3DY * (e.YTop - e.YBottom);
}

void GetViewportRange(int32_t traceCount, double& lower, double& upper) {
  const StimBase::TraceDisplayEntry& e = Entry(std::clamp(traceCount, 0, StimBase::TraceDisplaySlots - 1));
  const int32_t channels = std::max<int32_t>(Setup::Settings.MultiChannels, 1);
  const double span = (e.YTop - e.YBottom) / channels;
  lower = e.YBottom + (channels - traceCount) * span;
  upper = lower + span;
}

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

Rgb16 CurrentToColor(double v, double ymin, double ymax) {
  const double span = std::fabs(ymax - ymin);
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
    case 5:
      return Rgb16{65535, c(327675.0 - x, 65536.0), 0};
    default:
      return band <= 0 ? Rgb16{0, 0, 0} : Rgb16{65535, 0, 0};
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  TraceBuffer::ModuleInit();
}

bool AllocateTempBuffer(int32_t traceCount, float*& buffer, int32_t& bytes) {
  buffer = nullptr;
  if (!AllocateTempBuffer(traceCount, bytes)) return false;
  buffer = Entry(traceCount).Samples;
  return true;
}

LabelCall LastLabels = {};

void DrawLabels(Graphics::GraphicsWindow* window, Strings::CStr xUnit, Strings::CStr yUnit, int32_t mode,
                const ToolkitTypes::RGBColor& /*color*/) {
  ++LastLabels.calls;
  Strings::Assign(LastLabels.xUnit, xUnit);
  Strings::Assign(LastLabels.yUnit, yUnit);
  LastLabels.mode = mode;
  Graphics::GetScaling(window, LastLabels.x0, LastLabels.y0, LastLabels.x1, LastLabels.y1);
}

namespace {
Surface surface;
}  // namespace

Surface* GetOffScreenWindow() { return &surface; }
void ClearSurface(Surface* target) {
  if (target == nullptr) return;
  ++target->clears;
  target->labelledChannels.clear();
}
void DrawLabels(Surface* target, int32_t adcChannel, int32_t) {
  if (target != nullptr) target->labelledChannels.push_back(adcChannel);
}
void DrawPolyline(Surface* target, int32_t slot, const float* y, int32_t count, double xLeft, double xRight,
                  double yBottom, double yTop, int32_t color) {
  if (target == nullptr || slot < 0 || slot > 2 || y == nullptr || count < 0) return;
  Polyline& p = target->slots[slot];
  p.y.assign(y, y + count);
  p.xLeft = xLeft;
  p.xRight = xRight;
  p.yBottom = yBottom;
  p.yTop = yTop;
  p.color = color;
}
void TestDovurWarning() { ++surface.warnings; }
void MarkForUpdate() { ++surface.updates; }

}  // namespace Display
