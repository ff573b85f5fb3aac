// Qor8 (stand-in): see Qor8.h.
#include "standins/Qor8.h"

namespace Qor8 {

bool LowGainRangeAnswer = false;
bool IsLowGainRange() { return LowGainRangeAnswer; }

}  // namespace Qor8
