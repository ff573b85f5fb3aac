// Qor9n (stand-in): see Qor9n.h.
#include "standins/Qor9n.h"

namespace Qor9n {

namespace {
uint16_t stimDacs = 0;
}  // namespace

bool IsStimDac(int32_t channel) { return channel >= 0 && channel < 16 && (stimDacs & (1u << channel)) != 0; }
void SetStimDacs(uint16_t channels) { stimDacs = channels; }

}  // namespace Qor9n
