// BufferText: numbered text lines kept in a named buffer of organisation
// OrgText (the Notebook "/Shell/List", the paste buffer "Edit.Paste", the
// editor's buffers and every listing the program builds).
//
// Lines are numbered from 1. A text buffer may hold a maximum number of lines;
// an append or insert that would exceed it drops the oldest lines (those at
// the top), so a buffer with a maximum behaves as a scrolling log.
//
// Storage: the text header (line table, capacity, count, maximum, modified
// flag) is the buffer's header data, created by the first Insert, Append,
// AppendChars or SetMaxRecords. Each line is a 0-terminated text allocated in
// the same buffer; an empty line is a nil entry and costs no memory. The line
// table grows in steps of 256 lines.
//
// Every operation takes the text buffer first; for nil, a buffer of another
// organisation, or a line number outside 1..count it does nothing and
// returns 0, FALSE or an empty string. Exhausted memory makes Replace and
// Insert return FALSE and Append do nothing; the buffer stays consistent (a
// line dropped at the maximum before the failure stays dropped).
//
// The modified flag is set by Replace and Remove (so also by dropping old
// lines at the maximum) and whenever Append or Insert enlarge the line table;
// owners clear it after saving or loading.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/Strings.h"

namespace BufferText {

using TextBuffer = Buffer::NamedBuffer;

// The maximum a new header gets, and the value that out-of-range maxima become.
inline constexpr int32_t kNoMaximum = 500000000;

// Number of lines; 0 without a header.
int32_t RecordCount(TextBuffer tb);
// Copies line `line` into `s`, at most the string's capacity (no 0 byte when
// the line fills it); an empty, missing or out-of-range line gives "".
void Get(TextBuffer tb, int32_t line, Strings::Str s);
// Characters of the line; 0 for an empty or missing line.
int32_t RecordLength(TextBuffer tb, int32_t line);
// Replaces an existing line (an empty text makes it empty); sets modified.
// FALSE when the line does not exist or memory is exhausted (old line kept).
[[nodiscard]] bool Replace(TextBuffer tb, int32_t line, Strings::CStr text);
// Inserts n empty lines in front of line `before` (count + 1 appends them).
// TRUE at once for n <= 0; FALSE for before <= 0 or before > count + 1. When
// the maximum would be exceeded, the n oldest lines are dropped first, which
// needs more than n lines above the insertion point (else FALSE, unchanged).
bool Insert(TextBuffer tb, int32_t before, int32_t n);
// Removes n lines from line `first` on (cut at the end); sets modified;
// nothing for first <= 0, n <= 0 or first > count.
void Remove(TextBuffer tb, int32_t first, int32_t n);
// Appends a new last line made of exactly the first n characters (n <= 0: an
// empty line). At the maximum, line 1 is dropped first.
void AppendChars(TextBuffer tb, const char* chars, int32_t n);
// AppendChars with the string's length.
void Append(TextBuffer tb, Strings::CStr text);
// Sets the maximum number of lines and drops the oldest lines above it; a
// value below 2 or above 500000000 becomes 500000000.
void SetMaxRecords(TextBuffer tb, int32_t maximum);
// The maximum; 0 without a header.
int32_t GetMaxRecords(TextBuffer tb);
// Sets or clears the modified flag (needs a header).
void SetModified(TextBuffer tb, bool flag);
// FALSE without a header.
bool GetModified(TextBuffer tb);

void ModuleInit();

}  // namespace BufferText
