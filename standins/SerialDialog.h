// SerialDialog (stand-in): the serial port's settings as the settings file
// stores them inside its main section. Stand-in until solutions and lab
// devices exist; the keys follow that subsystem's rules.
#pragma once

#include <cstdint>

namespace SerialDialog {

struct SerialSettings {
  char SerialVersion[8];
  char SerialPortName[32];
  char SerialStartupString[256];
  uint8_t SerialPortSettings[6];
};
extern SerialSettings Settings;

// "SerialVersion", "SerialPortName", "SerialStartupString",
// "SerialPortSettings", in the direction of the pass in progress.
bool ProcessSettings();
// Resets the serial settings.
void DefaultState();

void ModuleInit();

}  // namespace SerialDialog
