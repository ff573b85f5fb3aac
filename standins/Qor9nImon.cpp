// Qor9nImon (stand-in): see Qor9nImon.h.
#include "standins/Qor9nImon.h"

#include "records/Stim.h"

namespace Qor9n {

int32_t ImonAdc = 0;

bool IsImonAdc(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->AdcKind == 1 && ImonAdc >= 0 && channel->AdcChannel == ImonAdc;
}

}  // namespace Qor9n
