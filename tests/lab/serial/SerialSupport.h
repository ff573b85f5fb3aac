// Test helpers for the serial device: the pseudo-terminal of sim/serial
// plugged in as the host's only serial port ("SimSerial0", port 1), and the
// serial state reset.
#pragma once

#include <string>

#include "config/Setup.h"
#include "lab/serial/SerialDialog.h"
#include "lab/serial/SerialPort.h"
#include "platform/HostSerial.h"
#include "sim/serial/SimSerial.h"

namespace serialtest {

// Plugs the simulated port in and scans the ports; FALSE when the system
// has no pseudo-terminals.
inline bool Plug() {
  if (!SimSerial::Open()) return false;
  SimSerial::Install();
  SerialDialog::InitSerialPort();
  return SerialPort::GetPortCount() == 1;
}

// No serial port at all, whatever the host has.
inline int32_t NoPorts(HostSerial::Port* /*ports*/, int32_t /*capacity*/) { return 0; }

// Closes every port and the configuration window, unplugs the simulated
// port (leaving the program without serial ports) and clears the serial
// state.
inline void Unplug() {
  SerialDialog::Shutdown();
  SimSerial::Close();
  HostSerial::Install(&NoPorts);
  SerialDialog::InitSerialPort();
  SerialDialog::InitModule();
  SerialDialog::DefaultState();
  Setup::Settings.SerialOn = 0;
  Setup::Settings.SerialWrite = false;
}

// The configured port 1 ("SimSerial0"), opened.
inline bool OpenFirstPort() {
  Setup::Settings.SerialOn = 1;
  return SerialDialog::SwitchPort() && SerialDialog::OpenPort();
}

}  // namespace serialtest
