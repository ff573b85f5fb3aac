// Tree: the generic multi-level tree behind every hierarchical record store.
//
// A tree has 1 to 8 levels; the root is level 0 and every level has its own
// record type, chosen by the module that owns the tree. All nodes, child
// vectors and the descriptor itself live in one heap buffer (Buffer module),
// so a whole tree is released in one step.
//
// A node is handed out as the address of its record. A hidden header sits
// immediately in front of the record (`HeaderOf`). The first 32-bit word of
// every record is a flag word shared with the owner: bit 0 is the node's mark,
// bit 1 hides the node's children in tree views.
//
// The owner supplies three record procedures at Define: the conversion of a
// record read from a tree file (in place), the conversion for writing (which
// hands back the address of a file image), and an initialisation hook called
// after a node was created and after a record was loaded. An owner may add a
// fourth with SetImageToRam, converting each loaded record straight from the
// loader's read buffer, which spares the loader a copy per record. The file
// side is module TreeFiles.
//
// Errors: Define reports by a nil result with the reason in `Tree::Error`;
// Create, Insert and Copy report only by nil/FALSE and leave the tree as it
// was (a grown child vector may stay larger). Access operations accept nil
// and then give nil, 0 or FALSE. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/Strings.h"

namespace Tree {

inline constexpr int32_t MaxLevels = 8;
inline constexpr uint32_t MarkBit = 1;          // bit 0 of the flag word
inline constexpr uint32_t HideChildrenBit = 2;  // bit 1 of the flag word

// Converts a record read from a file (fileSize bytes of file image at the
// record address, byte-reversed when swapped) into its memory form in place.
using FileToRamProc = bool (*)(void* record, int32_t level, int32_t fileSize, bool swapped);
// Builds the file image of a record and returns its address in `image`.
using RamToFileProc = bool (*)(void* record, int32_t level, void*& image);
// Called after a node was created and after a record was loaded.
using RecordInitProc = void (*)(void* record, int32_t level);
// Converts a record straight from the loader's read buffer. image holds the
// first n = min(fileSize, RecordSizes[level]) bytes of the record's file
// form (fileSize is the file's record size of the level; byte-reversed when
// swapped), followed by zeros up to RecordSizes[level] when n is smaller:
// the bytes FileToRam would find in the record. The record arrives
// zero-filled and never overlaps the image; the image may be changed (it is
// not used again).
using ImageToRamProc = bool (*)(void* image, void* record, int32_t level, int32_t fileSize, bool swapped);

struct TreeDescriptor {
  int32_t Levels;                   // 1..8; 0 after Shutdown
  int32_t RecordSizes[MaxLevels];   // bytes reserved per record: max(memory, file)
  int32_t FileSizes[MaxLevels];     // file record size per level
  void* LastStored[MaxLevels];      // node of each level written last (TreeFiles)
  FileToRamProc FileToRam;
  RamToFileProc RamToFile;
  RecordInitProc RecordInit;
  void* Root;                       // nil while the tree is empty
  Buffer::NamedBuffer Heap;         // holds the descriptor, nodes and child vectors
  int32_t FileEnd;                  // end of the tree in its file; 0 = not stored
  IOBase::ByteFile File;            // the tree file kept open for appending
  // Node memory: nodes are carved from slabs taken from Heap (growing from
  // 16 KB to 1 MB), and a deleted node's block is kept on its level's free
  // list for the next node of that level; Shutdown releases it all with the
  // heap. This keeps the cost of a node independent of the tree's size.
  void* FreeNodes[MaxLevels];
  uint8_t* SlabNext;
  int32_t SlabLeft;
  int32_t SlabSize;
  // Optional (nil after Define): when set, the loader converts each record
  // with it, straight from its read buffer, instead of copying the file bytes
  // into the record and calling FileToRam.
  ImageToRamProc ImageToRam;
};

// The hidden header in front of every record.
struct alignas(16) NodeHeader {
  void* Parent;        // nil for the root
  void** ChildVector;  // nil when Capacity is 0
  int32_t Index;       // 1-based position among its sisters
  int32_t Children;
  int32_t Capacity;
  int32_t FilePos;     // position of the record in the tree file; 0 = not written
  int32_t Level;
  bool NotStored;      // node and subtree are left out of tree files
};

// Text of the last error of the tree and tree file operations.
extern char Error[128];

// ---- definition and disposal ----

// ramSizes and fileSizes need at least `levels` entries. Fails (nil, reason
// in Error) for an empty name, levels outside 1..8 or beyond either array, or
// when memory is exhausted.
TreeDescriptor* Define(Strings::CStr name, int32_t levels, std::span<const int32_t> ramSizes,
                       std::span<const int32_t> fileSizes, FileToRamProc fileToRam, RamToFileProc ramToFile,
                       RecordInitProc recordInit);
// Sets (or, with nil, clears) the tree's ImageToRam procedure; nothing for a
// nil tree.
void SetImageToRam(TreeDescriptor* tree, ImageToRamProc imageToRam);
// Closes the tree's file, deletes its heap with everything in it and sets the
// variable to nil; nothing for nil.
void Shutdown(TreeDescriptor*& tree);

// ---- building ----

// Appends a child to parent (parent nil: creates the root of an empty tree).
void* Create(TreeDescriptor* tree, void* parent);
// Creates a node as the n-th child (1-based); n = Children + 1 appends.
void* Insert(TreeDescriptor* tree, void* parent, int32_t n);
// Deletes the node with its subtree and sets the variable to nil.
void Delete(TreeDescriptor* tree, void*& node);
// Inserts a deep copy of node (of this or another tree with the same record
// sizes) as the n-th child of parent. The copy is stored and unwritten.
bool Copy(TreeDescriptor* tree, const void* node, void* parent, int32_t n);

// ---- access ----

void* GetRoot(const TreeDescriptor* tree);
void* Get(const void* node, int32_t n);
int32_t GetEntry(const void* node);
void* GetParent(const void* node);
void* GetAncestor(const void* node, int32_t n);
int32_t Entries(const void* node);
int32_t GetLevel(const void* node);
bool GetMark(const void* node);
void SetMark(void* node, bool on);
bool GetShowChildren(const void* node);
void SetShowChildren(void* node, bool show);
bool GetStore(const void* node);
void SetStore(void* node, bool store);

// ---- navigation ----

// The next (previous) sister of the node, or of its nearest ancestor that has
// one; level is decreased by one per level climbed; nil at the root.
void* GetNextNode(const void* node, int32_t& level);
void* GetLastNode(const void* node, int32_t& level);
// Replace node by the first (last) node of the level inside its subtree.
bool FirstOnLevel(void*& node, int32_t level);
bool LastOnLevel(void*& node, int32_t level);
// The next (previous) node of the same level in the whole tree.
void* NextSister(const void* node);
void* LastSister(const void* node);
// First (last) node of the level in the subtree, depth first; the node
// itself when its level is already >= level.
void* SearchFirst(const void* node, int32_t level);
void* SearchLast(const void* node, int32_t level);

using VisitProc = bool (*)(void* node, void* data, int32_t depth);
// Calls proc for the node (when all or marked) and, when recurse and depth <
// maxDepth, walks the children with depth + 1; the first FALSE ends the walk.
bool DoInTargetAndChildren(void* node, void* data, int32_t depth, int32_t maxDepth, bool all, bool recurse,
                           VisitProc proc);

// ---- typed conveniences ----

template <typename T>
void Delete(TreeDescriptor* tree, T*& node) {
  void* p = node;
  Delete(tree, p);
  node = static_cast<T*>(p);
}
template <typename T>
bool FirstOnLevel(T*& node, int32_t level) {
  void* p = node;
  const bool ok = FirstOnLevel(p, level);
  node = static_cast<T*>(p);
  return ok;
}
template <typename T>
bool LastOnLevel(T*& node, int32_t level) {
  void* p = node;
  const bool ok = LastOnLevel(p, level);
  node = static_cast<T*>(p);
  return ok;
}
template <typename F>
bool DoInTargetAndChildren(void* node, int32_t depth, int32_t maxDepth, bool all, bool recurse, F&& f) {
  auto trampoline = [](void* n, void* data, int32_t d) -> bool {
    return (*static_cast<std::remove_reference_t<F>*>(data))(n, d);
  };
  return DoInTargetAndChildren(node, &f, depth, maxDepth, all, recurse, +trampoline);
}

// ---- for the tree file container ----

inline NodeHeader* HeaderOf(const void* record) {
  return reinterpret_cast<NodeHeader*>(const_cast<char*>(static_cast<const char*>(record)) -
                                       sizeof(NodeHeader));
}
// A node block of the level; nil when memory is exhausted. The header is
// zero apart from its Level; the record is zero-filled from byte `clearFrom`
// on (0: all of it; a loader passes the bytes it is about to read).
void* AllocateNode(TreeDescriptor* tree, int32_t level, int32_t clearFrom = 0);
// Frees a node block without touching its children.
void FreeNode(TreeDescriptor* tree, void* node);
// Gives a childless node a vector of exactly `capacity` slots.
bool AllocateChildVector(TreeDescriptor* tree, void* node, int32_t capacity);

void ModuleInit();

}  // namespace Tree
