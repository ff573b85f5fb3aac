// ViveroFile: the file form (".pul") of the data tree records and the three
// record procedures that the data tree hands to Tree::Define.
//
// File record sizes: root 640, group 144, series 1728, sweep 352, trace 512
// bytes. Each level's conversion is one fixed list of codec steps (file
// offset, memory field), run in read-native, read-swapped or write mode, so
// files of either byte order load. Records are versioned by size: a shorter
// file record reads with a zero tail, a longer one is cut (the container
// does that). Every level ends with the record checksum rule
// (TreeTools::ProcessCRC), which is active only in GLP mode.
//
// The conversions run through the shared driver of TreeFileModule. The file
// image built by RamToFile lies in a module buffer and is valid only until the
// next conversion. Main thread only.
#pragma once

#include <cstdint>

#include "records/TreeFileModule.h"
#include "records/Vivero.h"

namespace ViveroFile {

// File record sizes of levels 0..4.
extern int32_t FileSizes[Vivero::Levels];
// Result of the last conversion from a file: 1 native, 2 swapped, 3 failed.
extern uint8_t LoadResult;
// Record counters: converting a record of level l clears the deeper counters
// and increments counter l (1-based position among its sisters).
extern int32_t Levels[Vivero::Levels];
// The tree name used in checksum messages ("Vivero").
extern char TextDescriptor[32];

// Converts the file image that the container read into the record space into
// the memory record, in place. fileSize is not used.
bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
// FileToRam straight from the tree loader's read area, for
// Tree::SetImageToRam on a tree defined with FileSizes: the same records,
// results and messages without copying the file bytes into the record first.
bool ImageToRam(void* image, void* record, int32_t level, int32_t fileSize, bool swapped);
// Builds the file image of a record in the module buffer; image := its address.
bool RamToFile(void* record, int32_t level, void*& image);
// Does nothing: new records are filled by the data tree tools.
using TreeFileModule::RecordInit;
// Converts a file image of the level, as RamToFile builds it, to the other
// byte order in place: the image a writer of the other byte order would
// produce for the same record. FALSE for an illegal level.
bool SwapImage(void* image, int32_t level);

void InitModule();
void ModuleInit();

}  // namespace ViveroFile
