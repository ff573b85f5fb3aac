// TraceProperty: see TraceProperty.h.
#include "display/oscilloscope/TraceProperty.h"

#include "config/Setup.h"

namespace TraceProperty {

int32_t TBufferCorrIndex(int32_t traceCount) {
  if (traceCount < 0 || traceCount > 36) return 0;
  return (Setup::Settings.DrawKind[traceCount] >> 11) & 7;
}

void SyncTBufScale() {
  Setup::SettingsRecord& s = Setup::Settings;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t k = s.TBufScale[i];
    if (k <= 0 || k > 32) continue;
    const int32_t b = 33 + i;
    s.FixedYmin[b] = s.FixedYmin[k];
    s.FixedYmax[b] = s.FixedYmax[k];
    s.DispGain[b] = s.DispGain[k];
    s.DispOffset[b] = s.DispOffset[k];
    s.AutoGain[b] = s.AutoGain[k];
    s.AutoOffset[b] = s.AutoOffset[k];
  }
}

void ModuleInit() {}

}  // namespace TraceProperty
