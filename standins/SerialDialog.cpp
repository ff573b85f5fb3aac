// SerialDialog (stand-in): see SerialDialog.h.
#include "standins/SerialDialog.h"

#include <algorithm>

#include "config/SetupFile.h"

namespace SerialDialog {

SerialSettings Settings{};

namespace {

using S = SerialSettings;
// Each entry ties a key to a member of SerialSettings, not to a variable, so the table works only
// with the record's address, which ProcessSettings passes along. The port settings are six raw
// bytes and go as Bytes; the other members are character arrays and go as Text.
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(S, "SerialVersion", SerialVersion, Text),
    SETUP_KEY(S, "SerialPortName", SerialPortName, Text),
    SETUP_KEY(S, "SerialStartupString", SerialStartupString, Text),
    SETUP_KEY(S, "SerialPortSettings", SerialPortSettings, Bytes),
};

}  // namespace

bool ProcessSettings() {
  return SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, &Settings);
}

std::vector<Port> Ports;

// Entries past the eighth stay in Ports but out of reach: with ten entries the count is 8, and
// ports 9 and 10 fail the range tests below.
int32_t GetPortCount() { return static_cast<int32_t>(std::min<size_t>(Ports.size(), 8)); }

void GetPortName(int32_t port, Strings::Str text) {
  // Clearing first leaves an empty text for a port out of range. Ports count from 1, so port 1
  // reads Ports[0].
  Strings::Clear(text);
  if (port >= 1 && port <= GetPortCount()) Strings::AssignStd(text, Ports[static_cast<size_t>(port - 1)].name);
}

bool PortReserved(int32_t port) {
  return port >= 1 && port <= GetPortCount() && Ports[static_cast<size_t>(port - 1)].reserved;
}

void DefaultState() { Settings = SerialSettings{}; }

bool PortOpen = false;
std::vector<std::string> Sent;
int32_t ConfigureCalls = 0, EscapeChecks = 0;

void CheckEscapedChars(Strings::Str) { ++EscapeChecks; }

void Configure() { ++ConfigureCalls; }

bool PortIsOpen() { return PortOpen; }

void SendString(Strings::CStr text) { Sent.push_back(Strings::ToStd(text)); }
char LastInput[1025] = {};

void Reset() {
  Ports.clear();
  PortOpen = false;
  Sent.clear();
  ConfigureCalls = EscapeChecks = 0;
  SwitchPortAnswer = true;
  SwitchPortCalls = 0;
}

void ModuleInit() {}

}  // namespace SerialDialog

namespace SerialDialog {

void PeriodicTask() {}

}  // namespace SerialDialog

namespace SerialDialog {

bool SwitchPortAnswer = true;
int32_t SwitchPortCalls = 0;
bool SwitchPort() {
  ++SwitchPortCalls;
  return SwitchPortAnswer;
}

}  // namespace SerialDialog
