// Tree: see Tree.h.
#include "records/Tree.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "records/TreeBase.h"
#include "records/TreeFiles.h"

namespace Tree {

// Define clears this on entry, so it is empty after a successful Define. Create, Insert and Copy
// leave it alone, and an old text may still stand here after they fail.
char Error[128] = {};

namespace {

// NodeHeader is aligned to 16, so its size is a multiple of 16 (48 bytes with 8-byte pointers) and
// a record is as well aligned as its block.
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(NodeHeader));
// OpenSlot starts with this capacity and then doubles it: 8, 16, 32. CopySubtree and
// AllocateChildVector size their vectors exactly instead.
constexpr int32_t kFirstVectorSlots = 8;

constexpr int32_t kFirstSlab = 16 * 1024;
constexpr int32_t kLargestSlab = 1024 * 1024;

// Node blocks are multiples of 16 bytes, so records stay 16-byte aligned;
// every block has room for the flag word, even for a record of under 4 bytes.
int32_t BlockSize(const TreeDescriptor* tree, int32_t level) {
  const int32_t record = tree->RecordSizes[level] < 4 ? 4 : tree->RecordSizes[level];
  // Adding 15 and clearing the low four bits rounds up: a 48-byte header and a 50-byte record give
  // 113, which becomes 112.
  return (kHeaderSize + record + 15) & ~15;
}

// A block of `size` bytes from the current slab, taking a new slab from the
// heap buffer when it is used up; nil when memory is exhausted.
void* CarveBlock(TreeDescriptor* tree, int32_t size) {
  if (tree->SlabLeft < size) {
    // Slabs double from 16 KB up to the 1 MB limit, so large trees need few heap requests. A block
    // larger than the limit gets a slab of its own size.
    int32_t want = tree->SlabSize == 0 ? kFirstSlab : tree->SlabSize * 2;
    if (want > kLargestSlab) want = kLargestSlab;
    if (want < size) want = size;
    void* slab = nullptr;
    Buffer::Allocate(tree->Heap, want, slab);
    // When the heap cannot supply a whole slab, a second request for just this block may still
    // succeed.
    if (slab == nullptr && want > size) {
      want = size;
      Buffer::Allocate(tree->Heap, want, slab);
    }
    if (slab == nullptr) return nullptr;
    // After the fallback this holds the small size, so later slabs double from there. What was
    // left of the previous slab is not carved any more and goes with the heap.
    tree->SlabSize = want;
    tree->SlabNext = static_cast<uint8_t*>(slab);
    tree->SlabLeft = want;
  }
  void* block = tree->SlabNext;
  tree->SlabNext += size;
  tree->SlabLeft -= size;
  return block;
}

void* RecordOf(NodeHeader* h) { return reinterpret_cast<char*>(h) + kHeaderSize; }

// Casts const away so that the getters, which take const nodes, and the setters share one
// accessor.
uint32_t& FlagWord(const void* node) { return *static_cast<uint32_t*>(const_cast<void*>(node)); }

void** AllocateVector(TreeDescriptor* tree, int32_t slots) {
  void* p = nullptr;
  if (slots <= 0 || slots > (1 << 28)) return nullptr;
  Buffer::Allocate(tree->Heap, slots * static_cast<int32_t>(sizeof(void*)), p);
  return static_cast<void**>(p);
}

// The size handed back is computed from Capacity, so Capacity must equal the slot count the vector
// was allocated with. Both fields are reset together to keep that true.
void FreeVector(TreeDescriptor* tree, NodeHeader* h) {
  if (h->ChildVector != nullptr) {
    void* p = h->ChildVector;
    Buffer::Deallocate(tree->Heap, h->Capacity * static_cast<int32_t>(sizeof(void*)), p);
  }
  h->ChildVector = nullptr;
  h->Capacity = 0;
}

// Makes room for one more child at slot n (1-based) of parent's vector,
// growing it by doubling when full. FALSE when the vector cannot grow.
bool OpenSlot(TreeDescriptor* tree, NodeHeader* p, int32_t n) {
  // Only the gap is made here: the caller must store the new node in slot n - 1 and raise
  // Children, which this function leaves unchanged.
  if (p->Children < p->Capacity) {
    // Runs from the top down so that no pointer is overwritten before it has moved. With 3
    // children and n = 2, slot 2 goes to slot 3 and slot 1 to slot 2, their Index values become 4
    // and 3, and slot 1 is free.
    for (int32_t i = p->Children; i >= n; --i) {  // slots are 0-based: move n-1.. up
      p->ChildVector[i] = p->ChildVector[i - 1];
      HeaderOf(p->ChildVector[i])->Index = i + 1;
    }
    return true;
  }
  const int32_t newCap = p->Capacity == 0 ? kFirstVectorSlots : p->Capacity * 2;
  void** v = AllocateVector(tree, newCap);
  // Nothing has been moved or renumbered yet, so the parent is still intact on failure.
  if (v == nullptr) return false;
  for (int32_t i = 0; i < n - 1; ++i) v[i] = p->ChildVector[i];
  // The later children are copied one slot further on, which leaves the gap without a second pass.
  for (int32_t i = n - 1; i < p->Children; ++i) {
    v[i + 1] = p->ChildVector[i];
    HeaderOf(v[i + 1])->Index = i + 2;
  }
  FreeVector(tree, p);
  p->ChildVector = v;
  p->Capacity = newCap;
  return true;
}

void FreeSubtree(TreeDescriptor* tree, void* node) {
  NodeHeader* h = HeaderOf(node);
  // Children go first because they are reached through the vector, and the node goes last because
  // FreeNode overwrites the start of its header. The parent's vector is not touched; unlinking is
  // up to the caller.
  for (int32_t i = 0; i < h->Children; ++i) FreeSubtree(tree, h->ChildVector[i]);
  FreeVector(tree, h);
  FreeNode(tree, node);
}

// Deep copy of src (level L) into the destination tree; nil on exhausted
// memory (nothing of the copy stays behind).
void* CopySubtree(TreeDescriptor* tree, const void* src, void* parent) {
  const NodeHeader* sh = HeaderOf(src);
  const int32_t level = sh->Level;
  void* node = AllocateNode(tree, level);
  if (node == nullptr) return nullptr;
  NodeHeader* h = HeaderOf(node);
  // Copies the destination tree's record size, so the source record must be at least that long.
  // The flag word comes along with the record, while FilePos and NotStored keep the zeros from
  // AllocateNode.
  std::memcpy(node, src, static_cast<size_t>(tree->RecordSizes[level]));
  h->Parent = parent;
  // Provisional: the recursive caller and Copy both replace it with the position in the new
  // parent.
  h->Index = sh->Index;
  h->Level = level;
  if (sh->Children > 0) {
    h->ChildVector = AllocateVector(tree, sh->Children);
    if (h->ChildVector == nullptr) {
      // The node has neither children nor a vector yet, so freeing its block alone is enough.
      FreeNode(tree, node);
      return nullptr;
    }
    h->Capacity = sh->Children;
    for (int32_t i = 0; i < sh->Children; ++i) {
      void* c = CopySubtree(tree, sh->ChildVector[i], node);
      if (c == nullptr) {
        FreeSubtree(tree, node);
        return nullptr;
      }
      HeaderOf(c)->Index = i + 1;
      h->ChildVector[i] = c;
      // Raised child by child, so that FreeSubtree above visits only filled slots if a later child
      // fails.
      h->Children = i + 1;
    }
  }
  return node;
}

// The text gives the level count and the lengths of both arrays. A negative size is reported with
// the same text, which does not show the size itself.
void SetIllegal(int32_t levels, size_t ramCount, size_t fileCount) {
  Strings::Assign(Error, "Define - illegal parameters: ");
  Decode::Integer(levels, Error, 0);
  Strings::Concat(Error, ",");
  Decode::Integer(static_cast<int32_t>(ramCount), Error, 0);
  Strings::Concat(Error, ",");
  Decode::Integer(static_cast<int32_t>(fileCount), Error, 0);
}

}  // namespace

