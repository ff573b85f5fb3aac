#include "base/TextFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Checksum.h"
#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/EncodeUt.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"

namespace TextFile {

IOBase::ByteFile* FileHandlePtr = nullptr;
bool ToDisk = false;
int32_t ErrorNumber = 0;
char ErrorDescr[128] = {};
int32_t ID_NotFound = 0;
int32_t IndexBase = 0;
char Line[LineCapacity] = {};

namespace {

NotebookLineWriter notebookLineWriter = nullptr;

using Strings::CStr;
using Strings::Str;

constexpr int32_t ChunkBytes = 32;
constexpr int32_t MaxKeyWithIndex = 127;
// Room for a key of 127 characters, a signed decimal and the 0 byte.
constexpr int32_t IndexedKeyCapacity = MaxKeyWithIndex + 12 + 1;

int32_t lineLength = 0;  // characters of Line after the last read
bool lineCut = false;    // the last line read was cut by the line reader

Str LineStr() { return Str(Line, LineCapacity); }
CStr LineCStr() { return CStr(Line, LineCapacity); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SetFileError(int32_t code) {
  ErrorNumber = code;
  IOFiles::Message(static_cast<int16_t>(code), Str(ErrorDescr, sizeof ErrorDescr));
}

void SetError(CStr key, const char* text) {
  ErrorNumber = -1;
  Str d(ErrorDescr, sizeof ErrorDescr);
  Strings::Assign(d, "\"");
  Strings::Concat(d, key);
  Strings::Concat(d, "\"");
  Strings::Concat(d, CStr::Z(text));
}

// True while the pass may go on.
bool Ready() {
  if (ErrorNumber != 0) return false;
  if (FileHandlePtr == nullptr) {
    ErrorNumber = -1;
    Strings::Assign(Str(ErrorDescr, sizeof ErrorDescr), "TextFile: no file for the pass.");
    return false;
  }
  return true;
}

// Line := key + one blank; the value is appended behind it.
void StartLine(CStr key) {
  Strings::Assign(LineStr(), key);
  Strings::Concat(LineStr(), " ");
}

// The key (cut to 127 characters) followed directly by a decimal number.
void NumberedKey(CStr key, int32_t number, char (&out)[IndexedKeyCapacity]) {
  int32_t n = std::min(Strings::Length(key), MaxKeyWithIndex);
  std::memcpy(out, key.p, static_cast<size_t>(n));
  out[n] = 0;
  Decode::Integer(number, out, 0);
}

// A reading pass reads its file once: the bytes from the start are kept,
// split into the lines the line reader gives (a line ends at CR, LF, CR LF
// or a 0 byte; a longer line than MaxLineRead goes on as the next line),
// and every line is indexed by its first word. A search then goes, as it
// would through the file, forward from the last line found to the last
// line, then once more from the first; the index makes that one look-up
// per key instead of a read of every line.
struct LineSpan {
  int32_t start;  // in the file's bytes
  int32_t length;
  int32_t next;   // the file position behind the line and its line end
  bool cut;       // the line reader cut it: the line goes on as the next one
};

// The lines from a position to the end of the bytes.
std::vector<LineSpan> SplitLines(const std::string& bytes, int32_t from) {
  std::vector<LineSpan> lines;
  const int32_t end = static_cast<int32_t>(bytes.size());
  int32_t p = std::clamp(from, 0, end);
  while (p < end) {
    int32_t i = p;
    while (i < end && i - p < MaxLineRead && bytes[i] != 0 && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    LineSpan line{p, i - p, i, i < end && bytes[i] != 0 && bytes[i] != '\n' && bytes[i] != '\r'};
    if (i - p < MaxLineRead && i < end) {
      line.next = i + (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n' ? 2 : 1);
    }
    lines.push_back(line);
    p = line.next;
  }
  return lines;
}

// The whole file, read from its start in large blocks; the file position is
// restored. False (with code := the file result) when a read fails.
bool ReadWhole(IOBase::ByteFile& file, std::string& bytes, int16_t& code) {
  bytes.clear();
  int32_t saved = 0;
  if (!IOBytes::GetPosition(file, saved) || !IOBytes::SetPosition(file, IOBytes::FromStart, 0)) {
    code = IOBase::Result;
    return false;
  }
  constexpr int32_t kBlock = 1 << 16;
  constexpr size_t kMostBytes = size_t{1} << 30;  // no text file of settings comes near
  code = IOBase::NoError;
  for (;;) {
    const size_t at = bytes.size();
    if (at > kMostBytes) {
      code = IOBase::ParamError;
      break;
    }
    bytes.resize(at + kBlock);
    int32_t count = kBlock;
    const bool ok = IOBytes::Read(file, count, bytes.data() + at);
    bytes.resize(at + static_cast<size_t>(std::clamp(count, 0, kBlock)));
    if (!ok) {
      if (IOBase::Result != IOBase::EndOfFile) code = IOBase::Result;
      break;
    }
  }
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, saved) && code == IOBase::NoError) code = IOBase::Result;
  return code == IOBase::NoError;
}

bool IsBlankAt(const std::string& bytes, int32_t i) { return IsBlank(bytes[static_cast<size_t>(i)]); }

// The first word of a line: behind its blanks, up to a blank or its end.
std::string_view FirstWord(const std::string& bytes, const LineSpan& line) {
  int32_t i = line.start;
  const int32_t end = line.start + line.length;
  while (i < end && IsBlankAt(bytes, i)) ++i;
  int32_t j = i;
  while (j < end && !IsBlankAt(bytes, j)) ++j;
  return std::string_view(bytes).substr(static_cast<size_t>(i), static_cast<size_t>(j - i));
}

struct Sequence {
  std::vector<LineSpan> lines;
  std::unordered_map<std::string_view, std::vector<int32_t>> byWord;  // line indices in order
};

struct ReadCache {
  bool loaded = false;
  std::string bytes;
  Sequence all;   // the lines from the file's start
  Sequence tail;  // the lines from where the pass started, when not at the start
  bool inTail = false;
  int32_t next = 0;  // the line the next search starts at, in the current sequence
};
ReadCache cache;

void Index(Sequence& s) {
  s.byWord.clear();
  for (int32_t k = 0; k < static_cast<int32_t>(s.lines.size()); ++k) {
    s.byWord[FirstWord(cache.bytes, s.lines[static_cast<size_t>(k)])].push_back(k);
  }
}

bool LoadCache() {
  int32_t position = 0;
  int16_t code = 0;
  if (!IOBytes::GetPosition(*FileHandlePtr, position) || !ReadWhole(*FileHandlePtr, cache.bytes, code)) {
    SetFileError(code != 0 ? code : IOBase::Result);
    return false;
  }
  cache.all.lines = SplitLines(cache.bytes, 0);
  Index(cache.all);
  cache.inTail = position > 0;
  if (cache.inTail) {
    cache.tail.lines = SplitLines(cache.bytes, position);
    Index(cache.tail);
  }
  cache.next = 0;
  cache.loaded = true;
  return true;
}

// Whether the line holds the key as its first word, whole: only blanks or
// tabs in front of it, and a blank, a tab or the line's end behind it.
bool Matches(const LineSpan& line, CStr key, int32_t keyLength) {
  const char* text = cache.bytes.data() + line.start;
  int32_t i = 0;
  while (i < line.length && IsBlank(text[i])) ++i;
  if (line.length - i < keyLength || std::memcmp(text + i, key.p, static_cast<size_t>(keyLength)) != 0) return false;
  const int32_t j = i + keyLength;
  return j >= line.length || IsBlank(text[j]);
}

// The first line at or behind `from` of the sequence that holds the key;
// -1 when there is none.
int32_t Search(const Sequence& s, int32_t from, CStr key, int32_t keyLength, bool plainKey) {
  if (plainKey) {
    const auto found = s.byWord.find(std::string_view(key.p, static_cast<size_t>(keyLength)));
    if (found == s.byWord.end()) return -1;
    const auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
    return at == found->second.end() ? -1 : *at;
  }
  // A key with blanks in it spans more than the first word.
  for (int32_t k = std::max(from, 0); k < static_cast<int32_t>(s.lines.size()); ++k) {
    if (Matches(s.lines[static_cast<size_t>(k)], key, keyLength)) return k;
  }
  return -1;
}

// Finds the key's line. position := the first character behind the blanks
// that follow the key (lineLength when the line ends there); keyEnd := the
// index just behind the key. False when the key is missing or on a read
// failure (ErrorNumber set for the latter).
bool Locate(CStr key, int32_t& position, int32_t& keyEnd) {
  if (!cache.loaded && !LoadCache()) {
    Line[0] = 0;
    lineLength = 0;
    return false;
  }
  const int32_t keyLength = Strings::Length(key);
  bool plainKey = keyLength > 0;
  for (int32_t i = 0; i < keyLength && plainKey; ++i) plainKey = !IsBlank(key.p[i]);
  int32_t found = -1;
  if (keyLength > 0) {
    found = Search(cache.inTail ? cache.tail : cache.all, cache.next, key, keyLength, plainKey);
    if (found < 0) {
      cache.inTail = false;
      found = Search(cache.all, 0, key, keyLength, plainKey);
    }
  } else {
    cache.inTail = false;
  }
  const Sequence& s = cache.inTail ? cache.tail : cache.all;
  if (found < 0) {
    // As a search through the file would, the next one starts at the end.
    cache.next = static_cast<int32_t>(s.lines.size());
    Line[0] = 0;
    lineLength = 0;
    ++ID_NotFound;
    ErrorNumber = 0;
    SetError(key, " not found.");
    ErrorNumber = 0;
    if (notebookLineWriter != nullptr) notebookLineWriter(CStr(ErrorDescr, sizeof ErrorDescr));
    return false;
  }
  const LineSpan& line = s.lines[static_cast<size_t>(found)];
  cache.next = found + 1;
  std::memcpy(Line, cache.bytes.data() + line.start, static_cast<size_t>(line.length));
  Line[line.length] = 0;
  lineLength = line.length;
  lineCut = line.cut;
  // The file stands behind the line, as after reading it.
  if (!IOBytes::SetPosition(*FileHandlePtr, IOBytes::FromStart, line.next)) {
    SetFileError(IOBase::Result);
    return false;
  }
  int32_t j = 0;
  while (j < lineLength && IsBlank(Line[j])) ++j;
  j += keyLength;
  keyEnd = j;
  while (j < lineLength && IsBlank(Line[j])) ++j;
  position = j;
  return true;
}

CStr AsKey(const char (&k)[IndexedKeyCapacity]) { return CStr(k, IndexedKeyCapacity); }

}  // namespace

// ---------------------------------------------------------------------------

void InitVariables(IOBase::ByteFile& file, bool toDisk) {
  ID_NotFound = 0;
  ToDisk = toDisk;
  FileHandlePtr = &file;
  ErrorNumber = 0;
  ErrorDescr[0] = 0;
  IndexBase = 0;
  Line[0] = 0;
  lineLength = 0;
  lineCut = false;
  cache = ReadCache{};
}

bool FindLine(CStr key, int32_t& position) {
  if (!Ready()) return false;
  int32_t pos = 0;
  int32_t keyEnd = 0;
  if (!Locate(key, pos, keyEnd)) return false;
  if (pos >= lineLength) {
    NumberNotFound(key);
    return false;
  }
  position = pos;
  return true;
}

void WriteLine() {
  if (!Ready()) return;
  int32_t count = Strings::Length(LineCStr());
  if (!IOBytes::WriteLine(*FileHandlePtr, count, Line)) SetFileError(IOBase::Result);
}

void NumberNotFound(CStr key) { SetError(key, ": number not found."); }
void QuoteNotFound(CStr key) { SetError(key, ": starting quotes not found."); }
void OutputOverflow(CStr key) { SetError(key, ": output buffer overflow."); }
void InputOverflow(CStr key) { SetError(key, ": input buffer overflow."); }
void EncodingError(CStr key) { SetError(key, ": encoding error."); }

// ---------------------------------------------------------------------------
// Plain values.

void ProcessBool(CStr key, bool& value) {
  if (!Ready()) return;
  if (ToDisk) {
    StartLine(key);
    Strings::Concat(LineStr(), Strings::CStr::Z(value ? " TRUE" : " FALSE"));
    WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!FindLine(key, pos)) return;
  switch (Line[pos]) {
    case 'T':
    case 't':
      value = true;
      break;
    case 'F':
    case 'f':
      value = false;
      break;
    default:
      EncodingError(key);
  }
}

namespace {

// A number's line holds the number and nothing but blanks behind it: a
// comma decimal ("1,5"), a second number or a word behind the digits make
// the line one the writer never wrote, and it is refused whole rather than
// read as the number in front. So is a line longer than the line reader
// takes (its rest would read as a line of its own).
bool OnlyBlanksFrom(int32_t pos) {
  while (pos < lineLength && IsBlank(Line[pos])) ++pos;
  return pos >= lineLength;
}

// The key's line for a number: false when it is missing, holds no value or
// was cut (then "input buffer overflow.").
bool FindNumberLine(CStr key, int32_t& pos) {
  if (!FindLine(key, pos)) return false;
  if (lineCut) {
    InputOverflow(key);
    return false;
  }
  return true;
}

// Reals as the writer writes them: a point is the decimal point, never a
// comma, whatever the number scanner is set to elsewhere.
bool PlainReal(CStr text, int32_t& pos, double& value) {
  const bool permitted = EncodeUt::AllowComma(false);
  const bool ok = EncodeNext::Real(text, pos, value);
  (void)EncodeUt::AllowComma(permitted);  // gives back the setting just replaced
  return ok;
}

// The variable takes the number only when the whole value reads; a refused
// value leaves it as it was (the scanners leave partial or limit values in
// their output).
template <typename T, typename Reader>
void ReadNumber(CStr key, T& value, Reader reader) {
  int32_t pos = 0;
  if (!FindNumberLine(key, pos)) return;
  T read{};
  if (reader(LineCStr(), pos, read) && OnlyBlanksFrom(pos)) value = read;
  else EncodingError(key);
}

// The smallest value of a signed type as the writer writes it: the number
// readers take signed numbers only up to the largest value's magnitude, so
// "-32768" or "-2147483648" alone fails there. True (pos behind the digits)
// when the text at start is a minus sign and exactly -smallest.
bool SmallestSigned(CStr text, int32_t start, int32_t& pos, int64_t smallest) {
  int32_t p = start;
  while (p < lineLength && IsBlank(text.p[p])) ++p;
  if (p >= lineLength || text.p[p] != '-') return false;
  ++p;
  uint32_t magnitude = 0;
  if (!EncodeNext::Cardinal(text, p, magnitude) || static_cast<int64_t>(magnitude) != -smallest) return false;
  pos = p;
  return true;
}

template <typename T, typename Reader>
void ReadSigned(CStr key, T& value, Reader reader) {
  int32_t pos = 0;
  if (!FindNumberLine(key, pos)) return;
  const int32_t start = pos;
  T read{};
  if (reader(LineCStr(), pos, read) && OnlyBlanksFrom(pos)) {
    value = read;
    return;
  }
  pos = start;
  if (SmallestSigned(LineCStr(), start, pos, std::numeric_limits<T>::min()) && OnlyBlanksFrom(pos)) {
    value = std::numeric_limits<T>::min();
    return;
  }
  EncodingError(key);
}

// A byte read through a 32-bit number: a number outside the byte's range
// is refused, never cut to its low eight bits (300 would read as 44).
// True when `v` is the byte's new value.
bool ReadByteRange(CStr key, int32_t& v, int32_t lowest, int32_t highest) {
  const int32_t before = v;
  ProcessInt32(key, v);
  if (ToDisk || ErrorNumber != 0) return false;
  if (v < lowest || v > highest) {
    v = before;
    EncodingError(key);
    return false;
  }
  return true;
}

void WriteUnsigned(CStr key, uint32_t value) {
  StartLine(key);
  Decode::Cardinal(value, LineStr(), 0);
  WriteLine();
}

void WriteSigned(CStr key, int32_t value) {
  StartLine(key);
  Decode::Integer(value, LineStr(), 0);
  WriteLine();
}

}  // namespace

void ProcessCard(CStr key, uint32_t& value) {
  if (!Ready()) return;
  if (ToDisk) WriteUnsigned(key, value);
  else ReadNumber(key, value, EncodeNext::Cardinal);
}

void ProcessCard32(CStr key, uint32_t& value) {
  if (!Ready()) return;
  if (ToDisk) WriteUnsigned(key, value);
  else ReadNumber(key, value, EncodeNext::Card32);
}

void ProcessCard16(CStr key, uint16_t& value) {
  if (!Ready()) return;
  if (ToDisk) WriteUnsigned(key, value);
  else ReadNumber(key, value, EncodeNext::Card16);
}

void ProcessInt(CStr key, int32_t& value) {
  if (!Ready()) return;
  if (ToDisk) WriteSigned(key, value);
  else ReadSigned(key, value, EncodeNext::Integer);
}

void ProcessInt32(CStr key, int32_t& value) {
  if (!Ready()) return;
  if (ToDisk) WriteSigned(key, value);
  else ReadSigned(key, value, EncodeNext::Int32);
}

void ProcessInt16(CStr key, int16_t& value) {
  if (!Ready()) return;
  if (ToDisk) WriteSigned(key, value);
  else ReadSigned(key, value, EncodeNext::Int16);
}

void ProcessSet16(CStr key, uint16_t& set) {
  auto v = static_cast<int16_t>(set);
  ProcessInt16(key, v);
  if (!ToDisk) set = static_cast<uint16_t>(v);
}

void ProcessOrdOfChar(CStr key, char& ch) {
  int32_t v = static_cast<unsigned char>(ch);
  if (ReadByteRange(key, v, 0, 255)) ch = static_cast<char>(static_cast<uint8_t>(v));
}

void ProcessByte(CStr key, int8_t& value) {
  int32_t v = value;
  if (ReadByteRange(key, v, -128, 127)) value = static_cast<int8_t>(v);
}

void ProcessChar(CStr key, char& ch) {
  if (!Ready()) return;
  if (ToDisk) {
    StartLine(key);
    if (ch == 0) {
      Strings::Concat(LineStr(), "\"\"");
    } else {
      const char one[2] = {ch, 0};
      Strings::Concat(LineStr(), one);
    }
    WriteLine();
    return;
  }
  int32_t pos = 0;
  int32_t keyEnd = 0;
  if (!Locate(key, pos, keyEnd)) return;
  if (pos < lineLength) {
    ch = (Line[pos] == '"' && Line[pos + 1] == '"') ? 0 : Line[pos];
  } else if (lineLength - keyEnd >= 2 && Line[keyEnd] == ' ' && Line[keyEnd + 1] == ' ') {
    // The separating blank and a blank as the value.
    ch = ' ';
  } else {
    NumberNotFound(key);
  }
}

void ProcessLongReal(CStr key, double& value) {
  if (!Ready()) return;
  if (ToDisk) {
    StartLine(key);
    const int32_t at = Strings::Length(LineCStr());
    Decode::Scientific(value, LineStr(), 22);  // 16 significant digits
    // Sixteen digits do not give every real back (0.1 + 0.2 reads as 0.3,
    // the largest reals round up beyond the largest real, which the reader
    // refuses): such a value is written with the 17 digits that do.
    int32_t pos = at;
    double back = 0.0;
    if (LongMath::IsValidNumber(value) && (!EncodeNext::Real(LineCStr(), pos, back) || back != value)) {
      Line[at] = 0;
      Decode::Scientific(value, LineStr(), 23);
    }
    WriteLine();
  } else {
    ReadNumber(key, value, PlainReal);
  }
}

void ProcessString(CStr key, Str value) {
  if (!Ready()) return;
  if (ToDisk) {
    StartLine(key);
    Strings::Concat(LineStr(), "\"");
    Strings::Concat(LineStr(), value);
    Strings::Concat(LineStr(), "\"");
    WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!FindLine(key, pos)) return;
  if (Line[pos] != '"') {
    QuoteNotFound(key);
    return;
  }
  if (value.cap <= 0) return;
  // The closing quote is the line's last character; it is dropped before the
  // text is cut to the capacity, so that a cut never eats a quote of the text.
  int32_t n = lineLength - (pos + 1);
  if (n > 0 && Line[lineLength - 1] == '"') --n;
  n = std::min(n, value.cap - 1);
  std::memcpy(value.p, Line + pos + 1, static_cast<size_t>(n));
  value.p[n] = 0;
}

void ProcessColor(CStr key, uint16_t& red, uint16_t& green, uint16_t& blue) {
  if (!Ready()) return;
  if (ToDisk) {
    StartLine(key);
    Decode::Cardinal(red, LineStr(), 0);
    Strings::Concat(LineStr(), ", ");
    Decode::Cardinal(green, LineStr(), 0);
    Strings::Concat(LineStr(), ", ");
    Decode::Cardinal(blue, LineStr(), 0);
    WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!FindNumberLine(key, pos)) return;
  // Three components 0..65535, a comma between them and nothing behind the
  // last: a component beyond 65535 is refused, not taken as 65535.
  uint16_t c[3] = {};
  for (int32_t i = 0; i < 3; ++i) {
    if (!EncodeNext::Card16(LineCStr(), pos, c[i])) {
      EncodingError(key);
      return;
    }
    while (pos < lineLength && IsBlank(Line[pos])) ++pos;
    const bool ends = pos >= lineLength;
    if (i < 2 ? (ends || Line[pos] != ',') : !ends) {
      EncodingError(key);
      return;
    }
    ++pos;  // the comma
  }
  red = c[0];
  green = c[1];
  blue = c[2];
}

// ---------------------------------------------------------------------------
// Byte blocks.

namespace {

// The key of chunk `chunk` (0-based) of a block of `total` bytes.
void ChunkKey(CStr key, int32_t chunk, int32_t total, char (&out)[IndexedKeyCapacity]) {
  if (total > ChunkBytes) {
    NumberedKey(key, chunk + 1, out);
  } else {
    int32_t n = std::min(Strings::Length(key), IndexedKeyCapacity - 1);
    std::memcpy(out, key.p, static_cast<size_t>(n));
    out[n] = 0;
  }
}

}  // namespace

void ProcessBinhex(CStr key, void* area, int32_t length) {
  if (!Ready() || area == nullptr || length <= 0) return;
  auto* bytes = static_cast<uint8_t*>(area);
  const int32_t chunks = (length + ChunkBytes - 1) / ChunkBytes;
  for (int32_t c = 0; c < chunks && ErrorNumber == 0; ++c) {
    const int32_t first = c * ChunkBytes;
    const int32_t k = std::min(ChunkBytes, length - first);
    char ck[IndexedKeyCapacity];
    ChunkKey(key, c, length, ck);
    if (ToDisk) {
      StartLine(AsKey(ck));
      Strings::Concat(LineStr(), "\"");
      int32_t n = Strings::Length(LineCStr());
      if (n + 2 * (k - 1) + 1 >= MaxLineRead) {
        OutputOverflow(key);
        return;
      }
      for (int32_t i = 0; i < k; ++i) {
        Line[n++] = static_cast<char>((bytes[first + i] & 0x0F) + 32);
        Line[n++] = static_cast<char>((bytes[first + i] >> 4) + 32);
      }
      Line[n++] = '"';
      Line[n] = 0;
      WriteLine();
      continue;
    }
    int32_t pos = 0;
    if (!FindLine(AsKey(ck), pos)) {
      if (ErrorNumber != 0) return;
      continue;  // a missing chunk keeps its bytes
    }
    if (Line[pos] != '"') {
      QuoteNotFound(AsKey(ck));
      return;
    }
    uint8_t decoded[ChunkBytes];
    int32_t p = pos + 1;
    for (int32_t i = 0; i < k; ++i, p += 2) {
      // Both characters of a byte lie on the line, between the blank and
      // '/'; anything else (the line's end included) is a damaged line.
      if (p + 1 >= lineLength) {
        EncodingError(AsKey(ck));
        return;
      }
      const auto lo = static_cast<unsigned char>(Line[p]);
      const auto hi = static_cast<unsigned char>(Line[p + 1]);
      if (lo < 32 || lo > 47 || hi < 32 || hi > 47) {
        EncodingError(AsKey(ck));
        return;
      }
      decoded[i] = static_cast<uint8_t>((lo - 32) + 16 * (hi - 32));
    }
    std::memcpy(bytes + first, decoded, static_cast<size_t>(k));
  }
}

void ProcessByteArray(CStr key, uint8_t* bytes, int32_t length) {
  if (!Ready() || bytes == nullptr || length <= 0) return;
  const int32_t chunks = (length + ChunkBytes - 1) / ChunkBytes;
  for (int32_t c = 0; c < chunks && ErrorNumber == 0; ++c) {
    const int32_t first = c * ChunkBytes;
    const int32_t k = std::min(ChunkBytes, length - first);
    char ck[IndexedKeyCapacity];
    ChunkKey(key, c, length, ck);
    if (ToDisk) {
      StartLine(AsKey(ck));
      if (Strings::Length(LineCStr()) + 2 * (k - 1) + 1 >= MaxLineRead) {
        OutputOverflow(key);
        return;
      }
      for (int32_t i = 0; i < k; ++i) {
        if (i > 0) Strings::Concat(LineStr(), ",");
        Decode::Cardinal(bytes[first + i], LineStr(), 0);
      }
      WriteLine();
      continue;
    }
    int32_t pos = 0;
    if (!FindNumberLine(AsKey(ck), pos)) {
      if (ErrorNumber != 0) return;
      continue;
    }
    // k numbers 0..255 with a comma between them and nothing behind the
    // last; any other line is refused whole and the bytes stay.
    uint8_t decoded[ChunkBytes];
    for (int32_t i = 0; i < k; ++i) {
      int32_t v = 0;
      if (pos > lineLength || !EncodeNext::Integer(LineCStr(), pos, v) || v < 0 || v > 255) {
        EncodingError(AsKey(ck));
        return;
      }
      decoded[i] = static_cast<uint8_t>(v);
      while (pos < lineLength && IsBlank(Line[pos])) ++pos;
      const bool ends = pos >= lineLength;
      if (i < k - 1 ? (ends || Line[pos] != ',') : !ends) {
        EncodingError(AsKey(ck));
        return;
      }
      ++pos;  // the comma
    }
    std::memcpy(bytes + first, decoded, static_cast<size_t>(k));
  }
}

// ---------------------------------------------------------------------------
// Indexed keys.

#define TEXTFILE_INDEXED(Name, Plain, Type)               \
  void Name(CStr key, int32_t index, Type value) {        \
    if (!Ready()) return;                                 \
    char k[IndexedKeyCapacity];                           \
    NumberedKey(key, index + IndexBase, k);               \
    Plain(AsKey(k), value);                               \
  }

TEXTFILE_INDEXED(ProcessIndexedBool, ProcessBool, bool&)
TEXTFILE_INDEXED(ProcessIndexedInt, ProcessInt, int32_t&)
TEXTFILE_INDEXED(ProcessIndexedInt32, ProcessInt32, int32_t&)
TEXTFILE_INDEXED(ProcessIndexedInt16, ProcessInt16, int16_t&)
TEXTFILE_INDEXED(ProcessIndexedSet16, ProcessSet16, uint16_t&)
TEXTFILE_INDEXED(ProcessIndexedByte, ProcessByte, int8_t&)
TEXTFILE_INDEXED(ProcessIndexedLongReal, ProcessLongReal, double&)
TEXTFILE_INDEXED(ProcessIndexedString, ProcessString, Str)
#undef TEXTFILE_INDEXED

void ProcessIndexedColor(CStr key, int32_t index, uint16_t& red, uint16_t& green, uint16_t& blue) {
  if (!Ready()) return;
  char k[IndexedKeyCapacity];
  NumberedKey(key, index + IndexBase, k);
  ProcessColor(AsKey(k), red, green, blue);
}

// ---------------------------------------------------------------------------
// The CRC line.

uint32_t ComputeCRC(IOBase::ByteFile& file) {
  std::string bytes;
  int16_t code = 0;
  const bool read = ReadWhole(file, bytes, code);
  uint32_t total = 0;
  for (const LineSpan& line : SplitLines(bytes, 0)) {
    const char* text = bytes.data() + line.start;
    if (line.length <= 0) continue;
    if (line.length >= 3 && text[0] == 'C' && text[1] == 'R' && text[2] == 'C') continue;
    total += Checksum::Sum32(text, line.length);
  }
  if (!read) {
    SetFileError(code);
  } else {
    ErrorNumber = 0;
  }
  return total;
}

bool ProcessCRC(uint32_t& stored, uint32_t& computed) {
  if (!Ready()) return false;
  computed = ComputeCRC(*FileHandlePtr);
  if (ErrorNumber != 0) return false;
  if (ToDisk) stored = computed;
  const int32_t saved = ID_NotFound;
  ID_NotFound = 0;
  ProcessCard32("CRC", stored);
  const bool found = ID_NotFound == 0;
  ID_NotFound = saved;
  return found && ErrorNumber == 0;
}

void SetNotebookLineWriter(NotebookLineWriter writer) { notebookLineWriter = writer; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Checksum::ModuleInit();
  Decode::ModuleInit();
  EncodeNext::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  LongMath::ModuleInit();
}

}  // namespace TextFile
