// SolChanger: the solution changer, an outside device that switches
// between up to 16 solutions and "Off", driven from the acquisition
// interface's outputs. Each entry selects its solution with one analog
// output voltage, one bit of the digital output word or a whole digital
// word; selecting an entry releases the outputs of the others (a DA channel
// another entry, or the selected one, uses is not set to 0 V; a digital word
// is never released) and makes the entry's solution number the present
// internal or external solution. The table lives in the configuration
// ("SolChanger_" keys); the "Solution Changer" window selects entries
// ("Control" pane) and edits the table ("Configure" pane); the protocol
// event selects an entry and may place a marker.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProtBase {
struct SolChangerParams;
}

namespace SolChanger {

inline constexpr int32_t Entries = 17;

// Output kinds: the entries of the window's output list.
inline constexpr int8_t KindLastDac = 7;
inline constexpr int8_t KindOff = 9;
inline constexpr int8_t KindWord = 11;
inline constexpr int8_t KindFirstBit = 13;  // 13..28: digital bits 0..15
inline constexpr int8_t KindLastBit = 28;
inline constexpr int8_t KindClearAll = 29;

struct SolChangerEntry {
  int8_t Kind;
  double Volt;
  int16_t Digital;
  bool Internal;
  int32_t SolIndex;  // 0: none
};
// Entry 0 is "Off", entry i (1..16) solution i.
struct SolChangerSettings {
  int32_t StoredSolutions;  // the entry count the configuration keeps
  SolChangerEntry Entry[Entries];
};
extern SolChangerSettings Settings;
// Entries in use, "Off" included: 1..17.
extern int32_t ActiveSolutions;
extern DialogTypes::DialogRecord Dialog;

// "SolChanger_Solutions", then per entry 0..16 "SolChanger_Kind", "_Volt",
// "_Digital", "_Internal", "_SolIndex" with the pass's index base.
bool ProcessSettings(bool toDisk);

// Selects entry n: outputs and, for n > 0, the present solution number.
// Refused with an alert line while a series is acquired.
void DoSetSolution(int32_t n);
// The protocol event: an optional marker, then the entry; nothing while the
// window does not exist or for an entry beyond the count. A refused marker's
// text goes to `error`.
void ExecuteEvent(const ProtBase::SolChangerParams& params, Strings::Str error);
// Refills the rows' solution lists from the solution base.
void UpdateSolutionMenus();
// The window list's "Solution Changer".
void ToFront();
void ResetColors();

bool Initialize();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace SolChanger
