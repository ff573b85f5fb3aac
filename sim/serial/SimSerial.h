// SimSerial: a pseudo-terminal pair standing in for a serial port. The
// slave side is presented to the serial-port interface through the
// HostSerial scan as port "SimSerial0"; the test talks to it through the
// master side.
#pragma once

#include <termios.h>

#include <cstdint>
#include <map>
#include <string>

namespace SimSerial {

// Opens a new pair (closing an earlier one); FALSE when the system has none.
bool Open();
void Close();
const std::string& SlavePath();
// The master side: what the port receives and what it sent.
bool Send(const std::string& bytes);
std::string Received(double waitSeconds);

// The line settings the port was opened with (those of the pair).
bool LineSettings(termios& settings);

// A line device on the master side, as a valve controller answers: each
// command line (ended by a carriage return) that the table names is
// answered with its reply after `delaySeconds`; an empty reply or a command
// the table lacks is not answered. Runs on a thread of its own until
// StopDevice or Close.
void StartDevice(const std::map<std::string, std::string>& replies, double delaySeconds);
void StopDevice();
// The command lines the device has read, in order.
std::string DeviceLog();

void Install();
void Remove();

}  // namespace SimSerial
