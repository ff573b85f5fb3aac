// Qor9n (stand-in): see Qor9n.h.
#include "standins/Qor9n.h"

namespace Qor9n {

namespace {
int32_t stimDac = -1;
double stimFactor = 1.0;
double stimOffset = 0.0;
}  // namespace

double CCMultiplier = 1.0;

bool AmplStimFactor(int32_t dac, double& factor, double& offset) {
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

double GetCCMultiplier(int32_t /*dac*/) { return CCMultiplier; }

bool ModeAccepted = true;
namespace {
int32_t amplSeries = 0;
}  // namespace
bool CheckMode(void* /*stimulation*/) { return ModeAccepted; }
int32_t AddAmplSeries(void* /*stimulation*/, bool /*stored*/) { return ++amplSeries; }
void SetFilterFactor(void* /*stimulation*/) {}

void ModuleInit() {}

}  // namespace Qor9n
