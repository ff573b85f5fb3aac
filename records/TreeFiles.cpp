// TreeFiles: see TreeFiles.h.
#include "records/TreeFiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/Buffer.h"
#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "records/TreeBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"

namespace TreeFiles {

namespace {

using Tree::HeaderOf;
using Tree::NodeHeader;
using Tree::TreeDescriptor;

constexpr int32_t kChunk = 1 << 18;  // read-ahead and write-behind size
uint8_t ReadArea[kChunk];
uint8_t WriteArea[kChunk];
constexpr int64_t kMaxPosition = 0x7FFFFFFF;

// Shows the busy cursor while several records are read or written and
// restores the shape it found.
class BusyCursor {
 public:
  BusyCursor() : shape_(Mouse::GetCursorShape()) { Mouse::SetWaitOrWatchCursor(); }
  ~BusyCursor() { Mouse::SetCursorShape(shape_); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  int32_t shape_;
};

void SetError(const char* text) { Strings::Assign(Tree::Error, Strings::CStr::Z(text)); }

// "text (n): " + the file layer's text of code, as the load errors read.
void SetFileError(const char* text, int16_t code) {
  char message[80] = {};
  IOFiles::Message(code, message);
  Strings::Assign(Tree::Error, Strings::CStr::Z(text));
  Strings::Concat(Tree::Error, message);
}

int16_t FileCode() {
  const int16_t code = IOFiles::GetError();
  return code != 0 ? code : IOBase::IOError;
}

// ---- buffered reading ----

struct Reader {
  IOBase::ByteFile* file = nullptr;
  int64_t pos = 0;     // logical position in the file
  int64_t length = 0;  // the file's length
  int32_t have = 0;    // bytes in ReadArea
  int32_t at = 0;      // next byte in ReadArea
  int16_t code = 0;    // file code of the last failure

  int64_t Remaining() const { return length - pos; }

  bool Fill() {
    int32_t count = kChunk;
    const bool ok = IOBytes::Read(*file, count, ReadArea);
    if (!ok && count <= 0) {
      code = FileCode();
      return false;
    }
    have = count;
    at = 0;
    return true;
  }

  bool Read(void* dst, int64_t n) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (n > Remaining()) {
      code = IOBase::EndOfFile;
      return false;
    }
    while (n > 0) {
      if (at == have && !Fill()) return false;
      const int64_t take = n < have - at ? n : have - at;
      if (out != nullptr) {
        std::memcpy(out, ReadArea + at, static_cast<size_t>(take));
        out += take;
      }
      at += static_cast<int32_t>(take);
      pos += take;
      n -= take;
    }
    return true;
  }

  // The next n bytes (0 < n <= kChunk) as one stretch of ReadArea, valid
  // until the next read; nil on failure. Unread bytes are moved to the front
  // when the stretch would cross the end of the area.
  uint8_t* Take(int32_t n) {
    if (n > Remaining()) {
      code = IOBase::EndOfFile;
      return nullptr;
    }
    if (have - at < n) {
      const int32_t keep = have - at;
      std::memmove(ReadArea, ReadArea + at, static_cast<size_t>(keep));
      have = keep;
      at = 0;
      while (have < n) {
        int32_t count = kChunk - have;
        const bool ok = IOBytes::Read(*file, count, ReadArea + have);
        if (!ok && count <= 0) {
          code = FileCode();
          return nullptr;
        }
        if (count <= 0) {
          code = IOBase::EndOfFile;
          return nullptr;
        }
        have += count;
      }
    }
    uint8_t* p = ReadArea + at;
    at += n;
    pos += n;
    return p;
  }

  bool Skip(int64_t n) {
    if (n > Remaining()) {
      code = IOBase::EndOfFile;
      return false;
    }
    if (n <= have - at) {
      at += static_cast<int32_t>(n);
      pos += n;
      return true;
    }
    pos += n;
    have = at = 0;
    if (!IOBytes::SetPosition(*file, IOBytes::FromStart, static_cast<int32_t>(pos))) {
      code = FileCode();
      return false;
    }
    return true;
  }