void* AllocateNode(TreeDescriptor* tree, int32_t level, int32_t clearFrom) {
  if (tree == nullptr || level < 0 || level >= tree->Levels) return nullptr;
  const int32_t size = BlockSize(tree, level);
  void* block = tree->FreeNodes[level];
  if (block != nullptr) {
    // A free block holds the link to the next one in its first bytes. The clearing below wipes
    // that link before the block becomes a header again.
    tree->FreeNodes[level] = *static_cast<void**>(block);
  } else {
    block = CarveBlock(tree, size);
    if (block == nullptr) return nullptr;
  }
  // A clearFrom outside the record area clears everything. Otherwise the bytes before it keep old
  // contents and the caller must fill them: for a 112-byte block with a 48-byte header, clearFrom
  // 50 clears record bytes 50 to 63.
  if (clearFrom <= 0 || clearFrom > size - kHeaderSize) {
    std::memset(block, 0, static_cast<size_t>(size));  // header and record at once
  } else {
    // The header is cleared in either case, since a reused block still carries the values of its
    // former node.
    std::memset(block, 0, static_cast<size_t>(kHeaderSize));
    std::memset(static_cast<uint8_t*>(block) + kHeaderSize + clearFrom, 0,
                static_cast<size_t>(size - kHeaderSize - clearFrom));
  }
  NodeHeader* h = static_cast<NodeHeader*>(block);
  // FreeNode later picks the free list by this value. Parent and Index stay zero until the caller
  // links the node.
  h->Level = level;
  return RecordOf(h);
}

