// Buffer: named buffers carved from the one buffer heap.
//
// All long-lived memory that is not a fixed module variable lives in named
// buffers: trees keep their nodes in them, text lines live in text buffers
// (BufferText), files are loaded into them, and work areas are taken from
// them. Buffers live in a hierarchy of directories addressed by '/'-separated
// paths, like files.
//
// The heap. The module reserves memory from the system on first use (lazily,
// after the program has set the default sizes): one block of about
// `DefBufferHeap` KB, further blocks of at least 2 MB when that is used up.
// Every byte a buffer owns, and all bookkeeping (descriptors, directory entry
// tables, segment records), lies inside these blocks.
//
//  - A buffer owns segments: stretches of heap memory of a multiple of 2048
//    bytes. Its segment records live in its parent directory's memory (the
//    root's in the root itself); a segment that adjoins one already recorded
//    extends that record.
//  - Inside its segments a buffer hands out pieces (`Allocate`), rounded up to
//    16 bytes, first fit over an address-ordered free list; released pieces
//    are merged with their neighbours. Memory goes back to the heap only when
//    the buffer is emptied (Create on its name) or deleted.
//  - The heap's own free list is address-ordered and merged in the same way.
//
// Paths. A path beginning with '/' starts at the root directory, any other at
// `DefaultDirectory`. Every component before the last must name an existing
// directory. A component longer than 31 characters is refused (Create,
// Enter, Lookup and Rename give nil, the reason in `Error`): cut to fit, two
// different names would name one buffer. Entries of a directory are kept in
// ascending name order (case-sensitive, by code).
//
// References. A `NamedBuffer` points at the buffer's descriptor; it stays
// valid until the buffer is deleted or renamed (Rename returns the new one).
//
// Failures: exhausted memory makes Create, Enter, Rename, Allocate and
// AllocateBlock return nil without a message and leave nothing half-made.
// Refusals that a caller should be able to explain (a name too long, Rename
// onto a name in use, Rename of a directory) also leave a reason in
// `Buffer::Error`.
//
// Main thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/Strings.h"

