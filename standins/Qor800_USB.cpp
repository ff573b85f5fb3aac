// Qor800_USB (stand-in): see Qor800_USB.h.
#include "standins/Qor800_USB.h"

#include "standins/StandinCalls.h"

namespace Qor800_USB {

bool Echo = false;

void SetDebug(bool on) {
  StandinCalls::Record("Qor800_USB::SetDebug");
  Echo = on;
}

}  // namespace Qor800_USB
