// SerialDialog (stand-in): the serial port's settings as the settings file
// stores them inside its main section, and the serial-port services the I/O
// Control window calls: the port's name, whether it is open, sending a text
// and opening the port's configuration dialog. Stand-in until solutions and
// lab devices exist; the keys follow that subsystem's rules, answers are
// settable and what was asked of it is recorded for tests.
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

// Settable answers.
extern bool PortOpen;
// What was asked.
extern std::vector<std::string> Sent;  // every text sent, in order
extern int32_t ConfigureCalls, EscapeChecks;

// Normalises the escape sequences of a serial text in place (the stand-in
// leaves it as it is and counts the call).
void CheckEscapedChars(Strings::Str text);
// Opens the Serial Port Configuration dialog (counted).
void Configure();
bool PortIsOpen();
// Sends the text to the open port (recorded in Sent).
void SendString(Strings::CStr text);
// The last complete line read from the port (settable; empty when none).
extern char LastInput[1025];

// Clears the recorded calls, closes the port and forgets the ports offered.
void Reset();
void ModuleInit();

}  // namespace SerialDialog

namespace SerialDialog {

// The periodic task of the main event filter; nothing to do in the stand-in.
void PeriodicTask();

}  // namespace SerialDialog

namespace SerialDialog {

// Opens the serial port chosen in the configuration (answer
// `SwitchPortAnswer`, TRUE; counted).
extern bool SwitchPortAnswer;
extern int32_t SwitchPortCalls;
bool SwitchPort();

}  // namespace SerialDialog
