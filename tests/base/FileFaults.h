// Damage done to a good file the way a user's machine does it: the file
// gone, emptied, cut to half its bytes (a copy or a write that stopped),
// with bytes flipped in its middle (a bad sector, a bad transfer), or
// unreadable (a folder in its place: read permissions do not stop root). The tests
// of each loader take a good file of their own, damage it with Inject, load
// it through the user's path and compare the file's bytes afterwards with
// what Inject left (the program never overwrites or empties it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace filefaults {

// Unreadable: a folder stands where the file was (a name taken by something
// that is no file); it is not in kAll, which the first tests loop over.
enum class Fault { Missing, Empty, CutShort, Damaged, Unreadable };

inline const char* NameOf(Fault f) {
  switch (f) {
    case Fault::Missing: return "missing";
    case Fault::Empty: return "empty";
    case Fault::CutShort: return "cut short";
    case Fault::Damaged: return "damaged";
    case Fault::Unreadable: return "unreadable";
  }
  return "?";
}

constexpr Fault kAll[] = {Fault::Missing, Fault::Empty, Fault::CutShort, Fault::Damaged};

inline std::string Content(const std::string& path) {
  if (std::filesystem::is_directory(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// `good` with the 16 bytes from `from` inverted (every bit flipped), so that
// no byte keeps its value.
inline std::string Inverted(const std::string& good, size_t from) {
  std::string bad = good;
  for (size_t i = from; i < bad.size() && i < from + 16; ++i) bad[i] = static_cast<char>(~static_cast<uint8_t>(bad[i]));
  return bad;
}

// The damaged content of `good`: for Damaged, 16 bytes from its middle are
// inverted (every bit flipped), so that no byte keeps its value.
inline std::string Damage(const std::string& good, Fault f) {
  switch (f) {
    case Fault::Missing:
    case Fault::Empty:
    case Fault::Unreadable: return {};
    case Fault::CutShort: return good.substr(0, good.size() / 2);
    case Fault::Damaged: return Inverted(good, good.size() / 2 > 8 ? good.size() / 2 - 8 : 0);
  }
  return good;
}

// Replaces the file at `path` (a good one) by its faulty form; returns what
// is on disk afterwards (empty for a missing file).
inline std::string Inject(const std::string& path, Fault f) {
  const std::string good = Content(path);
  if (f == Fault::Missing || f == Fault::Unreadable) {
    std::filesystem::remove(path);
    if (f == Fault::Unreadable) std::filesystem::create_directory(path);
    return {};
  }
  const std::string bad = Damage(good, f);
  Write(path, bad);
  return bad;
}

// Damages the file at `path` (a good one) at a place of the test's choice:
// 16 bytes from `from` inverted; returns what is on disk afterwards.
inline std::string InjectAt(const std::string& path, size_t from) {
  const std::string bad = Inverted(Content(path), from);
  Write(path, bad);
  return bad;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Puts a good file back where a fault was injected (a folder in its place
// removed first).
inline void Restore(const std::string& path, const std::string& good) {
  if (std::filesystem::is_directory(path)) std::filesystem::remove_all(path);
  Write(path, good);
}

}  // namespace filefaults
