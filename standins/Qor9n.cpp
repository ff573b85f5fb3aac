// Qor9n (stand-in): see Qor9n.h.
#include "standins/Qor9n.h"

#include "records/Stim.h"

namespace Qor9n {

// Answers questions about the amplifier's channels and limits from settable variables. A negative
// channel number means that there is none.
int32_t StimDac = 0;
int32_t ImonAdc = 0;
double VoltageClampLimit = 1.0;
double CurrentClampLimit = 2000.0;

// The sign test keeps dac -1 from matching a StimDac of -1.
bool IsStimDac(int32_t dac) { return StimDac >= 0 && dac == StimDac; }

bool IsImonAdc(const Stim::ChannelRecord* channel) {
  // The null test must come first, since the later tests read the record.
  return channel != nullptr && channel->AdcKind == 1 && ImonAdc >= 0 && channel->AdcChannel == ImonAdc;
}

double MaxDacVolt(int32_t /*dac*/, bool currentClamp) { return currentClamp ? CurrentClampLimit : VoltageClampLimit; }

double CCMultiplier = 1.0;
double GetCCMultiplier(int32_t /*dac*/) { return CCMultiplier; }

void ModuleInit() {}

}  // namespace Qor9n