void FreeNode(TreeDescriptor* tree, void* node) {
  if (tree == nullptr || node == nullptr) return;
  NodeHeader* h = HeaderOf(node);
  // Read before the link is written over the start of the header. All blocks of a level have the
  // same size, because RecordSizes is fixed in Define, so a freed block fits the next node of its
  // level.
  const int32_t level = h->Level;
  void* block = h;
  *static_cast<void**>(block) = tree->FreeNodes[level];
  tree->FreeNodes[level] = block;
}

bool AllocateChildVector(TreeDescriptor* tree, void* node, int32_t capacity) {
  NodeHeader* h = HeaderOf(node);
  // Overwrites the old pointer without releasing it, hence the need for a node without a vector. A
  // capacity of 0 or less gives FALSE.
  h->ChildVector = AllocateVector(tree, capacity);
  if (h->ChildVector == nullptr) return false;
  h->Capacity = capacity;
  return true;
}

TreeDescriptor* Define(Strings::CStr name, int32_t levels, std::span<const int32_t> ramSizes,
                       std::span<const int32_t> fileSizes, FileToRamProc fileToRam, RamToFileProc ramToFile,
                       RecordInitProc recordInit) {
  Strings::Clear(Error);
  if (Strings::Length(name) == 0) {
    Strings::Assign(Error, "Define - empty heap name");
    return nullptr;
  }
  // The descriptor holds at most MaxLevels levels: more is refused like any
  // other illegal level count.
  if (levels <= 0 || levels > MaxLevels || static_cast<size_t>(levels) > ramSizes.size() ||
      static_cast<size_t>(levels) > fileSizes.size()) {
    SetIllegal(levels, ramSizes.size(), fileSizes.size());
    return nullptr;
  }
  // Runs after the length check above, so both arrays have an entry for each level read here. A
  // size of 0 is accepted.
  for (int32_t l = 0; l < levels; ++l) {
    if (ramSizes[l] < 0 || fileSizes[l] < 0) {
      SetIllegal(levels, ramSizes.size(), fileSizes.size());
      return nullptr;
    }
  }
  Buffer::NamedBuffer heap = Buffer::Create(name, Buffer::OrgHeap);
  if (heap == nullptr) {
    Strings::Assign(Error, "Define - allocation of heap failed");
    return nullptr;
  }
  void* p = nullptr;
  Buffer::Allocate(heap, static_cast<int32_t>(sizeof(TreeDescriptor)), p);
  if (p == nullptr) {
    // The descriptor would have lived in this heap, so from here on a failure has to delete the
    // heap too.
    Buffer::Delete(heap);
    Strings::Assign(Error, "Define - allocation of Tree failed");
    return nullptr;
  }
  // The heap returns raw memory; constructing the descriptor in place gives its members defined
  // values.
  TreeDescriptor* tree = new (p) TreeDescriptor{};
  tree->Levels = levels;
  tree->FileToRam = fileToRam;
  tree->RamToFile = ramToFile;
  tree->RecordInit = recordInit;
  tree->Root = nullptr;
  tree->Heap = heap;
  tree->FileEnd = 0;
  tree->File = IOBase::ByteFile{};
  for (int32_t l = 0; l < MaxLevels; ++l) {
    if (l < levels) {
      // The larger size is reserved because FileToRam converts in place: the record must hold the
      // file image first and the memory form afterwards.
      tree->RecordSizes[l] = ramSizes[l] >= fileSizes[l] ? ramSizes[l] : fileSizes[l];
      tree->FileSizes[l] = fileSizes[l];
    } else {
      tree->RecordSizes[l] = 0;
      tree->FileSizes[l] = 0;
    }
    tree->LastStored[l] = nullptr;
    tree->FreeNodes[l] = nullptr;
  }
  tree->SlabNext = nullptr;
  tree->SlabLeft = 0;
  tree->SlabSize = 0;
  tree->ImageToRam = nullptr;
  return tree;
}

