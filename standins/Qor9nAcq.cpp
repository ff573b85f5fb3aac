// Qor9nAcq (stand-in): see Qor9nAcq.h.
#include "standins/Qor9nAcq.h"

namespace Qor9n {

namespace {
// Keeps one stimulus DA with its factor and offset, set by SetStimDac and read by AmplStimFactor.
// The remaining calls give fixed, settable or counted answers.
int32_t stimDac = -1;
double stimFactor = 1.0;
double stimOffset = 0.0;
}  // namespace


bool AmplStimFactor(int32_t dac, double& factor, double& offset) {
  // On FALSE factor and offset keep the caller's values.
  if (stimDac < 0 || dac != stimDac) return false;
  factor = stimFactor;
  offset = stimOffset;
  return true;
}

void SetStimDac(int32_t dac, double factor, double offset) {
  stimDac = dac;
  stimFactor = factor;
  stimOffset = offset;
}


bool ModeAccepted = true;
namespace {
int32_t amplSeries = 0;
}  // namespace
bool CheckMode(void* /*stimulation*/) { return ModeAccepted; }
// Counts before returning, so the first series gets number 1.
int32_t AddAmplSeries(void* /*stimulation*/, bool /*stored*/) { return ++amplSeries; }
void SetFilterFactor(void* /*stimulation*/) {}


}  // namespace Qor9n
