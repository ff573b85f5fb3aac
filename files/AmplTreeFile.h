// AmplTreeFile: the file form of the amplifier-state tree's records.
//
// Root, 80 bytes: 0 version (1000), 4 mark word, 8 version text (32),
// 40 amplifier name (32), 72 active amplifier, 73 acquisition board,
// 74 program kind + 1, 76 checksum.
// Series, 16 bytes: 0 mark word, 4 series number, 12 checksum.
// State, 560 bytes: 0 mark word, 4 state number, 8 kind, 16 lock-in block
// (96), 112 amplifier state block (400), 512 and 516 solution indices,
// 556 checksum.
// Records are converted through the record codec; a file of the other byte
// order is read swapped. The root's version is checked: 1000 and 9 load,
// older versions (8..999) and unknown ones are asked about.
#pragma once

#include <cstdint>

namespace AmplTreeFile {

extern const int32_t FileSizes[3];
// 1 read natively, 2 read swapped, 3 failed (of the last record read).
extern int32_t LoadResult;

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
void RecordInit(void* record, int32_t level);

void InitModule();
void ModuleInit();

}  // namespace AmplTreeFile