void SetImageToRam(TreeDescriptor* tree, ImageToRamProc imageToRam) {
  if (tree != nullptr) tree->ImageToRam = imageToRam;
}

void Shutdown(TreeDescriptor*& tree) {
  if (tree == nullptr) return;
  // Must come first, while the descriptor is still intact and its heap exists.
  TreeFiles::Close(tree);
  // The descriptor lies inside the heap it names, so the handle is kept in a local and tree is not
  // read after the heap is deleted.
  Buffer::NamedBuffer heap = tree->Heap;
  tree->Levels = 0;
  tree->Root = nullptr;
  tree->Heap = nullptr;
  Buffer::Delete(heap);
  tree = nullptr;
}

void* Create(TreeDescriptor* tree, void* parent) {
  if (tree == nullptr) return nullptr;
  if (parent == nullptr) {
    // A tree has one root; a second request fails rather than replacing it.
    if (tree->Root != nullptr) return nullptr;
    void* node = AllocateNode(tree, 0);
    if (node == nullptr) return nullptr;
    HeaderOf(node)->Index = 1;
    tree->Root = node;
    // Called once the node is linked, so the hook can already use the access functions on it.
    if (tree->RecordInit != nullptr) tree->RecordInit(node, 0);
    return node;
  }
  NodeHeader* p = HeaderOf(parent);
  const int32_t level = p->Level + 1;
  if (level >= tree->Levels) return nullptr;
  // The slot is secured before the node is allocated. An append moves no sisters, so if the node
  // then fails, the only trace is a larger vector.
  if (p->Children == p->Capacity && !OpenSlot(tree, p, p->Children + 1)) return nullptr;
  void* node = AllocateNode(tree, level);
  if (node == nullptr) return nullptr;
  NodeHeader* h = HeaderOf(node);
  h->Parent = parent;
  h->Index = p->Children + 1;
  p->ChildVector[p->Children] = node;
  ++p->Children;
  if (tree->RecordInit != nullptr) tree->RecordInit(node, level);
  return node;
}

