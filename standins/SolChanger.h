// SolChanger (stand-in): the solution changer's settings as the settings
// file stores them. Stand-in until solutions and lab devices exist; the keys
// follow that subsystem's rules.
#pragma once

#include <cstdint>

namespace SolChanger {

inline constexpr int32_t Entries = 17;

struct SolChangerEntry {
  int8_t Kind;
  double Volt;
  int16_t Digital;
  bool Internal;
  int32_t SolIndex;
};
struct SolChangerSettings {
  int32_t StoredSolutions;
  SolChangerEntry Entry[Entries];
};
extern SolChangerSettings Settings;

// "SolChanger_Solutions", then per entry 0..16 the indexed keys
// "SolChanger_Kind", "_Volt", "_Digital", "_Internal", "_SolIndex" (with
// the index base of the pass). TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);

void ModuleInit();

}  // namespace SolChanger
