// SerialDialog: see SerialDialog.h.
#include "lab/serial/SerialDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/Setup.h"
#include "config/SetupFile.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SerialDialog {

SerialRecord SerialParams{};
SerialRecord OldSettings{};
char LastInput[1025] = {};

namespace {

bool initialized = false;
bool reserved[SerialPort::MaxPorts + 1] = {};
// The raw bytes of the last read or send.
char work[1025] = {};
constexpr char kVersion[] = "2.12";
constexpr int32_t kReadSize = 512;

using S = SerialRecord;
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(S, "SerialVersion", Version, Text),
    SETUP_KEY(S, "SerialPortName", PortName, Text),
    SETUP_KEY(S, "SerialStartupString", StartupString, Text),
    SETUP_KEY(S, "SerialPortSettings", PortSettings, Bytes),
};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

void AlertErrorText() {
  char text[256] = {};
  SerialPort::GetErrorMessage(text);
  TermIO::WriteAlertLine(text);
}

// Where the next line end (the escape \r, else \l) at or after `from`
// starts; -1 when there is none. Escapes are walked as escapes: \\r is a
// backslash and an r.
int32_t NextLineEnd(const std::string& text, size_t from) {
  int32_t lf = -1;
  for (size_t i = from; i + 1 < text.size();) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    const char c = text[i + 1];
    if (c == 'r') return static_cast<int32_t>(i);
    if (c == 'l' && lf < 0) lf = static_cast<int32_t>(i);
    i += c >= '0' && c <= '9' ? 4 : 2;
  }
  return lf;
}

// Echoes LastInput: complete lines, each between double quotes.
void EchoInput() {
  const std::string input = Strings::ToStd(Strings::CStr::Z(LastInput));
  const std::string lead = "Serial-Read: ";
  int32_t end = NextLineEnd(input, 0);
  if (end < 0) {
    TermIO::WriteLine(Strings::CStr::Of(lead + "\"" + input + "\""));
    return;
  }
  size_t start = 0;
  bool first = true;
  while (end >= 0) {
    const size_t stop = static_cast<size_t>(end) + 2;
    const std::string line =
        (first ? lead : std::string(13, ' ')) + "\"" + input.substr(start, stop - start) + "\"";
    TermIO::WriteLine(Strings::CStr::Of(line));
    first = false;
    start = stop;
    end = NextLineEnd(input, start);
  }
}

}  // namespace

// ---- escape notation ----

int32_t MakeEscapedString(Strings::CStr raw, Strings::Str escaped) {
  const int32_t capacity = escaped.cap;
  if (capacity <= 0) return 0;
  const int32_t length = Strings::Length(raw);
  int32_t w = 0;
  for (int32_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(raw.p[i]);
    char piece[5] = {};
    if (b == 13) {
      std::memcpy(piece, "\\r", 2);
    } else if (b == 10) {
      std::memcpy(piece, "\\l", 2);
    } else if (b == 92) {
      std::memcpy(piece, "\\\\", 2);
    } else if (b < 32) {
      piece[0] = '\\';
      piece[1] = static_cast<char>('0' + (b >> 6));
      piece[2] = static_cast<char>('0' + ((b >> 3) & 7));
      piece[3] = static_cast<char>('0' + (b & 7));
    } else {
      piece[0] = static_cast<char>(b);
    }
    const auto n = static_cast<int32_t>(std::strlen(piece));
    if (w + n > capacity - 1) break;
    std::memcpy(escaped.p + w, piece, static_cast<size_t>(n));
    w += n;
  }
  escaped.p[w] = 0;
  return w;
}

int32_t RemoveEscapedChars(Strings::CStr escaped, Strings::Str raw) {
  const int32_t capacity = raw.cap;
  if (capacity <= 0) return 0;
  const int32_t length = Strings::Length(escaped);
  const char* e = escaped.p;
  int32_t o = 0;
  for (int32_t i = 0; i < length && o < capacity - 1;) {
    const char c = e[i];
    if (c != '\\' || i + 1 >= length) {
      raw.p[o++] = c;
      ++i;
      continue;
    }
    const char next = e[i + 1];
    if (next == 'r' || next == 'R') {
      raw.p[o++] = 13;
      i += 2;
    } else if (next == 'l' || next == 'L') {
      raw.p[o++] = 10;
      i += 2;
    } else if (next == '\\') {
      raw.p[o++] = '\\';
      i += 2;
    } else if (next >= '0' && next <= '9') {
      if (i + 3 >= length) {
        // The text ends inside the number: nothing is read beyond it.
        raw.p[o++] = '?';
        break;
      }
      if (IsOctal(e[i + 1]) && IsOctal(e[i + 2]) && IsOctal(e[i + 3])) {
        raw.p[o++] = static_cast<char>(((e[i + 1] - '0') << 6 | (e[i + 2] - '0') << 3 | (e[i + 3] - '0')) & 0xFF);
      } else {
        raw.p[o++] = '?';
      }
      i += 4;
    } else {
      raw.p[o++] = '\\';
      ++i;
    }
  }
  raw.p[o] = 0;
  return o;
}

void CheckEscapedChars(Strings::Str text) {
  char raw[1025] = {};
  RemoveEscapedChars(text, raw);
  MakeEscapedString(Strings::CStr::Z(raw), text);
}