  bool ReadInt32(int32_t& v, bool swapped) {
    if (have - at >= 4 && Remaining() >= 4) {  // the usual case: the word lies in ReadArea
      std::memcpy(&v, ReadArea + at, 4);
      at += 4;
      pos += 4;
    } else if (!Read(&v, 4)) {
      return false;
    }
    if (swapped) v = Bytes::SwappedInt32(v);
    return true;
  }
};

// ---- buffered writing ----

struct Writer {
  IOBase::ByteFile* file = nullptr;
  int64_t pos = 0;   // running (absolute) position of the next byte
  int32_t used = 0;  // bytes waiting in WriteArea
  int16_t code = 0;

  bool Flush() {
    if (used == 0) return true;
    int32_t count = used;
    const bool ok = IOBytes::Write(*file, count, WriteArea);
    if (!ok || count != used) {
      code = FileCode();
      used = 0;
      return false;
    }
    used = 0;
    return true;
  }

  bool Write(const void* src, int32_t n) {
    if (pos + n > kMaxPosition) {
      code = IOBase::DiskFull;
      return false;
    }
    const uint8_t* in = static_cast<const uint8_t*>(src);
    pos += n;
    while (n > 0) {
      if (used == kChunk && !Flush()) return false;
      const int32_t take = n < kChunk - used ? n : kChunk - used;
      std::memcpy(WriteArea + used, in, static_cast<size_t>(take));
      used += take;
      in += take;
      n -= take;
    }
    return true;
  }
};

// ---- header ----

int32_t ReadHeader(Reader& r, int32_t& levels, std::span<int32_t> sizes, int32_t limit, bool& swapped) {
  int32_t magic = 0;
  if (!r.Read(&magic, 4)) {
    SetError("Tree.Load - reading magic number failed");
    return r.code;
  }
  if (magic == Magic) {
    swapped = false;
  } else if (magic == SwappedMagic) {
    swapped = true;
  } else {
    SetError("Tree.Load - not a Tree file");
    return -1;
  }
  int32_t count = 0;
  if (!r.ReadInt32(count, swapped)) {
    SetError("Tree.Load - reading number of levels failed");
    return r.code;
  }
  if (count < 1 || count > Tree::MaxLevels || count > limit) {
    Strings::Assign(Tree::Error, "Tree.Load - illegal number of levels: ");
    Decode::Integer(count, Tree::Error, 0);
    Strings::Concat(Tree::Error, ",");
    Decode::Integer(limit, Tree::Error, 0);
    return -2;
  }
  levels = count;
  for (int32_t l = 0; l < count; ++l) {
    if (!r.ReadInt32(sizes[l], swapped)) {
      SetError("Tree.Load - reading level sizes failed");
      return r.code;
    }
  }
  for (int32_t l = 0; l < count; ++l) {
    if (sizes[l] < 0) {
      SetError("Tree.Load - illegal record size");
      return -1;
    }
  }
  return 0;
}

// ---- loading ----

// What a load may allocate: kLoadMemoryFactor bytes per byte of the file plus
// kLoadMemoryAllowance. A child costs its record in memory and the node's
// bookkeeping, however few bytes its file record has (even none), so a file
// of short records could otherwise ask for far more memory than it holds.
constexpr int64_t kLoadMemoryFactor = 16;
constexpr int64_t kLoadMemoryAllowance = 1 << 20;
// The bookkeeping of a node beside its record: its header and its entry in
// the parent's child vector, rounded up.
constexpr int64_t kNodeOverhead = 64;

struct LoadState {
  TreeDescriptor* tree;
  Reader* r;
  std::span<int32_t> sizes;
  int32_t fileLevels;
  bool swapped;
  int64_t memoryLeft;            // what the load may still allocate
  std::vector<uint8_t> scratch;  // record bytes that cannot be converted in ReadArea
};

// Takes the memory of count nodes of level l from what the load may
// allocate; FALSE when it is not there.
[[nodiscard]] bool TakeMemory(LoadState& s, int32_t l, int64_t count) {
  const int64_t need = count * (static_cast<int64_t>(s.tree->RecordSizes[l]) + kNodeOverhead);
  if (need > s.memoryLeft) return false;
  s.memoryLeft -= need;
  return true;
}

// The file bytes of a record of level l as the record procedures see them:
// the first n = min(F, R) bytes of the file record (F the file's record
// size, R the tree's), followed by zeros up to R. For FileToRam they are read
// into the record itself, whose tail stays zero. For ImageToRam they are
// converted straight from the read area when the file's records are at
// least R bytes long, else from `scratch` (as the record would hold them),
// so that a procedure never finds less than FileToRam would.
int32_t ReadRecordBytes(LoadState& s, int32_t l, void* record) {
  TreeDescriptor* tree = s.tree;
  const int32_t F = s.sizes[l];
  const int32_t R = tree->RecordSizes[l];
  const int32_t n = F < R ? F : R;
  const char* readFailure = F > R ? "Tree.LoadRead failed (2): " : "Tree.LoadRead failed (1): ";
  uint8_t* image = static_cast<uint8_t*>(record);
  if (tree->ImageToRam != nullptr) {
    if (n == R && n > 0 && n <= kChunk) {
      image = s.r->Take(n);
      if (image == nullptr) {
        SetFileError(readFailure, s.r->code);
        return s.r->code;
      }
    } else {
      try {
        s.scratch.assign(static_cast<size_t>(R) + 1, 0);
      } catch (const std::bad_alloc&) {
        SetError("Tree.LoadRead - allocation of RAM-record failed");
        return -1;
      }
      image = s.scratch.data();
      if (!s.r->Read(image, n)) {
        SetFileError(readFailure, s.r->code);
        return s.r->code;
      }
    }
  } else if (!s.r->Read(record, n)) {
    SetFileError(readFailure, s.r->code);
    return s.r->code;
  }
  if (F > R && !s.r->Skip(F - R)) {
    SetFileError("Tree.LoadRead failed (3): ", s.r->code);
    return s.r->code;
  }
  NodeHeader* h = HeaderOf(record);
  h->Level = l;
  const bool ok = tree->ImageToRam != nullptr ? tree->ImageToRam(image, record, l, F, s.swapped)
                  : tree->FileToRam != nullptr ? tree->FileToRam(record, l, F, s.swapped)
                                               : true;
  if (!ok) {
    SetError("Tree.LoadRecord: converting file to RAM failed");
    return -1;
  }
  return 0;
}

// Reads the record of level l with its subtree; node := the record (nil on
// failure, everything read so far freed).
int32_t ReadRecord(LoadState& s, int32_t l, void*& node) {
  node = nullptr;
  TreeDescriptor* tree = s.tree;
  const int32_t F = s.sizes[l];
  const int32_t R = tree->RecordSizes[l];
  // Bytes about to be read into the record need no clearing; the tail does
  // (all of it when the record is converted from the read area).
  void* record = Tree::AllocateNode(tree, l, tree->ImageToRam != nullptr ? 0 : (F < R ? F : R));
  if (record == nullptr) {
    SetError("Tree.LoadRead - allocation of RAM-record failed");
    return -1;
  }
  if (const int32_t code = ReadRecordBytes(s, l, record); code != 0) {
    Tree::FreeNode(tree, record);
    return code;
  }
  NodeHeader* h = HeaderOf(record);
  if (tree->RecordInit != nullptr) tree->RecordInit(record, l);
  int32_t count = 0;
  if (!s.r->ReadInt32(count, s.swapped)) {
    Tree::FreeNode(tree, record);
    SetError("Tree.LoadRecord - reading number of children failed");
    return s.r->code;
  }
  if (count < 0) {
    Tree::FreeNode(tree, record);
    SetError("Tree.LoadRecord: negative number of children");
    return -1;
  }
  if (count == 0) {
    node = record;
    return 0;
  }
  // Children below the last level of the file or of the tree cannot be read
  // with any record size: the file is damaged.
  if (l + 1 >= s.fileLevels || l + 1 >= tree->Levels) {
    Tree::FreeNode(tree, record);
    SetError("Tree.LoadRecord: children below the last level");
    return -1;
  }
  // Every child needs its record and its count: a count that cannot fit into
  // the rest of the file is damage, not a reason to allocate.
  const int64_t least = static_cast<int64_t>(s.sizes[l + 1]) + 4;
  if (static_cast<int64_t>(count) * least > s.r->Remaining()) {
    Tree::FreeNode(tree, record);
    SetError("Tree.LoadRecord: number of children exceeds the file");
    return -1;
  }
  if (!TakeMemory(s, l + 1, count)) {
    Tree::FreeNode(tree, record);
    SetError("Tree.LoadRecord: the records need more memory than the file's size allows");
    return -1;
  }
  if (!Tree::AllocateChildVector(tree, record, count)) {
    Tree::FreeNode(tree, record);
    SetError("Tree.LoadRecord - allocating child entries failed");
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    void* child = nullptr;
    const int32_t code = ReadRecord(s, l + 1, child);
    if (code != 0) {
      void* done = record;
      Tree::Delete(tree, done);  // frees the children read so far
      return code;
    }
    NodeHeader* ch = HeaderOf(child);
    ch->Parent = record;
    h->ChildVector[h->Children] = child;
    ++h->Children;
    ch->Index = h->Children;
  }
  node = record;
  return 0;
}

int32_t LoadBody(IOBase::ByteFile& file, int64_t start, TreeDescriptor* tree, int32_t& levels,
                 std::span<int32_t> sizes, void*& root) {
  BusyCursor busy;
  Reader r;
  r.file = &file;
  r.pos = start;
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length)) {
    SetError("Tree.Load - reading file length failed");
    return FileCode();
  }
  r.length = length;
  const int32_t limit =
      static_cast<int32_t>(sizes.size()) < tree->Levels ? static_cast<int32_t>(sizes.size()) : tree->Levels;
  bool swapped = false;
  int32_t code = ReadHeader(r, levels, sizes, limit, swapped);
  if (code != 0) return code;
  LoadState s{tree, &r, sizes, levels, swapped, kLoadMemoryFactor * std::max<int64_t>(r.length - start, 0) + kLoadMemoryAllowance, {}};
  void* node = nullptr;
  if (!TakeMemory(s, 0, 1)) {
    SetError("Tree.LoadRecord: the records need more memory than the file's size allows");
    return -1;
  }
  code = ReadRecord(s, 0, node);
  if (code != 0) return code;
  HeaderOf(node)->Parent = nullptr;
  HeaderOf(node)->Index = 1;
  tree->Root = node;
  root = node;
  // Leave the file where the tree ends, as an unbuffered reader would. The
  // tree is whole either way: a reader that goes on in a bundle sets its own
  // place from the bundle's index.
  (void)IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(r.pos));
  return 0;
}

