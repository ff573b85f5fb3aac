// Mdk88Interface (stand-in): the Mdk 8+8 layer of the acquisition interface,
// as far as the sound-output choice needs it: whether a device is open,
// opening and closing it, its error text, and the tone on the unit's two
// control outputs.
//
// Stand-in until the acquisition interface's Mdk 8+8 layer exists: the
// answers are settable and the tone calls are recorded.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

namespace Mdk88Interface {

bool Active();  // TRUE
bool DeviceIsOpen();
// Opens the device; FALSE with an error text when the settable answer says so.
bool Open(int32_t firstDeviceIndex, int32_t matchingMode);
void Close();
void GetErrorText(Strings::Str text);
// The tone on the control outputs: 0, or the settable failure status.
int32_t SoundOn(double frequency, double volume);
void SoundOff();
bool SoundIsOn();

// ---- settable answers and the record of calls (tests) ----
void SetOpenAnswers(int32_t failuresBeforeSuccess, const std::string& errorText);
void SetSoundOnStatus(int32_t status);
int32_t OpenCalls();
void Reset();

}  // namespace Mdk88Interface
