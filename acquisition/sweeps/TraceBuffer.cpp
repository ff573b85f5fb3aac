// TraceBuffer: see TraceBuffer.h.
#include "acquisition/sweeps/TraceBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/sweeps/StimRun.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/Strings.h"
#include "numerics/VectorReal.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "files/DataFile.h"
#include "display/oscilloscope/Display.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace TraceBuffer {

TraceBufferRecord Current[Count] = {};
float* BufferInstance[Count] = {};
AverageRecord Average{};
bool AverageInitialized = false;
bool BuffersInitialized = false;
bool gBlockDrawing = false;
int32_t g_Target = -1;
char gMessage[80] = {};

namespace {

// Blocks this module allocated (and must return), per buffer and per
// average entry, with their sizes.
int32_t ownedBytes[Count] = {};
float* averageBlock[Count] = {};
int32_t averageBytes[Count] = {};

int32_t BlockBytes() { return std::max(StimBase::State.MaxSamplePoints, 0) * 4; }

void ReleaseOwned(int32_t b) {
  if (ownedBytes[b] > 0 && BufferInstance[b] != nullptr) {
    Buffer::Deallocate(StimBase::State.ScratchHeap, ownedBytes[b], BufferInstance[b]);
  }
  BufferInstance[b] = nullptr;
  ownedBytes[b] = 0;
}

// The samples of a trace: its attached array.
float* SamplesOf(TraceRecord* trace) { return trace == nullptr ? nullptr : trace->DataPtr; }

// One repetition's contribution of one trace.
void AverageNow(TraceRecord* trace) {
  if (trace == nullptr || trace->TraceCount < 1 || trace->TraceCount > Average.Traces) return;
  const int32_t e = trace->TraceCount - 1;
  AverageEntry& entry = Average.Entries[e];
  if (trace->TraceCount == 1) ++Average.Done;

  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  bool takesPart = true;
  if (StimBase::State.ProgramStatus == StimBase::StatusBreak && d.Stim != nullptr) {
    ChannelRecord* da = StimDecode::GetTraceDASource(trace, d.Stim);
    ChannelRecord* ad = StimDecode::GetTraceADSource(trace, d.Stim);
    takesPart = trace->DataPoints == StimDecode::ChannelPoints(d.SweepNumber, d.Stim, da, ad);
  }
  float* samples = SamplesOf(trace);
  float* block = entry.Block == nullptr ? nullptr : *entry.Block;
  const int32_t points = std::clamp(trace->DataPoints, 0, entry.Capacity / 4);
  if (!takesPart || samples == nullptr || block == nullptr) {
    trace->DataPoints = entry.MaxEntryPoints;
    trace->DataCount = entry.MaxEntryPoints;
    return;
  }
  entry.MaxEntryPoints = std::max(entry.MaxEntryPoints, points);
  entry.Points = points;
  if (Average.Done <= 1) {
    VectorReal::Copy(samples, block, points);
    entry.Zero = trace->ZeroOffset;
    return;
  }
  const double done = Average.Done;
  const double f = (done - 1.0) / done;
  entry.Zero = entry.Zero * f + trace->ZeroOffset / done;
  VectorReal::Scale(block, block, points, f, 0.0);
  VectorReal::ScaleAndAdd(samples, block, block, points, 1.0 / done);
  VectorReal::Copy(block, samples, points);
  trace->ZeroOffset = entry.Zero;
  ++trace->AverageCount;
}

TraceRecord* SweepTrace(int32_t position) {
  SweepRecord* sweep = StimRun::AqDescr.Sweep;
  return sweep == nullptr ? nullptr : static_cast<TraceRecord*>(Tree::Get(sweep, position));
}

void AverageInRAM() {
  if (StimRun::AqDescr.StoreSeries) return;
  for (int32_t i = 1; i <= Average.Traces; ++i) {
    TraceRecord* trace = SweepTrace(i);
    if (trace == nullptr) break;
    AverageNow(trace);
  }
}

}  // namespace

