// Q9StateFile: the 400-byte block in which every recorded series keeps the
// state of the model-9/10 amplifier, and its conversion to and from the
// working state record.
//
// The block is written in the writer's byte order; the reader is told whether
// to swap. Texts are copied as bytes, flags and bytes unchanged, 16-bit
// integers and reals swapped as units of their own width. With
// SubtractCSlow2 set, bytes 80..95 hold C-slow, C-slow 2, G-series and
// R-series 2 as 32-bit floats; otherwise C-slow and G-series as 64-bit
// floats. Bytes no field covers are zero (the writer clears the block).
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"

namespace Q9StateFile {

inline constexpr int32_t kBlockSize = 400;

// TRUE when the block begins "QOR_" (a model-9/10 block).
bool IsQorState(const uint8_t* block);
int32_t GetStateBlockFileSize();
int32_t GetStateBlockRAMSize();
// Any 400 bytes give a record: cleared first, then read field by field,
// then the values older writers left empty are repaired. The identifier is
// ended within its field; the setting bytes (range, gain, filters, C-slow
// range, ...) come back as stored, also values no setting has: a reader
// that names or applies one takes only the values it knows.
void FileToState(const uint8_t* block, Q9Types::Q9StateRecord& record, bool swap);
// The same for a block read from a file that may end early: the fields the
// data do not cover stay cleared; FALSE when the data are shorter than a block.
[[nodiscard]] bool FileToState(const uint8_t* data, int32_t size, Q9Types::Q9StateRecord& record, bool swap);
void StateToFile(const Q9Types::Q9StateRecord& record, uint8_t* block);
// The field list over the codec set up by the caller.
void ProcessStateRecord(Q9Types::Q9StateRecord& record, bool reading);
// Clears the record and sets the codec to read the data (at most blockSize
// bytes; nil or a negative size read as empty) in the order asked; answers
// the bytes the codec may read.
int32_t StartReading(const uint8_t* data, int32_t size, int32_t blockSize, Q9Types::Q9StateRecord& record, bool swap);
// Ends the identifier within its field; every other byte stays as read.
void MakeSafe(Q9Types::Q9StateRecord& record);

void ModuleInit();

}  // namespace Q9StateFile
