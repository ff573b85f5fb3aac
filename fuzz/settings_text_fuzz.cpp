// Settings text files: one reading pass of a sequence that uses every kind
// of value, then whatever was read is written and read back, which must
// succeed and give the same values (reals to their 16 written digits). A
// pass that stops at a value it refuses (a word, a comma decimal, a number
// beyond its field, a line cut by the line reader) leaves that field as it
// was, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "fuzz/FuzzSettings.h"
#include "fuzz/FuzzSupport.h"

namespace {

using FuzzSettings::Settings;

struct Region {
  size_t offset;
  size_t size;
};

// The bytes of the record that the key of a refused line fills; false for
// a key the sequence does not have.
bool RegionOf(const std::string& key, Region& r) {
  struct Plain {
    const char* key;
    Region region;
  };
  const Plain plain[] = {
      {"Flag", {offsetof(Settings, flag), sizeof(bool)}},
      {"Card", {offsetof(Settings, card), sizeof(uint32_t)}},
      {"Card16", {offsetof(Settings, card16), sizeof(uint16_t)}},
      {"Integer", {offsetof(Settings, integer), sizeof(int32_t)}},
      {"Int16", {offsetof(Settings, int16), sizeof(int16_t)}},
      {"Set", {offsetof(Settings, set), sizeof(uint16_t)}},
      {"Ord", {offsetof(Settings, ord), sizeof(char)}},
      {"Byte", {offsetof(Settings, byte), sizeof(int8_t)}},
      {"Letter", {offsetof(Settings, letter), sizeof(char)}},
      {"Real", {offsetof(Settings, real), sizeof(double)}},
      {"Name", {offsetof(Settings, name), sizeof Settings::name}},
      {"Color", {offsetof(Settings, color), sizeof Settings::color}},
      {"Block1", {offsetof(Settings, block), 32}},
      {"Block2", {offsetof(Settings, block) + 32, 32}},
      {"Block3", {offsetof(Settings, block) + 64, 6}},
      {"Bytes1", {offsetof(Settings, bytes), 32}},
      {"Bytes2", {offsetof(Settings, bytes) + 32, 8}},
      {"Gain0", {offsetof(Settings, gains), 2}},
      {"Gain1", {offsetof(Settings, gains) + 2, 2}},
      {"Gain2", {offsetof(Settings, gains) + 4, 2}},
      {"On0", {offsetof(Settings, flags), 1}},
      {"On1", {offsetof(Settings, flags) + 1, 1}},
      {"R0", {offsetof(Settings, reals), sizeof(double)}},
      {"R1", {offsetof(Settings, reals) + sizeof(double), sizeof(double)}},
  };
  for (const Plain& p : plain) {
    if (key == p.key) {
      r = p.region;
      return true;
    }
  }
  return false;
}

// The key a codec error names: the text between the first two quotes.
std::string ErrorKey() {
  const std::string d(TextFile::ErrorDescr, strnlen(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr));
  if (d.empty() || d[0] != '"') return "";
  const size_t end = d.find('"', 1);
  return end == std::string::npos ? "" : d.substr(1, end - 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TextFile::ModuleInit();
  IOBytes::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.set", data, size)) return 0;
  // A start record no file value is likely to repeat in every byte.
  uint8_t pattern[sizeof(Settings)];
  std::memset(pattern, 0x5A, sizeof pattern);
  const Settings start = FuzzSettings::FromBytes(pattern, sizeof pattern);
  Settings kept = start;
  uint32_t stored = 0, computed = 0;
  if (!FuzzSettings::Pass("in.set", false, kept, stored, computed)) return 0;
  if (TextFile::ErrorNumber == -1) {
    Region r{};
    if (RegionOf(ErrorKey(), r) && std::memcmp(reinterpret_cast<const uint8_t*>(&kept) + r.offset,
                                               reinterpret_cast<const uint8_t*>(&start) + r.offset, r.size) != 0) {
      std::abort();  // a refused value changed its field
    }
  }
  Settings read;
  if (!FuzzSettings::Pass("in.set", false, read, stored, computed)) return 0;
  // The name is a C string: what lies behind its end is not part of it.
  read.name[sizeof read.name - 1] = 0;
  if (!FuzzSettings::RoundTrip(read)) std::abort();
  return 0;
}
