/*
 * Reads one number at a position the caller holds, so that several can be taken from the same
 * text. The caller's pos goes by reference to EncodeUt's scanners, and the result is their bool
 * rather than an index. Two templates serve the integer widths, which differ only in the maximum
 * passed down and the type stored.
 */
#include "base/EncodeNext.h"

#include "base/EncodeUt.h"

namespace EncodeNext {

namespace {

using Strings::CStr;

// Signed read with the symmetric range -maximum..maximum; an overflow of a
// negative number gives the complement of the maximum (-maximum - 1).
template <typename T>
bool Signed(CStr text, int32_t& pos, T& value, uint32_t maximum) {
  uint32_t v = 0;
  bool positive = true, overflow = false;
  const bool ok = EncodeUt::NextNumber(text, v, positive, overflow, pos, maximum, true);
  // Widened to 64 bits so that -m - 1 is computed in range: 2147483647 gives -2147483648, and
  // 32767 gives -32768 for Int16.
  const int64_t m = static_cast<int64_t>(v);
  if (ok) value = static_cast<T>(positive ? m : -m);
  else value = static_cast<T>((overflow && !positive) ? -m - 1 : m);
  return ok;
}

template <typename T>
bool Unsigned(CStr text, int32_t& pos, T& value, uint32_t maximum) {
  uint32_t v = 0;
  bool positive = true, overflow = false;
  const bool ok = EncodeUt::NextNumber(text, v, positive, overflow, pos, maximum, false);
  // Stored on failure too, so the caller's old value is lost either way. The scanner needs a
  // 32-bit variable, hence v between it and a 16-bit T.
  value = static_cast<T>(v);
  return ok;
}

}  // namespace

bool Integer(CStr text, int32_t& pos, int32_t& value) { return Signed(text, pos, value, 2147483647u); }
bool Int32(CStr text, int32_t& pos, int32_t& value) { return Signed(text, pos, value, 2147483647u); }
bool Int16(CStr text, int32_t& pos, int16_t& value) { return Signed(text, pos, value, 32767u); }
bool Cardinal(CStr text, int32_t& pos, uint32_t& value) { return Unsigned(text, pos, value, 4294967295u); }
bool Card32(CStr text, int32_t& pos, uint32_t& value) { return Unsigned(text, pos, value, 4294967295u); }
bool Card16(CStr text, int32_t& pos, uint16_t& value) { return Unsigned(text, pos, value, 65535u); }
bool Set16(CStr text, int32_t& pos, uint16_t& value) { return EncodeUt::NextSet16(text, pos, value); }
bool Set32(CStr text, int32_t& pos, uint32_t& value) { return EncodeUt::NextSet32(text, pos, value); }

bool Real(CStr text, int32_t& pos, double& value) {
  int32_t end = 0;
  // The end position is dropped: unlike Encode::Real, success here does not depend on pos having
  // reached it.
  return EncodeUt::NextReal(text, pos, end, false, value);
}

bool Engineering(CStr text, int32_t& pos, double& value) {
  int32_t end = 0;
  return EncodeUt::NextReal(text, pos, end, true, value);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  EncodeUt::ModuleInit();
}

}  // namespace EncodeNext
