// MethodProcs: see MethodProcs.h.
#include "electrochem/MethodProcs.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/SysLib.h"
#include "files/DataFile.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtEncode.h"
#include "records/StimBase.h"
#include "records/Vivero.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace MethodProcs {

namespace {

void SetMessage(Strings::Str message, const std::string& text) { Strings::AssignStd(message, text); }

// prefix + the file layer's text for the last file error.
void FileError(Strings::Str message, const char* prefix) {
  char text[256] = {};
  IOFiles::Message(IOBase::Result, text);
  SetMessage(message, std::string(prefix) + Strings::ToStd(text));
}

bool SlotVector(Buffer::NamedBuffer heap, int32_t slots, MethodEntry*& vector) {
  vector = nullptr;
  Buffer::Allocate(heap, slots * static_cast<int32_t>(sizeof(MethodEntry)), vector);
  if (vector == nullptr) return false;
  for (int32_t i = 0; i < slots; ++i) vector[i] = MethodEntry{nullptr, 0};
  return true;
}

bool ExtendVector(MethodStore store) {
  MethodEntry* bigger = nullptr;
  if (!SlotVector(store->Heap, store->Capacity + VectorStep, bigger)) return false;
  for (int32_t i = 0; i < store->Capacity; ++i) bigger[i] = store->Vector[i];
  Buffer::Deallocate(store->Heap, store->Capacity * static_cast<int32_t>(sizeof(MethodEntry)), store->Vector);
  store->Vector = bigger;
  store->Capacity += VectorStep;
  return true;
}

// Appends an entry without text: the place of a zero length word in a
// loaded file, so that the entries behind it keep their method indices.
// A block the slot kept from a deleted entry is given back.
bool AddEmptyEntry(MethodStore store, Strings::Str message) {
  if (store->Entries >= store->Capacity && !ExtendVector(store)) {
    Strings::Assign(message, "Methods: Add - extending vector failed");
    return false;
  }
  MethodEntry& slot = store->Vector[store->Entries];
  if (slot.Block != nullptr) Buffer::Deallocate(store->Heap, slot.Size, slot.Block);
  slot = MethodEntry{nullptr, 0};
  ++store->Entries;
  return true;
}

int32_t EntryBound() {
  const int32_t scratch = StimBase::State.ScratchSize;
  return scratch > 0 ? scratch : DefaultEntryBound;
}

// Writes entries first..Entries at position; bytes := bytes written.
bool AppendEntriesToFile(MethodStore store, IOBase::ByteFile& file, int32_t first, int32_t position,
                         int32_t& bytes, Strings::Str message) {
  bytes = 0;
  if (first > store->Entries) return true;
  store->Written = 0;
  int64_t at = position;
  for (int32_t n = first; n <= store->Entries; ++n) {
    const MethodEntry& e = store->Vector[n - 1];
    // The length word in this machine's order, as the writer always did.
    int32_t size = e.Size;
    uint8_t word[4];
    std::memcpy(word, &size, 4);
    int32_t count = 4;
    if (!IOBytes::WriteAt(file, at, count, word) || count != 4) {
      FileError(message, "Saving methods: ");
      return false;
    }
    count = e.Size;
    // An empty entry (a zero length word in a loaded file) is its length
    // word alone.
    if (e.Size > 0 && (!IOBytes::WriteAt(file, at + 4, count, e.Block) || count != e.Size)) {
      FileError(message, "Saving methods: ");
      return false;
    }
    at += 4 + e.Size;
    bytes += 4 + e.Size;
  }
  store->Written = store->Entries;
  return true;
}

bool OpenForWriting(MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key, Strings::Str message) {
  if (store->File.isOpen) return true;
  char name[IOBase::PathCapacity] = {};
  MethodFileName(dataFileName, name);
  // The file as it is, never created (which would empty it): the entries
  // it holds stay, the appends go behind them.
  const IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared;
  if (!IOBytes::Open(name, key, mode, store->File)) {
    FileError(message, "Saving methods: ");
    store->File = IOBase::ByteFile{};
    return false;
  }
  return true;
}

// Whether a length word can start an entry with `remaining` bytes left.
bool Plausible(int32_t length, int64_t remaining) {
  return length >= 0 && length <= EntryBound() && static_cast<int64_t>(length) + 4 <= remaining;
}

// A header that carries a byte-order flag: the current format word.
bool HeaderKnowsOrder(const DataFile::DataFileHeader* header) {
  return header != nullptr && (header->FormatWord == DataFile::FormatWord ||
                               DataFile::GetFileKind(Strings::CStr(header->Signature)) >= 2);
}

// Moves an incompletely loaded ".mth" file aside so that no later write
// cuts it; says so in the Notebook.
void SetAside(Strings::CStr mthName) {
  for (int32_t k = 1; k <= 9; ++k) {
    std::string aside = Strings::ToStd(mthName) + ".damaged";
    if (k > 1) aside += std::to_string(k);
    int32_t length = 0;
    if (IOFiles::Lookup(Strings::CStr::Of(aside), length)) continue;
    if (IOFiles::Rename(mthName, Strings::CStr::Of(aside))) {
      TermIO::WriteAlertLine(Strings::CStr::Of("Methods: \"" + Strings::ToStd(mthName) +
                                               "\" did not load completely; kept as \"" + aside + "\""));
      return;
    }
    break;
  }
  TermIO::WriteAlertLine(Strings::CStr::Of("Methods: \"" + Strings::ToStd(mthName) +
                                           "\" did not load completely and could not be set aside"));
}

}  // namespace

