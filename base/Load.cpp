#include "base/Load.h"

#include <algorithm>

#include "base/BufferText.h"
#include "base/IOBytes.h"

namespace Load {

namespace {

// The code of a failed file operation (never 0, so it cannot read as success).
int32_t FileCode() { return IOBase::Result != 0 ? IOBase::Result : -1; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Empties a block buffer again (Create on its own path frees its memory and
// returns the same buffer), so that a failed load leaves it as it was.
void Empty(Buffer::NamedBuffer buffer) {
  char fullPath[256];
  Buffer::GetSpec(buffer, fullPath);
  Buffer::Create(fullPath, Buffer::OrgBlock);
}

// Appends one line; false when it could not be stored (memory exhausted).
bool AppendLine(Buffer::NamedBuffer buffer, const char* chars, int32_t n) {
  const int32_t before = BufferText::RecordCount(buffer);
  const int32_t maximum = BufferText::GetMaxRecords(buffer);
  // At the maximum the oldest line makes room, so the count stays.
  const int32_t expected = (maximum > 0 && before >= maximum) ? before : before + 1;
  BufferText::AppendChars(buffer, chars, n);
  return BufferText::RecordCount(buffer) == expected;
}

}  // namespace

int32_t Block(Strings::CStr path, IOBase::CipherKey key, Buffer::NamedBuffer buffer) {
  if (buffer == nullptr || Buffer::GetOrganization(buffer) != Buffer::OrgBlock) return -1;
  Buffer::BufferOrganization org = Buffer::OrgBlock;
  void* data = nullptr;
  int32_t headerLength = 0;
  Buffer::GetHeader(buffer, org, data, headerLength);
  if (data != nullptr) return -1;

  IOBase::ByteFile file;
  if (!IOBytes::Open(path, key, IOBase::OpenRead, file)) return FileCode();
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length)) {
    const int32_t code = FileCode();
    (void)IOBytes::Close(file);  // the failure is reported above; the close only frees the handle
    IOBase::Result = static_cast<int16_t>(code);
    return code;
  }
  if (length > 0) {
    void* block = nullptr;
    Buffer::AllocateBlock(buffer, length, block);
    if (block == nullptr) {
      (void)IOBytes::Close(file);  // only read; the missing memory is the failure reported
      return -1;
    }
    int32_t count = length;
    if (!IOBytes::Read(file, count, block) || count != length) {
      const int32_t code = FileCode();
      (void)IOBytes::Close(file);  // the failure is reported above; the close only frees the handle
      Empty(buffer);
      IOBase::Result = static_cast<int16_t>(code);
      return code;
    }
    // The block is rounded up to whole segments; the header length keeps the
    // file's true length, so that storing it writes no padding.
    Buffer::SetHeader(buffer, block, length);
  }
  if (!IOBytes::Close(file)) {
    const int32_t code = FileCode();
    Empty(buffer);
    return code;
  }
  return 0;
}

bool BlockToText(const char* chars, int32_t count, Buffer::NamedBuffer buffer, int32_t maxLineLength,
                 bool wrap) {
  if (chars == nullptr || buffer == nullptr || Buffer::GetOrganization(buffer) != Buffer::OrgText)
    return false;
  const int32_t limit = std::max(1, wrap ? maxLineLength / 2 - 1 : maxLineLength - 1);
  int32_t appended = 0;
  auto append = [&](int32_t from, int32_t to) {
    if (!AppendLine(buffer, chars + from, to - from)) return false;
    ++appended;
    return true;
  };
  bool ok = true;
  int32_t start = 0;    // first character of the current line
  int32_t counted = 0;  // its characters, 0 bytes not counted
  int32_t i = 0;
  while (ok && i < count) {
    const char c = chars[i];
    if (IsLineEnd(c)) {
      ok = append(start, i);
      if (c == '\r' && i + 1 < count && chars[i + 1] == '\n') ++i;
      start = ++i;
      counted = 0;
      continue;
    }
    if (c != 0 && counted == limit) {
      // The line is full and more characters follow: cut it. A line end
      // right behind a full line ends that line and adds no empty one.
      int32_t cut = i;
      if (wrap) {
        for (int32_t j = i - 1; j >= start + 2; --j) {
          if (chars[j] == ' ' || chars[j] == '\\') {
            cut = j + 1;
            break;
          }
        }
      }
      ok = append(start, cut);
      start = i = cut;
      counted = 0;
      continue;
    }
    if (c != 0) ++counted;
    ++i;
  }
  if (ok && start < count) ok = append(start, count);
  if (!ok) {
    // Memory ran out: take back what this call appended.
    const int32_t n = BufferText::RecordCount(buffer);
    const int32_t take = std::min(appended, n);
    if (take > 0) BufferText::Remove(buffer, n - take + 1, take);
  }
  return ok;
}

int32_t Text(Strings::CStr path, IOBase::CipherKey key, Buffer::NamedBuffer buffer, int32_t maxLineLength,
             bool wrap) {
  if (buffer == nullptr || Buffer::GetOrganization(buffer) != Buffer::OrgText ||
      BufferText::RecordCount(buffer) != 0)
    return -1;
  Buffer::NamedBuffer work = Buffer::Create("Load.tmp", Buffer::OrgBlock);
  if (work == nullptr) return -1;
  const int32_t code = Block(path, key, work);
  if (code != 0) {
    Buffer::Delete(work);
    return code;
  }
  Buffer::BufferOrganization org = Buffer::OrgBlock;
  void* data = nullptr;
  int32_t length = 0;
  Buffer::GetHeader(work, org, data, length);
  const bool ok = data == nullptr || length <= 0 ||
                  BlockToText(static_cast<const char*>(data), length, buffer, maxLineLength, wrap);
  Buffer::Delete(work);
  if (!ok) return -1;
  BufferText::SetModified(buffer, false);
  return 0;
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

}  // namespace Load
