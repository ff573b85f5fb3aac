// LongMath: the special 64-bit real values, their tests, a few procedures on
// reals and the saturating real-to-integer conversions.
//
// `NaN` marks a missing or undefined numeric value throughout the program.
// Its bit pattern (7FFF000000000000) is stored in files, so compare with
// `IsNaN`, never with ==.
//
// Saturating conversions: every conversion of a real that may be NaN, infinite
// or out of range to an integer goes through ToInt16Sat .. ToUInt32Sat. They
// truncate toward zero like a cast; NaN gives 0; +Inf and values above the
// type's range give its largest value; -Inf and values below the range give
// its smallest value (0 for the unsigned types). A plain static_cast of such a
// value is undefined behaviour in C++.
#pragma once

#include <bit>
#include <cstdint>

namespace LongMath {

// The missing value: quiet NaN with bit pattern 7FFF000000000000.
inline constexpr double NaN = std::bit_cast<double>(uint64_t{0x7FFF000000000000ULL});
// A NaN for 32-bit real fields: bit pattern 7FF80000.
inline constexpr float NaN_Short = std::bit_cast<float>(uint32_t{0x7FF80000U});
// Positive infinity: bit pattern 7FF0000000000000.
inline constexpr double Inf = std::bit_cast<double>(uint64_t{0x7FF0000000000000ULL});

// The degree factor: the stored real 0.01745329251994329 (3F91DF46A2529D37),
// two units in the last place below the nearest value to pi/180.
inline constexpr double DegFactor = std::bit_cast<double>(uint64_t{0x3F91DF46A2529D37ULL});

// 1.0 when `exponent` is exactly 0 (even for a NaN base), else std::pow.
double power(double base, double exponent);

// Integer power. exponent 0 gives 1.0; a NaN base gives NaN; a positive base
// gives pow(base, exponent); base 0 gives 0.0 for a positive exponent and
// +Inf for a negative one; a negative base gives the power of its absolute
// value, negated for an odd exponent.
double powerI(double base, int32_t exponent);

double DegToRad(double degrees);  // degrees * DegFactor
double RadToDeg(double radians);  // radians / DegFactor

// Tests on the bit pattern (the sign is ignored):
bool IsValidNumber(double x);  // finite: the exponent bits are not all 1
bool IsNaN(double x);          // exponent all 1, mantissa not 0
bool IsInf(double x);          // exponent all 1, mantissa 0 (either sign)
bool IsEven(int32_t value);    // value % 2 == 0 (negative values too)

// Saturating real-to-integer conversions (see the top of this file).
int16_t ToInt16Sat(double x);
int32_t ToInt32Sat(double x);
int64_t ToInt64Sat(double x);
uint16_t ToUInt16Sat(double x);
uint32_t ToUInt32Sat(double x);

// The values above are compile-time constants; InitModule exists for the
// start-up order and does nothing else. ModuleInit runs it once.
void InitModule();
void ModuleInit();

}  // namespace LongMath
