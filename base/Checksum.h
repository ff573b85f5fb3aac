// Checksum: the plain check sums that the program calls CRCs.
//
// They are sums, not polynomial CRCs: the settings file's last line, the
// per-record checks of tree files and the single-block file header all use
// them. Both read the bytes in the machine's byte order (little-endian here),
// so stored sums depend on it; the numerics' integer vector kernels forward
// to these two so the sums exist once.
#pragma once

#include <cstdint>

namespace Checksum {

// The 32-bit sum of `length` bytes: the length div 4 four-byte groups, each
// read little-endian (b0 + 256 b1 + 65536 b2 + 16777216 b3), summed modulo
// 2^32, plus the rest: 1 byte adds b0, 2 bytes add b0 + 256 b1, 3 bytes add
// b0 + 256 b1 + b2 (the third byte unshifted, as stored sums have it).
// A nil area or a length of 0 or less gives 0.
uint32_t Sum32(const void* area, int32_t length);

// Sum32 as a machine of the other byte order computes it: each four-byte
// group read big-endian (b3 + 256 b2 + 65536 b1 + 16777216 b0); a rest of
// 1 to 3 bytes adds what it adds to Sum32. (Every record checksummed in the
// program is a whole number of groups long.)
uint32_t Sum32Swapped(const void* area, int32_t length);

// The sum of `length` bytes, each unsigned 0..255, modulo 2^32.
// A nil area or a length of 0 or less gives 0.
uint32_t Sum8(const void* area, int32_t length);

void ModuleInit();

}  // namespace Checksum