namespace Buffer {

// What a buffer is used for.
enum BufferOrganization : uint8_t {
  OrgBlock = 0,      // one data block (AllocateBlock)
  OrgDirectory = 1,  // holds other buffers
  OrgHeap = 2,       // pieces allocated and released freely
  OrgText = 3,       // line store (BufferText)
};

// One buffer descriptor. Descriptors live in their parent directory's memory
// (the root's is the module variable `RootBuffer`) and never move while they
// exist. Fields other than through the procedures below are read-only.
struct BufferDescriptor {
  char name[32];            // last component of the path; "" for the root
  uint8_t tag[128];         // caller data, cleared on create and on emptying
  BufferDescriptor* parent; // the directory holding it; the root is its own parent
  void* headerData;         // directory: entry table; block: data block; text: text header; else owner's record
  int32_t headerLength;     // block: block length; directory: entry table record size; else header record size
  uint8_t organization;     // BufferOrganization
  void* segments;           // segment records (internal)
  void* freeList;           // free pieces inside the segments (internal)
};

using NamedBuffer = BufferDescriptor*;

// ---------------------------------------------------------------------------
// Module variables.

extern int32_t DefBufferHeap;     // wanted heap size in KB (default 16000)
extern int32_t DefBufferHeapMin;  // size in KB below which the user is warned (default 3600)
extern int32_t DefAllocHeapMin;   // smallest reservation in KB accepted (default 400)
extern BufferDescriptor RootBuffer;
extern NamedBuffer RootDirectory;     // == &RootBuffer
extern NamedBuffer DefaultDirectory;  // where relative paths start; the root at start
extern void* FreeMemory;              // the heap's free list; nil until the heap is set up
extern int64_t TotalAllocated;        // bytes obtained from the system so far

// A block obtained from the system.
struct HeapBlock {
  void* address;
  int64_t size;
};
extern HeapBlock* HeapVector;    // blocks obtained from the system
extern int32_t HeapCount;        // entries in use
extern int32_t HeapVectorSize;   // capacity (grows by 100 entries)

// Reason for the last refusal that carries one ("" otherwise).
extern char Error[128];

// ---------------------------------------------------------------------------
// Directory operations.

// Creates the buffer. An existing non-directory buffer of that name is emptied
// (its memory back to the heap, tag cleared) and set up again with the new
// organisation; the same reference is returned. An existing directory of that
// name, a bad path or exhausted memory give nil.
NamedBuffer Create(Strings::CStr path, BufferOrganization organization);
// Returns the existing buffer when its organisation equals the one given (nil
// when it differs, the buffer untouched); else creates it as Create does.
NamedBuffer Enter(Strings::CStr path, BufferOrganization organization);
// Finds a buffer; an empty path gives nil; a path ending in '/' gives the
// directory itself ("/" is the root).
NamedBuffer Lookup(Strings::CStr path);
// Returns the buffer's memory to the heap, releases its descriptor, removes it
// from its directory and sets the reference to nil. A directory that still
// holds entries, the root and nil are left alone (reference unchanged).
void Delete(NamedBuffer& buffer);
// Moves a non-directory buffer to a new path (same or another directory); its
// data stay in place. Returns the new reference (the old one is invalid), or
// nil with the reason in `Error` (the buffer unchanged) when the target name
// is used by another buffer, the buffer is a directory or nil, the path is bad
// or memory is exhausted. Renaming a buffer onto its own path returns it.
NamedBuffer Rename(NamedBuffer buffer, Strings::CStr newPath);

// Calls proc(entry, context) for each entry of a directory in name order. The
// procedure may delete the entry it is given.
using ScanProc = void (*)(NamedBuffer entry, void* context);
void ScanEntries(NamedBuffer directory, ScanProc proc, void* context);
template <typename F>
void ScanEntries(NamedBuffer directory, F&& f) {
  auto trampoline = [](NamedBuffer e, void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(e); };
  ScanEntries(directory, +trampoline, const_cast<void*>(static_cast<const void*>(&f)));
}

// The full path: each component from the root down preceded by "/" (the root
// alone gives "/"); cut at the string's capacity.
void GetSpec(NamedBuffer buffer, Strings::Str path);
// The last component ("" for the root and for nil).
void GetName(NamedBuffer buffer, Strings::Str name);
// Makes a directory the default directory; anything else is ignored.
void SetDefaultDirectory(NamedBuffer directory);
NamedBuffer GetDefaultDirectory();

// ---------------------------------------------------------------------------
// Memory inside a buffer.

// A piece of at least `size` bytes (rounded up to 16) inside the buffer, not
// cleared; nil for a nil buffer, size <= 0 or exhausted memory.
void Allocate(NamedBuffer buffer, int32_t size, void*& address);
// Releases a piece allocated with that size and sets the address to nil;
// nothing for a nil address or a size <= 0.
void Deallocate(NamedBuffer buffer, int32_t size, void*& address);
// Gives a block buffer (organisation 0) that owns no memory yet its one data
// block: size rounded up to 2048, taken directly from the heap; header data :=
// block, header length := rounded size. Nil when the organisation is not 0,
// the buffer already owns memory, size <= 0 or memory is exhausted.
void AllocateBlock(NamedBuffer buffer, int32_t size, void*& address);

template <typename T>
void Allocate(NamedBuffer buffer, int32_t size, T*& address) {
  void* p = nullptr;
  Allocate(buffer, size, p);
  address = static_cast<T*>(p);
}
template <typename T>
void Deallocate(NamedBuffer buffer, int32_t size, T*& address) {
  void* p = const_cast<void*>(static_cast<const void*>(address));
  Deallocate(buffer, size, p);
  address = nullptr;
}
template <typename T>
void AllocateBlock(NamedBuffer buffer, int32_t size, T*& address) {
  void* p = nullptr;
  AllocateBlock(buffer, size, p);
  address = static_cast<T*>(p);
}

// ---------------------------------------------------------------------------
// Header slot and tag field.

BufferOrganization GetOrganization(NamedBuffer buffer);  // OrgHeap for nil
// For nil: data nil, length 0, organisation left as the caller had it.
void GetHeader(NamedBuffer buffer, BufferOrganization& organization, void*& data, int32_t& length);
void SetHeader(NamedBuffer buffer, void* data, int32_t length);
// Copy min(size, 128) bytes into / out of the tag field.
void SetTagField(NamedBuffer buffer, const void* data, int32_t size);
void GetTagField(NamedBuffer buffer, void* data, int32_t size);
template <typename T>
void SetTagField(NamedBuffer buffer, const T& record) {
  SetTagField(buffer, &record, static_cast<int32_t>(sizeof(T)));
}
template <typename T>
void GetTagField(NamedBuffer buffer, T& record) {
  GetTagField(buffer, &record, static_cast<int32_t>(sizeof(T)));
}

// ---------------------------------------------------------------------------
// Statistics and sizes.

// Sums over the buffer's segments and free pieces (all 0 for nil).
void GetSize(NamedBuffer buffer, int64_t& segmentBytes, int32_t& segmentCount, int64_t& freeBytes,
             int32_t& freePieces);
// Heap statistics in bytes: total obtained from the system, free in the
// heap's free list, used = total - free. Sets the heap up when it is not.
void GetMemoryInfo(int64_t& total, int64_t& used, int64_t& free);

int32_t AllocationSize(int32_t n);  // n rounded up to a multiple of 16
// n for n <= 2; else rounded up to a multiple of 4 for n <= 4, of 8 above.
int32_t AlignedSize(int32_t n);

// Checks the whole heap's bookkeeping: free lists ordered, merged and inside
// their owner's segments, segments inside the system blocks and disjoint, and
// all bytes accounted for. FALSE with the first fault in `error`. For tests
// and debugging; walks every buffer.
bool Verify(Strings::Str error);

// ---------------------------------------------------------------------------
// Set-up, platform hooks, lifecycle.

// Sets the three default sizes in KB (what the program definition does).
void SetHeapSizes(int32_t heapKB, int32_t heapMinKB, int32_t allocMinKB);
// Reserves the heap as described by the default sizes (normally done lazily
// on the first request). Messages go through the alert hooks below.
void SetupMemory();

// How blocks are obtained from and returned to the system; nil restores the
// default (the C allocator). Tests install their own to simulate refusals.
using SystemAllocProc = void* (*)(int64_t size);
using SystemFreeProc = void (*)(void* block, int64_t size);
void SetSystemAllocator(SystemAllocProc alloc, SystemFreeProc release);

// How messages are shown. `alertAndExit` shows a text (none when empty) and
// makes the program end; `choice` shows a text with two buttons and returns 1
// or 2. The start-up chain installs the program's alert procedures; until
// then messages go to the standard error stream, `choice` takes the default
// button, and "BREAK" aborts the process. Nil restores the default.
using AlertAndExitProc = void (*)(Strings::CStr text);
using ChoiceProc = int32_t (*)(Strings::CStr text, Strings::CStr button1, Strings::CStr button2,
                               int32_t defaultButton);
void SetAlertProcs(AlertAndExitProc alertAndExit, ChoiceProc choice);

// Clears the block table and the heap's free list (returning any blocks
// already obtained), zeroes TotalAllocated and makes RootBuffer the empty root
// and default directory. Every buffer made before is gone.
void InitModule();
// Returns every block obtained from the system and releases the block table;
// no buffer may be used afterwards (until InitModule).
void Shutdown();
void ModuleInit();

}  // namespace Buffer