int32_t BlockSize(int32_t length) { return length <= 0 ? 0 : ((length + 15) / 16) * 16; }

bool Create(MethodStore& store, Strings::CStr heapName, Strings::Str message) {
  Strings::Clear(message);
  store = nullptr;
  if (Strings::Length(heapName) == 0) {
    Strings::Assign(message, "Methods: Create - empty heap name");
    return false;
  }
  Buffer::NamedBuffer heap = Buffer::Create(heapName, Buffer::OrgHeap);
  if (heap == nullptr) {
    Strings::Assign(message, "Methods: Create - allocation of heap failed");
    return false;
  }
  void* memory = nullptr;
  Buffer::Allocate(heap, static_cast<int32_t>(sizeof(StoreRecord)), memory);
  if (memory == nullptr) {
    Strings::Assign(message, "Methods: Create - allocation of header failed");
    Buffer::Delete(heap);
    return false;
  }
  auto* s = new (memory) StoreRecord{heap, IOBase::ByteFile{}, 0, VectorStep, 0, nullptr};
  if (!SlotVector(heap, VectorStep, s->Vector)) {
    Strings::Assign(message, "Methods: Create - allocation of vector failed");
    Buffer::Delete(heap);
    return false;
  }
  store = s;
  return true;
}

void Shutdown(MethodStore& store) {
  if (store == nullptr) return;
  CloseFile(store);
  Buffer::NamedBuffer heap = store->Heap;
  store = nullptr;
  Buffer::Delete(heap);
}

bool AddMethod(MethodStore store, const void* text, int32_t length, int32_t& index, Strings::Str message) {
  Strings::Clear(message);
  index = 0;
  if (length <= 0) return true;
  if (store == nullptr) {
    Strings::Assign(message, "Methods: Add - NIL handle");
    return false;
  }
  if (store->Entries >= store->Capacity && !ExtendVector(store)) {
    Strings::Assign(message, "Methods: Add - extending vector failed");
    return false;
  }
  MethodEntry& slot = store->Vector[store->Entries];
  if (slot.Block == nullptr || slot.Size < length) {
    if (slot.Block != nullptr) Buffer::Deallocate(store->Heap, slot.Size, slot.Block);
    slot.Size = 0;
    const int32_t size = BlockSize(length);
    Buffer::Allocate(store->Heap, size, slot.Block);
    if (slot.Block == nullptr) {
      Strings::Assign(message, "Methods: Create - block allocation failed");
      return false;
    }
    slot.Size = size;
  }
  // The fill behind the text is zero, so every block reads the same.
  std::memset(slot.Block, 0, static_cast<size_t>(slot.Size));
  std::memcpy(slot.Block, text, static_cast<size_t>(length));
  ++store->Entries;
  index = store->Entries;
  return true;
}

bool GetMethod(MethodStore store, int32_t n, void* destination, int32_t capacity, int32_t& length,
               Strings::Str message) {
  Strings::Clear(message);
  length = 0;
  if (n <= 0) return true;
  if (store == nullptr) {
    Strings::Assign(message, "Methods: Get - NIL handle");
    return false;
  }
  if (n > store->Entries) {
    Strings::Assign(message, "Methods: Get - block does not exist");
    return false;
  }
  const MethodEntry& e = store->Vector[n - 1];
  length = capacity < e.Size ? capacity : e.Size;
  if (length < 0) length = 0;
  // An empty entry has no block: nothing to copy, and a text buffer gets
  // an empty text.
  if (length > 0) {
    std::memcpy(destination, e.Block, static_cast<size_t>(length));
  } else if (capacity > 0 && destination != nullptr) {
    static_cast<char*>(destination)[0] = 0;
  }
  return true;
}

void Delete(MethodStore store, int32_t n) {
  if (store == nullptr || n < 1 || n > store->Entries) return;
  const MethodEntry removed = store->Vector[n - 1];
  for (int32_t i = n; i < store->Entries; ++i) store->Vector[i - 1] = store->Vector[i];
  --store->Entries;
  // The file keeps only the entries in front of the removed one.
  if (n <= store->Written) store->Written = n - 1;
  // The slot behind the last entry held a copy of the entry that moved
  // down; it now keeps the removed block for the next addition.
  store->Vector[store->Entries] = removed;
}

