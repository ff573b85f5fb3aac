// ShowVivero (stand-in): the Parameters window's output flags as far as
// the settings file stores them, and its recording-mode names. Stand-in until replay and parameters
// exist; the key and its conversion follow that subsystem's rules.
#pragma once

#include <cstdint>

namespace ShowVivero {

inline constexpr int32_t FlagBytes = 4096;
// Four groups of 1024 flags (a byte each).
extern uint8_t WriteFlags[FlagBytes];

// "WriteFlags" as a byte array; a file of version 933 or below holds the
// older layout (groups of 512), which is converted. TRUE when the pass has
// no error.
bool ProcessSettings(bool toDisk);

// The name of a recording mode: "In-Out", "On-Cell", "Out-Out",
// "Whole-Cell", "C-Clamp" (the potentiostat edition: "Potentiostatic",
// "Galvanostatic"); "-------" for other values.
const char* DecodeMode(int32_t mode);
// The wait cursor during long listings (nothing here).
inline void SpinMouse() {}

void ModuleInit();

}  // namespace ShowVivero
