// EncodeUt: the number scanners behind Encode and EncodeNext, and the table
// of magnitude letters shared with Decode.
//
// Texts end at their first 0 byte or at their capacity; positions are 0-based.
// Scanning never depends on the process locale.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace EncodeUt {

// Magnitude letters for the powers of 1000 from 10^-24 to 10^24:
// Magnitudes[K + 8] is the letter for 10^(3K), K in -8..8:
// y z a f p n µ m (blank) k M G T P E Z Y. µ is the Mac Roman byte 0xB5; on
// input 'u' is accepted in its place.
inline constexpr int32_t kMagnitudeCount = 17;
extern const char Magnitudes[kMagnitudeCount];
inline constexpr char kMicro = static_cast<char>(0xB5);

// The letter for K in -8..8; a blank outside that range.
char GetMagnitudeUnit(int32_t k);
// The index K of a magnitude letter ('u' reads as µ, the blank as 0), or
// false when `ch` is none.
bool FindMagnitude(char ch, int32_t& k);

// While true a comma is read as the decimal point of a real. True from the
// start; AllowComma sets it and returns the previous value.
extern bool PermitComma;
bool AllowComma(bool permit);

// Integer scanner. Skips blanks, an optional sign ("-" with allowNegative
// false sets overflow and fails), blanks, then digits up to `maximum`
// (overflow: value := maximum, false). Stops at the end, ',', '.', ';'
// (position left on it). A following k M G T P E Z Y multiplies by 1000 per
// step (overflow as above). True when digits were read; `value` is the
// magnitude, `positive` the sign.
bool NextNumber(Strings::CStr text, uint32_t& value, bool& positive, bool& overflow, int32_t& pos,
                uint32_t maximum, bool allowNegative);

// Real scanner: sign, digits, '.' (or ',' while PermitComma), exponent,
// or the words NAN / INF (any case); with allowLetter a magnitude letter
// (one blank may precede it). Trailing blanks are skipped. `end` is set to
// the text's length. False when no digit was read or the text does not
// convert (value 0.0 then, or the value read so far).
bool NextReal(Strings::CStr text, int32_t& pos, int32_t& end, bool allowLetter, double& value);

// Set scanners: a run of '0'/'1' after blanks; the last of the first N
// digits is bit 0 (N = 32 or 16; further digits are consumed and ignored).
// True when digits were read and the end, a blank or a comma follows.
bool NextSet32(Strings::CStr text, int32_t& pos, uint32_t& value);
bool NextSet16(Strings::CStr text, int32_t& pos, uint16_t& value);

// Sets PermitComma to true.
void InitModule();
void ModuleInit();

}  // namespace EncodeUt
