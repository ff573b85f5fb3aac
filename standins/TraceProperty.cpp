// TraceProperty (stand-in): see TraceProperty.h.
#include "standins/TraceProperty.h"

namespace TraceProperty {

int32_t TBufferCorr[37] = {};

int32_t TBufferCorrIndex(int32_t traceCount) {
  if (traceCount < 0 || traceCount > 36) return 0;
  return TBufferCorr[traceCount];
}

void ModuleInit() {}

}  // namespace TraceProperty
