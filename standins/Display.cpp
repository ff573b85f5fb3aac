// Display (stand-in): see Display.h.
#include "standins/Display.h"

#include "ui/windows/Graphics.h"

#include "standins/TraceBuffer.h"

namespace Display {

namespace {

constexpr int32_t Slots = 64;

struct Slot {
  const void* sweep;
  int32_t traceCount;
  TraceRecord* trace;
  float* data;
};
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
  if (s != nullptr) *s = Slot{sweep, traceCount, trace, trace != nullptr ? data : nullptr};
}

void ClearTraces() {
  for (Slot& s : slots) s = Slot{};
}

bool TraceCountToTrace(const void* sweep, int32_t traceCount, TraceRecord*& trace) {
  trace = nullptr;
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
  return LeakToMainAnswer != nullptr && LeakToMainAnswer(leak, main) && main != nullptr;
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

void ModuleInit() {}

}  // namespace Display
