// Qor9Files: loading and saving the active board's calibration record and
// C-fast table on request, silently or after asking.
//
// The EEPROM is the read target when the board has the large EEPROM, no
// probe-selector position is active and calibration is not forced from disk;
// it is the write target whatever that flag says. Saving with the flag set
// writes both: the result is TRUE only when every write succeeded, and a
// failure names the target that failed.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Qor9Files {

bool LoadScaleFile();
bool LoadCFastFile();
bool SaveScaleFile();
bool SaveCFastFile();
bool AskAndLoadScaleFile();
bool AskAndSaveScaleFile();
bool AskAndLoadCFastFile();
bool AskAndSaveCFastFile();

// The message of the last failed save ("" when none failed): which target
// (EEPROM or the file) did not take the record.
const char* LastSaveFailure();

void ModuleInit();

}  // namespace Qor9Files
