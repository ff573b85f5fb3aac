/*
 * Keeps a list of scanned ports, whose position plus one is the port number callers use. SIO_Init
 * fills it by probing the host's ports, so it has to run before a port can be opened; a later scan
 * closes open ports and may renumber. SIO_OpenPort saves the line's settings, applies the
 * requested ones and leaves the descriptor non-blocking, which the busy reads, the polling lazy
 * reads and the timed write rely on. Closing puts the saved settings back.
 */
#include "acquisition/devices/SerialPorts.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/HostClock.h"
#include "platform/HostSerial.h"

namespace {

constexpr int32_t kTextCapacity = 1024;

// One scanned port. The descriptors are -1 while it is closed and equal while it is open; saved
// holds the line's settings from before opening, to be restored at closing.
struct PortContext {
  char dialin[kTextCapacity] = {};
  char callout[kTextCapacity] = {};
  int readDescriptor = -1;
  int descriptor = -1;
  int32_t inputSpeed = 0;
  int32_t outputSpeed = 0;
  int32_t lazyTimeout = 0;  // ticks of 1/60 s
  termios saved = {};
  termios working = {};
  bool open = false;
  char name[kTextCapacity] = {};
  char error[256] = {};
};

std::vector<std::unique_ptr<PortContext>> DeviceList;
char gErrorMessage[256] = {};

PortContext* Context(int32_t port) {
  return port >= 1 && port <= static_cast<int32_t>(DeviceList.size()) ? DeviceList[port - 1].get() : nullptr;
}

void Store(char* target, size_t capacity, const char* format, va_list args) {
  if (target[0] != 0) return;  // the first error stays until read
  std::vsnprintf(target, capacity, format, args);
}

// Into the port's error text when the number names a port, else into the
// program-wide one.
void SetError(int32_t port, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PortContext* c = Context(port);
  if (c != nullptr) {
    Store(c->error, sizeof c->error, format, args);
  } else {
    Store(gErrorMessage, sizeof gErrorMessage, format, args);
  }
  va_end(args);
}

// The format must take the path, the error's text and its number, in that order. errno is read
// first because later calls may overwrite it.
void SetSystemError(int32_t port, const char* format, const char* path) {
  const int error = errno;
  SetError(port, format, path, std::strerror(error), error);
}

PortContext* GetOpenPortFrom(int32_t port) {
  PortContext* c = Context(port);
  if (c == nullptr) {
    SetError(port, "Illegal serial port");
    return nullptr;
  }
  if (!c->open) {
    SetError(port, "Port not open");
    return nullptr;
  }
  return c;
}

// Returns 0 for nothing waiting, a failed read and a closed port alike, so the busy and lazy reads
// cannot tell a removed device from a quiet one.
int32_t ReadBuffer(int32_t port, void* buffer, int32_t size) {
  PortContext* c = Context(port);
  if (c == nullptr || !c->open) return 0;
  const ssize_t n = read(c->readDescriptor, buffer, static_cast<size_t>(size));
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

bool BusyRead(int32_t port, char* character) {
  *character = 0;
  return ReadBuffer(port, character, 1) == 1;
}

double TickCount() { return HostClock::ElapsedSeconds() * 60.0; }
void WaitTics(int32_t ticks) { HostClock::SleepFor(ticks / 60.0); }

// The baud rate of a speed code; other codes are 9600 baud.
int32_t MachSpeed(const SIO_Config& config) {
  static const int32_t kRates[] = {300,  600,   1200,  1800,  2400,   3600,   4800,  7200,
                                   9600, 19200, 38400, 57600, 115200, 128000, 256000};
  return config.speed >= 0 && config.speed <= 14 ? kRates[config.speed] : 9600;
}

// The host's code for a standard rate, B0 for a rate without one (3600,
// 7200, 128000, 256000 baud), which is set as an exact rate instead.
speed_t StandardSpeed(int32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

// CREAD is always set, since the receiver is off without it. The default configuration (data bits
// 3, stop bits 3, parity 0, handshake on) adds CS8, CSTOPB, PARENB and CRTSCTS: 8 data bits, two
// stop bits, even parity.
tcflag_t MachControls(const SIO_Config& config) {
  tcflag_t flags = CREAD;
  switch (config.dataBits) {
    case 0: flags |= CS5; break;
    case 1: flags |= CS6; break;
    case 2: flags |= CS7; break;
    default: flags |= CS8; break;
  }
  if (config.stopBits != 1) flags |= CSTOPB;
  if (config.parity == 0 || config.parity == 1) flags |= PARENB;
  if (config.parity == 2) flags |= PARENB | PARODD;
  if (config.handshake) flags |= CRTSCTS;
  return flags;
}

// Opens a device path to read its settings; FALSE when that fails.
bool Probe(const char* path, bool sharedLock, int32_t* speed) {
  // O_NONBLOCK keeps the open from waiting for a carrier on the dial-in path; O_NOCTTY keeps the
  // line from becoming the program's controlling terminal.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    SetSystemError(0, "Error opening serial port %s - %s(%d).\n", path);
    return false;
  }
  bool ok = true;
  if (sharedLock) flock(fd, LOCK_SH | LOCK_NB);
  termios settings;
  if (ioctl(fd, TIOCEXCL) == -1) {
    SetSystemError(0, "Error setting TIOCEXCL on %s - %s(%d).\n", path);
    ok = false;
  } else if (fcntl(fd, F_SETFL, 0) == -1) {
    SetSystemError(0, "Error clearing F_SETFL %s - %s(%d).\n", path);
    ok = false;
  } else if (tcgetattr(fd, &settings) == -1) {
    SetSystemError(0, "Error getting tty attributes %s - %s(%d).\n", path);
    ok = false;
  } else {
    *speed = static_cast<int32_t>(cfgetospeed(&settings));
  }
  ioctl(fd, TIOCNXCL);  // exclusive use ends with the probe
  close(fd);
  return ok;
}

// Fills the list in scan order from at most 64 found ports. One without a name or with a failing
// probe is left out and takes no number: if the second of three fails, the third becomes port 2.
void DetectedPorts() {
  std::vector<HostSerial::Port> found(64);
  const int32_t count = HostSerial::Scan(found.data(), static_cast<int32_t>(found.size()));
  for (int32_t i = 0; i < count; ++i) {
    const HostSerial::Port& p = found[i];
    if (p.name[0] == 0) continue;
    auto c = std::make_unique<PortContext>();
    std::snprintf(c->name, sizeof c->name, "%s", p.name);
    std::snprintf(c->callout, sizeof c->callout, "%s", p.callout);
    std::snprintf(c->dialin, sizeof c->dialin, "%s", p.dialin);
    const bool ok = Probe(c->callout, false, &c->outputSpeed) && Probe(c->dialin, true, &c->inputSpeed);
    if (ok) DeviceList.push_back(std::move(c));
  }
}

void CopyLimited(const char* source, char* target, int32_t capacity) {
  const int32_t limit = capacity < kTextCapacity ? capacity : kTextCapacity;
  int32_t n = 0;
  while (n < limit && source[n] != 0) {
    target[n] = source[n];
    ++n;
  }
  if (n < limit) target[n] = 0;  // no terminator when the text fills the target
}

// Takes what is waiting and returns 0 even when no carriage return has come, so a line may arrive
// in parts over several calls. Capacity must be at least 2, as a stored character is followed by a
// terminator. With capacity 4 the third stored character ends the read with -2.
template <typename Accept>
int32_t BusyReadText(int32_t port, char* text, int32_t capacity, int32_t* length, bool line, Accept accept) {
  *length = 0;
  char ch = 0;
  while (BusyRead(port, &ch)) {
    if (line && ch == 13) break;
    if (!accept(static_cast<unsigned char>(ch))) continue;
    text[(*length)++] = ch;
    if (*length >= capacity - 1) {
      text[*length] = 0;
      SetError(port, "Read overflow");
      return -2;
    }
  }
  text[*length] = 0;
  return 0;
}

// Polls until the terminator comes, the time runs out or the text is full. A line ends at a
// carriage return, which is not stored; a string ends at a zero byte, which is stored and counted,
// so 'a', 'b', 0 gives a length of 3.
int32_t LazyReadText(int32_t port, char* text, int32_t capacity, int32_t* length, bool line) {
  PortContext* c = Context(port);
  *length = 0;
  if (c == nullptr || !c->open) {
    text[0] = 0;
    return -1;
  }
  const double deadline = TickCount() + c->lazyTimeout;
  int32_t stored = 0;
  do {
    char ch = 0;
    if (BusyRead(port, &ch)) {
      const unsigned char u = static_cast<unsigned char>(ch);
      if (line) {
        if (u == 13) {
          text[stored] = 0;
          *length = stored;
          return 0;
        }
        if (u >= 32 && u <= 127) text[stored++] = ch;
      } else {
        text[stored++] = ch;
        if (u == 0) {
          *length = stored;
          return 0;
        }
      }
    } else {
      // 4 ticks are 1/15 s, so the time-out can be overrun by about that much.
      WaitTics(4);
    }
  } while (TickCount() <= deadline && stored < capacity - 1);
  // Reached by a time-out and by a full text alike. The characters read so far stay in the text,
  // but the length is 0.
  text[stored] = 0;
  SetError(port, "Read timeout");
  *length = 0;
  return -1;
}

// The saved settings must be restored before this call, as the descriptor is gone afterwards.
void CloseOpen(PortContext* c) {
  ioctl(c->descriptor, TIOCNXCL);
  close(c->descriptor);
  c->descriptor = c->readDescriptor = -1;
  c->open = false;
}

}  // namespace

void SIO_Release() {
  // Ports left open are closed before their contexts go.
  for (auto& c : DeviceList) {
    if (c->open) {
      tcsetattr(c->descriptor, TCSANOW, &c->saved);
      CloseOpen(c.get());
    }
  }
  DeviceList.clear();
}

// Release comes before the scan because a port still open here has exclusive use set, which would
// make its probe fail for an ordinary user. Clearing the text lets the first error of this scan be
// stored.
void SIO_Init() {
  gErrorMessage[0] = 0;
  SIO_Release();
  DetectedPorts();
}

int32_t SIO_PortCount() { return static_cast<int32_t>(DeviceList.size()); }

void SIO_GetPortName(int32_t port, char* target, int32_t capacity) {
  PortContext* c = Context(port);
  if (c == nullptr) {
    SetError(port, "Illegal serial port");
    if (capacity > 0) target[0] = 0;
    return;
  }
  CopyLimited(c->name, target, capacity);
}

// Compares just the length of the text, so an empty text matches the first port.
int32_t SIO_PortLookup(const char* text) {
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < DeviceList.size(); ++i) {
    if (std::strncmp(DeviceList[i]->name, text, n) == 0) return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

int32_t SIO_PortNamed(const char* name) {
  // An exact name wins over a longer one that merely begins with it
  // ("usbmodem1411" is not "usbmodem14111").
  for (size_t i = 0; i < DeviceList.size(); ++i) {
    if (std::strcmp(DeviceList[i]->name, name) == 0) return static_cast<int32_t>(i) + 1;
  }
  return SIO_PortLookup(name);
}

void SIO_GetDefaultConfig(SIO_Config* config) { *config = {8, 3, 0, 3, 0, true, false}; }

// Returns 0 without an error text when the list is empty or no name matches; later failures leave
// their text with the port. The context is marked open as the last step, so a failed open leaves
// it closed.
int32_t SIO_OpenPort(const char* name, const SIO_Config* config) {
  if (DeviceList.empty()) return 0;
  const int32_t port = SIO_PortNamed(name);
  if (port == 0) return 0;
  PortContext* c = Context(port);
  if (c->open) {
    SetError(port, "Port is busy/open");
    return 0;
  }
  SIO_Config defaults;
  SIO_GetDefaultConfig(&defaults);
  const SIO_Config& cfg = config != nullptr ? *config : defaults;
  // O_NONBLOCK stays set while the port is open: reads return at once and a full output queue
  // gives EAGAIN, which SIO_WriteBuffer waits on.
  const int fd = open(c->callout, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    SetError(port, "%s %s - %s(%d).\n", "Error opening serial port", c->callout, std::strerror(error), error);
    return 0;
  }
  const char* failure = nullptr;
  if (ioctl(fd, TIOCEXCL) == -1) {
    failure = "Error setting TIOCEXCL on %s - %s(%d).\n";
  } else if (tcgetattr(fd, &c->saved) == -1) {
    failure = "Error getting tty attributes %s - %s(%d).\n";
  } else {
    c->working = c->saved;
    cfmakeraw(&c->working);
    // With VMIN at 1 an empty line makes a non-blocking read fail with EAGAIN. SIO_ReadBuffer
    // counts on this, as it takes a read of 0 bytes for a device that has gone.
    c->working.c_cc[VMIN] = 1;
    c->working.c_cc[VTIME] = 10;
    // CIBAUD too: an input rate left by an earlier user of the line would
    // otherwise outlive the rate set here.
    c->working.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CIBAUD);
    c->working.c_cflag |= MachControls(cfg);
    if (cfg.xonXoff) c->working.c_iflag |= IXON | IXOFF;
    // A rate without a host code is set exactly after the other settings;
    // the line keeps its former rate until then. A line that refuses the
    // rate is not opened at all, never at a neighbouring rate.
    const int32_t baud = MachSpeed(cfg);
    // 9600 baud has the code B9600, while 128000 gives B0. B0 is never passed to cfsetspeed, since
    // on a terminal line it means hang up.
    const speed_t code = StandardSpeed(baud);
    if ((code != B0 && cfsetspeed(&c->working, code) == -1) || tcsetattr(fd, TCSANOW, &c->working) == -1) {
      failure = "Error setting tty attributes %s - %s(%d).\n";
    } else if (code == B0 && !HostSerial::SetLineSpeed(fd, baud)) {
      failure = "Error setting tty attributes %s - %s(%d).\n";
      // Restoring the settings may change errno, which SetSystemError reads below.
      const int error = errno;
      tcsetattr(fd, TCSANOW, &c->saved);
      errno = error;
    }
  }
  if (failure != nullptr) {
    // Reported before the clean-up calls, which may change errno.
    SetSystemError(port, failure, c->callout);
    ioctl(fd, TIOCNXCL);
    close(fd);
    return 0;
  }
  int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_SR | TIOCM_CTS;  // the mask 0x36
  // Failures here leave a text but do not stop the open, so a port that opened can still have an
  // error to read.
  if (ioctl(fd, TIOCMSET, &lines) == -1) {
    SetSystemError(port, "Error setting handshake lines %s - %s(%d).\n", c->callout);
  }
  if (ioctl(fd, TIOCMGET, &lines) == -1) {
    SetSystemError(port, "Error getting handshake lines %s - %s(%d).\n", c->callout);
  }
  c->descriptor = fd;
  c->readDescriptor = fd;
  c->open = true;
  return port;
}

// Puts the saved settings back while the descriptor is still valid. The port counts as closed even
// if that or close itself fails. The result is that of close, 0 or -1, and also 0 when there was
// no open port, in which case an error text is set.
int32_t SIO_ClosePort(int32_t port) {
  PortContext* c = GetOpenPortFrom(port);
  if (c == nullptr) return 0;
  if (tcsetattr(c->descriptor, TCSANOW, &c->saved) == -1) {
    const int error = errno;
    SetError(port, "Error resetting tty attributes - %s(%d).\n", std::strerror(error), error);
  }
  ioctl(c->descriptor, TIOCNXCL);
  const int result = close(c->descriptor);
  c->descriptor = c->readDescriptor = -1;
  c->open = false;
  return result;
}

// TCIOFLUSH drops both received bytes not yet read and written bytes not yet sent.
void SIO_Flush(int32_t port) {
  PortContext* c = GetOpenPortFrom(port);
  if (c != nullptr && tcflush(c->descriptor, TCIOFLUSH) == -1) {
    SetSystemError(port, "Error with TIOCFLUSH on %s - %s(%d).\n", c->callout);
  }
}

// 0 means CTS is high; -1 means low, a closed port or a failed query, and the last two also set an
// error text.
int32_t SIO_CTS_High(int32_t port) {
  PortContext* c = GetOpenPortFrom(port);
  if (c == nullptr) return -1;
  int lines = 0;
  if (ioctl(c->descriptor, TIOCMGET, &lines) == -1) {
    SetSystemError(port, "Error getting attributes %s - %s(%d).\n", c->callout);
    return -1;
  }
  return (lines & TIOCM_CTS) ? 0 : -1;
}

void SIO_GetError(int32_t port, char* target, int32_t capacity) {
  PortContext* c = Context(port);
  char* text = c != nullptr ? c->error : gErrorMessage;
  CopyLimited(text, target, capacity);
  text[0] = 0;
}

int32_t SIO_WriteBuffer(int32_t port, const void* data, int32_t length) {
  PortContext* c = GetOpenPortFrom(port);
  if (c == nullptr) return -1;
  if (data == nullptr || length <= 0) return 0;
  const char* p = static_cast<const char*>(data);
  int32_t left = length;
  // The device may hold the line (XOFF, CTS low) or the output queue may be
  // full: wait while characters still go out, and give up once none has for
  // the write time-out.
  double lastProgress = HostClock::ElapsedSeconds();
  while (left > 0) {
    const ssize_t n = write(c->descriptor, p, static_cast<size_t>(left));
    if (n > 0) {
      p += n;
      left -= static_cast<int32_t>(n);
      // Progress restarts the clock, so a long text on a slow line may take far more than the 2 s
      // limit in total.
      lastProgress = HostClock::ElapsedSeconds();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (HostClock::ElapsedSeconds() - lastProgress >= SIO_kWriteTimeout) {
        SetError(port, "Write time-out %s - %d of %d characters sent.", c->callout, length - left, length);
        return -1;
      }
      HostClock::SleepFor(0.001);
      continue;
    }
    const int error = n < 0 ? errno : EIO;
    SetError(port, "Write error %s - %s(%d).", c->callout, std::strerror(error), error);
    return -1;
  }
  return length;
}

int32_t SIO_WriteChar(int32_t port, char character) { return SIO_WriteBuffer(port, &character, 1); }

int32_t SIO_WriteString(int32_t port, const char* text) {
  return SIO_WriteBuffer(port, text, static_cast<int32_t>(std::strlen(text)));
}

// Ends the text with a carriage return alone. "ab" returns 3; if the text goes out but the
// carriage return fails, the result is -1.
int32_t SIO_WriteLine(int32_t port, const char* text) {
  const int32_t n = SIO_WriteString(port, text);
  if (n < 0) return n;
  const int32_t end = SIO_WriteChar(port, 13);
  return end < 0 ? end : n + end;
}

// Does not wait: -1 with "Read error" also means that no character was waiting.
int32_t SIO_BusyReadChar(int32_t port, char* character) {
  if (BusyRead(port, character)) return 0;
  SetError(port, "Read error");
  return -1;
}

int32_t SIO_ReadBuffer(int32_t port, void* buffer, int32_t capacity) {
  PortContext* c = GetOpenPortFrom(port);
  if (c == nullptr) return -1;
  if (buffer == nullptr || capacity <= 0) return 0;
  const ssize_t n = read(c->readDescriptor, buffer, static_cast<size_t>(capacity));
  if (n > 0) return static_cast<int32_t>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // End of file or an error: the device has gone.
  const int error = n == 0 ? EIO : errno;
  SetError(port, "Read error %s - %s(%d).", c->callout, std::strerror(error), error);
  return -1;
}

int32_t SIO_BusyReadString(int32_t port, char* text, int32_t capacity, int32_t* length) {
  return BusyReadText(port, text, capacity, length, false, [](unsigned char u) { return u >= 1 && u <= 127; });
}

int32_t SIO_BusyReadLine(int32_t port, char* text, int32_t capacity, int32_t* length) {
  return BusyReadText(port, text, capacity, length, true, [](unsigned char u) { return u >= 32 && u <= 127; });
}

// 120 ticks are 2 s. The value needs an open port to be set but outlasts closing and reopening,
// until the next scan.
void SIO_SetLazyTimeout(int32_t port, int32_t ticks) {
  PortContext* c = GetOpenPortFrom(port);
  if (c != nullptr) c->lazyTimeout = ticks;
}

int32_t SIO_LazyReadString(int32_t port, char* text, int32_t capacity, int32_t* length) {
  return LazyReadText(port, text, capacity, length, false);
}

int32_t SIO_LazyReadLine(int32_t port, char* text, int32_t capacity, int32_t* length) {
  return LazyReadText(port, text, capacity, length, true);
}
