// MethodProcs: the per-data-file method store.
//
// Every series acquired by an electrochemical method keeps the one-line text
// of the protocol event that started it. The store holds these texts; entry
// n (1-based) is method index n, 0 means "no method". A series names its
// method's sequence in `SeriesRecord::Method` and its text in `MethodTag`.
//
// Memory: header, slot vector and text blocks live in the store's own named
// heap buffer, so deleting the heap frees them all. The vector starts with
// 1024 slots and grows by 1024. A block holds the text, a zero byte and fill
// up to its size (the length rounded up to 16); a deleted entry's block stays
// in the first free slot for the next addition.
//
// The ".mth" file (and item 8 of an experiment bundle) is the plain sequence
// of entries: a 4-byte length word L (the block size, writer's byte order)
// followed by L bytes. The k-th entry is method index k. The file is named
// after the data file with the extension ".mth", in the same folder.
//
// Loading recognises a file of the other byte order (by the data file's
// header, or when the first length word only makes sense reversed). A length
// word that is negative, runs past the bytes left or exceeds the scratch
// bound stops the load with a "Loading methods: " text. A ".mth" file that
// did not load completely is renamed aside (".mth" + ".damaged", a Notebook
// alert line says so), so a later append can never cut its unread texts.
//
// Every procedure that can fail returns FALSE with a text in the caller's
// message string and shows no alert itself. Main thread only.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/MethodProcsTypes.h"

namespace DataFile {
struct DataFileHeader;
}

namespace Vivero {
struct SeriesRecord;
}

namespace ProtBase {
struct EventRecord;
}

namespace MethodProcs {

inline constexpr int32_t VectorStep = 1024;
// The capacity of the text a series' method is stored in and parsed from:
// a protocol line's, so every option of a method's event fits whole.
inline constexpr int32_t TextCapacity = 1024;
// The largest entry the loader accepts when the program has no scratch
// vector (tests, tools); otherwise the scratch vector's size is the bound.
inline constexpr int32_t DefaultEntryBound = 65536;

// The store record (MethodEntry, StoreRecord, MethodStore): records/MethodProcsTypes.h.

// The block size of a text of `length` bytes: the next multiple of 16.
int32_t BlockSize(int32_t length);

bool Create(MethodStore& store, Strings::CStr heapName, Strings::Str message);
// Closes the file, deletes the heap, sets the handle to nil; nothing for nil.
void Shutdown(MethodStore& store);

// Appends length bytes of text; index 0 and TRUE for a length <= 0.
bool AddMethod(MethodStore store, const void* text, int32_t length, int32_t& index, Strings::Str message);
// Copies min(block size, capacity) bytes of entry n; length 0 and TRUE for
// n <= 0.
bool GetMethod(MethodStore store, int32_t n, void* destination, int32_t capacity, int32_t& length,
               Strings::Str message);
// Removes entry n and closes the gap; nothing for nil or n out of range.
void Delete(MethodStore store, int32_t n);
int32_t GetEntries(MethodStore store);

// Appends the entries of the data file's ".mth" file, or of bundle item 8
// when fromBundle (read from dataFile), behind those already in the store.
// header: the data file's header (its byte-order flag and item table); nil
// reads in this machine's order and no bundle item. A missing ".mth" file
// loads nothing and is TRUE.
bool LoadFromFile(MethodStore store, Strings::CStr dataFileName, IOBase::ByteFile& dataFile,
                  const DataFile::DataFileHeader* header, bool fromBundle, Strings::Str message);
// Writes the entries added since the last write behind those the file
// holds; the file stays open. The first write of a store (after an
// experiment is opened) writes the whole file as StoreToFile does. A failed
// append cuts the file back to the whole entries in front of it.
bool AppendToFile(MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key, Strings::Str message);
// Writes all entries into a new file that replaces the earlier one only once
// whole (the earlier file stays as it was on any failure); the file is left
// closed either way.
bool StoreToFile(MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key, Strings::Str message);
// Writes all entries into file at position; length := bytes written.
bool StoreToBundle(MethodStore store, IOBase::ByteFile& file, int32_t position, int32_t& length,
                   Strings::Str message);
void CloseFile(MethodStore store);

// The ".mth" name of a data file: its extension replaced by ".mth".
void MethodFileName(Strings::CStr dataFileName, Strings::Str mthName);

// Turns the series' stored text back into an event record (parsed within
// the current protocol tree and protocol). FALSE for a series without a
// method, a text that cannot be fetched, a text without a zero byte within
// its 256 bytes, or one that does not parse.
bool MethodeTagToEvent(const Vivero::SeriesRecord* series, ProtBase::EventRecord* event);

// The data file's store (`StimBase::State.DataFile.Methods`); nil when none.
MethodStore CurrentStore();

// Stores the event's file-form text (the keyword first, as the protocol
// file reader parses it) in the data file's store as the next series'
// method; its entry number in index. FALSE after an OK alert: "<title>:
// Error decoding event." or the store's message.
bool StoreEventText(ProtBase::EventRecord* event, const char* title, int32_t& index);

void ModuleInit();

}  // namespace MethodProcs