// ---- lookups ----

bool Invalid(int32_t b) { return static_cast<uint32_t>(b) >= static_cast<uint32_t>(Count); }
int32_t Index(int32_t b) { return Invalid(b) ? 0 : b + FirstTraceCount; }
int32_t Target(int32_t t) { return t >= FirstTraceCount && t < FirstTraceCount + Count ? t - FirstTraceCount : -1; }

bool NoData(int32_t b) {
  return Invalid(b) || Current[b].Points <= 0 || Current[b].Samples == nullptr || *Current[b].Samples == nullptr;
}

TraceRecord* Trace(int32_t b) { return NoData(b) ? nullptr : &Current[b].Trace; }
float* Data(int32_t b) { return NoData(b) ? nullptr : *Current[b].Samples; }

StimBase::TraceDisplayEntry& MyDisplay(int32_t b) { return StimBase::State.TraceDisplay[Index(b)]; }

bool Visible(int32_t t) {
  if (t < 0 || t >= StimBase::TraceDisplaySlots) return false;
  return !NoData(Target(t)) && (Setup::Settings.DrawKind[t] & 1) != 0;
}

int32_t VisibleTBuffers() {
  int32_t n = 0;
  for (int32_t b = 0; b < Count; ++b) n += Visible(Index(b)) ? 1 : 0;
  return n;
}

int32_t DisplayPoints(int32_t t, int32_t& first) {
  first = 0;
  if (t < 1 || t > 36) return 0;
  const StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[t];
  const TraceRecord* held = entry.Trace;
  if (held == nullptr) return 0;
  const int32_t offset = std::max(entry.FirstPoint, 0);
  if (Setup::Settings.TBufFullTrace) {
    first = offset;
    return held->DataCount;
  }
  const double dx = held->XInterval;
  if (!(dx > 0.0)) return 0;
  int32_t start = LongMath::ToInt32Sat(std::round(entry.XLeft / dx)) - offset;
  int32_t count = LongMath::ToInt32Sat(std::round((entry.XRight - entry.XLeft) / dx)) + 1;
  if (start >= held->DataCount) return 0;
  if (start < 0) start = 0;
  count = std::min(count, held->DataCount);
  first = start;
  return std::max(count, 0);
}

bool InDisplay(int32_t b, int32_t& first, int32_t& count) {
  first = 0;
  count = 0;
  if (!Visible(Index(b))) return false;
  count = DisplayPoints(Index(b), first);
  return true;
}

void FilterTraceBuffer(int32_t b) {
  if (Invalid(b)) return;
  TraceBufferRecord& buffer = Current[b];
  float* source = buffer.Samples == nullptr ? nullptr : *buffer.Samples;
  if (source == nullptr || buffer.Trace.DataPtr == nullptr) return;
  const int32_t points = std::clamp(buffer.Points, 0, buffer.Trace.DataCapacity / 4);
  VectorReal::Copy(source, buffer.Trace.DataPtr, points);
  buffer.Trace.DataCount = points;
  DataFile::ApplyFilterToTrace(&buffer.Trace);
}

bool Loaded(int32_t t) {
  const int32_t b = Target(t);
  if (NoData(b)) return false;
  TraceBufferRecord& buffer = Current[b];
  int32_t bytes = 0;
  if (!Display::AllocateTempBuffer(t, bytes)) return false;
  StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[t];
  if (entry.Samples != nullptr) {
    entry.Trace = &buffer.Trace;
    entry.FirstPoint = 0;
  }
  buffer.Trace.DataPtr = entry.Samples;
  buffer.Trace.DataCapacity = bytes;
  buffer.Trace.TraceCount = t;
  FilterTraceBuffer(b);
  return true;
}

