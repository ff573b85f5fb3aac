// Thales_Method (stand-in): the link to the external electrochemistry
// workstation, as protocol events use it. Stand-in until electrochemistry
// exists: the link switch is settable and every connect, disconnect and
// command sent is recorded.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

namespace Thales_Method {

// The workstation link is switched on in the settings.
extern bool LinkOn;
bool IsUsingThales();
void ThalesConnect();
void ThalesDisconnect();
// Sends one command (here: recorded only).
void ThalesSend(Strings::CStr command);

struct Calls {
  int32_t connects = 0;
  int32_t disconnects = 0;
  std::vector<std::string> sent;
};
Calls& Recorded();

// The periodic task of the main event filter (nothing to do: no link).
void PeriodicTask();
void ModuleInit();

}  // namespace Thales_Method
