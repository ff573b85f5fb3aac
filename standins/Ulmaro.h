// Ulmaro (stand-in): the analysis add-on's share of the configuration,
// empty in this build (no keys, no windows). Stand-in until the program
// shell's empty modules exist.
#pragma once

#include "base/Strings.h"

namespace Ulmaro {

// No keys; TRUE.
bool ProcessSettings(bool toDisk);
// No windows: nothing to place or scale.
void InitWindowsPos();
void ScaleAllDialogPos(bool capture);

}  // namespace Ulmaro

namespace Ulmaro {

// Opens the add-on's analysis file beside a data file: this build has no
// add-on, so no file and FALSE.
bool OpenAnalFile(Strings::CStr fileName);
// The add-on's periodic task; nothing in this build.
void PeriodicTask();
// The analysis add-on's fit window: this build has none, so FALSE (the
// analysis program cannot complete its start).
bool Initialize();

}  // namespace Ulmaro