float* Data(int32_t b, int32_t offset, double& time) {
  time = 0.0;
  if (NoData(b)) return nullptr;
  const TraceBufferRecord& buffer = Current[b];
  const double dx = buffer.Trace.XInterval;
  if (!(dx > 0.0) || buffer.Trace.DataPtr == nullptr) return nullptr;
  const int64_t i = static_cast<int64_t>(LongMath::ToInt32Sat(std::round(MyDisplay(b).XLeft / dx))) + offset;
  time = static_cast<double>(i) * dx;
  const int32_t held = std::min(buffer.Points, buffer.Trace.DataCapacity / 4);
  if (i < 0 || i >= held) return nullptr;
  return buffer.Trace.DataPtr + i;
}

double Value(int32_t b, int32_t offset, double& time) {
  const float* p = Data(b, offset, time);
  return p == nullptr ? LongMath::NaN : static_cast<double>(*p);
}

// ---- contents ----

void Set(int32_t n, TraceRecord* trace, float* data) {
  if (Invalid(n)) return;
  ReleaseOwned(n);
  TraceBufferRecord& buffer = Current[n];
  buffer.Samples = &BufferInstance[n];
  if (trace == nullptr || data == nullptr) {
    buffer.Points = 0;
    buffer.Trace = TraceRecord{};
    return;
  }
  buffer.Trace = *trace;
  buffer.Trace.TraceCount = Index(n);
  buffer.Points = trace->DataPoints;
  buffer.Capacity = std::max(trace->DataPoints, 0) * 4;
  BufferInstance[n] = data;
}

float* OwnBlock(int32_t n) {
  if (Invalid(n)) return nullptr;
  const int32_t bytes = BlockBytes();
  if (ownedBytes[n] < bytes) {
    ReleaseOwned(n);
    Buffer::Allocate(StimBase::State.ScratchHeap, bytes, BufferInstance[n]);
    if (BufferInstance[n] == nullptr) return nullptr;
    ownedBytes[n] = bytes;
  }
  Current[n].Samples = &BufferInstance[n];
  Current[n].Capacity = ownedBytes[n];
  return BufferInstance[n];
}

// ---- trace menus ----

uint8_t TraceSelectionToTraceCount(uint8_t entry) {
  const int32_t shown = Setup::Settings.ShownTraces;
  int32_t t = entry + 1;
  if (t > shown) t = 32 - shown + entry;
  return static_cast<uint8_t>(std::clamp(t, 0, 255));
}

uint8_t TraceCountToTraceSelection(int32_t t) {
  const int32_t shown = Setup::Settings.ShownTraces;
  int32_t entry = 0;
  if (t >= 1 && t <= shown) {
    entry = t - 1;
  } else if (t > 32) {
    entry = t - 32 + shown;
  }
  return static_cast<uint8_t>(std::clamp(entry, 0, 255));
}

// ---- running average ----

bool InitAverage(int32_t count, bool continuous) {
  Average.Active = false;
  Average.Target = 0;
  Average.Traces = 0;
  Average.MaxPoints = 0;
  if (!AverageInitialized) {
    for (int32_t i = 0; i < Count; ++i) {
      AverageEntry& entry = Average.Entries[i];
      entry.Capacity = BlockBytes();
      entry.Points = 0;
      entry.MaxEntryPoints = 0;
      entry.Zero = 0.0;
      entry.Block = &averageBlock[i];
    }
    AverageInitialized = true;
  }
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (continuous || !d.RegularSeries || count <= 1) return true;

  Average.Traces = d.Sweep == nullptr ? 0 : Tree::Entries(d.Sweep);
  if (Average.Traces < 1 || Average.Traces > Count) {
    Strings::Assign(gMessage, "Running Average cannot handle more than ");
    Decode::Integer(Count, gMessage, 0);
    Strings::Concat(gMessage, " traces and leaks!");
    Alert::OK(gMessage);
    return false;
  }
  Average.MaxPoints = StimDecode::MaxSweepPoints(d.SourceStim);
  Average.Target = count;
  Average.Done = 0;
  const int32_t bytes = BlockBytes();
  for (int32_t i = 0; i < Average.Traces; ++i) {
    AverageEntry& entry = Average.Entries[i];
    if (averageBytes[i] < bytes) {
      if (averageBlock[i] != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, averageBytes[i], averageBlock[i]);
      averageBytes[i] = 0;
      Buffer::Allocate(StimBase::State.ScratchHeap, bytes, averageBlock[i]);
      if (averageBlock[i] == nullptr) {
        TermIO::WriteAlertLine("## Average buffer could not be allocated! ##");
        return false;
      }
      averageBytes[i] = bytes;
    }
    entry.Capacity = bytes;
    entry.Points = 0;
    entry.MaxEntryPoints = 0;
    entry.Zero = 0.0;
    VectorReal::Set(averageBlock[i], bytes / 4, 0.0);
  }
  Average.Active = true;
  return true;
}

