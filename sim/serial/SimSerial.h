// SimSerial: a pseudo-terminal pair standing in for a serial port. The
// slave side is presented to the serial-port interface through the
// HostSerial scan as port "SimSerial0"; the test talks to it through the
// master side.
#pragma once

#include <cstdint>
#include <string>

namespace SimSerial {

// Opens a new pair (closing an earlier one); FALSE when the system has none.
bool Open();
void Close();
const std::string& SlavePath();
// The master side: what the port receives and what it sent.
bool Send(const std::string& bytes);
std::string Received(double waitSeconds);

void Install();
void Remove();

}  // namespace SimSerial