int32_t GetEntries(MethodStore store) { return store == nullptr ? 0 : store->Entries; }

void MethodFileName(Strings::CStr dataFileName, Strings::Str mthName) {
  Strings::Assign(mthName, dataFileName);
  IOBase::StripExtension(mthName);
  Strings::Concat(mthName, ".mth");
}

bool LoadFromFile(MethodStore store, Strings::CStr dataFileName, IOBase::ByteFile& dataFile,
                  const DataFile::DataFileHeader* header, bool fromBundle, Strings::Str message) {
  Strings::Clear(message);
  if (store == nullptr) {
    Strings::Assign(message, "Loading methods: descriptor is NIL");
    return false;
  }
  IOBase::ByteFile own;
  IOBase::ByteFile* file = &dataFile;
  char mthName[IOBase::PathCapacity] = {};
  int64_t start = 0;
  int64_t remaining = 0;
  if (fromBundle) {
    if (header == nullptr || header->Items <= DataFile::SlotMth) return true;
    start = header->BundleItems[DataFile::SlotMth].Start;
    remaining = header->BundleItems[DataFile::SlotMth].Length;
    if (start < 0 || remaining < 0) {
      Strings::Assign(message, "Loading methods: the bundle's method item lies outside the file");
      return false;
    }
  } else {
    MethodFileName(dataFileName, mthName);
    if (!IOBytes::Open(mthName, StimBase::EncryptionKey, IOBase::OpenRead | IOBase::OpenShared, own)) {
      if (IOBase::Result == IOBase::FileNotFound) return true;
      FileError(message, "Loading methods: ");
      return false;
    }
    file = &own;
    int32_t length = 0;
    if (!IOBytes::GetLength(own, length)) {
      FileError(message, "Loading methods: ");
      (void)IOBytes::Close(own);  // the failure is reported above; the close only frees the handle
      return false;
    }
    remaining = length;
  }
  bool swapped = HeaderKnowsOrder(header) && header->IsLittleEndian != SysLib::IsLittleEndian();
  bool ok = true;
  bool first = true;
  int64_t at = start;
  std::vector<uint8_t> entry;
  int32_t entryInFile = 0;
  while (ok && remaining > 0) {
    int32_t word = 0;
    int32_t count = 4;
    if (remaining < 4 || !IOBytes::ReadAt(*file, at, count, &word) || count != 4) {
      if (remaining < 4) {
        Strings::Assign(message, "Loading methods: the last entry is cut short");
      } else {
        FileError(message, "Loading methods: ");
      }
      ok = false;
      break;
    }
    int32_t length = swapped ? Bytes::SwappedInt32(word) : word;
    if (first && !Plausible(length, remaining)) {
      // A file without an order flag: the first word tells.
      const int32_t other = swapped ? word : Bytes::SwappedInt32(word);
      if (Plausible(other, remaining)) {
        swapped = !swapped;
        length = other;
      }
    }
    first = false;
    ++entryInFile;
    if (!Plausible(length, remaining)) {
      SetMessage(message, "Loading methods: impossible entry length " + std::to_string(length) + " at byte " +
                              std::to_string(at - start));
      ok = false;
      break;
    }
    entry.assign(static_cast<size_t>(length), 0);
    count = length;
    if (length > 0 && (!IOBytes::ReadAt(*file, at + 4, count, entry.data()) || count != length)) {
      FileError(message, "Loading methods: ");
      ok = false;
      break;
    }
    if (length == 0) {
      // A zero length word keeps its place as an empty entry: dropping it
      // would give every later series the method of the entry behind its own.
      if (!AddEmptyEntry(store, message)) {
        ok = false;
        break;
      }
      const std::string where = fromBundle ? Strings::ToStd(dataFileName) : Strings::ToStd(mthName);
      TermIO::WriteAlertLine(Strings::CStr::Of("Methods: entry " + std::to_string(entryInFile) + " of \"" +
                                               where + "\" is empty; its series have no method text"));
    } else {
      int32_t index = 0;
      if (!AddMethod(store, entry.data(), length, index, message)) {
        ok = false;
        break;
      }
    }
    at += 4 + static_cast<int64_t>(length);
    remaining -= 4 + static_cast<int64_t>(length);
  }
  if (!fromBundle) {
    (void)IOBytes::Close(own);  // only read: a failed close loses nothing
    if (!ok) SetAside(mthName);
  }
  return ok;
}