void* Insert(TreeDescriptor* tree, void* parent, int32_t n) {
  if (tree == nullptr || n <= 0) return nullptr;
  if (parent == nullptr) return n == 1 ? Create(tree, nullptr) : nullptr;
  NodeHeader* p = HeaderOf(parent);
  const int32_t level = p->Level + 1;
  if (level >= tree->Levels) return nullptr;
  // Appending is left to Create, so below this point there is at least one sister to move.
  if (n == p->Children + 1) return Create(tree, parent);
  if (n > p->Children + 1) return nullptr;
  // Here the node is allocated before the slot is opened, the reverse of Create: OpenSlot
  // renumbers the later sisters, and a failed allocation after that would leave a gap among them.
  void* node = AllocateNode(tree, level);
  if (node == nullptr) return nullptr;
  if (!OpenSlot(tree, p, n)) {
    FreeNode(tree, node);
    return nullptr;
  }
  NodeHeader* h = HeaderOf(node);
  h->Parent = parent;
  h->Index = n;
  p->ChildVector[n - 1] = node;
  ++p->Children;
  if (tree->RecordInit != nullptr) tree->RecordInit(node, level);
  return node;
}

void Delete(TreeDescriptor* tree, void*& node) {
  if (tree == nullptr || node == nullptr) return;
  // Parent, index and the root test are taken now because FreeSubtree destroys the header.
  void* parent = HeaderOf(node)->Parent;
  const int32_t index = HeaderOf(node)->Index;
  const bool isRoot = node == tree->Root;
  // The file writer's last written node of a level must not point into the
  // freed records (their blocks are reused by the next nodes created).
  const int32_t level = HeaderOf(node)->Level;
  for (int32_t l = std::max(level, 0); l < tree->Levels && l < MaxLevels; ++l) {
    // Climbs from the last written node to the level of the deleted one. Meeting node there means
    // the written node lies in the doomed subtree; levels above node cannot, so the loop starts at
    // its level.
    const void* last = tree->LastStored[l];
    while (last != nullptr && HeaderOf(last)->Level > level) last = HeaderOf(last)->Parent;
    if (last != nullptr && last == node) tree->LastStored[l] = nullptr;
  }
  FreeSubtree(tree, node);
  node = nullptr;
  if (isRoot) {
    tree->Root = nullptr;
    return;
  }
  if (parent == nullptr) return;
  NodeHeader* p = HeaderOf(parent);
  // The parent no longer matches its stored image: incremental file updates
  // refuse it until the whole tree is stored again.
  p->FilePos = 0;
  // The last child is gone, so the vector is released as well and the next Create starts again
  // with 8 slots.
  if (p->Children <= 1) {
    FreeVector(tree, p);
    p->Children = 0;
    return;
  }
  // index is 1-based, so the freed slot is index - 1. With 4 children and index 2, slots 2 and 3
  // move to 1 and 2 and their nodes are renumbered 2 and 3.
  for (int32_t i = index; i < p->Children; ++i) {
    p->ChildVector[i - 1] = p->ChildVector[i];
    HeaderOf(p->ChildVector[i - 1])->Index = i;
  }
  --p->Children;
}

bool Copy(TreeDescriptor* tree, const void* node, void* parent, int32_t n) {
  if (tree == nullptr || node == nullptr || parent == nullptr || n <= 0) return false;
  NodeHeader* p = HeaderOf(parent);
  // node must sit exactly one level below parent, which also rules out that parent is part of the
  // subtree being copied.
  if (HeaderOf(node)->Level != p->Level + 1 || p->Level + 1 >= tree->Levels || n > p->Children + 1) return false;
  // The whole copy is built before the parent changes, so running out of memory leaves the
  // parent's children as they were. RecordInit is not called for copied nodes.
  void* copy = CopySubtree(tree, node, parent);
  if (copy == nullptr) return false;
  if (!OpenSlot(tree, p, n)) {
    FreeSubtree(tree, copy);
    return false;
  }
  HeaderOf(copy)->Index = n;
  p->ChildVector[n - 1] = copy;
  ++p->Children;
  return true;
}

