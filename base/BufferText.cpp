#include "base/BufferText.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace BufferText {

namespace {

constexpr int32_t kTableStep = 256;

// The text header, kept as the buffer's header data.
struct TextHeader {
  char** lines;      // line 1 first; nil before the first line is stored
  char** table;      // the allocated table; lines dropped from the front leave
                     // free entries before `lines`, reused when it is compacted
  int32_t capacity;  // entries of the table
  int32_t count;     // lines in use
  int32_t maximum;   // maximum number of lines
  uint8_t modified;  // boolean byte
};

TextHeader* Header(TextBuffer tb) {
  if (tb == nullptr || tb->organization != Buffer::OrgText) return nullptr;
  return static_cast<TextHeader*>(tb->headerData);
}

TextHeader* EnsureHeader(TextBuffer tb) {
  if (tb == nullptr || tb->organization != Buffer::OrgText) return nullptr;
  if (TextHeader* h = Header(tb)) return h;
  void* p = nullptr;
  Buffer::Allocate(tb, static_cast<int32_t>(sizeof(TextHeader)), p);
  if (p == nullptr) return nullptr;
  TextHeader* h = new (p) TextHeader{nullptr, nullptr, 0, 0, kNoMaximum, 0};
  Buffer::SetHeader(tb, h, static_cast<int32_t>(sizeof(TextHeader)));
  return h;
}

int32_t TableBytes(int64_t lines) {
  const int64_t bytes = lines * static_cast<int64_t>(sizeof(char*));
  return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

void ReleaseLine(TextBuffer tb, char*& text) {
  if (text == nullptr) return;
  const int32_t size = static_cast<int32_t>(std::strlen(text)) + 1;
  Buffer::Deallocate(tb, size, text);
}

// Allocates a table of `capacity` entries; copies entries [0, split) of the
// old table, then `gap` nil entries, then entries [split, count); releases the
// old table. FALSE (nothing changed) when memory is exhausted.
bool GrowTable(TextBuffer tb, TextHeader* h, int64_t capacity, int32_t split, int32_t gap) {
  const int32_t bytes = TableBytes(capacity);
  if (bytes <= 0) return false;
  char** table = nullptr;
  Buffer::Allocate(tb, bytes, table);
  if (table == nullptr) return false;
  if (h->count > 0) std::memcpy(table, h->lines, static_cast<size_t>(split) * sizeof(char*));
  std::fill(table + split, table + split + gap, nullptr);
  if (h->count > split)
    std::memcpy(table + split + gap, h->lines + split, static_cast<size_t>(h->count - split) * sizeof(char*));
  if (h->table != nullptr) Buffer::Deallocate(tb, TableBytes(h->capacity), h->table);
  h->lines = table;
  h->table = table;
  h->capacity = static_cast<int32_t>(capacity);
  h->modified = 1;
  return true;
}

// Entries free behind the last line.
int32_t Room(const TextHeader* h) {
  return h->capacity - static_cast<int32_t>(h->lines - h->table) - h->count;
}

// Moves the lines to the table's start, so the entries freed at the front
// become room at the end.
void Compact(TextHeader* h) {
  if (h->lines == h->table) return;
  std::memmove(h->table, h->lines, static_cast<size_t>(h->count) * sizeof(char*));
  h->lines = h->table;
}

void RemoveLines(TextBuffer tb, TextHeader* h, int32_t first, int32_t n) {
  if (first <= 0 || n <= 0 || first > h->count) return;
  n = std::min(n, h->count - first + 1);
  for (int32_t i = first - 1; i < first - 1 + n; ++i) ReleaseLine(tb, h->lines[i]);
  if (first == 1) {
    // Dropping the oldest lines of a scrolling log costs no move.
    h->lines += n;
  } else {
    std::memmove(h->lines + first - 1, h->lines + first - 1 + n,
                 static_cast<size_t>(h->count - (first - 1 + n)) * sizeof(char*));
  }
  h->count -= n;
  h->modified = 1;
}

const char* Line(TextBuffer tb, int32_t line) {
  const TextHeader* h = Header(tb);
  if (h == nullptr || line <= 0 || line > h->count) return nullptr;
  return h->lines[line - 1];
}

}  // namespace

int32_t RecordCount(TextBuffer tb) {
  const TextHeader* h = Header(tb);
  return h == nullptr ? 0 : h->count;
}

void Get(TextBuffer tb, int32_t line, Strings::Str s) {
  Strings::Clear(s);
  const char* text = Line(tb, line);
  if (text == nullptr || s.cap <= 0) return;
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  const int32_t n = std::min(len, s.cap);
  std::memcpy(s.p, text, static_cast<size_t>(n));
  if (n < s.cap) s.p[n] = 0;
}

int32_t RecordLength(TextBuffer tb, int32_t line) {
  const char* text = Line(tb, line);
  return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
}

bool Replace(TextBuffer tb, int32_t line, Strings::CStr text) {
  TextHeader* h = Header(tb);
  if (h == nullptr || line <= 0 || line > h->count) return false;
  const int32_t len = Strings::Length(text);
  char* copy = nullptr;
  if (len > 0) {
    Buffer::Allocate(tb, len + 1, copy);
    if (copy == nullptr) return false;
    std::memcpy(copy, text.p, static_cast<size_t>(len));
    copy[len] = 0;
  }
  ReleaseLine(tb, h->lines[line - 1]);
  h->lines[line - 1] = copy;
  h->modified = 1;
  return true;
}

bool Insert(TextBuffer tb, int32_t before, int32_t n) {
  if (tb == nullptr || tb->organization != Buffer::OrgText) return false;
  if (n <= 0) return true;
  TextHeader* h = EnsureHeader(tb);
  if (h == nullptr) return false;
  if (before <= 0 || before - 1 > h->count) return false;
  if (static_cast<int64_t>(h->count) + n > h->maximum) {
    // Room is made by dropping the n oldest lines, which must all lie above
    // the insertion point.
    if (before - 1 <= n) return false;
    RemoveLines(tb, h, 1, n);
    before -= n;
  }
  const int32_t split = before - 1;
  if (n > Room(h)) Compact(h);
  if (n > Room(h)) {
    const int64_t grow = (static_cast<int64_t>(n) + kTableStep - 1) / kTableStep * kTableStep;
    if (!GrowTable(tb, h, h->capacity + grow, split, n)) return false;
  } else {
    std::memmove(h->lines + split + n, h->lines + split, static_cast<size_t>(h->count - split) * sizeof(char*));
    std::fill(h->lines + split, h->lines + split + n, nullptr);
  }
  h->count += n;
  return true;
}

void Remove(TextBuffer tb, int32_t first, int32_t n) {
  TextHeader* h = Header(tb);
  if (h == nullptr) return;
  RemoveLines(tb, h, first, n);
}

void AppendChars(TextBuffer tb, const char* chars, int32_t n) {
  TextHeader* h = EnsureHeader(tb);
  if (h == nullptr) return;
  if (h->count >= h->maximum) RemoveLines(tb, h, 1, 1);
  // Compacting moves every line once, so it waits until the free front holds
  // a table step or as many entries as there are lines.
  if (Room(h) <= 0 && h->lines - h->table >= std::min<int64_t>(kTableStep, h->count)) Compact(h);
  if (Room(h) <= 0) {
    if (!GrowTable(tb, h, static_cast<int64_t>(h->capacity) + kTableStep, h->count, 0)) return;
  }
  char* text = nullptr;
  if (chars != nullptr && n > 0) {
    // A line is a 0-terminated text: it ends at an embedded 0 byte.
    n = static_cast<int32_t>(strnlen(chars, static_cast<size_t>(n)));
  }
  if (chars != nullptr && n > 0) {
    Buffer::Allocate(tb, n + 1, text);
    if (text == nullptr) return;
    std::memcpy(text, chars, static_cast<size_t>(n));
    text[n] = 0;
  }
  h->lines[h->count] = text;
  ++h->count;
}

void Append(TextBuffer tb, Strings::CStr text) { AppendChars(tb, text.p, Strings::Length(text)); }

void SetMaxRecords(TextBuffer tb, int32_t maximum) {
  TextHeader* h = EnsureHeader(tb);
  if (h == nullptr) return;
  if (maximum < 2 || maximum > kNoMaximum) maximum = kNoMaximum;
  if (h->count > maximum) RemoveLines(tb, h, 1, h->count - maximum);
  h->maximum = maximum;
}

int32_t GetMaxRecords(TextBuffer tb) {
  const TextHeader* h = Header(tb);
  return h == nullptr ? 0 : h->maximum;
}

void SetModified(TextBuffer tb, bool flag) {
  if (TextHeader* h = Header(tb)) h->modified = flag ? 1 : 0;
}

bool GetModified(TextBuffer tb) {
  const TextHeader* h = Header(tb);
  return h != nullptr && h->modified != 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Buffer::ModuleInit();
}

}  // namespace BufferText