// ---- writing ----

struct StoreState {
  TreeDescriptor* tree;
  Writer* w;
};

int32_t WriteFailure(const char* text, Writer& w) {
  SetError(text);
  return w.code != 0 ? w.code : IOBase::IOError;
}

int32_t WriteSubtree(StoreState& s, void* node, int32_t l) {
  if (node == nullptr) {
    SetError("Tree.Store - Target is NIL");
    return -1;
  }
  TreeDescriptor* tree = s.tree;
  void* image = nullptr;
  if (tree->RamToFile == nullptr || !tree->RamToFile(node, l, image) || image == nullptr) {
    SetError("Tree.Store - RamToFile failed");
    return -1;
  }
  NodeHeader* h = HeaderOf(node);
  const int64_t at = s.w->pos;
  if (!s.w->Write(image, tree->FileSizes[l])) return WriteFailure("Tree.Store - write error (4)", *s.w);
  h->FilePos = static_cast<int32_t>(at);
  int32_t stored = 0;
  for (int32_t i = 0; i < h->Children; ++i) {
    if (!HeaderOf(h->ChildVector[i])->NotStored) ++stored;
  }
  if (!s.w->Write(&stored, 4)) return WriteFailure("Tree.Store - write error (5)", *s.w);
  for (int32_t i = 0; i < h->Children; ++i) {
    void* child = h->ChildVector[i];
    if (HeaderOf(child)->NotStored) continue;
    const int32_t code = WriteSubtree(s, child, l + 1);
    if (code != 0) return code;
  }
  tree->LastStored[l] = node;
  return 0;
}