void* GetRoot(const TreeDescriptor* tree) { return tree == nullptr ? nullptr : tree->Root; }

void* Get(const void* node, int32_t n) {
  if (node == nullptr) return nullptr;
  const NodeHeader* h = HeaderOf(node);
  // Callers rely on nil for positions just outside the range: GetNextNode asks for Index + 1 and
  // GetLastNode for Index - 1, which is 0 at the first sister.
  if (n < 1 || n > h->Children || h->ChildVector == nullptr) return nullptr;
  return h->ChildVector[n - 1];
}

// Nil gives 0, which no linked node has: positions start at 1, and the root has 1 too.
int32_t GetEntry(const void* node) { return node == nullptr ? 0 : HeaderOf(node)->Index; }
void* GetParent(const void* node) { return node == nullptr ? nullptr : HeaderOf(node)->Parent; }

void* GetAncestor(const void* node, int32_t n) {
  // n counts steps upward: 0 gives the node itself, and n equal to the node's level gives the
  // root.
  if (node == nullptr || n < 0 || n > HeaderOf(node)->Level) return nullptr;
  const void* p = node;
  for (int32_t i = 0; i < n && p != nullptr; ++i) p = HeaderOf(p)->Parent;
  return const_cast<void*>(p);
}

int32_t Entries(const void* node) { return node == nullptr ? 0 : HeaderOf(node)->Children; }
// Nil gives 0, the same as the root, so a caller that must tell them apart has to test for nil
// first.
int32_t GetLevel(const void* node) { return node == nullptr ? 0 : HeaderOf(node)->Level; }

bool GetMark(const void* node) { return node != nullptr && (FlagWord(node) & MarkBit) != 0; }
void SetMark(void* node, bool on) {
  if (node == nullptr) return;
  if (on) FlagWord(node) |= MarkBit;
  else FlagWord(node) &= ~MarkBit;
}
// The bit means hidden, so a zero-filled record shows its children.
bool GetShowChildren(const void* node) { return node != nullptr && (FlagWord(node) & HideChildrenBit) == 0; }
void SetShowChildren(void* node, bool show) {
  if (node == nullptr) return;
  if (show) FlagWord(node) &= ~HideChildrenBit;
  else FlagWord(node) |= HideChildrenBit;
}
// Kept inverted in the header, so a node fresh from AllocateNode counts as stored.
bool GetStore(const void* node) { return node != nullptr && !HeaderOf(node)->NotStored; }
void SetStore(void* node, bool store) {
  if (node != nullptr) HeaderOf(node)->NotStored = !store;
}

void* GetNextNode(const void* node, int32_t& level) {
  const void* n = node;
  while (n != nullptr) {
    const NodeHeader* h = HeaderOf(n);
    if (h->Parent == nullptr) return nullptr;
    // From the last segment of the first stimulation there is no further sister, so the walk
    // climbs, level drops from 2 to 1, and the second stimulation is returned. level is only
    // adjusted relatively; the caller passes in the node's own level.
    void* sister = Get(h->Parent, h->Index + 1);
    if (sister != nullptr) return sister;
    n = h->Parent;
    --level;
  }
  return nullptr;
}

void* GetLastNode(const void* node, int32_t& level) {
  const void* n = node;
  while (n != nullptr) {
    const NodeHeader* h = HeaderOf(n);
    if (h->Parent == nullptr) return nullptr;
    void* sister = Get(h->Parent, h->Index - 1);
    if (sister != nullptr) return sister;
    n = h->Parent;
    --level;
  }
  return nullptr;
}

