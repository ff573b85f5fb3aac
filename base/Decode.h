// Decode: numbers to text.
//
// Every procedure APPENDS its text to the text already in the destination;
// clear the destination first to get the number alone. Let S be the
// destination's length before the call and H its capacity minus one.
//
// Integer forms (Integer, Cardinal, Hexadecimal, Octal, Set32, Set16):
//  - width <= 0: free format (Integer, Cardinal, the sets); Hexadecimal and
//    Octal append nothing.
//  - width W > 0: a right-aligned field of exactly W characters at S..S+W-1,
//    blanks on the left. A field that would end beyond H appends nothing
//    (sets: the overflow mark instead); a field ending exactly at H gets no
//    0 byte behind it.
//  - A destination without a 0 byte (full) is left unchanged.
// Overflow mark: a number that does not fit its field fills it with " ***..."
// (3 or more places) or "**" / "*"; it never reaches the last place of the
// string.
//
// Real forms (Fixed, Scientific, Engineering): the width is first reduced to
// H; the text is right-aligned in the field when shorter, written whole (as
// far as the capacity allows) when longer. NaN is "NAN", either infinity
// "INF". The decimal point is always '.', whatever the process locale.
//
// Engineering notation ends in a magnitude letter for the power of 1000:
// y z a f p n µ m (blank) k M G T P E Z Y, µ being the Mac Roman byte 0xB5.
//
// No procedure fails or keeps state; all may be called from any thread.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Decode {

void Integer(int32_t value, Strings::Str dst, int32_t width);
void Cardinal(uint32_t value, Strings::Str dst, int32_t width);
// Capital hex digits; width must be positive (else nothing is appended).
void Hexadecimal(uint32_t value, Strings::Str dst, int32_t width);
void Octal(uint32_t value, Strings::Str dst, int32_t width);
// Digits '0'/'1', highest bit leftmost. bitCount 1..32 (1..16 for Set16);
// other values mean 32 (16). Width <= 0 shows bits from the highest member
// down to 0; a positive width less than bitCount, or a member at or above
// bitCount, gives the overflow mark.
void Set32(uint32_t set, Strings::Str dst, int32_t width, int32_t bitCount);
void Set16(uint16_t set, Strings::Str dst, int32_t width, int32_t bitCount);

// Fixed point with `decimals` decimals; scientific when it does not fit.
void Fixed(double value, Strings::Str dst, int32_t width, int32_t decimals);
// Mantissa and exponent ("1.23E+05"), width-6 significant digits; "***"
// when the width is 6 or less.
void Scientific(double value, Strings::Str dst, int32_t width);
// The same field as Scientific appends to an empty destination, written at
// out (room for ScientificRoom bytes; width below it) in one pass, without
// a 0 byte; its length. For writers that put one number after another into
// a buffer.
inline constexpr int32_t ScientificRoom = 80;
int32_t ScientificField(double value, char* out, int32_t width);
// The fields of 16 places (ScientificField with width 16) of `count` values,
// the field of values[i] at out + i * stride (stride >= 16), 16 bytes each
// and nothing written between them. A float's field always has 16 places;
// the doubles stop before the first value whose field is longer (a negative
// value below 1E-99 in magnitude): the count written. Eight values at a time
// in vector lanes where the processor has 512-bit vectors (four with AVX2
// and fused multiply-add), with the same bytes as ScientificField.
void ScientificFields16(const float* values, int32_t count, char* out, int32_t stride);
int32_t ScientificFields16(const double* values, int32_t count, char* out, int32_t stride);
// Mantissa and magnitude letter ("123.46k"), width-3 significant digits (at
// least 3); scientific beyond the letters' range; "***" for width <= 5.
void Engineering(double value, Strings::Str dst, int32_t width);

void ModuleInit();

}  // namespace Decode
