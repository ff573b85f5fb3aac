// TraceBuffer (stand-in): see TraceBuffer.h.
#include "standins/TraceBuffer.h"

namespace TraceBuffer {

namespace {
// Holds borrowed pointers to traces and their samples in parallel arrays; nothing is copied or
// freed here.
TraceRecord* traces[Count] = {};
float* data[Count] = {};
}  // namespace

TraceRecord* Trace(int32_t n) { return n >= 0 && n < Count ? traces[n] : nullptr; }

float* Data(int32_t n) { return n >= 0 && n < Count && traces[n] != nullptr ? data[n] : nullptr; }

void Set(int32_t n, TraceRecord* trace, float* samples) {
  if (n < 0 || n >= Count) return;
  traces[n] = trace;
  // Dropping the samples with the trace keeps both arrays empty together.
  data[n] = trace != nullptr ? samples : nullptr;
}

void ModuleInit() {}

}  // namespace TraceBuffer