namespace {

bool OnLevel(void*& node, int32_t level, bool first) {
  if (node == nullptr) return false;
  const int32_t startLevel = GetLevel(node);
  // A node already at or below the wanted level counts as found and stays unchanged. On FALSE node
  // is unchanged as well.
  if (startLevel >= level) return true;
  if (Entries(node) == 0) return false;
  void* n = node;
  int32_t counter = startLevel;
  while (n != nullptr) {
    if (GetLevel(n) >= level) {
      node = n;
      return true;
    }
    const int32_t children = Entries(n);
    if (children > 0) {
      // Descends along the first (or last) children until the level is reached or a node has none.
      n = Get(n, first ? 1 : children);
      ++counter;
      continue;
    }
    n = first ? GetNextNode(n, counter) : GetLastNode(n, counter);
    // Back at the starting level or above, the walk has left the subtree, and what it found there
    // does not count. A childless stimulation below the root is merely passed over, since its
    // sister has counter 1 against a start of 0.
    if (counter <= startLevel) return false;
  }
  return false;
}

void* SisterOnLevel(const void* node, bool next) {
  if (node == nullptr) return nullptr;
  const int32_t startLevel = GetLevel(node);
  void* n = const_cast<void*>(node);
  while (true) {
    int32_t counter = GetLevel(n);
    n = next ? GetNextNode(n, counter) : GetLastNode(n, counter);
    if (n == nullptr) return nullptr;
    // No net climb is needed when a direct sister exists; otherwise n is now a shallower node
    // whose subtree has to be searched.
    if (counter == startLevel) return n;
    void* found = n;
    // The search works on a copy, so if this subtree does not reach the level, the loop goes on
    // from n to the next one.
    if (next ? FirstOnLevel(found, startLevel) : LastOnLevel(found, startLevel)) return found;
  }
}

void* Search(const void* node, int32_t level, bool first) {
  if (node == nullptr) return nullptr;
  if (GetLevel(node) >= level) return const_cast<void*>(node);
  const int32_t children = Entries(node);
  for (int32_t k = 0; k < children; ++k) {
    // Children are tried in order, or backwards for the last match: with 3 children, 3, 2, 1. A
    // branch that ends too early gives nil and the next is tried.
    void* found = Search(Get(node, first ? k + 1 : children - k), level, first);
    if (found != nullptr) return found;
  }
  return nullptr;
}

}  // namespace

bool FirstOnLevel(void*& node, int32_t level) { return OnLevel(node, level, true); }
bool LastOnLevel(void*& node, int32_t level) { return OnLevel(node, level, false); }
void* NextSister(const void* node) { return SisterOnLevel(node, true); }
void* LastSister(const void* node) { return SisterOnLevel(node, false); }
void* SearchFirst(const void* node, int32_t level) { return Search(node, level, true); }
void* SearchLast(const void* node, int32_t level) { return Search(node, level, false); }

bool DoInTargetAndChildren(void* node, void* data, int32_t depth, int32_t maxDepth, bool all, bool recurse,
                           VisitProc proc) {
  // A nil node is passed over with TRUE, so it does not end the walk.
  if (node == nullptr || proc == nullptr) return true;
  // An unmarked node only misses its own call; its children are still visited.
  if ((all || GetMark(node)) && !proc(node, data, depth)) return false;
  if (!recurse || depth >= maxDepth) return true;
  // Read after proc has run on this node, so proc may change the node's children but must not
  // delete the node itself when the walk goes on below it.
  const int32_t children = Entries(node);
  for (int32_t i = 1; i <= children; ++i) {
    if (!DoInTargetAndChildren(Get(node, i), data, depth + 1, maxDepth, all, recurse, proc)) return false;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a call that comes back here during initialisation returns at once.
  done = true;
  TreeBase::ModuleInit();
  Buffer::ModuleInit();
  Bytes::ModuleInit();
  Decode::ModuleInit();
  Strings::ModuleInit();
  TreeFiles::ModuleInit();
}

}  // namespace Tree
