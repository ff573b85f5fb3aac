// AmplTree (stand-in): the amplifier-state tree of an experiment. Stand-in
// until the experiment-file subsystem exists: opaque records, header-only
// because it defines its tree through the records library.
#pragma once

#include "records/Tree.h"
#include "standins/OpaqueRecords.h"

namespace AmplTree {

// Defines the amplifier-state tree (heap "AmplBuf.KD", 3 levels); FALSE with
// the reason in Tree::Error.
inline bool DefineTree(Tree::TreeDescriptor*& tree) {
  static const int32_t sizes[3] = {128, 128, 128};
  tree = Tree::Define("AmplBuf.KD", 3, sizes, sizes, OpaqueRecords::FileToRam, OpaqueRecords::RamToFile,
                      OpaqueRecords::RecordInit);
  return tree != nullptr;
}

// Version 1000 (the stand-in keeps no version text or amplifier bytes).
inline void FillDefaultRoot(void* root) {
  if (root != nullptr) static_cast<OpaqueRecords::Record*>(root)->Version = 1000;
}

}  // namespace AmplTree
