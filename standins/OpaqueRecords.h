// OpaqueRecords (stand-in helper): record procedures for the stand-in tree of
// the analysis plots. Its records are stored as they lie in memory, in the
// writer's byte order; the real module replaces these with codec step lists.
#pragma once

#include <cstdint>

namespace OpaqueRecords {

inline bool FileToRam(void* /*record*/, int32_t /*level*/, int32_t /*fileSize*/, bool /*swapped*/) {
  return true;
}
inline bool RamToFile(void* record, int32_t /*level*/, void*& image) {
  image = record;
  return true;
}
inline void RecordInit(void* /*record*/, int32_t /*level*/) {}

// A record of a stand-in tree: the tree flags word, a version and room for
// the owner's fields.
struct Record {
  uint32_t NodeFlags;
  int32_t Version;
  uint8_t Data[120];
};

}  // namespace OpaqueRecords
