// SvStateFile: the 400-byte block in which every recorded series keeps the
// state of the two-electrode clamp, and its conversion to and from the
// state record. The block has no byte-order mark of its own: integers and
// reals are in the order of the data file that holds it, and the reader is
// told whether to swap. Texts are copied as bytes. Bytes no field covers
// are zero. The channels of the command port and status input, the gain
// really on the hardware and the V-comp ready flag are not stored.
#pragma once

#include <cstdint>

#include "amplifier/control/SvTypes.h"

namespace SvStateFile {

inline constexpr int32_t kBlockSize = 400;

// TRUE when the block begins "Sv_", whatever version follows.
bool Is_Sv_State(const uint8_t* block);
// Writes the record into the block (cleared first); the record is unchanged.
void StateToFile(const SvTypes::SvStateRecord& record, uint8_t* block);
// Reads a block of `size` bytes into a cleared record, its setting bytes as
// stored (one that names no setting stays: every reader bounds its own
// lookups), and gives it to the caller. FALSE, the caller's
// record untouched, when the data are shorter than a block or are no
// two-electrode state.
bool FileToState(const uint8_t* data, int32_t size, SvTypes::SvStateRecord& record, bool swapped);
bool FileToState(const uint8_t* block, SvTypes::SvStateRecord& record, bool swapped);
// The field list over the codec set up by the caller.
void ProcessStateRecord(SvTypes::SvStateRecord& record);

void ModuleInit();

}  // namespace SvStateFile
