// SvInit: brings the Sivr90 clamp up: opens the Mdk 8+8 interface it is
// wired to, maps its channels, loads the interface's timing corrections,
// gives calibration and state their defaults, puts the board into its safe
// initial state, reads the amplifier descriptor and the calibration record
// from the board's EEPROM, and loads the state into the hardware.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace SvInit {

// Results of InitDevice.
inline constexpr uint8_t kOk = 0, kNoInterface = 1, kNoDescriptor = 2, kNoCalibration = 3;

// The amplifier version letters this program knows ("A").
extern char KnownVersions[128];

// With `initialise` FALSE the interface is not opened and the EEPROM not
// read: the defaults are loaded (into the board only if it was set up
// before) and the text is left as it is. The state is loaded into the
// hardware in every case, also after a failure.
uint8_t InitDevice(bool initialise, bool active, Strings::Str text);
// FALSE for ',' and ' ', else whether the letter is one of KnownVersions.
bool KnownVersion(char letter);

// The module states at program start.
void InitAllModules();
void ModuleInit();

}  // namespace SvInit
