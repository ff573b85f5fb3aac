/*
 * Writes a named buffer to disk as one whole file. Block passes the buffer's data straight to
 * IOBytes::SaveFile, while Text first has TextToBlock join the lines in a temporary block buffer,
 * saves that and deletes it. Both turn a failed save into a nonzero code through FileCode.
 */
#include "base/Store.h"

#include <cstring>

#include "base/BufferText.h"
#include "base/IOBytes.h"

namespace Store {

namespace {

// A failed save that left Result at 0 still gives -1, so failure is never reported as success.
int32_t FileCode() { return IOBase::Result != 0 ? IOBase::Result : -1; }

}  // namespace

int32_t Block(Buffer::NamedBuffer buffer, Strings::CStr path, IOBase::CipherKey key) {
  if (buffer == nullptr || Buffer::GetOrganization(buffer) != Buffer::OrgBlock) return -1;
  Buffer::BufferOrganization org = Buffer::OrgBlock;
  void* data = nullptr;
  int32_t length = 0;
  Buffer::GetHeader(buffer, org, data, length);
  // Without a data block the header's length counts for nothing, and zero bytes are saved.
  if (data == nullptr) length = 0;
  // SaveFile replaces the file only once the new contents are safely on
  // disk; deleting the old file first would lose it on a failed write.
  int32_t count = length;
  if (!IOBytes::SaveFile(path, key, count, data)) return FileCode();
  return 0;
}

bool TextToBlock(Buffer::NamedBuffer buffer, int32_t firstLine, Buffer::NamedBuffer& work, char*& block,
                 int32_t& length) {
  work = nullptr;
  block = nullptr;
  length = 0;
  if (buffer == nullptr || Buffer::GetOrganization(buffer) != Buffer::OrgText) return false;
  char lineEnd[4];
  int32_t lineEndLength = 0;
  IOBase::LineEndMode_To_LineEndChars(lineEnd, lineEndLength);
  const int32_t count = BufferText::RecordCount(buffer);
  if (firstLine < 1) firstLine = 1;
  // Summed in 64 bits so that the limit check sees the true total. Lines of 3 and 0 characters
  // with a two-character line end need 5 + 2 = 7 bytes.
  int64_t total = 0;
  for (int32_t i = firstLine; i <= count; ++i) total += BufferText::RecordLength(buffer, i) + lineEndLength;
  if (total <= 0 || total > INT32_MAX) return false;

  Buffer::NamedBuffer w = Buffer::Create("Store.tmp", Buffer::OrgBlock);
  if (w == nullptr) return false;
  char* p = nullptr;
  Buffer::AllocateBlock(w, static_cast<int32_t>(total), p);
  if (p == nullptr) {
    Buffer::Delete(w);
    return false;
  }
  int32_t at = 0;
  for (int32_t i = firstLine; i <= count; ++i) {
    const int32_t n = BufferText::RecordLength(buffer, i);
    // An empty line adds only its line end, as a Str needs a capacity of at least 1.
    if (n > 0) BufferText::Get(buffer, i, Strings::Str(p + at, n));  // exactly n characters, no 0 byte
    at += n;
    std::memcpy(p + at, lineEnd, static_cast<size_t>(lineEndLength));
    at += lineEndLength;
  }
  Buffer::SetHeader(w, p, static_cast<int32_t>(total));
  work = w;
  block = p;
  length = static_cast<int32_t>(total);
  return true;
}

int32_t Text(Buffer::NamedBuffer buffer, Strings::CStr path, IOBase::CipherKey key) {
  Buffer::NamedBuffer work = nullptr;
  char* block = nullptr;
  int32_t length = 0;
  if (!TextToBlock(buffer, 1, work, block, length)) return -1;
  int32_t count = length;
  const bool saved = IOBytes::SaveFile(path, key, count, block);
  // The code is read before the work buffer is deleted, so the deletion cannot disturb it.
  const int32_t code = saved ? 0 : FileCode();
  Buffer::Delete(work);
  if (saved) BufferText::SetModified(buffer, false);
  return code;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  IOBase::ModuleInit();
  IOBytes::ModuleInit();
}

}  // namespace Store
