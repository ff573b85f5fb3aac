// A small three-level tree with a toy record, for the tree and container
// tests: the record's file form is 16 bytes (value, flags, name) and goes
// through the record codec like every real record.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/Bytes.h"
#include "records/Tree.h"

namespace Toy {

struct Record {
  uint32_t NodeFlags;
  int32_t Value;
  char Name[8];
};

inline constexpr int32_t kFileSize = 16;
inline uint8_t Image[32];
inline int32_t Converted = 0;  // FileToRam calls
inline int32_t Inits = 0;      // RecordInit calls
inline bool LastSwapped = false;

inline void Steps(Record& r) {
  Bytes::ProcessInt32(0, r.Value);
  Bytes::ProcessCard32(4, r.NodeFlags);
  Bytes::ProcessPoly8(8, r.Name);
}

inline bool FileToRam(void* record, int32_t /*level*/, int32_t /*fileSize*/, bool swapped) {
  ++Converted;
  LastSwapped = swapped;
  std::memcpy(Image, record, kFileSize);
  auto& r = *static_cast<Record*>(record);
  r = Record{};
  Bytes::InitProcs(Image, kFileSize, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  Steps(r);
  return r.Value != -999;  // a record that refuses to convert
}

inline bool RamToFile(void* record, int32_t /*level*/, void*& image) {
  std::memset(Image, 0, sizeof(Image));
  Bytes::InitProcs(Image, kFileSize, Bytes::ModeWrite);
  Steps(*static_cast<Record*>(record));
  image = Image;
  return true;
}

inline bool SwapImage(void* image, int32_t /*level*/) {
  Record r{};
  Bytes::InitProcs(image, kFileSize, Bytes::ModeReadSwapped);
  Steps(r);
  std::memset(image, 0, kFileSize);
  Bytes::InitProcs(image, kFileSize, Bytes::ModeWrite);
  Steps(r);
  return true;
}

inline void RecordInit(void* /*record*/, int32_t /*level*/) { ++Inits; }

inline Tree::TreeDescriptor* Define(const char* name, int32_t levels = 3, int32_t fileSize = kFileSize) {
  const int32_t ram[8] = {sizeof(Record), sizeof(Record), sizeof(Record), sizeof(Record),
                          sizeof(Record), sizeof(Record), sizeof(Record), sizeof(Record)};
  const int32_t file[8] = {fileSize, fileSize, fileSize, fileSize, fileSize, fileSize, fileSize, fileSize};
  return Tree::Define(Strings::CStr::Z(name), levels, std::span<const int32_t>(ram, levels),
                      std::span<const int32_t>(file, levels), FileToRam, RamToFile, RecordInit);
}

inline Record* R(void* node) { return static_cast<Record*>(node); }

// Appends a child with the given value.
inline Record* Add(Tree::TreeDescriptor* tree, void* parent, int32_t value) {
  Record* r = R(Tree::Create(tree, parent));
  if (r != nullptr) r->Value = value;
  return r;
}

}  // namespace Toy
