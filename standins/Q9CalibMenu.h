// Q9CalibMenu (stand-in): the calibration menu of the model-9/10 amplifier
// and the calibration and test procedures behind its items. Stand-in until
// calibration and self-test exist: Install builds a "Calibrate" menu with
// its first items and remembers the procedures; the procedures count calls
// and tell the user that calibration and the full test are not available.
#pragma once

#include <cstdint>

namespace Q9CalibMenu {

using Proc = void (*)();

// The menu's handle (0 before Install).
extern int32_t Menu;
// Builds the menu (items 1 "Calibrate", 2 "Full Test", 3 "External Gain
// Calibration", 4 "External Zero Calibration"); with append it goes into the
// menu bar. The resync procedure runs after calibrations.
void Install(bool append, Proc resync, Proc firmware);
void Mdk88_WriteFirmware();
void Qor10Calibration();
void TestAll();
void InitTesterModules();
void ShutdownTesterModules();

// ---- stand-in only ----
extern Proc InstalledResync, InstalledFirmware;
extern int32_t CalibrationCalls, TestCalls, ShutdownCalls;

}  // namespace Q9CalibMenu