bool StoreAveraged(TraceRecord* trace) {
  if (!Average.Active) return false;
  if (StimRun::AqDescr.StoreSeries) {
    AverageNow(trace);
    return Average.Done > 1;
  }
  return Average.Done > 0;
}

bool StillAveraging() {
  if (!Average.Active) return false;
  AverageInRAM();
  return Average.Done < Average.Target;
}

int32_t AverageCount() { return Average.Done; }

void FinishedAverage() {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (!Average.Active || StimBase::State.ProgramStatus != StimBase::StatusBreak || d.SweepNumber <= 1) return;
  bool complete = true;
  bool leaksBefore = false;
  bool anyLeak = false;
  if (d.Stim != nullptr && d.Stim->NumberLeaks > 0) {
    leaksBefore = d.DovurKind == StimRun::LeakBeforeMain;
    anyLeak = d.DovurKind == StimRun::LeakBeforeMain || d.DovurKind == StimRun::LeakAfterMain;
  }
  for (int32_t i = 1; i <= Average.Traces; ++i) {
    TraceRecord* trace = SweepTrace(i);
    if (trace == nullptr) break;
    if (trace->AverageCount < 2) {
      complete = false;
    } else if ((trace->DataKind & 2) != 0) {
      TraceRecord* main = nullptr;
      if (leaksBefore && complete && Display::GetLeakToMainTrace(trace, main) && main != nullptr) {
        complete = main->AverageCount > 1;
      }
      if (anyLeak) complete = complete && d.LeakIndex > 1;
    }
  }
  d.SweepComplete = complete;
  if (complete) {
    for (int32_t i = 1; i <= Average.Traces; ++i) {
      TraceRecord* trace = SweepTrace(i);
      if (trace == nullptr) break;
      trace->DataPoints = Average.Entries[i - 1].MaxEntryPoints;
      trace->DataCount = Average.Entries[i - 1].MaxEntryPoints;
    }
  }
  Average.Active = false;
}

// ---- lifecycle ----

void InitModule() {
  ModuleInit();
  gBlockDrawing = false;
  BuffersInitialized = false;
  AverageInitialized = false;
  g_Target = -1;
  for (int32_t b = 0; b < Count; ++b) {
    BufferInstance[b] = nullptr;
    ownedBytes[b] = 0;
    Current[b] = TraceBufferRecord{};
    Current[b].Samples = &BufferInstance[b];
  }
  Average = AverageRecord{};
}

void Shutdown() {
  for (int32_t b = 0; b < Count; ++b) {
    ReleaseOwned(b);
    if (averageBlock[b] != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, averageBytes[b], averageBlock[b]);
    averageBytes[b] = 0;
    Current[b].Points = 0;
  }
  AverageInitialized = false;
  Average = AverageRecord{};
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  StimBase::ModuleInit();
  StimDecode::ModuleInit();
  Tree::ModuleInit();
  VectorReal::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  Display::ModuleInit();
  Setup::ModuleInit();
  for (int32_t b = 0; b < Count; ++b) Current[b].Samples = &BufferInstance[b];
}

}  // namespace TraceBuffer
