// MarkerFile: the file form of the marker tree's records (".mrk").
//
// Root, 8 bytes: 0 version (1), 4 checksum.
// Marker, 104 bytes: 0 time (64-bit float), 8 text (80, zero-terminated),
// 88 value, 92 kind, 100 checksum.
// A root of another version is asked about (default No).
#pragma once

#include <cstdint>

namespace MarkerFile {

extern const int32_t FileSizes[2];
// 1 read natively, 2 read swapped, 3 failed (of the last record read).
extern int32_t LoadResult;

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
void RecordInit(void* record, int32_t level);

void InitModule();
void ModuleInit();

}  // namespace MarkerFile
