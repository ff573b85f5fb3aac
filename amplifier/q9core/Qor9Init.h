// Qor9Init: the program's load procedures for the calibration files: a file
// is read whole into Q9Init::FileBuffer (at most 10240 bytes); the scale file
// may be located by the user with the file chooser.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Qor9Init {

// 0 when read (the name then holds the full path); else the file layer's
// code, or 16 for a file longer than the buffer. A missing file is silent;
// other failures show the file-error alert.
int32_t LoadFile(Strings::Str name, const uint8_t*& data, int32_t& length);
int32_t LoadScaleFile(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask);
bool LocateScaleFile(Strings::Str name);
int32_t LoadCFastFile(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask);

// The start-up dialogue: the board checks in a loop that the user can repeat,
// continue past (calibration-only failures), leave for the demo mode or
// leave the program; then the calibration report. The device-number check of
// the Mdk 8+8 unit and its firmware update belong to the Mdk 8+8 layer.
void InitializeAndCheckForLife(int32_t kind, bool currentBoardOnly, bool allowSecondRack, bool loadCalibration,
                               bool offerExit, bool& skipAmplifier, bool& exitProgram);
// The Notebook report of one calibration date; FALSE when it is missing or too old.
bool WriteCalibrationDate(Strings::CStr date);

// Forwards to the interface adapter.
void SetQorType(int32_t kind, int32_t interfaceKind);

void ModuleInit();

}  // namespace Qor9Init
