// Q9Error: the last error of the model-9/10 amplifier layer. A procedure that
// fails stores a code and returns; callers test the byte and clear it.
#pragma once

#include <cstdint>

namespace Q9Error {

inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kNoMemory = 15;       // record area too small
inline constexpr uint8_t kFileSize = 16;       // header or body size wrong
inline constexpr uint8_t kWrongFileKind = 17;  // identification differs
inline constexpr uint8_t kSerialMismatch = 9;
inline constexpr uint8_t kVersionMismatch = 10;
inline constexpr uint8_t kRange = 25;          // setting out of range, state unchanged
inline constexpr uint8_t kChecksum = 30;
inline constexpr uint8_t kExpired = 31;
inline constexpr uint8_t kFileError = 33;
// A calibration record or C-fast table whose values no amplifier can work
// with (not a number, or a gain or divisor of zero); its text is that of
// 33 and above.
inline constexpr uint8_t kBadValue = 34;

extern uint8_t Error;

void ModuleInit();

}  // namespace Q9Error
