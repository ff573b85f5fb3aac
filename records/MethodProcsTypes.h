// MethodProcsTypes: the record of the data file's method store (its heap,
// its ".mth" file, its slot vector), which the open experiment holds
// (`TreeDefs::TreeHandle::Methods`). `MethodProcs` (electrochem/) keeps the
// store's texts and files.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/IOBase.h"

namespace MethodProcs {

struct MethodEntry {
  uint8_t* Block;  // nil for a slot never used
  int32_t Size;    // block size in bytes (not the text length)
};

struct StoreRecord {
  Buffer::NamedBuffer Heap;
  IOBase::ByteFile File;  // the ".mth" file while held open for appending
  int32_t Entries;
  int32_t Capacity;
  int32_t Written;  // entries already in the ".mth" file
  MethodEntry* Vector;
};

using MethodStore = StoreRecord*;

}  // namespace MethodProcs
