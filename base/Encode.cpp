/*
 * Turns a whole text into one number, returning -1 or the index where reading stopped. Hexadecimal
 * and octal share a digit loop here; the other forms start EncodeUt's scanners at index 0 and
 * translate their bool and position into that result.
 */
#include "base/Encode.h"

#include "base/EncodeUt.h"

namespace Encode {

namespace {

using Strings::CStr;

// Gives 0 beyond the capacity, so a full text without a 0 byte still ends the loops in Radix.
char At(CStr text, int32_t i) { return (i >= 0 && i < text.cap) ? text.p[i] : 0; }

int32_t Radix(CStr text, uint32_t& value, uint32_t radix) {
  value = 0;
  int32_t pos = 0;
  while (At(text, pos) == ' ') ++pos;
  for (;; ++pos) {
    const char c = At(text, pos);
    if (c == 0) return -1;
    // Starting at radix makes a non-digit stop the loop, just like '8' in octal.
    uint32_t digit = radix;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    if (digit >= radix) return pos;
    // 64 bits keep the carry: the ninth digit of "1FFFFFFFF" gives 0x1FFFFFFFF, so the value
    // becomes 0xFFFFFFFF and 8 is returned.
    const uint64_t next = static_cast<uint64_t>(value) * radix + digit;
    if (next > 0xFFFFFFFFull) {
      value = 0xFFFFFFFFu;
      return pos;
    }
    value = static_cast<uint32_t>(next);
  }
}

}  // namespace

int32_t Integer(CStr text, int32_t& value) {
  uint32_t v = 0;
  bool positive = true, overflow = false;
  int32_t pos = 0;
  const bool ok = EncodeUt::NextNumber(text, v, positive, overflow, pos, 2147483647u, true);
  if (ok) {
    value = positive ? static_cast<int32_t>(v) : -static_cast<int32_t>(v);
    return -1;
  }
  // ~2147483647 is -2147483648, reached without a signed overflow; other failures leave v without
  // its sign.
  value = (overflow && !positive) ? ~static_cast<int32_t>(v) : static_cast<int32_t>(v);
  return pos;
}

int32_t Cardinal(CStr text, uint32_t& value) {
  bool positive = true, overflow = false;
  int32_t pos = 0;
  return EncodeUt::NextNumber(text, value, positive, overflow, pos, 4294967295u, false) ? -1 : pos;
}

int32_t Hexadecimal(CStr text, uint32_t& value) { return Radix(text, value, 16); }
int32_t Octal(CStr text, uint32_t& value) { return Radix(text, value, 8); }

int32_t Set16(CStr text, uint16_t& value) {
  int32_t pos = 0;
  return EncodeUt::NextSet16(text, pos, value) ? -1 : pos;
}

int32_t Set32(CStr text, uint32_t& value) {
  int32_t pos = 0;
  return EncodeUt::NextSet32(text, pos, value) ? -1 : pos;
}

namespace {
int32_t WholeReal(CStr text, double& value, bool letter) {
  int32_t pos = 0, end = 0;
  const bool ok = EncodeUt::NextReal(text, pos, end, letter, value);
  return (ok && pos >= end) ? -1 : pos;
}
}  // namespace

int32_t Real(CStr text, double& value) { return WholeReal(text, value, false); }
int32_t Engineering(CStr text, double& value) { return WholeReal(text, value, true); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  EncodeUt::ModuleInit();
}

}  // namespace Encode
