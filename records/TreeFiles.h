// TreeFiles: the tree file container shared by every tree file of the program.
//
// File layout (every number in the writer's byte order):
//   0        int32   magic 0x54726565 (a big-endian writer produces "Tree")
//   4        int32   number of levels L, 1..8
//   8        L x int32  file record size of each level
//   8 + 4L   the records in pre-order, each followed by its int32 child count
// A child whose store switch is off is left out with its subtree and is not
// counted. There is no terminator and no container check sum; bytes behind
// the root's subtree are ignored. A reader that meets the byte-reversed magic
// reverses every count and size and tells the owner's FileToRam so.
//
// Result codes: 0 success; -1 a refusal (reason in Tree::Error); -2 an
// illegal number of levels; any other value is the file layer's code of the
// failed operation (reason in Tree::Error too).
//
// Writing modes: the whole tree (Store, StoreToBundle); appending a new node
// with its subtree to a stored file (Append: the new records go to the end of
// the file first, the parent's child count is patched last, so a failed
// append leaves a file that still loads as before); rewriting the last path
// from a node (Overwrite); rewriting one record in place (Replace).
//
// Loading checks the file as it goes: a child count that is negative, that
// lies below the file's or the tree's last level, or that cannot fit into the
// bytes left in the file ends the load with a clear error and an empty tree,
// so a damaged file never leads to a huge allocation or a crash. A load
// allocates at most 16 bytes per byte of the file plus 1 MB (records and
// their bookkeeping): a file whose short records would make more is refused
// ("the records need more memory than the file's size allows").
//
// Reads and writes go through a module buffer so that a tree of many small
// records costs a few large file operations. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/Tree.h"

namespace TreeFiles {

inline constexpr int32_t Magic = 0x54726565;
inline constexpr int32_t SwappedMagic = 0x65657254;

// Writes the whole tree to a new or truncated file; keeps the file open in
// the descriptor for Append and Overwrite unless closeAfter.
int32_t Store(Strings::CStr fileName, IOBase::CipherKey cipher, Tree::TreeDescriptor* tree, bool closeAfter);
// Writes the whole tree into an open file at offset; length := bytes written.
// Node file positions are absolute positions in that file.
int32_t StoreToBundle(IOBase::ByteFile& file, int32_t offset, Tree::TreeDescriptor* tree, int32_t& length);
// Reads a tree file into an empty defined tree. sizes receives the file's
// record sizes and its entry count bounds the accepted number of levels.
int32_t Load(Strings::CStr fileName, IOBase::CipherKey cipher, Tree::TreeDescriptor* tree, int32_t& levels,
             std::span<int32_t> sizes, void*& root);
// The same for a tree stored at offset inside an open file; offset <= 0
// loads nothing and gives 0.
int32_t LoadFromBundle(IOBase::ByteFile& file, int32_t offset, Tree::TreeDescriptor* tree, int32_t& levels,
                       std::span<int32_t> sizes, void*& root);
// Reads only the header and, when buffer is given and length > 0, the next
// length bytes (the start of the root record); otherwise length := 0.
int32_t LoadInfo(Strings::CStr fileName, IOBase::CipherKey cipher, int32_t& levels, std::span<int32_t> sizes,
                 bool& swapped, void* buffer, int32_t& length);

// Whether Append may be used for node (allowed) - FALSE for a nil tree or
// node, a node already stored, or a node without parent.
bool CheckAppend(Tree::TreeDescriptor* tree, void* node, bool& allowed);
// Appends node and its later sisters, with their subtrees, to the open file.
// The parent must be the last stored node of its level, with nothing of a
// shallower level stored after it.
int32_t Append(Tree::TreeDescriptor* tree, void* node);
// Rewrites a stored node on the last path of the file, with its subtree.
int32_t Overwrite(Tree::TreeDescriptor* tree, void* node);
// Rewrites one stored record in place (reopens the named file when needed).
int32_t Replace(Strings::CStr fileName, IOBase::CipherKey cipher, Tree::TreeDescriptor* tree, void* node);

bool IsStored(const void* node);
void* GetLastStored(const Tree::TreeDescriptor* tree, int32_t level);
// FileEnd := 0, every LastStored := nil, closes the tree's file.
void Reset(Tree::TreeDescriptor* tree);
void Close(Tree::TreeDescriptor* tree);

void ModuleInit();

}  // namespace TreeFiles
