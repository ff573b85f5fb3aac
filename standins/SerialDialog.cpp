// SerialDialog (stand-in): see SerialDialog.h.
#include "standins/SerialDialog.h"

namespace SerialDialog {

std::vector<std::string> PortNames;
bool PortOpen = false;
std::vector<std::string> Sent;
int32_t ConfigureCalls = 0, EscapeChecks = 0;

void CheckEscapedChars(Strings::Str) { ++EscapeChecks; }

void Configure() { ++ConfigureCalls; }

void GetPortName(int32_t port, Strings::Str text) {
  Strings::Clear(text);
  if (port >= 1 && static_cast<size_t>(port) <= PortNames.size()) {
    Strings::AssignStd(text, PortNames[static_cast<size_t>(port) - 1]);
  }
}

bool PortIsOpen() { return PortOpen; }

void SendString(Strings::CStr text) { Sent.push_back(Strings::ToStd(text)); }

void Reset() {
  PortNames.clear();
  PortOpen = false;
  Sent.clear();
  ConfigureCalls = EscapeChecks = 0;
}

void ModuleInit() {}

}  // namespace SerialDialog
