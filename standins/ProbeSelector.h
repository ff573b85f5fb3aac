// ProbeSelector (stand-in): the probe-selector services the stimulus
// generator calls. Stand-in until solutions and lab devices exist: no
// stimulation is a probe-selector template, so every answer is the plain
// one of a sequence without probes. Header-only because it calls the
// stimulus query layer of the records library.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "records/StimDecode.h"

namespace ProbeSelector {

// The segment's voltage for the sweep relative to `holding`; the channel's
// hold-last-level option counts only with gapFree.
inline double SegmentAmplitude(int32_t sweep, StimulationRecord* stimulation, ChannelRecord* channel,
                               StimSegmentRecord* segment, double holding, bool gapFree) {
  return StimDecode::SegmentTemplateVoltage(sweep, stimulation, channel, segment, holding, gapFree);
}
// The present holding of the channel's DA output: the channel's own holding
// in this stand-in.
inline double PresentHolding(StimulationRecord* /*stimulation*/, ChannelRecord* channel) {
  return channel == nullptr ? 0.0 : channel->Holding;
}
// FALSE: the channel is not part of a template sequence.
inline bool SetDASourceHolding(StimulationRecord* /*stimulation*/, ChannelRecord* /*channel*/) { return false; }
// TRUE: a plain sequence has valid holdings.
inline bool ValidHolding(StimulationRecord* /*stimulation*/) { return true; }

inline void ModuleInit() { StimDecode::ModuleInit(); }

}  // namespace ProbeSelector
