// StimFile: the file form (".pgf") of the stimulus tree records and the three
// record procedures that the stimulus trees hand to Tree::Define.
//
// File record sizes: root 1144, stimulation 248, channel 400, segment 80
// bytes. Each level's conversion is one fixed list of codec steps run in
// read-native, read-swapped or write mode. Roots of older versions use a short
// form (checksum at 580, parameter rows 1 to 7 absent); every root written has
// the full form. Channels of the older layout (a text at 216, the checksum at
// 268) are moved to the current layout on reading. Every level ends with the
// record checksum rule (TreeTools::ProcessCRC), active only in GLP mode.
//
// The conversions run through the shared driver of TreeFileModule. The file
// image built by RamToFile is valid only until the next conversion.
// Main thread only.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "records/TreeFileModule.h"

namespace StimFile {

extern int32_t FileSizes[Stim::Levels];
// Result of the last conversion from a file: 1 native, 2 swapped, 3 failed.
extern uint8_t LoadResult;
// Record counters (see ViveroFile::Levels).
extern int32_t Levels[Stim::Levels];
extern char TextDescriptor[32];  // "Stim"

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
// FileToRam straight from the tree loader's read area, for
// Tree::SetImageToRam on a tree defined with FileSizes: the same records,
// results and messages without copying the file bytes into the record first.
bool ImageToRam(void* image, void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
// Does nothing (the one record initialisation of every tree-file module).
using TreeFileModule::RecordInit;
// Converts a file image of the level, as RamToFile builds it, to the other
// byte order in place. FALSE for an illegal level.
bool SwapImage(void* image, int32_t level);
// 1144, 248, 400, 80; another level: an alert line and 0.
int32_t FileBlockSize(int32_t level);

void InitModule();
void ModuleInit();

}  // namespace StimFile
