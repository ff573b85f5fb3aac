/*
 * Turns status codes into readable text and ends the program when a precondition is broken. The
 * text table is indexed directly by code, so its order must follow the code values in the header,
 * with a nullptr holding the place of each code that has no text.
 */
#include "acquisition/devices/mdk88/Mdk88Status.h"

#include <cstdio>
#include <cstdlib>

namespace Mdk88Status {

namespace {
// Index = status code; nullptr where a code has no text of its own.
const char* const kTexts[51] = {
    "No error",
    "The device driver version is incompatible",
    "The channel sequence contains conflicting AD7 channels",
    "The device driver is missing. Please install the device driver",
    "The device is busy performing a different operation",
    "Unable to open the device. Make sure the device is on and plugged into the computer",
    "The requested device is in use by another session",
    "The device is not available or ready to be opened",
    "Unabled to access the requested unit",
    "The driver has not been initialized",
    "The driver is already in use",
    nullptr,
    "EEPROM offset must be a multiple of Mdk88_SERVICE_EEPROM_BLOCK_SIZE",
    "EEPROM size must be a multiple of Mdk88_SERVICE_EEPROM_BLOCK_SIZE",
    "Error allocating acquisition memory buffers",
    "The input FIFO has overflowed",
    "The output FIFO has underflowed",
    "The input FIFO has overflowed",
    "An error occured communicating with the device. Make sure the device is plugged into the computer and "
    "turned on",
    "Device error. Read not completed",
    "Device error. Write not completed",
    "The required allocation size is too large",
    "Invalid channel specified",
    "Unknown connection. The unit may have been unplugged",
    "Invalid schedule decimation",
    "Invalid device specified",
    "The device handle is invalid",
    "Invalid sequence interval",
    "Invalid unit acquisition sequence. All units must acquire on the same number of channels",
    "Unknown session. The unit may have been unplugged",
    "Invalid character string",
    "Invalid trigger mode",
    "Invalid device unit specified",
    nullptr,
    "Out of memory",
    "Error creating a MUTEX for internal use",
    "The continuous acquisition resources have not been allocated",
    "The device is not armed. It must be armed before starting acquisition and writing data",
    "The operation can be performed only by the master application",
    "The operation can be performed only by a slave application",
    "Input buffer must be supplied when an input channel is enabled",
    "Output data must be supplied when an output channel is enabled",
    "Unable to perform OpenProcess",
    "Invalid read count in dovur mode. The hardware FIFO is not large enough to store the requested amount of "
    "data",
    "Invalid write count in dovur mode. The hardware FIFO is not large enough to hold the supplied amount of "
    "data",
    "Invalid read count. The requested amount of data is not available",
    "The device is recording, parameters cannot be modified",
    "An error occured communicating to the service",
    "Error creating a thread",
    "The requested unit is missing",
    "Invalid write count. There is not space available to receive the amount of data supplied",
};
}  // namespace

// The range test must come first, as it guards the table lookup after it. Code 22 gives "Invalid
// channel specified", 11 finds a nullptr and gives "Unknown status", and 51 or -1 gives the same
// text without touching the table. A new code above 50 needs this bound and the array size raised
// together. The result is never null, so callers can print it directly.
const char* Description(int32_t status) {
  if (status < 0 || status > 50 || kTexts[status] == nullptr) return "Unknown status";
  return kTexts[status];
}

void Fail(const char* function, const char* source, const char* condition) {
  std::fprintf(stderr, "Mdk88 driver: %s (%s): requirement failed: %s\n", function, source, condition);
  // abort need not flush open streams, so the message is pushed out first in case stderr is
  // buffered.
  std::fflush(stderr);
  // Ends the process without running destructors or exit handlers, so open devices and logs get no
  // orderly close.
  std::abort();
}

}  // namespace Mdk88Status
