// SerialDialog: the user's serial device. One configured port (SerialPort)
// with its line settings and a start-up text, opened at program start,
// written to by protocol events and the I/O Control window, and read on
// every pass of the main event filter; complete lines received are echoed
// in the Notebook ("To Notebook", Setup::Settings.SerialWrite) and the
// input since the last complete line stays in LastInput for the protocol
// events that test it.
//
// Serial texts are kept in an escape notation: carriage return as \r, line
// feed as \l (\R and \L read too), a backslash doubled, other bytes below
// 32 as a backslash and three octal digits (\033); a backslash and a digit
// read the next three characters as an octal number ("?" when they are not
// octal digits). A zero byte ends a text.
//
// The settings live in SerialParams and go to the settings file's main
// section under "SerialVersion", "SerialPortName", "SerialStartupString"
// and "SerialPortSettings"; the configuration's "SerialOn" is the port
// chosen in the Configuration window (0: serial I/O off).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "lab/serial/SerialPort.h"
#include "ui/dialogs/DialogTypes.h"

namespace SerialDialog {

struct SerialRecord {
  char Version[8];
  char PortName[32];
  char StartupString[1025];
  uint8_t PortSettings[6];  // baud, stop bits, parity, data bits, XON/XOFF, RTS/CTS
  uint8_t Port;             // 1..8, 0 none
};
extern SerialRecord SerialParams;
// The settings when the configuration was opened (Undo, Cancel).
extern SerialRecord OldSettings;
// The input since the last complete line, escaped; of a longer input
// without a line end the newest 1024 characters.
extern char LastInput[1025];

// ---- escape notation ----

// The escaped form of a raw text (up to its first zero), cut where the next
// escape would not fit; the number of characters written.
int32_t MakeEscapedString(Strings::CStr raw, Strings::Str escaped);
// The raw bytes of an escaped text, closed by a zero; the number of bytes
// produced.
int32_t RemoveEscapedChars(Strings::CStr escaped, Strings::Str raw);
// Normalises the escapes of a text in place.
void CheckEscapedChars(Strings::Str text);

// ---- ports ----

int32_t GetPortCount();  // 0..8
void GetPortName(int32_t port, Strings::Str name);
bool PortReserved(int32_t port);
void ReservePort(int32_t port);
void ReleasePort(int32_t port);
bool PortIsOpen();
// Opens the configured port and sends the start-up string; TRUE when open.
[[nodiscard]] bool OpenPort();
// After the Configuration window's "Serial I/O" choice changed.
bool SwitchPort();
// Resets settings of another version, then finds the port by its name.
void CheckDeviceName();
// The Configuration window's "Configure Serial Port": keeps the settings
// for Undo and Cancel, finds the port and brings the "Serial Port
// Configuration" window to the front (made on first use). Done takes the
// window's port as "SerialOn" and rebuilds the I/O Control window's serial
// items; Cancel and closing the window restore the kept settings.
void Configure();
bool InitDialog();
extern DialogTypes::DialogRecord Dialog;

// ---- traffic ----

// Sends a text given in escape notation; "Serial Port not open." when the
// port is closed.
void SendString(Strings::CStr text);
// Reads what the port received and echoes complete lines.
void PeriodicTask();

// ---- settings and life cycle ----

bool ProcessSettings();
void DefaultState();
void InitModule();
// Scans the host's serial ports (start-up, first pass).
void InitSerialPort();
void Shutdown();
// Hands the procedures the I/O Control window calls to its table
// SerialCalls; ModuleInit does it too.
void InstallSerialCalls();
void ModuleInit();

}  // namespace SerialDialog
