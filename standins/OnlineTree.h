// OnlineTree, OnlineFile, OnlineProcs (stand-in): the analysis-plot tree
// (3 levels). Stand-in until online analysis and its editor exist.
#pragma once

#include <cstdint>

#include "standins/OpaqueRecords.h"

namespace OnlineTree {
inline const int32_t RamSizes[3] = {128, 128, 128};
}  // namespace OnlineTree

namespace OnlineFile {
inline const int32_t FileSizes[3] = {128, 128, 128};
inline bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  return OpaqueRecords::FileToRam(record, level, fileSize, swapped);
}
inline bool RamToFile(void* record, int32_t level, void*& image) {
  return OpaqueRecords::RamToFile(record, level, image);
}
inline void RecordInit(void* record, int32_t level) { OpaqueRecords::RecordInit(record, level); }
}  // namespace OnlineFile

namespace OnlineProcs {
// The first field after the tree flags := 11, the rest cleared; FALSE for nil.
inline bool FillDefaultRoot(void* root) {
  if (root == nullptr) return false;
  auto* r = static_cast<OpaqueRecords::Record*>(root);
  const uint32_t flags = r->NodeFlags;
  *r = OpaqueRecords::Record{};
  r->NodeFlags = flags;
  r->Version = 11;
  return true;
}
// Saves the analysis methods: the settable answer (TRUE at start), each call
// counted.
inline bool SaveAnswer = true;
inline int32_t SaveCalls = 0;
inline bool Save() {
  ++SaveCalls;
  return SaveAnswer;
}
}  // namespace OnlineProcs
