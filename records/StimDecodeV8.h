// StimDecodeV8: the stimulus queries on version-8 stimulus records that the
// conversion from the older file set uses. Sweeps are numbered from 1; N is
// the stimulation's NumberSweeps; segments are addressed by their 1-based
// position in the stimulation. Like StimDecode it keeps no state.
#pragma once

#include <cstdint>

#include "records/StimV8.h"
#include "records/ViveroV8.h"

namespace StimDecodeV8 {

// The base value in sweep s under the stimulation's one increment mode.
double IncrementedValue(int32_t s, const StimV8::StimV8Stimulation* stimulation, double base, double increment,
                        double factor);
double SegmentDuration(int32_t s, const StimV8::StimV8Stimulation* stimulation,
                       const StimV8::StimV8Segment* segment);
double SegmentVoltage(const ViveroV8::ViveroV8Series* series, int32_t s,
                      const StimV8::StimV8Stimulation* stimulation, const StimV8::StimV8Segment* segment);
// first := the first sample of segment k, count := its samples (not-stored
// constant segments count 0).
void GetSegmentIndex(int32_t s, const StimV8::StimV8Stimulation* stimulation, int32_t k, int32_t& first,
                     int32_t& count);
// Samples from the sweep start to the recording start (trigger 1).
int32_t DataDelay(int32_t s, const StimV8::StimV8Stimulation* stimulation);
void SegmentPoints(int32_t s, const StimV8::StimV8Stimulation* stimulation, int32_t k, int32_t& first,
                   int32_t& count);
double SeriesHolding(const ViveroV8::ViveroV8Series* series);
double SweepHolding(const ViveroV8::ViveroV8Series* series, int32_t s,
                    const StimV8::StimV8Stimulation* stimulation);
// The number of distinct inputs of the triggers, plus one.
int32_t GetAdcChannels(const StimV8::StimV8Stimulation* stimulation);

void ModuleInit();

}  // namespace StimDecodeV8
