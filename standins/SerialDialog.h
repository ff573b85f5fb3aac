// SerialDialog (stand-in): the serial-port services of the lab devices that
// the I/O Control window calls: the port's name, whether it is open, sending
// a text and opening the port's configuration dialog. Stand-in until the
// solutions and lab devices subsystem exists; its answers are settable and
// what was asked of it is recorded for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

namespace SerialDialog {

// Settable answers.
extern std::vector<std::string> PortNames;  // the device name of port n at index n - 1
extern bool PortOpen;
// What was asked.
extern std::vector<std::string> Sent;  // every text sent, in order
extern int32_t ConfigureCalls, EscapeChecks;

// Normalises the escape sequences of a serial text in place (the stand-in
// leaves it as it is and counts the call).
void CheckEscapedChars(Strings::Str text);
// Opens the Serial Port Configuration dialog (counted).
void Configure();
// The device name of a serial port ("" for an unknown port).
void GetPortName(int32_t port, Strings::Str text);
bool PortIsOpen();
// Sends the text to the open port (recorded in Sent).
void SendString(Strings::CStr text);

void Reset();
void ModuleInit();

}  // namespace SerialDialog
