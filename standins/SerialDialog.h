// SerialDialog (stand-in): the serial port's settings as the settings file
// stores them inside its main section. Stand-in until solutions and lab
// devices exist; the keys follow that subsystem's rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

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
// The serial ports offered (settable for tests): their device names (empty:
// none known) and whether another part of the program reserved them.
struct Port {
  std::string name;
  bool reserved = false;
};
extern std::vector<Port> Ports;
int32_t GetPortCount();  // 0..8
// The device name of port 1..count (empty when it has none).
void GetPortName(int32_t port, Strings::Str text);
bool PortReserved(int32_t port);
// Resets the serial settings.
void DefaultState();

void ModuleInit();

}  // namespace SerialDialog
