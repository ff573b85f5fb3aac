// Qor9nAcq (stand-in): the amplifier services of sweep acquisition that the
// amplifier control module Qor9n does not provide yet (stimulus scaling of
// the stimulus DAC, the series' mode check, amplifier-state entry and
// automatic filter). Stand-in until they are built there; the answers are
// settable.
#pragma once

#include <cstdint>

namespace Qor9n {

// TRUE when the DAC drives an amplifier stimulus input; factor in DAC units
// per stimulus unit, offset in DAC units. The stand-in answers TRUE for the
// DAC set with SetStimDac (factor and offset as given), FALSE for the others.
bool AmplStimFactor(int32_t dac, double& factor, double& offset);
void SetStimDac(int32_t dac, double factor, double offset);  // dac < 0: none

// Series set-up's amplifier checks: the channels fit the amplifier mode
// (settable, TRUE), the amplifier-state entry of a new series (the stand-in
// counts them from 1) and the automatic filter (nothing).
extern bool ModeAccepted;
bool CheckMode(void* stimulation);
int32_t AddAmplSeries(void* stimulation, bool stored);
void SetFilterFactor(void* stimulation);

// The amplifier's part in each sweep: its state entry for the sweep (TRUE),
// the trace parameters from the amplifier state, the processing of freshly
// scaled samples, the clipping check, the output at the last segment's level,
// the automatic current range of slow acquisition (TRUE), the housekeeping
// after an acquisition and the per-amplifier solutions (TRUE). The stand-in
// changes nothing; it counts the housekeeping calls.
inline bool FillAmplState(void* /*stimulation*/, int32_t /*amplifierSeries*/, int32_t /*sweepNumber*/) { return true; }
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
