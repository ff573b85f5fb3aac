// Q9Init: the words of the amplifier layer's errors and the names of the
// calibration files of each board and probe-selector position.
//
// File names: folder kept, stem "SCALE" or "CFAST", "-" and the serial
// number (short form: "SC"/"CF" and the serial number), "_Ext" on the scale
// file when the extended stimulus range is on, ".QOR" or ".QO" and the board
// number + 1, then "_" and the selector position above 1.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Q9Init {

// A calibration record and a C-fast table of the active board have been loaded.
extern bool ScaleFileLoaded, CFastFileLoaded;
// The buffer in which calibration records are assembled and read.
inline constexpr int32_t kFileBufferSize = 10240;
extern uint8_t FileBuffer[kFileBufferSize];

// Appends the text of Q9Error::Error (code 1: the interface's error text).
void ErrorText(Strings::Str text);
// The sentence for a calibration record (file kind "SCALE" or "CFAST") that
// does not fit the connected amplifier; replaces the text.
void ConflictError(Strings::CStr fileKind, Strings::CStr fileSerial, char fileVersion, Strings::Str text);

// The length of the folder part of a name (up to the last '/', ':' or '\').
int32_t BeginningOfName(Strings::CStr text);
void AppendFileExtension(Strings::Str text);
void SerializedName(Strings::Str text, Strings::CStr stem, bool rangeMarker, bool shortForm);
void DefaultScaleName(Strings::Str text, bool shortForm);
void DefaultCFastName(Strings::Str text, Strings::CStr scaleName, bool shortForm);

void ModuleInit();

}  // namespace Q9Init
