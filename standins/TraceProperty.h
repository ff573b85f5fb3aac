// TraceProperty (stand-in): the per-trace-count corrections of the Trace
// Properties dialog that loading stored traces applies. Stand-in until the
// dialog exists: tests set the table.
#pragma once

#include <cstdint>

namespace TraceProperty {

// Per trace count 0..36: the trace buffer (1..4) subtracted from the trace,
// 0 for none.
extern int32_t TBufferCorr[37];
// The entry of that trace count; 0 outside 0..36.
int32_t TBufferCorrIndex(int32_t traceCount);

void ModuleInit();

}  // namespace TraceProperty
