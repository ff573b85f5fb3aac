// ViveroFileV8: the file form of the version-8 data tree records and the
// record procedures for Tree::Define.
//
// File record sizes: root 438, group 106, series 440, sweep 216 bytes.
// Series and sweeps of versions 5 and 6 (same sizes, another layout) are read
// by the version of the last root read (PresentVersion); records are always
// written in the version-8 layout. There are no checksums. Main thread only.
#pragma once

#include <cstdint>

#include "records/TreeFileModule.h"
#include "records/ViveroV8.h"

namespace ViveroFileV8 {

extern int32_t FileSizes[ViveroV8::Levels];
// Result of the last conversion from a file: 1 native, 2 swapped, 3 failed.
extern uint8_t LoadResult;
// Version of the last root read (8 after writing).
extern int32_t PresentVersion;

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
// FileToRam straight from the tree loader's read area, for
// Tree::SetImageToRam on a tree defined with FileSizes: the same records,
// results and messages without copying the file bytes into the record first.
bool ImageToRam(void* image, void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
using TreeFileModule::RecordInit;
// Converts a version-8 image of the level to the other byte order in place.
bool SwapImage(void* image, int32_t level);

void InitModule();
void ModuleInit();

}  // namespace ViveroFileV8
