// StimFileV8: the file form of the version-8 stimulus tree records and the
// record procedures for Tree::Define.
//
// File record sizes: root 2, stimulation 408, segment 50 bytes. A record is
// converted only when the file is swapped, its file and memory sizes differ,
// or the root's version was not 8 (MustConvert); an unswapped version-8 root
// stays as read (LoadResult 0). Stimulations of versions 5 and 6 (shorter
// triggers, later fields 30 bytes earlier) are read into the version-8 form;
// every record written uses the version-8 layout. Main thread only.
#pragma once

#include <cstdint>

#include "records/StimV8.h"
#include "records/TreeFileModule.h"

namespace StimFileV8 {

extern int32_t FileSizes[StimV8::Levels];
// Result of the last conversion: 0 not processed, 1 native, 2 swapped, 3 failed.
extern uint8_t LoadResult;
extern int32_t PresentVersion;
extern bool MustConvert;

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

}  // namespace StimFileV8