// Header and all records from the writer's position; flushes at the end.
int32_t WriteTree(TreeDescriptor* tree, Writer& w) {
  const int32_t magic = Magic;
  if (!w.Write(&magic, 4)) return WriteFailure("Tree.Store - write error (1)", w);
  if (!w.Write(&tree->Levels, 4)) return WriteFailure("Tree.Store - write error (2)", w);
  if (!w.Write(tree->FileSizes, 4 * tree->Levels)) return WriteFailure("Tree.Store - write error (3)", w);
  StoreState s{tree, &w};
  int32_t code = WriteSubtree(s, tree->Root, 0);
  if (code != 0) {
    w.used = 0;
    return code;
  }
  if (!w.Flush()) return WriteFailure("Tree.Store - write error (4)", w);
  return 0;
}

void ClearFilePositions(void* node) {
  if (node == nullptr) return;
  NodeHeader* h = HeaderOf(node);
  h->FilePos = 0;
  for (int32_t i = 0; i < h->Children; ++i) ClearFilePositions(h->ChildVector[i]);
}

bool IsAncestorOrSelf(const void* ancestor, const void* node) {
  for (const void* n = node; n != nullptr; n = HeaderOf(n)->Parent) {
    if (n == ancestor) return true;
  }
  return false;
}

// Appends one node (level l >= 1) under its parent: the subtree goes to the
// end of the file first, the parent's count is patched last.
int32_t AppendOne(TreeDescriptor* tree, void* node) {
  NodeHeader* h = HeaderOf(node);
  const int32_t l = h->Level;
  NodeHeader* p = HeaderOf(h->Parent);
  void* saved[Tree::MaxLevels];
  std::memcpy(saved, tree->LastStored, sizeof(saved));
  auto undo = [&]() {
    ClearFilePositions(node);
    std::memcpy(tree->LastStored, saved, sizeof(saved));
  };

  if (!IOBytes::SetPosition(tree->File, IOBytes::FromStart, tree->FileEnd)) {
    SetError("Tree.Append - set file position failed (5)");
    return FileCode();
  }
  Writer w;
  w.file = &tree->File;
  w.pos = tree->FileEnd;
  StoreState s{tree, &w};
  int32_t code = WriteSubtree(s, node, l);
  if (code == 0 && !w.Flush()) code = WriteFailure("Tree.Store - write error (4)", w);
  if (code != 0) {
    undo();
    return code;
  }

  const int32_t countPos = p->FilePos + tree->FileSizes[l - 1];
  if (!IOBytes::SetPosition(tree->File, IOBytes::FromStart, countPos)) {
    undo();
    SetError("Tree.Append - set file position failed (1)");
    return FileCode();
  }
  int32_t count = 0;
  int32_t n = 4;
  if (!IOBytes::Read(tree->File, n, &count) || n != 4) {
    undo();
    SetError("Tree.Append - read error (2)");
    return FileCode();
  }
  ++count;
  if (!IOBytes::SetPosition(tree->File, IOBytes::FromStart, countPos)) {
    undo();
    SetError("Tree.Append - set file position failed (3)");
    return FileCode();
  }
  n = 4;
  if (!IOBytes::Write(tree->File, n, &count) || n != 4) {
    undo();
    SetError("Tree.Append - write error (4)");
    return FileCode();
  }
  tree->FileEnd = static_cast<int32_t>(w.pos);
  return 0;
}

}  // namespace

