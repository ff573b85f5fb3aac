// SolChanger (stand-in): the solution changer's settings as the settings
// file stores them. Stand-in until solutions and lab devices exist; the keys
// follow that subsystem's rules.
#pragma once

#include <cstdint>

#include "base/Strings.h"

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
// Refreshes the changer's solution lists after the solution base changed
// (counted).
void UpdateSolutionMenus();
extern int32_t UpdateSolutionMenusCalls;

void ModuleInit();

}  // namespace SolChanger

namespace ProtBase {
struct SolChangerParams;
}

namespace SolChanger {

// The protocol's SolChanger event: changes the solution when the changer is
// set up; a message goes into `error`. The stand-in keeps the parameters of
// the last event, counts them and gives the settable `EventError`.
void ExecuteEvent(const ProtBase::SolChangerParams& params, Strings::Str error);
const ProtBase::SolChangerParams& LastEvent();
int32_t EventCount();
extern char EventError[128];

}  // namespace SolChanger
