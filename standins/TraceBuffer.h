// TraceBuffer (stand-in): the four trace buffers of sweep acquisition, each a
// trace record with its samples. Stand-in until sweep acquisition exists:
// tests fill the buffers with `Set`.
#pragma once

#include <cstdint>

#include "records/Vivero.h"

namespace TraceBuffer {

inline constexpr int32_t Count = 4;

// The trace held by buffer n (0..3), nil when the buffer is empty.
TraceRecord* Trace(int32_t n);
float* Data(int32_t n);  // its samples (DataPoints of the record)
// Fills buffer n; a nil trace empties it.
void Set(int32_t n, TraceRecord* trace, float* data);

void ModuleInit();

}  // namespace TraceBuffer