int32_t Store(Strings::CStr fileName, IOBase::CipherKey cipher, TreeDescriptor* tree, bool closeAfter) {
  BusyCursor busy;
  if (tree == nullptr) {
    SetError("Tree.Store: NIL handle");
    return -1;
  }
  Strings::Clear(Tree::Error);
  tree->FileEnd = 0;
  Close(tree);
  // The tree goes to a temporary file that replaces the old one only when it
  // is complete, so a failed store never loses the file that was there.
  IOBytes::Replacement replacement;
  if (!IOBytes::BeginReplace(fileName, cipher, replacement)) {
    SetError("Tree.Store - opening file failed");
    return FileCode();
  }
  Writer w;
  w.file = &replacement.file;
  w.pos = 0;
  const int32_t code = WriteTree(tree, w);
  if (code != 0) {
    const int16_t result = IOBase::Result;
    IOBytes::AbandonReplace(replacement);
    IOBase::Result = result;
    return code;
  }
  if (!IOBytes::CommitReplace(replacement)) {
    SetError("Tree.Store - write error (5)");
    return FileCode();
  }
  // Keep the stored file open for appending, as before.
  if (!closeAfter && !IOBytes::Open(fileName, cipher, 1 + 2 + 32, tree->File)) {
    SetError("Tree.Store - opening file failed");
    return FileCode();
  }
  tree->FileEnd = static_cast<int32_t>(w.pos);
  return 0;
}

int32_t StoreToBundle(IOBase::ByteFile& file, int32_t offset, TreeDescriptor* tree, int32_t& length) {
  BusyCursor busy;
  length = 0;
  if (tree == nullptr) {
    SetError("Tree.Store: NIL handle");
    return -1;
  }
  Strings::Clear(Tree::Error);
  tree->FileEnd = 0;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, offset)) {
    SetError("Tree.Store - set file position failed (1)");
    return FileCode();
  }
  Writer w;
  w.file = &file;
  w.pos = offset;
  const int32_t code = WriteTree(tree, w);
  if (code != 0) {
    Reset(tree);
    return code;
  }
  length = static_cast<int32_t>(w.pos - offset);
  tree->FileEnd = length;
  return 0;
}

