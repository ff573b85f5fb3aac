// Display (stand-in): see Display.h.
#include "standins/Display.h"

#include <vector>

#include "records/StimBase.h"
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

LeakTraceHook LeakTraceAnswer = nullptr;

bool GetLeakTrace(const void* sweep, const Vivero::TraceRecord* trace, Vivero::TraceRecord*& leak) {
  leak = nullptr;
  return LeakTraceAnswer != nullptr && LeakTraceAnswer(sweep, trace, leak) && leak != nullptr;
}

int32_t GetScaleIndex(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return -1;
  Vivero::TraceRecord* main = nullptr;
  if ((trace->DataKind & 2) != 0 && GetLeakToMainTrace(trace, main)) return main->TraceCount;
  return trace->TraceCount;
}

bool AllocateTempBuffer(int32_t index, float*& buffer, int32_t& bytes) {
  static std::vector<float> buffers[37];
  buffer = nullptr;
  bytes = 0;
  if (index < 0 || index > 36 || StimBase::State.MaxSamplePoints <= 0) return false;
  std::vector<float>& b = buffers[index];
  if (b.size() < static_cast<size_t>(StimBase::State.MaxSamplePoints)) b.assign(StimBase::State.MaxSamplePoints, 0.0f);
  buffer = b.data();
  bytes = static_cast<int32_t>(b.size() * sizeof(float));
  return true;
}

void ModuleInit() {}

}  // namespace Display
