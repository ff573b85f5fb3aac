// Mdk88Status: the driver-wide constants and status codes of the Mdk 8+8
// acquisition-unit driver, their description texts, and the check that stops
// the program when a caller breaks a precondition.
//
// Every driver operation that reports a status returns one of the codes
// below; 0 is success. Codes 11 and 33 and every value outside 0..50 have no
// text of their own ("Unknown status"); 15 and 17 share one text. Code 33 is
// returned (log file cannot be created) although it has no text.
#pragma once

#include <cstdint>

namespace Mdk88Status {

inline constexpr int32_t kDriverVersion = 7;
inline constexpr int32_t kServerInterfaceVersion = 8;

enum : int32_t {
  kOk = 0,
  kIncompatibleVersion = 1,
  kConflictingAd7 = 2,
  kServiceNotConnected = 3,
  kBusy = 4,
  kCannotOpenDevice = 5,
  kDeviceInUse = 6,
  kDeviceNotAvailable = 7,
  kUnitNotAccessible = 8,
  kInvalidEepromOffset = 12,
  kInvalidEepromSize = 13,
  kBufferAllocation = 14,
  kFifoOverflow = 15,
  kFifoUnderflow = 16,
  kFileIO = 18,
  kReadIncomplete = 19,
  kWriteIncomplete = 20,
  kInvalidChannel = 22,
  kInvalidDevice = 25,
  kInvalidInterval = 27,
  kInvalidSequence = 28,
  kUnknownSession = 29,
  kInvalidString = 30,
  kInvalidTriggerMode = 31,
  kInvalidUnit = 32,
  kLogFileNotCreated = 33,
  kOutOfMemory = 34,
  kInputBufferMissing = 40,
  kOutputDataMissing = 41,
  kInvalidDovurReadCount = 43,
  kInvalidDovurWriteCount = 44,
  kThreadCreation = 48,
  kUnitMissing = 49,
};

// The description of a status code; "Unknown status" for codes without one.
// The text is a static 0-terminated string.
const char* Description(int32_t status);

// Stops the program with a diagnostic naming the function, the source and
// the failed condition. Used through MDK88_REQUIRE.
[[noreturn]] void Fail(const char* function, const char* source, const char* condition);

}  // namespace Mdk88Status

// A caller's argument error is a programming error: the program stops.
#define MDK88_REQUIRE(condition) \
  do { \
    if (!(condition)) Mdk88Status::Fail(__func__, __FILE__, #condition); \
  } while (false)
