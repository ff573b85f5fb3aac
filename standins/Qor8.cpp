// Qor8 (stand-in): see Qor8.h.
#include "standins/Qor8.h"

namespace Qor8 {

bool LowGainRange = false;
bool IsLowGainRange() { return LowGainRange; }

}  // namespace Qor8
