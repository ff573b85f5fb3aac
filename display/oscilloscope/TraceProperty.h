// TraceProperty: the per-trace-count display properties (the settings'
// DrawKind and TBufScale): which trace buffer loading subtracts from a trace
// count, and the trace buffers that share a trace's Y scaling.
//
// DrawKind bits: 0 show, 2 vectors, 3 centre on load, 4..9 marker (point,
// plus, star, diamond, cross, square), 10 reference-series correction,
// 11..13 the trace buffer (1..4) subtracted on loading.
#pragma once

#include <cstdint>

namespace TraceProperty {

// Bits 11..13 of DrawKind[traceCount]: the trace buffer subtracted when the
// trace count is loaded (0 none); 0 outside 0..36.
int32_t TBufferCorrIndex(int32_t traceCount);
// Every trace buffer whose TBufScale names a trace count takes that count's
// six scaling values (fixed range, display gain and offset, automatic gain
// and offset).
void SyncTBufScale();

void ModuleInit();

}  // namespace TraceProperty
