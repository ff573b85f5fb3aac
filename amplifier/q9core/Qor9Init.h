// Qor9Init: the dialogue layer of the model-9/10 start-up (the retry loops,
// the device-number check, the calibration report, the Mdk 8+8 firmware) and
// the program's load procedures for the calibration files: a file is read
// whole into Q9Init::FileBuffer (at most 10240 bytes); the scale file may be
// located by the user with the file chooser.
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

// The start-up dialogue: the device-number check and the board checks in a
// loop that the user can repeat, continue past (calibration-only failures),
// repeat with the unit found (another Mdk 8+8 unit than the configured one),
// leave for the demo mode or leave the program; then the calibration report
// and the Mdk 8+8 firmware check.
void InitializeAndCheckForLife(int32_t kind, bool currentBoardOnly, bool allowSecondRack, bool loadCalibration,
                               bool offerExit, bool& skipAmplifier, bool& exitProgram);
// TRUE (the default): the start-up dialogue ends with the calibration
// report. The simulated rig ("-SIMULATE") clears it while it finds its
// amplifier before the program's own start-up, which then reports once.
extern bool CalibrationReport;
// The Notebook report of one calibration date; FALSE when it is missing or too old.
bool WriteCalibrationDate(Strings::CStr date);
// The device number of a model 10 USB or an Mdk 8+8 interface: TRUE when the
// configured unit (or, with an empty number, the single unit) is present;
// otherwise the message says why and useLastFound tells whether another unit
// was found in its place.
bool CheckDeviceNumber(int32_t kind, int32_t interfaceKind, Strings::Str message, bool& useLastFound);
// Brings the Mdk 8+8 unit's firmware up to date when it is older than the
// program's; a unit that must be powered off and on ends the program.
void Check_Mdk88_Firmware(bool& skipAmplifier, bool& exitProgram);
// The interface for a configured amplifier that is not a model 9/10, with
// the same retry dialogue (with ask) as the amplifier start-up.
void InitializeInterface(int32_t kind, int32_t interfaceKind, bool allowSecondRack, bool ask, Strings::CStr button1,
                         bool& skipAmplifier, bool& exitProgram);
void FinishInitialization(bool forced, char letter, int32_t firstRackBoards, int32_t secondRackBoards);
// The default folder becomes the folder "QorScreen:" beside the present one.
void SetQorScreenPath();

// Forwards to the interface adapter.
void SetQorType(int32_t kind, int32_t interfaceKind);

void InitAllModules();
void Shutdown();
void ModuleInit();

}  // namespace Qor9Init
