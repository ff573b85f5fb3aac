// NotebookText: small helpers with which the numerics modules compose their
// Notebook lines (numbers formatted locale-independently through Decode).
// Internal to the numerics library.
#pragma once

#include <cstdint>

#include "base/Decode.h"
#include "base/Strings.h"

namespace NotebookText {

// Appends `value` in scientific notation with `digits` significant digits,
// right-aligned in a field of `width` characters.
inline void AppendReal(Strings::Str line, double value, int32_t width, int32_t digits) {
  Strings::Text<64> number;
  Decode::Scientific(value, number, (digits < 1 ? 1 : digits) + 6);
  Strings::TrimLeading(number, ' ');
  for (int32_t pad = width - Strings::Length(number); pad > 0; --pad) Strings::Concat(line, " ");
  Strings::Concat(line, number);
}

// Appends `value` with `decimals` decimals, right-aligned in `width` characters.
inline void AppendFixed(Strings::Str line, double value, int32_t width, int32_t decimals) {
  Decode::Fixed(value, line, width, decimals);
}

inline void AppendInt(Strings::Str line, int32_t value, int32_t width) { Decode::Integer(value, line, width); }

}  // namespace NotebookText
