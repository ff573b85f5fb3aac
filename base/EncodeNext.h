// EncodeNext: read the next number of a text from a position and advance the
// position past it, so that a line with several numbers is read one by one.
// Each returns true when a number was read.
//
// Integers stop before ',', '.' and ';' (the caller skips the separator);
// the ranges are symmetric (-2147483647..2147483647, -32767..32767) and an
// overflow gives the type's limit (-2147483648 / -32768 for negative
// numbers) with false. Reals leave the position behind the number and its
// trailing blanks.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace EncodeNext {

[[nodiscard]] bool Integer(Strings::CStr text, int32_t& pos, int32_t& value);
bool Int32(Strings::CStr text, int32_t& pos, int32_t& value);
[[nodiscard]] bool Int16(Strings::CStr text, int32_t& pos, int16_t& value);
bool Cardinal(Strings::CStr text, int32_t& pos, uint32_t& value);
bool Card32(Strings::CStr text, int32_t& pos, uint32_t& value);
bool Card16(Strings::CStr text, int32_t& pos, uint16_t& value);
bool Set16(Strings::CStr text, int32_t& pos, uint16_t& value);
bool Set32(Strings::CStr text, int32_t& pos, uint32_t& value);
bool Real(Strings::CStr text, int32_t& pos, double& value);
bool Engineering(Strings::CStr text, int32_t& pos, double& value);

void ModuleInit();

}  // namespace EncodeNext
