// Qor9nAcq (stand-in): the amplifier's part in each sweep that the amplifier
// control module Qor9n does not provide yet: the trace parameters from the
// amplifier state, the processing of freshly scaled samples, the clipping
// check, the output at the last segment's level, the automatic current range
// of slow acquisition (TRUE), the housekeeping after an acquisition and the
// per-amplifier solutions (TRUE). Stand-in until they are built there: it
// changes nothing and counts the housekeeping calls.
#pragma once

#include <cstdint>

namespace Qor9n {

inline void FillTraceParams(void* /*stimulation*/, void* /*trace*/, void* /*channel*/, int32_t /*adc*/) {}
inline void ProcessData(void* /*channel*/, void* /*trace*/, float* /*samples*/, int32_t /*count*/, int32_t /*a*/,
                        int32_t /*b*/, bool& /*first*/, bool& /*flag*/) {}
inline void FixupClipping(void* /*sweep*/) {}
inline void SetLastSegAmpl(void* /*channel*/, double /*amplitude*/, int32_t /*dac*/) {}
inline bool AutoCurrentRange(void* /*descriptor*/) { return true; }
inline int32_t AfterAcquisitionUpdates = 0;
inline void UpdateAfterAq() { ++AfterAcquisitionUpdates; }
inline bool AddSolutions() { return true; }

}  // namespace Qor9n