int32_t Load(Strings::CStr fileName, IOBase::CipherKey cipher, TreeDescriptor* tree, int32_t& levels,
             std::span<int32_t> sizes, void*& root) {
  if (tree == nullptr) {
    SetError("Tree.Load: NIL handle");
    return -1;
  }
  root = nullptr;
  Strings::Clear(Tree::Error);
  Close(tree);
  IOBase::ByteFile file;
  if (!IOBytes::Open(fileName, cipher, 1 + 32, file)) {
    SetError("Tree.Load - opening file failed");
    return FileCode();
  }
  const int32_t code = LoadBody(file, 0, tree, levels, sizes, root);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return code;
}

int32_t LoadFromBundle(IOBase::ByteFile& file, int32_t offset, TreeDescriptor* tree, int32_t& levels,
                       std::span<int32_t> sizes, void*& root) {
  if (offset <= 0) return 0;
  if (tree == nullptr) {
    SetError("Tree.Load: NIL handle");
    return -1;
  }
  root = nullptr;
  Strings::Clear(Tree::Error);
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, offset)) {
    SetError("Tree.Load - setting offset failed");
    return FileCode();
  }
  return LoadBody(file, offset, tree, levels, sizes, root);
}

int32_t LoadInfo(Strings::CStr fileName, IOBase::CipherKey cipher, int32_t& levels, std::span<int32_t> sizes,
                 bool& swapped, void* buffer, int32_t& length) {
  Strings::Clear(Tree::Error);
  IOBase::ByteFile file;
  if (!IOBytes::Open(fileName, cipher, 1 + 32, file)) {
    SetError("Tree.Load - opening file failed");
    return FileCode();
  }
  Reader r;
  r.file = &file;
  int32_t fileLength = 0;
  if (!IOBytes::GetLength(file, fileLength)) {
    SetError("Tree.LoadInfo - file length not read");
    const int32_t code = FileCode();
    (void)IOBytes::Close(file);  // only read: a failed close loses nothing
    return code;
  }
  r.length = fileLength;
  int32_t code = ReadHeader(r, levels, sizes, static_cast<int32_t>(sizes.size()), swapped);
  if (code == 0 && buffer != nullptr && length > 0) {
    if (!r.Read(buffer, length)) {
      SetError("Tree.LoadInfo: reading block failed");
      code = r.code;
    }
  } else {
    length = 0;
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return code;
}

bool CheckAppend(TreeDescriptor* tree, void* node, bool& allowed) {
  allowed = false;
  if (tree == nullptr) {
    SetError("Tree.Append: NIL handle");
    return false;
  }
  if (node == nullptr) {
    SetError("Tree.Append: NIL target");
    return false;
  }
  if (tree->FileEnd > 0 && IsStored(node)) {
    SetError("Tree.Append: target already stored");
    return false;
  }
  void* parent = HeaderOf(node)->Parent;
  if (parent == nullptr) {
    SetError("Tree.Append: parent = nil");
    return false;
  }
  allowed = tree->FileEnd > 0 && HeaderOf(node)->Level > 0 && IsStored(parent) && tree->File.isOpen;
  return true;
}

int32_t Append(TreeDescriptor* tree, void* node) {
  BusyCursor busy;
  bool allowed = false;
  if (!CheckAppend(tree, node, allowed)) return -1;
  if (!allowed) {
    SetError("Tree.Append: not allowed");
    return -1;
  }
  void* parent = HeaderOf(node)->Parent;
  const int32_t pl = HeaderOf(parent)->Level;
  if (tree->LastStored[pl] != parent) {
    SetError("Tree.Append: illegal parent");
    return -1;
  }
  // The new records go to the end of the file; they are read back in their
  // right place only when nothing of a shallower level was stored after the
  // parent, i.e. when the last stored node of every shallower level is one
  // of the parent's ancestors.
  for (int32_t k = 0; k < pl; ++k) {
    if (!IsAncestorOrSelf(tree->LastStored[k], parent)) {
      SetError("Tree.Append: illegal parent");
      return -1;
    }
  }
  int32_t code = 0;
  const int32_t siblings = HeaderOf(parent)->Children;
  for (int32_t i = HeaderOf(node)->Index; i <= siblings; ++i) {
    code = AppendOne(tree, Tree::Get(parent, i));
    if (code != 0) return code;
  }
  return code;
}

int32_t Overwrite(TreeDescriptor* tree, void* node) {
  BusyCursor busy;
  if (tree == nullptr) {
    SetError("Tree.Overwrite: NIL handle");
    return -1;
  }
  if (node == nullptr) {
    SetError("Tree.Overwrite: NIL target");
    return -1;
  }
  if (!tree->File.isOpen) {
    SetError("Tree.Overwrite - file not open");
    return -1;
  }
  if (tree->FileEnd <= 0 || !IsStored(node)) {
    SetError("Tree.Overwrite: target never stored");
    return -1;
  }
  for (void* n = node; HeaderOf(n)->Parent != nullptr; n = HeaderOf(n)->Parent) {
    void* parent = HeaderOf(n)->Parent;
    for (int32_t i = HeaderOf(n)->Index + 1; i <= Tree::Entries(parent); ++i) {
      if (!HeaderOf(Tree::Get(parent, i))->NotStored) {
        SetError("Tree.Overwrite: not last node");
        return -1;
      }
    }
  }
  const int32_t at = HeaderOf(node)->FilePos;
  if (!IOBytes::SetPosition(tree->File, IOBytes::FromStart, at)) {
    SetError("Tree.Overwrite - set file position failed");
    return FileCode();
  }
  Writer w;
  w.file = &tree->File;
  w.pos = at;
  StoreState s{tree, &w};
  int32_t code = WriteSubtree(s, node, HeaderOf(node)->Level);
  if (code == 0 && !w.Flush()) code = WriteFailure("Tree.Store - write error (4)", w);
  if (code != 0) return code;
  tree->FileEnd = static_cast<int32_t>(w.pos);
  return 0;
}

int32_t Replace(Strings::CStr fileName, IOBase::CipherKey cipher, TreeDescriptor* tree, void* node) {
  if (tree == nullptr) {
    SetError("Tree.Replace: NIL handle");
    return -1;
  }
  if (node == nullptr) {
    SetError("Tree.Replace: NIL target");
    return -1;
  }
  if (tree->FileEnd <= 0) return 0;
  if (!IsStored(node)) {
    SetError("Tree.Replace: target never stored");
    return -1;
  }
  if (!tree->File.isOpen && !IOBytes::Open(fileName, cipher, 1 + 2 + 32, tree->File)) {
    SetError("Tree.Append - opening file failed");
    return FileCode();
  }
  if (!IOBytes::SetPosition(tree->File, IOBytes::FromStart, HeaderOf(node)->FilePos)) {
    SetError("Tree.Replace - set file position failed");
    return FileCode();
  }
  const int32_t l = HeaderOf(node)->Level;
  void* image = nullptr;
  if (tree->RamToFile == nullptr || !tree->RamToFile(node, l, image) || image == nullptr) {
    SetError("Tree.Replace - RamToFile failed");
    return -1;
  }
  int32_t n = tree->FileSizes[l];
  if (!IOBytes::Write(tree->File, n, image) || n != tree->FileSizes[l]) {
    SetError("Tree.Replace - write error");
    return FileCode();
  }
  return 0;
}

bool IsStored(const void* node) { return node != nullptr && HeaderOf(node)->FilePos > 0; }

void* GetLastStored(const TreeDescriptor* tree, int32_t level) {
  if (tree == nullptr || tree->Root == nullptr || Tree::Entries(tree->Root) == 0 || tree->FileEnd <= 0 ||
      level < 0 || level >= tree->Levels) {
    return nullptr;
  }
  return tree->LastStored[level];
}

void Reset(TreeDescriptor* tree) {
  if (tree == nullptr) return;
  tree->FileEnd = 0;
  for (auto& n : tree->LastStored) n = nullptr;
  Close(tree);
}

void Close(TreeDescriptor* tree) {
  if (tree == nullptr || !tree->File.isOpen) return;
  // A failed close can mean records written never reached the disk.
  if (!IOBytes::Close(tree->File)) Alert::IOError("Closing a tree file");
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOFiles::ModuleInit();
  Tree::ModuleInit();
  TreeBase::ModuleInit();
  Buffer::ModuleInit();
  Bytes::ModuleInit();
  Decode::ModuleInit();
  IOBytes::ModuleInit();
  Mouse::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace TreeFiles
