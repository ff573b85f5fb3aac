// Encode: a whole text to a number.
//
// Every procedure returns -1 on success, else the index at which conversion
// stopped; the output then holds the value read so far (or the overflow
// value). Independent of the process locale.
//
//  - Integer: a number from the start of the text; characters after it are
//    allowed ("42abc" gives 42, -1). A k M G T P E Z Y right after the digits
//    multiplies by powers of 1000 ("10k" = 10000). Overflow gives
//    2147483647 (-2147483648 for a negative number) and the index of the
//    digit that did not fit.
//  - Cardinal: as Integer for 0..4294967295; a "-" fails.
//  - Hexadecimal, Octal: every character after leading blanks must be a
//    digit of the radix up to the end; overflow gives 4294967295.
//  - Set16, Set32: '0'/'1' digits followed by the end, a blank or a comma.
//  - Real: a real and only blanks after it; "NAN"/"INF" read as
//    LongMath::NaN / LongMath::Inf; ',' is a decimal point while
//    EncodeUt::PermitComma is set.
//  - Engineering: as Real, with a magnitude letter allowed ("1.5m",
//    "10 k", "2.2u", "2.2µ").
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Encode {

int32_t Integer(Strings::CStr text, int32_t& value);
int32_t Cardinal(Strings::CStr text, uint32_t& value);
int32_t Hexadecimal(Strings::CStr text, uint32_t& value);
int32_t Octal(Strings::CStr text, uint32_t& value);
int32_t Set16(Strings::CStr text, uint16_t& value);
int32_t Set32(Strings::CStr text, uint32_t& value);
int32_t Real(Strings::CStr text, double& value);
int32_t Engineering(Strings::CStr text, double& value);

void ModuleInit();

}  // namespace Encode
