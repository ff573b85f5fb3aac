// Strings: fixed-capacity text operations used by the whole program.
//
// A text is a byte array of fixed capacity owned by the caller; its text is
// the bytes before the first 0 byte, or the whole array when none occurs.
// Bytes are Mac Roman. Every operation receives each array together with its
// capacity and never writes outside it.
//
// Capacities travel with the array: `Str` and `CStr` are built from a char
// array (the capacity is the array's size) or from an explicit pointer and
// capacity, so a caller cannot hand over a wrong size by accident.
//
// Two output rules:
//  - rule T (Assign, Concat, Insert): at most capacity-1 characters and always
//    a 0 byte behind them (Assign into capacity 4 keeps four characters and no
//    0 byte, so that four-character codes fit whole);
//  - rule F (Substring, Extract, Capitalize, Replace, Trim, FromLengthPrefixed):
//    the result may fill the whole capacity; a 0 byte follows when room is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Strings {

// A writable string: pointer and capacity (in bytes, at least 1).
struct Str {
  char* p;
  int32_t cap;
  template <size_t N>
  Str(char (&a)[N]) : p(a), cap(static_cast<int32_t>(N)) {}
  template <size_t N>
  Str(unsigned char (&a)[N]) : p(reinterpret_cast<char*>(a)), cap(static_cast<int32_t>(N)) {}
  Str(char* ptr, int32_t capacity) : p(ptr), cap(capacity) {}
};

// A read-only string: pointer and capacity. A string literal's capacity
// includes its 0 byte. Use `CStr::Z` for a 0-terminated pointer.
struct CStr {
  const char* p;
  int32_t cap;
  template <size_t N>
  CStr(const char (&a)[N]) : p(a), cap(static_cast<int32_t>(N)) {}
  template <size_t N>
  CStr(char (&a)[N]) : p(a), cap(static_cast<int32_t>(N)) {}
  template <size_t N>
  CStr(const unsigned char (&a)[N]) : p(reinterpret_cast<const char*>(a)), cap(static_cast<int32_t>(N)) {}
  CStr(Str s) : p(s.p), cap(s.cap) {}
  CStr(const char* ptr, int32_t capacity) : p(ptr), cap(capacity) {}
  // A 0-terminated text of any length (capacity = length + 1).
  static CStr Z(const char* z) { return CStr(z, static_cast<int32_t>(std::strlen(z)) + 1); }
  static CStr Of(const std::string& s) { return CStr(s.c_str(), static_cast<int32_t>(s.size()) + 1); }
};

// A fixed-capacity string value: N bytes, always starting empty.
template <int32_t N>
struct Text {
  static_assert(N >= 1, "a string holds at least one byte");
  char c[N] = {};
  operator Str() { return Str(c, N); }
  operator CStr() const { return CStr(c, N); }
  Str s() { return Str(c, N); }
  CStr cs() const { return CStr(c, N); }
  std::string str() const;  // the text as std::string (for tests and the platform edge)
  const char* data() const { return c; }
};

// A length-prefixed string: length byte and up to 255 characters.
using LengthPrefixed = unsigned char[256];

// Capital conversion: only 'a'..'z' become 'A'..'Z'.
inline char Cap(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }

int32_t Length(CStr s);
int32_t Search(CStr text, CStr pattern, int32_t start);
int32_t SearchCap(CStr text, CStr pattern, int32_t start);
int32_t Comp(CStr a, CStr b, int32_t startA, int32_t startB, int32_t endA, int32_t endB, bool ignoreCase);
int32_t Compare(CStr a, CStr b);
bool Equal(CStr a, CStr b);
bool EqualCap(CStr a, CStr b);
int32_t Count(CStr text, CStr pattern);

void Clear(Str s);
void Assign(Str dst, CStr src);
void Concat(Str dst, CStr src);
void Insert(Str dst, CStr src, int32_t position);
void DelString(Str s, int32_t position, int32_t count);
void Substring(Str dst, CStr src, int32_t position, int32_t count);
void Extract(Str dst, Str src, int32_t position, int32_t count);
void Capitalize(CStr src, Str dst);
void Trim(Str s, char ch);
void TrimLeading(Str s, char ch);
void TrimTrailing(Str s, char ch);
void Replace(Str dst, CStr src, char oldCh, char newCh);
void ToLengthPrefixed(CStr src, LengthPrefixed& dst);
void FromLengthPrefixed(const LengthPrefixed& src, Str dst);

// Conveniences for code outside the fixed-capacity world.
std::string ToStd(CStr s);          // the text before the first 0 byte
std::string_view View(CStr s);      // same, without a copy
void AssignStd(Str dst, std::string_view src);  // rule T, like Assign

void ModuleInit();

template <int32_t N>
std::string Text<N>::str() const {
  return ToStd(CStr(c, N));
}

}  // namespace Strings
