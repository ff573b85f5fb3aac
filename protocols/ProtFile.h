// ProtFile: the record procedures of the protocol tree. Protocols are
// stored only as protocol text files (ProtASCII); a request to store or load
// the tree as a tree file is refused with an alert.
#pragma once

#include <cstdint>

namespace ProtFile {

// File record sizes of the three levels (equal to the memory sizes).
extern int32_t FileSizes[3];

void InitModule();

// Both refuse: alert "Protocols cannot not be stored as TREE files ....".
bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
// Leaves the zero-filled record as it is.
void RecordInit(void* record, int32_t level);

void ModuleInit();

}  // namespace ProtFile
