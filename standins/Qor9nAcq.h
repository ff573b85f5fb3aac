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

}  // namespace Qor9n
