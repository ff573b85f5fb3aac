// Serial texts: the input, cut at its first zero, is taken as raw bytes and
// as an escaped text. Raw bytes escaped and read back are the same bytes;
// an escaped text read, escaped again and read again gives what the first
// reading gave. The input's first 512 bytes then arrive from the device on
// the simulated port and pass through the periodic read and its echo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "config/Setup.h"
#include "fuzz/FuzzSupport.h"
#include "lab/serial/SerialDialog.h"
#include "lab/serial/SerialPort.h"
#include "sim/serial/SimSerial.h"

namespace {

bool plugged = false;

// The length the escaped form of raw takes.
size_t EscapedLength(const std::string& raw) {
  size_t n = 0;
  for (unsigned char b : raw) n += b == 13 || b == 10 || b == 92 ? 2 : b < 32 ? 4 : 1;
  return n;
}

std::string Raw(const std::string& escaped) {
  char raw[1025] = {};
  const int32_t n = SerialDialog::RemoveEscapedChars(Strings::CStr::Of(escaped), raw);
  if (n < 0 || n > 1024 || raw[n] != 0) std::abort();
  return std::string(raw, static_cast<size_t>(n));
}

std::string Escaped(const std::string& raw) {
  char escaped[1025] = {};
  const int32_t n = SerialDialog::MakeEscapedString(Strings::CStr::Of(raw), escaped);
  if (n < 0 || n > 1024 || escaped[n] != 0 || std::strlen(escaped) != static_cast<size_t>(n)) std::abort();
  return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  SerialDialog::ModuleInit();
  SerialDialog::DefaultState();
  if (SimSerial::Open()) {
    SimSerial::Install();
    SerialDialog::InitSerialPort();
    Setup::Settings.SerialOn = 1;
    plugged = SerialDialog::SwitchPort() && SerialDialog::OpenPort();
  }
  Setup::Settings.SerialWrite = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, std::min<size_t>(text.find('\0'), 1000));

  // Raw bytes: the round trip, whenever the escaped form fits.
  const std::string escaped = Escaped(text);
  if (EscapedLength(text) <= 1024 && Raw(escaped) != text) std::abort();

  // An escaped text: reading is stable after one normalisation.
  const std::string once = Raw(text);
  const std::string again = Escaped(once);
  if (EscapedLength(once) <= 1024 && Raw(again).substr(0, once.find('\0')) != once.substr(0, once.find('\0')))
    std::abort();

  if (plugged && !text.empty()) {
    SerialDialog::LastInput[0] = 0;
    const std::string device = text.substr(0, 512);
    if (SimSerial::Send(device)) {
      for (int pass = 0; pass < 50; ++pass) {
        SerialDialog::PeriodicTask();
        if (std::strlen(SerialDialog::LastInput) >= 1025) std::abort();
        if (std::memchr(SerialDialog::LastInput, 0, sizeof SerialDialog::LastInput) == nullptr) std::abort();
        if (!SerialDialog::PortIsOpen()) break;
        if (pass > 2 && std::strlen(SerialDialog::LastInput) >= EscapedLength(device)) break;
      }
    }
  }
  return 0;
}
