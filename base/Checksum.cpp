/*
 * Adds up a memory block without keeping any state; groups are built from single bytes by shifts,
 * so the area needs no alignment and the host's byte order does not change the results.
 */
#include "base/Checksum.h"

namespace Checksum {

uint32_t Sum32(const void* area, int32_t length) {
  if (area == nullptr || length <= 0) return 0;
  const auto* b = static_cast<const unsigned char*>(area);
  uint32_t sum = 0;
  int32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    // The casts come before the shifts because a byte promotes to signed int, which a top byte of
    // 128 or more would overflow at << 24.
    sum += static_cast<uint32_t>(b[i]) | (static_cast<uint32_t>(b[i + 1]) << 8) |
           (static_cast<uint32_t>(b[i + 2]) << 16) | (static_cast<uint32_t>(b[i + 3]) << 24);
  }
  switch (length - i) {
    case 1:
      sum += b[i];
      break;
    case 2:
      sum += static_cast<uint32_t>(b[i]) + 256u * b[i + 1];
      break;
    case 3:
      // Bytes 1, 2, 3 add 1 + 512 + 3 = 516.
      sum += static_cast<uint32_t>(b[i]) + 256u * b[i + 1] + b[i + 2];
      break;
    default:
      break;
  }
  return sum;
}

uint32_t Sum32Swapped(const void* area, int32_t length) {
  if (area == nullptr || length <= 0) return 0;
  const auto* b = static_cast<const unsigned char*>(area);
  const int32_t whole = length / 4 * 4;
  uint32_t sum = 0;
  for (int32_t i = 0; i < whole; i += 4) {
    sum += (static_cast<uint32_t>(b[i]) << 24) | (static_cast<uint32_t>(b[i + 1]) << 16) |
           (static_cast<uint32_t>(b[i + 2]) << 8) | static_cast<uint32_t>(b[i + 3]);
  }
  // Length 10 gives whole = 8, so Sum32 gets two bytes, too few for its group loop; an empty rest
  // adds 0.
  return sum + Sum32(b + whole, length - whole);
}

uint32_t Sum8(const void* area, int32_t length) {
  if (area == nullptr || length <= 0) return 0;
  const auto* b = static_cast<const unsigned char*>(area);
  uint32_t sum = 0;
  // Byte order does not matter here: 1, 2 and 2, 1 both give 3.
  for (int32_t i = 0; i < length; ++i) sum += b[i];
  return sum;
}

void ModuleInit() {}

}  // namespace Checksum
