// SerialDialog (stand-in): see SerialDialog.h.
#include "standins/SerialDialog.h"

#include "config/SetupFile.h"

namespace SerialDialog {

SerialSettings Settings{};

namespace {

using S = SerialSettings;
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

void DefaultState() { Settings = SerialSettings{}; }

void ModuleInit() {}

}  // namespace SerialDialog
