// SerialPort: the serial ports the user's serial device may use, over the
// SIO_ layer (termios on the host's ports, as the HostSerial scan finds
// them). Ports are numbered 1..8; the line settings are the six bytes the
// serial dialog keeps: indices into its lists of baud rates, stop bits,
// parities and data bits, then XON/XOFF and RTS/CTS (0 off, 1 on).
//
// The lists are mapped to SIO_ by value: the baud list has no 38400, and
// 1.5 stop bits open as 2. Every failure leaves its text for
// GetErrorMessage. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace SerialPort {

inline constexpr int32_t MaxPorts = 8;
using Settings = uint8_t[6];
// The last index of each line setting's list (baud rates, stop bits,
// parities, data bits, XON/XOFF, RTS/CTS).
inline constexpr uint8_t SettingLimits[6] = {13, 2, 2, 3, 1, 1};

// TRUE when every byte is an index of its list.
[[nodiscard]] bool SettingsValid(const Settings& settings);

// min(ports found, 8).
int32_t GetPortCount();
// The device name of port n (empty when there is none).
void GetPortName(int32_t n, Strings::Str name);
// The port of a name (0 when none has it).
void CheckDeviceName(Strings::CStr name, int32_t& port);
// Opens port with the line settings; name must be the port's name. Settings
// outside their lists open nothing ("Illegal serial port settings").
bool Open(int32_t port, Strings::CStr name, const Settings& settings);
bool IsOpen(int32_t port);
bool Send(int32_t port, const void* bytes, int32_t count);
// Reads what is waiting, at most count bytes; count gives the number read.
// FALSE when the device fails.
bool Read(int32_t port, void* buffer, int32_t& count);
bool Flush(int32_t port);
void Close(int32_t port);
void CloseAllPorts();
// Scans the host's ports again (closing any open one).
void InitModule();
// 9600 baud, 1 stop bit, no parity, 8 data bits, XON/XOFF on, RTS/CTS off.
void GetDefaults(Settings& settings);
// The text of the last failure.
void GetErrorMessage(Strings::Str text);

void ModuleInit();

}  // namespace SerialPort
