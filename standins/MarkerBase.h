// MarkerBase, MarkerFile (stand-in): the sizes and record procedures of the
// marker tree (2 levels). Stand-in until the experiment-file subsystem exists.
#pragma once

#include <cstdint>

#include "standins/OpaqueRecords.h"

namespace MarkerBase {
inline const int32_t RamSizes[2] = {128, 128};
}  // namespace MarkerBase

namespace MarkerFile {
inline const int32_t FileSizes[2] = {128, 128};
inline bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  return OpaqueRecords::FileToRam(record, level, fileSize, swapped);
}
inline bool RamToFile(void* record, int32_t level, void*& image) {
  return OpaqueRecords::RamToFile(record, level, image);
}
inline void RecordInit(void* record, int32_t level) { OpaqueRecords::RecordInit(record, level); }
}  // namespace MarkerFile
