// Display (stand-in): see Display.h.
#include "standins/Display.h"

#include <new>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "records/StimBase.h"
#include "ui/windows/Graphics.h"


namespace Display {

namespace {

// Finds traces and their samples for the oscilloscope through a fixed table that SetTrace fills.
// TraceCountToTrace searches it by sweep and trace count, GetTraceData by the trace pointer alone,
// and both also serve the buffers of TraceBuffer. Separately, AllocateTempBuffer owns sample
// memory that the program state points into, and the drawing calls only record their arguments in
// LastLabels or the one shared surface.
constexpr int32_t Slots = 64;

struct Slot {
  const void* sweep;
  int32_t traceCount;
  TraceRecord* trace;
  float* data;
};
// A null trace marks a free slot. The trace and sample pointers are borrowed, so the caller must
// keep both alive until the entry is replaced or cleared.
Slot slots[Slots] = {};

Slot* Find(const void* sweep, int32_t traceCount) {
  for (Slot& s : slots) {
    if (s.trace != nullptr && s.sweep == sweep && s.traceCount == traceCount) return &s;
  }
  return nullptr;
}

}  // namespace

void SetTrace(const void* sweep, int32_t traceCount, TraceRecord* trace, float* data) {
  Slot* s = Find(sweep, traceCount);
  if (s == nullptr) {
    for (Slot& free : slots) {
      if (free.trace == nullptr) {
        s = &free;
        break;
      }
    }
  }
  // An existing key is overwritten in place, so a key has at most one slot. With all 64 slots
  // taken by other keys, s stays null and nothing is stored.
  if (s != nullptr) *s = Slot{sweep, traceCount, trace, trace != nullptr ? data : nullptr};
}

void ClearTraces() {
  for (Slot& s : slots) s = Slot{};
}

bool TraceCountToTrace(const void* sweep, int32_t traceCount, TraceRecord*& trace) {
  trace = nullptr;
  // Count 33 gives buffer 0, 34 gives buffer 1. This branch skips the table, so an entry
  // registered under such a count is not found here.
  if (traceCount > 32 && traceCount <= 32 + TraceBuffer::Count) {
    trace = TraceBuffer::Trace(traceCount - 33);
  } else if (const Slot* s = Find(sweep, traceCount)) {
    trace = s->trace;
  }
  return trace != nullptr;
}

float* GetTraceData(const void* /*series*/, const void* /*sweep*/, const TraceRecord* trace, bool /*load*/) {
  if (trace == nullptr) return nullptr;
  for (int32_t n = 0; n < TraceBuffer::Count; ++n) {
    if (TraceBuffer::Trace(n) == trace) return TraceBuffer::Data(n);
  }
  for (const Slot& s : slots) {
    if (s.trace == trace) return s.data;
  }
  return nullptr;
}

LeakToMainHook LeakToMainAnswer = nullptr;

bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main) {
  main = nullptr;
  // A hook that answers true but leaves main null counts as not found. Callers must go by the
  // result, since a hook answering false may still have set main.
  return LeakToMainAnswer != nullptr && LeakToMainAnswer(leak, main) && main != nullptr;
}

LeakTraceHook LeakTraceAnswer = nullptr;

bool GetLeakTrace(const void* sweep, const Vivero::TraceRecord* trace, Vivero::TraceRecord*& leak) {
  leak = nullptr;
  return LeakTraceAnswer != nullptr && LeakTraceAnswer(sweep, trace, leak) && leak != nullptr;
}

int32_t GetScaleIndex(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return -1;
  Vivero::TraceRecord* main = nullptr;
  // A leak trace whose main trace is not found falls back to its own trace count.
  if ((trace->DataKind & 2) != 0 && GetLeakToMainTrace(trace, main)) return main->TraceCount;
  return trace->TraceCount;
}

namespace {
std::vector<float> displayBuffers[StimBase::TraceDisplaySlots];
}  // namespace

bool AllocateTempBuffer(int32_t traceCount, int32_t& bytes) {
  bytes = 0;
  if (traceCount < 0 || traceCount >= StimBase::TraceDisplaySlots || StimBase::State.MaxSamplePoints <= 0) {
    return false;
  }
  std::vector<float>& buffer = displayBuffers[traceCount];
  try {
    // Growing the vector can move its memory, so Samples is set again after each resize, and
    // pointers taken before the call may no longer hold.
    buffer.resize(static_cast<size_t>(StimBase::State.MaxSamplePoints));
  } catch (const std::bad_alloc&) {
    return false;
  }
  StimBase::State.TraceDisplay[traceCount].Samples = buffer.data();
  // Four bytes for each float: 1000 sample points give 4000 bytes.
  bytes = StimBase::State.MaxSamplePoints * 4;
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

bool AllocateTempBuffer(int32_t index, float*& buffer, int32_t& bytes) {
  buffer = nullptr;
  if (!AllocateTempBuffer(index, bytes)) return false;
  buffer = StimBase::State.TraceDisplay[index].Samples;
  return true;
}

void ModuleInit() {}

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
  // The samples are copied, so the caller may reuse its array; a count of 0 leaves an empty line.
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
