// SerialPorts: the serial-port interface (prefix SIO_) for serial lab
// devices: lists the host's serial ports, opens one in raw mode with a
// speed, character format and hardware handshake, writes bytes, strings and
// lines, and reads what is waiting (busy reads) or until a terminator or a
// time-out (lazy reads). Port numbers are 1-based; a number outside 1 to the
// port count names no port.
//
// Errors are texts: per port, or program-wide when no port is concerned.
// A text keeps its first error until SIO_GetError reads it. Results: 0 for
// a failed open, -1 for failed reads and writes, -2 for a busy-read
// overflow. A write waits while the device holds the line (XOFF, CTS low)
// or the output queue is full, but fails once no character has gone out for
// SIO_kWriteTimeout seconds. One thread only.
#pragma once

#include <cstdint>

struct SIO_Config {
  int32_t speed;     // 0..14: 300, 600, 1200, 1800, 2400, 3600, 4800, 7200, 9600, 19200, 38400,
                     // 57600, 115200, 128000, 256000 baud; other codes 9600
  int32_t stopBits;  // 1 one stop bit, otherwise two
  int32_t parity;    // 0 and 1 even, 2 odd, otherwise none
  int32_t dataBits;  // 0, 1, 2: 5, 6, 7 data bits; otherwise 8
  int32_t reserved;
  bool handshake;    // hardware flow control (CTS out, RTS in)
  bool xonXoff = false;  // software flow control (XON/XOFF both ways)
};

// Releases an earlier scan (closing its open ports) and scans again.
void SIO_Init();
// Closes open ports and releases the list (program end).
void SIO_Release();
int32_t SIO_PortCount();
void SIO_GetPortName(int32_t port, char* target, int32_t capacity);
// The first port whose name begins with the text (0: none).
int32_t SIO_PortLookup(const char* text);
// The port SIO_OpenPort opens for a name: the one of exactly that name, else
// the first whose name begins with it (0: none).
int32_t SIO_PortNamed(const char* name);
void SIO_GetDefaultConfig(SIO_Config* config);
int32_t SIO_OpenPort(const char* name, const SIO_Config* config);
int32_t SIO_ClosePort(int32_t port);
void SIO_Flush(int32_t port);
int32_t SIO_CTS_High(int32_t port);
void SIO_GetError(int32_t port, char* target, int32_t capacity);
// Writes: the number of characters written (all of them), or -1 with the
// port's error text set (a write error, or the time-out).
inline constexpr double SIO_kWriteTimeout = 2.0;  // seconds without a character sent
int32_t SIO_WriteBuffer(int32_t port, const void* data, int32_t length);
int32_t SIO_WriteChar(int32_t port, char character);
int32_t SIO_WriteString(int32_t port, const char* text);
int32_t SIO_WriteLine(int32_t port, const char* text);
int32_t SIO_BusyReadChar(int32_t port, char* character);
// Every byte waiting, at most capacity: the number read (0 when none is
// waiting), -1 when the device fails (unplugged: the error text says why).
int32_t SIO_ReadBuffer(int32_t port, void* buffer, int32_t capacity);
int32_t SIO_BusyReadString(int32_t port, char* text, int32_t capacity, int32_t* length);
int32_t SIO_BusyReadLine(int32_t port, char* text, int32_t capacity, int32_t* length);
void SIO_SetLazyTimeout(int32_t port, int32_t ticks);
int32_t SIO_LazyReadString(int32_t port, char* text, int32_t capacity, int32_t* length);
int32_t SIO_LazyReadLine(int32_t port, char* text, int32_t capacity, int32_t* length);
