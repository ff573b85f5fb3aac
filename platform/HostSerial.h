// HostSerial: the host's serial ports (RS-232 and USB serial adapters).
//
// `Scan` fills `ports` with the ports the system knows, each with its base
// name and the paths of its call-out and dial-in devices, and returns how
// many (at most `capacity`). On Linux these are the tty devices backed by
// hardware (/sys/class/tty/<name>/device), with /dev/<name> for both paths.
// The scan goes through an installed procedure so a simulated rig can
// present pseudo-terminals instead. Opening and configuring a port is done
// by the caller with the POSIX terminal calls on these paths; a rate without
// a standard code is set with SetLineSpeed.
#pragma once

#include <cstdint>

namespace HostSerial {

inline constexpr int32_t kPathCapacity = 1024;

struct Port {
  char name[kPathCapacity];
  char callout[kPathCapacity];
  char dialin[kPathCapacity];
};

using ScanProc = int32_t (*)(Port* ports, int32_t capacity);

// Installs a scan procedure; nullptr restores the host's.
void Install(ScanProc scan);
int32_t Scan(Port* ports, int32_t capacity);

// Sets both speeds of an open terminal to exactly `baud` (any rate the
// driver accepts, not only the standard ones) and reads them back; FALSE
// with errno set when the driver refuses the rate or applies another one.
bool SetLineSpeed(int descriptor, int32_t baud);
// The input and output speeds of an open terminal in baud; FALSE with errno
// set when they cannot be read.
bool LineSpeed(int descriptor, int32_t* in, int32_t* out);

}  // namespace HostSerial
