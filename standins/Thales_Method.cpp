// Thales_Method (stand-in): see Thales_Method.h.
#include "standins/Thales_Method.h"

namespace Thales_Method {

// Answers the link query from a settable switch and logs calls whether or not LinkOn is set.
bool LinkOn = false;
bool IsUsingThales() { return LinkOn; }

Calls& Recorded() {
  // Built on first use, so no initialisation order matters.
  static Calls calls;
  return calls;
}

void ThalesConnect() { ++Recorded().connects; }
void ThalesDisconnect() { ++Recorded().disconnects; }
void ThalesSend(Strings::CStr command) { Recorded().sent.push_back(Strings::ToStd(command)); }
void PeriodicTask() {}
void ModuleInit() {}

}  // namespace Thales_Method
