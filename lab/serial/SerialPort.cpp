// SerialPort: see SerialPort.h.
#include "lab/serial/SerialPort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "acquisition/devices/SerialPorts.h"

namespace SerialPort {

namespace {

bool initialized = false;
// The SIO_ port each of ours is open as (0: closed).
int32_t openAs[MaxPorts + 1] = {};
char lastError[256] = {};

void SetError(const char* text) {
  std::snprintf(lastError, sizeof lastError, "%s", text);
}

// The SIO_ error text of a port (program-wide for 0), when it has one.
void TakeError(int32_t sioPort, const char* fallback) {
  char text[256] = {};
  SIO_GetError(sioPort, text, sizeof text);
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
  SetError(n > 0 ? text : fallback);
}

bool Valid(int32_t port) { return port >= 1 && port <= GetPortCount(); }

// The baud list of the dialog, by value, as SIO_ speed codes.
constexpr int32_t kSpeedCodes[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14};

// The settings must be valid (SettingsValid).
SIO_Config ConfigOf(const Settings& s) {
  SIO_Config c{};
  c.speed = kSpeedCodes[s[0]];
  c.stopBits = s[1] == 0 ? 1 : 2;  // 1.5 stop bits: two
  c.parity = s[2] == 1 ? 1 : s[2] == 2 ? 2 : 3;
  c.dataBits = s[3];
  c.reserved = 0;
  c.xonXoff = s[4] != 0;
  c.handshake = s[5] != 0;
  return c;
}

}  // namespace

bool SettingsValid(const Settings& settings) {
  for (int32_t k = 0; k < 6; ++k)
    if (settings[k] > SettingLimits[k]) return false;
  return true;
}

int32_t GetPortCount() { return std::min(SIO_PortCount(), MaxPorts); }

void GetPortName(int32_t n, Strings::Str name) {
  Strings::Clear(name);
  if (!Valid(n)) return;
  char text[256] = {};
  SIO_GetPortName(n, text, sizeof text);
  Strings::Assign(name, Strings::CStr::Z(text));
}

void CheckDeviceName(Strings::CStr name, int32_t& port) {
  port = 0;
  if (Strings::Length(name) == 0) return;
  for (int32_t n = 1; n <= GetPortCount(); ++n) {
    char text[256] = {};
    GetPortName(n, text);
    if (Strings::Equal(Strings::CStr::Z(text), name)) {
      port = n;
      return;
    }
  }
}

bool Open(int32_t port, Strings::CStr name, const Settings& settings) {
  if (!Valid(port)) {
    SetError("Illegal serial port");
    return false;
  }
  // A setting beyond its list is refused: no other speed or word length
  // stands in for it.
  if (!SettingsValid(settings)) {
    SetError("Illegal serial port settings");
    return false;
  }
  if (IsOpen(port)) Close(port);
  char text[256] = {};
  Strings::Assign(text, name);
  const SIO_Config config = ConfigOf(settings);
  const int32_t sio = SIO_OpenPort(text, &config);
  if (sio == 0) {
    // The failure is kept with the port the name names, which need not be
    // ours: its text is taken from there (and so no longer blocks that
    // port's next error).
    const int32_t named = SIO_PortNamed(text);
    if (named == 0) {
      SetError("Cannot open the serial port");
    } else {
      TakeError(named, "Cannot open the serial port");
    }
    return false;
  }
  // The port is open: what its modem lines could not do (a pseudo-terminal
  // has none) is no failure of the open.
  char ignored[256] = {};
  SIO_GetError(sio, ignored, sizeof ignored);
  openAs[port] = sio;
  return true;
}

bool IsOpen(int32_t port) { return port >= 1 && port <= MaxPorts && openAs[port] != 0; }

bool Send(int32_t port, const void* bytes, int32_t count) {
  if (!IsOpen(port)) {
    SetError("Serial Port not open.");
    return false;
  }
  if (count <= 0) return true;
  if (SIO_WriteBuffer(openAs[port], bytes, count) < 0) {
    TakeError(openAs[port], "Write error");
    return false;
  }
  return true;
}

bool Read(int32_t port, void* buffer, int32_t& count) {
  if (!IsOpen(port)) {
    count = 0;
    SetError("Serial Port not open.");
    return false;
  }
  const int32_t n = SIO_ReadBuffer(openAs[port], buffer, count);
  if (n < 0) {
    count = 0;
    TakeError(openAs[port], "Read error");
    return false;
  }
  count = n;
  return true;
}

bool Flush(int32_t port) {
  if (!IsOpen(port)) return true;
  SIO_Flush(openAs[port]);
  return true;
}

void Close(int32_t port) {
  if (!IsOpen(port)) return;
  SIO_ClosePort(openAs[port]);
  char ignored[256] = {};
  SIO_GetError(openAs[port], ignored, sizeof ignored);  // a device already gone fails to restore its lines
  openAs[port] = 0;
}

void CloseAllPorts() {
  for (int32_t p = 1; p <= MaxPorts; ++p) Close(p);
}

void InitModule() {
  CloseAllPorts();
  SIO_Init();
  lastError[0] = 0;
}

void GetDefaults(Settings& settings) {
  const Settings defaults = {8, 0, 0, 3, 1, 0};
  std::memcpy(settings, defaults, sizeof(Settings));
}

void GetErrorMessage(Strings::Str text) { Strings::Assign(text, Strings::CStr::Z(lastError)); }

void ModuleInit() {
  if (initialized) return;
  initialized = true;
}

}  // namespace SerialPort