// ---- ports ----

int32_t GetPortCount() { return SerialPort::GetPortCount(); }

void GetPortName(int32_t port, Strings::Str name) { SerialPort::GetPortName(port, name); }

bool PortReserved(int32_t port) { return port >= 1 && port <= SerialPort::MaxPorts && reserved[port]; }

void ReservePort(int32_t port) {
  if (port >= 1 && port <= SerialPort::MaxPorts) reserved[port] = true;
}

void ReleasePort(int32_t port) {
  if (port >= 1 && port <= SerialPort::MaxPorts) reserved[port] = false;
}

bool PortIsOpen() { return SerialPort::IsOpen(SerialParams.Port); }

bool OpenPort() {
  if (SerialParams.PortName[0] == 0) return false;
  if (PortReserved(SerialParams.Port)) {
    TermIO::WriteAlertLine("This Serial Port is already reserved!");
    return false;
  }
  if (SerialPort::Open(SerialParams.Port, Strings::CStr::Z(SerialParams.PortName), SerialParams.PortSettings)) {
    if (SerialParams.StartupString[0] != 0) SendString(Strings::CStr::Z(SerialParams.StartupString));
  } else {
    AlertErrorText();
  }
  return SerialPort::IsOpen(SerialParams.Port);
}

bool SwitchPort() {
  Setup::SettingsRecord& s = Setup::Settings;
  const int32_t n = s.SerialOn;
  if (PortReserved(n)) {
    TermIO::WriteAlertLine("This Serial Port is already reserved!");
    s.SerialOn = 0;
    return false;
  }
  const bool change = n == 0 || n != SerialParams.Port;
  if (!change) return true;
  bool anyOpen = false;
  for (int32_t p = 1; p <= SerialPort::MaxPorts; ++p) anyOpen = anyOpen || (!reserved[p] && SerialPort::IsOpen(p));
  if (anyOpen && Alert::Choice("A serial port is open:", "Close All", "Cancel", "", 2) == 1) {
    for (int32_t p = 1; p <= SerialPort::MaxPorts; ++p)
      if (!reserved[p]) SerialPort::Close(p);
  }
  GetPortName(n, SerialParams.PortName);
  if (SerialParams.PortName[0] != 0) {
    SerialParams.Port = static_cast<uint8_t>(n);
    return true;
  }
  SerialParams.Port = 0;
  s.SerialOn = 0;
  return false;
}

void CheckDeviceName() {
  if (std::strncmp(SerialParams.Version, kVersion, sizeof SerialParams.Version) != 0) {
    if (Setup::Settings.SerialOn != 0)
      TermIO::WriteAlertLine("old configuretion file: Serial parameters re-initialized.");
    DefaultState();
  }
  int32_t port = 0;
  SerialPort::CheckDeviceName(Strings::CStr::Z(SerialParams.PortName), port);
  SerialParams.Port = static_cast<uint8_t>(port);
}

void Configure() {
  OldSettings = SerialParams;
  CheckDeviceName();
}

// ---- traffic ----

void SendString(Strings::CStr text) {
  LastInput[0] = 0;
  if (!PortIsOpen()) {
    TermIO::WriteAlertLine("Serial Port not open.");
    return;
  }
  RemoveEscapedChars(text, work);
  if (Setup::Settings.SerialWrite) {
    TermIO::WriteLine(Strings::CStr::Of("Serial-Send: \"" + Strings::ToStd(text) + "\""));
  }
  const auto count = static_cast<int32_t>(std::strlen(work));
  if (count > 0 && !SerialPort::Send(SerialParams.Port, work, count)) AlertErrorText();
}

void PeriodicTask() {
  if (!PortIsOpen()) return;
  int32_t count = kReadSize;
  int32_t received = 0;
  if (!SerialPort::Read(SerialParams.Port, work, count)) {
    Strings::Assign(LastInput, "--error--");
    received = 9;
    AlertErrorText();
  } else if (count > 0) {
    received = count;
    work[count] = 0;
    char escaped[1025] = {};
    MakeEscapedString(Strings::CStr::Z(work), escaped);
    const std::string input = Strings::ToStd(Strings::CStr::Z(LastInput));
    if (NextLineEnd(input, 0) < 0) {
      Strings::Concat(LastInput, Strings::CStr::Z(escaped));
    } else {
      Strings::Assign(LastInput, Strings::CStr::Z(escaped));
    }
  }
  if (Setup::Settings.SerialWrite && received > 0) EchoInput();
}

// ---- settings and life cycle ----

bool ProcessSettings() {
  return SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, &SerialParams);
}

void DefaultState() {
  SerialParams = SerialRecord{};
  Strings::Assign(SerialParams.Version, kVersion);
  SerialPort::GetDefaults(SerialParams.PortSettings);
}

void InitModule() {
  LastInput[0] = 0;
  std::fill(std::begin(reserved), std::end(reserved), false);
  SerialParams = SerialRecord{};
  OldSettings = SerialRecord{};
}

void InitSerialPort() { SerialPort::InitModule(); }

void Shutdown() { SerialPort::CloseAllPorts(); }

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  SerialPort::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace SerialDialog
