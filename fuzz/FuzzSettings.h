// The settings sequence that the settings fuzz target reads and the seed
// writer writes: one value of every kind the settings codec has.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/TextFile.h"

namespace FuzzSettings {

struct Settings {
  bool flag = false;
  uint32_t card = 0;
  uint16_t card16 = 0;
  int32_t integer = 0;
  int16_t int16 = 0;
  uint16_t set = 0;
  char ord = 0;
  int8_t byte = 0;
  char letter = 'a';
  double real = 0.0;
  double reals[2] = {};
  char name[32] = {};
  uint16_t color[3] = {};
  uint8_t block[70] = {};
  uint8_t bytes[40] = {};
  int16_t gains[3] = {};
  bool flags[2] = {};
};

inline void Process(Settings& s) {
  TextFile::ProcessBool("Flag", s.flag);
  TextFile::ProcessCard32("Card", s.card);
  TextFile::ProcessCard16("Card16", s.card16);
  TextFile::ProcessInt32("Integer", s.integer);
  TextFile::ProcessInt16("Int16", s.int16);
  TextFile::ProcessSet16("Set", s.set);
  TextFile::ProcessOrdOfChar("Ord", s.ord);
  TextFile::ProcessByte("Byte", s.byte);
  TextFile::ProcessChar("Letter", s.letter);
  TextFile::ProcessLongReal("Real", s.real);
  TextFile::ProcessString("Name", s.name);
  TextFile::ProcessColor("Color", s.color[0], s.color[1], s.color[2]);
  TextFile::ProcessBinhex("Block", s.block, sizeof s.block);
  TextFile::ProcessByteArray("Bytes", s.bytes);
  for (int32_t i = 0; i < 3; ++i) TextFile::ProcessIndexedInt16("Gain", i, s.gains[i]);
  for (int32_t i = 0; i < 2; ++i) TextFile::ProcessIndexedBool("On", i, s.flags[i]);
  for (int32_t i = 0; i < 2; ++i) TextFile::ProcessIndexedLongReal("R", i, s.reals[i]);
}

// The values as raw bytes, field by field in the order of Process (the
// input of the values target; the seed writer makes its seeds with it).
template <typename F>
void Fields(Settings& s, F&& field) {
  field(&s.flag, sizeof s.flag);
  field(&s.card, sizeof s.card);
  field(&s.card16, sizeof s.card16);
  field(&s.integer, sizeof s.integer);
  field(&s.int16, sizeof s.int16);
  field(&s.set, sizeof s.set);
  field(&s.ord, sizeof s.ord);
  field(&s.byte, sizeof s.byte);
  field(&s.letter, sizeof s.letter);
  field(&s.real, sizeof s.real);
  field(s.reals, sizeof s.reals);
  field(s.name, sizeof s.name);
  field(s.color, sizeof s.color);
  field(s.block, sizeof s.block);
  field(s.bytes, sizeof s.bytes);
  field(s.gains, sizeof s.gains);
  field(s.flags, sizeof s.flags);
}

inline std::vector<uint8_t> ToBytes(Settings s) {
  std::vector<uint8_t> out;
  Fields(s, [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  });
  return out;
}

// Values from raw bytes (zero past their end). Characters and names are
// kept to what a settings line can carry: no line ends and no tabs (a
// character is written alone behind the key).
inline Settings FromBytes(const uint8_t* data, size_t size) {
  Settings s;
  Fields(s, [&](void* p, size_t n) {
    std::memset(p, 0, n);
    const size_t k = n < size ? n : size;
    if (k > 0) std::memcpy(p, data, k);
    data += k;
    size -= k;
  });
  auto plain = [](char& c) {
    if (c == '\r' || c == '\n' || c == '\t') c = '?';
  };
  uint8_t b = 0;
  std::memcpy(&b, &s.flag, 1);
  s.flag = (b & 1) != 0;
  for (bool& f : s.flags) {
    std::memcpy(&b, &f, 1);
    f = (b & 1) != 0;
  }
  plain(s.letter);
  for (char& c : s.name) plain(c);
  s.name[sizeof s.name - 1] = 0;
  return s;
}

// One pass over the named file of the current folder; false when it cannot
// be opened.
inline bool Pass(const char* name, bool toDisk, Settings& s, uint32_t& stored, uint32_t& computed) {
  IOBase::ByteFile file;
  IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
  if (toDisk) mode |= IOBase::OpenCreate;
  if (!IOBytes::Open(Strings::CStr::Z(name), nullptr, mode, file)) return false;
  TextFile::InitVariables(file, toDisk);
  Process(s);
  TextFile::ProcessCRC(stored, computed);
  return IOBytes::Close(file);
}

inline bool SameReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return std::isinf(a) && std::isinf(b);  // written "INF" without sign
  return a == b || std::fabs(a - b) <= std::fabs(a) * 1e-15;
}

inline bool Same(const Settings& a, const Settings& b) {
  return a.flag == b.flag && a.card == b.card && a.card16 == b.card16 && a.integer == b.integer &&
         a.int16 == b.int16 && a.set == b.set && a.ord == b.ord && a.byte == b.byte && a.letter == b.letter &&
         SameReal(a.real, b.real) && SameReal(a.reals[0], b.reals[0]) && SameReal(a.reals[1], b.reals[1]) &&
         std::strcmp(a.name, b.name) == 0 && std::memcmp(a.color, b.color, sizeof a.color) == 0 &&
         std::memcmp(a.block, b.block, sizeof a.block) == 0 && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0 &&
         std::memcmp(a.gains, b.gains, sizeof a.gains) == 0 && a.flags[0] == b.flags[0] &&
         a.flags[1] == b.flags[1];
}

// Writes the values and reads them back: false when the reading fails or
// gives other values.
inline bool RoundTrip(const Settings& values) {
  Settings written = values;
  uint32_t stored = 0, computed = 0;
  if (!Pass("out.set", true, written, stored, computed) || TextFile::ErrorNumber != 0) return false;
  Settings back;
  back.letter = 'b';
  return Pass("out.set", false, back, stored, computed) && TextFile::ErrorNumber == 0 && TextFile::ID_NotFound == 0 &&
         stored == computed && Same(values, back);
}

}  // namespace FuzzSettings
