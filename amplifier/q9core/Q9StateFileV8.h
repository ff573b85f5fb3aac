// Q9StateFileV8: the 104-byte amplifier state block of the older version-8
// data files (32-bit floats and bytes), read into the current state record
// with the fields the old block lacks derived, and written back in the old
// layout (always the "877" variant).
//
// The variant is told by the format tag in bytes 100..103: "862" (layout B,
// no external stimulus scale), "877" (layout A), anything else the plain
// layout A without board count.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"

namespace Q9StateFileV8 {

inline constexpr int32_t kBlockSize = 104;

void FileV8ToStateV9(const uint8_t* block, Q9Types::Q9StateRecord& record, bool swap);
// For a block that may end early: uncovered fields stay cleared (a missing
// tag reads as the plain variant); FALSE when shorter than a block.
[[nodiscard]] bool FileV8ToStateV9(const uint8_t* data, int32_t size, Q9Types::Q9StateRecord& record, bool swap);
// Writes the record into the caller's block (which it does not clear).
void StateV9ToFileV8(const Q9Types::Q9StateRecord& record, uint8_t* block);
// TRUE when the format tag of the block under the codec is "862" or "877".
bool ExtendedFormat();
// Current gain, filter bandwidths, Rs time constant and current-clamp gain
// from the settings the old block holds.
void FillDeducedV9Fields(Q9Types::Q9StateRecord& record);

void ModuleInit();

}  // namespace Q9StateFileV8
