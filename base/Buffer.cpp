/*
 * Gives named buffers, arranged in a tree of directories, memory from one private heap. The heap
 * takes large blocks from the system and passes segments in multiples of 2048 bytes to the
 * buffers, which cut them into pieces in multiples of 16. A buffer's descriptor and segment
 * records lie in its parent directory's memory, while a directory's entry table lies in its own,
 * so releasing a buffer touches both levels. Heap and buffers share one kind of free list, sorted
 * by address and merged. InitModule must run before the first use, because it makes the root a
 * directory; the heap itself is set up at the first request.
 */
#include "base/Buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/Decode.h"

namespace Buffer {

// The three sizes are in KB and are read when SetupMemory runs, so a change has no effect on a
// heap that is already set up.
int32_t DefBufferHeap = 16000;
int32_t DefBufferHeapMin = 3600;
int32_t DefAllocHeapMin = 400;
// The root is the one descriptor that does not live in buffer memory. It gets its parent link, to
// itself, in ResetRoot; without that link no segment could be recorded for it.
BufferDescriptor RootBuffer = {};
NamedBuffer RootDirectory = &RootBuffer;
NamedBuffer DefaultDirectory = &RootBuffer;
void* FreeMemory = nullptr;
int64_t TotalAllocated = 0;
// The system blocks in the order they were obtained: HeapCount entries in use out of
// HeapVectorSize. Shutdown needs each address and size to give the blocks back.
HeapBlock* HeapVector = nullptr;
int32_t HeapCount = 0;
int32_t HeapVectorSize = 0;
char Error[128] = {};

namespace {

// Every piece length and every piece offset in a segment is a multiple of this, so whatever is
// left after a split can still hold a FreePiece.
constexpr int64_t kGranule = 16;
constexpr int64_t kSegmentUnit = 2048;
constexpr int64_t kHeapGrowth = 2097152;
constexpr int64_t kSetupStep = 131072;
constexpr int32_t kTableStep = 32;

// A free piece: its first two words hold the next piece and its length.
struct FreePiece {
  // The header is written into the free memory itself, so freeing a piece overwrites its first
  // bytes. Code that walks a list of freed things must read the next link before it frees.
  FreePiece* next;
  int64_t length;
};
static_assert(sizeof(FreePiece) <= kGranule, "a free piece header must fit the smallest piece");

// A stretch of heap memory owned by one buffer; kept in the parent's memory.
struct SegmentRecord {
  // Adjoining segments share one record, so a record can cover several requests made to the heap.
  SegmentRecord* next;
  uint8_t* start;
  int64_t length;
};

// A directory's header data: its entries in ascending name order.
struct EntryTable {
  NamedBuffer* entries;
  int32_t capacity;
  int32_t count;
};

inline uintptr_t A(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// For n of 0 or more; a multiple stays as it is: with unit 16, 20 becomes 32 and 32 stays 32.
inline int64_t RoundUp(int64_t n, int64_t unit) { return (n + unit - 1) / unit * unit; }

// (Calls through the hook pointers spell out CStr: GCC does not apply the
// array constructor to a string literal in a call through a pointer.)
// ---- platform hooks --------------------------------------------------------

void* DefaultSystemAlloc(int64_t size) {
  if (size <= 0) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}
void DefaultSystemFree(void* block, int64_t) { std::free(block); }

// This default only prints and then returns, so callers must carry on correctly after it. An empty
// text prints nothing.
void DefaultAlertAndExit(Strings::CStr text) {
  if (Strings::Length(text) > 0) std::fprintf(stderr, "%s\n", Strings::ToStd(text).c_str());
}
int32_t DefaultChoice(Strings::CStr text, Strings::CStr, Strings::CStr, int32_t defaultButton) {
  std::fprintf(stderr, "%s\n", Strings::ToStd(text).c_str());
  // Answering with the default button means that, without a hook, a bookkeeping fault aborts
  // (button 2 in Fatal), while the low-memory warning of SetupMemory continues (button 1).
  return defaultButton;
}

SystemAllocProc systemAlloc = DefaultSystemAlloc;
SystemFreeProc systemFree = DefaultSystemFree;
AlertAndExitProc alertAndExit = DefaultAlertAndExit;
ChoiceProc choice = DefaultChoice;

// A bookkeeping fault: "Continue" (1) makes the operation fail, "BREAK" (2)
// ends the program at once.
void Fatal(Strings::CStr text) {
  if (choice(text, Strings::CStr("Continue"), Strings::CStr("BREAK"), 2) != 1) std::abort();
}

void SetError(Strings::CStr text) { Strings::Assign(Error, text); }

// The longest name a buffer holds (its name field keeps a final zero).
constexpr int32_t kMaxNameLength = 31;

// ---- free lists (address order, merged) ------------------------------------

FreePiece*& Head(void*& list) { return reinterpret_cast<FreePiece*&>(list); }

FreePiece* MakePiece(uint8_t* at, FreePiece* next, int64_t length) {
  return new (at) FreePiece{next, length};
}

// Inserts [start, start+length) with merging. FALSE (nothing changed) when it
// overlaps a piece already free.
[[nodiscard]] bool InsertFree(void*& list, uint8_t* start, int64_t length) {
  FreePiece* prev = nullptr;
  FreePiece* cur = Head(list);
  while (cur != nullptr && A(cur) < A(start)) {
    prev = cur;
    cur = cur->next;
  }
  const uintptr_t end = A(start) + static_cast<uintptr_t>(length);
  // Both overlap tests come before the first write, so a refused stretch leaves the list as it
  // was.
  if (prev != nullptr && A(prev) + static_cast<uintptr_t>(prev->length) > A(start)) return false;
  if (cur != nullptr && A(cur) < end) return false;
  const bool joinPrev = prev != nullptr && A(prev) + static_cast<uintptr_t>(prev->length) == A(start);
  const bool joinNext = cur != nullptr && A(cur) == end;
  if (joinPrev) {
    prev->length += length;
    if (joinNext) {
      prev->length += cur->length;
      prev->next = cur->next;
    }
    return true;
  }
  FreePiece* piece;
  if (joinNext) {
    // The header of the following piece is absorbed: its link and length are read here, and its
    // old place becomes ordinary free bytes.
    piece = MakePiece(start, cur->next, length + cur->length);
  } else {
    piece = MakePiece(start, cur, length);
  }
  if (prev != nullptr) {
    prev->next = piece;
  } else {
    Head(list) = piece;
  }
  return true;
}

// First fit: hands out the front part of the first piece that is long enough.
uint8_t* TakeFirstFit(void*& list, int64_t size) {
  FreePiece* prev = nullptr;
  for (FreePiece* cur = Head(list); cur != nullptr; prev = cur, cur = cur->next) {
    if (cur->length < size) continue;
    FreePiece* rest = cur->next;
    if (cur->length > size) {
      rest = MakePiece(reinterpret_cast<uint8_t*>(cur) + size, cur->next, cur->length - size);
    }
    if (prev != nullptr) {
      prev->next = rest;
    } else {
      Head(list) = rest;
    }
    return reinterpret_cast<uint8_t*>(cur);
  }
  return nullptr;
}

// Takes [start, start+length) back out of a free list (it may lie inside a
// larger piece). FALSE after a reported fault.
bool RemoveFree(void*& list, uint8_t* start, int64_t length) {
  FreePiece* prev = nullptr;
  FreePiece* cur = Head(list);
  while (cur != nullptr && A(cur) + static_cast<uintptr_t>(cur->length) <= A(start)) {
    prev = cur;
    cur = cur->next;
  }
  // No free piece contains the start, so at least part of the stretch is in use or unknown to this
  // list.
  if (cur == nullptr || A(cur) > A(start)) {
    Fatal("Fatal error 1 in 'Buffer.RemoveFree'!");
    return false;
  }
  const uintptr_t pieceEnd = A(cur) + static_cast<uintptr_t>(cur->length);
  const uintptr_t end = A(start) + static_cast<uintptr_t>(length);
  if (pieceEnd < end) {
    Fatal("Fatal error 2 in 'Buffer.RemoveFree'!");
    return false;
  }
  FreePiece* after = cur->next;
  // The rear remainder is linked to the old successor first, because the front part below then
  // takes this remainder as its next piece.
  if (pieceEnd > end) after = MakePiece(start + length, cur->next, static_cast<int64_t>(pieceEnd - end));
  if (A(cur) < A(start)) {
    cur->length = static_cast<int64_t>(A(start) - A(cur));
    cur->next = after;
  } else if (prev != nullptr) {
    prev->next = after;
  } else {
    Head(list) = after;
  }
  return true;
}

// ---- the heap --------------------------------------------------------------

bool AddBlock(void* block, int64_t size) {
  if (HeapCount >= HeapVectorSize) {
    const int32_t cap = HeapVectorSize + 100;
    HeapBlock* table = new (std::nothrow) HeapBlock[static_cast<size_t>(cap)];
    if (table == nullptr) return false;
    for (int32_t i = 0; i < HeapCount; ++i) table[i] = HeapVector[i];
    delete[] HeapVector;
    HeapVector = table;
    HeapVectorSize = cap;
  }
  HeapVector[HeapCount++] = HeapBlock{block, size};
  TotalAllocated += size;
  return true;
}

// Enters a block obtained from the system into the table and the heap's free
// list (only whole granules of it are used). FALSE, block returned, when the
// table cannot grow.
bool TakeInBlock(void* block, int64_t size) {
  // A block of 100 bytes, for example, contributes 96 to the free list.
  const int64_t usable = size / kGranule * kGranule;
  if (!AddBlock(block, size)) {
    systemFree(block, size);
    return false;
  }
  // A block just taken from the system overlaps no free piece.
  if (usable > 0) (void)InsertFree(FreeMemory, static_cast<uint8_t*>(block), usable);
  return true;
}

// The size in the heap warning: a field of 8 with 1 decimal, without its
// leading blanks.
void AppendFixed1(Strings::Str s, double value) {
  Strings::Text<32> num;
  Decode::Fixed(value, num, 8, 1);
  Strings::TrimLeading(num, ' ');
  Strings::Concat(s, num);
}

// Both callers round the size to a multiple of 2048. When no free piece is long enough, the heap
// grows by at least 2097152 bytes, and the request is then served from the enlarged list. The
// result is nullptr when the set-up or the growth fails.
uint8_t* TakeSegment(int64_t size) {
  // An empty free list after the set-up is a heap in use to its last
  // segment, not one to set up again (which would end the program when
  // the system refuses): it grows below like any heap too small.
  if (FreeMemory == nullptr && HeapCount == 0) SetupMemory();
  // The alert hook may return after a failed set-up, which leaves the heap without blocks.
  if (HeapCount == 0) return nullptr;
  if (uint8_t* p = TakeFirstFit(FreeMemory, size)) return p;
  int64_t want = std::max(size, kHeapGrowth);
  void* block = systemAlloc(want);
  while (block == nullptr && want - kHeapGrowth >= kHeapGrowth && want - kHeapGrowth >= size) {
    want -= kHeapGrowth;
    block = systemAlloc(want);
  }
  if (block == nullptr || !TakeInBlock(block, want)) return nullptr;
  return TakeFirstFit(FreeMemory, size);
}

// The segment goes back to the heap's list, not to the system; blocks once entered in the table
// stay until Shutdown.
void ReturnSegment(uint8_t* start, int64_t length) {
  if (!InsertFree(FreeMemory, start, length)) Fatal("Fatal error 1 in 'Buffer.RemoveFree'!");
}

// ---- segments of a buffer --------------------------------------------------

SegmentRecord*& Segments(NamedBuffer b) { return reinterpret_cast<SegmentRecord*&>(b->segments); }

void ReleaseRecord(NamedBuffer b, SegmentRecord* rec) {
  void* p = rec;
  Deallocate(b->parent, static_cast<int32_t>(sizeof(SegmentRecord)), p);
}

// Records a segment the buffer now owns: merged into an adjoining record, or a
// new record in the parent's memory. FALSE when that record cannot be had.
bool AddSegmentRecord(NamedBuffer b, uint8_t* start, int64_t length) {
  SegmentRecord* before = nullptr;  // ends where the new one starts
  SegmentRecord* after = nullptr;   // starts where the new one ends
  for (SegmentRecord* r = Segments(b); r != nullptr; r = r->next) {
    if (A(r->start) + static_cast<uintptr_t>(r->length) == A(start)) before = r;
    if (A(r->start) == A(start) + static_cast<uintptr_t>(length)) after = r;
  }
  if (before != nullptr && after != nullptr) {
    before->length += length + after->length;
    // The following record is unlinked before it is released, since its memory then becomes a free
    // piece of the parent and its fields are overwritten.
    SegmentRecord** link = &Segments(b);
    while (*link != after) link = &(*link)->next;
    *link = after->next;
    ReleaseRecord(b, after);
    return true;
  }
  if (before != nullptr) {
    before->length += length;
    return true;
  }
  if (after != nullptr) {
    after->start = start;
    after->length += length;
    return true;
  }
  void* p = nullptr;
  // The parent may itself need a new segment for this, so the request can climb the tree. It ends
  // at the root, which is its own parent: Allocate has already put the root's new segment in its
  // free list, and the record is cut from there.
  Allocate(b->parent, static_cast<int32_t>(sizeof(SegmentRecord)), p);
  if (p == nullptr) return false;
  SegmentRecord* rec = new (p) SegmentRecord{Segments(b), start, length};
  Segments(b) = rec;
  return true;
}

bool InsideSegments(NamedBuffer b, const uint8_t* start, int64_t length) {
  for (SegmentRecord* r = Segments(b); r != nullptr; r = r->next) {
    if (A(start) >= A(r->start) && A(start) + static_cast<uintptr_t>(length) <= A(r->start) + static_cast<uintptr_t>(r->length))
      return true;
  }
  return false;
}

// Gives all the buffer's memory back: segments to the heap, records to the parent.
void ReleaseMemory(NamedBuffer b) {
  // The list is detached first, and each next link is read before its record is freed. The records
  // survive the return of the segments because they lie in the parent's memory. Everything inside
  // the buffer, including a directory's entry table, is gone afterwards.
  SegmentRecord* r = Segments(b);
  Segments(b) = nullptr;
  b->freeList = nullptr;
  while (r != nullptr) {
    SegmentRecord* next = r->next;
    ReturnSegment(r->start, r->length);
    ReleaseRecord(b, r);
    r = next;
  }
}

// Resets everything but name and parent. It drops the segment list without giving the segments
// back, so a buffer that owns memory must go through ReleaseMemory first.
void SetUp(NamedBuffer b, BufferOrganization organization) {
  std::memset(b->tag, 0, sizeof b->tag);
  b->headerData = nullptr;
  b->headerLength = 0;
  b->organization = organization;
  b->segments = nullptr;
  b->freeList = nullptr;
}

// ---- directories -----------------------------------------------------------

EntryTable* Table(NamedBuffer dir) {
  if (dir == nullptr || dir->organization != OrgDirectory) return nullptr;
  return static_cast<EntryTable*>(dir->headerData);
}

// The table and its first 32 slots come from the directory's own memory. If the slots cannot be
// had, the table piece is given back and the directory stays without a table, so a later call can
// try again.
bool EnsureTable(NamedBuffer dir) {
  if (Table(dir) != nullptr) return true;
  void* t = nullptr;
  Allocate(dir, static_cast<int32_t>(sizeof(EntryTable)), t);
  if (t == nullptr) return false;
  void* e = nullptr;
  Allocate(dir, static_cast<int32_t>(kTableStep * sizeof(NamedBuffer)), e);
  if (e == nullptr) {
    Deallocate(dir, static_cast<int32_t>(sizeof(EntryTable)), t);
    return false;
  }
  new (t) EntryTable{static_cast<NamedBuffer*>(e), kTableStep, 0};
  dir->headerData = t;
  dir->headerLength = static_cast<int32_t>(sizeof(EntryTable));
  return true;
}

// Binary search; TRUE when found, `pos` the entry or the insertion position.
bool Search(const EntryTable* t, const char* name, int32_t& pos) {
  int32_t low = 0;
  int32_t high = t->count - 1;
  while (high >= low) {
    const int32_t mid = (low + high) / 2;
    const int32_t c = Strings::Compare(Strings::CStr(name, 32), Strings::CStr(t->entries[mid]->name, 32));
    if (c == 0) {
      pos = mid;
      return true;
    }
    if (c < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  pos = low;
  return false;
}

// The position must come from a Search with no change to the table since. A full table is replaced
// by one with 32 more slots, as happens at the 33rd entry; if that fails, the table is unchanged.
// Only the pointers move, so descriptors keep their addresses.
bool InsertEntry(NamedBuffer dir, int32_t pos, NamedBuffer entry) {
  EntryTable* t = Table(dir);
  if (t->count >= t->capacity) {
    const int32_t cap = t->capacity + kTableStep;
    void* e = nullptr;
    Allocate(dir, static_cast<int32_t>(cap * sizeof(NamedBuffer)), e);
    if (e == nullptr) return false;
    NamedBuffer* entries = static_cast<NamedBuffer*>(e);
    std::memcpy(entries, t->entries, static_cast<size_t>(t->count) * sizeof(NamedBuffer));
    void* old = t->entries;
    Deallocate(dir, static_cast<int32_t>(t->capacity * sizeof(NamedBuffer)), old);
    t->entries = entries;
    t->capacity = cap;
  }
  std::memmove(t->entries + pos + 1, t->entries + pos, static_cast<size_t>(t->count - pos) * sizeof(NamedBuffer));
  t->entries[pos] = entry;
  ++t->count;
  return true;
}

// Position of `entry` in its directory's table, or -1 after a reported fault.
int32_t FindEntry(NamedBuffer dir, NamedBuffer entry) {
  EntryTable* t = Table(dir);
  int32_t pos = 0;
  // The entry is found by its name and then confirmed by its address, so a name must not be
  // changed in place while the buffer is in a table: the search would miss it.
  if (t == nullptr || !Search(t, entry->name, pos) || t->entries[pos] != entry) {
    Fatal("Fatal error in 'Buffer.RemoveEntry'!");
    return -1;
  }
  return pos;
}

void RemoveEntryAt(NamedBuffer dir, int32_t pos) {
  EntryTable* t = Table(dir);
  std::memmove(t->entries + pos, t->entries + pos + 1, static_cast<size_t>(t->count - pos - 1) * sizeof(NamedBuffer));
  --t->count;
}

// Resolves a path to the directory that holds its last name. A component
// longer than a name can hold is refused (with the reason in `Error`): cut
// to 31 characters, two different names would become one buffer.
bool Resolve(Strings::CStr path, NamedBuffer& dir, char (&name)[32]) {
  name[0] = 0;
  const int32_t len = Strings::Length(path);
  if (len == 0) return false;
  int32_t i = 0;
  NamedBuffer cur = DefaultDirectory;
  if (path.p[0] == '/') {
    cur = RootDirectory;
    i = 1;
  }
  for (;;) {
    int32_t j = i;
    while (j < len && path.p[j] != '/') ++j;
    const int32_t n = j - i;
    if (n > kMaxNameLength) {
      SetError("Buffer: a name is longer than 31 characters");
      return false;
    }
    std::memcpy(name, path.p + i, static_cast<size_t>(n));
    name[n] = 0;
    if (j >= len) {
      dir = cur;
      return true;
    }
    if (j == i) return false;  // two '/' in a row
    const EntryTable* t = Table(cur);
    int32_t pos = 0;
    // Every component but the last must be an existing directory; none is created on the way.
    if (t == nullptr || !Search(t, name, pos) || t->entries[pos]->organization != OrgDirectory) return false;
    cur = t->entries[pos];
    i = j + 1;
  }
}

NamedBuffer NewEntry(NamedBuffer dir, int32_t pos, const char* name, BufferOrganization organization) {
  void* p = nullptr;
  Allocate(dir, static_cast<int32_t>(sizeof(BufferDescriptor)), p);
  if (p == nullptr) return nullptr;
  NamedBuffer b = new (p) BufferDescriptor{};
  Strings::Assign(b->name, Strings::CStr(name, 32));
  b->parent = dir;
  SetUp(b, organization);
  // A descriptor that cannot be entered in the table is freed again, so a failure leaves no buffer
  // that no path can reach.
  if (!InsertEntry(dir, pos, b)) {
    Deallocate(dir, static_cast<int32_t>(sizeof(BufferDescriptor)), p);
    return nullptr;
  }
  return b;
}

// Both modes make the buffer when the name is new. For an existing one, Enter returns it untouched
// if the organization matches, while Create empties it and sets it up again under the same
// descriptor. Pointers into its former memory are then invalid.
NamedBuffer CreateOrEnter(Strings::CStr path, BufferOrganization organization, bool enter) {
  Error[0] = 0;
  NamedBuffer dir = nullptr;
  char name[32];
  if (!Resolve(path, dir, name) || name[0] == 0) return nullptr;
  if (!EnsureTable(dir)) return nullptr;
  EntryTable* t = Table(dir);
  int32_t pos = 0;
  if (Search(t, name, pos)) {
    NamedBuffer b = t->entries[pos];
    if (enter) return b->organization == organization ? b : nullptr;
    // Emptying a directory would free the descriptors and segment records of its entries, so an
    // existing directory is refused.
    if (b->organization == OrgDirectory) return nullptr;
    ReleaseMemory(b);
    SetUp(b, organization);
    return b;
  }
  return NewEntry(dir, pos, name, organization);
}

// Nothing is released here; Shutdown has already returned the blocks that held the tree.
void ResetRoot() {
  RootBuffer = BufferDescriptor{};
  RootBuffer.parent = &RootBuffer;
  RootBuffer.organization = OrgDirectory;
  RootDirectory = &RootBuffer;
  DefaultDirectory = &RootBuffer;
}

}  // namespace

// ---- directory operations --------------------------------------------------

NamedBuffer Create(Strings::CStr path, BufferOrganization organization) {
  return CreateOrEnter(path, organization, false);
}

NamedBuffer Enter(Strings::CStr path, BufferOrganization organization) {
  return CreateOrEnter(path, organization, true);
}

NamedBuffer Lookup(Strings::CStr path) {
  Error[0] = 0;
  NamedBuffer dir = nullptr;
  char name[32];
  if (!Resolve(path, dir, name)) return nullptr;
  // A path such as "/" or "A/" names the directory itself.
  if (name[0] == 0) return dir;
  const EntryTable* t = Table(dir);
  int32_t pos = 0;
  if (t == nullptr || !Search(t, name, pos)) return nullptr;
  return t->entries[pos];
}

// Does nothing for nullptr, the root, or a directory that still has entries. The caller's variable
// becomes nullptr only when the buffer was deleted, so it shows whether the call succeeded.
void Delete(NamedBuffer& buffer) {
  NamedBuffer b = buffer;
  if (b == nullptr || b == RootDirectory) return;
  if (const EntryTable* t = Table(b); t != nullptr && t->count > 0) return;
  NamedBuffer parent = b->parent;
  // The position is looked up while the descriptor still exists, because the search reads its
  // name. A fault here leaves the buffer intact.
  const int32_t pos = FindEntry(parent, b);
  if (pos < 0) return;
  std::memset(b->tag, 0, sizeof b->tag);
  ReleaseMemory(b);
  RemoveEntryAt(parent, pos);
  // Relative paths start at the default directory, which must not be left pointing to a freed
  // descriptor.
  if (DefaultDirectory == b) DefaultDirectory = RootDirectory;
  void* p = b;
  Deallocate(parent, static_cast<int32_t>(sizeof(BufferDescriptor)), p);
  buffer = nullptr;
}

// Can also move a buffer to another directory. A new descriptor is made in the target and the old
// one is freed, so the caller must go on with the returned pointer; the buffer's contents stay
// where they are.
NamedBuffer Rename(NamedBuffer buffer, Strings::CStr newPath) {
  Error[0] = 0;
  if (buffer == nullptr) {
    SetError("Buffer: no buffer to rename");
    return nullptr;
  }
  // The entries of a directory point back to its descriptor through parent, and a rename replaces
  // that descriptor.
  if (buffer == RootDirectory || buffer->organization == OrgDirectory) {
    SetError("Buffer: a directory cannot be renamed");
    return nullptr;
  }
  NamedBuffer target = nullptr;
  char name[32];
  if (!Resolve(newPath, target, name) || name[0] == 0) {
    if (Error[0] == 0) SetError("Buffer: invalid path");
    return nullptr;
  }
  if (!EnsureTable(target)) {
    SetError("Buffer: out of memory");
    return nullptr;
  }
  int32_t pos = 0;
  if (Search(Table(target), name, pos)) {
    // Renaming a buffer to its present path succeeds without a change.
    if (Table(target)->entries[pos] == buffer) return buffer;
    Strings::Text<128> e;
    Strings::Assign(e, "Buffer: the name \"");
    Strings::Concat(e, Strings::CStr(name, 32));
    Strings::Concat(e, "\" is already in use");
    SetError(e);
    return nullptr;
  }
  void* p = nullptr;
  Allocate(target, static_cast<int32_t>(sizeof(BufferDescriptor)), p);
  if (p == nullptr) {
    SetError("Buffer: out of memory");
    return nullptr;
  }
  // For the moment, both descriptors share the segment list and the free list. Within one
  // directory that is enough: the records stay in the same parent's memory, and only the old
  // descriptor is freed, not its segments.
  NamedBuffer nb = new (p) BufferDescriptor(*buffer);
  Strings::Assign(nb->name, Strings::CStr(name, 32));
  nb->parent = target;
  if (!InsertEntry(target, pos, nb)) {
    Deallocate(target, static_cast<int32_t>(sizeof(BufferDescriptor)), p);
    SetError("Buffer: out of memory");
    return nullptr;
  }
  NamedBuffer oldParent = buffer->parent;
  if (oldParent != target) {
    // The segment records live in the parent's memory: copy them over.
    SegmentRecord* copies = nullptr;
    // All copies are made before an original is released, so running out of memory halfway can be
    // undone and leaves the old buffer complete.
    SegmentRecord** tail = &copies;
    bool ok = true;
    for (SegmentRecord* r = Segments(buffer); r != nullptr; r = r->next) {
      void* q = nullptr;
      Allocate(target, static_cast<int32_t>(sizeof(SegmentRecord)), q);
      if (q == nullptr) {
        ok = false;
        break;
      }
      *tail = new (q) SegmentRecord{nullptr, r->start, r->length};
      tail = &(*tail)->next;
    }
    if (!ok) {
      while (copies != nullptr) {
        SegmentRecord* next = copies->next;
        void* q = copies;
        Deallocate(target, static_cast<int32_t>(sizeof(SegmentRecord)), q);
        copies = next;
      }
      int32_t at = 0;
      if (Search(Table(target), nb->name, at)) RemoveEntryAt(target, at);
      Deallocate(target, static_cast<int32_t>(sizeof(BufferDescriptor)), p);
      SetError("Buffer: out of memory");
      return nullptr;
    }
    nb->segments = copies;
    for (SegmentRecord* r = Segments(buffer); r != nullptr;) {
      SegmentRecord* next = r->next;
      void* q = r;
      Deallocate(oldParent, static_cast<int32_t>(sizeof(SegmentRecord)), q);
      r = next;
    }
    buffer->segments = nullptr;
  }
  // The position is searched only now, because entering the new name in the same directory may
  // have shifted it.
  const int32_t oldPos = FindEntry(oldParent, buffer);
  if (oldPos < 0) return nullptr;
  RemoveEntryAt(oldParent, oldPos);
  void* old = buffer;
  Deallocate(oldParent, static_cast<int32_t>(sizeof(BufferDescriptor)), old);
  return nb;
}

void ScanEntries(NamedBuffer directory, ScanProc proc, void* context) {
  if (proc == nullptr) return;
  int32_t i = 0;
  for (;;) {
    // The table is read again around every call, since the procedure may delete entries. When
    // entry i is deleted, the next one slides into its place, so the index must stand still or
    // that entry would be skipped. The old pointer is only compared, not followed.
    const EntryTable* t = Table(directory);
    if (t == nullptr || i >= t->count) return;
    NamedBuffer e = t->entries[i];
    proc(e, context);
    t = Table(directory);
    // Step on unless the procedure removed the entry it was given.
    if (t != nullptr && i < t->count && t->entries[i] == e) ++i;
  }
}

void GetSpec(NamedBuffer buffer, Strings::Str path) {
  // The path stays empty for nullptr and when the list of components cannot be built.
  Strings::Clear(path);
  if (buffer == nullptr) return;
  if (buffer == RootDirectory) {
    Strings::Assign(path, "/");
    return;
  }
  // Components from the buffer up to the root, then written root first.
  std::vector<NamedBuffer> chain;
  try {
    for (NamedBuffer b = buffer; b != RootDirectory && b != nullptr; b = b->parent) chain.push_back(b);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Strings::Concat(path, "/");
    Strings::Concat(path, Strings::CStr((*it)->name, 32));
  }
}

void GetName(NamedBuffer buffer, Strings::Str name) {
  Strings::Clear(name);
  if (buffer == nullptr) return;
  Strings::Assign(name, Strings::CStr(buffer->name, 32));
}

void SetDefaultDirectory(NamedBuffer directory) {
  if (directory != nullptr && directory->organization == OrgDirectory) DefaultDirectory = directory;
}

NamedBuffer GetDefaultDirectory() { return DefaultDirectory; }

// ---- memory inside a buffer ------------------------------------------------

void Allocate(NamedBuffer buffer, int32_t size, void*& address) {
  address = nullptr;
  if (buffer == nullptr || size <= 0) return;
  const int64_t n = RoundUp(size, kGranule);
  if (uint8_t* p = TakeFirstFit(buffer->freeList, n)) {
    address = p;
    return;
  }
  // Example: 5000 bytes become a piece of 5008 and need a segment of 6144; in a buffer below the
  // root, the other 1136 bytes stay free for later requests. Small requests share segments of
  // 2048.
  const int64_t segment = n <= kSegmentUnit ? kSegmentUnit : RoundUp(n, kSegmentUnit);
  uint8_t* seg = TakeSegment(segment);
  if (seg == nullptr) return;
  (void)InsertFree(buffer->freeList, seg, segment);  // a segment just taken overlaps no free piece
  // Without a record, Deallocate would refuse pieces of this segment and ReleaseMemory would not
  // return it, so it goes back to the heap at once.
  if (!AddSegmentRecord(buffer, seg, segment)) {
    if (RemoveFree(buffer->freeList, seg, segment)) ReturnSegment(seg, segment);
    return;
  }
  address = TakeFirstFit(buffer->freeList, n);
}

// The size must round to the same multiple of 16 as at allocation; a smaller one leaves the tail
// in use. Segments that become wholly free stay with the buffer until it is released. For valid
// arguments the address becomes nullptr even when the piece is left alone.
void Deallocate(NamedBuffer buffer, int32_t size, void*& address) {
  if (buffer == nullptr || address == nullptr || size <= 0) return;
  const int64_t n = RoundUp(size, kGranule);
  uint8_t* p = static_cast<uint8_t*>(address);
  // A piece that is not the buffer's, or is free already, is left alone
  // rather than corrupting the free list.
  if (InsideSegments(buffer, p, n)) (void)InsertFree(buffer->freeList, p, n);  // FALSE: free already, left alone
  address = nullptr;
}

void AllocateBlock(NamedBuffer buffer, int32_t size, void*& address) {
  address = nullptr;
  // A block buffer holds one block at a time, and only while its header slot is free.
  if (buffer == nullptr || buffer->organization != OrgBlock || buffer->segments != nullptr ||
      buffer->headerData != nullptr || size <= 0)
    return;
  const int64_t length = RoundUp(size, kSegmentUnit);
  // The header length has 32 bits: a size of 2147483647 would round up to 2147483648. The test
  // comes before a segment is taken, so there is nothing to give back.
  if (length > INT32_MAX) return;
  uint8_t* seg = TakeSegment(length);
  if (seg == nullptr) return;
  if (!AddSegmentRecord(buffer, seg, length)) {
    ReturnSegment(seg, length);
    return;
  }
  // The header describes the whole rounded segment, for example 6144 bytes for a request of 5000.
  // The segment does not enter the free list, so Allocate cannot hand out parts of it.
  buffer->headerData = seg;
  buffer->headerLength = static_cast<int32_t>(length);
  address = seg;
}

// ---- header slot and tag field ---------------------------------------------

BufferOrganization GetOrganization(NamedBuffer buffer) {
  // A nil buffer reports the heap organization, so this result does not show that a buffer exists.
  if (buffer == nullptr) return OrgHeap;
  return static_cast<BufferOrganization>(buffer->organization);
}

void GetHeader(NamedBuffer buffer, BufferOrganization& organization, void*& data, int32_t& length) {
  if (buffer == nullptr) {
    // For nil, the organization argument keeps the value the caller gave it.
    data = nullptr;
    length = 0;
    return;
  }
  organization = static_cast<BufferOrganization>(buffer->organization);
  data = buffer->headerData;
  length = buffer->headerLength;
}

void SetHeader(NamedBuffer buffer, void* data, int32_t length) {
  if (buffer == nullptr) return;
  // Only the pointer is stored; nothing is copied, and an earlier header is not freed. In a
  // directory this slot holds the entry table that every lookup reads.
  buffer->headerData = data;
  buffer->headerLength = length;
}

void SetTagField(NamedBuffer buffer, const void* data, int32_t size) {
  if (buffer == nullptr || data == nullptr || size <= 0) return;
  // At most 128 bytes are kept. A shorter write leaves the rest of the former tag in place.
  std::memcpy(buffer->tag, data, static_cast<size_t>(std::min<int32_t>(size, 128)));
}

void GetTagField(NamedBuffer buffer, void* data, int32_t size) {
  if (buffer == nullptr || data == nullptr || size <= 0) return;
  // Bytes of the destination beyond the first 128 are not written.
  std::memcpy(data, buffer->tag, static_cast<size_t>(std::min<int32_t>(size, 128)));
}

// ---- statistics ------------------------------------------------------------

void GetSize(NamedBuffer buffer, int64_t& segmentBytes, int32_t& segmentCount, int64_t& freeBytes,
             int32_t& freePieces) {
  segmentBytes = 0;
  segmentCount = 0;
  freeBytes = 0;
  freePieces = 0;
  if (buffer == nullptr) return;
  // Adjoining segments count as one. The buffer's descriptor and segment records are not included,
  // as they belong to the parent.
  for (SegmentRecord* r = Segments(buffer); r != nullptr; r = r->next) {
    segmentBytes += r->length;
    ++segmentCount;
  }
  for (FreePiece* f = Head(buffer->freeList); f != nullptr; f = f->next) {
    freeBytes += f->length;
    ++freePieces;
  }
}

void GetMemoryInfo(int64_t& total, int64_t& used, int64_t& free) {
  // Asking for the figures sets up the heap if there is none yet.
  if (HeapCount == 0) SetupMemory();
  free = 0;
  for (FreePiece* f = Head(FreeMemory); f != nullptr; f = f->next) free += f->length;
  total = TotalAllocated;
  // Memory that is free inside a buffer counts as used here, because its segment has left the
  // heap's list.
  used = total - free;
}

int32_t AllocationSize(int32_t n) { return static_cast<int32_t>(RoundUp(n, kGranule)); }

int32_t AlignedSize(int32_t n) {
  // Sizes up to 2 stay as they are, 3 becomes 4, 5 becomes 8 and 12 becomes 16.
  if (n <= 2) return n;
  if (n <= 4) return 4;
  return static_cast<int32_t>(RoundUp(n, 8));
}

// ---- verification ----------------------------------------------------------

namespace {

struct Stretch {
  uintptr_t start;
  uintptr_t end;
};

bool Fault(Strings::Str error, NamedBuffer b, Strings::CStr what) {
  Strings::Text<256> path;
  GetSpec(b, path);
  Strings::Assign(error, what);
  Strings::Concat(error, " (");
  Strings::Concat(error, path);
  Strings::Concat(error, ")");
  return false;
}

// Checks what InsertFree maintains. Two pieces that merely touch are a fault too, since they
// should have been merged. For the heap's list the owner only supplies the path in the message,
// and the segment test is skipped.
bool VerifyList(FreePiece* list, NamedBuffer owner, bool heap, Strings::Str error, int64_t& sum) {
  uintptr_t lastEnd = 0;
  bool first = true;
  for (FreePiece* f = list; f != nullptr; f = f->next) {
    if (f->length <= 0 || f->length % kGranule != 0) return Fault(error, owner, "free piece of bad length");
    if (!first && A(f) <= lastEnd) return Fault(error, owner, "free pieces out of order or touching");
    if (!heap && !InsideSegments(owner, reinterpret_cast<uint8_t*>(f), f->length))
      return Fault(error, owner, "free piece outside the buffer's segments");
    lastEnd = A(f) + static_cast<uintptr_t>(f->length);
    first = false;
    sum += f->length;
  }
  return true;
}

// Walks the tree depth first and collects the segments of every buffer in used, which Verify then
// compares with the heap as a whole.
bool VerifyBuffer(NamedBuffer b, Strings::Str error, std::vector<Stretch>& used, int32_t depth) {
  if (depth > 1000) return Fault(error, b, "directory nesting too deep");
  int64_t freeSum = 0;
  if (!VerifyList(Head(b->freeList), b, false, error, freeSum)) return false;
  for (SegmentRecord* r = Segments(b); r != nullptr; r = r->next) {
    if (r->length <= 0 || r->length % kSegmentUnit != 0) return Fault(error, b, "segment of bad length");
    used.push_back(Stretch{A(r->start), A(r->start) + static_cast<uintptr_t>(r->length)});
  }
  if (const EntryTable* t = Table(b)) {
    if (t->count < 0 || t->count > t->capacity) return Fault(error, b, "entry table count out of range");
    for (int32_t i = 0; i < t->count; ++i) {
      NamedBuffer e = t->entries[i];
      if (e->parent != b) return Fault(error, e, "entry with a wrong parent");
      // Equal names fail as well, so this also finds duplicates.
      if (i > 0 && Strings::Compare(Strings::CStr(t->entries[i - 1]->name, 32), Strings::CStr(e->name, 32)) >= 0)
        return Fault(error, e, "entries out of name order");
      if (!VerifyBuffer(e, error, used, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

// Every usable heap byte must lie either in one buffer's segment or in one free piece of the heap.
// The three tests below show this together: no stretches overlap, each lies within a system block,
// and their lengths add up to the usable total. A heap that is not set up passes with both sums at
// 0.
bool Verify(Strings::Str error) {
  Strings::Clear(error);
  try {
    std::vector<Stretch> used;
    if (!VerifyBuffer(RootDirectory, error, used, 0)) return false;
    int64_t heapFree = 0;
    if (!VerifyList(Head(FreeMemory), RootDirectory, true, error, heapFree)) return false;
    for (FreePiece* f = Head(FreeMemory); f != nullptr; f = f->next)
      used.push_back(Stretch{A(f), A(f) + static_cast<uintptr_t>(f->length)});
    std::sort(used.begin(), used.end(), [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
    int64_t sum = 0;
    for (size_t i = 0; i < used.size(); ++i) {
      // After sorting by start address, comparing each stretch with the one before it is enough to
      // find an overlap.
      if (i > 0 && used[i].start < used[i - 1].end)
        return Fault(error, RootDirectory, "segments or heap free pieces overlap");
      bool inside = false;
      for (int32_t k = 0; k < HeapCount && !inside; ++k) {
        const uintptr_t s = A(HeapVector[k].address);
        inside = used[i].start >= s && used[i].end <= s + static_cast<uintptr_t>(HeapVector[k].size);
      }
      if (!inside) return Fault(error, RootDirectory, "memory outside the blocks obtained from the system");
      sum += static_cast<int64_t>(used[i].end - used[i].start);
    }
    int64_t usable = 0;
    // Rounded down as in TakeInBlock, because the tail of a block never enters the free list.
    for (int32_t k = 0; k < HeapCount; ++k) usable += HeapVector[k].size / kGranule * kGranule;
    if (sum != usable) return Fault(error, RootDirectory, "heap bytes not accounted for");
  } catch (const std::bad_alloc&) {
    Strings::Assign(error, "out of memory while verifying");
    return false;
  }
  return true;
}

// ---- set-up and lifecycle --------------------------------------------------

void SetHeapSizes(int32_t heapKB, int32_t heapMinKB, int32_t allocMinKB) {
  DefBufferHeap = heapKB;
  DefBufferHeapMin = heapMinKB;
  DefAllocHeapMin = allocMinKB;
}

// Asks for the configured size less 256000 bytes and, when refused, tries again in steps of 131072
// down to the allocation minimum. With the default sizes, 16384000 becomes 16128000, retries stop
// before going below 409600, and a result under 3686400 brings the warning.
void SetupMemory() {
  int64_t wanted = static_cast<int64_t>(DefBufferHeap) * 1024;
  const int64_t reduced = wanted > 256000 ? wanted - 256000 : 0;
  const int64_t min = static_cast<int64_t>(DefBufferHeapMin) * 1024;
  const int64_t allocMin = static_cast<int64_t>(DefAllocHeapMin) * 1024;
  if (wanted < allocMin) wanted = allocMin;
  // The reduction applies only if the result still reaches the heap minimum; otherwise the full
  // size is requested.
  if (reduced < wanted && reduced >= min) wanted = reduced;
  if (wanted < allocMin || wanted <= 0) {
    alertAndExit(Strings::CStr("Not enough heap space."));
    // The hook may return, so each failure leaves here with no block entered.
    return;
  }
  void* block = systemAlloc(wanted);
  while (block == nullptr && wanted - kSetupStep >= allocMin && wanted - kSetupStep > 0) {
    wanted -= kSetupStep;
    block = systemAlloc(wanted);
  }
  if (block == nullptr) {
    alertAndExit(Strings::CStr("Heap allocation failed."));
    return;
  }
  if (!TakeInBlock(block, wanted)) {
    alertAndExit(Strings::CStr("Heap allocation failed."));
    return;
  }
  if (wanted < min) {
    Strings::Text<128> text;
    Strings::Assign(text, "WARNING: only ");
    if (wanted > 1048576) {
      AppendFixed1(text, static_cast<double>(wanted) / 1048576.0);
      Strings::Concat(text, " Mb");
    } else {
      AppendFixed1(text, static_cast<double>(wanted) / 1024.0);
      Strings::Concat(text, " kb");
    }
    Strings::Concat(text, " of memory could be allocated for the Buffer Heap !");
    // The block is already part of the heap at this point, so the heap is usable if the hook
    // returns after "Abort".
    if (choice(text, Strings::CStr("Continue"), Strings::CStr("Abort"), 1) == 2) alertAndExit(Strings::CStr(""));
  }
}

// A nullptr restores the default. Blocks are returned through the release procedure set at that
// time, so change the pair only while the heap holds no blocks.
void SetSystemAllocator(SystemAllocProc alloc, SystemFreeProc release) {
  systemAlloc = alloc != nullptr ? alloc : DefaultSystemAlloc;
  systemFree = release != nullptr ? release : DefaultSystemFree;
}

void SetAlertProcs(AlertAndExitProc alertProc, ChoiceProc choiceProc) {
  alertAndExit = alertProc != nullptr ? alertProc : DefaultAlertAndExit;
  choice = choiceProc != nullptr ? choiceProc : DefaultChoice;
}

void InitModule() {
  // Every buffer and every piece of memory handed out earlier becomes invalid here.
  Shutdown();
  TotalAllocated = 0;
  Error[0] = 0;
}

// Returns the blocks without walking the tree, since all descriptors below the root lie inside
// them. The hooks and configured sizes stay, and the next request sets up a new heap.
void Shutdown() {
  for (int32_t i = 0; i < HeapCount; ++i) systemFree(HeapVector[i].address, HeapVector[i].size);
  delete[] HeapVector;
  HeapVector = nullptr;
  HeapCount = 0;
  HeapVectorSize = 0;
  FreeMemory = nullptr;
  TotalAllocated = 0;
  ResetRoot();
}

void ModuleInit() {
  static bool done = false;
  // A second run would reach InitModule and discard all buffers in use.
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Decode::ModuleInit();
  InitModule();
}

}  // namespace Buffer