bool AppendToFile(MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key, Strings::Str message) {
  Strings::Clear(message);
  if (store == nullptr) {
    Strings::Assign(message, "Appending methods: descriptor is NIL");
    return false;
  }
  if (store->Entries == 0 || store->Entries == store->Written) return true;
  // Behind the entries the file still holds in order (a deletion lowers
  // Written to the entries in front of it); the file ends behind the last.
  int32_t position = 0;
  for (int32_t n = 1; n <= store->Written; ++n) position += 4 + store->Vector[n - 1].Size;
  if (!store->File.isOpen && store->Written > 0) {
    // A file that is gone or shorter than the entries it should hold is
    // written whole instead.
    int32_t length = 0;
    if (!OpenForWriting(store, dataFileName, key, message) || !IOBytes::GetLength(store->File, length) ||
        length < position) {
      CloseFile(store);
      store->Written = 0;
    }
  }
  if (!store->File.isOpen) return StoreToFile(store, dataFileName, key, message);
  const int32_t written = store->Written;
  int32_t bytes = 0;
  if (!AppendEntriesToFile(store, store->File, written + 1, position, bytes, message)) {
    // A disk that filled may have taken part of an entry: the file is cut
    // back to the whole entries in front of it, which it keeps.
    if (IOBytes::SetLength(store->File, position)) {
      store->Written = written;
    } else {
      CloseFile(store);  // the next store writes the whole file anew
    }
    return false;
  }
  if (!IOBytes::SetLength(store->File, position + bytes)) {
    FileError(message, "Saving methods: ");
    store->Written = 0;
    CloseFile(store);
    return false;
  }
  return true;
}

bool StoreToFile(MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key, Strings::Str message) {
  Strings::Clear(message);
  if (store == nullptr || store->Entries == 0) return true;
  // The whole file is written beside the earlier one and takes its place
  // only once whole: a disk that fills keeps every text the earlier file
  // held. Later appends open the new file again.
  CloseFile(store);
  char name[IOBase::PathCapacity] = {};
  MethodFileName(dataFileName, name);
  int32_t bytes = 0;
  const bool ok = IOBytes::ReplaceFile(Strings::CStr::Z(name), key, [&](IOBase::ByteFile& file) {
    return AppendEntriesToFile(store, file, 1, 0, bytes, message);
  });
  if (!ok) {
    if (Strings::Length(message) == 0) FileError(message, "Saving methods: ");
    store->Written = 0;
  }
  return ok;
}

bool StoreToBundle(MethodStore store, IOBase::ByteFile& file, int32_t position, int32_t& length,
                   Strings::Str message) {
  Strings::Clear(message);
  length = 0;
  if (store == nullptr) return true;
  const int32_t written = store->Written;
  const bool ok = AppendEntriesToFile(store, file, 1, position, length, message);
  // The bundle is not the ".mth" file: what that file holds is unchanged.
  store->Written = ok ? written : 0;
  return ok;
}

void CloseFile(MethodStore store) {
  if (store == nullptr || !store->File.isOpen) return;
  // A failed close can mean the methods written never reached the disk.
  if (!IOBytes::Close(store->File)) Alert::IOError("Saving methods: closing the methods file");
  store->File = IOBase::ByteFile{};
}

bool MethodeTagToEvent(const Vivero::SeriesRecord* series, ProtBase::EventRecord* event) {
  if (series == nullptr || event == nullptr || series->Method[0] == 0 || series->MethodTag == 0) return false;
  char text[TextCapacity + 1] = {};
  int32_t length = 0;
  char message[256] = {};
  if (!GetMethod(CurrentStore(), series->MethodTag, text, TextCapacity, length, message)) return false;
  // A block without a zero byte within the capacity is no event text.
  if (std::memchr(text, 0, TextCapacity) == nullptr) return false;
  int16_t level = 0;
  return ProtEncode::EncodeEvent(ProtBase::ProtocolTree, ProtBase::Protocol, event, 0, 0, 0, false, level,
                                 Strings::Str(text, TextCapacity));
}

MethodStore CurrentStore() { return StimBase::State.DataFile.Methods; }

bool StoreEventText(ProtBase::EventRecord* event, const char* title, int32_t& index) {
  char text[TextCapacity] = {};
  // A line that fills the buffer may have been cut inside a number: refuse
  // it rather than store a method that reads back with other values.
  if (!ProtASCII::DecodeEvent(event, 0, 0, text, true) || Strings::Length(text) >= TextCapacity - 1) {
    Alert::OK(Strings::CStr::Of(std::string(title) + ": Error decoding event."));
    return false;
  }
  index = 0;
  char message[256] = {};
  if (!AddMethod(CurrentStore(), text, Strings::Length(text) + 1, index, message)) {
    Alert::OK(message);
    return false;
  }
  return true;
}

void ModuleInit() {}

}  // namespace MethodProcs
