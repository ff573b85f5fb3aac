// SolutionFile: the file form of the solution tree's records (".sol" files
// and the ".sol" member of every experiment bundle).
//
// File records, in the writer's byte order, reals as 4-byte floats (a value
// passes through single precision on every save), texts byte for byte:
//   root, 88 bytes:      0 int32 version (1000)   4 BaseName[80]   84 check sum
//   solution, 160 bytes: 0 int32 Index   4 Name[80]   84 real NumericValue
//                        88 NumericName[30]   118 real pH   122 pHComp[30]
//                        152 real Osmol   156 check sum
//   ingredient, 40 bytes: 0 real Conc   4 Name[30]   34 two zero bytes
//                        36 check sum
// The check sum (GLP record sums only, else 0) is that of TreeTools::ProcessCRC
// with the tree text "Sol". Readers take the root's version from the int16 at
// offset 0; a root of version 1 (the oldest layout) has BaseName at offset 2.
// Versions 1 and 1000 load without a question; 2..999 ask "This is an older"
// (default Yes), any other "This is an unknown" (default No). Files whose
// records are all 128 bytes (the placeholder tree of earlier bundles, which
// holds no solution fields) load as a present root with empty records.
#pragma once

#include <cstdint>

namespace SolutionFile {

// File record sizes per level: 88, 160, 40.
extern const int32_t FileSizes[3];
// Outcome of the last record read: 1 native order, 2 swapped, 3 failed.
extern uint8_t LoadResult;

// The tree's record procedures (see Tree::Define).
bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
void RecordInit(void* record, int32_t level);

void InitModule();
void ModuleInit();

}  // namespace SolutionFile
